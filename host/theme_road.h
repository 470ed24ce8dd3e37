// The theme files (/template/...), answered from the request head that the
// connection layer framed, without cpp-httplib's parser: every page asks for
// a dozen of them, each revalidated, so their cost is the host's cost per
// request. Only a plain GET that the request guard passes with the session
// is answered here, with the same validators and headers as the parser's
// road; anything else (a refusal, a range, an escaped or odd target, a
// file not found below the theme folder) is left to that road.
//
// Small theme files are kept in memory with the status of the file they
// were read from. A request then costs one stat of its path: the kept bytes
// are sent while the path names the same file, unchanged (inode, size,
// modification and change times), and the file is read again otherwise. A
// file whose last change is too recent to be told apart from a change in
// the same clock tick is read anew on every request until it settles.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "loopback_server.h"
#include "request_guard.h"

namespace gallery::host {

// The largest theme file kept in memory, and all of them together.
inline constexpr size_t kKeptThemeFileBytes = 64 * 1024;
inline constexpr size_t kKeptThemeBytes = 8u << 20;
// How long after its last change a theme file is kept.
inline constexpr std::chrono::milliseconds kThemeFileSettle{1000};

class ThemeRoad {
 public:
  // `names` and `session` must outlive the road: the port is known after
  // binding. `settle`: how old a file's last change must be to keep it.
  ThemeRoad(const std::string& template_folder, const BrowserNames* names,
            const std::string* session, std::chrono::milliseconds settle = kThemeFileSettle);
  ~ThemeRoad();
  ThemeRoad(const ThemeRoad&) = delete;
  ThemeRoad& operator=(const ThemeRoad&) = delete;

  // The answer to `request`; status 0 when it is left to the parser's road.
  // Safe to call from several threads at once.
  QuickAnswer answer(const FramedRequest& request);

 private:
  struct Kept;
  QuickAnswer answer_file(const FramedRequest& request, const std::string& relative);
  std::shared_ptr<const Kept> kept(const std::string& relative);
  std::shared_ptr<const Kept> keep(const std::string& relative, int fd, const struct stat& st);

  int folder_ = -1;  // the theme folder, opened once
  const BrowserNames* names_;
  const std::string* session_;
  const std::chrono::milliseconds settle_;

  std::mutex mutex_;  // guards the kept files
  std::unordered_map<std::string, std::shared_ptr<const Kept>> kept_;
  size_t kept_bytes_ = 0;
};

}  // namespace gallery::host
