/*
 * Checks zip archives in two ways: in this process through minizip, and through the unzip program
 * as a child process. read_zip_entries walks the archive and inflates each entry into memory;
 * zip_entry_names runs that same full read and keeps just the names. file_bytes returns a file as
 * stored, with no zip handling.
 */
#include "support/zip_reader.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace gallery_test {

bool read_zip_entries(const std::string& archive, std::vector<ZipEntry>* entries) {
  entries->clear();
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return false;
  bool ok = true;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      // Leaves the loop rather than the function, so the archive is still closed; entries read
      // earlier stay in the vector.
      break;
    }
    ZipEntry entry;
    entry.name = name;
    entry.flag = static_cast<uint32_t>(info.flag);
    entry.dos_date = static_cast<uint32_t>(info.dosDate);
    entry.method = static_cast<int>(info.compression_method);
    entry.size = info.uncompressed_size;
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    char buffer[65536];
    int got = 0;
    // The count is 0 at the end of the entry and negative on an error, which is why got is tested
    // again below.
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
      entry.bytes.append(buffer, static_cast<size_t>(got));
    // Closing checks the CRC once the whole entry was read.
    entry.crc_ok = got == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
    // An entry with damaged data is still added and the result stays true, so callers must look at
    // crc_ok themselves.
    entries->push_back(std::move(entry));
  }
  unzClose(zip);
  return ok;
}

std::vector<std::string> zip_entry_names(const std::string& archive) {
  std::vector<ZipEntry> entries;
  std::vector<std::string> names;
  if (!read_zip_entries(archive, &entries)) return names;
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  return names;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int unzip_test(const std::string& archive) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"unzip", "-tq", archive.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // The child may exit with 127 when the program could not be executed, so that counts as not run.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace gallery_test
