#!/bin/sh
# How much larger the mapped-text file is than its source, for random bytes
# and for text (this project's own sources).
# Usage: bench/overhead.sh [ZARPLE]   (default: build/release/zarple)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
zarple=${1:-$top/build/release/zarple}
[ -x "$zarple" ] || { echo "no zarple at $zarple; build it or name it" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

report() {  # label source
  "$zarple" --date "01/01/2000 00:00:00" --name SOURCE -o "$work/out.ASC" "$2" >/dev/null
  awk -v label="$1" -v in_size="$(wc -c <"$2")" -v out_size="$(wc -c <"$work/out.ASC")" 'BEGIN {
    printf "%-28s %10d -> %10d bytes  %+7.2f%%\n", label, in_size, out_size,
           (out_size - in_size) * 100 / in_size }'
}

for size in 1024 65536 1048576 16777216; do
  head -c "$size" /dev/urandom >"$work/random.bin"
  report "random bytes, $size" "$work/random.bin"
done

find "$top/app" "$top/common" "$top/mapped_text" "$top/platform" "$top/restore" \
  -name '*.[ch]pp' | LC_ALL=C sort | xargs cat >"$work/text.txt"
report "text, 1 copy of the sources" "$work/text.txt"
for i in 1 2 3 4 5 6 7; do cat "$work/text.txt" "$work/text.txt" >"$work/more.txt"; mv "$work/more.txt" "$work/text.txt"; done
report "text, 128 copies" "$work/text.txt"
report "text, examples/hello.txt" "$top/examples/hello.txt"
