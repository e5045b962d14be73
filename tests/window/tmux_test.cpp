// Both programs in a real tmux pane of the default 80x24 with a shell in
// it, as a user runs them: afterwards the pane, its history included, holds
// what was there before and the lines the program leaves, nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "infoview/info_lines.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string shell_quoted(const std::string &text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One tmux server of the test's own, with one detached session whose pane
// runs a plain bash with a short prompt.
class tmux_pane {
  public:
    tmux_pane() : dir_("tmux-pane") {
        static int count = 0;
        socket_ = "zk-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        tmux("new-session -d -s s -x 80 -y 24 -c " + shell_quoted(dir_.path) + " " +
             shell_quoted("env PS1='$ ' bash --norc --noprofile"));
        wait_for([&] { return lines() == std::vector<std::string>{"$"}; }, 5000);
    }
    ~tmux_pane() { tmux("kill-server"); }
    tmux_pane(const tmux_pane &) = delete;
    tmux_pane &operator=(const tmux_pane &) = delete;

    std::string tmux(const std::string &args) const {
        // The server takes the client's environment; CI has no TERM of its own.
        std::string command =
            "TERM=xterm-256color LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>&1";
        std::string out;
        if (FILE *p = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            pclose(p);
        }
        return out;
    }
    void type(const std::string &text) const { tmux("send-keys -t s -l " + shell_quoted(text)); }
    void press(const char *key) const { tmux(std::string("send-keys -t s ") + key); }

    // History and screen, wrapped lines joined, trailing blanks and empty
    // lines at the end dropped.
    std::vector<std::string> lines() const {
        std::string all = tmux("capture-pane -t s -p -J -S -2000 -E -");
        std::vector<std::string> out;
        size_t from = 0;
        while (from < all.size()) {
            size_t end = all.find('\n', from);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(from, end - from);
            line.erase(line.find_last_not_of(' ') + 1);
            out.push_back(line);
            from = end + 1;
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    std::string screen() const { return tmux("capture-pane -t s -p"); }
    std::string socket() const { return socket_; }
    std::string dir() const { return dir_.path; }

    bool wait_for(const std::function<bool()> &condition, int timeout_ms) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

  private:
    scratch_dir dir_;
    std::string socket_;
};

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    return text;
}

// What the pane holds before a program runs: two lines of earlier output.
std::vector<std::string> earlier_output(const tmux_pane &pane) {
    pane.type("echo before-1; echo before-2");
    pane.press("Enter");
    std::vector<std::string> want = {"$ echo before-1; echo before-2", "before-1", "before-2", "$"};
    EXPECT_TRUE(pane.wait_for([&] { return pane.lines() == want; }, 5000)) << joined(pane.lines());
    want.pop_back();  // the prompt line gets the command
    return want;
}

bool is_sound_line(const std::string &line) {
    return line == sound_supported_line || line == no_sound_line;
}

// Broken off with Ctrl-C while it draws: the pane comes back as it was,
// with what the program said before drawing and a fresh prompt.
TEST(TmuxPane, CtrlCMidRunGivesThePaneBackAsItWas) {
    struct run_case {
        const char *path;
        const char *drawn;  // on the screen once it draws
        bool sound_line;
    };
    for (const run_case &c :
         {run_case{REQFORM_FAST_PATH, "handle", false}, run_case{INFOVIEW_FAST_PATH, "\xe2\x96", true}}) {
        SCOPED_TRACE(c.path);
        tmux_pane pane;
        std::vector<std::string> want = earlier_output(pane);
        pane.type(c.path);
        pane.press("Enter");
        ASSERT_TRUE(pane.wait_for([&] { return pane.screen().find(c.drawn) != std::string::npos; }, 10000))
            << pane.screen();
        pane.press("C-c");
        want.push_back(std::string("$ ") + c.path);
        std::vector<std::string> got;
        ASSERT_TRUE(pane.wait_for(
            [&] {
                got = pane.lines();
                return !got.empty() && got.back() == "$";
            },
            5000))
            << joined(got);
        // What the show said before it drew stays; bash ends the line of a
        // job that Ctrl-C ended, as for any program.
        if (c.sound_line && got.size() > want.size()) {
            EXPECT_TRUE(is_sound_line(got[want.size()])) << got[want.size()];
            got.erase(got.begin() + static_cast<long>(want.size()));
        }
        if (got.size() == want.size() + 2 && got[want.size()].empty())
            got.erase(got.begin() + static_cast<long>(want.size()));
        want.push_back("$");
        EXPECT_EQ(got, want) << joined(got);
    }
}

// Both programs, one after the other, in the pane a user has: the 80x24
// of a detached session, and the 80x23 left under tmux's status line by a
// client attached in an 80x24 terminal. Each leaves only its last text in
// the pane's history and screen, the prompt after it.
class TmuxPanes : public ::testing::TestWithParam<int> {};

TEST_P(TmuxPanes, BothProgramsLeaveTheirLastTextAndNothingElse) {
    const int height = GetParam();
    tmux_pane pane;
    std::unique_ptr<terminal_session> client;
    if (height < 24) {
        session_options o;
        o.argv = {"/usr/bin/tmux", "-u", "-L", pane.socket(), "-f", "/dev/null", "attach", "-t", "s"};
        o.rows = height + 1;
        client = std::make_unique<terminal_session>(o);
    }
    // An attached client must be read for tmux to go on.
    auto wait = [&](const std::function<bool()> &done, int ms) {
        return client ? client->wait_until(done, ms) : pane.wait_for(done, ms);
    };
    const std::string pane_height = std::to_string(height) + "\n";
    ASSERT_TRUE(wait([&] { return pane.tmux("display -p -t s '#{pane_height}'") == pane_height; }, 5000))
        << pane.tmux("display -p -t s '#{pane_height}'");
    std::vector<std::string> want = earlier_output(pane);

    pane.type(REQFORM_FAST_PATH);
    pane.press("Enter");
    ASSERT_TRUE(wait([&] { return pane.screen().find("handle") != std::string::npos; }, 10000))
        << pane.screen();
    EXPECT_EQ(pane.screen().find("needs a terminal"), std::string::npos);
    for (int q = 0; q < 13; ++q) pane.press("Enter");
    want.insert(want.end(), {std::string("$ ") + REQFORM_FAST_PATH, "coding by jq of tarnix", "$"});
    EXPECT_TRUE(wait([&] { return pane.lines() == want; }, 20000)) << joined(pane.lines());
    EXPECT_EQ(access((pane.dir() + "/zk-req.REQ!").c_str(), F_OK), 0) << "the run was whole";

    want.back() = std::string("$ ") + INFOVIEW_FAST_PATH;
    pane.type(INFOVIEW_FAST_PATH);
    pane.press("Enter");
    const std::string credit = closing_credit;
    std::vector<std::string> got;
    ASSERT_TRUE(wait(
        [&] {
            got = pane.lines();
            return !got.empty() && got.back() == "$" && got.size() > want.size() + 2;
        },
        90000))
        << joined(got);
    ASSERT_EQ(got.size(), want.size() + 4) << joined(got);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
    EXPECT_TRUE(is_sound_line(got[want.size()])) << got[want.size()];
    EXPECT_EQ(got[want.size() + 1], credit.substr(0, 37));
    EXPECT_EQ(got[want.size() + 2], credit.substr(38, 28));
    EXPECT_EQ(got[want.size() + 3], "$");
}

INSTANTIATE_TEST_SUITE_P(Heights, TmuxPanes, ::testing::Values(24, 23),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "80x" + std::to_string(info.param);
                         });

}  // namespace
