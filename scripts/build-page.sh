#!/usr/bin/env bash
# Builds the page, build/wasm/dezarple.html: one file that restores, checks,
# lists and makes mapped text in a browser, offline. Needs Debian's
# emscripten (DEZARPLE_WEB=1 scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# emscripten's optimiser needs Debian's acorn, where a node from elsewhere does not look.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake --preset wasm >/dev/null
cmake --build --preset wasm
sha256sum build/wasm/dezarple.html
