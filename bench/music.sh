#!/usr/bin/env bash
# The music's figures: what each OPL emulator costs to synthesise a minute of
# the song (and its levels there), how the shipped Woody model's render
# compares with the Nuked model's (level per order position, loudness
# envelope, spectrograms as PNG files), then infoview's CPU share and peak
# memory over the whole show with and without sound. Takes about three
# minutes. bench/music_server.sh measures the show through a sound server.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build-music}
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target music_synth_bench infoview -j"$(nproc)" >/dev/null
echo "== one minute of the song, offline at 44.1 kHz mono"
"$build/bench/music_synth_bench" 60
echo
echo "== one pass of the song: Woody's render beside Nuked's"
"$build/bench/music_synth_bench" --compare nuked woody
if command -v sox >/dev/null; then
    for e in nuked woody; do
        "$build/bench/music_synth_bench" 20 --wav $e "$build/song-$e.wav" >/dev/null
        sox "$build/song-$e.wav" -n trim 0 12 spectrogram -x 1200 -y 400 -z 90 -t "$e" -o "$build/song-$e.png"
    done
    echo "spectrograms of the first 12 s: $build/song-nuked.png $build/song-woody.png"
fi
echo
echo "== the whole show in an 80x25 pty"
python3 "$top/bench/music_show_cpu.py" --build "$build"
