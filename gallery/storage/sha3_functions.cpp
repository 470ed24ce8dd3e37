/*
 * Adds SHA-3 hashing to SQL, either of one value or of the texts and results of a run of
 * statements. Both SQL functions first turn the optional size argument into an OpenSSL digest,
 * then feed a Sha3Hasher and hand its digest back as a blob. The hasher remembers its first
 * failure, so the feeding code checks nothing and the error surfaces once, when the digest is
 * taken. The entry point at the end registers the functions on a connection.
 */
#include "storage/sha3_functions.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gallery {

namespace {

const EVP_MD* sha3_digest_for(int64_t bits) {
  switch (bits) {
    case 224: return EVP_sha3_224();
    case 256: return EVP_sha3_256();
    case 384: return EVP_sha3_384();
    case 512: return EVP_sha3_512();
    default: return nullptr;
  }
}

// One SHA-3 computation; the context is released with the object.
class Sha3Hasher {
 public:
  // ok_ starts false and turns true only when the context exists and accepts the digest; after
  // that a failed update makes it false for good.
  explicit Sha3Hasher(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, md, nullptr) == 1;
  }
  ~Sha3Hasher() { EVP_MD_CTX_free(ctx_); }
  // A copy would free the same context twice.
  Sha3Hasher(const Sha3Hasher&) = delete;
  Sha3Hasher& operator=(const Sha3Hasher&) = delete;

  bool ok() const { return ok_; }

  void add(const void* p, size_t n) {
    // Empty input is skipped, because a zero-length blob may come with a null pointer.
    if (ok_ && n > 0) ok_ = EVP_DigestUpdate(ctx_, p, n) == 1;
  }
  void add_tag(char tag) { add(&tag, 1); }
  // A tag with a decimal length and ":", as in "T12:".
  void add_tag_with_length(char tag, size_t n) {
    // Large enough: tag, at most 20 digits of a 64-bit length, colon and the closing 0.
    char text[32];
    const int written = std::snprintf(text, sizeof text, "%c%zu:", tag, n);
    if (written > 0) add(text, static_cast<size_t>(written));
  }
  void add_u64(uint64_t v) {
    unsigned char b[8];
    // Fills from the last byte backwards, which gives big-endian order on any machine: 258 ends in
    // the bytes 1, 2.
    for (int i = 7; i >= 0; --i, v >>= 8) b[i] = static_cast<unsigned char>(v & 0xFF);
    add(b, sizeof b);
  }
  // Writes the digest to out (EVP_MAX_MD_SIZE bytes); returns its length,
  // or 0 on failure.
  unsigned int finish(unsigned char* out) {
    // To be called once, as the last step: finalising ends the computation in the context.
    unsigned int n = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, out, &n) != 1) return 0;
    return n;
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// The digest size argument, or nullptr with the error set.
const EVP_MD* size_argument(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  int64_t bits = argc == 2 ? sqlite3_value_int64(argv[1]) : 256;
  // A NULL size becomes 0, which no digest matches, so it is reported as an error and does not
  // fall back to 256.
  if (argc == 2 && sqlite3_value_type(argv[1]) == SQLITE_NULL) bits = 0;
  const EVP_MD* md = sha3_digest_for(bits);
  if (md == nullptr) sqlite3_result_error(ctx, "SHA3 size should be one of: 224 256 384 512", -1);
  return md;
}

void result_digest(sqlite3_context* ctx, Sha3Hasher* hasher) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = hasher->finish(digest);
  if (n == 0) return sqlite3_result_error(ctx, "SHA3 computation failed", -1);
  // The digest lives on this stack frame, so the engine must take its own copy.
  sqlite3_result_blob(ctx, digest, static_cast<int>(n), SQLITE_TRANSIENT);
}

void sha3_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // The size is checked before the value: sha3(NULL, 100) is an error, while sha3(NULL, 256) is
  // NULL.
  const EVP_MD* md = size_argument(ctx, argc, argv);
  if (md == nullptr) return;
  int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  Sha3Hasher hasher(md);
  if (type == SQLITE_BLOB) {
    const void* p = sqlite3_value_blob(argv[0]);
    hasher.add(p, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  } else {
    const unsigned char* p = sqlite3_value_text(argv[0]);
    if (p == nullptr) return sqlite3_result_error_nomem(ctx);
    // The length is read after sqlite3_value_text, so it counts the UTF-8 bytes of the converted
    // text.
    hasher.add(p, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  }
  result_digest(ctx, &hasher);
}

// Feeds one result value in the encoding described in the header.
void add_value(Sha3Hasher* h, sqlite3_stmt* stmt, int column) {
  // Type tags and lengths keep different rows apart: 'ab','c' feeds "T2:abT1:c" and 'a','bc' feeds
  // "T1:aT2:bc". The integer 1 and the real 1.0 differ as well.
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: h->add_tag('N'); break;
    case SQLITE_INTEGER:
      h->add_tag('I');
      h->add_u64(static_cast<uint64_t>(sqlite3_column_int64(stmt, column)));
      break;
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt, column);
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      h->add_tag('F');
      h->add_u64(bits);
      break;
    }
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_column_text(stmt, column);
      size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
      h->add_tag_with_length('T', n);
      h->add(p, n);
      break;
    }
    default: {
      const void* p = sqlite3_column_blob(stmt, column);
      size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
      h->add_tag_with_length('B', n);
      h->add(p, n);
      break;
    }
  }
}

void sha3_query_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const EVP_MD* md = size_argument(ctx, argc, argv);
  if (md == nullptr) return;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const char* sql = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (sql == nullptr) return sqlite3_result_error_nomem(ctx);
  sqlite3* db = sqlite3_context_db_handle(ctx);
  Sha3Hasher hasher(md);
  while (*sql != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    }
    // Moving on before the null check lets the loop pass trailing blanks or comments instead of
    // preparing them again.
    sql = tail;
    if (stmt == nullptr) continue;  // only blanks or comments
    // Must come before the first step, since stepping is what would carry out a write.
    if (!sqlite3_stmt_readonly(stmt)) {
      sqlite3_finalize(stmt);
      return sqlite3_result_error(ctx, "sha3_query: statement is not read-only", -1);
    }
    int columns = sqlite3_column_count(stmt);
    const char* text = sqlite3_sql(stmt);
    const size_t length = text ? std::strlen(text) : 0;
    // The statement's own text is part of the stream, so "SELECT 1" and "select 1" give different
    // digests although their rows are equal.
    hasher.add_tag_with_length('S', length);
    hasher.add(text, length);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      hasher.add_tag('R');
      for (int i = 0; i < columns; ++i) add_value(&hasher, stmt, i);
    }
    if (rc != SQLITE_DONE) {
      // The message is taken before finalising, which may replace the connection's error text.
      sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_finalize(stmt);
  }
  result_digest(ctx, &hasher);
}

}  // namespace

}  // namespace gallery

extern "C" int sqlite3_shathree_init(sqlite3* db, char** error, const sqlite3_api_routines*) {
  using gallery::sha3_func;
  using gallery::sha3_query_func;
  // Deterministic lets the engine reuse a result for equal arguments; innocuous allows use inside
  // triggers and views.
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // sha3_query runs arbitrary read-only SQL: never from a schema's triggers
  // or views.
  const int query = SQLITE_UTF8 | SQLITE_DIRECTONLY;
  // Each argument count needs its own registration; the shared implementation tells them apart by
  // argc. The first failure skips the rest and keeps its code.
  int rc = sqlite3_create_function(db, "sha3", 1, pure, nullptr, sha3_func, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "sha3", 2, pure, nullptr, sha3_func, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "sha3_query", 1, query, nullptr, sha3_query_func, nullptr,
                                 nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "sha3_query", 2, query, nullptr, sha3_query_func, nullptr,
                                 nullptr);
  }
  if (rc != SQLITE_OK && error != nullptr) *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  return rc;
}
