// bin/moorview: loads the gallery library from the run tree, serves it on
// the loopback interface and opens the gallery in the user's browser.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/pseudo_hosts.h"
#include "browser_launch.h"
#include "gallery_library.h"
#include "host_server.h"
#include "request_guard.h"
#include "run_tree.h"

namespace {

struct Options {
  int port = gallery::kPseudoHostPort;
  bool open_browser = true;
};

void usage() { fprintf(stderr, "usage: moorview [--port N] [--no-browser]\n"); }

// Returns 0, or 2 after printing a usage message.
int parse_options(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-browser") {
      options->open_browser = false;
    } else if (arg == "--port" && i + 1 < argc) {
      const char* text = argv[++i];
      const char* end = text + strlen(text);
      int port = -1;
      auto [ptr, ec] = std::from_chars(text, end, port);
      if (ec != std::errc() || ptr != end || port < 0 || port > 65535) {
        fprintf(stderr, "moorview: bad port '%s'\n", text);
        return 2;
      }
      options->port = port;
    } else {
      usage();
      return 2;
    }
  }
  return 0;
}

int fail(const std::string& message) {
  fprintf(stderr, "moorview: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gallery::host;
  Options options;
  if (int rc = parse_options(argc, argv, &options); rc != 0) return rc;

  // SIGINT and SIGTERM are taken by one thread with sigwait; block them
  // before any other thread exists so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string root = find_root_folder();
  if (root.empty()) return fail("cannot find the run tree from /proc/self/exe");
  if (create_missing_folders(root) != 0)
    return fail("cannot create the folders below " + root + "/data");
  if (create_missing_databases(root) != 0)
    return fail("cannot create the gallery databases below " + root + "/data");

  GalleryLibrary library;
  std::string error;
  if (library.open(root + "/bin/libgallery.so", &error) != 0) return fail(error);
  LibraryReply ignored;
  library.get("c.html?act=init", "", &ignored);
  std::string gallery = default_gallery(root);
  library.select_gallery(gallery);

  std::string token = new_session_token();
  if (token.empty()) return fail("cannot make a session token");
  int exit_code = 0;
  {
    HostServer server(&library, root, token);
    int port = server.bind(options.port);
    if (port < 0) {
      library.get("c.html?act=uinit", "", &ignored);
      return fail("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    }
    PseudoHost shown = gallery == "private" ? PseudoHost::kPrivate : PseudoHost::kPublic;
    std::string url = "http://" + browser_host(shown, port) + "/?" + kTokenName + "=" + token;
    printf("moorview: listening on %s\n", url.c_str());
    fflush(stdout);

    std::atomic<bool> finished{false};
    std::thread signal_thread([&] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      server.stop(finished);
    });
    if (options.open_browser) {
      if (int rc = open_in_browser(url); rc != 0)
        fprintf(stderr, "moorview: cannot start xdg-open: %s\n", strerror(rc));
    }
    if (server.run() != 0) exit_code = fail("the server stopped with an error");
    finished = true;
    // Wakes the signal thread when the server ended on its own.
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
  }
  library.get("c.html?act=uinit", "", &ignored);
  library.close();
  return exit_code;
}
