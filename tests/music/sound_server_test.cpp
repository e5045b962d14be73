// The real infoview on a real pulse server that the test starts and
// ends itself: the song recorded from the null sink's monitor is the song
// the player renders, and a sink that stops taking sound, a server that dies
// or a socket that never answers leaves a show that still ends on time with
// its credit, and no process of infoview's behind. Each case runs a whole
// show: the recorded one on the real clock (about 70 s), the others on the
// fast one (about 7 s); ctest runs them side by side.
#include <adplug/hsc.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "infoview/info_lines.h"
#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"
#include "tests/harness/terminal_session.h"
#include "tests/music/pulse_server.h"
#include "tests/support/disk_audio.h"
#include "tests/support/scratch_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The show's own length is 69.1 s; a show held up by its sound output took
// minutes or never ended.
constexpr int show_limit_ms = 100000;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

std::string padded(const std::string &text) {
    return text + std::string(80 - text.size(), ' ');
}

// Every process whose environment holds marker: what infoview started on its
// behalf inherits the environment it was given.
std::vector<std::string> processes_with(const std::string &marker) {
    std::vector<std::string> found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream env(dir + "/environ", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (text.find(marker) == std::string::npos) continue;
        std::ifstream cmd(dir + "/cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        for (char &c : line)
            if (c == '\0') c = ' ';
        found.push_back(std::string(entry->d_name) + ": " + line);
    }
    closedir(proc);
    return found;
}

// A unix socket that takes connections into its backlog and never answers.
class silent_socket {
  public:
    explicit silent_socket(const std::string &path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 64) != 0)
            throw std::runtime_error("cannot listen on " + path);
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~silent_socket() {
        for (int c : accepted_) close(c);
        close(fd_);
    }
    // How many clients have connected so far.
    int connections() {
        for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            accepted_.push_back(c);
        return static_cast<int>(accepted_.size());
    }
    silent_socket(const silent_socket &) = delete;
    silent_socket &operator=(const silent_socket &) = delete;

  private:
    std::string path_;
    int fd_ = -1;
    std::vector<int> accepted_;
};

// The loudness of a mono 16-bit signal: RMS over 50 ms windows every 10 ms.
std::vector<double> envelope(const std::vector<short> &samples, unsigned rate) {
    const size_t window = rate / 20, hop = rate / 100;
    std::vector<double> out;
    for (size_t at = 0; at + window <= samples.size(); at += hop) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
        out.push_back(std::sqrt(sum / window));
    }
    return out;
}

double correlation(const double *a, const double *b, size_t n) {
    double mean_a = std::accumulate(a, a + n, 0.0) / n, mean_b = std::accumulate(b, b + n, 0.0) / n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<short> read_samples(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The song as the player renders it, offline.
std::vector<short> offline_render(unsigned rate, double seconds) {
    show_chip chip(static_cast<int>(rate));
    ChscPlayer player(&chip);
    EXPECT_TRUE(load_song(player, show_song, show_song_size));
    song_renderer r;
    renderer_start(r, chip, player, rate);
    std::vector<short> out(static_cast<size_t>(seconds * rate));
    render_song(r, out.data(), static_cast<unsigned>(out.size()));
    return out;
}

struct show_run {
    std::unique_ptr<terminal_session> session;
    clock_type::time_point started;
    std::string marker;
};

show_run start_show(const char *program, const scratch_dir &dir, std::vector<std::string> env) {
    show_run run;
    run.marker = "INFOVIEW_SOUND_TEST_RUN=" + dir.path;
    env.push_back(run.marker);
    // A close that a stuck server holds up is left to the process's exit on
    // purpose, and what the client library holds then is never freed: in a
    // sanitizer build that is not a leak of infoview's.
    std::ofstream(dir.file("lsan.supp")) << "leak:libpulse.so\nleak:libpulsecommon\n";
    env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + dir.file("lsan.supp"));
    session_options o;
    o.argv = {program};
    o.env = env;
    run.started = clock_type::now();
    run.session = std::make_unique<terminal_session>(o);
    return run;
}

// The show ran to its end: exit status 0, the credit on the screen, and
// nothing left running that infoview started.
void expect_ended_with_the_credit(show_run &run) {
    terminal_session &s = *run.session;
    ASSERT_TRUE(s.wait_exit(show_limit_ms)) << "still running after " << seconds_since(run.started) << " s\n"
                                            << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    // The credit's two lines, one under the other, are what the show leaves
    // on the terminal (under the sound line, where the shell had its cursor).
    const std::string credit = closing_credit;
    bool credit_shown = false;
    for (int row = 1; row < 25 && !credit_shown; ++row)
        credit_shown =
            s.text(row) == padded(credit.substr(0, 37)) && s.text(row + 1) == padded(credit.substr(38, 28));
    EXPECT_TRUE(credit_shown) << s.screen_text();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const std::string &left : processes_with(run.marker)) ADD_FAILURE() << "left running: " << left;
}

void wait_for_the_sound_line(show_run &run, const char *line) {
    terminal_session &s = *run.session;
    ASSERT_TRUE(s.wait_until(
        [&] {
            return s.output().find(sound_supported_line) != std::string::npos ||
                   s.output().find(no_sound_line) != std::string::npos;
        },
        show_limit_ms))
        << s.screen_text();
    EXPECT_NE(s.output().find(line), std::string::npos) << s.output().substr(0, 40);
}

TEST(SoundServer, TheSongOnTheSinkIsTheRenderedSongAndTheShowEndsWithItsCredit) {
    scratch_dir dir("sound-server");
    std::unique_ptr<pulse_server> server;
    start_pulse_server(dir.path, server);
    if (!server) return;
    const std::string heard = dir.file("heard.raw");
    server->record(heard);
    // On the real clock: the recording is compared with the song as played.
    show_run run = start_show(INFOVIEW_PATH, dir, server->client_env());
    wait_for_the_sound_line(run, sound_supported_line);
    expect_ended_with_the_credit(run);
    server->stop_recording();

    // Placed where it fits best in the first five seconds, forty seconds of
    // the recording's loudness follow the offline render's.
    const unsigned sink_rate = 48000, player_rate = 44100;
    std::vector<double> got = envelope(read_samples(heard), sink_rate);
    std::vector<double> expected = envelope(offline_render(player_rate, 45), player_rate);
    const size_t span = 4000, lags = 500;  // in 10 ms steps
    ASSERT_GT(got.size(), span + lags) << "the recording is short";
    ASSERT_GE(expected.size(), span);
    double best = -1;
    size_t best_lag = 0;
    for (size_t lag = 0; lag < lags; ++lag) {
        double c = correlation(got.data() + lag, expected.data(), span);
        if (c > best) best = c, best_lag = lag;
    }
    std::printf("loudness envelope correlation %.3f, the song %zu ms into the recording\n", best,
                best_lag * 10);
    EXPECT_GE(best, 0.9) << "best at " << best_lag * 10 << " ms after the recording began";
}

enum class trouble {
    sink_suspended_first,
    sink_suspended_mid_show,
    server_killed_mid_show,
    socket_never_answers
};

struct trouble_case {
    trouble what;
    const char *name;
    const char *sound_line;
};

void PrintTo(const trouble_case &c, std::ostream *out) {
    *out << c.name;
}

class SoundServerTrouble : public ::testing::TestWithParam<trouble_case> {};

TEST_P(SoundServerTrouble, TheShowEndsOnTimeWithItsCreditAndLeavesNothingRunning) {
    const trouble_case &c = GetParam();
    scratch_dir dir("sound-trouble");
    std::unique_ptr<pulse_server> server;
    std::unique_ptr<silent_socket> silent;
    std::vector<std::string> env;
    if (c.what == trouble::socket_never_answers) {
        silent = std::make_unique<silent_socket>(dir.file("silent"));
        env = {"PULSE_SERVER=unix:" + dir.file("silent"), "SDL_AUDIODRIVER=pulseaudio",
               "XDG_RUNTIME_DIR=" + dir.path};
    } else {
        start_pulse_server(dir.path, server);
        if (!server) return;
        env = server->client_env();
    }
    if (c.what == trouble::sink_suspended_first) {
        ASSERT_TRUE(server->pactl({"suspend-sink", "test", "1"}));
    }

    show_run run = start_show(INFOVIEW_FAST_PATH, dir, env);
    wait_for_the_sound_line(run, c.sound_line);
    // The detection gives up after about a second: the show is not held by a
    // server that never answers until the client library's own timeout.
    EXPECT_LT(seconds_since(run.started), 10.0) << "the sound line came late";

    if (c.what == trouble::sink_suspended_mid_show || c.what == trouble::server_killed_mid_show) {
        run.session->pump(5000);  // well into the song
        if (c.what == trouble::sink_suspended_mid_show) {
            ASSERT_TRUE(server->pactl({"suspend-sink", "test", "1"}));
        } else {
            server->kill_now();
        }
    }
    expect_ended_with_the_credit(run);
    if (silent) {
        EXPECT_EQ(silent->connections(), 1) << "the start asked the silent server again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundServerTrouble,
    ::testing::Values(
        trouble_case{trouble::sink_suspended_first, "SinkSuspendedFirst", sound_supported_line},
        trouble_case{trouble::sink_suspended_mid_show, "SinkSuspendedMidShow", sound_supported_line},
        trouble_case{trouble::server_killed_mid_show, "ServerKilledMidShow", sound_supported_line},
        trouble_case{trouble::socket_never_answers, "SocketNeverAnswers", no_sound_line}),
    [](const ::testing::TestParamInfo<trouble_case> &info) { return std::string(info.param.name); });

// An X server of the test's own, on a display number it picks itself.
class private_display {
  public:
    explicit private_display(const scratch_dir &dir) {
        const std::string number_file = dir.file("display");
        pid_ = spawn_quiet({"sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp 3>'" + number_file + "'"},
                           {"PATH=/usr/bin:/bin"}, dir.file("xvfb.log"));
        auto give_up = clock_type::now() + std::chrono::seconds(20);
        while (clock_type::now() < give_up) {
            std::ifstream f(number_file);
            std::string number;
            if (std::getline(f, number) && !f.eof()) {
                name_ = ":" + number;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("Xvfb did not come up");
    }
    ~private_display() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    private_display(const private_display &) = delete;
    private_display &operator=(const private_display &) = delete;
    const std::string &name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// A desktop-like session without a session bus: an ordinary user, a display,
// no DBUS_SESSION_BUS_ADDRESS. The audio thread's request for real-time
// priority goes over D-Bus, and the D-Bus library would launch a bus of its
// own through dbus-launch, which stays after infoview is gone.
TEST(SoundLeftovers, WithADisplayAndNoSessionBusNothingOutlivesTheShow) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run infoview as an ordinary user";
    scratch_dir dir("sound-leftovers");
    chmod(dir.path.c_str(), 0777);
    private_display display(dir);
    const std::string heard = dir.file("heard.raw");
    show_run run;
    run.marker = "INFOVIEW_SOUND_TEST_RUN=" + dir.path;
    session_options o = infoview_with_disk_audio(INFOVIEW_FAST_PATH, heard);
    o.as_nobody = true;
    o.env.insert(o.env.end(), {"DISPLAY=" + display.name(), "HOME=" + dir.path, run.marker});
    run.session = std::make_unique<terminal_session>(o);
    terminal_session &s = *run.session;
    ASSERT_TRUE(s.wait_until(
        [&] {
            struct stat st;
            return stat(heard.c_str(), &st) == 0 && st.st_size > 44100 * 2;
        },
        10000))
        << "no music after 10 s\n"
        << s.screen_text();
    s.pump(2000);  // time for a launched bus to settle in
    // To infoview alone, as its own end would come: what it launched shares
    // its process group, and a signal to the group would end that too.
    kill(s.pid(), SIGTERM);
    ASSERT_TRUE(s.wait_exit(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string &left : processes_with(run.marker)) {
        ADD_FAILURE() << "left running: " << left;
        kill(std::stoi(left), SIGKILL);
    }
}

}  // namespace
