// A bin/moorview host started by a benchmark on a run tree of its own, and a
// plain HTTP/1.1 client connection to it (keep-alive or one per request).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct HostProcess {
  pid_t pid = -1;
  int port = 0;
  std::string host;    // "public-<label>.localhost:<port>", the Host header
  std::string token;   // the one-time sign-in token it printed
  std::string cookie;  // the session cookie, once signed in
};

// Starts <root>/bin/moorview --port 0 --no-browser with HOME at `home` and
// XDG_DATA_HOME at <home>/.local/share unless `data_home` names it, and
// reads the address it prints. The run tree must hold the programs.
// `run_under`, when given, is a program and its options that the host runs
// under (absolute path first), "prlimit --nofile=512:512" say.
bool start_host(const std::string& root, const std::string& home, const std::string& data_home,
                const std::string& tmp, HostProcess* host,
                const std::vector<std::string>& run_under = {});

// Signs in with the printed token and keeps the cookie it sets.
bool sign_in(HostProcess* host);

void stop_host(HostProcess* host);

// A connected socket to the host's port, or -1.
int connect_host(const HostProcess& host);

// One client connection that reconnects when the server closes.
class Connection {
 public:
  explicit Connection(const HostProcess& host) : host_(host) {}
  ~Connection() { drop(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a GET and reads the whole response. Returns the status, -1 on
  // failure or when nothing came within `timeout_ms`.
  int get(const std::string& target, bool keep_alive, int timeout_ms = 30000);

  // Any request: `method` with `body` (a form, when not empty), to the Host
  // `host_name` ("" for the host's own name), with `headers` ("Name: value\r\n"
  // lines) added. As get.
  int send(const std::string& method, const std::string& target, const std::string& body,
           const std::string& host_name, const std::string& headers, bool keep_alive,
           int timeout_ms = 30000);

  const std::string& head() const { return head_; }
  const std::string& body() const { return body_; }

 private:
  bool fill(std::string* data, int timeout_ms);
  int fail();
  void drop();

  const HostProcess& host_;
  int fd_ = -1;
  std::string head_;
  std::string body_;
  // The bytes of the response being read. Kept with the body from one
  // response to the next, so that a large reply after a small one is not
  // timed with the client's own first touch of fresh memory.
  std::string received_;
};

}  // namespace bench
