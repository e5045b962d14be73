#!/usr/bin/env bash
# The soak runs at full count, with their figures: each signal at 20 moments
# of each program, 200 runs of keyboard garbage, 32 forms finishing at once.
#   bench/soak_full.sh [BUILD_DIR [JOBS]]     (default: build, every core)
# SEED=n repeats a run's random choices.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
jobs=${2:-$(nproc)}
seed=${SEED:-$(date +%s)}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target signal_soak garbage_soak concurrency_soak -j"$(nproc)" >/dev/null

soak=$build/tests/soak
status=0
timed() {
    local start=$SECONDS
    "$@" || status=1
    echo "  ($((SECONDS - start)) s)"
}
timed "$soak/signal_soak" 20 "$jobs" "$seed"
timed "$soak/garbage_soak" 200 "$jobs" "$seed"
timed "$soak/concurrency_soak" 32
exit $status
