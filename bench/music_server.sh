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

. "$top/bench/before_after.sh"
build_before_after "$top" "$build" "$revision" "$(nproc)"
python3 "$top/bench/music_server.py" --build "before=$build-before" --build "after=$build" --runs "${RUNS:-2}"
