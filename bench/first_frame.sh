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

cmake -S "$top" -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target infoview -j"$jobs" >/dev/null

rm -rf "$build-before-src"
mkdir -p "$build-before-src"
git -C "$top" archive "$revision" | tar -x -C "$build-before-src"
cmake -S "$build-before-src" -B "$build-before" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build-before" --target infoview -j"$jobs" >/dev/null

echo "before: $revision ($(git -C "$top" rev-parse --short "$revision")), after: this tree"
python3 "$top/bench/first_frame.py" --build "before=$build-before" --build "after=$build" --runs "${RUNS:-10}"
