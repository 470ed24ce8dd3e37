// The read-only "csv" virtual-table module, registered by the extension
// entry point sqlite3_csv_init:
//
//   CREATE VIRTUAL TABLE temp.t USING csv(filename='x.csv', header=yes);
//
// Arguments (each name=value; the value may be quoted with '', "", [] or ``):
//   filename=PATH   the file to read, or
//   data=TEXT       the CSV text itself (exactly one of the two)
//   header=BOOL     yes/no, true/false, on/off, 1/0: whether the first record
//                   names the columns and is not a row (default no)
//   columns=N       number of columns (1 or more); default the number of
//                   fields of the first record
//   schema=SQL      the CREATE TABLE statement declaring the columns; default
//                   columns named after the header, else c0, c1, ...
//
// Records follow RFC 4180: fields separated by ",", records ended by CR LF,
// LF or CR (the last one may be missing), a field in double quotes may hold
// commas, line ends and "" for a quote. A closing quote must be followed by
// a comma or a line end, and a quoted field must be closed: otherwise reading
// fails with the line number. Every value is text; a record with fewer fields
// than columns gives NULL for the rest, extra fields are ignored. The table
// is read-only and may only be used from top-level SQL.
#pragma once

#include <sqlite3.h>

extern "C" {

// Registers the module "csv" on `db` (no client data, no destructor). `api`
// is unused: the library links the engine directly. Returns SQLITE_OK, or the
// registration's code with a message in *error (when given; freed with
// sqlite3_free).
__attribute__((visibility("default"))) int sqlite3_csv_init(sqlite3* db, char** error,
                                                            const sqlite3_api_routines* api);
}
