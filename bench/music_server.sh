#!/usr/bin/env bash
# The show's sound through a real PulseAudio server (Debian pulseaudio and
# pulseaudio-utils), this tree side by side with an earlier revision in one
# run: CPU share of infoview and of the server over whole shows, peak memory,
# and the time to the sound line and the first frame with no server, with a
# server and with a socket that never answers. Takes about eight minutes.
#
#   bench/music_server.sh [REVISION]     REVISION defaults to main
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build-music}
revision=${1:-main}
before_src=$build-before-src
before_build=$build-before

cmake -S "$top" -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target infoview -j"$(nproc)" >/dev/null

rm -rf "$before_src"
mkdir -p "$before_src"
git -C "$top" archive "$revision" | tar -x -C "$before_src"
cmake -S "$before_src" -B "$before_build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$before_build" --target infoview -j"$(nproc)" >/dev/null

echo "before: $revision ($(git -C "$top" rev-parse --short "$revision")), after: this tree"
python3 "$top/bench/music_server.py" --build "before=$before_build" --build "after=$build" --runs "${RUNS:-2}"
