/*
 * Opens a URL in the desktop browser through a local HTML page that redirects to it. The token in
 * the URL thus stays off the command line, where xdg-open gets only the file path. The page must
 * be written before that path is opened.
 */
#include "browser_launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "child_process.h"
#include "platform/durable_file.h"

namespace gallery::host {

std::string sign_in_page_path(const std::string& per_user_folder) {
  return per_user_folder + "/sign-in-" + std::to_string(getpid()) + ".html";
}

int write_sign_in_page(const std::string& path, const std::string& url) {
  // The URL is the host's own (pseudo host, port, hex token, a
  // percent-encoded path): only its "&" needs escaping in an attribute.
  std::string attribute;
  for (char c : url) attribute += c == '&' ? std::string("&amp;") : std::string(1, c);
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0; url=" +
      attribute +
      "\">"
      "<title>Gallery</title></head>\n<body><a href=\"" +
      attribute + "\">Open the gallery</a></body></html>\n";
  // O_EXCL refuses an existing name, so a page left by an earlier process with the same id goes
  // first.
  unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  if (int error = gallery::platform::write_all(fd, page.data(), page.size()); error != 0) {
    ::close(fd);
    unlink(path.c_str());
    return error;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

int open_in_browser(const std::string& path) {
  int pid = 0;
  if (int rc = spawn_child({"xdg-open", path}, true, &pid); rc != 0) return rc;
  // Reaps the child on a thread of its own, so it leaves no zombie and the caller need not wait.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace gallery::host
