#!/usr/bin/env bash
# The built-in song's figures on the emulators that matter: the program's own
# player on the Nuked and the Woody model (the song as the program renders
# it), and Debian's adplay on the same two models from the plain .hsc the
# build installs (the song as any HSC player renders it). Prints peak, RMS,
# RMS per pattern, the strongest narrow line above 8 kHz for the whole mix
# and for the hi-hat alone, and how close each render's envelope is to the
# program's own Nuked render. Leaves the WAV files and sox spectrograms in
# OUT for a look.
#
#   bench/song_figures.sh [OUT]        (default: BUILD_DIR/song-figures)
#
# Needs adplay, sox and python3-numpy (apt-get install adplay sox python3-numpy).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=${1:-$build/song-figures}
for tool in adplay sox /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target music_synth_bench infoview_music -j"$(nproc)" >/dev/null
mkdir -p "$out"
figures=(/usr/bin/python3 "$top/bench/song_figures.py")
hsc=$build/infoview/show_song.hsc
seconds=64  # one pass (63.3 s) and the lead-in

# adplay ticks at 18.2 a second, the program at the PC timer's 18.2065. The
# Nuked model in adplay renders stereo only: the figures read the left channel.
adplay_render() {  # EMULATOR SONG.hsc OUT.wav
    adplay -q -O disk -d "$3" --stereo --16bit -f 44100 -o -e "$1" "$2" >/dev/null 2>&1
}

for e in nuked woody; do
    "$build/infoview/music_synth_bench" $seconds --wav $e "$out/program-$e.wav" >/dev/null
    adplay_render $e "$hsc" "$out/adplay-$e.wav"
done
"${figures[@]}" solo 8 "$hsc" "$out/hat.hsc"
for e in nuked woody; do adplay_render $e "$out/hat.hsc" "$out/hat-$e.wav"; done

echo "== the whole song, one pass"
"${figures[@]}" --compare program-nuked="$out/program-nuked.wav" program-woody="$out/program-woody.wav" \
    adplay-nuked="$out/adplay-nuked.wav@18.2" adplay-woody="$out/adplay-woody.wav@18.2"
echo
echo "== the hi-hat alone (voice 8 of the .hsc, through adplay)"
"${figures[@]}" hat-nuked="$out/hat-nuked.wav@18.2" hat-woody="$out/hat-woody.wav@18.2"

for f in program-nuked program-woody hat-nuked; do
    sox "$out/$f.wav" -n remix 1 trim 0 16 spectrogram -x 1600 -y 513 -t "$f" -o "$out/$f.png"
done
echo
echo "WAV files and spectrograms in $out"
