// Writes a list of entries into an archive in list order while several
// threads deflate the entries ahead of the writer. The archive holds the same
// bytes whatever the number of threads: each entry is deflated on its own,
// with the writer's parameters, and written in its place. Memory stays
// bounded: entries are deflated ahead only within a byte budget, and a file
// too large to hold is streamed by the writer itself when its turn comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "site/zip/zip_archive.h"

namespace gallery {

struct ZipJob {
  ZipSource source;
  std::string entry_name;  // "" for a record that is refused: a step, never an entry
};

// A job's result: 0 when its entry was written, the code of the failed read
// or write otherwise (zip_add_source's codes); kZipRefusedName for a refused
// record; kZipNotReached for jobs after a cancel.
constexpr int kZipRefusedName = 3;
constexpr int kZipNotReached = 4;

// Writes `jobs` into `archive` with `threads` deflating threads (0: one per
// core this process may run on). Raises *step before each entry and reads
// *cancel after each; a cancel stops after the entry in progress. *results
// gets one code per job.
// True when cancelled.
bool write_zip_entries(zipFile archive, const std::vector<ZipJob>& jobs, int threads,
                       std::atomic<int32_t>* step, const std::atomic<int32_t>* cancel,
                       std::vector<int>* results);

}  // namespace gallery
