#include "browser_launch.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "child_process.h"

namespace gallery::host {

int open_in_browser(const std::string& url) {
  int pid = 0;
  if (int rc = spawn_child({"xdg-open", url}, true, &pid); rc != 0) return rc;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace gallery::host
