#!/usr/bin/env bash
# Small files, whole programs on one processor, each beside its peer in the
# same run: one file of SMALL_BYTES restored and mapped, beside base64 -d and
# base64 on it; a batch of SMALL_FILES of them restored by one zarple -d -C
# run and mapped by one zarple run, beside shell loops of base64 -d and
# base64; and a shell loop of dezarple, beside the loop of base64 -d. The
# inputs lie in one directory of 3 x SMALL_FILES entries (the sources, their
# mapped texts and their base64 texts), which dezarple's name look-up reads.
# Prints a Markdown table on standard output, progress on standard error.
#
# Every timed run writes into a new file or a new, empty directory: an
# output in place would cost a truncation that flatters the peers. The
# commands alternate (A B A B ...) so that a drift of the machine's speed
# moves both; the ratio is taken run by run and its median shown.
#
# Settings (environment):
#   BUILD_DIR       a build with the programs and bench/measure (default
#                   build/release, built here unless it has them)
#   CPU             the processor everything is pinned to (taskset -c; default:
#                   the first this process may use)
#   SMALL_FILES=10000  SMALL_BYTES=4096
#   RUNS=5          runs of each batch figure; ONE_RUNS=9 rounds of the
#                   one-file figures, each the median of ONE_EACH=21 runs
#   WORK_ROOT       where its directory is made (default build/); KEEP=1
#                   leaves it
#
#   CPU=7 bench/small.sh               # about three minutes
#   CPU=3 RUNS=3 SMALL_FILES=2000 bench/small.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

fail() {
    echo "small.sh: $*" >&2
    exit 2
}
note() { echo "small.sh: $*" >&2; }

count_setting() {  # NAME VALUE MIN MAX
    [[ $2 =~ ^[0-9]{1,9}$ ]] && ((10#$2 >= $3 && 10#$2 <= $4)) || fail "$1 must be a whole number from $3 to $4, not '$2'"
    echo $((10#$2))
}
allowed=$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)
cpu=$(count_setting CPU "${CPU:-${allowed%%[,-]*}}" 0 4095)
files=$(count_setting SMALL_FILES "${SMALL_FILES:-10000}" 1 99999)
bytes=$(count_setting SMALL_BYTES "${SMALL_BYTES:-4096}" 1 $((16 * 1024 * 1024)))
runs=$(count_setting RUNS "${RUNS:-5}" 1 1000)
one_runs=$(count_setting ONE_RUNS "${ONE_RUNS:-9}" 1 1000)
one_each=$(count_setting ONE_EACH "${ONE_EACH:-21}" 1 10000)
taskset -c "$cpu" true 2> /dev/null || fail "cannot pin to processor $cpu here"

if [ -n "${BUILD_DIR:-}" ]; then
    build=$(cd "$BUILD_DIR" && pwd)
else
    build=$root/build/release
    if [ ! -x "$build/bench/measure" ] || [ ! -x "$build/zarple" ]; then
        note "building build/release (release, benchmarks on) ..."
        (cd "$root" && cmake --preset release -DDEZARPLE_BUILD_BENCH=ON > /dev/null &&
            cmake --build --preset release --target dezarple zarple make_source measure > /dev/null)
    fi
fi
dezarple=$build/dezarple zarple=$build/zarple measure=$build/bench/measure make_source=$build/bench/make_source
for program in "$dezarple" "$zarple" "$measure" "$make_source"; do
    [ -x "$program" ] || fail "no $program; build with -DDEZARPLE_BUILD_BENCH=ON or name BUILD_DIR"
done

work_root=${WORK_ROOT:-$root/build}
mkdir -p "$work_root"
work=$(mktemp -d "$work_root/small.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then note "keeping $work"; else trap 'rm -rf -- "$work"' EXIT; fi
cd "$work"

# --- Inputs ------------------------------------------------------------------

note "$files files of $bytes bytes, pinned to processor $cpu"
"$make_source" random $((files * bytes)) all.bin > /dev/null
mkdir in
(cd in && split -b "$bytes" -a 5 -d ../all.bin f)
rm -f all.bin
sources=(in/f?????)
taskset -c "$cpu" "$zarple" -q -C in "${sources[@]}"
for f in "${sources[@]}"; do base64 "$f" > "$f.b64"; done
mapped=(in/f?????.ASC)
[ "${#mapped[@]}" = "$files" ] || fail "zarple mapped ${#mapped[@]} files of $files"
sums_of() { (cd "$1" && find . -maxdepth 1 -type f -name 'f?????' -printf '%f\n' | LC_ALL=C sort | xargs cat | cksum); }
source_sums=$(sums_of in)
one=f$(printf '%05d' $((files / 2)))

# --- Timing --------------------------------------------------------------------

# "SECONDS PEAK_KIB" of one run of COMMAND in the new, empty directory DIR.
once() {  # DIR COMMAND...
    local dir=$1
    shift
    rm -rf -- "./$dir"
    mkdir -- "./$dir"
    (cd "$dir" && taskset -c "$cpu" "$measure" 1 --out /dev/null -- "$@") || fail "$* failed"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Runs A and B in turn, RUNS times each; sets a_s, b_s (median seconds),
# a_kib, b_kib (largest peak) and ratio (the median of A/B, run by run).
declare a_s b_s a_kib b_kib ratio
paired_batch() {  # A_DIR B_DIR -- A... -- B...
    local a_dir=$1 b_dir=$2 a=() b=() i ta tb ka kb line
    shift 3
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    local as=() bs=() rs=()
    a_kib=0 b_kib=0
    for ((i = 0; i < runs; i++)); do
        line=$(once "$a_dir" "${a[@]}")
        read -r ta ka <<< "$line"
        line=$(once "$b_dir" "${b[@]}")
        read -r tb kb <<< "$line"
        as+=("$ta") bs+=("$tb") rs+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.4f", x / y}')")
        ((ka > a_kib)) && a_kib=$ka
        ((kb > b_kib)) && b_kib=$kb
    done
    a_s=$(printf '%s\n' "${as[@]}" | median)
    b_s=$(printf '%s\n' "${bs[@]}" | median)
    ratio=$(printf '%s\n' "${rs[@]}" | median)
}

# The same for one file: each side the median of ONE_EACH runs, the output
# named FRESH removed before each run (outside the time), ONE_RUNS rounds.
paired_one() {  # A_FRESH B_FRESH -- A... -- B...
    local a_fresh=$1 b_fresh=$2 a=() b=() i ta tb ka kb line
    shift 3
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    local as=() bs=() rs=()
    a_kib=0 b_kib=0
    rm -rf one && mkdir one
    for ((i = 0; i < one_runs; i++)); do
        line=$(cd one && taskset -c "$cpu" "$measure" "$one_each" --fresh "$a_fresh" --out "$a_out" -- "${a[@]}") ||
            fail "${a[*]} failed"
        read -r ta ka <<< "$line"
        line=$(cd one && taskset -c "$cpu" "$measure" "$one_each" --fresh "$b_fresh" --out "$b_out" -- "${b[@]}") ||
            fail "${b[*]} failed"
        read -r tb kb <<< "$line"
        as+=("$ta") bs+=("$tb") rs+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.4f", x / y}')")
        ((ka > a_kib)) && a_kib=$ka
        ((kb > b_kib)) && b_kib=$kb
    done
    a_s=$(printf '%s\n' "${as[@]}" | median)
    b_s=$(printf '%s\n' "${bs[@]}" | median)
    ratio=$(printf '%s\n' "${rs[@]}" | median)
}

rows=()
row() {  # WHAT COMMAND PEER GOAL
    rows+=("$(printf '| %s | %s | %s | %s | %s | %s | %s | %s |' "$1" "$2" "$a_s" "$a_kib" "$3" "$b_s" "$ratio" "$4")")
}

# One file. base64 writes to standard output, into a new file each run.
note "one file of $bytes bytes ..."
a_out=/dev/null b_out=o paired_one "$one" o -- "$dezarple" "../in/$one.ASC" -- base64 -d "../in/$one.b64"
row "restore one file" "dezarple ../in/$one.ASC" "base64 -d" "at most 1.2"
a_out=/dev/null b_out=o paired_one "$one" o -- "$zarple" -q -d -C . "../in/$one.ASC" -- base64 -d "../in/$one.b64"
row "restore one file" "zarple -d" "base64 -d" "at most 1.2"
a_out=/dev/null b_out=o paired_one "$one.ASC" o -- "$zarple" -q -C . "../in/$one" -- base64 "../in/$one"
row "map one file" "zarple" "base64" "at most 1.5"

# The batches. Loops run one file at a time from ../in into the directory
# they run in.
loop_b64='for f in ../in/f?????"$1"; do b=${f##*/}; base64 $2 "$f" > "${b%.b64}" || exit 1; done'
loop_dz='for f in ../in/f?????.ASC; do "$1" "$f" > /dev/null || exit 1; done'
note "a batch of $files restored ..."
paired_batch out dec -- "$zarple" -q -d -C . "${mapped[@]/#/../}" -- bash -c "$loop_b64" _ .b64 -d
[ "$(sums_of out)" = "$source_sums" ] || fail "zarple -d -C did not restore the small files"
[ "$(sums_of dec)" = "$source_sums" ] || fail "base64 -d did not restore the small files"
row "restore $files files" "zarple -d -C out, one run" "loop of base64 -d" "at most 0.05"
note "a batch of $files mapped ..."
paired_batch map enc -- "$zarple" -q -C . "${sources[@]/#/../}" -- bash -c "$loop_b64" _ "" ""
[ "$(ls map | wc -l)" = "$files" ] || fail "zarple did not map the small files"
row "map $files files" "zarple -C map, one run" "loop of base64" "at most 0.1"
note "a loop of dezarple over $files ..."
paired_batch dzloop dec -- bash -c "$loop_dz" _ "$dezarple" -- bash -c "$loop_b64" _ .b64 -d
[ "$(sums_of dzloop)" = "$source_sums" ] || fail "dezarple did not restore the small files"
row "restore $files files" "loop of dezarple" "loop of base64 -d" "at most 1.3"

echo "## Small files: $files of $bytes bytes, pinned to processor $cpu"
echo
echo "Random data; the inputs in one directory of $(ls in | wc -l) entries. Seconds are medians (one file: the median"
echo "of $one_each runs, $one_runs rounds; a batch: $runs runs); the ratio is the command's time over its peer's, the"
echo "median of the pairs; peak is the largest resident size of the command's runs (a loop: of its shell and programs)."
echo
echo "| work | command | seconds | peak KiB | peer | peer seconds | ratio | goal |"
echo "|---|---|---:|---:|---|---:|---:|---|"
printf '%s\n' "${rows[@]}"
