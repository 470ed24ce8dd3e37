// The gallery's pack of extra SQL functions, registered on every connection
// it opens: mathematics (acos ... tanh, log, power, sign, square, ceil,
// floor, pi), Soundex comparison (difference), text functions that count
// UTF-8 characters (charindex, leftstr, rightstr, reverse, proper, padl,
// padr, padc, strfilter, replicate), last_rows_affected, and the aggregates
// stdev, variance, mode, median, lower_quartile and upper_quartile.
//
// They take precedence over the engine's built-ins of the same name and
// argument count on that connection; in particular log() is the natural
// logarithm and floor()/ceil() of a real give an integer.
#pragma once

#include <sqlite3.h>

namespace gallery {

// Registers every function of the pack on `db`, ignoring the result of each
// registration (an out-of-memory condition is recorded on the connection).
// Returns 0.
int register_sql_function_pack(sqlite3* db);

}  // namespace gallery
