// The real infoview in a pseudo-terminal, with SDL's disk driver standing in
// for a sound card, and with a card that is not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/terminal_session.h"
#include "tests/support/disk_audio.h"
#include "tests/support/scratch_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

long size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// How the file of a disk output grew: its size at moments of real time
// since the show started.
struct growth_sample {
    double seconds;
    long size;
};

TEST(InfoviewSound, WithAnOutputTheSongPlaysFromTheStartToTheCredit) {
    scratch_dir dir("infoview-sound");
    const std::string heard = dir.path + "/heard.raw";
    // On the fast show, ten times faster: the disk driver's wait between two
    // buffers (their own length, 185 ms, unless told) cut to a tenth makes
    // the output keep pace. The song's time is the samples rendered, so the
    // file still holds the song as it sounds; only how fast it grows is the
    // machine's, since rendering a buffer adds to each wait. Its pace is
    // measured here, never assumed.
    session_options o = infoview_with_disk_audio(INFOVIEW_FAST_PATH, heard);
    o.env.push_back("SDL_DISKAUDIODELAY=18");
    terminal_session s(o);
    auto started = clock_type::now();
    auto since_start = [&] { return std::chrono::duration<double>(clock_type::now() - started).count(); };
    ASSERT_TRUE(
        s.wait_until([&] { return s.output().find("-- Sound Supported ...") != std::string::npos; }, 5000));
    ASSERT_TRUE(s.wait_until([&] { return size_of(heard) > 44100 * 2 * 5; }, 10000)) << "no music after 10 s";
    const double five_seconds_in = since_start();
    const long size_five_seconds_in = size_of(heard);
    std::vector<growth_sample> growth;
    while (!s.wait_exit(20)) {
        growth.push_back({since_start(), size_of(heard)});
        ASSERT_LT(growth.back().seconds, 120.0) << s.screen_text();
    }
    const double show_seconds = since_start();
    EXPECT_EQ(s.exit_code(), 0);

    long at_exit = size_of(heard);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(size_of(heard), at_exit) << "something still plays after the end";

    // The output ran as long as the show, to its credit: at the pace the
    // file grew from five seconds of song on, its whole length is the
    // show's length. Three seconds of show are 0.3 s here.
    ASSERT_FALSE(growth.empty());
    const double pace =
        (growth.back().size - size_five_seconds_in) / (growth.back().seconds - five_seconds_in);
    ASSERT_GT(pace, 0) << "the file stopped growing after five seconds of song";
    std::printf("the output ran %.1f times as fast as a sound card\n", pace / (44100.0 * 2));
    EXPECT_NEAR(at_exit / pace, show_seconds, 0.3);
    // And all along: it never stood still for three seconds of show, up to
    // the exit.
    double grew_at = five_seconds_in;
    long size = size_five_seconds_in;
    for (const growth_sample &g : growth) {
        if (g.size == size) continue;
        EXPECT_LT(g.seconds - grew_at, 0.3) << "no sound written from " << grew_at << " s on";
        grew_at = g.seconds;
        size = g.size;
    }
    EXPECT_LT(show_seconds - grew_at, 0.3)
        << "the sound ended " << show_seconds - grew_at << " s before the show";

    // The output the driver was given runs 44.1 kHz mono 16-bit. Music all
    // along: every ten seconds of it has sound in it.
    std::ifstream f(heard, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const short *samples = reinterpret_cast<const short *>(bytes.data());
    size_t count = bytes.size() / 2, stretch = 10 * 44100;
    for (size_t from = 0; from + stretch <= count; from += stretch) {
        double sum = 0;
        for (size_t i = from; i < from + stretch; ++i) sum += double(samples[i]) * samples[i];
        EXPECT_GT(std::sqrt(sum / stretch), 1000.0) << "seconds " << from / 44100 << " on are near silent";
    }
}

TEST(InfoviewSound, WithoutAnOutputTheShowSaysSoAndNoAudioLibrarySpeaks) {
    session_options o;
    o.argv = {INFOVIEW_FAST_PATH};
    // ALSA asked for a card that is not there prints its complaints to
    // standard error, which is this terminal.
    o.env = {"SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:97,0"};
    terminal_session s(o);
    ASSERT_TRUE(
        s.wait_until([&] { return s.output().find("-- No Sound Support ...") != std::string::npos; }, 5000));
    s.pump(1500);  // past the start of the music, into the first picture
    for (const char *noise : {"ALSA", "alsa", "SDL", "error", "cannot"})
        EXPECT_EQ(s.output().find(noise), std::string::npos) << noise << " on the screen";
    s.send_signal(SIGTERM);
    EXPECT_TRUE(s.wait_exit(5000));
}

TEST(InfoviewSound, ABreakMidShowStopsTheMusicAndGivesTheOutputBack) {
    scratch_dir dir("infoview-sound");
    const std::string heard = dir.path + "/heard.raw";
    terminal_session s(infoview_with_disk_audio(INFOVIEW_FAST_PATH, heard));
    ASSERT_TRUE(s.wait_until([&] { return size_of(heard) > 44100 * 2 * 2; }, 10000));
    s.send_signal(SIGINT);
    ASSERT_TRUE(s.wait_exit(5000));
    long at_exit = size_of(heard);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(size_of(heard), at_exit) << "the output is still held";
    EXPECT_LT(at_exit, 44100L * 2 * 5) << "the music went on after the break";
}

}  // namespace
