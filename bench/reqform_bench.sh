#!/usr/bin/env bash
# reqform's figures: fade times and bytes, the whole run, processor time
# while a field waits, time from the last Enter to the record on disk.
#   bench/reqform_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target reqform_bench -j"$(nproc)" >/dev/null
"$build/bench/reqform_bench" "$build/reqform/reqform"
