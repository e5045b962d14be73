#!/usr/bin/env bash
# How soon the show gets going (bench/first_frame.py): this tree beside an
# earlier revision, with no sound server, a silent server socket and, where
# Debian's pulseaudio is installed, a server of its own.
#
#   bench/first_frame.sh [REVISION]     REVISION defaults to main; RUNS=N runs per case (10)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build-first-frame}
revision=${1:-main}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

. "$top/bench/before_after.sh"
build_before_after "$top" "$build" "$revision" "$jobs"
python3 "$top/bench/first_frame.py" --build "before=$build-before" --build "after=$build" --runs "${RUNS:-10}"
