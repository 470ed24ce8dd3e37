// Environment settings for one test, put back afterwards.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace gallery_test {

// An environment variable set (or, with nullptr, removed) for the scope. The
// time-zone state is refreshed after every change, so TZ takes effect.
class ScopedEnv {
 public:
  // Saves the variable and changes nothing yet; set() changes it.
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
  }
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { set(value); }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const char* value) {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
    tzset();
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The process's time zone for the scope.
class ScopedTimeZone : public ScopedEnv {
 public:
  explicit ScopedTimeZone(const char* zone) : ScopedEnv("TZ", zone) {}
};

}  // namespace gallery_test
