// The player as the show uses it, through SDL with a test-only driver choice:
// the disk driver stands in for a sound card (it writes what would be heard
// to a file), the dummy driver and a card that is not there for none.
#include <adplug/hsc.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "infoview/music.h"
#include "infoview/music_seam.h"
#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"
#include "tests/music/chip_log.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

class MusicPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        disk_file = dir.file("heard.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 1);
        // A millisecond between buffers instead of their real length, so a
        // test hears seconds of the song in a fraction of that.
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    void TearDown() override {
        music_stop();
        music_use_chip(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("AUDIODEV");
    }

    std::vector<short> heard() const {
        std::ifstream f(disk_file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<short> samples(bytes.size() / 2);
        std::copy(bytes.begin(), bytes.begin() + samples.size() * 2,
                  reinterpret_cast<char *>(samples.data()));
        return samples;
    }
    long heard_bytes() const {
        struct stat st;
        return stat(disk_file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }

    scratch_dir dir{"music-test"};
    std::string disk_file;
};

bool wait_for(const std::function<bool()> &condition, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs what with standard error sent to a file, and returns what came out.
std::string stderr_of(const std::function<void()> &what) {
    char path[] = "/tmp/music_stderr_XXXXXX";
    int capture = mkstemp(path);
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    what();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(capture);
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(path);
    return text;
}

long audio_thread_writes(const chip_log &chip) {
    long n = 0;
    for (const chip_write &w : chip.writes()) n += !w.from_main;
    return n;
}

TEST_F(MusicPlayer, DetectsAnOutputOnlyWhereOneCanBeOpenedAndSaysNothing) {
    struct driver_case {
        const char *driver, *device;
        bool expected;
    } cases[] = {
        {"disk", nullptr, true},
        {"dummy", nullptr, false},   // opens, but plays nowhere
        {"alsa", "hw:97,0", false},  // a card that is not there: ALSA would complain
        {"no_such_driver", nullptr, false},
    };
    for (const driver_case &c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.device) setenv("AUDIODEV", c.device, 1);
        bool found = false;
        EXPECT_EQ(stderr_of([&] { found = music_detect(0); }), "");
        EXPECT_EQ(found, c.expected);
        unsetenv("AUDIODEV");
    }
    // The disk output was opened and closed again: nothing sounded on it.
    for (short s : heard()) ASSERT_EQ(s, 0) << "the probe made a sound";
}

TEST_F(MusicPlayer, WithoutAnOutputStartAndStopReturnAtOnceAndTouchNothing) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "hw:97,0", 1);
    chip_log chip;
    music_use_chip(&chip);
    std::string said = stderr_of([] {
        music_start(show_song, false, false);
        music_stop();
    });
    EXPECT_EQ(said, "");
    EXPECT_TRUE(chip.writes().empty());
}

TEST_F(MusicPlayer, TheDiskOutputCarriesTheSongUntilStop) {
    const unsigned rate = 44100;
    music_start(show_song, false, false);
    const long three_seconds = 3L * rate * 2;
    ASSERT_TRUE(wait_for([&] { return heard_bytes() >= three_seconds; }));
    music_stop();
    long at_stop = heard_bytes();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard_bytes(), at_stop) << "the output is closed at stop";

    // The output runs in silence for a few buffers before the song is fed to
    // it and for a few after the stop; how many depends on the scheduler.
    std::vector<short> got = heard();
    show_chip chip(rate);
    ChscPlayer player(&chip);
    ASSERT_TRUE(load_song(player, show_song, show_song_size));
    song_renderer r;
    renderer_start(r, chip, player, rate);
    std::vector<short> expected(got.size());
    render_song(r, expected.data(), static_cast<unsigned>(expected.size()));

    // The song starts where its first tenth of a second was heard: placed by
    // matching what it sounds like, so silence at its start counts for
    // nothing.
    const size_t probe = rate / 10;
    auto start = std::search(got.begin(), got.end(), expected.begin(), expected.begin() + probe);
    ASSERT_NE(start, got.end()) << "the song's beginning was never heard";
    for (auto s = got.begin(); s != start; ++s) ASSERT_EQ(*s, 0) << "a sound before the song began";
    auto end = std::mismatch(start, got.end(), expected.begin()).first;
    EXPECT_GT(end - start, static_cast<long>(2 * rate)) << "what was heard is the song from its start";
    for (auto s = end; s != got.end(); ++s)
        ASSERT_EQ(*s, 0) << "after " << (s - start) << " samples of the song, something else was heard";
}

TEST_F(MusicPlayer, StopWaitsForATickInProgressAndNoTickFollows) {
    chip_log chip;
    chip.slow_write = 3ms;  // a tick that writes a row takes tens of milliseconds
    music_use_chip(&chip);
    music_start(show_song, false, false);
    ASSERT_TRUE(wait_for([&] { return chip.in_write.load(); }));
    music_stop();
    EXPECT_FALSE(chip.in_write) << "stop returned while a tick was still writing";
    long after_stop = audio_thread_writes(chip);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(audio_thread_writes(chip), after_stop) << "a tick ran after stop";

    // Detached first, then silenced: the last writes are the stop's own, and
    // they key off every voice.
    std::vector<chip_write> writes = chip.writes();
    size_t last_tick_write = 0;
    for (size_t i = 0; i < writes.size(); ++i)
        if (!writes[i].from_main) last_tick_write = i;
    std::vector<bool> keyed_off(9, false);
    for (size_t i = last_tick_write + 1; i < writes.size(); ++i) {
        EXPECT_TRUE(writes[i].from_main);
        if (writes[i].reg >= 0xB0 && writes[i].reg <= 0xB8 && (writes[i].val & 0x20) == 0)
            keyed_off[writes[i].reg - 0xB0] = true;
    }
    for (int v = 0; v < 9; ++v) EXPECT_TRUE(keyed_off[v]) << "voice " << v << " left sounding";
}

TEST_F(MusicPlayer, StopWhenNothingPlaysChangesNothing) {
    chip_log chip;
    music_use_chip(&chip);
    music_stop();
    EXPECT_TRUE(chip.writes().empty());
    EXPECT_EQ(heard_bytes(), -1) << "no output was opened";

    music_start(show_song, false, false);
    ASSERT_TRUE(wait_for([&] { return audio_thread_writes(chip) > 0; }));
    music_stop();
    size_t after_first_stop = chip.writes().size();
    long bytes = heard_bytes();
    music_stop();
    EXPECT_EQ(chip.writes().size(), after_first_stop);
    EXPECT_EQ(heard_bytes(), bytes);
}

TEST_F(MusicPlayer, StartWhilePlayingStartsTheSongFromItsBeginning) {
    chip_log chip;
    music_use_chip(&chip);
    music_start(show_song, false, false);
    ASSERT_TRUE(wait_for([&] { return audio_thread_writes(chip) > 400; }));
    const int resets_per_start = chip.resets();  // AdPlug's loader rewinds too
    size_t first_run_end = chip.writes().size();
    music_start(show_song, false, false);
    ASSERT_TRUE(wait_for([&] { return audio_thread_writes(chip) > 1200; }));
    music_stop();

    EXPECT_EQ(chip.resets(), 2 * resets_per_start);
    std::vector<chip_write> writes = chip.writes();
    // Each start's song begins after its last reset.
    std::vector<size_t> resets(2, 0);
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i].reg == -1) resets[i < first_run_end ? 0 : 1] = i;
    EXPECT_GE(resets[1], first_run_end) << "the second start stopped the first song before resetting";
    // The second run makes the first run's writes again, from the reset on.
    size_t compared = 0;
    for (size_t i = 1; resets[0] + i < first_run_end && resets[1] + i < writes.size(); ++i, ++compared) {
        if (!writes[resets[0] + i].from_main && !writes[resets[1] + i].from_main) {
            ASSERT_EQ(writes[resets[0] + i], writes[resets[1] + i]) << "write " << i << " after the reset";
        }
    }
    EXPECT_GT(compared, 300u);
}

}  // namespace
