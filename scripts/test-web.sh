#!/usr/bin/env bash
# Builds the page and the native programs, and runs the page's test in
# Debian's chromium against them: installs what it needs first (emscripten,
# chromium, and the test's npm package from its lockfile, with no browser
# download).
set -euo pipefail
cd "$(dirname "$0")/.."
DEZARPLE_WEB=1 scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target dezarple zarple
scripts/build-page.sh
(cd web/test && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
cd web/test
DEZARPLE_SHOT="${DEZARPLE_SHOT:-$PWD/../../build/wasm/page.png}" node --test page.test.mjs
