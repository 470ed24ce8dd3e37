#include "storage/page_codec_vfs.h"

#include <openssl/crypto.h>
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "storage/database_copy.h"
#include "storage/log_write_buffer.h"
#include "storage/page_codec.h"
#include "storage/wipe_secret.h"

namespace gallery {
namespace {

enum FileKind { kPlainFile, kMainFile, kWalFile, kJournalFile };

constexpr int kWalHeaderSize = 32;
constexpr int kWalFrameHeaderSize = 24;
constexpr int kScratchSize = kPageBufferOffset + kMaxPageSize;

// Where the rollback journal stands between the three accesses of one
// record: its page number (4 bytes), the page, and its checksum (4 bytes).
struct JournalRecord {
  int64_t page_number_offset = -1;  // last 4-byte access that may be a page number
  uint32_t page = 0;
  int64_t checksum_offset = -1;  // where the checksum of the page just seen lies
  uint32_t checksum_delta = 0;   // sum over the stored page minus sum over the plain one
};

// One open file of the layer, followed in memory by the wrapped file.
struct CodecFile {
  sqlite3_file base;
  sqlite3_file* real = nullptr;
  int kind = kPlainFile;
  CodecFile* main = nullptr;       // WAL and journal: the database file they belong to
  PageCodec* codec = nullptr;      // database file: its codec, owned; null when plain
  sqlite3* connection = nullptr;   // database file: the connection it belongs to, once told
  int own_key = 0;                 // database file: its name brought a key (maybe empty)
  int codec_missing = 0;           // database file: it should share a codec there was no memory for
  uint32_t replay_page = 0;        // database file: page of the journal record read last
  uint8_t* scratch = nullptr;      // kScratchSize bytes, made on first use
  int wal_big_endian_sums = -1;    // WAL: checksum word order, -1 not known yet
  CodecFile* wal = nullptr;        // database file: its open WAL, if any
  LogWriteBuffer* held = nullptr;  // WAL: frames not written yet, made on first use
  int64_t next_frame = -1;         // WAL: where a new frame's header would go, -1 not known
  int64_t last_header = -1;        // WAL: frame header written by the access just before, or -1
  JournalRecord reading;
  JournalRecord writing;
};

constexpr size_t kShimSize = (sizeof(CodecFile) + 15) & ~static_cast<size_t>(15);

extern const sqlite3_io_methods kCodecMethods;

uint32_t get_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}

CodecFile* as_codec_file(sqlite3_file* file) { return reinterpret_cast<CodecFile*>(file); }

sqlite3_vfs* wrapped_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int real_read(CodecFile* f, void* buf, int amt, sqlite3_int64 off) {
  return f->real->pMethods->xRead(f->real, buf, amt, off);
}

int real_write(CodecFile* f, const void* buf, int amt, sqlite3_int64 off) {
  return f->real->pMethods->xWrite(f->real, buf, amt, off);
}

// The codec that applies to a file, when it is enciphered.
PageCodec* active_codec(CodecFile* f) {
  PageCodec* codec =
      f->kind == kMainFile ? f->codec : (f->main != nullptr ? f->main->codec : nullptr);
  return codec != nullptr && codec->active ? codec : nullptr;
}

bool ensure_scratch(CodecFile* f) {
  if (f->scratch == nullptr) f->scratch = static_cast<uint8_t*>(sqlite3_malloc(kScratchSize));
  return f->scratch != nullptr;
}

bool is_page_access(int amt, sqlite3_int64 off) {
  return is_valid_page_size(amt) && off % amt == 0;
}

uint32_t page_of(int amt, sqlite3_int64 off) { return static_cast<uint32_t>(off / amt + 1); }

// A page-sized access at the data of a WAL frame (frame k starts at
// 32 + (k - 1) * (N + 24), its page 24 bytes later).
bool is_frame_data(int amt, sqlite3_int64 off) {
  const sqlite3_int64 first = kWalHeaderSize + kWalFrameHeaderSize;
  return is_valid_page_size(amt) && off >= first &&
         (off - first) % (amt + kWalFrameHeaderSize) == 0;
}

// The sum that the engine's rollback journal checksum adds to its nonce:
// every 200th byte, counted from the end of the page.
uint32_t journal_sample_sum(const uint8_t* page, int size) {
  uint32_t sum = 0;
  for (int i = size - 200; i > 0; i -= 200) sum += page[i];
  return sum;
}

// ---- the database file ----

// A read that is not one whole page (the engine's reads of header fields):
// served from the deciphered pages that hold it.
int read_page_slices(CodecFile* f, PageCodec* codec, uint8_t* out, int amt, sqlite3_int64 off) {
  uint8_t header[24];
  if (real_read(f, header, sizeof(header), 0) != SQLITE_OK) return real_read(f, out, amt, off);
  const int64_t size = header[16] * 256 + header[17] * 65536;
  if (!is_valid_page_size(size)) return real_read(f, out, amt, off);
  if (!ensure_scratch(f)) return SQLITE_IOERR_NOMEM;
  const int page_size = static_cast<int>(size);
  sqlite3_int64 pos = off;
  int left = amt;
  while (left > 0) {
    const sqlite3_int64 start = pos / page_size * page_size;
    const uint32_t page = page_of(page_size, start);
    if (real_read(f, f->scratch, page_size, start) != SQLITE_OK) return real_read(f, out, amt, off);
    if (page != lock_byte_page(static_cast<uint32_t>(page_size)) &&
        codec_page_callback(codec, f->scratch, page, kCodecLoadPage, page_size) == nullptr)
      return SQLITE_IOERR_READ;
    const int within = static_cast<int>(pos - start);
    const int take = left < page_size - within ? left : page_size - within;
    std::memcpy(out, f->scratch + within, static_cast<size_t>(take));
    out += take;
    pos += take;
    left -= take;
  }
  return SQLITE_OK;
}

int main_read(CodecFile* f, void* buf, int amt, sqlite3_int64 off) {
  if (f->codec_missing) return SQLITE_IOERR_NOMEM;
  PageCodec* codec = active_codec(f);
  if (codec == nullptr || !codec->has_read_key) return real_read(f, buf, amt, off);
  if (!is_page_access(amt, off))
    return read_page_slices(f, codec, static_cast<uint8_t*>(buf), amt, off);
  const uint32_t page = page_of(amt, off);
  const int rc = real_read(f, buf, amt, off);
  if (page == lock_byte_page(static_cast<uint32_t>(amt))) return rc;
  if (rc == SQLITE_OK) {
    if (codec_page_callback(codec, buf, page, kCodecLoadPage, amt) == nullptr)
      return SQLITE_IOERR_READ;
  } else if (rc == SQLITE_IOERR_SHORT_READ) {
    std::memset(buf, 0, static_cast<size_t>(amt));  // no page there: nothing to decipher
  }
  return rc;
}

int main_write(CodecFile* f, const void* buf, int amt, sqlite3_int64 off) {
  const uint32_t replay = f->replay_page;
  f->replay_page = 0;
  if (f->codec_missing) return SQLITE_IOERR_NOMEM;
  PageCodec* codec = active_codec(f);
  if (codec == nullptr) return real_write(f, buf, amt, off);
  if (!is_page_access(amt, off)) {
    // Never store part of a page unenciphered.
    return codec->has_write_key ? SQLITE_IOERR_WRITE : real_write(f, buf, amt, off);
  }
  const uint32_t page = page_of(amt, off);
  if (page == lock_byte_page(static_cast<uint32_t>(amt))) return real_write(f, buf, amt, off);
  // A copy that changes the page size (VACUUM after PRAGMA page_size, a
  // backup from a database of another page size) hands over pages of the new
  // size cut into pages of the old one, which would be enciphered under the
  // wrong page numbers: the transaction fails instead.
  if (page == 1) {
    const uint8_t* header = static_cast<const uint8_t*>(buf);
    if (header[16] * 256 + header[17] * 65536 != amt) return SQLITE_IOERR_WRITE;
  }
  // A page copied back from the rollback journal goes back in the form the
  // journal kept it in (the read key), also while a rekey is under way.
  const int mode = page == replay ? kCodecWriteJournal : kCodecWritePage;
  const void* out = codec_page_callback(codec, const_cast<void*>(buf), page, mode, amt);
  if (out == nullptr) return SQLITE_IOERR_WRITE;
  return real_write(f, out, amt, off);
}

// ---- the write-ahead journal ----
//
// The frames of a transaction are held in memory (f->held) as the engine
// writes them, each header with its page, and written in one call when the
// commit frame comes: before the engine shows the commit to any other
// connection, and before it returns, so that the caller's own flush of
// the log (storage/deferred_log_flush.h) finds them in the file. Every
// other access that could see or move them writes them first: a read that
// is not all held bytes, a sync, a size, a truncation, a file control, the
// close, and the end of the connection's write lock (a transaction rolled
// back with frames held: another connection may write there next). Only new
// frames at the end of the log are held; a header written anywhere else (a
// checksum rewritten by the engine) goes to the file at once.

// Writes the held frames: SQLITE_OK, or the write's error (the frames are
// then forgotten: the transaction that wrote them fails).
int flush_held_log(CodecFile* f) {
  return f->held != nullptr ? f->held->write_to(f->real) : SQLITE_OK;
}

// Reads the log as the engine wrote it, held bytes included.
int log_read(CodecFile* f, void* buf, int amt, sqlite3_int64 off) {
  LogWriteBuffer* held = f->held;
  if (held != nullptr && held->overlaps(off, amt)) {
    if (held->holds(off, amt)) {
      std::memcpy(buf, held->at(off), static_cast<size_t>(amt));
      return SQLITE_OK;
    }
    const int rc = flush_held_log(f);
    if (rc != SQLITE_OK) return rc;
  }
  return real_read(f, buf, amt, off);
}

// Writes bytes in place: into the held bytes when all of them are held,
// else to the file (after the held bytes, when they overlap).
int log_write(CodecFile* f, const void* buf, int amt, sqlite3_int64 off) {
  LogWriteBuffer* held = f->held;
  if (held != nullptr && held->overlaps(off, amt)) {
    if (held->holds(off, amt)) {
      std::memcpy(held->at(off), buf, static_cast<size_t>(amt));
      return SQLITE_OK;
    }
    const int rc = flush_held_log(f);
    if (rc != SQLITE_OK) return rc;
  }
  return real_write(f, buf, amt, off);
}

// Holds bytes of a new frame, after the held ones; written at once when
// they cannot be held (no memory), after the held ones when those are full
// or do not lead up to them.
int log_append(CodecFile* f, const void* buf, int amt, sqlite3_int64 off) {
  if (f->held == nullptr) f->held = new (std::nothrow) LogWriteBuffer;
  LogWriteBuffer* held = f->held;
  if (held == nullptr) return real_write(f, buf, amt, off);
  if (held->append(buf, amt, off)) return SQLITE_OK;
  const int rc = flush_held_log(f);
  if (rc != SQLITE_OK) return rc;
  return held->append(buf, amt, off) ? SQLITE_OK : real_write(f, buf, amt, off);
}

bool wal_sums_big_endian(CodecFile* f) {
  if (f->wal_big_endian_sums < 0) {
    uint8_t magic[4];
    if (log_read(f, magic, 4, 0) != SQLITE_OK) return false;
    f->wal_big_endian_sums = magic[3] & 1;
  }
  return f->wal_big_endian_sums == 1;
}

void wal_checksum(bool big_endian, const uint8_t* data, int size, uint32_t* s1, uint32_t* s2) {
  for (int i = 0; i < size; i += 8) {
    const uint32_t a = big_endian ? get_be32(data + i) : get_le32(data + i);
    const uint32_t b = big_endian ? get_be32(data + i + 4) : get_le32(data + i + 4);
    *s1 += a + *s2;
    *s2 += b + *s1;
  }
}

int wal_read(CodecFile* f, void* buf, int amt, sqlite3_int64 off) {
  f->last_header = -1;
  PageCodec* codec = active_codec(f);
  // Whole frames (recovery, checksum rewriting) and headers are read as stored.
  if (codec == nullptr || !codec->has_read_key || !is_frame_data(amt, off)) {
    const int rc = log_read(f, buf, amt, off);
    if (rc == SQLITE_OK && off == 0 && amt >= 4)
      f->wal_big_endian_sums = static_cast<const uint8_t*>(buf)[3] & 1;
    return rc;
  }
  if (!ensure_scratch(f)) return SQLITE_IOERR_NOMEM;
  const int rc = log_read(f, f->scratch, amt + kWalFrameHeaderSize, off - kWalFrameHeaderSize);
  if (rc == SQLITE_IOERR_SHORT_READ) std::memset(buf, 0, static_cast<size_t>(amt));
  if (rc != SQLITE_OK) return rc;
  std::memcpy(buf, f->scratch + kWalFrameHeaderSize, static_cast<size_t>(amt));
  if (codec_page_callback(codec, buf, get_be32(f->scratch), kCodecLoadPage, amt) == nullptr)
    return SQLITE_IOERR_READ;
  return SQLITE_OK;
}

// Stores a frame whose header the engine has just written (or, for a page
// written again in its transaction, wrote before): its page enciphered
// under the page number of that header, and the header's checksum made anew
// over the stored bytes, chained to the stored checksum of the frame before
// (or of the WAL header). A new frame joins the held ones; a commit frame
// then writes them all.
int wal_write_frame(CodecFile* f, PageCodec* codec, const void* buf, int amt, sqlite3_int64 off) {
  const sqlite3_int64 frame_off = off - kWalFrameHeaderSize;
  const bool new_frame = frame_off == f->last_header;
  f->last_header = -1;
  uint8_t* frame;
  if (codec != nullptr) {
    frame = codec->page_buffer;
  } else {
    if (!ensure_scratch(f)) return SQLITE_IOERR_NOMEM;
    frame = f->scratch;
  }
  uint8_t* data = frame + kWalFrameHeaderSize;
  if (log_read(f, frame, kWalFrameHeaderSize, frame_off) != SQLITE_OK) return SQLITE_IOERR_WRITE;
  const void* out = buf;
  if (codec != nullptr) {
    out = codec_page_callback(codec, const_cast<void*>(buf), get_be32(frame), kCodecWritePage, amt);
    if (out == nullptr) return SQLITE_IOERR_WRITE;
  }
  if (out != data) std::memcpy(data, out, static_cast<size_t>(amt));

  uint8_t previous[8];
  const sqlite3_int64 previous_off =
      frame_off == kWalHeaderSize ? 24 : frame_off - (amt + kWalFrameHeaderSize) + 16;
  if (log_read(f, previous, sizeof(previous), previous_off) != SQLITE_OK) return SQLITE_IOERR_WRITE;
  const bool big_endian = wal_sums_big_endian(f);
  uint32_t s1 = get_be32(previous);
  uint32_t s2 = get_be32(previous + 4);
  wal_checksum(big_endian, frame, 8, &s1, &s2);
  wal_checksum(big_endian, data, amt, &s1, &s2);
  put_be32(s1, frame + 16);
  put_be32(s2, frame + 20);

  LogWriteBuffer* held = f->held;
  int rc;
  if (new_frame && held != nullptr && held->holds(frame_off, kWalFrameHeaderSize) &&
      held->end() == off) {
    std::memcpy(held->at(frame_off), frame, kWalFrameHeaderSize);
    rc = log_append(f, data, amt, off);
  } else {
    rc = log_write(f, frame, amt + kWalFrameHeaderSize, frame_off);
  }
  if (rc != SQLITE_OK) return rc;
  if (new_frame) f->next_frame = off + amt;
  // A commit frame (it names the database size): the transaction is whole.
  return get_be32(frame + 4) != 0 ? flush_held_log(f) : SQLITE_OK;
}

int wal_write(CodecFile* f, const void* buf, int amt, sqlite3_int64 off) {
  PageCodec* codec = active_codec(f);
  if (codec != nullptr && !codec->has_write_key) codec = nullptr;
  if (off == 0 && amt >= 4) f->wal_big_endian_sums = static_cast<const uint8_t*>(buf)[3] & 1;
  // Checksums are kept over the stored bytes in every WAL of this layer, so
  // that keyed and plain frames chain alike.
  if (is_frame_data(amt, off)) return wal_write_frame(f, codec, buf, amt, off);
  f->last_header = -1;
  // The engine writes the WAL header, frame headers and pages, nothing else;
  // anything else would store part of a page in the clear.
  if (codec != nullptr && !(off == 0 && amt == kWalHeaderSize) && amt != kWalFrameHeaderSize)
    return SQLITE_IOERR_WRITE;
  int rc;
  if (amt == kWalFrameHeaderSize && off == f->next_frame) {
    rc = log_append(f, buf, amt, off);  // a new frame's header: its page follows
  } else {
    rc = log_write(f, buf, amt, off);
  }
  if (rc != SQLITE_OK) return rc;
  if (amt == kWalFrameHeaderSize) f->last_header = off;
  if (off == 0 && amt == kWalHeaderSize) f->next_frame = kWalHeaderSize;
  return SQLITE_OK;
}

// ---- the rollback journal ----

int journal_read(CodecFile* f, void* buf, int amt, sqlite3_int64 off) {
  JournalRecord& r = f->reading;
  const int rc = real_read(f, buf, amt, off);
  if (rc != SQLITE_OK) {
    r = JournalRecord();
    return rc;
  }
  uint8_t* bytes = static_cast<uint8_t*>(buf);
  if (amt == 4) {
    if (off == r.checksum_offset) {
      put_be32(get_be32(bytes) - r.checksum_delta, bytes);
      r.checksum_offset = -1;
    } else {
      r.page_number_offset = off;
      r.page = get_be32(bytes);
    }
    return SQLITE_OK;
  }
  if (is_valid_page_size(amt) && off == r.page_number_offset + 4) {
    const uint32_t page = r.page;
    r.page_number_offset = -1;
    const uint32_t stored_sum = journal_sample_sum(bytes, amt);
    PageCodec* codec = active_codec(f);
    if (codec != nullptr &&
        codec_page_callback(codec, buf, page, kCodecUndoJournal, amt) == nullptr)
      return SQLITE_IOERR_READ;
    r.checksum_delta = stored_sum - journal_sample_sum(bytes, amt);
    r.checksum_offset = off + amt;
    if (f->main != nullptr) f->main->replay_page = page;
    return SQLITE_OK;
  }
  r = JournalRecord();
  return SQLITE_OK;
}

int journal_write(CodecFile* f, const void* buf, int amt, sqlite3_int64 off) {
  JournalRecord& w = f->writing;
  const uint8_t* bytes = static_cast<const uint8_t*>(buf);
  if (amt == 4) {
    if (off == w.checksum_offset) {
      uint8_t sum[4];
      put_be32(get_be32(bytes) + w.checksum_delta, sum);
      w.checksum_offset = -1;
      return real_write(f, sum, 4, off);
    }
    w.page_number_offset = off;
    w.page = get_be32(bytes);
    return real_write(f, buf, amt, off);
  }
  if (is_valid_page_size(amt) && off == w.page_number_offset + 4) {
    const uint32_t page = w.page;
    w.page_number_offset = -1;
    const void* out = buf;
    PageCodec* codec = active_codec(f);
    if (codec != nullptr) {
      out = codec_page_callback(codec, const_cast<void*>(buf), page, kCodecWriteJournal, amt);
      if (out == nullptr) return SQLITE_IOERR_WRITE;
    }
    w.checksum_delta =
        journal_sample_sum(static_cast<const uint8_t*>(out), amt) - journal_sample_sum(bytes, amt);
    w.checksum_offset = off + amt;
    return real_write(f, out, amt, off);
  }
  w = JournalRecord();
  return real_write(f, buf, amt, off);
}

// ---- io methods ----

int codec_close(sqlite3_file* file) {
  CodecFile* f = as_codec_file(file);
  int rc = flush_held_log(f);
  delete f->held;
  f->held = nullptr;
  if (f->main != nullptr && f->main->wal == f) f->main->wal = nullptr;
  const int closed = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  if (rc == SQLITE_OK) rc = closed;
  codec_free(f->codec);
  f->codec = nullptr;
  if (f->scratch != nullptr) {
    OPENSSL_cleanse(f->scratch, kScratchSize);
    sqlite3_free(f->scratch);
    f->scratch = nullptr;
  }
  return rc;
}

int codec_read(sqlite3_file* file, void* buf, int amt, sqlite3_int64 off) {
  CodecFile* f = as_codec_file(file);
  switch (f->kind) {
    case kMainFile: return main_read(f, buf, amt, off);
    case kWalFile: return wal_read(f, buf, amt, off);
    case kJournalFile: return journal_read(f, buf, amt, off);
    default: return real_read(f, buf, amt, off);
  }
}

int codec_write(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off) {
  CodecFile* f = as_codec_file(file);
  switch (f->kind) {
    case kMainFile: return main_write(f, buf, amt, off);
    case kWalFile: return wal_write(f, buf, amt, off);
    case kJournalFile: return journal_write(f, buf, amt, off);
    default: return real_write(f, buf, amt, off);
  }
}

int codec_truncate(sqlite3_file* file, sqlite3_int64 size) {
  CodecFile* f = as_codec_file(file);
  const int rc = flush_held_log(f);
  if (rc != SQLITE_OK) return rc;
  f->next_frame = f->last_header = -1;
  f->wal_big_endian_sums = -1;
  f->reading = JournalRecord();
  f->writing = JournalRecord();
  return f->real->pMethods->xTruncate(f->real, size);
}

int codec_sync(sqlite3_file* file, int flags) {
  CodecFile* f = as_codec_file(file);
  const int rc = flush_held_log(f);
  if (rc != SQLITE_OK) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}

int codec_file_size(sqlite3_file* file, sqlite3_int64* size) {
  CodecFile* f = as_codec_file(file);
  const int rc = flush_held_log(f);
  if (rc != SQLITE_OK) return rc;
  return f->real->pMethods->xFileSize(f->real, size);
}

int codec_lock(sqlite3_file* file, int level) {
  sqlite3_file* real = as_codec_file(file)->real;
  return real->pMethods->xLock(real, level);
}

int codec_unlock(sqlite3_file* file, int level) {
  sqlite3_file* real = as_codec_file(file)->real;
  return real->pMethods->xUnlock(real, level);
}

int codec_check_reserved_lock(sqlite3_file* file, int* out) {
  sqlite3_file* real = as_codec_file(file)->real;
  return real->pMethods->xCheckReservedLock(real, out);
}

void share_main_codec(CodecFile* f);
int codec_pragma(CodecFile* f, char** args);

int codec_file_control(sqlite3_file* file, int op, void* arg) {
  CodecFile* f = as_codec_file(file);
  const int flushed = flush_held_log(f);
  if (flushed != SQLITE_OK) return flushed;
  if (f->kind == kMainFile && arg != nullptr) {
    if (op == SQLITE_FCNTL_PDB) {
      // The engine names the connection of a database file it has just
      // opened, before it reads any page of it.
      f->connection = *static_cast<sqlite3**>(arg);
      share_main_codec(f);
    } else if (op == SQLITE_FCNTL_PRAGMA) {
      const int rc = codec_pragma(f, static_cast<char**>(arg));
      if (rc != SQLITE_NOTFOUND) return rc;
    }
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int codec_sector_size(sqlite3_file* file) {
  sqlite3_file* real = as_codec_file(file)->real;
  return real->pMethods->xSectorSize(real);
}

int codec_device_characteristics(sqlite3_file* file) {
  sqlite3_file* real = as_codec_file(file)->real;
  constexpr int kAtomic = SQLITE_IOCAP_ATOMIC | SQLITE_IOCAP_ATOMIC512 | SQLITE_IOCAP_ATOMIC1K |
                          SQLITE_IOCAP_ATOMIC2K | SQLITE_IOCAP_ATOMIC4K | SQLITE_IOCAP_ATOMIC8K |
                          SQLITE_IOCAP_ATOMIC16K | SQLITE_IOCAP_ATOMIC32K | SQLITE_IOCAP_ATOMIC64K |
                          SQLITE_IOCAP_BATCH_ATOMIC;
  // Power-safe overwrite keeps the engine from splitting a WAL page write at
  // a sector boundary, which could not be enciphered as one page.
  return (real->pMethods->xDeviceCharacteristics(real) & ~kAtomic) |
         SQLITE_IOCAP_POWERSAFE_OVERWRITE;
}

int codec_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  sqlite3_file* real = as_codec_file(file)->real;
  return real->pMethods->xShmMap(real, page, size, extend, out);
}

int codec_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  CodecFile* f = as_codec_file(file);
  // Frames still held at the end of a lock are of a transaction that
  // rolled back: written, as without the holding, before another
  // connection may write the log. Their loss would harm nobody.
  if ((flags & SQLITE_SHM_UNLOCK) && f->wal != nullptr) (void)flush_held_log(f->wal);
  return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

void codec_shm_barrier(sqlite3_file* file) {
  sqlite3_file* real = as_codec_file(file)->real;
  real->pMethods->xShmBarrier(real);
}

int codec_shm_unmap(sqlite3_file* file, int delete_flag) {
  sqlite3_file* real = as_codec_file(file)->real;
  return real->pMethods->xShmUnmap(real, delete_flag);
}

// Version 2: no xFetch, so the engine never maps the file into memory and
// reads its pages only through codec_read.
const sqlite3_io_methods kCodecMethods = {
    2,
    codec_close,
    codec_read,
    codec_write,
    codec_truncate,
    codec_sync,
    codec_file_size,
    codec_lock,
    codec_unlock,
    codec_check_reserved_lock,
    codec_file_control,
    codec_sector_size,
    codec_device_characteristics,
    codec_shm_map,
    codec_shm_lock,
    codec_shm_barrier,
    codec_shm_unmap,
    nullptr,
    nullptr,
};

// ---- vfs methods ----

// The bytes of a key text: the text itself, or the bytes that a text of
// hexadecimal digits spells, two digits a byte. False for a hexadecimal text
// that is not an even number of such digits.
bool key_bytes(const char* text, bool hex, std::string* out) {
  const size_t length = std::strlen(text);
  if (!hex) {
    out->assign(text, length);
    return true;
  }
  out->assign(length / 2, '\0');
  size_t decoded = 0;
  const char* end = nullptr;
  if (length % 2 != 0 ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(out->data()), out->size(), text, length,
                     nullptr, &decoded, &end) != 0 ||
      decoded != out->size() || end != text + length) {
    sodium_memzero(out->data(), out->size());
    out->clear();
    return false;
  }
  return true;
}

// Installs a codec with the key on a database file, replacing any older one;
// a key of length 0 installs nothing.
int key_file(CodecFile* f, const void* key, int length) {
  if (key == nullptr || length <= 0) return SQLITE_OK;
  PageCodec* codec = codec_new();
  if (codec == nullptr) return SQLITE_NOMEM;
  if (derive_codec_key(key, length, codec->read_key) != 0) {
    codec_free(codec);
    return SQLITE_ERROR;
  }
  copy_codec_key(codec, 1);
  codec->active = codec->has_read_key = codec->has_write_key = 1;
  codec_free(f->codec);
  f->codec = codec;
  f->codec_missing = 0;
  return SQLITE_OK;
}

// A database file whose name carries "key" or "hexkey" (file:x.db?key=...,
// where the connection takes URI file names; the way to attach a database
// with a key of its own) is keyed with it from the start; an empty key
// keeps it plain. Without either it may share the main database's codec.
int apply_name_key(CodecFile* f, const char* name) {
  if (name == nullptr) return SQLITE_OK;
  const char* text = sqlite3_uri_parameter(name, "key");
  const char* hex = sqlite3_uri_parameter(name, "hexkey");
  if (text == nullptr && hex == nullptr) return SQLITE_OK;
  if (text != nullptr && hex != nullptr) return SQLITE_CANTOPEN;  // which one is meant?
  f->own_key = 1;
  std::string key;
  if (!key_bytes(hex != nullptr ? hex : text, hex != nullptr, &key)) return SQLITE_CANTOPEN;
  const int rc = key_file(f, key.data(), static_cast<int>(key.size()));
  wipe_secret(&key);
  return rc;
}

// The database file a WAL or journal belongs to, when it is one of ours.
CodecFile* owning_database(const char* name) {
  if (name == nullptr) return nullptr;
  sqlite3_file* db_file = sqlite3_database_file_object(name);
  return db_file != nullptr && db_file->pMethods == &kCodecMethods ? as_codec_file(db_file)
                                                                   : nullptr;
}

int codec_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* real_vfs = wrapped_vfs(vfs);
  CodecFile* f = new (file) CodecFile;
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kShimSize);
  f->real->pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
    return rc;
  }
  if (flags & SQLITE_OPEN_MAIN_DB) {
    f->kind = kMainFile;
    const int key_rc = apply_name_key(f, name);
    if (key_rc != SQLITE_OK) {
      f->real->pMethods->xClose(f->real);
      return key_rc;
    }
  } else if (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) {
    f->main = owning_database(name);
    if (f->main != nullptr) f->kind = (flags & SQLITE_OPEN_WAL) ? kWalFile : kJournalFile;
    if (f->kind == kWalFile) f->main->wal = f;
  }
  f->base.pMethods = &kCodecMethods;
  return SQLITE_OK;
}

int codec_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return wrapped_vfs(vfs)->xDelete(wrapped_vfs(vfs), name, sync_dir);
}

int codec_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return wrapped_vfs(vfs)->xAccess(wrapped_vfs(vfs), name, flags, out);
}

int codec_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return wrapped_vfs(vfs)->xFullPathname(wrapped_vfs(vfs), name, size, out);
}

void* codec_dl_open(sqlite3_vfs* vfs, const char* name) {
  return wrapped_vfs(vfs)->xDlOpen(wrapped_vfs(vfs), name);
}

void codec_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  wrapped_vfs(vfs)->xDlError(wrapped_vfs(vfs), size, out);
}

void (*codec_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return wrapped_vfs(vfs)->xDlSym(wrapped_vfs(vfs), handle, symbol);
}

void codec_dl_close(sqlite3_vfs* vfs, void* handle) {
  wrapped_vfs(vfs)->xDlClose(wrapped_vfs(vfs), handle);
}

int codec_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return wrapped_vfs(vfs)->xRandomness(wrapped_vfs(vfs), size, out);
}

int codec_sleep(sqlite3_vfs* vfs, int microseconds) {
  return wrapped_vfs(vfs)->xSleep(wrapped_vfs(vfs), microseconds);
}

int codec_current_time(sqlite3_vfs* vfs, double* out) {
  return wrapped_vfs(vfs)->xCurrentTime(wrapped_vfs(vfs), out);
}

int codec_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return wrapped_vfs(vfs)->xGetLastError(wrapped_vfs(vfs), size, out);
}

int codec_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return wrapped_vfs(vfs)->xCurrentTimeInt64(wrapped_vfs(vfs), out);
}

int codec_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return wrapped_vfs(vfs)->xSetSystemCall(wrapped_vfs(vfs), name, call);
}

sqlite3_syscall_ptr codec_get_system_call(sqlite3_vfs* vfs, const char* name) {
  return wrapped_vfs(vfs)->xGetSystemCall(wrapped_vfs(vfs), name);
}

const char* codec_next_system_call(sqlite3_vfs* vfs, const char* name) {
  return wrapped_vfs(vfs)->xNextSystemCall(wrapped_vfs(vfs), name);
}

// The layer's entry in the engine's list of file systems is taken out again
// when this copy of the code goes (a library unloaded, and maybe loaded
// again at the same place): the list is the engine's, shared by every copy
// in the process, and an entry left behind would point into freed code.
struct Registration {
  sqlite3_vfs* vfs = nullptr;
  ~Registration() {
    if (vfs != nullptr) sqlite3_vfs_unregister(vfs);
  }
};
Registration registration;

// The layer's file system over `below`, named `name`.
sqlite3_vfs codec_vfs_over(sqlite3_vfs* below, const char* name) {
  return {
      3,
      static_cast<int>(kShimSize) + below->szOsFile,
      below->mxPathname,
      nullptr,
      name,
      below,
      codec_open,
      codec_delete,
      codec_access,
      codec_full_pathname,
      codec_dl_open,
      codec_dl_error,
      codec_dl_sym,
      codec_dl_close,
      codec_randomness,
      codec_sleep,
      codec_current_time,
      codec_get_last_error,
      codec_current_time_int64,
      codec_set_system_call,
      codec_get_system_call,
      codec_next_system_call,
  };
}

int register_once() {
  // Without the engine's count of its memory, which no caller reads: kept,
  // it takes one lock of the whole process for every allocation, and the
  // readers running side by side wait on each other for it. Refused (and
  // harmless) once the engine was started elsewhere.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) return rc;
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (real == nullptr || real->iVersion < 3) return SQLITE_ERROR;
  static sqlite3_vfs vfs = codec_vfs_over(real, kPageCodecVfsName);
  rc = sqlite3_vfs_register(&vfs, 0);
  if (rc == SQLITE_OK) registration.vfs = &vfs;
  return rc;
}

// The schema name of a database of the connection, matched exactly; "main"
// for null or a name no attached database has.
const char* schema_name(sqlite3* db, const char* name) {
  if (name != nullptr) {
    for (int i = 0;; ++i) {
      const char* n = sqlite3_db_name(db, i);
      if (n == nullptr) break;
      if (std::strcmp(n, name) == 0) return n;
    }
  }
  return "main";
}

// The layer's file of a connection's database, or null when the database
// was not opened through this layer.
CodecFile* database_file(sqlite3* db, const char* schema) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
    return nullptr;
  return file != nullptr && file->pMethods == &kCodecMethods ? as_codec_file(file) : nullptr;
}

class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) {
    sqlite3_mutex_enter(mutex_);
  }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

// The engine keeps the pages it has read; after a key change it must read
// them again, so that a wrong key shows at once and no page of the old key
// is written back under the new one. A no-op inside a transaction.
void forget_cached_pages(sqlite3* db, const char* schema) {
  if (db != nullptr) sqlite3_file_control(db, schema, SQLITE_FCNTL_RESET_CACHE, nullptr);
}

// The schema name under which the connection has this file open; null when
// none.
const char* schema_of_file(sqlite3* db, CodecFile* f) {
  for (int i = 0;; ++i) {
    const char* name = sqlite3_db_name(db, i);
    if (name == nullptr) return nullptr;
    if (database_file(db, name) == f) return name;
  }
}

int rekey_file(sqlite3* db, const char* schema, CodecFile* file, const void* key, int length) {
  const bool new_key = key != nullptr && length > 0;
  PageCodec* codec = file->codec;
  const bool enciphered = codec != nullptr && codec->active;
  if (!new_key && !enciphered) return SQLITE_OK;

  // The pages as they are now, deciphered with the current key.
  sqlite3* snapshot = nullptr;
  int rc =
      sqlite3_open_v2(":memory:", &snapshot, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) rc = copy_database(snapshot, "main", db, schema);
  if (rc != SQLITE_OK) {
    sqlite3_close(snapshot);
    return rc;
  }

  if (!enciphered) {
    if (codec == nullptr) {
      codec = codec_new();
      if (codec == nullptr) {
        sqlite3_close(snapshot);
        return SQLITE_NOMEM;
      }
      file->codec = codec;
    }
    codec->active = 1;
    codec->has_read_key = 0;  // the file is plain now
  }
  codec->has_write_key = 0;
  if (new_key) {
    if (set_codec_write_key(codec, key, length) != 0) {
      rc = SQLITE_ERROR;
    } else {
      codec->has_write_key = 1;
    }
  }
  // Every page written back in one transaction, now with the new key.
  if (rc == SQLITE_OK) rc = copy_database(db, schema, snapshot, "main");
  sqlite3_close(snapshot);

  if (rc == SQLITE_OK) {
    if (codec->has_write_key) {
      copy_codec_key(codec, 0);
      codec->has_read_key = 1;
    } else {
      codec->active = 0;
    }
  } else if (codec->has_read_key) {
    copy_codec_key(codec, 1);  // the old key stays in force
    codec->has_write_key = 1;
  } else {
    codec->active = 0;
  }
  if (!codec->active) {
    file->codec = nullptr;
    codec_free(codec);
  }
  return rc;
}

// A database file that the connection attaches without a key of its own
// takes a copy of the main database's codec, when that one is keyed: it
// opens with the same key, and a later rekey of either leaves the other
// alone. The main database's own file finds no main database yet.
void share_main_codec(CodecFile* f) {
  if (f->own_key || f->codec != nullptr || f->connection == nullptr) return;
  sqlite3_file* main_file = nullptr;
  if (sqlite3_file_control(f->connection, nullptr, SQLITE_FCNTL_FILE_POINTER, &main_file) !=
          SQLITE_OK ||
      main_file == nullptr || main_file->pMethods != &kCodecMethods ||
      as_codec_file(main_file) == f)
    return;
  const PageCodec* source = as_codec_file(main_file)->codec;
  if (source == nullptr || !source->active) return;
  PageCodec* codec = codec_new();
  if (codec == nullptr) {
    f->codec_missing = 1;  // neither read it as plain nor write it in the clear
    return;
  }
  codec->active = source->active;
  codec->has_read_key = source->has_read_key;
  std::memcpy(codec->read_key, source->read_key, sizeof(codec->read_key));
  codec->has_write_key = source->has_write_key;
  std::memcpy(codec->write_key, source->write_key, sizeof(codec->write_key));
  f->codec = codec;
}

// PRAGMA [schema.]key, hexkey, rekey and hexrekey, sent to the file of the
// schema they name: key and hexkey key the database as gallery_key does,
// rekey and hexrekey re-encipher it as gallery_rekey does (an empty key
// deciphers it). A pragma that keys with a key answers "ok". SQLITE_NOTFOUND
// for every other pragma, which the engine then handles itself.
int codec_pragma(CodecFile* f, char** args) {
  const char* name = args[1];
  const char* value = args[2];
  if (name == nullptr) return SQLITE_NOTFOUND;
  const bool hex = sqlite3_stricmp(name, "hexkey") == 0 || sqlite3_stricmp(name, "hexrekey") == 0;
  const bool rekey = sqlite3_stricmp(name, "rekey") == 0 || sqlite3_stricmp(name, "hexrekey") == 0;
  if (!hex && !rekey && sqlite3_stricmp(name, "key") != 0) return SQLITE_NOTFOUND;
  if (value == nullptr) return SQLITE_OK;  // nothing to key with; the key is never shown

  std::string key;
  if (!key_bytes(value, hex, &key)) {
    args[0] = sqlite3_mprintf("%s: the key is not an even number of hexadecimal digits", name);
    return SQLITE_ERROR;
  }
  sqlite3* db = f->connection;
  const char* schema = db != nullptr ? schema_of_file(db, f) : nullptr;
  int rc = SQLITE_OK;
  if (rekey) {
    rc = schema != nullptr ? rekey_file(db, schema, f, key.data(), static_cast<int>(key.size()))
                           : SQLITE_MISUSE;
  } else {
    rc = key_file(f, key.data(), static_cast<int>(key.size()));
    if (rc == SQLITE_OK && !key.empty()) forget_cached_pages(db, schema);
  }
  const bool keyed = !key.empty();
  wipe_secret(&key);
  if (rc != SQLITE_OK) {
    args[0] = sqlite3_mprintf("%s: %s", name, sqlite3_errstr(rc));
    return rc;
  }
  if (keyed) args[0] = sqlite3_mprintf("ok");
  return SQLITE_OK;
}

}  // namespace

int register_page_codec_vfs() {
  static std::once_flag once;
  static int result = SQLITE_ERROR;
  std::call_once(once, [] { result = register_once(); });
  return result;
}

int register_page_codec_vfs_over_for_tests(const char* name, sqlite3_vfs* below) {
  if (name == nullptr || below == nullptr || below->iVersion < 3) return SQLITE_MISUSE;
  if (sqlite3_vfs_find(name) != nullptr) return SQLITE_OK;
  // Kept for the life of the process: the engine's list points at it.
  sqlite3_vfs* vfs = new (std::nothrow) sqlite3_vfs(codec_vfs_over(below, name));
  if (vfs == nullptr) return SQLITE_NOMEM;
  return sqlite3_vfs_register(vfs, 0);
}

int gallery_key(sqlite3* db, const char* db_name, const void* key, int length) {
  if (db == nullptr) return SQLITE_MISUSE;
  if (key == nullptr || length <= 0) return SQLITE_OK;
  ConnectionLock lock(db);
  const char* schema = schema_name(db, db_name);
  CodecFile* file = database_file(db, schema);
  if (file == nullptr) return SQLITE_MISUSE;
  const int rc = key_file(file, key, length);
  if (rc == SQLITE_OK) forget_cached_pages(db, schema);
  return rc;
}

int gallery_rekey(sqlite3* db, const char* db_name, const void* key, int length) {
  if (db == nullptr) return SQLITE_MISUSE;
  ConnectionLock lock(db);
  const char* schema = schema_name(db, db_name);
  CodecFile* file = database_file(db, schema);
  if (file == nullptr) return SQLITE_MISUSE;
  return rekey_file(db, schema, file, key, length);
}

}  // namespace gallery
