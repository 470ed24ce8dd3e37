// A real SMTP server on the loopback address for the mail tests (Debian's
// python3-aiosmtpd): started by the test, stopped at destruction. Every
// message it accepts is kept as a file that the test can read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace gallery_test {

class SmtpTestServer {
 public:
  SmtpTestServer();
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& error() const { return error_; }

  // The messages received so far, oldest first: envelope lines, a blank
  // line, then the data. Waits up to `wait_ms` for at least `at_least`.
  std::vector<std::string> messages(size_t at_least = 0, int wait_ms = 5000) const;

 private:
  TempFolder folder_{"smtp-test-"};
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  std::string error_;
};

}  // namespace gallery_test
