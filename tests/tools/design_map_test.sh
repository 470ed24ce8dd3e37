#!/usr/bin/env bash
# Every file and folder that docs/design.md names exists, so that the map
# stays true to the tree (placeholders such as <name> and patterns are not
# paths and are skipped).
#   design_map_test.sh <source directory>
set -euo pipefail
src="$1"
map="$src/docs/design.md"
missing=0
checked=0
while read -r path; do
  case "$path" in *'<'* | *'*'* | *' '*) continue ;; esac
  checked=$((checked + 1))
  if [ ! -e "$src/$path" ]; then
    echo "docs/design.md names $path, which does not exist"
    missing=1
  fi
done < <(grep -o '`[^`]*`' "$map" | tr -d '`' |
         grep -E '^(gallery|host|tests|tools|bench|media_worker|framegrab|launch|template|docs)/')
[ "$checked" -gt 0 ] || { echo "no path found in docs/design.md"; exit 1; }
[ "$missing" -eq 0 ] && echo "every path the map names exists"
