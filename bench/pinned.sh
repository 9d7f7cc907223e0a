#!/usr/bin/env bash
# Both programs, and zarple -d, pinned to 1, 2, 4 and all processors, on
# random data and text, with two builds side by side in one run: what a user
# on a loaded laptop sees, and what the threads add on a free machine.
#
#   bench/pinned.sh AFTER_DIR [BEFORE_DIR]
#
# Each DIR holds a dezarple and a zarple (for example build/release). Times
# are medians of RUNS runs (default 5) from a warm page cache, the two builds
# in turn, each run writing a fresh output; SOURCE_MIB (default 128) sets the source's size,
# CPU_SETS (default "0 0-1 0-3 0-N") the processors, as taskset takes them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
after=$(cd "${1:?a build directory}" && pwd)
before=${2:+$(cd "$2" && pwd)}
runs=${RUNS:-5}
mib=${SOURCE_MIB:-128}
work=${WORK:-$root/build/bench-pinned}/$mib
all=$(nproc)

(cd "$root" && cmake --preset release -DDEZARPLE_BUILD_BENCH=ON > /dev/null &&
    cmake --build --preset release --target make_source > /dev/null)
make_source=$root/build/release/bench/make_source
mkdir -p "$work"
cd "$work"

for kind in random text; do
    [ -s "$kind.bin" ] || "$make_source" "$kind" $((mib * 1024 * 1024)) "$kind.bin"
    [ -s "$kind.ASC" ] || "$after/zarple" -q -c --name OUT.BIN --date "01/02/2000 03:04:06" "$kind.bin" > "$kind.ASC"
done

# One run's wall time in nanoseconds of COMMAND pinned to CPUS; CLEAN runs
# before it, untimed.
timed() {  # CPUS CLEAN COMMAND...
    local cpus=$1 clean=$2
    shift 2
    eval "$clean"
    local start end
    start=$(date +%s%N)
    taskset -c "$cpus" "$@" > /dev/null
    end=$(date +%s%N)
    echo $((end - start))
}

median() { sort -n | awk -v n="$runs" '{t[NR] = $1} END {printf "%.4f", t[int((n + 1) / 2)] / 1e9}'; }

printf '%-7s %-22s %5s %10s %10s %8s\n' data program cpus after_s before_s before/after
for kind in random text; do
    for cpus in ${CPU_SETS:-0 0-1 0-3 0-$((all - 1))}; do
        count=$(taskset -c "$cpus" nproc)
        for program in dezarple zarple "zarple -d"; do
            case $program in
                dezarple) clean="rm -f OUT.BIN"; args=("$kind");;
                zarple) clean="rm -f out.ASC"; args=(-q -o out.ASC "$kind.bin");;
                "zarple -d") clean="rm -f OUT.BIN"; args=(-q -d "$kind.ASC");;
            esac
            read -r -a words <<< "$program"
            # The two builds in turn, so that a drift of the machine's speed,
            # or the write-back of earlier outputs, falls on both alike.
            after_times=() before_times=()
            for ((i = 0; i < runs; i++)); do
                after_times+=("$(timed "$cpus" "$clean" "$after/${words[0]}" "${words[@]:1}" "${args[@]}")")
                if [ -n "$before" ]; then
                    before_times+=("$(timed "$cpus" "$clean" "$before/${words[0]}" "${words[@]:1}" "${args[@]}")")
                fi
            done
            a=$(printf '%s\n' "${after_times[@]}" | median)
            if [ -n "$before" ]; then
                b=$(printf '%s\n' "${before_times[@]}" | median)
                ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", b / a}')
            else
                b=-; ratio=-
            fi
            printf '%-7s %-22s %5s %10s %10s %8s\n' "$kind" "$program" "$count" "$a" "$b" "$ratio"
        done
    done
done
rm -f OUT.BIN out.ASC
