#!/usr/bin/env bash
# infoview's figures: the whole show's wall time against its delays, bytes
# sent to the terminal and per spinner frame, peak resident memory.
#   bench/infoview_show.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target infoview_show_bench -j"$(nproc)" >/dev/null
"$build/bench/infoview_show_bench" "$build/infoview/infoview"
