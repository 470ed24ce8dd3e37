/*
 * Lets SQL scan CSV text, from a file or from an argument, as a table of text columns. Connecting
 * checks the arguments, may read the first record to count or name the columns, and leaves the
 * source in a CsvTable, into which the cursors' readers point. A scan starts in csv_filter, which
 * rewinds the reader, skips the header and loads the first row through csv_next; the engine then
 * asks csv_eof, csv_column and csv_next in turn. Records are streamed one at a time, so a cursor
 * holds just the current one. Bad input and read errors end as an SQLite code with a message in
 * the engine's memory.
 */
#include "storage/csv_module.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace gallery {

namespace {

// Where the CSV text comes from.
struct CsvSource {
  bool from_file = false;
  std::string filename;
  std::string data;
};

// Reads records from a file or from memory, one byte at a time.
class CsvReader {
 public:
  CsvReader() = default;
  ~CsvReader() { close(); }
  // A copy would share the FILE handle, and both destructors would close it.
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Starts reading from the beginning; false (with a message) when the file
  // cannot be opened.
  bool open(const CsvSource& source, std::string* error) {
    close();
    // The source is borrowed, not copied: it must stay alive and unmoved while the reader is in
    // use.
    source_ = &source;
    pos_ = 0;
    line_ = 1;
    if (source.from_file) {
      file_ = std::fopen(source.filename.c_str(), "rb");
      if (file_ == nullptr) {
        *error = "csv: cannot open '" + source.filename + "'";
        return false;
      }
    }
    return true;
  }

  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  // Reads the next record into *fields: 1 when one was read, 0 at the end,
  // -1 on malformed input or a read error (with a message).
  int read_record(std::vector<std::string>* fields, std::string* error) {
    fields->clear();
    int c = get();
    // The end counts as "no record" only before the first byte. An empty line is still a record,
    // with one empty field.
    if (c == EOF) return read_failed(error) ? -1 : 0;
    std::string field;
    for (;;) {
      // A quote is special only as the first byte of a field; in ab"c it is kept as an ordinary
      // character.
      if (c == '"') {
        // An unclosed quote swallows the rest of the input, so the message names the line where
        // the field began, not the last one.
        int start_line = line_;
        for (;;) {
          c = get();
          if (c == EOF) {
            if (read_failed(error)) return -1;
            *error = "csv: line " + std::to_string(start_line) + ": unterminated quoted field";
            return -1;
          }
          if (c == '"') {
            // One more byte decides what the quote means. In "a""b" the second quote of the pair
            // falls through and is appended, giving a"b; anything else ends the field and stays in
            // c for the checks below.
            c = get();
            if (c != '"') break;  // the closing quote
          }
          if (c == '\n') ++line_;
          field += static_cast<char>(c);
        }
        if (c != ',' && c != '\n' && c != '\r' && c != EOF) {
          *error =
              "csv: line " + std::to_string(line_) + ": unexpected character after a closing quote";
          return -1;
        }
      }
      while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
        field += static_cast<char>(c);
        c = get();
      }
      fields->push_back(std::move(field));
      // A moved-from string has no specified content, so it is emptied before the next field.
      field.clear();
      // A comma promises another field, even at the end of the input: for "a," the next pass finds
      // EOF at once, pushes an empty field and returns a record of two.
      if (c == ',') {
        c = get();
        continue;
      }
      if (c == EOF) return read_failed(error) ? -1 : 1;
      // CR LF is one line end. Left unread, the LF would come back as an extra record with one
      // empty field.
      if (c == '\r' && peek() == '\n') get();
      ++line_;
      return 1;
    }
  }

 private:
  int get() {
    if (file_ != nullptr) return std::fgetc(file_);
    if (source_ == nullptr || pos_ >= source_->data.size()) return EOF;
    // Through unsigned char, byte 0xFF becomes 255 and cannot be mistaken for EOF, which is
    // negative.
    return static_cast<unsigned char>(source_->data[pos_++]);
  }

  int peek() {
    if (file_ != nullptr) {
      int c = std::fgetc(file_);
      if (c != EOF) std::ungetc(c, file_);
      return c;
    }
    if (source_ == nullptr || pos_ >= source_->data.size()) return EOF;
    return static_cast<unsigned char>(source_->data[pos_]);
  }

  // An EOF that was really a read error.
  bool read_failed(std::string* error) {
    // fgetc returns EOF for both the end and a failure; only ferror tells them apart. Reading from
    // memory cannot fail.
    if (file_ == nullptr || !std::ferror(file_)) return false;
    *error = "csv: read error in '" + source_->filename + "'";
    return true;
  }

  const CsvSource* source_ = nullptr;
  std::FILE* file_ = nullptr;
  size_t pos_ = 0;
  int line_ = 1;
};

// The engine sees the sqlite3_vtab base; value-initialised, so it starts
// zeroed.
struct CsvTable : sqlite3_vtab {
  CsvSource source;
  bool header = false;
};

struct CsvCursor : sqlite3_vtab_cursor {
  CsvReader reader;
  std::vector<std::string> fields;
  sqlite3_int64 rowid = 0;
  bool eof = false;
};

// Writes a message in the engine's allocator.
void set_message(char** out, const std::string& text) {
  // Frees an earlier message so that it does not leak; null is accepted. The text then goes
  // through "%s", so a percent sign in a file name is not taken as a format.
  sqlite3_free(*out);
  *out = sqlite3_mprintf("%s", text.c_str());
}

std::string trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) {
    --e;
  }
  return s.substr(b, e - b);
}

// Removes SQL quoting: 'x', "x", `x` (doubled quote inside) or [x].
std::string dequote(const std::string& s) {
  if (s.size() < 2) return s;
  char open = s.front();
  char close = open == '[' ? ']' : open;
  // Text without a matching pair of quotes is returned unchanged.
  if ((open != '\'' && open != '"' && open != '`' && open != '[') || s.back() != close) return s;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out += s[i];
    // Skips the second quote of a doubled pair, so 'it''s' becomes it's. The size test keeps the
    // final closing quote from being taken as half of a pair.
    if (open != '[' && s[i] == close && i + 2 < s.size() && s[i + 1] == close) ++i;
  }
  return out;
}

// An identifier in double quotes.
std::string quote_identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// Ignores ASCII case. An unknown word returns false and leaves *out as it was.
bool parse_bool(const std::string& v, bool* out) {
  std::string s;
  for (char c : v) s += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (s == "yes" || s == "true" || s == "on" || s == "1") return *out = true, true;
  if (s == "no" || s == "false" || s == "off" || s == "0") return *out = false, true;
  return false;
}

bool parse_count(const std::string& v, int max, int* out) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  if (v.empty() || v.size() > 9) return false;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // Zero is refused, which leaves 0 in CsvArguments free to mean "not given".
  if (n < 1 || n > max) return false;
  *out = n;
  return true;
}

// The table's arguments, checked.
struct CsvArguments {
  CsvSource source;
  bool header = false;
  int columns = 0;  // 0: from the first record
  bool has_schema = false;
  std::string schema;
};

bool parse_arguments(sqlite3* db, int argc, const char* const* argv, CsvArguments* args,
                     std::string* error) {
  bool has_filename = false;
  bool has_data = false;
  bool has_header = false;
  bool has_columns = false;
  // The engine passes the module, database and table names first; the table's own arguments start
  // at index 3.
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    // Splits at the first '=', so the value may contain more of them.
    size_t eq = arg.find('=');
    std::string key = trim(arg.substr(0, eq));
    if (eq == std::string::npos) {
      *error = "csv: parameter '" + key + "' needs a value";
      return false;
    }
    std::string value = dequote(trim(arg.substr(eq + 1)));
    bool* seen = nullptr;
    if (key == "filename") {
      seen = &has_filename;
      args->source.filename = value;
    } else if (key == "data") {
      seen = &has_data;
      args->source.data = value;
    } else if (key == "header") {
      seen = &has_header;
      if (!parse_bool(value, &args->header)) {
        *error = "csv: header= must be yes or no";
        return false;
      }
    } else if (key == "columns") {
      seen = &has_columns;
      // A limit of -1 asks sqlite3_limit for the current value without changing it.
      if (!parse_count(value, sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1), &args->columns)) {
        *error = "csv: columns= must be a positive number within the column limit";
        return false;
      }
    } else if (key == "schema") {
      seen = &args->has_schema;
      args->schema = value;
    } else {
      *error = "csv: unknown parameter '" + key + "'";
      return false;
    }
    // A repeated value has already overwritten the first one here, which does no harm because the
    // caller drops the arguments on failure.
    if (*seen) {
      *error = "csv: parameter '" + key + "' given twice";
      return false;
    }
    *seen = true;
  }
  // Equal flags mean both or neither. The flags record that a parameter was given, so an empty
  // data= still counts.
  if (has_filename == has_data) {
    *error = "csv: exactly one of filename= and data= is required";
    return false;
  }
  args->source.from_file = has_filename;
  return true;
}

int csv_connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out,
                char** err) {
  *out = nullptr;
  // Exceptions must not cross the engine's C code, so a failed allocation is turned into
  // SQLITE_NOMEM.
  try {
    CsvArguments args;
    std::string error;
    if (!parse_arguments(db, argc, argv, &args, &error)) {
      set_message(err, error);
      return SQLITE_ERROR;
    }
    std::vector<std::string> first;
    // With columns= and no header the input is not touched here, and a missing file is reported by
    // the first scan instead.
    if (args.header || args.columns == 0) {
      CsvReader reader;
      if (!reader.open(args.source, &error) || reader.read_record(&first, &error) < 0) {
        set_message(err, error);
        return SQLITE_ERROR;
      }
    }
    int columns = args.columns != 0 ? args.columns : static_cast<int>(first.size());
    // A record has at least one field, so zero means that there was no record. This holds with
    // schema= too.
    if (columns == 0) {
      set_message(err, "csv: the input is empty; give the number of columns with columns=");
      return SQLITE_ERROR;
    }
    if (columns > sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1)) {
      set_message(err, "csv: too many columns");
      return SQLITE_ERROR;
    }
    std::string schema = args.schema;
    if (!args.has_schema) {
      schema = "CREATE TABLE x(";
      for (int i = 0; i < columns; ++i) {
        std::string name;
        // Missing or empty header names fall back to their position: the header "id,,name" with
        // columns=4 declares id, c1, name and c3.
        if (args.header && i < static_cast<int>(first.size())) name = first[static_cast<size_t>(i)];
        if (name.empty()) name = "c" + std::to_string(i);
        if (i > 0) schema += ',';
        schema += quote_identifier(name) + " TEXT";
      }
      schema += ')';
    }
    // The engine parses the statement here and refuses, for instance, two header fields with the
    // same name.
    int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
      set_message(err, std::string("csv: bad schema: ") + sqlite3_errmsg(db));
      return rc;
    }
    // The table reads files: never from a schema's triggers or views.
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    // Nothing after this allocation can throw, so the table cannot leak. The engine owns it until
    // csv_disconnect.
    auto* table = new CsvTable();
    table->source = std::move(args.source);
    table->header = args.header;
    *out = table;
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

int csv_disconnect(sqlite3_vtab* vtab) {
  // The cast matters: the base has no virtual destructor, and deleting through it would skip the
  // strings.
  delete static_cast<CsvTable*>(vtab);
  return SQLITE_OK;
}

// No constraint is claimed, so the engine checks every WHERE term itself on the rows it gets.
int csv_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  // A full scan is the only plan.
  info->estimatedCost = 1000000;
  return SQLITE_OK;
}

int csv_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) CsvCursor();
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = cursor;
  return SQLITE_OK;
}

int csv_close(sqlite3_vtab_cursor* cur) {
  delete static_cast<CsvCursor*>(cur);
  return SQLITE_OK;
}

int csv_next(sqlite3_vtab_cursor* cur) {
  auto* cursor = static_cast<CsvCursor*>(cur);
  try {
    std::string error;
    int r = cursor->reader.read_record(&cursor->fields, &error);
    if (r < 0) {
      set_message(&cur->pVtab->zErrMsg, error);
      // Marks the end as well, so that a half-read record is not served as a row.
      cursor->eof = true;
      return SQLITE_ERROR;
    }
    cursor->eof = r == 0;
    if (r == 0) cursor->reader.close();
    ++cursor->rowid;
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    cursor->eof = true;
    return SQLITE_NOMEM;
  }
}

// May run again on the same cursor, as for the inner table of a join; open() then closes the old
// file and starts over.
int csv_filter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
  auto* cursor = static_cast<CsvCursor*>(cur);
  auto* table = static_cast<CsvTable*>(cur->pVtab);
  try {
    std::string error;
    cursor->rowid = 0;
    // Stays set if opening or the header fails, so the cursor then has no row.
    cursor->eof = true;
    if (!cursor->reader.open(table->source, &error)) {
      set_message(&cur->pVtab->zErrMsg, error);
      return SQLITE_ERROR;
    }
    // A result of 0, an empty input, needs no case of its own: csv_next meets the end again and
    // reports no rows.
    if (table->header) {
      int r = cursor->reader.read_record(&cursor->fields, &error);
      if (r < 0) {
        set_message(&cur->pVtab->zErrMsg, error);
        return SQLITE_ERROR;
      }
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return csv_next(cur);
}

int csv_eof(sqlite3_vtab_cursor* cur) { return static_cast<CsvCursor*>(cur)->eof ? 1 : 0; }

int csv_column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int column) {
  auto* cursor = static_cast<CsvCursor*>(cur);
  if (column >= 0 && static_cast<size_t>(column) < cursor->fields.size()) {
    const std::string& v = cursor->fields[static_cast<size_t>(column)];
    // SQLITE_TRANSIENT makes the engine copy the text, since the next read overwrites the fields.
    // An empty field is empty text, not NULL: with three columns, the record "a," gives 'a', ''
    // and NULL.
    sqlite3_result_text64(ctx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

// The number is the row's position in the current scan, from 1 and without the header, so it
// shifts when the file's records do.
int csv_rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = static_cast<CsvCursor*>(cur)->rowid;
  return SQLITE_OK;
}

// The engine keeps this pointer rather than a copy, hence the static object, built once on first
// use.
const sqlite3_module* csv_module() {
  static const sqlite3_module module = [] {
    sqlite3_module m;
    // Methods left null are features the table lacks; without xUpdate the engine refuses writes.
    std::memset(&m, 0, sizeof m);
    m.iVersion = 0;
    // Creating and connecting are the same because nothing is stored. Likewise, dropping the table
    // frees the object and leaves the CSV file alone.
    m.xCreate = csv_connect;
    m.xConnect = csv_connect;
    m.xBestIndex = csv_best_index;
    m.xDisconnect = csv_disconnect;
    m.xDestroy = csv_disconnect;
    m.xOpen = csv_open;
    m.xClose = csv_close;
    m.xFilter = csv_filter;
    m.xNext = csv_next;
    m.xEof = csv_eof;
    m.xColumn = csv_column;
    m.xRowid = csv_rowid;
    return m;
  }();
  return &module;
}

}  // namespace

}  // namespace gallery

extern "C" int sqlite3_csv_init(sqlite3* db, char** error, const sqlite3_api_routines*) {
  int rc = sqlite3_create_module(db, "csv", gallery::csv_module(), nullptr);
  // The error pointer may be null, as when open_through_codec registers the module on a new
  // connection.
  if (rc != SQLITE_OK && error != nullptr) *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  return rc;
}
