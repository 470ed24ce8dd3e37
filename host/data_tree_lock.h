// One writing host per data tree: a host holds an exclusive lock on
// <root>/data/moorview.lock for as long as it runs, so that a second process
// never opens the same galleries for writing (its writes would go unseen by
// the first: its caches, calendar counts and search copy). The lock file
// names the port the holder listens on, so that a second start signs in on
// the running host, whatever port it was asked for. The kernel drops the
// lock with the process, however it ends.
#pragma once

#include <string>

namespace gallery::host {

enum class DataTreeLockResult : int {
  kLocked = 0,         // this process holds it
  kHeldElsewhere = 1,  // another process does
  kLockFailed = -1,    // the lock file cannot be opened or locked
};

class DataTreeLock {
 public:
  DataTreeLock() = default;
  ~DataTreeLock();
  DataTreeLock(const DataTreeLock&) = delete;
  DataTreeLock& operator=(const DataTreeLock&) = delete;

  // Takes the lock of <root>/data (the folder must exist), without waiting.
  [[nodiscard]] DataTreeLockResult acquire(const std::string& root);

  // Writes "<pid> <port>\n" into the lock file, for a second start to find
  // this host. Returns 0 or an errno value.
  int record_port(int port);

 private:
  int fd_ = -1;
};

// <root>/data/moorview.lock.
std::string data_tree_lock_path(const std::string& root);

// The port recorded by the process that holds the lock of <root>/data; 0
// when nothing holds it or no port is recorded yet.
int locked_data_tree_port(const std::string& root);

}  // namespace gallery::host
