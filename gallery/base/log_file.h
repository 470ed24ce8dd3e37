// The library's diagnostic log: one text file of dated lines, mostly the
// storage layer's engine errors. The path is set when a gallery database is
// opened; until then nothing is written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace gallery {

// A log file that reaches this size is emptied before the next line.
constexpr int64_t kLogFileSizeLimit = 1024001;

// Process-wide path of the log file; "" (the start value) turns logging off.
void set_log_file_path(const std::string& path);
std::string log_file_path();

// "month/day/year hh:mm:ss message\r\n" for the given local time; month and
// day without leading zeros. The message is copied literally up to its first
// NUL byte.
std::string format_log_line(const std::tm& local_time, std::string_view message);

// Appends one line stamped with the local clock. Concurrent writers (threads
// or processes) take turns, so lines are never lost or mixed. Every failure is
// silent and nothing is thrown.
void write_log_line(std::string_view message) noexcept;

}  // namespace gallery
