#include "storage/installation_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "storage/wipe_secret.h"

namespace gallery {
namespace {

constexpr char kSection[] = "keys";
constexpr char kDatabaseName[] = "database";
constexpr char kSettingsName[] = "settings";
// The settings cipher's key of every installation that never chose another.
constexpr char kDefaultSettingsKey[] = "Korvel4q";
// Never a stored value (values hold no line break): marks a missing key.
constexpr char kMissing[] = "\n";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Holds this process's callers and other processes (the creation tool and
// the host may start together) apart while a missing key is made, so that
// only one key is ever written.
class KeysLock {
 public:
  explicit KeysLock(const std::string& folder) : guard_(mutex()) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~KeysLock() {
    if (fd_ >= 0) close(fd_);  // also releases the flock
  }
  KeysLock(const KeysLock&) = delete;
  KeysLock& operator=(const KeysLock&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

std::string make_database_key() {
  std::string key(kDatabaseKeyLength, '\0');
  for (char& c : key) c = kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
  return key;
}

// kKeysOk when the file is missing or readable.
InstallationKeysResult check_readable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return InstallationKeysResult::kKeysOk;
  }
  return errno == ENOENT ? InstallationKeysResult::kKeysOk
                         : InstallationKeysResult::kKeysReadFailed;
}

// Creates an empty keys.ini readable by its owner alone; the INI writer keeps
// the mode of the file it replaces.
InstallationKeysResult create_private_file(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    close(fd);
    return InstallationKeysResult::kKeysOk;
  }
  return errno == EEXIST ? InstallationKeysResult::kKeysOk
                         : InstallationKeysResult::kKeysWriteFailed;
}

// Stores the key called `name` when the file has none: a fresh database key,
// or the default settings key.
InstallationKeysResult store_missing_key(const std::string& path, std::string_view name) {
  std::string value = platform::read_ini_string(path, kSection, name, kMissing);
  const bool missing = value == kMissing || value.empty();
  wipe_secret(&value);
  if (!missing) return InstallationKeysResult::kKeysOk;
  value = name == kDatabaseName ? make_database_key() : std::string(kDefaultSettingsKey);
  InstallationKeysResult rc = create_private_file(path);
  if (rc == InstallationKeysResult::kKeysOk &&
      platform::write_ini_string(path, kSection, name, value) != platform::IniResult::kIniOk)
    rc = InstallationKeysResult::kKeysWriteFailed;
  wipe_secret(&value);
  return rc;
}

// Reads the key called `name`, first storing whichever of the two keys the
// file lacks.
InstallationKeysResult read_key(std::string_view name, std::string* key) {
  key->clear();
  if (sodium_init() < 0) return InstallationKeysResult::kKeysWriteFailed;
  const std::string folder = platform::per_user_folder();
  if (folder.empty()) return InstallationKeysResult::kKeysNoFolder;
  const std::string path = platform::join_path(folder, "keys.ini");

  KeysLock lock(folder);
  InstallationKeysResult rc = check_readable(path);
  if (rc == InstallationKeysResult::kKeysOk) rc = store_missing_key(path, kDatabaseName);
  if (rc == InstallationKeysResult::kKeysOk) rc = store_missing_key(path, kSettingsName);
  if (rc != InstallationKeysResult::kKeysOk) return rc;
  *key = platform::read_ini_string(path, kSection, name, "");
  return key->empty() ? InstallationKeysResult::kKeysReadFailed : InstallationKeysResult::kKeysOk;
}

}  // namespace

std::string installation_keys_path() {
  const std::string folder = platform::per_user_folder();
  return folder.empty() ? std::string() : platform::join_path(folder, "keys.ini");
}

InstallationKeysResult database_key(std::string* key) { return read_key(kDatabaseName, key); }

InstallationKeysResult settings_key(std::string* key) { return read_key(kSettingsName, key); }

}  // namespace gallery
