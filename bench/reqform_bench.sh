#!/usr/bin/env bash
# reqform's figures: fade times and bytes, the whole run, processor time
# while a field waits, time from the last Enter to the record on disk.
#   bench/reqform_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target reqform reqform_core console test_harness -j"$(nproc)" >/dev/null

# The fade is wrapped at link time (its C++ symbol) so each one can be timed.
bench=$build/bench-reqform
g++ -std=c++17 -O2 -I"$top" -I"$build" "$top/bench/reqform_bench.cpp" -o "$bench" \
    -Wl,--wrap=_Z12palette_fadesRA256_K4rgb6 \
    "$build/reqform/libreqform_core.a" "$build/console/libconsole.a" \
    "$build/tests/harness/libtest_harness.a" $(pkg-config --libs vterm)
"$bench" "$build/reqform/reqform"
