#!/usr/bin/env bash
# Sets up what a fresh machine lacks, builds the two programs of the release
# preset and restores the example file in a temporary directory, which is
# listed and then removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target dezarple zarple >/dev/null
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/HELLO.ASC "$work/"
cd "$work"
status=0
"$root/build/release/dezarple" hello || status=$?
echo
echo "exit status: $status; restored in $work (removed when this script ends):"
ls -l --time-style=+%Y-%m-%d\ %H:%M:%S "$work"
exit "$status"
