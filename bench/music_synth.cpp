// Renders the built-in song offline on each of AdPlug's OPL2 emulators and
// prints what a minute of it costs in CPU time, with its peak and RMS level.
//
//   music_synth_bench [SECONDS] [--wav EMULATOR FILE]
//
// With --wav, only that emulator runs and its output is also written as a
// mono 16-bit WAV file, for sox or any other analysis.
#include <adplug/hsc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"

namespace {

constexpr unsigned rate = 44100;

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void put_le(std::FILE *f, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc((value >> (8 * i)) & 0xFF, f);
}

void write_wav(const char *path, const std::vector<short> &samples) {
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    unsigned data = static_cast<unsigned>(samples.size() * 2);
    std::fputs("RIFF", f), put_le(f, 36 + data, 4), std::fputs("WAVEfmt ", f);
    put_le(f, 16, 4), put_le(f, 1, 2), put_le(f, 1, 2), put_le(f, rate, 4), put_le(f, rate * 2, 4);
    put_le(f, 2, 2), put_le(f, 16, 2), std::fputs("data", f), put_le(f, data, 4);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 60;
    const char *wav_emulator = nullptr, *wav_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wav") == 0 && i + 2 < argc) {
            wav_emulator = argv[++i];
            wav_path = argv[++i];
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    std::printf("%-10s %12s %12s %10s %10s\n", "emulator", "cpu s/min", "x realtime", "peak dBFS",
                "rms dBFS");
    for (opl_emulator e :
         {opl_emulator::nuked, opl_emulator::woody, opl_emulator::ken, opl_emulator::tatsuyuki}) {
        if (wav_emulator && std::strcmp(wav_emulator, emulator_name(e)) != 0) continue;
        std::unique_ptr<Copl> chip = make_chip(e, rate);
        ChscPlayer player(chip.get());
        if (!load_song(player, show_song, show_song_size)) {
            std::fprintf(stderr, "the song does not load\n");
            return 1;
        }
        song_renderer r;
        renderer_start(r, *chip, player, rate);
        std::vector<short> out(static_cast<size_t>(seconds * rate));
        double start = cpu_seconds();
        for (size_t at = 0; at < out.size(); at += 1024)
            render_song(r, out.data() + at, static_cast<unsigned>(std::min<size_t>(1024, out.size() - at)));
        double spent = cpu_seconds() - start;
        double peak = 0, sum = 0;
        for (short s : out) {
            peak = std::max(peak, std::fabs(static_cast<double>(s)));
            sum += static_cast<double>(s) * s;
        }
        double rms = std::sqrt(sum / out.size());
        std::printf("%-10s %12.3f %12.4f %10.2f %10.2f\n", emulator_name(e), spent * 60 / seconds,
                    spent / seconds, 20 * std::log10(peak / 32768), 20 * std::log10(rms / 32768));
        if (wav_path) write_wav(wav_path, out);
    }
    return 0;
}
