/*
 * Extends a SQLite connection with mathematical, text and statistical functions. Each callback
 * reads its arguments through the engine's value interface and sets one result or error on the
 * context. Text functions work on UTF-8 characters through a borrowed view of the argument, cut at
 * the first 0 byte. Aggregates keep their state in the engine's per-group memory: a running mean
 * for the spread functions, an owned tree of counted values for mode and percentiles. Two tables
 * at the end pair SQL names with callbacks, and the registration function walks them.
 */
#include "storage/sql_functions.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace gallery {

namespace {

constexpr double kPi = 3.141592653589793;

// ---- common rules ----------------------------------------------------------

bool is_null(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// For functions where one NULL argument makes the whole result NULL; charindex does its own check
// because its start position is exempt.
bool any_null(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (is_null(argv[i])) return true;
  }
  return false;
}

// A NaN result leaves the result NULL.
void result_double(sqlite3_context* ctx, double r) {
  if (std::isnan(r)) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_double(ctx, r);
  }
}

// strerror_r comes in a GNU and an XSI form; both are thread-safe.
[[maybe_unused]] const char* strerror_pick(int rc, const char* buf) {
  // Overload resolution on the return type of strerror_r picks the right form: an int status means
  // the text is in buf, a pointer is the text itself and may lie outside buf. One of the two
  // overloads therefore stays unused on a given platform.
  return rc == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char* strerror_pick(const char* text, const char*) { return text; }

void result_errno(sqlite3_context* ctx, int err) {
  char buf[256] = {0};
  // The engine copies the message, so the local buffer may go; -1 means it ends at its 0 byte.
  sqlite3_result_error(ctx, strerror_pick(strerror_r(err, buf, sizeof buf), buf), -1);
}

// Runs a library function with the C library's error indicator cleared and
// reports the error it sets. Where the library reports through floating-point
// exceptions only, those are mapped to the same error numbers.
template <typename Fn>
bool call_checked(sqlite3_context* ctx, Fn fn, double* result) {
  // Library functions do not reset errno on success, so an old value would be reported as this
  // call's error.
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  *result = fn();
  int err = errno;
  // Without errno reporting the exception flags decide: acos(2) raises the invalid flag and
  // becomes EDOM, log(0) raises divide-by-zero and becomes ERANGE.
  if (err == 0 && !(math_errhandling & MATH_ERRNO)) {
    if (std::fetestexcept(FE_INVALID)) {
      err = EDOM;
    } else if (std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW)) {
      err = ERANGE;
    }
  }
  if (err != 0) {
    // On false the error already stands in the context, so the caller must not set a result
    // afterwards.
    result_errno(ctx, err);
    return false;
  }
  return true;
}

// 1 divided by t; at 0 an infinity of the sign of t (a division by zero
// would be undefined in C++).
double reciprocal(double t) {
  // cot(0) takes this path, because tan(0) is 0: the result is positive infinity, and for -0.0
  // negative infinity.
  if (t == 0) return std::copysign(HUGE_VAL, t);
  return 1.0 / t;
}

// ---- mathematics -----------------------------------------------------------

using UnaryFn = double (*)(double);

// Plain wrappers with one exact signature: the std functions are overloaded, and the templates
// below need a single function address as their argument.
double f_acos(double x) { return std::acos(x); }
double f_asin(double x) { return std::asin(x); }
double f_atan(double x) { return std::atan(x); }
double f_acosh(double x) { return std::acosh(x); }
double f_asinh(double x) { return std::asinh(x); }
double f_atanh(double x) { return std::atanh(x); }
double f_cos(double x) { return std::cos(x); }
double f_sin(double x) { return std::sin(x); }
double f_tan(double x) { return std::tan(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_sinh(double x) { return std::sinh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_exp(double x) { return std::exp(x); }
double f_log(double x) { return std::log(x); }
double f_log10(double x) { return std::log10(x); }
double f_sqrt(double x) { return std::sqrt(x); }

// NULL-in; the library function of x; errno.
template <UnaryFn F>
void math_errno(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  double x = sqlite3_value_double(argv[0]);
  double r = 0;
  // On failure call_checked has set the error, and r is left unused.
  if (call_checked(
          ctx, [x] { return F(x); }, &r))
    result_double(ctx, r);
}

// NULL-in; 1 divided by the library function of x; errno of that function.
template <UnaryFn F>
void reciprocal_errno(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  double x = sqlite3_value_double(argv[0]);
  double t = 0;
  // Only the inner function is checked for errors; the division is handled by reciprocal, outside
  // the errno check.
  if (call_checked(
          ctx, [x] { return F(x); }, &t))
    result_double(ctx, reciprocal(t));
}

void atan2_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (any_null(argc, argv)) return sqlite3_result_null(ctx);
  // The first argument is y and the second x, as in the C function: atan2(1, 0) is half of pi.
  result_double(ctx, std::atan2(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

void power_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (any_null(argc, argv)) return sqlite3_result_null(ctx);
  // Called without call_checked: power(-8, 0.5) is NaN and so becomes NULL, whereas sqrt(-8)
  // reports a domain error.
  result_double(ctx, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

void degrees_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  result_double(ctx, sqlite3_value_double(argv[0]) * 180.0 / kPi);
}

void radians_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  result_double(ctx, sqlite3_value_double(argv[0]) * kPi / 180.0);
}

void sign_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The result keeps the kind of the argument: sign(-3) is the integer -1, sign(-3.5) the real
  // -1.0. Text takes the real branch, so sign('-3') is -1.0.
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return sqlite3_result_null(ctx);
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_value_int64(argv[0]);
      return sqlite3_result_int64(ctx, v > 0 ? 1 : (v < 0 ? -1 : 0));
    }
    default: {
      double d = sqlite3_value_double(argv[0]);
      return sqlite3_result_double(ctx, d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0));
    }
  }
}

void square_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return sqlite3_result_null(ctx);
    case SQLITE_INTEGER: {
      // Wraps on overflow: unsigned arithmetic is defined, signed is not.
      uint64_t v = static_cast<uint64_t>(sqlite3_value_int64(argv[0]));
      // The product is kept modulo 2^64: 4294967296 squared gives 0 as an integer, while
      // 4294967296.0 takes the real branch and gives about 1.8e19.
      return sqlite3_result_int64(ctx, static_cast<int64_t>(v * v));
    }
    default: {
      double d = sqlite3_value_double(argv[0]);
      return result_double(ctx, d * d);
    }
  }
}

// An integral double as a 64-bit integer when it fits; a real beyond that
// range stays a real (converting it would be undefined), NaN gives NULL.
void result_integral(sqlite3_context* ctx, double r) {
  if (std::isnan(r)) return sqlite3_result_null(ctx);
  // The upper bound is exclusive because 2^63 itself does not fit and INT64_MAX has no exact
  // double. So ceil(2.1) is the integer 3, while ceil(1e300) stays real.
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) {
    return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
  }
  sqlite3_result_double(ctx, r);
}

// ceil and floor: NULL stays NULL and an integer is already whole; anything
// else is read as a real and rounded by `round`.
void result_rounded(sqlite3_context* ctx, sqlite3_value* value, double (*round)(double)) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return sqlite3_result_null(ctx);
    // Passing the integer through avoids a trip over double, which would change 9007199254740993
    // to 9007199254740992.
    case SQLITE_INTEGER: return sqlite3_result_int64(ctx, sqlite3_value_int64(value));
    default: return result_integral(ctx, round(sqlite3_value_double(value)));
  }
}

void ceil_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  result_rounded(ctx, argv[0], [](double r) { return std::ceil(r); });
}

void floor_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  result_rounded(ctx, argv[0], [](double r) { return std::floor(r); });
}

void pi_func(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, kPi); }

void last_rows_affected_func(sqlite3_context* ctx, int, sqlite3_value**) {
  // The count belongs to the connection running the call and covers its most recently completed
  // INSERT, UPDATE or DELETE.
  sqlite3_result_int64(ctx, sqlite3_changes64(sqlite3_context_db_handle(ctx)));
}

// ---- UTF-8 text ------------------------------------------------------------

// A text argument up to its first 0 byte.
struct Text {
  const char* p = "";
  size_t n = 0;
};

// Reads a non-NULL argument as text; false (with the out-of-memory error
// set) when the engine could not convert it.
bool read_text(sqlite3_context* ctx, sqlite3_value* v, Text* out) {
  const unsigned char* t = sqlite3_value_text(v);
  if (t == nullptr) {
    // A zero-length blob has no text pointer; anything else is out of memory.
    if (sqlite3_value_type(v) == SQLITE_BLOB && sqlite3_value_bytes(v) == 0) {
      *out = Text();
      return true;
    }
    sqlite3_result_error_nomem(ctx);
    return false;
  }
  out->p = reinterpret_cast<const char*>(t);
  // strlen makes the cut at the first 0 byte; sqlite3_value_bytes would count past it.
  out->n = std::strlen(out->p);
  return true;
}

// Continuation bytes have the form 10xxxxxx. The cast keeps the test independent of whether char
// is signed.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// End of the character that starts at i: a lead byte and the continuation
// bytes that follow it.
size_t char_end(const Text& s, size_t i) {
  // i must be below s.n. The first byte is taken whatever it is, so each call advances by at least
  // one byte even on malformed text, and loops built on it end.
  ++i;
  while (i < s.n && is_continuation(s.p[i])) ++i;
  return i;
}

size_t char_count(const Text& s) {
  size_t count = 0;
  for (size_t i = 0; i < s.n; i = char_end(s, i)) ++count;
  return count;
}

// The value of the character in bytes [i, end): malformed forms (a stray
// continuation byte, a lead byte 0xF8-0xFF, a wrong number of continuation
// bytes, an overlong form, a surrogate, U+FFFE, U+FFFF) read as U+FFFD.
uint32_t char_value(const Text& s, size_t i, size_t end) {
  // min is the smallest value that needs this length, which exposes overlong forms: C0 80 decodes
  // to 0, below 0x80, and reads as U+FFFD. A proper form such as E2 82 AC starts with 2, becomes
  // 0x82 and then 0x20AC.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.p);
  unsigned char lead = p[i];
  size_t want;
  uint32_t v;
  uint32_t min;
  if (lead < 0x80) {
    want = 0, v = lead, min = 0;
  } else if (lead >= 0xC0 && lead <= 0xDF) {
    want = 1, v = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 2, v = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    want = 3, v = lead & 0x07u, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // Must precede the decoding loop: char_end takes however many continuation bytes follow, which
  // may be fewer or more than the lead byte announces.
  if (end - i != want + 1) return 0xFFFD;
  for (size_t k = i + 1; k < end; ++k) v = (v << 6) | (p[k] & 0x3Fu);
  if (v < min || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) return 0xFFFD;
  return v;
}

// One entry per character as char_end splits them, so an index into the result is a character
// position and not a byte offset.
std::vector<uint32_t> char_values(const Text& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.n;) {
    size_t end = char_end(s, i);
    out.push_back(char_value(s, i, end));
    i = end;
  }
  return out;
}

void result_text(sqlite3_context* ctx, const char* p, size_t n) {
  // The engine copies the bytes at once, which lets callers pass local strings and parts of an
  // argument.
  sqlite3_result_text64(ctx, p, n, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The engine's length limit for texts on this connection.
uint64_t length_limit(sqlite3_context* ctx) {
  // A new limit of -1 only queries the current one and leaves it unchanged.
  int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
  return limit > 0 ? static_cast<uint64_t>(limit) : 0;
}

// Runs a text builder; memory exhaustion becomes the engine's error.
template <typename Fn>
void guarded(sqlite3_context* ctx, Fn fn) {
  // The callbacks are called from C code, which an exception must not unwind through. Functions
  // that build strings or vectors therefore do so inside this wrapper.
  try {
    fn();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

void charindex_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (is_null(argv[0]) || is_null(argv[1])) return sqlite3_result_null(ctx);
  Text needle, haystack;
  if (!read_text(ctx, argv[0], &needle) || !read_text(ctx, argv[1], &haystack)) return;
  // A NULL start reads as 0 and is raised to 1 like a negative one, so it does not make the result
  // NULL.
  int64_t start = argc == 3 ? sqlite3_value_int64(argv[2]) : 1;
  if (start < 1) start = 1;
  guarded(ctx, [&] {
    std::vector<uint32_t> nv = char_values(needle);
    std::vector<uint32_t> hv = char_values(haystack);
    int64_t found = 0;
    // Comparing sizes first keeps the unsigned subtraction from wrapping, and the start test then
    // rejects positions from which the needle no longer fits. An empty needle gives 0.
    if (!nv.empty() && nv.size() <= hv.size() &&
        static_cast<uint64_t>(start - 1) <= hv.size() - nv.size()) {
      // pos counts from 0 and the result from 1: looking for "an" in "banana" from start 3 begins
      // at pos 2, matches at pos 3 and returns 4.
      for (size_t pos = static_cast<size_t>(start - 1); pos + nv.size() <= hv.size(); ++pos) {
        if (std::equal(nv.begin(), nv.end(), hv.begin() + static_cast<std::ptrdiff_t>(pos))) {
          found = static_cast<int64_t>(pos) + 1;
          break;
        }
      }
    }
    sqlite3_result_int64(ctx, found);
  });
}

void leftstr_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (any_null(argc, argv)) return sqlite3_result_null(ctx);
  Text s;
  if (!read_text(ctx, argv[0], &s)) return;
  int64_t n = sqlite3_value_int64(argv[1]);
  size_t end = 0;
  // A zero or negative n never enters the loop and gives an empty text; an n beyond the length
  // stops at the end of the text.
  for (int64_t k = 0; k < n && end < s.n; ++k) end = char_end(s, end);
  result_text(ctx, s.p, end);
}

void rightstr_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (any_null(argc, argv)) return sqlite3_result_null(ctx);
  Text s;
  if (!read_text(ctx, argv[0], &s)) return;
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n <= 0) return result_text(ctx, "", 0);
  uint64_t total = char_count(s);
  // Counts the characters to drop from the front. For "héllo" and n = 2, total is 5 and skip is 3;
  // those three characters take 4 bytes, which leaves "lo". If n reaches the total, nothing is
  // skipped.
  uint64_t skip = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
  size_t begin = 0;
  for (uint64_t k = 0; k < skip; ++k) begin = char_end(s, begin);
  result_text(ctx, s.p + begin, s.n - begin);
}

void reverse_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  Text s;
  if (!read_text(ctx, argv[0], &s)) return;
  guarded(ctx, [&] {
    std::string out(s.n, '\0');
    size_t write = s.n;
    for (size_t i = 0; i < s.n;) {
      size_t end = char_end(s, i);
      // Characters are read forwards and written from the back, each with its bytes in their own
      // order, so multi-byte characters stay whole. Their lengths add up to s.n, so write ends at
      // 0.
      write -= end - i;
      std::memcpy(&out[write], s.p + i, end - i);
      i = end;
    }
    result_text(ctx, out.data(), out.size());
  });
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void proper_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  Text s;
  if (!read_text(ctx, argv[0], &s)) return;
  guarded(ctx, [&] {
    std::string out(s.p, s.n);
    bool word_start = true;
    for (char& c : out) {
      // Only a space or tab opens a new word, and only ASCII letters change: "o'neil mc-DONALD"
      // becomes "O'neil Mc-donald".
      if (is_ascii_alpha(c)) c = word_start ? ascii_upper(c) : ascii_lower(c);
      word_start = c == ' ' || c == '\t';
    }
    result_text(ctx, out.data(), out.size());
  });
}

enum class PadSide { kLeft, kRight, kCentre };

template <PadSide kSide>
void pad_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return sqlite3_result_error(ctx, "domain error", -1);
  Text s;
  if (!read_text(ctx, argv[0], &s)) return;
  uint64_t length = char_count(s);
  // A text already n characters long or longer comes back whole; padding does not shorten it.
  if (length >= static_cast<uint64_t>(n)) return result_text(ctx, s.p, s.n);
  uint64_t pad = static_cast<uint64_t>(n) - length;
  // n counts characters while the limit counts bytes. Each pad blank is one byte, so the final
  // size is s.n + pad.
  uint64_t limit = length_limit(ctx);
  // Checked before allocating: n can be as large as 2^63 - 1.
  if (pad > limit || s.n > limit - pad) return sqlite3_result_error_toobig(ctx);
  // An odd remainder goes to the right when centring: "ab" to width 5 has pad 3, so one blank
  // comes before and two after.
  uint64_t before = kSide == PadSide::kLeft ? pad : (kSide == PadSide::kRight ? 0 : pad / 2);
  uint64_t size = s.n + pad;
  // Allocated with the engine's allocator because ownership passes to the engine below, which
  // releases the buffer with sqlite3_free.
  char* out = static_cast<char*>(sqlite3_malloc64(size + 1));
  if (out == nullptr) return sqlite3_result_error_nomem(ctx);
  std::memset(out, ' ', size);
  std::memcpy(out + before, s.p, s.n);
  out[size] = '\0';
  sqlite3_result_text64(ctx, out, size, sqlite3_free, SQLITE_UTF8);
}

void replicate_func(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (is_null(argv[0])) return sqlite3_result_null(ctx);
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return sqlite3_result_error(ctx, "domain error", -1);
  Text s;
  if (!read_text(ctx, argv[0], &s)) return;
  uint64_t count = static_cast<uint64_t>(n);
  uint64_t limit = length_limit(ctx);
  // Dividing the limit avoids multiplying first, since s.n * count could wrap. The test for 0
  // prevents a division by zero; an empty text has size 0 for every count.
  if (s.n != 0 && count > limit / s.n) return sqlite3_result_error_toobig(ctx);
  uint64_t size = s.n * count;
  char* out = static_cast<char*>(sqlite3_malloc64(size + 1));
  if (out == nullptr) return sqlite3_result_error_nomem(ctx);
  // The test of s.n ends the loop at once for an empty text, where count may be as large as 2^63 -
  // 1.
  for (uint64_t k = 0; k < count && s.n != 0; ++k) std::memcpy(out + k * s.n, s.p, s.n);
  out[size] = '\0';
  sqlite3_result_text64(ctx, out, size, sqlite3_free, SQLITE_UTF8);
}

void strfilter_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (any_null(argc, argv)) return sqlite3_result_null(ctx);
  Text s, chars;
  if (!read_text(ctx, argv[0], &s) || !read_text(ctx, argv[1], &chars)) return;
  guarded(ctx, [&] {
    std::vector<uint32_t> allowed = char_values(chars);
    std::string out;
    for (size_t i = 0; i < s.n;) {
      size_t end = char_end(s, i);
      uint32_t v = char_value(s, i, end);
      // Compares decoded values but copies the original bytes, so kept characters hold their order
      // and repeats: "a1b2c3" filtered by "321" gives "123". Malformed sequences read as U+FFFD
      // and match one another.
      if (std::find(allowed.begin(), allowed.end(), v) != allowed.end()) {
        out.append(s.p + i, end - i);
      }
      i = end;
    }
    result_text(ctx, out.data(), out.size());
  });
}

// Soundex digit of a byte: 0 for vowels, H, W, Y and everything else.
char soundex_digit(char c) {
  switch (ascii_upper(c)) {
    case 'B':
    case 'F':
    case 'P':
    case 'V': return '1';
    case 'C':
    case 'G':
    case 'J':
    case 'K':
    case 'Q':
    case 'S':
    case 'X':
    case 'Z': return '2';
    case 'D':
    case 'T': return '3';
    case 'L': return '4';
    case 'M':
    case 'N': return '5';
    case 'R': return '6';
    default: return '0';
  }
}

// The first letter in upper case, then the non-zero digits from that letter
// on (neither merged nor skipped), filled with "0" to four characters.
std::string soundex(const Text& s) {
  size_t i = 0;
  while (i < s.n && !is_ascii_alpha(s.p[i])) ++i;
  // A text without an ASCII letter, the empty one included, gets this fixed code, so two such
  // texts agree in all four places.
  if (i == s.n) return "?000";
  std::string code(1, ascii_upper(s.p[i]));
  // Starts at the first letter itself, so its digit follows it: "Robert" gives R, then 6, 1 and 6
  // for r, b and r, hence "R616". The loop stops once four characters are reached.
  for (; i < s.n && code.size() < 4; ++i) {
    char d = soundex_digit(s.p[i]);
    if (d != '0') code += d;
  }
  code.resize(4, '0');
  return code;
}

void difference_func(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (any_null(argc, argv)) return sqlite3_result_null(ctx);
  Text a, b;
  if (!read_text(ctx, argv[0], &a) || !read_text(ctx, argv[1], &b)) return;
  guarded(ctx, [&] {
    std::string ca = soundex(a);
    std::string cb = soundex(b);
    int same = 0;
    // Counts equal places, from 0 to 4: "Robert" and "Rupert" both code to "R616" and give 4.
    for (size_t k = 0; k < 4; ++k) same += ca[k] == cb[k] ? 1 : 0;
    sqlite3_result_int(ctx, same);
  });
}

// ---- aggregates --------------------------------------------------------------

// Running mean and sum of squared differences (Welford).
struct SpreadState {
  double mean;
  double sum;
  int64_t count;
};

void spread_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_NULL) return;
  // The engine zero-fills this memory on the group's first call, which is the right start for
  // mean, sum and count.
  auto* st = static_cast<SpreadState*>(sqlite3_aggregate_context(ctx, sizeof(SpreadState)));
  if (st == nullptr) return sqlite3_result_error_nomem(ctx);
  st->count += 1;
  double x = sqlite3_value_double(argv[0]);
  double d = x - st->mean;
  st->mean += d / static_cast<double>(st->count);
  // Uses the distance to the old mean and to the new one, so the mean must be updated between the
  // two lines. For 2, 4, 6 the mean goes 2, 3, 4 and the sum 0, 2, 8.
  st->sum += d * (x - st->mean);
}

void variance_final(sqlite3_context* ctx) {
  // Size 0 asks for existing memory without allocating, so a group with no non-NULL value yields a
  // null pointer here.
  auto* st = static_cast<SpreadState*>(sqlite3_aggregate_context(ctx, 0));
  if (st == nullptr || st->count < 2) return sqlite3_result_null(ctx);
  // Divides by count - 1, the sample variance: 2, 4, 6 gives 8 / 2 = 4. Fewer than two values
  // would divide by zero or less, hence the NULL above.
  result_double(ctx, st->sum / static_cast<double>(st->count - 1));
}

void stdev_final(sqlite3_context* ctx) {
  auto* st = static_cast<SpreadState*>(sqlite3_aggregate_context(ctx, 0));
  if (st == nullptr || st->count < 2) return sqlite3_result_null(ctx);
  result_double(ctx, std::sqrt(st->sum / static_cast<double>(st->count - 1)));
}

// The distinct values of a group with their numbers of occurrences, in
// ascending order. A balanced tree: sorted input stays O(n log n).
struct ValueTree {
  bool is_double = false;
  int64_t count = 0;
  std::map<int64_t, int64_t> ints;
  std::map<double, int64_t> doubles;
};

// What the engine's aggregate context holds: it is zero-filled and cannot
// hold a C++ object itself.
struct ValueTreeSlot {
  ValueTree* tree;
};

void value_tree_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  auto* slot = static_cast<ValueTreeSlot*>(sqlite3_aggregate_context(ctx, sizeof(ValueTreeSlot)));
  if (slot == nullptr) return sqlite3_result_error_nomem(ctx);
  if (slot->tree == nullptr) {
    slot->tree = new (std::nothrow) ValueTree();
    if (slot->tree == nullptr) return sqlite3_result_error_nomem(ctx);
    // The first non-NULL value settles the key type for the whole group; later values are read as
    // that type.
    slot->tree->is_double = type != SQLITE_INTEGER;
  }
  ValueTree& tree = *slot->tree;
  try {
    if (tree.is_double) {
      double x = sqlite3_value_double(argv[0]);
      if (std::isnan(x)) return;  // the engine never hands one over; it would break the order
      ++tree.doubles[x];
    } else {
      ++tree.ints[sqlite3_value_int64(argv[0])];
    }
    // Raised only after the map accepted the value, so a failed insertion leaves count equal to
    // the stored occurrences.
    ++tree.count;
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

// Takes the tree out of the context; the caller owns it.
ValueTree* take_value_tree(sqlite3_context* ctx) {
  auto* slot = static_cast<ValueTreeSlot*>(sqlite3_aggregate_context(ctx, 0));
  if (slot == nullptr) return nullptr;
  ValueTree* tree = slot->tree;
  // Clearing the slot leaves one owner. The engine frees only the slot's memory and not the tree,
  // so the final functions must delete what they receive.
  slot->tree = nullptr;
  return tree;
}

template <typename Map>
void mode_of(sqlite3_context* ctx, const Map& values) {
  int64_t best = 0;
  bool tie = false;
  typename Map::key_type value{};
  for (const auto& [v, c] : values) {
    if (c > best) {
      // A strictly higher count also clears an earlier tie: with counts 1, 1, 2 the third value
      // wins. 1, 1, 2, 2 ends in a tie and gives NULL.
      best = c, value = v, tie = false;
    } else if (c == best) {
      tie = true;
    }
  }
  if (best == 0 || tie) return sqlite3_result_null(ctx);
  if constexpr (std::is_same_v<typename Map::key_type, double>) {
    sqlite3_result_double(ctx, value);
  } else {
    sqlite3_result_int64(ctx, value);
  }
}

void mode_final(sqlite3_context* ctx) {
  ValueTree* tree = take_value_tree(ctx);
  if (tree == nullptr) return sqlite3_result_null(ctx);
  if (tree->is_double) {
    mode_of(ctx, tree->doubles);
  } else {
    mode_of(ctx, tree->ints);
  }
  delete tree;
}

// The percentile walk: takes the values around the wanted position (at most
// two). The sum is kept in long double, so two 64-bit integers or two huge
// doubles cannot overflow it.
template <typename Map>
void percentile_of(sqlite3_context* ctx, const Map& values, int64_t count, double wanted) {
  int64_t running = 0;
  int64_t taken = 0;
  long double sum = 0;
  typename Map::key_type first{};
  for (const auto& [v, c] : values) {
    // A value is taken when at least `wanted` items lie at or below it and at least count - wanted
    // items at or above it. For the median of 1, 2, 3, 4, wanted is 2: 2 and 3 qualify, 4 breaks
    // off, and the result is 2.5. For 1, 2, 3, wanted is 1.5 and only 2 qualifies.
    if (static_cast<double>(running + c) >= wanted) {
      // running still excludes the current value here, so count - running includes it. The rest
      // only shrinks as the walk goes up, so the first value that fails ends it.
      if (static_cast<double>(count - running) < static_cast<double>(count) - wanted) break;
      if (taken == 0) first = v;
      sum += static_cast<long double>(v);
      ++taken;
    }
    running += c;
  }
  if (taken == 0) return sqlite3_result_null(ctx);
  if constexpr (!std::is_same_v<typename Map::key_type, double>) {
    // A single integer is returned as it is, which keeps its type and all 64 bits; an average of
    // two becomes a real.
    if (taken == 1) return sqlite3_result_int64(ctx, first);
  }
  result_double(ctx, static_cast<double>(sum / static_cast<long double>(taken)));
}

// kQuarters is 1, 2 or 3 for the lower quartile, the median and the upper quartile. For 1, 2, 3, 4
// the wanted positions are 1, 2 and 3, which give 1.5, 2.5 and 3.5.
template <int kQuarters>
void percentile_final(sqlite3_context* ctx) {
  ValueTree* tree = take_value_tree(ctx);
  if (tree == nullptr) return sqlite3_result_null(ctx);
  double count = static_cast<double>(tree->count);
  double wanted = kQuarters == 2 ? count * 0.5 : (kQuarters == 1 ? count * 0.25 : count * 3 * 0.25);
  if (tree->is_double) {
    percentile_of(ctx, tree->doubles, tree->count, wanted);
  } else {
    percentile_of(ctx, tree->ints, tree->count, wanted);
  }
  delete tree;
}

// ---- registration tables ---------------------------------------------------

struct ScalarRow {
  const char* name;
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

// One callback may serve several names, as for atn2 and atan2 or log and ln, both natural
// logarithms. charindex has two rows because an overload is registered per argument count.
constexpr ScalarRow kScalars[] = {
    {"acos", 1, math_errno<f_acos>},
    {"asin", 1, math_errno<f_asin>},
    {"atan", 1, math_errno<f_atan>},
    {"atn2", 2, atan2_func},
    {"atan2", 2, atan2_func},
    {"acosh", 1, math_errno<f_acosh>},
    {"asinh", 1, math_errno<f_asinh>},
    {"atanh", 1, math_errno<f_atanh>},
    {"difference", 2, difference_func},
    {"degrees", 1, degrees_func},
    {"radians", 1, radians_func},
    {"cos", 1, math_errno<f_cos>},
    {"sin", 1, math_errno<f_sin>},
    {"tan", 1, math_errno<f_tan>},
    {"cot", 1, reciprocal_errno<f_tan>},
    {"cosh", 1, math_errno<f_cosh>},
    {"sinh", 1, math_errno<f_sinh>},
    {"tanh", 1, math_errno<f_tanh>},
    {"coth", 1, reciprocal_errno<f_tanh>},
    {"exp", 1, math_errno<f_exp>},
    {"log", 1, math_errno<f_log>},
    {"ln", 1, math_errno<f_log>},
    {"log10", 1, math_errno<f_log10>},
    {"power", 2, power_func},
    {"sign", 1, sign_func},
    {"sqrt", 1, math_errno<f_sqrt>},
    {"square", 1, square_func},
    {"ceil", 1, ceil_func},
    {"ceiling", 1, ceil_func},
    {"floor", 1, floor_func},
    {"pi", 0, pi_func},
    {"last_rows_affected", 0, last_rows_affected_func},
    {"replicate", 2, replicate_func},
    {"charindex", 2, charindex_func},
    {"charindex", 3, charindex_func},
    {"leftstr", 2, leftstr_func},
    {"rightstr", 2, rightstr_func},
    {"reverse", 1, reverse_func},
    {"proper", 1, proper_func},
    {"padl", 2, pad_func<PadSide::kLeft>},
    {"padr", 2, pad_func<PadSide::kRight>},
    {"padc", 2, pad_func<PadSide::kCentre>},
    {"strfilter", 2, strfilter_func},
};

// step and final must agree on the state they keep in the aggregate context: spread_step goes with
// the SpreadState readers, value_tree_step with those that take the tree.
struct AggregateRow {
  const char* name;
  void (*step)(sqlite3_context*, int, sqlite3_value**);
  void (*final)(sqlite3_context*);
};

constexpr AggregateRow kAggregates[] = {
    {"stdev", spread_step, stdev_final},
    {"variance", spread_step, variance_final},
    {"mode", value_tree_step, mode_final},
    {"median", value_tree_step, percentile_final<2>},
    {"lower_quartile", value_tree_step, percentile_final<1>},
    {"upper_quartile", value_tree_step, percentile_final<3>},
};

}  // namespace

// Fills the function slot for scalars and the step and final slots for aggregates, since the
// engine does not accept both kinds in one registration. The functions belong to this connection
// only, so each new handle needs its own call.
int register_sql_function_pack(sqlite3* db) {
  for (const ScalarRow& row : kScalars) {
    sqlite3_create_function_v2(db, row.name, row.args, SQLITE_UTF8, nullptr, row.fn, nullptr,
                               nullptr, nullptr);
  }
  for (const AggregateRow& row : kAggregates) {
    sqlite3_create_function_v2(db, row.name, 1, SQLITE_UTF8, nullptr, nullptr, row.step, row.final,
                               nullptr);
  }
  return 0;
}

}  // namespace gallery
