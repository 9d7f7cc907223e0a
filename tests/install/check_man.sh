#!/usr/bin/env bash
# check_man.sh VERSION PAGE...
# Each manual page formats without a single warning, carries VERSION, and
# names every phrase that PAGE's list beside this script holds (one a line):
# the messages and options that users look up.
set -euo pipefail

version=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

for page in "$@"; do
  name=$(basename "$page")
  [ -s "$page" ] || fail "$page is missing or empty"
  ! grep -n '@[A-Za-z_]*@' "$page" || fail "$name still holds a placeholder"
  head -n 1 "$page" | grep -q "^\.TH .*\"[a-z]* $version\"" || fail "$name: .TH does not carry version $version"

  for device in ps utf8 ascii; do
    groff -ww -man -T"$device" -z "$page" >"$work/out" 2>"$work/err" || fail "groff -T$device failed on $name"
    [ ! -s "$work/err" ] || fail "groff -ww -T$device warns on $name: $(cat "$work/err")"
  done

  if command -v man >/dev/null; then
    for locale in C C.UTF-8; do
      LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >"$work/man" 2>"$work/err" ||
        fail "man -l failed on $name under $locale"
      [ ! -s "$work/err" ] || fail "man -l warns on $name under $locale: $(cat "$work/err")"
      for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES COPYRIGHT "SEE ALSO"; do
        grep -q "^$section\$" "$work/man" || fail "$name has no $section section under $locale"
      done
    done
  fi

  # The notice names the holder that LICENSE names.
  holder=$(sed -n 's/^Copyright (c) //p' "$here/../../LICENSE")
  [ -n "$holder" ] || fail "LICENSE has no copyright line"
  groff -man -Tascii -P-cbu -rLL=2000n "$page" 2>/dev/null | grep -qF "Copyright (C) $holder." ||
    fail "$name has no notice: Copyright (C) $holder."

  phrases="$here/$name.phrases"
  if [ -f "$phrases" ]; then
    # One paragraph a line, so that no phrase is split by a line break.
    groff -man -Tascii -P-cbu -rLL=2000n "$page" >"$work/text" 2>/dev/null
    while IFS= read -r phrase; do
      [ -z "$phrase" ] && continue
      grep -qF -- "$phrase" "$work/text" || fail "$name does not mention: $phrase"
    done <"$phrases"
  fi
  echo "$name: ok"
done
