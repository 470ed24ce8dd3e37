// The page codec beneath Debian's SQLite: a file-system layer ("VFS") that
// wraps the default one and enciphers every page of a keyed database on its
// way to disk and deciphers it on its way back, in the format of
// storage/page_codec.h.
//
// - The database file, page by page (partial reads of page 1, such as the
//   engine's header reads, are served from the deciphered page).
// - The write-ahead journal: each frame's page under the page number of its
//   frame header. Frame checksums are computed over the stored bytes, so the
//   engine's own recovery verifies the journal. A transaction's new frames
//   are held in memory and written in one call at its commit frame, before
//   the commit returns (storage/log_write_buffer.h).
// - The rollback journal: each record's page under its page number with the
//   read key; the record checksum is kept over the stored bytes too.
// - The lock-byte page and everything else (journal headers, the -shm file,
//   temporary files) stay as the engine writes them. Temporary files hold
//   plain pages: connections keep them in memory (PRAGMA temp_store=MEMORY).
// - Memory-mapped I/O is refused (the files offer no xFetch), and the files
//   claim no atomic writes, so that every page write passes through here.
//
// A database is opened with sqlite3_open_v2(..., kPageCodecVfsName) and
// keyed with gallery_key right after opening. Further ways to a key:
// - ATTACH of a file without a key of its own: the attached database takes a
//   copy of the main database's codec (it stays plain when the main one is).
// - A key in the file name, where the connection takes URI file names:
//   "file:x.db?key=text" or "?hexkey=hex digits" (an empty key keeps the
//   file plain, also beside a keyed main database); both at once, or hex
//   digits that are not an even number of them, fail the open.
// - PRAGMA [schema.]key / hexkey = 'key' keys that database as gallery_key
//   does, PRAGMA [schema.]rekey / hexrekey = 'key' re-enciphers it as
//   gallery_rekey does ('' deciphers it); a pragma that keys with a key
//   answers "ok". Hexadecimal keys are an even number of hex digits, two a
//   byte; anything else fails the pragma.
// A key set on a connection that has read pages makes the engine read them
// again (outside a transaction), so a wrong key fails at once.
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace gallery {

inline constexpr char kPageCodecVfsName[] = "gallerycodec";

// Registers the layer once per process (not as the default file system).
// SQLITE_OK, or the engine's error code of the first attempt.
int register_page_codec_vfs();

// Test seam: registers the layer once more, named `name` (kept by the
// caller), over the file system `below` rather than the default one, so
// that a test sees, or fails, what the layer hands down. Once per name.
int register_page_codec_vfs_over_for_tests(const char* name, sqlite3_vfs* below);

// Keys the named database ("main" for null or a name no attached database
// has; names match exactly) with the key text: its pages are enciphered
// from now on and read back deciphered. A null key or length 0 installs
// nothing and returns SQLITE_OK. SQLITE_MISUSE for a null connection or a
// database that was not opened through this layer (keying it would have no
// effect); SQLITE_NOMEM without memory for the codec. A wrong key shows at
// the first read: SQLITE_NOTADB.
int gallery_key(sqlite3* db, const char* db_name, const void* key, int length);

// Re-enciphers every page of the named database with a new key text, or
// deciphers it when the key is null or of length 0 (removing the codec).
// The database is first copied into memory through the backup interface,
// then copied back over itself in one write transaction whose pages are
// written with the new key; the journal of that transaction holds the old
// pages in the old form, so a failure rolls back to a file that still opens
// with the old key. Needs free memory about the size of the database, and no
// open transaction on the connection. Other connections to the same file
// keep their keys. Returns the result of the copy (SQLITE_OK, or the engine's
// error code; the old key then stays in force), SQLITE_MISUSE as for
// gallery_key.
int gallery_rekey(sqlite3* db, const char* db_name, const void* key, int length);

}  // namespace gallery
