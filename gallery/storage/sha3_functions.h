// The SQL functions sha3(X[,SIZE]) and sha3_query(SQL[,SIZE]) on OpenSSL's
// SHA-3, registered by the extension entry point sqlite3_shathree_init.
//
// sha3(X, SIZE): the SHA3-SIZE digest of X as a blob. SIZE is 224, 256 (the
// default), 384 or 512; anything else is an error. A blob is hashed as its
// bytes, a text as its UTF-8 bytes, an integer or a real as the text the
// engine writes for it; NULL gives NULL.
//
// sha3_query(SQL, SIZE): runs every statement of SQL (each must be
// read-only) and returns the digest of this byte stream, a blob, the same
// stream that the engine's own SHA-3 extension hashes, so that both give the
// same digests. For each statement, in order:
//   "S<n>:" and the statement's text as the engine keeps it (sqlite3_sql),
//   n its length in bytes, in decimal;
//   then for each result row 'R', followed by each column's value:
//     NULL     'N'
//     integer  'I' and the value as 8 bytes big-endian two's complement
//     real     'F' and the IEEE-754 bits of the double as 8 bytes big-endian
//     text     "T<n>:" and the n UTF-8 bytes
//     blob     "B<n>:" and the n bytes
// NULL SQL gives NULL. sha3_query runs only from top-level SQL (not from
// triggers or views).
#pragma once

#include <sqlite3.h>

extern "C" {

// Registers sha3 (1 and 2 arguments) and sha3_query (1 and 2 arguments) on
// `db`. `api` is unused: the library links the engine directly. Returns
// SQLITE_OK, or the failing registration's code with a message in *error
// (when given; freed with sqlite3_free).
__attribute__((visibility("default"))) int sqlite3_shathree_init(sqlite3* db, char** error,
                                                                 const sqlite3_api_routines* api);
}
