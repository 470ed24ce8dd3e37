// Reads a zip archive back with minizip's reader, for the tests of the zip
// writer and of the listing's archive: every entry with its stored facts and
// its inflated bytes (the reader checks each entry's CRC as it inflates).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gallery_test {

struct ZipEntry {
  std::string name;
  uint32_t flag = 0;      // general-purpose bits
  uint32_t dos_date = 0;  // DOS date (high half) and time (low half)
  int method = 0;
  uint64_t size = 0;  // uncompressed size as stored
  std::string bytes;  // inflated content
  bool crc_ok = false;
};

// The entries in archive order; false when the file is not a readable zip.
bool read_zip_entries(const std::string& archive, std::vector<ZipEntry>* entries);

// The names of the entries in archive order (empty when unreadable).
std::vector<std::string> zip_entry_names(const std::string& archive);

// A whole file's bytes ("" when missing).
std::string file_bytes(const std::string& path);

// "unzip -tq" of the archive (tools/bootstrap installs unzip): 0 when
// Info-ZIP's unzip finds every entry intact; -1 when it cannot be run.
int unzip_test(const std::string& archive);

}  // namespace gallery_test
