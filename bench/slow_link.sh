#!/usr/bin/env bash
# Both programs read through a thin link (1,000,000, 125,000 and 7,000 bytes per
# second, and at once): wall time, bytes, and each fade as the terminal saw it;
# reqform also in front of a terminal whose own palette carries the fades.
#   bench/slow_link.sh [BUILD_DIR] [reqform|infoview|both]     (default: build, both)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
build=$(cd "$build" && pwd)
cmake --build "$build" --target slow_link_bench -j"$(nproc)" >/dev/null
"$build/bench/slow_link_bench" "$build/reqform/reqform" "$build/infoview/infoview" "${2:-both}"
