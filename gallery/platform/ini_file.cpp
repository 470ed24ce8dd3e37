/*
 * Reads single values from INI files and changes them in place, leaving the other bytes of the
 * file as they were. Reading and writing share one path: the whole file is loaded, split into
 * lines that remember their offsets, and searched by find_key. A read returns the value found or
 * the caller's default. A write uses the offsets to splice the new value, or a new line, into the
 * old text and then replaces the file as a whole. Nothing is cached between calls, and no lock is
 * taken between the load and the replacement.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/durable_file.h"
#include "platform/path_util.h"

namespace gallery::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Outcome of reading the whole file.
enum class FileState { kRead, kMissing, kFailed };

// A missing file is told apart from a failed read because write_ini_string may start a new file
// from empty text, but must not rewrite one whose content it could not load in full.
FileState read_file(const std::string& path, std::string* content) {
  content->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileState::kMissing : FileState::kFailed;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return FileState::kFailed;
    }
    content->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return FileState::kRead;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The views point into the text given to split_lines, so that text must outlive the lines and stay
// unchanged while they are used.
struct Line {
  size_t offset;            // of the line's first byte in the text
  std::string_view text;    // without its line end
  std::string_view ending;  // "\n", "\r\n"; "" or "\r" for a last line without LF

  bool ends_with_lf() const { return !ending.empty() && ending.back() == '\n'; }
};

// Offset, text and ending of the lines cover the body without gaps, which lets a write splice by
// offset. "a=1\r\nb" gives {0, "a=1", "\r\n"} and {5, "b", ""}. A final LF does not start another,
// empty line.
std::vector<Line> split_lines(std::string_view body) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t lf = body.find('\n', start);
    size_t end = lf == std::string_view::npos ? body.size() : lf;
    size_t text_end = end > start && body[end - 1] == '\r' ? end - 1 : end;
    size_t next = lf == std::string_view::npos ? body.size() : lf + 1;
    lines.push_back(
        {start, body.substr(start, text_end - start), body.substr(text_end, next - text_end)});
    start = next;
  }
  return lines;
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // trimmed value of a key line
  size_t value_start = 0;  // offset of the value within the line
};

ParsedLine parse_line(std::string_view text) {
  ParsedLine parsed;
  std::string_view trimmed = trim_spaces_and_tabs(text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return parsed;
  if (trimmed.front() == '[') {
    // The last "]" closes the name, so "[a]b]" names the section "a]b", and whatever follows that
    // bracket is ignored.
    size_t close = trimmed.rfind(']');
    if (close == std::string_view::npos) return parsed;
    parsed.kind = LineKind::kSection;
    parsed.name = trim_spaces_and_tabs(trimmed.substr(1, close - 1));
    return parsed;
  }
  // The search runs on the untrimmed text because value_start must count from the line's first
  // byte. The first "=" splits, so a value may hold more of them. In "  key = a b " the "=" is at
  // 6, value_start is 8 and the value is "a b".
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.name = trim_spaces_and_tabs(text.substr(0, equals));
  if (parsed.name.empty()) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.value_start = equals + 1;
  while (parsed.value_start < text.size() && is_space_or_tab(text[parsed.value_start]))
    ++parsed.value_start;
  parsed.value = trim_spaces_and_tabs(text.substr(parsed.value_start));
  return parsed;
}

// Where a key stands in the text, or where it would go.
struct KeyPlace {
  bool section_found = false;
  bool key_found = false;
  size_t line = 0;  // key found: the key's line; else the section's last key line or its header
  ParsedLine parsed;
};

KeyPlace find_key(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  KeyPlace place;
  for (size_t i = 0; i < lines.size(); ++i) {
    ParsedLine parsed = parse_line(lines[i].text);
    if (parsed.kind == LineKind::kSection) {
      if (place.section_found) break;  // only the first section of that name counts
      if (same_name(parsed.name, section)) {
        place.section_found = true;
        place.line = i;
      }
      continue;
    }
    if (!place.section_found || parsed.kind != LineKind::kKey) continue;
    // The place moves along with each key of the section, so a new key will go straight after the
    // last one, ahead of any blank lines or comments that close the section.
    place.line = i;
    if (same_name(parsed.name, key)) {
      place.key_found = true;
      place.parsed = parsed;
      break;
    }
  }
  return place;
}

std::string_view without_mark(std::string_view content) {
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    content.remove_prefix(kByteOrderMark.size());
  return content;
}

bool find_value(const std::string& path, std::string_view section, std::string_view key,
                std::string* value) {
  std::string content;
  if (read_file(path, &content) != FileState::kRead) return false;
  std::vector<Line> lines = split_lines(without_mark(content));
  KeyPlace place = find_key(lines, section, key);
  if (!place.key_found) return false;
  std::string_view found = place.parsed.value;
  // One matching pair of quotes is removed, which lets a value keep blanks at its ends. The size
  // test keeps a lone quote from counting as both ends of a pair.
  if (found.size() >= 2 && (found.front() == '"' || found.front() == '\'') &&
      found.back() == found.front()) {
    found = found.substr(1, found.size() - 2);
  }
  value->assign(found);
  return true;
}

bool has_line_break(std::string_view text) {
  // The explicit length 3 brings the NUL into the set; without it the view would end before that
  // byte.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool valid_name(std::string_view name) {
  // parse_line trims names, so one with blanks at its ends could never be found again once
  // written.
  return !name.empty() && !has_line_break(name) && trim_spaces_and_tabs(name).size() == name.size();
}

// Writes the bytes to a fresh file beside path and puts it in place of
// path, keeping the permission bits of the file it replaces.
IniResult replace_file(const std::string& path, std::string_view bytes) {
  struct stat st;
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // The pid in the temporary's name lets a later start remove what a killed
  // run left.
  const std::string name = split_path(path).name + split_path(path).extension;
  const std::string pattern = name + ".tmp." + std::to_string(getpid()) + ".XXXXXX";
  const int rc = replace_file_durably(path, bytes, mode, pattern);
  if (rc == 0) return IniResult::kIniOk;
  errno = rc;  // the cause, for the caller's message
  return IniResult::kIniWriteFailed;
}

}  // namespace

std::string read_ini_string(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_value) {
  std::string value;
  if (!find_value(path, section, key, &value)) return std::string(default_value);
  return value;
}

int read_ini_int(const std::string& path, std::string_view section, std::string_view key,
                 int default_value) {
  std::string value;
  // An empty value counts as absent, but one without leading digits, such as "abc", yields 0 and
  // not the default.
  if (!find_value(path, section, key, &value) || value.empty()) return default_value;
  std::string_view text = trim_spaces_and_tabs(value);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Growth stops once the number is past 2147483648, so a long row of digits cannot overflow 64
    // bits and is still large enough to be clamped below. "99999999999" stops at 9999999999 and
    // returns INT_MAX, while "-2147483648" is reached exactly.
    if (number <= static_cast<int64_t>(INT_MAX) + 1) number = number * 10 + (c - '0');
  }
  if (negative) number = -number;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

IniResult write_ini_string(const std::string& path, std::string_view section, std::string_view key,
                           std::string_view value) {
  if (!valid_name(section) || section.find(']') != std::string_view::npos)
    return IniResult::kIniBadArgument;
  // These keys would read back differently: a "=" would cut the name short, and the leading
  // characters would turn the line into a section or a comment. valid_name runs first and refuses
  // an empty key, so front() has a character to look at.
  if (!valid_name(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || key.front() == '#')
    return IniResult::kIniBadArgument;
  if (has_line_break(value)) return IniResult::kIniBadArgument;

  std::string content;
  if (read_file(path, &content) == FileState::kFailed) return IniResult::kIniReadFailed;
  std::string_view body = without_mark(content);
  // The offsets of the lines count from the body, after the mark, so the mark is kept apart here
  // and written back first.
  std::string_view mark(content.data(), content.size() - body.size());
  std::vector<Line> lines = split_lines(body);
  // New lines follow the file's own line ends.
  std::string_view newline = !lines.empty() && lines[0].ending == "\r\n" ? "\r\n" : "\n";

  KeyPlace place = find_key(lines, section, key);
  std::string out(mark);
  if (place.key_found) {
    const Line& line = lines[place.line];
    size_t value_begin = line.offset + place.parsed.value_start;
    // The old value is replaced up to the line end, its quotes and trailing blanks included, while
    // the key's spelling and the spacing around "=" stay. Writing "new" over "Key = old \r\n"
    // gives "Key = new\r\n".
    size_t value_end = line.offset + line.text.size();
    out.append(body.substr(0, value_begin));
    out.append(value);
    out.append(body.substr(value_end));
  } else {
    size_t at = body.size();
    std::string insert;
    if (place.section_found) {
      const Line& line = lines[place.line];
      at = line.offset + line.text.size() + line.ending.size();
      // A last line without LF has to be closed first, or the new key would run on from it. If it
      // ends in a bare "\r", adding "\n" completes that line end.
      if (!line.ends_with_lf()) insert.append(line.ending.empty() ? newline : "\n");
    } else {
      if (!lines.empty()) {
        const Line& last = lines.back();
        if (!last.ends_with_lf()) insert.append(last.ending.empty() ? newline : "\n");
        // A blank line sets the new section off from the text before it, unless the file already
        // ends with one.
        if (!trim_spaces_and_tabs(lines.back().text).empty()) insert.append(newline);
      }
      insert.append("[").append(section).append("]").append(newline);
    }
    // For an empty or missing file, section "a", key "k" and value "1" give "[a]\nk=1\n".
    insert.append(key).append("=").append(value).append(newline);
    out.append(body.substr(0, at));
    out.append(insert);
    out.append(body.substr(at));
  }
  return replace_file(path, out);
}

}  // namespace gallery::platform
