// The player on an offline sample clock: its tick rate, a full pass of the
// song on the chosen emulator, and the song going round again.
#include <adplug/hsc.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"
#include "tests/music/chip_log.h"

namespace {

constexpr unsigned long ticks_per_pass = 9 * 64 * 2;  // nine patterns, a row every two ticks

TEST(TickClock, TicksFromTheSampleCountWithoutDrift) {
    // Callbacks of uneven sizes, as a sound server hands them out: the tick
    // count must be the exact one at every callback boundary.
    for (unsigned rate : {44100u, 48000u, 22050u, 49716u}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        chip_log chip;
        ChscPlayer player(&chip);
        ASSERT_TRUE(load_song(player, show_song, show_song_size));
        song_renderer r;
        renderer_start(r, chip, player, rate);
        std::mt19937 sizes(rate);
        std::vector<short> buffer(4096);
        uint64_t rendered = 0, ten_minutes = 600ull * rate;
        while (rendered < ten_minutes) {
            unsigned n = std::min<uint64_t>(1 + sizes() % 4096, ten_minutes - rendered);
            render_song(r, buffer.data(), n);
            rendered += n;
            // A tick at sample 0 and then one every rate * 65536 / 1193182 samples.
            uint64_t ideal = (rendered - 1) * 1193182 / (65536ull * rate) + 1;
            if (r.ticks != ideal) {
                ASSERT_EQ(r.ticks, ideal) << "after " << rendered << " samples";
            }
        }
        double nominal = 600.0 * 1193182 / 65536;  // 10923.9 ticks
        EXPECT_LE(std::fabs(static_cast<double>(r.ticks) - nominal), 1.0);
    }
}

TEST(SongRenderer, AFullPassIsAudibleAndNeverClips) {
    const unsigned rate = 44100;
    std::unique_ptr<Copl> chip = std::make_unique<show_chip>(rate);
    ChscPlayer player(chip.get());
    ASSERT_TRUE(load_song(player, show_song, show_song_size));
    song_renderer r;
    renderer_start(r, *chip, player, rate);
    size_t samples = static_cast<size_t>(std::ceil(ticks_per_pass * 65536.0 * rate / 1193182));
    std::vector<short> out(samples);
    render_song(r, out.data(), static_cast<unsigned>(samples));
    EXPECT_EQ(r.ticks, ticks_per_pass);

    int peak = 0;
    double sum = 0;
    for (short s : out) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        sum += static_cast<double>(s) * s;
    }
    double rms_dbfs = 20 * std::log10(std::sqrt(sum / samples) / 32768);
    // An emulator saturates at the ends of the 16-bit range, so a sample
    // there is a clipped one.
    EXPECT_LT(peak, 32767);
    EXPECT_GE(rms_dbfs, -20.0);
    EXPECT_LE(rms_dbfs, -12.0);
    // And it is music all through, not one loud moment: no second of it is silent.
    for (size_t second = 0; second + rate <= samples; second += rate) {
        int loudest = 0;
        for (size_t i = second; i < second + rate; ++i) loudest = std::max(loudest, std::abs(int(out[i])));
        EXPECT_GT(loudest, 1000) << "second " << second / rate;
    }
}

TEST(SongRenderer, AfterTheLastOrderPositionTheSongGoesOnFromTheFirst) {
    song_renderer r;
    chip_log chip(&r);
    ChscPlayer player(&chip);
    ASSERT_TRUE(load_song(player, show_song, show_song_size));
    const unsigned rate = 44100;
    renderer_start(r, chip, player, rate);
    std::vector<short> buffer(1024);
    while (r.ticks < 2 * ticks_per_pass + 1) render_song(r, buffer.data(), 1024);

    // The player's "song ended" answer was not taken as the end: the second
    // pass makes the first pass's register writes again, tick for tick.
    // Tick 0 follows the reset instead of the last row, so it may differ.
    size_t compared = 0;
    for (unsigned long t = 1; t < ticks_per_pass; ++t) {
        std::vector<chip_write> first = chip.tick_writes(static_cast<long>(t));
        std::vector<chip_write> second = chip.tick_writes(static_cast<long>(t + ticks_per_pass));
        ASSERT_EQ(first, second) << "tick " << t << " of the pass";
        compared += first.size();
    }
    EXPECT_GT(compared, 1000u) << "the song writes to the chip as it plays";
    EXPECT_EQ(player.getorder(), 0u);
}

TEST(SongRenderer, StartResetsTheChipBeforeTheFirstTickAndDetachedRendersSilence) {
    song_renderer r;
    chip_log chip(&r);
    ChscPlayer player(&chip);
    ASSERT_TRUE(load_song(player, show_song, show_song_size));
    renderer_start(r, chip, player, 44100);
    std::vector<chip_write> before = chip.writes();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front().reg, -1) << "the first thing the chip sees is a reset";
    EXPECT_EQ(r.ticks, 0u);

    std::vector<short> buffer(1024, 7);
    r.attached = false;
    render_song(r, buffer.data(), 1024);
    EXPECT_EQ(r.ticks, 0u);
    EXPECT_EQ(chip.writes().size(), before.size());
    for (short s : buffer) ASSERT_EQ(s, 0);
}

}  // namespace
