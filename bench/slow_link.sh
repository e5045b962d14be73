#!/usr/bin/env bash
# Both programs read through a thin link (at once, and at 1,000,000, 125,000,
# 7,000 and 1,200 bytes per second unless RATES says otherwise): when the
# terminal had read everything against the unthrottled run, the longest frame
# in transit, reqform's first prompt and each fade as the terminal saw it,
# infoview's typed-line lag and which pictures it showed whole; reqform also
# in front of a terminal whose own palette carries the fades. The slowest
# rate takes minutes.
#   bench/slow_link.sh [BUILD_DIR] [reqform|infoview|both] [RATES]   (default: build, both,
#                                                                    1000000,125000,7000,1200)
#   SLOW_LINK_PROGRAMS=DIR runs DIR/reqform and DIR/infoview instead of the build's.
#   SLOW_LINK_DUMP=DIR keeps each run's bytes and read times there.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
build=$(cd "$build" && pwd)
cmake --build "$build" --target slow_link_bench -j"$(nproc)" >/dev/null
programs=${SLOW_LINK_PROGRAMS:-}
reqform=${programs:+$programs/reqform}
infoview=${programs:+$programs/infoview}
"$build/bench/slow_link_bench" "${reqform:-$build/reqform/reqform}" "${infoview:-$build/infoview/infoview}" \
    "${2:-both}" "${3:-1000000,125000,7000,1200}"
