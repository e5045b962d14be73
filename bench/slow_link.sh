#!/usr/bin/env bash
# Both programs behind a thin link: the terminal reads their output no
# faster than a rate (one way), and its answers and keys go back no faster
# either (both ways), as over a modem or a serial line. Each configuration
# runs RUNS times; a row per run, the configuration's medians, and at the end
# a Markdown table of the medians.
#
# Configurations: the harness's emulator (vterm) unthrottled and at each of
# RATES one way and both ways; a VT102 (answers its primary attributes as
# "CSI ? 6 c" and the cursor position, TERM=xterm-256color, no COLORTERM) and
# a silent terminal (answers nothing, TERM=xterm-256color) unthrottled and at
# 1200 one way; and one that answers as xterm does (its 35-byte primary
# attributes, the colour questions) and whose own palette carries the fades,
# unthrottled, at 125000, 7000 and 1200 one way and at 1200 both ways. The
# other terminals run only at those of their rates that RATES names.
#
# The figures of a run:
#   wall         when the terminal had read the program's last byte (answers
#                echoed after the end not counted), and against the median of
#                the same terminal's unthrottled runs; for infoview also
#                against the show's own delays, 69,105 ms
#   first frame  ms until the opening picture's first row is on the screen
#                (infoview), or the form's first glyph (reqform)
#   questions    primary device attributes (ESC [ c, 3 bytes) and cursor
#                position reports (ESC [ 6 n, 4 bytes) as % of every byte the
#                program wrote; start-up: those before its first screen frame,
#                pacing: the rest
#   answers      answer bytes sent back (keys typed not counted) over the wall
#                time, and the most in any one second, also as a share of a
#                1,200 B/s return path
#   pictures     infoview: whether the terminal showed each picture whole at
#                the end of a read, and at what second it first did
#   spinner      infoview: bytes of the typing phase over the spinner steps
#                drawn in it (see watch_typing in slow_link.cpp)
#   typed-line lag  infoview: how late each info line was whole against the
#                unthrottled run
#   prompt, fades  reqform: when the first prompt was on screen, each fade's
#                passes that reached the terminal and over how long
#   strays       what a shell would read after the program ended, the answers
#                on their way back arrived, and a second passed
#
#   bench/slow_link.sh [BUILD_DIR]
#   WHICH=reqform|infoview|both (both)   RATES=R,R... (125000,7000,1200)
#   RUNS=N (3)   JOBS=N runs at once (1: timing is the point)
#   ONLY=WORDS,WORDS... only the configurations whose name holds one of them
#                (e.g. "vterm 1200 both"), with their terminal's unthrottled one
#   SLOW_LINK_PROGRAMS=DIR runs DIR/reqform and DIR/infoview instead of the build's.
#   SLOW_LINK_DUMP=DIR keeps each run's bytes, read times and answers there.
# An infoview run takes 70 s and more; the whole table at one job, hours.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
build=$(cd "$build" && pwd)
cmake --build "$build" --target slow_link_bench -j"$(nproc)" >/dev/null
programs=${SLOW_LINK_PROGRAMS:-}
if [ -n "$programs" ]; then programs=$(cd "$programs" && pwd); fi
reqform=${programs:+$programs/reqform}
infoview=${programs:+$programs/infoview}
"$build/bench/slow_link_bench" "${reqform:-$build/reqform/reqform}" "${infoview:-$build/infoview/infoview}" \
    "${WHICH:-both}" "${RATES:-125000,7000,1200}" "${RUNS:-3}" "${JOBS:-1}" "${ONLY:-}"
