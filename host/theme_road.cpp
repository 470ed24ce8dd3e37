#include "theme_road.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "file_validators.h"
#include "static_files.h"

namespace gallery::host {
namespace {

constexpr std::string_view kPrefix = "/template/";

// Opens `relative` below the folder `dir`, never leaving it (links
// included): -1 when it cannot, the other road then decides.
int open_beneath(int dir, const std::string& relative) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY |
              O_NOFOLLOW;  // a link named last: its type is the other road's
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

}  // namespace

ThemeRoad::ThemeRoad(const std::string& template_folder, const BrowserNames* names,
                     const std::string* session)
    : folder_(::open(template_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      names_(names),
      session_(session) {}

ThemeRoad::~ThemeRoad() {
  if (folder_ >= 0) ::close(folder_);
}

QuickAnswer ThemeRoad::answer(const FramedRequest& request) const {
  QuickAnswer out;
  const std::string_view target = request.target;
  if (folder_ < 0 || request.method != "GET" || target.substr(0, kPrefix.size()) != kPrefix ||
      target.find_first_of("?%#") != std::string_view::npos || request.count("Range") > 0)
    return out;
  const std::string relative(target.substr(kPrefix.size()));
  if (!is_clean_relative_path(relative)) return out;

  GuardInput in;
  in.host_count = request.count("Host");
  in.host = request.value("Host");
  in.origin_count = request.count("Origin");
  in.origin = request.value("Origin");
  in.fetch_site = request.value("Sec-Fetch-Site");
  in.fetch_mode = request.value("Sec-Fetch-Mode");
  in.fetch_dest = request.value("Sec-Fetch-Dest");
  in.cookie = request.value("Cookie");
  in.target = target;
  in.names = *names_;
  in.token = *session_;
  // No redeem: a sign-in is the other road's (and has a query anyway).
  if (check_request(in).action != GuardAction::kPass) return out;

  int fd = open_beneath(folder_, relative);
  struct stat st;
  if (fd < 0) return out;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  FileValidators validators = validators_of(st);
  out.headers =
      "Accept-Ranges: bytes\r\nCache-Control: no-cache\r\nETag: " + validators.entity_tag +
      "\r\nLast-Modified: " + validators.last_modified + "\r\n";
  std::string if_none_match(request.value("If-None-Match"));
  std::string if_modified_since(request.value("If-Modified-Since"));
  Conditions conditions;
  if (request.count("If-None-Match") > 0) conditions.if_none_match = &if_none_match;
  if (request.count("If-Modified-Since") > 0) conditions.if_modified_since = &if_modified_since;
  if (is_unchanged(conditions, validators)) {
    ::close(fd);
    out.status = 304;
    return out;
  }
  out.status = 200;
  out.headers += "Content-Type: " + content_type_for(relative) + "\r\n";
  out.file = fd;
  out.length = static_cast<uint64_t>(st.st_size);
  return out;
}

}  // namespace gallery::host
