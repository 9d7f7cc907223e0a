#!/bin/sh
# Builds the libFuzzer targets with clang under ASan and UBSan (any report
# stops the run) in build/fuzz and runs each for SECONDS (default 60), all
# at once. New inputs collect in build/fuzz/corpus/<target>; a crash is
# saved as build/fuzz/crashes/<target>/crash-* and makes this script fail.
#
#   fuzz/run-fuzzers.sh [SECONDS] [TARGET...]
set -eu

seconds=${1:-60}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
targets=${*:-decode stamp_name round_trip}

mkdir -p "$build"
fuzzers=
for target in $targets; do fuzzers="$fuzzers ${target}_fuzzer"; done
# shellcheck disable=SC2086  # one word per target
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DDEZARPLE_BUILD_FUZZ=ON -DDEZARPLE_BUILD_TESTS=OFF -DDEZARPLE_WERROR=ON &&
    cmake --build "$build" -j "$(nproc)" --target $fuzzers; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    echo "building the fuzz targets failed" >&2
    exit 1
fi
echo "fuzzing$fuzzers for $seconds s each"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=
for target in $targets; do
    work=$build/corpus/$target
    crashes=$build/crashes/$target
    mkdir -p "$work" "$crashes"
    dict=
    [ -f "$root/fuzz/$target.dict" ] && dict=-dict=$root/fuzz/$target.dict
    seeds="$root/fuzz/corpus/$target $build/fuzz/seeds/$target"
    [ -d "$root/fuzz/regressions/$target" ] && seeds="$seeds $root/fuzz/regressions/$target"
    # shellcheck disable=SC2086  # the seed directories are separate words
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$crashes/" $dict "$work" $seeds \
        >"$build/$target.log" 2>&1 &
    pids="$pids $!:$target"
done

failed=0
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    if wait "$pid"; then
        echo "$target: $(grep -E '^Done' "$build/$target.log")"
    else
        failed=1
        echo "$target: FAILED, see $build/$target.log and $build/crashes/$target/" >&2
        tail -n 40 "$build/$target.log" >&2
    fi
done
exit $failed
