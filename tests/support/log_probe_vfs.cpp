/*
 * Registers a SQLite file system that passes calls on to the default one, but counts the writes
 * and syncs of write-ahead logs and can make them fail. Opening a file puts the probe's header in
 * front of the lower layer's file, and the shared method table finds that file again from the
 * header on later calls. The switches and counts live in the one object log_probe returns, so they
 * cover all connections that use the probe. register_log_probe_vfs has to succeed before a
 * database is opened under the probe's name.
 */
#include "support/log_probe_vfs.h"

#include <mutex>

namespace gallery_test {
namespace {

// The engine allocates szOsFile bytes per file: this header, then the file
// of the layer below.
struct LogProbeFile {
  sqlite3_file base;  // first: the engine sees a sqlite3_file
  bool is_log;
  sqlite3_file* below() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_io_methods g_log_probe_methods;

sqlite3_file* file_below_probe(sqlite3_file* file) {
  return reinterpret_cast<LogProbeFile*>(file)->below();
}

bool is_probed_log(sqlite3_file* file) { return reinterpret_cast<LogProbeFile*>(file)->is_log; }

// A write refused by the switch is not counted; a write passed on is counted before its result is
// known. Files other than logs go straight through.
int log_probe_write(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 offset) {
  if (is_probed_log(file)) {
    if (log_probe().fail_writes) return SQLITE_IOERR_WRITE;
    ++log_probe().writes;
  }
  sqlite3_file* below = file_below_probe(file);
  return below->pMethods->xWrite(below, buf, amount, offset);
}

int log_probe_sync(sqlite3_file* file, int flags) {
  if (is_probed_log(file)) {
    if (log_probe().fail_syncs) return SQLITE_IOERR_FSYNC;
    ++log_probe().syncs;
  }
  sqlite3_file* below = file_below_probe(file);
  return below->pMethods->xSync(below, flags);
}

int log_probe_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                   int* out_flags) {
  sqlite3_vfs* below_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
  LogProbeFile* probed = reinterpret_cast<LogProbeFile*>(file);
  probed->base.pMethods = nullptr;  // the engine closes nothing after a failed open
  const int rc = below_vfs->xOpen(below_vfs, name, probed->below(), flags, out_flags);
  if (rc != SQLITE_OK || probed->below()->pMethods == nullptr) return rc;
  // The engine sets SQLITE_OPEN_WAL only when it opens a write-ahead log, so the flag tells logs
  // apart without looking at names.
  probed->is_log = (flags & SQLITE_OPEN_WAL) != 0;
  probed->base.pMethods = &g_log_probe_methods;
  return rc;
}

// A lambda without captures converts to the function pointer type of the slot it is assigned to,
// which also settles the types of `args`.
#define LOG_PROBE_FORWARD(method)                   \
  [](sqlite3_file* file, auto... args) {            \
    sqlite3_file* below = file_below_probe(file);   \
    return below->pMethods->method(below, args...); \
  }

int register_once(sqlite3_vfs* probe) {
  // Copying the default file system keeps its other functions, such as delete and access, in use;
  // only opening goes through the probe.
  sqlite3_vfs* default_vfs = sqlite3_vfs_find(nullptr);
  *probe = *default_vfs;
  probe->zName = kLogProbeVfsName;
  probe->pAppData = default_vfs;
  // Room for both parts of a file; with less, the lower layer would write past the engine's
  // allocation.
  probe->szOsFile = static_cast<int>(sizeof(LogProbeFile)) + default_vfs->szOsFile;
  probe->xOpen = log_probe_open;
  // Version 2: shared memory, so that connections of one process share a
  // log as the gallery's do; no memory-mapped reads.
  g_log_probe_methods.iVersion = 2;
  g_log_probe_methods.xClose = LOG_PROBE_FORWARD(xClose);
  g_log_probe_methods.xRead = LOG_PROBE_FORWARD(xRead);
  g_log_probe_methods.xWrite = log_probe_write;
  g_log_probe_methods.xTruncate = LOG_PROBE_FORWARD(xTruncate);
  g_log_probe_methods.xSync = log_probe_sync;
  g_log_probe_methods.xFileSize = LOG_PROBE_FORWARD(xFileSize);
  g_log_probe_methods.xLock = LOG_PROBE_FORWARD(xLock);
  g_log_probe_methods.xUnlock = LOG_PROBE_FORWARD(xUnlock);
  g_log_probe_methods.xCheckReservedLock = LOG_PROBE_FORWARD(xCheckReservedLock);
  g_log_probe_methods.xFileControl = LOG_PROBE_FORWARD(xFileControl);
  g_log_probe_methods.xSectorSize = LOG_PROBE_FORWARD(xSectorSize);
  g_log_probe_methods.xDeviceCharacteristics = LOG_PROBE_FORWARD(xDeviceCharacteristics);
  g_log_probe_methods.xShmMap = LOG_PROBE_FORWARD(xShmMap);
  g_log_probe_methods.xShmLock = LOG_PROBE_FORWARD(xShmLock);
  g_log_probe_methods.xShmBarrier = [](sqlite3_file* file) {
    sqlite3_file* below = file_below_probe(file);
    below->pMethods->xShmBarrier(below);
  };
  g_log_probe_methods.xShmUnmap = LOG_PROBE_FORWARD(xShmUnmap);
  // The method table is complete by now, so no open can meet an empty slot it needs. The 0 leaves
  // the default file system in place for databases that don't name the probe.
  return sqlite3_vfs_register(probe, 0);
}

#undef LOG_PROBE_FORWARD

}  // namespace

// The engine keeps the pointer it is given, so the structure is static. A failed registration is
// not tried again: later calls return nullptr too.
sqlite3_vfs* register_log_probe_vfs() {
  static sqlite3_vfs probe;
  static sqlite3_vfs* registered = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    if (register_once(&probe) == SQLITE_OK) registered = &probe;
  });
  return registered;
}

LogProbe& log_probe() {
  static LogProbe probe;
  return probe;
}

}  // namespace gallery_test
