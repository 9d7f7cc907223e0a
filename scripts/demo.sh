#!/usr/bin/env bash
# Sets up what a fresh machine lacks, builds the release preset and restores
# the example file into a fresh temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
root=$PWD
work=$(mktemp -d)
cp examples/HELLO.ASC "$work/"
cd "$work"
status=0
"$root/build/release/dezarple" hello || status=$?
echo
echo "exit status: $status; restored in $work:"
ls -l --time-style=+%Y-%m-%d\ %H:%M:%S "$work"
exit "$status"
