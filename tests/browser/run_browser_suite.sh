#!/usr/bin/env bash
# ctest's entry to the browser suite:
#   run_browser_suite.sh <build dir> --prepare        the shared test media (ctest's browser.media)
#   run_browser_suite.sh <build dir> [test file ...]  test files (ctest's browser.<name>)
# Without node, npm or Chromium, or with a node older than playwright-core
# supports, the suite is skipped (exit 77), except under CI=true, where that
# is a failure. Installs playwright-core from the lock file (npm ci into
# tests/browser/node_modules) when it is missing or stale, and makes the
# prepared gallery when it is missing or older than the build; a lock keeps
# runs side by side from doing either at the same time.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: run_browser_suite.sh <build dir> [--prepare | test file ...]}"
shift
chromium="${CHROMIUM_PATH:-/usr/bin/chromium-headless-shell}"

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "BROWSER SUITE CANNOT RUN: $1 (tools/bootstrap installs what it needs)" >&2
    exit 1
  fi
  echo "browser suite skipped: $1 (tools/bootstrap installs what it needs)"
  exit 77
}

command -v node >/dev/null || missing "node is missing"
command -v npm >/dev/null || missing "npm is missing"
[ -x "$chromium" ] || missing "$chromium is missing"
# The playwright-core of package-lock.json runs on Node.js 18 (Debian 12's)
# and later.
major="$(node -p 'process.versions.node.split(".")[0]')"
[ "$major" -ge 18 ] || missing "node $major is too old for playwright-core (18 or later)"

exec 9>"$here/.npm-install.lock"
flock 9
# npm ci replaces node_modules as a whole; the copy of the lock file beside
# it says which lock it was installed from.
stamp="$here/node_modules/.installed-from-lock"
if ! cmp -s "$here/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$stamp"
fi
if [ "${1:-}" = "--prepare" ]; then
  exec node "$here/run_browser_suite.js" --build "$build" --prepare
fi
# Made here when missing or stale, under the lock.
node -e 'process.exit(require(process.argv[1]).isPreparedCurrent(process.argv[2]) ? 0 : 1)' \
  "$here/lib/run_tree.js" "$(cd "$build" && pwd)" ||
  node "$here/run_browser_suite.js" --build "$build" --prepare
flock -u 9
exec 9>&-

exec node "$here/run_browser_suite.js" --build "$build" "$@"
