// Renders the built-in song offline on each of AdPlug's OPL2 emulators and
// prints what a minute of it costs in CPU time, with its peak and RMS level.
//
//   music_synth_bench [SECONDS] [--wav EMULATOR FILE]
//   music_synth_bench --compare EMULATOR EMULATOR [SECONDS]
//
// With --wav, only that emulator runs and its output is also written as a
// mono 16-bit WAV file, for sox or any other analysis. With --compare, the
// two renders are set side by side: the level of each order position of the
// song on both, and how closely their loudness envelopes follow each other.
#include <adplug/hsc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"

namespace {

constexpr unsigned rate = 44100;

// Counts processor time of the whole process, so time spent waiting or running other programs
// stays out of the figures. Only differences between two calls are used.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Writes the lowest byte first whatever the host's byte order: 44100 (0xAC44) in four bytes goes
// out as 44 AC 00 00.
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
    // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make the 36.
    std::fputs("RIFF", f), put_le(f, 36 + data, 4), std::fputs("WAVEfmt ", f);
    // A format chunk of 16 bytes: PCM, one channel, the sample rate, then bytes per second at two
    // bytes a sample.
    put_le(f, 16, 4), put_le(f, 1, 2), put_le(f, 1, 2), put_le(f, rate, 4), put_le(f, rate * 2, 4);
    put_le(f, 2, 2), put_le(f, 16, 2), std::fputs("data", f), put_le(f, data, 4);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
}

opl_emulator emulator_named(const char *name) {
    for (opl_emulator e :
         {opl_emulator::nuked, opl_emulator::woody, opl_emulator::ken, opl_emulator::tatsuyuki})
        if (std::strcmp(name, emulator_name(e)) == 0) return e;
    std::fprintf(stderr, "no emulator \"%s\" (nuked, woody, ken, tatsuyuki)\n", name);
    std::exit(2);
}

// Decibels relative to full scale: 32768 gives 0 and 16384 about -6.02. The floor keeps silence
// finite, at about -270 dB, so differences between two levels can still be computed.
double db(double level) {
    return 20 * std::log10(std::max(level, 1e-9) / 32768);
}

// A render in blocks, each block marked with the order position it began in.
struct marked_render {
    std::vector<short> samples;
    // One entry for each block of samples; entry k covers samples from k * block up to (k + 1) *
    // block.
    std::vector<unsigned> order_at_block;
};

constexpr unsigned block = 441;  // 10 ms

marked_render render_marked(opl_emulator e, double seconds) {
    std::unique_ptr<Copl> chip = make_chip(e, rate);
    ChscPlayer player(chip.get());
    if (!load_song(player, show_song, show_song_size)) {
        std::fprintf(stderr, "the song does not load\n");
        std::exit(1);
    }
    song_renderer r;
    renderer_start(r, *chip, player, rate);
    marked_render out;
    // Rounds down to whole blocks, so every render_song call below has a full block to fill: 0.025
    // s is 1102 samples, cut to 882.
    out.samples.resize(static_cast<size_t>(seconds * rate) / block * block);
    for (size_t at = 0; at < out.samples.size(); at += block) {
        // Read before the block is rendered, so a position that changes inside a block is first
        // marked on the next one.
        out.order_at_block.push_back(player.getorder());
        render_song(r, out.samples.data() + at, block);
    }
    return out;
}

// RMS over 50 ms windows every 10 ms.
std::vector<double> envelope(const std::vector<short> &samples) {
    std::vector<double> out;
    // Each window spans five blocks (2205 samples) and must fit whole: one second has 100 blocks
    // and yields 96 windows. Shorter input than one window yields none.
    for (size_t at = 0; at + 5 * block <= samples.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + 5 * block; ++i) sum += double(samples[i]) * samples[i];
        out.push_back(std::sqrt(sum / (5 * block)));
    }
    return out;
}

// Pearson's coefficient: means are subtracted and the spread divided out, so a constant gain
// between the two envelopes does not change it. Both need at least one value and some variation.
double correlation(const std::vector<double> &a, const std::vector<double> &b) {
    size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i)
        ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
    return ab / std::sqrt(aa * bb);
}

int compare(opl_emulator a, opl_emulator b, double seconds) {
    marked_render ra = render_marked(a, seconds), rb = render_marked(b, seconds);
    std::printf("%-6s %-8s %12s %12s %9s\n", "order", "pattern", emulator_name(a), emulator_name(b),
                "diff dB");
    auto rms_of = [](const std::vector<short> &s, size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / std::max<size_t>(1, to - from));
    };
    double worst = 0;
    size_t from = 0;
    // Runs one step past the last block so that the final run is printed too; the bounds test
    // comes first and keeps that step from reading the vector. Orders 0, 0, 1 print blocks 0-1 at
    // k = 2 and block 2 at k = 3.
    for (size_t k = 1; k <= ra.order_at_block.size(); ++k) {
        if (k < ra.order_at_block.size() && ra.order_at_block[k] == ra.order_at_block[from]) continue;
        unsigned order = ra.order_at_block[from];
        // The boundaries come from the first render and are applied to both, so each row compares
        // the same stretch of time.
        double la = db(rms_of(ra.samples, from * block, k * block)),
               lb = db(rms_of(rb.samples, from * block, k * block));
        worst = std::max(worst, std::fabs(la - lb));
        std::printf("%-6u %-8u %9.2f dB %9.2f dB %+9.2f\n", order,
                    static_cast<unsigned>(show_song[1536 + order]), la, lb, lb - la);
        from = k;
    }
    double whole_a = db(rms_of(ra.samples, 0, ra.samples.size())),
           whole_b = db(rms_of(rb.samples, 0, rb.samples.size()));
    std::printf("whole           %9.2f dB %9.2f dB %+9.2f\n", whole_a, whole_b, whole_b - whole_a);
    std::printf("largest difference of one order position: %.2f dB\n", worst);
    std::printf("loudness envelope correlation (50 ms windows, 10 ms apart): %.3f\n",
                correlation(envelope(ra.samples), envelope(rb.samples)));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 60;
    if (argc >= 4 && std::strcmp(argv[1], "--compare") == 0)
        return compare(emulator_named(argv[2]), emulator_named(argv[3]),
                       argc > 4 ? std::atof(argv[4]) : 63.3);
    const char *wav_emulator = nullptr, *wav_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Needs two more arguments after the option, and the increments below consume them so that
        // neither is read as a duration.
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
        // A new chip and player for each emulator, so no state carries over. The chip is declared
        // first and so outlives the player that uses it.
        std::unique_ptr<Copl> chip = make_chip(e, rate);
        ChscPlayer player(chip.get());
        if (!load_song(player, show_song, show_song_size)) {
            std::fprintf(stderr, "the song does not load\n");
            return 1;
        }
        song_renderer r;
        renderer_start(r, *chip, player, rate);
        // Allocated and zeroed before the clock is read, which keeps that cost out of the
        // measurement.
        std::vector<short> out(static_cast<size_t>(seconds * rate));
        double start = cpu_seconds();
        // The last call takes what is left: 60 s is 2,646,000 samples, 2583 full chunks and one of
        // 1008.
        for (size_t at = 0; at < out.size(); at += 1024)
            render_song(r, out.data() + at, static_cast<unsigned>(std::min<size_t>(1024, out.size() - at)));
        double spent = cpu_seconds() - start;
        double peak = 0, sum = 0;
        for (short s : out) {
            // Widened before the absolute value is taken, since -32768 has no positive counterpart
            // in a short.
            peak = std::max(peak, std::fabs(static_cast<double>(s)));
            sum += static_cast<double>(s) * s;
        }
        double rms = std::sqrt(sum / out.size());
        // The second figure is CPU seconds per second of music, so lower is faster: 0.6 s spent on
        // 60 s prints 0.6 and 0.01.
        std::printf("%-10s %12.3f %12.4f %10.2f %10.2f\n", emulator_name(e), spent * 60 / seconds,
                    spent / seconds, 20 * std::log10(peak / 32768), 20 * std::log10(rms / 32768));
        if (wav_path) write_wav(wav_path, out);
    }
    return 0;
}
