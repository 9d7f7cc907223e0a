#!/usr/bin/env bash
# The benchmark table, in one run, as Markdown on standard output (progress
# on standard error):
#   1. dezarple, zarple and zarple -d pinned to one, two, four and all
#      processors, beside dd (bs=128K, file to file), base64 and base64 -d
#      pinned alike, on random data and text, with the ratios;
#   2. the decoding cores in memory at each vector level, and the encoding
#      core (Google Benchmark, on one processor);
#   3. a batch of small files: restored by one zarple -d -C run and mapped by
#      one zarple run, beside shell loops of base64 -d and base64, and shell
#      loops of dezarple, zarple and zarple -d, one file at a time.
# It builds the release configuration with the benchmarks, unless BUILD_DIR
# names a build that has them, and makes its inputs with bench/make_source.
#
# Everything it writes goes into a new directory of its own under WORK_ROOT
# (build/ by default), removed at the end unless KEEP=1. Every timed run
# writes a new output: an output in place would cost a truncation, and spare
# the peers the allocation of a new file.
#
# Settings (environment):
#   RUNS=5          runs of each timed command; the median is shown
#   SOURCE_MIB=64   size of the random and the text source
#   CPU_SETS        the processor sets, as taskset takes them (default: the
#                   first 1, 2 and 4 processors this process may use, and
#                   all of them); each is clipped to the processors there
#                   are, and a set with none of them becomes as many of the
#                   first ones, so that a small machine runs every table
#   SMALL_FILES=10000  files in the batch (0: no batch); SMALL_BYTES=4096
#   SMALL_RUNS=3    runs of each batch figure
#   SMALL_CPUS      processors for the batch (default: the largest set)
#   CORE_MIN_TIME=0.3  seconds Google Benchmark spends on each core figure
#   CORE_FILTER     which core figures (a regular expression of their names)
#
#   bench/table.sh > table.md                        # about five minutes
#   RUNS=3 SOURCE_MIB=32 CPU_SETS="8 8-9 8-11 0-14" SMALL_CPUS=8-14 bench/table.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

fail() {
    echo "table.sh: $*" >&2
    exit 2
}
note() { echo "table.sh: $*" >&2; }

count_setting() {  # NAME VALUE MIN MAX
    [[ $2 =~ ^[0-9]{1,9}$ ]] && ((10#$2 >= $3 && 10#$2 <= $4)) || fail "$1 must be a whole number from $3 to $4, not '$2'"
    echo $((10#$2))
}
runs=$(count_setting RUNS "${RUNS:-5}" 1 1000)
source_mib=$(count_setting SOURCE_MIB "${SOURCE_MIB:-64}" 1 65536)
small_files=$(count_setting SMALL_FILES "${SMALL_FILES:-10000}" 0 100000)
small_bytes=$(count_setting SMALL_BYTES "${SMALL_BYTES:-4096}" 1 $((64 * 1024 * 1024)))
small_runs=$(count_setting SMALL_RUNS "${SMALL_RUNS:-3}" 1 1000)
core_min_time=${CORE_MIN_TIME:-0.3}
[[ $core_min_time =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "CORE_MIN_TIME must be a number of seconds, not '$core_min_time'"
core_filter=${CORE_FILTER:-'^(core/[a-z]+/[a-z0-9]+/|encode/[a-z]+/(1processors|count-only|write-only)/)'}
cpu_list_form='^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$'

# --- Processor sets --------------------------------------------------------

expand_cpus() {  # LIST -> one processor number a line
    local part from to
    local IFS=,
    for part in $1; do
        from=${part%-*} to=${part#*-}
        seq $((10#$from)) $((10#$to))
    done
}

# Fails here, in this shell, on a list that expand_cpus would not take.
check_cpus() {  # SETTING LIST
    local part from to
    [[ $2 =~ $cpu_list_form ]] || fail "$1: '$2' is not a list of processors such as 0, 0-3 or 1,3"
    local IFS=,
    for part in $2; do
        from=${part%-*} to=${part#*-}
        ((${#from} <= 4 && ${#to} <= 4 && 10#$to < 4096)) || fail "$1: no processor $part here"
        ((10#$from <= 10#$to)) || fail "$1: the range $part runs backwards"
    done
}

allowed=$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)
[[ $allowed =~ $cpu_list_form ]] || fail "cannot read the processors this process may use"
mapfile -t allowed_cpus < <(expand_cpus "$allowed")
all=${#allowed_cpus[@]}

join_cpus() { local IFS=,; echo "$*"; }
# 0,1,2,3,8 as 0-3,8
short_cpus() {
    tr , '\n' <<< "$1" | awk 'NR > 1 && $1 == last + 1 { last = $1; next }
        { if (NR > 1) printf "%s%s,", first, (last > first ? "-" last : ""); first = last = $1 }
        END { printf "%s%s\n", first, (last > first ? "-" last : "") }'
}

# SET clipped to the processors this process may use, as a list for taskset.
clip() {
    local wanted kept=() cpu
    mapfile -t wanted < <(expand_cpus "$1")
    for cpu in "${wanted[@]}"; do
        if [[ " ${allowed_cpus[*]} " == *" $cpu "* && " ${kept[*]} " != *" $cpu "* ]]; then kept+=("$cpu"); fi
    done
    if ((${#kept[@]} == 0)); then
        local n=${#wanted[@]}
        ((n <= all)) || n=$all
        kept=("${allowed_cpus[@]:0:n}")
    fi
    join_cpus "${kept[@]}"
}

if [ -n "${CPU_SETS:-}" ]; then
    read -r -a asked <<< "$CPU_SETS"
else
    asked=("${allowed_cpus[0]}")
    for n in 2 4 "$all"; do
        if ((n <= all)); then asked+=("$(join_cpus "${allowed_cpus[@]:0:n}")"); fi
    done
fi
((${#asked[@]} > 0)) || fail "CPU_SETS names no set"
cpu_sets=()
for set in "${asked[@]}"; do
    check_cpus CPU_SETS "$set"
    clipped=$(clip "$set")
    if [[ " ${cpu_sets[*]} " != *" $clipped "* ]]; then cpu_sets+=("$clipped"); fi
done
largest=${cpu_sets[0]}
for set in "${cpu_sets[@]}"; do
    if (($(expand_cpus "$set" | wc -l) > $(expand_cpus "$largest" | wc -l))); then largest=$set; fi
done
if [ -n "${SMALL_CPUS:-}" ]; then
    check_cpus SMALL_CPUS "$SMALL_CPUS"
    small_cpus=$(clip "$SMALL_CPUS")
else
    small_cpus=$largest
fi
cpu_count() { expand_cpus "$1" | wc -l; }

# --- Build -----------------------------------------------------------------

if [ -n "${BUILD_DIR:-}" ]; then
    build=$(cd "$BUILD_DIR" && pwd)
else
    note "building build/release (release, benchmarks on) ..."
    (cd "$root" && cmake --preset release -DDEZARPLE_BUILD_BENCH=ON > /dev/null &&
        cmake --build --preset release --target dezarple zarple make_source measure core_bench > /dev/null)
    build=$root/build/release
fi
dezarple=$build/dezarple
zarple=$build/zarple
make_source=$build/bench/make_source
measure=$build/bench/measure
core_bench=$build/bench/core_bench
for program in "$dezarple" "$zarple" "$make_source" "$measure" "$core_bench"; do
    [ -x "$program" ] || fail "no $program: build with -DDEZARPLE_BUILD_BENCH=ON or name another BUILD_DIR"
done

# --- Work directory --------------------------------------------------------

work_root=${WORK_ROOT:-$root/build}
mkdir -p "$work_root"
work=$(mktemp -d "$work_root/bench-table.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'cd / && rm -rf -- "$work"' EXIT
cd "$work"
note "working in $work"

mib=$((1024 * 1024))
stamp=(--name OUT.BIN --date "01/02/2000 03:04:06")
size_of() { stat -c %s "$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }
ratio() { awk -v peer="$1" -v own="$2" 'BEGIN { printf "%.2fx", peer / own }'; }  # how many times faster

# Sets seconds and peak (KiB) of COMMAND pinned to CPUS, median of the runs; FRESH is
# removed before each run, OUT takes standard output.
timed() {  # CPUS OUT FRESH COMMAND...
    local cpus=$1 out=$2 fresh=$3
    shift 3
    local got
    got=$("$measure" "$runs" --out "$out" --fresh "$fresh" -- taskset -c "$cpus" "$@") || fail "$* failed"
    read -r seconds peak <<< "$got"
}

# --- 1. Whole programs, pinned ---------------------------------------------

for kind in random text; do
    "$make_source" "$kind" $((source_mib * mib)) "$kind.bin"
    "$zarple" -q -o "$kind.ASC" "${stamp[@]}" "$kind.bin"
    base64 "$kind.bin" > "$kind.b64"
    cat "$kind.bin" "$kind.ASC" "$kind.b64" > /dev/null  # into the page cache
done

echo "## Whole programs, pinned with taskset"
echo
echo "Sources of $source_mib MiB; median of $runs runs, each writing a new file; MB/s of the source (restored or"
echo "mapped) bytes. dd copies the program's input (bs=128K, file to file); base64 -d restores the same source from"
echo "its base64 form, base64 maps it. A ratio is the peer's time over the program's: above 1, the program is faster."
echo
echo "| data | CPUs | command | input MB | seconds | MB/s | peak KiB | vs dd | vs base64 |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|"
for kind in random text; do
    source_bytes=$(size_of "$kind.bin")
    asc_bytes=$(size_of "$kind.ASC")
    b64_bytes=$(size_of "$kind.b64")
    for cpus in "${cpu_sets[@]}"; do
        n=$(cpu_count "$cpus")
        note "$kind on processors $cpus"
        timed "$cpus" /dev/null copy dd if="$kind.ASC" of=copy bs=128K status=none; dd_asc_s=$seconds dd_asc_kib=$peak
        timed "$cpus" /dev/null copy dd if="$kind.bin" of=copy bs=128K status=none; dd_src_s=$seconds dd_src_kib=$peak
        timed "$cpus" b64.out b64.out base64 -d "$kind.b64"; b64d_s=$seconds b64d_kib=$peak
        timed "$cpus" b64.out b64.out base64 "$kind.bin"; b64_s=$seconds b64_kib=$peak
        timed "$cpus" /dev/null OUT.BIN "$dezarple" "$kind.ASC"; dz_s=$seconds dz_kib=$peak
        cmp -s OUT.BIN "$kind.bin" || fail "dezarple did not restore $kind.bin"
        timed "$cpus" /dev/null OUT.BIN "$zarple" -q -d "$kind.ASC"; zd_s=$seconds zd_kib=$peak
        cmp -s OUT.BIN "$kind.bin" || fail "zarple -d did not restore $kind.bin"
        timed "$cpus" /dev/null out.ASC "$zarple" -q -o out.ASC "${stamp[@]}" "$kind.bin"; z_s=$seconds z_kib=$peak
        cmp -s out.ASC "$kind.ASC" || fail "zarple did not map $kind.bin as before"
        rm -f copy b64.out OUT.BIN out.ASC
        row() {  # COMMAND INPUT_BYTES SECONDS PEAK_KIB VS_DD VS_BASE64
            printf '| %s | %s (%s) | %s | %s | %.4f | %s | %s | %s | %s |\n' "$kind" "$n" "$(short_cpus "$cpus")" "$1" "$(mb "$2")" "$3" \
                "$(rate "$source_bytes" "$3")" "$4" "$5" "$6"
        }
        row "dezarple" "$asc_bytes" "$dz_s" "$dz_kib" "$(ratio "$dd_asc_s" "$dz_s")" "$(ratio "$b64d_s" "$dz_s")"
        row "zarple -d" "$asc_bytes" "$zd_s" "$zd_kib" "$(ratio "$dd_asc_s" "$zd_s")" "$(ratio "$b64d_s" "$zd_s")"
        row "zarple" "$source_bytes" "$z_s" "$z_kib" "$(ratio "$dd_src_s" "$z_s")" "$(ratio "$b64_s" "$z_s")"
        row "dd, mapped file" "$asc_bytes" "$dd_asc_s" "$dd_asc_kib" - -
        row "dd, source" "$source_bytes" "$dd_src_s" "$dd_src_kib" - -
        row "base64 -d" "$b64_bytes" "$b64d_s" "$b64d_kib" - -
        row "base64" "$source_bytes" "$b64_s" "$b64_kib" - -
    done
done
rm -f random.bin text.bin random.ASC text.ASC random.b64 text.b64

# --- 2. The cores in memory -------------------------------------------------

one_cpu=${cpu_sets[0]%%[-,]*}
note "the cores in memory, on processor $one_cpu"
taskset -c "$one_cpu" "$core_bench" --benchmark_min_time="$core_min_time" --benchmark_filter="$core_filter" \
    --benchmark_format=json > core.json 2> core.err || { cat core.err >&2; fail "core_bench failed"; }
echo
echo "## The cores in memory, on one processor"
echo
echo "GB/s (10^9 bytes a second) of mapped text read by the decoding core at each vector level, and of source read"
echo "by the encoding core (whole, and its two passes alone); 1 MiB stays in the caches, 16 MiB does not."
echo "A level this processor lacks shows as -."
echo
# Google Benchmark's JSON, a field a line: each figure's name comes first.
awk '
    function field() { v = $0; sub(/^[^:]*: */, "", v); sub(/,$/, "", v); gsub(/"/, "", v); return v }
    function take(name,   part, key, group) {
        split(name, part, "/")
        if (part[3] == "1processors") part[3] = "whole"
        key = part[2] "|" part[4]
        if (!(key in seen)) { seen[key] = 1; keys[++nkeys] = key }
        group = part[1]
        if (!((group, part[3]) in known)) { known[group, part[3]] = 1; names[group, ++count[group]] = part[3] }
        at = group SUBSEP key SUBSEP part[3]
        value[at] = "-"
    }
    /^ *"benchmarks":/ { inside = 1 }
    inside && /^ *"name":/ { take(field()) }
    inside && /^ *"bytes_per_second":/ && !failed[at] { value[at] = sprintf("%.2f", field() / 1e9) }
    inside && /^ *"error_occurred": *true/ { value[at] = "-"; failed[at] = 1 }
    function table(group, title,   i, k) {
        if (!count[group]) return
        printf "| core | data | size |"
        for (i = 1; i <= count[group]; i++) printf " %s |", names[group, i]
        printf "\n|---|---|---|"
        for (i = 1; i <= count[group]; i++) printf "---:|"
        printf "\n"
        for (k = 1; k <= nkeys; k++) {
            split(keys[k], kp, "|")
            if (!((group, keys[k], names[group, 1]) in value)) continue
            printf "| %s | %s | %s |", title, kp[1], kp[2]
            for (i = 1; i <= count[group]; i++) {
                v = value[group, keys[k], names[group, i]]
                printf " %s |", v == "" ? "-" : v
            }
            printf "\n"
        }
        printf "\n"
    }
    END { table("core", "decoding"); table("encode", "encoding") }
' core.json
rm -f core.json core.err

# --- 3. Small files -------------------------------------------------------------

((small_files > 0)) || exit 0
note "$small_files files of $small_bytes bytes, on processors $small_cpus"
"$make_source" random $((small_files * small_bytes)) all.bin
mkdir src
(cd src && split -b "$small_bytes" -a 5 -d ../all.bin f)
rm -f all.bin
sums_of() { (cd "$1" && find . -type f -printf '%f\n' | LC_ALL=C sort | xargs cat | cksum); }
source_sums=$(sums_of src)

# Median seconds of a command pinned to SMALL_CPUS, in a new directory DIR
# each run (made before the clock starts).
batch() {  # DIR COMMAND...
    local dir=$1 times=() i start end
    shift
    for ((i = 0; i < small_runs; i++)); do
        rm -rf -- "./$dir"
        mkdir -- "./$dir"
        start=$(date +%s%N)
        taskset -c "$small_cpus" "$@" > /dev/null || fail "$* failed"
        end=$(date +%s%N)
        times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v n="$small_runs" '{t[NR] = $1} END {printf "%.3f", t[int((n + 1) / 2)] / 1e9}'
}
# One file at a time, from directory FROM into the directory the command
# runs in: PROGRAM FILE, its output in place.
loop='cd "$1" && shift && for f in ../"$1"/*; do "${@:2}" "$f" || exit 1; done'
# base64 writes to standard output, into a file of the same name.
loop_b64='cd "$1" && for f in ../"$2"/*; do base64 $3 "$f" > "${f##*/}" || exit 1; done'

files=(src/f*)
map_s=$(batch map "$zarple" -q -C map "${files[@]}")
b64_s=$(batch enc bash -c "$loop_b64" _ enc src "")
z_loop_s=$(batch zloop bash -c "$loop" _ zloop src "$zarple" -q -C .)
mapped=(map/*)
[ "${#mapped[@]}" = "$small_files" ] || fail "zarple mapped ${#mapped[@]} files of $small_files"
restore_s=$(batch out "$zarple" -q -d -C out "${mapped[@]}")
[ "$(sums_of out)" = "$source_sums" ] || fail "zarple -d -C did not restore the small files"
b64d_s=$(batch dec bash -c "$loop_b64" _ dec enc -d)
[ "$(sums_of dec)" = "$source_sums" ] || fail "base64 -d did not restore the small files"
dz_loop_s=$(batch dzloop bash -c "$loop" _ dzloop map "$dezarple")
[ "$(sums_of dzloop)" = "$source_sums" ] || fail "dezarple did not restore the small files"
zd_loop_s=$(batch zdloop bash -c "$loop" _ zdloop map "$zarple" -q -d -C .)
[ "$(sums_of zdloop)" = "$source_sums" ] || fail "zarple -d did not restore the small files one at a time"
[ "$(ls zloop | wc -l)" = "$small_files" ] || fail "a loop of zarple did not map the small files"
[ "$(ls src | wc -l)" = "$small_files" ] || fail "the small files' directory holds more than them"
rm -rf -- ./src ./map ./enc ./zloop ./out ./dec ./dzloop ./zdloop

echo "## $small_files small files of $small_bytes bytes"
echo
echo "Random data, pinned to processors $(short_cpus "$small_cpus"); median of $small_runs runs, each into a new, empty"
echo "directory. The ratio is the shell loop's time over the command's: above 1, the command is faster."
echo
echo "| work | command | seconds | ms a file | peer | peer seconds | vs peer |"
echo "|---|---|---:|---:|---|---:|---:|"
small_row() {  # WORK COMMAND SECONDS PEER PEER_SECONDS
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" \
        "$(awk -v s="$3" -v n="$small_files" 'BEGIN { printf "%.3f", s * 1000 / n }')" "$4" "$5" "$(ratio "$5" "$3")"
}
small_row restore "zarple -d -C out, one run" "$restore_s" "loop of base64 -d" "$b64d_s"
small_row map "zarple -C map, one run" "$map_s" "loop of base64" "$b64_s"
small_row restore "loop of dezarple" "$dz_loop_s" "loop of base64 -d" "$b64d_s"
small_row restore "loop of zarple -d" "$zd_loop_s" "loop of base64 -d" "$b64d_s"
small_row map "loop of zarple" "$z_loop_s" "loop of base64" "$b64_s"
