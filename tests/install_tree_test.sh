#!/usr/bin/env bash
# cmake --install lays out the same run tree as the build directory: the
# launcher at the root, the programs and libraries in bin/, the theme and
# language files in template/ (byte for byte).
#   install_tree_test.sh <build directory>
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
list() { (cd "$1" && { ls -d launch; find bin template -type f; } | sort); }
diff <(list "$build") <(list "$prefix")
[ -x "$prefix/launch" ] && [ -x "$prefix/bin/moorview" ]
diff -r "$build/template" "$prefix/template"
echo "install tree matches the run tree"
