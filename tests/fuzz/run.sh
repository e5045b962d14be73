#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs them all at once,
# each for FUZZ_SECONDS (default 60), starting from the kept inputs under
# tests/fuzz/corpus/. Prints each target's executions and findings, and
# exits non-zero when any target found an input that breaks it.
#   FUZZ_SECONDS=N    time per target
#   FUZZ_TARGETS="a b" only these targets
#   FUZZ_BUILD_DIR=D  build directory (default build-fuzz)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"key_decoder field_editor request_record console_screen formatter"}

# -fno-sanitize-recover: undefined behaviour stops the run like a crash,
# so libFuzzer keeps the input.
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DSANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target $(for t in $targets; do echo "fuzz_$t"; done) >/dev/null

out=$build/fuzz-runs
pids=()
for t in $targets; do
    # The growing corpus lives in the build directory; the kept inputs
    # in the tree are only read.
    mkdir -p "$out/$t/corpus" "$out/$t/findings"
    rm -f "$out/$t/findings"/*
    (cd "$out/$t" && exec "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/$t/findings/" \
        "$out/$t/corpus" "$top/tests/fuzz/corpus/$t" >"$out/$t/log" 2>&1) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
printf '%-16s %12s %10s %8s %8s %9s\n' target executions exec/s coverage corpus findings
for t in $targets; do
    log=$out/$t/log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    findings=$(find "$out/$t/findings" -type f | wc -l)
    printf '%-16s %12s %10s %8s %8s %9s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${corp:-?}" "$findings"
    if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then
        status=1
        echo "  $t: see $log" >&2
        for f in "$out/$t/findings"/*; do
            [ -e "$f" ] && echo "  keep as a regression case: cp $f $top/tests/fuzz/corpus/$t/" >&2
        done
    fi
done
exit $status
