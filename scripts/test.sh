#!/usr/bin/env bash
# Sets up what a fresh machine lacks, builds the debug preset (warnings as
# errors) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
