// bin/moorview: loads the gallery library from the run tree, serves it on
// the loopback interface and opens the gallery in the user's browser.
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "browser_launch.h"
#include "data_tree_lock.h"
#include "default_port.h"
#include "gallery_library.h"
#include "host_server.h"
#include "platform/root_folder.h"
#include "request_guard.h"
#include "run_tree.h"
#include "running_host.h"
#include "sign_in_tokens.h"
#include "upload_form.h"
#include "viewer_target.h"

namespace {

struct Options {
  int port = gallery::host::kDefaultListenPort;
  bool open_browser = true;
  std::string open_path;  // a file or folder to show in the viewer
};

void usage() { fprintf(stderr, "usage: moorview [--port N] [--no-browser] [FILE|FOLDER]\n"); }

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
    } else if (!arg.empty() && arg[0] != '-' && options->open_path.empty()) {
      options->open_path = arg;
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

// Why the host cannot listen on the loopback `port`, and what to do: the
// server's bind reports no cause, so a socket of its own asks again.
std::string listen_failure(int port) {
  const std::string where = "cannot listen on 127.0.0.1:" + std::to_string(port);
  int error = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
      error = errno;
    close(fd);
  }
  std::string cause;
  if (error == EADDRINUSE) {
    cause = ": the port is taken by another program";
  } else if (error == EACCES) {
    cause = ": this user may not use that port";
  } else if (error != 0) {
    cause = std::string(": ") + strerror(error);
  }
  return where + cause +
         ". Start it on another port with --port N (from the source tree: make run PORT=N), "
         "or --port 0 for any free one.";
}

// What identifies one version of a file: inode and modification time (all
// zero unless it is a regular file).
struct FileVersion {
  ino_t inode = 0;
  timespec modified{0, 0};
  bool operator==(const FileVersion& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileVersion version_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {st.st_ino, st.st_mtim};
}

// Asks the library for a backup of the gallery it shows and says so when no
// fresh copy appeared in data/<gallery>/temp (the copy is written under a
// temporary name and renamed into place, so a fresh one is a new version).
void back_up_gallery(gallery::host::GalleryLibrary& library, const std::string& root) {
  using namespace gallery::host;
  std::string copies[2];
  FileVersion before[2];
  int i = 0;
  for (const char* gallery : {"public", "private"}) {
    copies[i] = root + "/data/" + gallery + "/temp/" + database_file_name(gallery);
    before[i] = version_of(copies[i]);
    ++i;
  }
  LibraryReply ignored;
  library.get("c.html?act=backup", "", &ignored);
  for (int k = 0; k < 2; ++k) {
    FileVersion now = version_of(copies[k]);
    if (now.inode != 0 && !(now == before[k])) return;
  }
  fprintf(stderr,
          "moorview: no fresh backup copy of the gallery database appeared in %s/data/*/temp; "
          "the log file in the per-user folder says why\n",
          root.c_str());
}

// Opens `url` through a sign-in page in the per-user folder; false after a
// message when it cannot.
bool open_sign_in(const std::string& per_user, const std::string& url, std::string* page) {
  using namespace gallery::host;
  if (per_user.empty()) {
    fprintf(stderr, "moorview: no per-user folder for the sign-in page; open the address above\n");
    return false;
  }
  *page = sign_in_page_path(per_user);
  if (int rc = write_sign_in_page(*page, url); rc != 0) {
    fprintf(stderr, "moorview: cannot write %s: %s\n", page->c_str(), strerror(rc));
    return false;
  }
  if (int rc = open_in_browser(*page); rc != 0) {
    fprintf(stderr, "moorview: cannot start xdg-open: %s\n", strerror(rc));
    return false;
  }
  return true;
}

// The address the browser is sent to: the gallery's start, or the viewer
// on the file or folder of the command line, with the sign-in token.
std::string sign_in_url(gallery::host::PseudoHost shown, const gallery::host::BrowserNames& names,
                        const std::string& target, const std::string& token) {
  using namespace gallery::host;
  return "http://" + browser_host(shown, names) +
         with_sign_in(target, std::string(kTokenName) + "=" + token);
}

// When a host of this user already runs on the port: a fresh sign-in on it.
// True when that was done.
bool sign_in_on_running_host(const Options& options, const std::string& root,
                             const std::string& per_user, const std::string& target) {
  using namespace gallery::host;
  if (options.port == 0) return false;
  BrowserNames names;
  std::string secret = running_host_secret(per_user, options.port, &names);
  if (secret.empty()) return false;
  std::string token = request_sign_in_token(names, secret);
  if (token.empty()) return false;
  PseudoHost shown =
      default_gallery(root) == "private" ? PseudoHost::kPrivate : PseudoHost::kPublic;
  std::string url = sign_in_url(shown, names, target, token);
  printf("moorview: listening on %s\n", url.c_str());
  fflush(stdout);
  std::string page;
  if (options.open_browser) open_sign_in(per_user, url, &page);
  // The page stays for the browser to read; a later start removes it.
  return true;
}

// One host writes a data tree: takes its lock, or, when another host holds
// it (on whatever port), signs in on that one. -1 when this host goes on,
// else the exit code.
int take_data_tree(gallery::host::DataTreeLock* lock, const Options& options,
                   const std::string& root, const std::string& per_user,
                   const std::string& target) {
  using namespace gallery::host;
  switch (lock->acquire(root)) {
    case DataTreeLockResult::kLocked: return -1;
    case DataTreeLockResult::kHeldElsewhere: {
      Options running = options;
      running.port = locked_data_tree_port(root);
      if (running.port != 0 && sign_in_on_running_host(running, root, per_user, target)) return 0;
      return fail("the gallery in " + root +
                  "/data is open in another moorview that could not be signed into; close it "
                  "first");
    }
    default: return fail("cannot lock " + data_tree_lock_path(root));
  }
}

// What one start of the host found out before serving.
struct HostRun {
  std::string root;      // the run tree
  std::string per_user;  // this user's folder of keys, copies and sign-in pages
  std::string target;    // the address shown first
  std::string gallery;   // "public" or "private"
  bool read_only = false;
};

// Readies the data tree once its folders exist: its lock (or a sign-in on
// the host that holds it), its access rights, what an earlier run left and
// its databases. -1 when this host goes on, else the exit code.
int ready_data_tree(gallery::host::DataTreeLock* lock, const Options& options, const HostRun& run) {
  using namespace gallery::host;
  const std::string& root = run.root;
  if (!run.read_only) {
    if (int rc = take_data_tree(lock, options, root, run.per_user, run.target); rc >= 0) return rc;
  }
  if (run.read_only) {
    fprintf(stderr,
            "moorview: %s/data cannot be written: the gallery is shown read-only, from copies "
            "in %s\n",
            root.c_str(), run.per_user.c_str());
  } else if (tighten_data_tree(root) != 0) {
    fprintf(stderr, "moorview: cannot restrict the access rights below %s/data\n", root.c_str());
  }
  remove_leftovers(root, run.per_user);
  remove_abandoned_uploads();
  switch (create_missing_databases(root)) {
    case DatabaseSetup::kDatabasesReady: return -1;
    case DatabaseSetup::kDatabasesForeignKey:
      return fail("refusing to start: the databases in " + root +
                  "/data do not open with the key in " + run.per_user +
                  "/keys.ini; put back the keys.ini that belongs to this data folder "
                  "(nothing was changed)");
    default: return fail("cannot create the gallery databases below " + root + "/data");
  }
}

// Serves the opened library until a stop signal or a server error, then
// backs the gallery up and closes the library. Returns the exit code.
int serve_gallery(gallery::host::GalleryLibrary& library, const Options& options,
                  const HostRun& run, gallery::host::DataTreeLock* tree_lock,
                  const sigset_t& stop_signals) {
  using namespace gallery::host;
  const std::string& root = run.root;
  LibraryReply ignored;
  std::string session = new_session_token();
  SignInTokens sign_ins;
  std::string token = sign_ins.mint();
  // The host names of this run (see request_guard.h): never in any process's
  // arguments, only in the printed address and files of this user.
  BrowserNames names{new_host_label(), 0};
  if (session.empty() || token.empty() || names.label.empty())
    return fail("cannot make a session token");
  std::string sign_in_page;
  int exit_code = 0;
  {
    HostServer server(&library, root, session, &sign_ins, names.label);
    names.port = server.bind(options.port);
    if (names.port < 0) {
      library.get("c.html?act=uinit", "", &ignored);
      return fail(listen_failure(options.port));
    }
    const int port = names.port;
    if (!run.read_only && tree_lock->record_port(port) != 0)
      fprintf(stderr, "moorview: cannot record the port in %s\n",
              data_tree_lock_path(root).c_str());
    std::atomic<bool> finished{false};
    std::thread signal_thread([&] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      server.stop(finished);
    });
    // A second start on this port signs in here (see running_host.h); from
    // the moment the address is printed, so that a start that follows it
    // finds this one.
    std::string running_file;
    std::string control = new_session_token();
    if (!run.per_user.empty() && !control.empty()) {
      running_file = running_file_path(run.per_user, port);
      if (write_running_file(running_file, control, names.label) == 0) {
        server.accept_sign_in_requests(control);
      } else {
        running_file.clear();
      }
    }
    PseudoHost shown = run.gallery == "private" ? PseudoHost::kPrivate : PseudoHost::kPublic;
    std::string url = sign_in_url(shown, names, run.target, token);
    printf("moorview: listening on %s\n", url.c_str());
    fflush(stdout);
    // The browser gets a token of its own, through a page only the user can read.
    if (options.open_browser)
      open_sign_in(run.per_user, sign_in_url(shown, names, run.target, sign_ins.mint()),
                   &sign_in_page);
    if (server.run() != 0) exit_code = fail("the server stopped with an error");
    if (!running_file.empty()) remove_running_file(running_file);
    finished = true;
    // Wakes the signal thread when the server ended on its own.
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
  }
  if (!sign_in_page.empty()) unlink(sign_in_page.c_str());
  if (exit_code == 0 && !run.read_only) back_up_gallery(library, root);
  library.get("c.html?act=uinit", "", &ignored);
  // The database is closed while the library is whole, before anything of
  // the process is torn down (the library's destructors write nothing).
  library.close();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gallery::host;
  // Pages and caches of a large gallery are megabytes, built and read anew
  // on any of the workers' threads: in two heaps the room of the last copy
  // serves the next, where a heap per thread kept a copy in each (a host
  // of 1,000,000 images held several times its working set).
  mallopt(M_ARENA_MAX, 2);
  Options options;
  if (int rc = parse_options(argc, argv, &options); rc != 0) return rc;

  // SIGINT and SIGTERM are taken by one thread with sigwait; block them
  // before any other thread exists so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Everything this process makes (databases, keys, copies, uploads) is its
  // owner's alone, whatever umask it was started with.
  umask(077);

  HostRun run;
  run.root = find_root_folder();
  if (run.root.empty()) return fail("cannot find the run tree from /proc/self/exe");
  run.per_user = gallery::platform::per_user_folder();
  // The viewer's file or folder, checked before anything starts.
  run.target = "/";
  if (!options.open_path.empty()) {
    std::string error;
    run.target = viewer_target(options.open_path, &error);
    if (run.target.empty()) return fail(error);
  }
  if (sign_in_on_running_host(options, run.root, run.per_user, run.target)) return 0;
  if (create_missing_folders(run.root) != 0)
    return fail("cannot create the folders below " + run.root + "/data");
  // A tree this user may not write is shown as it is: nothing below data/ is
  // changed, and the library browses copies in the per-user folder.
  run.read_only = data_tree_is_read_only(run.root);
  DataTreeLock tree_lock;
  if (int rc = ready_data_tree(&tree_lock, options, run); rc >= 0) return rc;

  GalleryLibrary library;
  std::string error;
  if (library.open(run.root + "/bin/libgallery.so", &error) != 0) return fail(error);
  LibraryReply ignored;
  library.get("c.html?act=init", "", &ignored);
  run.gallery = default_gallery(run.root);
  library.select_gallery(run.gallery);
  return serve_gallery(library, options, run, &tree_lock, stop_signals);
}
