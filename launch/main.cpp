// The program a person starts: it runs the host, bin/moorview below the
// current folder, and ends at once. Its own arguments are not passed on.
// When the host cannot be started it says so and exits with 1.
#include <spawn.h>
#include <stdio.h>
#include <string.h>

extern char** environ;

int main() {
  static const char kHost[] = "bin/moorview";
  char program[] = "bin/moorview";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kHost, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    fprintf(stderr, "launch: cannot start %s in the current folder: %s\n", kHost, strerror(rc));
    return 1;
  }
  return 0;
}
