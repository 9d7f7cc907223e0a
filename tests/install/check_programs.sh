#!/usr/bin/env bash
# check_programs.sh BIN_DIR VERSION
# Runs installed programs the way a user would, each in a fresh directory:
# the banner shows VERSION, dezarple restores the small file kept beside this
# script byte for byte and dates it, and, when BIN_DIR holds zarple, a file of
# every byte value survives zarple then dezarple.
set -euo pipefail

bin=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C

fail() { echo "FAIL: $*" >&2; exit 1; }

# Usage: the banner with the version, the usage text, status 1.
mkdir "$work/usage"
status=0
(cd "$work/usage" && "$bin/dezarple" >out 2>err) || status=$?
[ "$status" -eq 1 ] || fail "dezarple without an argument ended with $status, not 1"
head -n 1 "$work/usage/out" | grep -q "^DEZARPLE $version " ||
  fail "banner does not show version $version: $(head -n 1 "$work/usage/out")"
grep -q "^Where fname is the name of the .ASC file$" "$work/usage/out" || fail "no usage text"
[ ! -s "$work/usage/err" ] || fail "usage wrote to the error stream: $(cat "$work/usage/err")"
[ "$(ls -A "$work/usage" | sort | tr '\n' ' ')" = "err out " ] || fail "usage left files behind"

# A restore: found ignoring case, every byte kept, dated from its stamp.
mkdir "$work/restore"
cp "$here/HELLO.ASC" "$work/restore/"
status=0
(cd "$work/restore" && "$bin/dezarple" hello >out 2>err) || status=$?
[ "$status" -eq 0 ] || fail "dezarple hello ended with $status: $(cat "$work/restore/err")"
[ "$(tail -n 2 "$work/restore/out")" = "$(printf 'Opening HELLO.ASC\nWriting HELLO.BIN')" ] ||
  fail "unexpected progress lines: $(tail -n 2 "$work/restore/out")"
[ ! -s "$work/restore/err" ] || fail "restore wrote to the error stream: $(cat "$work/restore/err")"
printf 'Hello, world!\n\000\032\r' >"$work/expected"
cmp "$work/expected" "$work/restore/HELLO.BIN" || fail "HELLO.BIN differs from its source"
# 06/15/2021 12:34:56 in UTC.
[ "$(stat -c %Y "$work/restore/HELLO.BIN")" = 1623760496 ] ||
  fail "HELLO.BIN is dated $(stat -c %y "$work/restore/HELLO.BIN")"

if [ -e "$bin/zarple" ]; then
  status=0
  "$bin/zarple" --help >"$work/help" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "zarple --help ended with $status"
  grep -q "$version" "$work/help" || fail "zarple --help does not show version $version"

  # Every byte value, runs and text, over several lines.
  mkdir "$work/source" "$work/copy"
  {
    for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done
    for i in $(seq 1 200); do printf 'line %d of a text\r\n' "$i"; done
    head -c 3000 /dev/zero
  } >"$work/source/sample.bin"
  touch -d '2020-02-29 10:20:31' "$work/source/sample.bin"
  status=0
  (cd "$work/source" && "$bin/zarple" -o "$work/SAMPLE.ASC" sample.bin >out 2>err) || status=$?
  [ "$status" -eq 0 ] || fail "zarple ended with $status: $(cat "$work/source/err")"
  status=0
  (cd "$work/copy" && "$bin/dezarple" ../SAMPLE.ASC >out 2>err) || status=$?
  [ "$status" -eq 0 ] || fail "dezarple of zarple's file ended with $status: $(cat "$work/copy/err")"
  cmp "$work/source/sample.bin" "$work/copy/sample.bin" || fail "round trip changed the bytes"
  # The stamp keeps even seconds: 10:20:31 comes back as 10:20:30.
  [ "$(stat -c %Y "$work/copy/sample.bin")" = 1582971630 ] ||
    fail "round trip dated the file $(stat -c %y "$work/copy/sample.bin")"
fi
echo "programs in $bin: ok"
