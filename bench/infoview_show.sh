#!/usr/bin/env bash
# infoview's figures: the whole show's wall time against its delays, bytes
# sent to the terminal and per spinner frame, peak resident memory.
#   bench/infoview_show.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target infoview infoview_show console test_harness -j"$(nproc)" >/dev/null

bench=$build/bench-infoview-show
g++ -std=c++17 -O2 -I"$top" -I"$build" "$top/bench/infoview_show.cpp" -o "$bench" \
    "$build/infoview/libinfoview_show.a" "$build/console/libconsole.a" \
    "$build/tests/harness/libtest_harness.a" $(pkg-config --libs vterm)
"$bench" "$build/infoview/infoview"
