// The zip archive of the current listing, built in the request that asks for
// it, one build at a time, with a step counter and a cancel flag that other
// requests read and set while it runs. Each gallery writes its archive in its
// own scratch folder (data/<gallery>/temp/output.zip) and names it to the
// page by its own token; the private one holds deciphered media and is
// removed at log-out and at a gallery switch.
//
// The build reads and deflates with the request mutex let go of (a private
// file is deciphered under it, piece by piece), so that every other page
// answers meanwhile. Nobody waits for zip_lock while holding the request
// mutex: they let go of it first, so that the build can take it back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/page_request.h"
#include "storage/records.h"

namespace gallery {

// The state shared by the builds and their progress and cancel requests.
// The counters are atomics: the progress and cancel requests touch nothing
// else, so they are answered without any lock while a build runs.
// Threads: a build holds zip_lock and lets go of the request mutex while
// it deflates; the progress and cancel requests read the atomics from any
// thread, without a lock.
struct ZipBuild {
  std::atomic<int32_t> zip_step{0};        // files started by the running (or last) build
  std::atomic<int32_t> zip_cancel{0};      // 1 once the visitor cancelled
  std::atomic<bool> private_build{false};  // the running (or last) build is the private one's
  std::recursive_mutex zip_lock;           // held for the whole of a build
};

ZipBuild& zip_build();

// The token by which the page names a gallery's archive ("public\temp\output.zip",
// "private\temp\output.zip"), and the archive's file below the root folder.
// Any gallery other than "private" is the public one.
std::string zip_archive_token(const std::string& gallery);
std::string zip_archive_path(const std::string& gallery);

// Builds the archive of `records` for `gallery` and returns the reply's stat:
// "ok", "cancel" (the archive is removed) or "error" (the archive could not be
// created or finished; nothing is left). An earlier archive is removed first
// and the scratch folder created when missing; the archive appears under its
// name only once complete. Records whose entry name is refused or whose file
// cannot be read (or, in the private gallery, deciphered) are left out and
// logged; the build goes on. `threads` deflate at once (0: one per core);
// the archive's bytes do not depend on their number.
// *error (when given) is the errno of a failed write of the archive, or 0.
std::string build_listing_zip(const std::string& gallery, const std::vector<ImageRecord>& records,
                              int threads = 0, int* error = nullptr);

// act=zip: the archive of the current result list of the gallery shown;
// {"stat": ..., "zip": token}, and on an error a "message" for the page
// (with the cause, as a full disk, when it is known).
void zip_archive_reply(PageReply* reply);
// act=process_zip: {"stat": "ok", "step": "<zip_step>"}; takes no lock.
void zip_progress_reply(PageReply* reply);
// act=cancel_zip: sets zip_cancel; the body is " "; takes no lock.
void zip_cancel_reply(PageReply* reply);

// Removes the private gallery's archive and scratch file (log-out, gallery
// switch). A running private build is cancelled; a running build is waited
// for with the request mutex let go of.
void remove_private_archive();

}  // namespace gallery
