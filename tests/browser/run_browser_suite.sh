#!/usr/bin/env bash
# ctest's entry to the browser suite: run_browser_suite.sh <build dir> [args]
# Without node, npm or Chromium the suite is skipped (exit 77), except under
# CI=true, where that is a failure. Installs playwright-core from the lock
# file (npm ci into tests/browser/node_modules) when it is missing or stale;
# a lock keeps two builds' runs from installing at the same time.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: run_browser_suite.sh <build dir> [test file ...]}"
shift
chromium="${CHROMIUM_PATH:-/usr/bin/chromium}"

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "browser suite: $1 (tools/bootstrap installs it)" >&2
    exit 1
  fi
  echo "browser suite skipped: $1 (tools/bootstrap installs it)"
  exit 77
}

# Debian 12's own Node.js is 18, older than playwright-core supports; a
# machine without a newer node skips the suite and says so, in CI too.
too_old() {
  echo "BROWSER SUITE SKIPPED: $1" >&2
  exit 77
}

command -v node >/dev/null || missing "node is missing"
command -v npm >/dev/null || missing "npm is missing"
[ -x "$chromium" ] || missing "$chromium is missing"
major="$(node -p 'process.versions.node.split(".")[0]')"
[ "$major" -ge 20 ] || too_old "node $major is too old for playwright-core (20 or later)"

# npm ci replaces node_modules as a whole; the copy of the lock file beside
# it says which lock it was installed from.
stamp="$here/node_modules/.installed-from-lock"
exec 9>"$here/.npm-install.lock"
flock 9
if ! cmp -s "$here/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$stamp"
fi
flock -u 9

exec node "$here/run_browser_suite.js" --build "$build" "$@"
