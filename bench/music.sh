#!/usr/bin/env bash
# The music's figures: what each OPL emulator costs to synthesise a minute of
# the song (and its levels there), then infoview's CPU share and peak memory
# over the whole show with and without sound. Takes about three minutes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build-music}
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target music_synth_bench infoview -j"$(nproc)" >/dev/null
echo "== one minute of the song, offline at 44.1 kHz mono"
"$build/bench/music_synth_bench" 60
echo
echo "== the whole show in an 80x25 pty"
python3 "$top/bench/music_show_cpu.py" --build "$build"
