#!/usr/bin/env bash
# tools/check_sources refuses what the unity build would trip on later: a
# file-private name that two files of one target define, a field used
# without the lock its mark names, and a function of 120 lines or more; it
# passes the same files once mended.
#   check_sources_test.sh <source directory>
set -euo pipefail
src="$1"
check="$src/tools/check_sources"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

expect() {  # expect <exit code> <what> <files...>
  local want="$1" what="$2"
  shift 2
  local got=0
  "$check" --files -I "$src/gallery" -- "$@" 2> "$dir/errors" || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"
    cat "$dir/errors"
    exit 1
  fi
  echo "ok: $what"
}

cat > "$dir/first.cpp" <<'CPP'
namespace {
bool is_weekly(int view) { return view == 1; }
}  // namespace
int first(int view) { return is_weekly(view) ? 1 : 0; }
CPP
cat > "$dir/second.cpp" <<'CPP'
namespace {
bool is_weekly(int view) { return view == 2; }
}  // namespace
int second(int view) { return is_weekly(view) ? 2 : 0; }
CPP
cat > "$dir/second_renamed.cpp" <<'CPP'
namespace {
bool is_second_view(int view) { return view == 2; }
}  // namespace
int second(int view) { return is_second_view(view) ? 2 : 0; }
CPP
cat > "$dir/static_twice.cpp" <<'CPP'
static const char kType[] = "text/plain";
const char* first_type() { return kType; }
CPP
cat > "$dir/static_again.cpp" <<'CPP'
static const char kType[] = "text/html";
const char* second_type() { return kType; }
CPP
cat > "$dir/unguarded.cpp" <<'CPP'
#include "base/thread_annotations.h"
struct Counter {
  gallery::RecursiveMutex mutex;
  int value GUARDED_BY(mutex) = 0;
};
int read_without_lock(Counter& counter) { return counter.value; }
CPP
cat > "$dir/guarded.cpp" <<'CPP'
#include "base/thread_annotations.h"
struct Counter {
  gallery::RecursiveMutex mutex;
  int value GUARDED_BY(mutex) = 0;
};
int read_with_lock(Counter& counter) {
  gallery::MutexLock lock(counter.mutex);
  return counter.value;
}
CPP
# A function of `lines` lines from brace to brace, one statement a line.
long_function() {  # long_function <name> <lines>
  echo "int $1(int x) {"
  for ((i = 3; i < $2; ++i)); do echo "  x += $i;"; done
  echo "  return x;"
  echo "}"
}
long_function at_limit 119 > "$dir/at_limit.cpp"
long_function over_limit 120 > "$dir/over_limit.cpp"

expect 1 "a helper in an unnamed namespace of two files" "$dir/first.cpp" "$dir/second.cpp"
grep -q "redefinition of 'is_weekly'" "$dir/errors" || { echo "FAIL: no redefinition"; exit 1; }
expect 1 "a static constant of two files" "$dir/static_twice.cpp" "$dir/static_again.cpp"
expect 0 "the helper renamed in one file" "$dir/first.cpp" "$dir/second_renamed.cpp"
expect 1 "a guarded field read without its lock" "$dir/unguarded.cpp"
grep -q "requires holding" "$dir/errors" || { echo "FAIL: no lock finding"; cat "$dir/errors"; exit 1; }
expect 0 "the guarded field read under its lock" "$dir/guarded.cpp"
expect 1 "a function of 120 lines" "$dir/over_limit.cpp"
grep -q "'over_limit' is 120 lines long" "$dir/errors" || { echo "FAIL: no length finding"; cat "$dir/errors"; exit 1; }
expect 0 "a function of 119 lines" "$dir/at_limit.cpp"
