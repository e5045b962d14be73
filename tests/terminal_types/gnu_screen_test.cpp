// Both programs inside a real GNU screen at its defaults, which give it no
// alternate screen: the last screen stays with the prompt after it, nothing
// is written twice, and screen's history gets none of the pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "infoview/info_lines.h"
#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

namespace {

const char screen_path[] = "/usr/bin/screen";

// A screen session of the test's own in an 80x24 terminal, its shell a
// plain bash with a short prompt.
struct screen_session {
    scratch_dir dir{"gnu-screen"};
    std::string name = "zk-" + std::to_string(getpid());
    std::unique_ptr<terminal_session> outer;

    screen_session() {
        const std::string sockets = dir.path + "/sockets";
        mkdir(sockets.c_str(), 0700);
        session_options o;
        o.argv = {screen_path, "-q", "-S", name, "/bin/bash", "--norc", "--noprofile"};
        o.rows = 24;
        o.cwd = dir.path;
        o.env = {"SCREENDIR=" + sockets, "PS1=$ ", "SHELL=/bin/bash"};
        outer = std::make_unique<terminal_session>(o);
        outer->wait_until([&] { return outer->text(1).substr(0, 2) == "$ "; }, 5000);
    }
    ~screen_session() { command("quit"); }

    void command(const std::string &what) const {
        std::string line = "SCREENDIR=" + dir.path + "/sockets " + screen_path + " -S " + name + " -X " +
                           what + " >/dev/null 2>&1";
        int ignored = std::system(line.c_str());
        (void)ignored;
    }

    // screen's history and its screen, as screen itself writes them out.
    std::vector<std::string> history() const {
        const std::string file = dir.path + "/hardcopy";
        std::remove(file.c_str());
        command("hardcopy -h " + file);
        std::vector<std::string> lines;
        for (int tries = 0; tries < 50 && lines.empty(); ++tries) {
            outer->pump(20);
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                line.erase(line.find_last_not_of(' ') + 1);
                lines.push_back(line);
            }
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    // What the user sees in the terminal around screen.
    int lines_holding(const std::string &text) const {
        int n = 0;
        for (int row = 1; row <= 24; ++row) n += outer->text(row).find(text) != std::string::npos;
        return n;
    }
};

// Two lines of the shell's own before the program starts.
bool shell_has_written_lines(terminal_session &s) {
    s.type("echo before-1; echo before-2\r");
    return s.wait_until([&] { return s.text(3).substr(0, 8) == "before-2"; }, 5000);
}

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    return text;
}

// Block, shade and box glyphs: the pictures' rows, which must not reach the history.
bool holds_art(const std::string &line) {
    return line.find("\xe2\x96") != std::string::npos || line.find("\xe2\x95") != std::string::npos;
}

TEST(GnuScreen, ReqformLeavesItsLastScreenAndThePromptAfterIt) {
    if (access(screen_path, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
    screen_session screen;
    terminal_session &s = *screen.outer;
    ASSERT_TRUE(shell_has_written_lines(s)) << s.screen_text();
    s.type(std::string(REQFORM_FAST_PATH) + "\r");
    ASSERT_TRUE(s.wait_until([&] { return s.text(PROMPT_ROW).find("handle") != std::string::npos; }, 15000))
        << s.screen_text();
    for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
    ASSERT_TRUE(s.wait_until([&] { return s.text(2).substr(0, 2) == "$ "; }, 20000)) << s.screen_text();
    s.pump(200);
    EXPECT_EQ(s.text(1).substr(0, 22), "coding by jq of tarnix") << s.screen_text();
    EXPECT_EQ(screen.lines_holding("coding by jq"), 1) << s.screen_text();
    EXPECT_EQ(s.cursor_row(), 2);
    std::vector<std::string> history = screen.history();
    int credits = 0;
    for (const std::string &line : history) {
        EXPECT_FALSE(holds_art(line)) << "a picture row in the history:\n" << joined(history);
        credits += line.find("coding by jq") != std::string::npos;
    }
    EXPECT_EQ(credits, 1) << joined(history);
}

// A whole show: screen's history and screen hold the credit and the prompt
// after it, and no blank or picture rows the run pushed into it (a clear of
// the main screen copied the rows below the prompt there).
TEST(GnuScreen, InfoviewLeavesNothingInTheHistoryButItsText) {
    if (access(screen_path, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
    screen_session screen;
    terminal_session &s = *screen.outer;
    ASSERT_TRUE(shell_has_written_lines(s)) << s.screen_text();
    s.type(std::string(INFOVIEW_FAST_PATH) + "\r");
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("\xe2\x96"); }, 15000)) << s.screen_text();
    ASSERT_TRUE(
        s.wait_until([&] { return s.screen_contains("$ ") && !s.screen_contains("\xe2\x96"); }, 30000))
        << s.screen_text();
    s.pump(300);
    std::vector<std::string> history = screen.history();
    std::vector<std::string> text;
    for (const std::string &line : history) {
        EXPECT_FALSE(holds_art(line)) << "a picture row in the history:\n" << joined(history);
        if (!line.empty()) text.push_back(line);
    }
    EXPECT_EQ(history.size(), text.size()) << "blank rows in the history:\n" << joined(history);
    // The show took the screen the DOS way, over what it showed; its last
    // text and the prompt after it are all a run leaves.
    ASSERT_GE(text.size(), 3u) << joined(history);
    EXPECT_EQ(text[text.size() - 3], std::string(closing_credit).substr(0, 37)) << joined(history);
    EXPECT_EQ(text.back(), "$");
}

TEST(GnuScreen, InfoviewCtrlCLeavesThePictureAndThePromptBelowIt) {
    if (access(screen_path, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
    screen_session screen;
    terminal_session &s = *screen.outer;
    s.type(std::string(INFOVIEW_PATH) + "\r");
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("\xe2\x96"); }, 15000)) << s.screen_text();
    s.pump(1000);
    s.type("\x03");
    ASSERT_TRUE(s.wait_until([&] { return s.text(24).substr(0, 2) == "$ "; }, 5000)) << s.screen_text();
    EXPECT_EQ(s.cursor_row(), 24);
    // bash ends the line of a job that Ctrl-C ended, as for any program.
    EXPECT_TRUE(holds_art(s.text(22)) && s.text(23).find_first_not_of(' ') == std::string::npos)
        << "the picture stays above the prompt\n"
        << s.screen_text();
}

}  // namespace
