// A fault-injection layer for tests, preloaded (LD_PRELOAD) into the real
// host: it sits over the calls that put data on the disk and, as the
// environment tells it, fails the N-th of one kind with an errno, kills the
// process at it, and logs what was written and flushed, so that a test can
// force each crash point and I/O error the way the storage engines test
// themselves. Only calls on paths that contain FAULT_SHIM_PATH count.
//
//   FAULT_SHIM_CALL   write | fsync | rename | unlink | open  (the kind to fault)
//   FAULT_SHIM_NTH    the first call of that kind that faults (1-based)
//   FAULT_SHIM_TIMES  how many calls fault from there (default 1; 0: all)
//   FAULT_SHIM_ERRNO  EIO, ENOSPC, EDQUOT ... or "kill" (SIGKILL before the call)
//   FAULT_SHIM_PATH   a part of the path a call must touch to count ("" all)
//   FAULT_SHIM_ARM    a file: calls count only while it exists
//   FAULT_SHIM_LOG    a file that gets one line per counted call:
//                     "<kind> <path>" ("rename <from> <to>"; "fsync" of a
//                     folder is logged as "dirsync")
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum kind { kWrite, kFsync, kRename, kUnlink, kOpen, kKinds };
static const char* const kind_names[kKinds] = {"write", "fsync", "rename", "unlink", "open"};

static int fault_kind = -1;
static long fault_nth = 0;
static long fault_times = 1;
static int fault_errno = 0;  // -1: kill
static const char* fault_path = "";
static const char* arm_file = NULL;
static int log_fd = -1;
static long counts[kKinds];

static int errno_named(const char* name) {
  static const struct {
    const char* name;
    int value;
  } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS},
               {"EACCES", EACCES}, {"EPERM", EPERM},   {"ENOMEM", ENOMEM}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
    if (strcmp(known[i].name, name) == 0) return known[i].value;
  return EIO;
}

__attribute__((constructor)) static void read_settings(void) {
  const char* call = getenv("FAULT_SHIM_CALL");
  for (int k = 0; call != NULL && k < kKinds; ++k)
    if (strcmp(call, kind_names[k]) == 0) fault_kind = k;
  const char* nth = getenv("FAULT_SHIM_NTH");
  if (nth != NULL) fault_nth = atol(nth);
  const char* times = getenv("FAULT_SHIM_TIMES");
  if (times != NULL) fault_times = atol(times);
  const char* error = getenv("FAULT_SHIM_ERRNO");
  if (error != NULL) fault_errno = strcmp(error, "kill") == 0 ? -1 : errno_named(error);
  const char* path = getenv("FAULT_SHIM_PATH");
  if (path != NULL) fault_path = path;
  arm_file = getenv("FAULT_SHIM_ARM");
  const char* log = getenv("FAULT_SHIM_LOG");
  if (log != NULL)
    log_fd =
        (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

static int path_of_fd(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n < 0) return -1;
  out[n] = 0;
  return 0;
}

static int armed(void) {
  if (arm_file == NULL) return 1;
  struct stat st;
  return syscall(SYS_newfstatat, AT_FDCWD, arm_file, &st, 0) == 0;
}

// Counts a call on `path` (and `second`); the errno it must fail with, 0
// to let it pass. Kills the process when told to.
static int count_call(int kind, const char* path, const char* second, int is_folder) {
  if (path == NULL || strstr(path, fault_path) == NULL || !armed()) return 0;
  long n = __atomic_add_fetch(&counts[kind], 1, __ATOMIC_SEQ_CST);
  if (log_fd >= 0) {
    char line[8300];
    const char* name = kind == kFsync && is_folder ? "dirsync" : kind_names[kind];
    int length = snprintf(line, sizeof line, "%s %s%s%s\n", name, path, second ? " " : "",
                          second ? second : "");
    if (length > 0) syscall(SYS_write, log_fd, line, (size_t)length);
  }
  if (kind != fault_kind || fault_nth <= 0 || n < fault_nth) return 0;
  if (fault_times > 0 && n >= fault_nth + fault_times) return 0;
  if (fault_errno < 0) {
    syscall(SYS_kill, getpid(), SIGKILL);
    for (;;) pause();
  }
  return fault_errno;
}

static int count_fd_call(int kind, int fd) {
  char path[4096];
  if (path_of_fd(fd, path, sizeof path) != 0) return 0;
  struct stat st;
  int is_folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  return count_call(kind, path, NULL, is_folder);
}

// The absolute form of `path` as seen from `dirfd` (enough for matching).
static void absolute_path(int dirfd, const char* path, char* out, size_t size) {
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char base[4096];
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == NULL) base[0] = 0;
  } else if (path_of_fd(dirfd, base, sizeof base) != 0) {
    base[0] = 0;
  }
  snprintf(out, size, "%s/%s", base, path);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#define FAIL_WITH(error) \
  do {                   \
    errno = (error);     \
    return -1;           \
  } while (0)

ssize_t write(int fd, const void* data, size_t size) {
  static __typeof__(&write) real;
  if (!real) real = REAL(write);
  int error = count_fd_call(kWrite, fd);
  if (error) FAIL_WITH(error);
  return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static __typeof__(&pwrite) real;
  if (!real) real = REAL(pwrite);
  int error = count_fd_call(kWrite, fd);
  if (error) FAIL_WITH(error);
  return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static __typeof__(&pwrite64) real;
  if (!real) real = REAL(pwrite64);
  int error = count_fd_call(kWrite, fd);
  if (error) FAIL_WITH(error);
  return real(fd, data, size, offset);
}

int fsync(int fd) {
  static __typeof__(&fsync) real;
  if (!real) real = REAL(fsync);
  int error = count_fd_call(kFsync, fd);
  if (error) FAIL_WITH(error);
  return real(fd);
}

int fdatasync(int fd) {
  static __typeof__(&fdatasync) real;
  if (!real) real = REAL(fdatasync);
  int error = count_fd_call(kFsync, fd);
  if (error) FAIL_WITH(error);
  return real(fd);
}

int rename(const char* from, const char* to) {
  static __typeof__(&rename) real;
  if (!real) real = REAL(rename);
  char a[4096], b[4096];
  absolute_path(AT_FDCWD, from, a, sizeof a);
  absolute_path(AT_FDCWD, to, b, sizeof b);
  int error = count_call(kRename, b, a, 0);
  if (error) FAIL_WITH(error);
  return real(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static __typeof__(&renameat2) real;
  if (!real) real = REAL(renameat2);
  char a[4096], b[4096];
  absolute_path(from_dir, from, a, sizeof a);
  absolute_path(to_dir, to, b, sizeof b);
  int error = count_call(kRename, b, a, 0);
  if (error) FAIL_WITH(error);
  return real(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  static __typeof__(&unlink) real;
  if (!real) real = REAL(unlink);
  char a[4096];
  absolute_path(AT_FDCWD, path, a, sizeof a);
  int error = count_call(kUnlink, a, NULL, 0);
  if (error) FAIL_WITH(error);
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static __typeof__(&unlinkat) real;
  if (!real) real = REAL(unlinkat);
  char a[4096];
  absolute_path(dir, path, a, sizeof a);
  int error = count_call(kUnlink, a, NULL, 0);
  if (error) FAIL_WITH(error);
  return real(dir, path, flags);
}

// Only opens that create or write count.
static int count_open(int dir, const char* path, int flags) {
  if ((flags & (O_CREAT | O_WRONLY | O_RDWR)) == 0) return 0;
  char a[4096];
  absolute_path(dir, path, a, sizeof a);
  return count_call(kOpen, a, NULL, 0);
}

// open and open64 alike: the mode follows the flags only when they create.
static int counted_open(int (*real)(const char*, int, ...), const char* path, int flags,
                        va_list args) {
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  int error = count_open(AT_FDCWD, path, flags);
  if (error) FAIL_WITH(error);
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  static __typeof__(&open) real;
  if (!real) real = REAL(open);
  va_list args;
  va_start(args, flags);
  int fd = counted_open(real, path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  static __typeof__(&open64) real;
  if (!real) real = REAL(open64);
  va_list args;
  va_start(args, flags);
  int fd = counted_open(real, path, flags, args);
  va_end(args);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  static __typeof__(&openat) real;
  if (!real) real = REAL(openat);
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  int error = count_open(dir, path, flags);
  if (error) FAIL_WITH(error);
  return real(dir, path, flags, mode);
}
