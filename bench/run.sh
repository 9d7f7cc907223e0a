#!/usr/bin/env bash
# The whole-program benchmark: builds the release configuration with the
# benchmarks, makes its inputs with zarple, and prints
#   1. dezarple against cat to /dev/null, cat to a file, dd to a file and
#      base64 -d on inputs of about 256 MiB, random data and text, with the
#      ratios;
#   2. zarple against base64 encoding the same source of about 256 MiB to a
#      file, random data and text, with the ratios;
#   3. dezarple and zarple on random data from 1 MiB to 1 GiB, to show the
#      cost is linear;
#   4. the decoding and encoding cores in memory (Google Benchmark).
# Every time is the median of RUNS runs from a warm page cache; peak memory
# is the largest resident size of those runs. Outputs go to the disk's page
# cache under WORK (build/bench-data by default), each run to a new file.
#
#   bench/run.sh                 # about four minutes
#   RUNS=9 SIZES="1 1024" bench/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD:-$root/build/bench}
work=${WORK:-$root/build/bench-data}
runs=${RUNS:-5}
sizes=${SIZES:-"1 4 16 64 256 1024"}
table_mib=${TABLE_MIB:-256}

echo "Building $build (Release, benchmarks on) ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDEZARPLE_BUILD_BENCH=ON \
      -DDEZARPLE_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target dezarple zarple make_source measure core_bench > /dev/null

dezarple=$build/dezarple
zarple=$build/zarple
make_source=$build/bench/make_source
measure=$build/bench/measure
mkdir -p "$work"
cd "$work"

mib=$((1024 * 1024))
size_of() { stat -c %s "$1"; }

# A mapped-text file of KIND data, restored as OUT.BIN; its source has
# SOURCE_BYTES bytes.
make_mapped() {  # KIND SOURCE_BYTES OUTPUT
    "$make_source" "$1" "$2" source.bin
    "$zarple" source.bin -o "$3" --name OUT.BIN --date "01/02/2000 03:04:06" > /dev/null
    rm -f source.bin
}

# Source bytes that give a mapped-text file of about TARGET bytes.
source_for() {  # KIND TARGET_BYTES
    make_mapped "$1" $((4 * mib)) sample.asc
    local mapped
    mapped=$(size_of sample.asc)
    rm -f sample.asc
    echo $(($2 * 4 * mib / mapped))
}

# "SECONDS PEAK_KIB" of a command, median of the runs.
timed() { "$measure" "$runs" "$@"; }

rate() {  # BYTES SECONDS -> MB/s
    awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'
}

ratio() {  # SECONDS_OTHER SECONDS_DEZARPLE -> speed of dezarple / speed of other
    awk -v o="$1" -v d="$2" 'BEGIN { printf "%.2f", o / d }'
}

row() {  # LABEL INPUT_BYTES SECONDS PEAK_KIB RATIO (the kind from the loop)
    printf "%-7s %-22s %10.1f %10.4f %10s %12s %14s\n" "$kind" "$1" "$(awk -v b="$2" 'BEGIN { print b / 1e6 }')" \
        "$3" "$(rate "$2" "$3")" "$4" "$5"
}

echo
echo "== dezarple beside cat and base64 -d, inputs of about $table_mib MiB, median of $runs runs =="
printf "%-7s %-22s %10s %10s %10s %12s %14s\n" data command "input MB" seconds "MB/s" "peak KiB" "dezarple/this"
for kind in random text; do
    make_mapped "$kind" "$(source_for "$kind" $((table_mib * mib)))" "$kind.asc"
    input=$(size_of "$kind.asc")
    # A base64 file of the same size, of random bytes, wrapped as base64 wraps.
    "$make_source" random $((input * 3 / 4 * 76 / 77)) b64.source
    base64 b64.source > "$kind.b64"
    rm -f b64.source
    b64_input=$(size_of "$kind.b64")
    cat "$kind.asc" "$kind.b64" > /dev/null  # into the page cache

    read -r d_s d_kib < <(timed --out /dev/null --fresh OUT.BIN -- "$dezarple" "$kind.asc")
    read -r n_s n_kib < <(timed --out /dev/null -- cat "$kind.asc")
    read -r f_s f_kib < <(timed --out copy.asc --fresh copy.asc -- cat "$kind.asc")
    # cat copies file to file inside the kernel (copy_file_range); dd moves
    # the bytes through a buffer, the least a decoder has to do.
    read -r u_s u_kib < <(timed --out /dev/null --fresh copy.asc -- dd if="$kind.asc" of=copy.asc bs=128K status=none)
    read -r b_s b_kib < <(timed --out b64.out --fresh b64.out -- base64 -d "$kind.b64")
    rm -f copy.asc b64.out

    row "dezarple FILE" "$input" "$d_s" "$d_kib" "1.00"
    row "cat FILE > /dev/null" "$input" "$n_s" "$n_kib" "$(ratio "$n_s" "$d_s")"
    row "cat FILE > COPY" "$input" "$f_s" "$f_kib" "$(ratio "$f_s" "$d_s")"
    row "dd FILE to COPY" "$input" "$u_s" "$u_kib" "$(ratio "$u_s" "$d_s")"
    # base64 -d reads a file of its own, so its ratio compares rates.
    row "base64 -d FILE.b64" "$b64_input" "$b_s" "$b_kib" \
        "$(awk -v bi="$b64_input" -v bs="$b_s" -v di="$input" -v ds="$d_s" 'BEGIN { printf "%.2f", (di / ds) / (bi / bs) }')"
    rm -f "$kind.b64" OUT.BIN
    [ "$kind" = text ] || rm -f "$kind.asc"
done
rm -f text.asc

echo
echo "== zarple beside base64, sources of $table_mib MiB, median of $runs runs =="
printf "%-7s %-22s %10s %10s %10s %12s %14s\n" data command "source MB" seconds "MB/s" "peak KiB" "zarple/this"
for kind in random text; do
    "$make_source" "$kind" $((table_mib * mib)) "$kind.bin"
    source_bytes=$(size_of "$kind.bin")
    cat "$kind.bin" > /dev/null
    read -r z_s z_kib < <(timed --out /dev/null --fresh out.asc -- \
        "$zarple" "$kind.bin" -o out.asc --name OUT.BIN --date "01/02/2000 03:04:06")
    read -r b_s b_kib < <(timed --out out.b64 --fresh out.b64 -- base64 "$kind.bin")
    rm -f out.asc out.b64 "$kind.bin"
    row "zarple FILE -o OUT" "$source_bytes" "$z_s" "$z_kib" "1.00"
    row "base64 FILE > OUT" "$source_bytes" "$b_s" "$b_kib" "$(ratio "$b_s" "$z_s")"
done

echo
echo "== dezarple on random data by size, median of $runs runs =="
printf "%10s %12s %10s %10s %10s %12s\n" "source MiB" "input MB" seconds "MB/s" "ns/byte" "peak KiB"
for size in $sizes; do
    make_mapped random $((size * mib)) series.asc
    input=$(size_of series.asc)
    cat series.asc > /dev/null
    read -r s kib < <(timed --out /dev/null --fresh OUT.BIN -- "$dezarple" series.asc)
    printf "%10s %12.1f %10.4f %10s %10.3f %12s\n" "$size" "$(awk -v b="$input" 'BEGIN{print b/1e6}')" "$s" \
        "$(rate "$input" "$s")" "$(awk -v b="$input" -v s="$s" 'BEGIN{print s * 1e9 / b}')" "$kib"
    rm -f series.asc OUT.BIN
done

echo
echo "== zarple on random data by size, median of $runs runs =="
printf "%10s %10s %10s %10s %12s\n" "source MiB" seconds "MB/s" "ns/byte" "peak KiB"
for size in $sizes; do
    "$make_source" random $((size * mib)) series.bin
    cat series.bin > /dev/null
    read -r s kib < <(timed --out /dev/null --fresh series.asc -- \
        "$zarple" series.bin -o series.asc --name OUT.BIN --date "01/02/2000 03:04:06")
    bytes=$((size * mib))
    printf "%10s %10.4f %10s %10.3f %12s\n" "$size" "$s" "$(rate "$bytes" "$s")" \
        "$(awk -v b="$bytes" -v s="$s" 'BEGIN{print s * 1e9 / b}')" "$kib"
    rm -f series.bin series.asc
done

echo
echo "== the cores in memory: mapped text read (core/), source read (encode/) per second (1 MiB = 2^20 bytes) =="
"$build/bench/core_bench" --benchmark_min_time=0.3 2>&1 | grep -E '^(core|encode|Benchmark|---)'

