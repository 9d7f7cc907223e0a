#!/bin/sh
# How much larger the mapped-text file is than its source, for random bytes
# and for text (this project's own sources and prose), with the default
# printable codes and with --8bit, and what the printable file costs beside
# the smallest one.
# Usage: bench/overhead.sh [ZARPLE]   (default: build/release/zarple)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
zarple=${1:-$top/build/release/zarple}
[ -x "$zarple" ] || { echo "no zarple at $zarple; build it or name it" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-34s %10s %10s %8s %10s %8s %8s %s\n' source bytes default overhead --8bit overhead cost 7-bit
report() {  # label source
  "$zarple" -f --date "01/01/2000 00:00:00" --name SOURCE -o "$work/seven.ASC" "$2" >/dev/null
  "$zarple" -f --8bit --date "01/01/2000 00:00:00" --name SOURCE -o "$work/eight.ASC" "$2" >/dev/null
  printable=no
  LC_ALL=C grep -q '[^ -~]' "$work/seven.ASC" || printable=yes
  awk -v label="$1" -v in_size="$(wc -c <"$2")" -v seven="$(wc -c <"$work/seven.ASC")" \
      -v eight="$(wc -c <"$work/eight.ASC")" -v printable="$printable" 'BEGIN {
    printf "%-34s %10d %10d %+7.2f%% %10d %+7.2f%% %+7.2f%% %s\n", label, in_size, seven,
           (seven - in_size) * 100 / in_size, eight, (eight - in_size) * 100 / in_size,
           (seven - eight) * 100 / eight, printable }'
}

copies() {  # count file: the file that many times over, in $work/copies
  : >"$work/copies"
  i=0
  while [ "$i" -lt "$1" ]; do cat "$2" >>"$work/copies"; i=$((i + 1)); done
}

for size in 1024 65536 1048576 16777216; do
  head -c "$size" /dev/urandom >"$work/random.bin"
  report "random bytes, $size" "$work/random.bin"
done

find "$top/threads" "$top/format" "$top/decode" "$top/encode" "$top/platform" "$top/restore" "$top/dezarple" "$top/zarple" \
  -name '*.[ch]pp' | LC_ALL=C sort | xargs cat >"$work/text.txt"
report "C++, the project's sources" "$work/text.txt"
copies 128 "$work/text.txt"
report "C++, 128 copies" "$work/copies"
report "ASCII, examples/hello.txt" "$top/examples/hello.txt"
copies 64 "$top/tests/zarple/fixtures/prose.txt"
report "ASCII prose, 64 copies" "$work/copies"
report "UTF-8 Markdown, README.md" "$top/README.md"
copies 64 "$top/tests/zarple/fixtures/accents.txt"
report "UTF-8 accented prose, 64 copies" "$work/copies"
