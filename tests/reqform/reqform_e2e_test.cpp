// The real reqform in a pseudo-terminal, read back through a terminal
// emulator, with the answers typed as a person types them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

namespace {

bool dark(const rgb &c) {
    return std::max({c.r, c.g, c.b}) <= 0x10;
}
// What a picture's first sighting may show: a fade pass lasts about 5 ms,
// and a busy machine may read several passes at once, so "still far from
// its own colour" rather than exactly the first pass.
bool mostly_dark(const rgb &c) {
    return std::max({c.r, c.g, c.b}) <= 0x60;
}
bool mostly_white(const rgb &c) {
    return std::min({c.r, c.g, c.b}) >= 0xA0;
}
const rgb light_grey{0xAA, 0xAA, 0xAA};
const rgb full_white{0xFF, 0xFF, 0xFF};
const rgb black{0, 0, 0};
const rgb dark_grey{0x55, 0x55, 0x55};

const std::string backspace = "\x7f";
const std::string enter = "\r";

// A fresh directory for the program to run in, open to the ordinary user.
struct run_directory : scratch_dir {
    run_directory() : scratch_dir("reqform-run") { chmod(path.c_str(), 0777); }
    std::string read(const std::string &name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string &name) const { return access(file(name).c_str(), F_OK) == 0; }
};

session_options options_in(const run_directory &dir) {
    session_options o;
    o.argv = {REQFORM_PATH};
    o.cwd = dir.path;
    return o;
}

std::string prompt_row(const terminal_session &s) {
    return s.text(PROMPT_ROW);
}

// Waits until question q waits at its field with its prompt shown.
::testing::AssertionResult wait_for_question(terminal_session &s, size_t q, int timeout_ms = 5000) {
    const question &k = questions[q];
    const std::string prompt = k.prompt;
    bool ok = s.wait_until(
        [&] {
            return s.cursor_column() == k.column && s.cursor_row() == k.row &&
                   prompt_row(s).compare(0, prompt.size(), prompt) == 0;
        },
        timeout_ms);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "question " << q + 1 << " never came; cursor at "
                                         << s.cursor_column() << "," << s.cursor_row() << "; screen:\n"
                                         << s.screen_text();
}

// Answers every question with the keys given, each once its field waits.
void answer_all(terminal_session &s, const std::vector<std::string> &keys) {
    for (size_t q = 0; q < ANSWER_COUNT; ++q) {
        ASSERT_TRUE(wait_for_question(s, q));
        s.type(keys[q]);
    }
}

TEST(reqform_e2e, a_request_typed_as_a_person_types_it) {
    run_directory dir;
    terminal_session s(options_in(dir));

    // The form comes up out of black: the first time its label is seen, it
    // is still dark, and then it reaches its own colours.
    bool seen = false, first_seen_dark = false;
    ASSERT_TRUE(s.wait_until(
        [&] {
            if (s.glyph(38, 4) != U'h') return false;
            if (!seen) first_seen_dark = mostly_dark(s.foreground(38, 4));
            seen = true;
            return s.foreground(38, 4) == light_grey;
        },
        5000))
        << s.screen_text();
    EXPECT_TRUE(first_seen_dark);

    const std::vector<std::string> keys = {
        "nightowk" + backspace + "l" + enter,  // a typo put right
        "m\xC3\xA9ri" + enter,                 // an accented letter, stored as code page 437
        "owl@example.org" + enter,
        "fishnet" + enter,
        "555-0199" + enter,  // asked, never written
        "open 23h-7h" + enter,
        "gone\x1b[Dlate" + enter,  // an arrow's 0 byte ends the answer
        "2 nodes" + enter,
        "x" + enter,
        "\x1b[A" + enter,  // an arrow in a box leaves it empty
        enter,
        "x" + enter,
        enter,
    };
    for (size_t q = 0; q < ANSWER_COUNT; ++q) {
        ASSERT_TRUE(wait_for_question(s, q));
        if (q == 1) {
            // The first answer's echo: light grey on black, the dots after it white.
            EXPECT_EQ(s.glyph(46, 4), U'n');
            EXPECT_EQ(s.foreground(46, 4), light_grey);
            EXPECT_EQ(s.background(46, 4), black);
            EXPECT_EQ(s.glyph(53, 4), U'l');
            EXPECT_EQ(s.glyph(54, 4), U'\u00B7');
            EXPECT_EQ(s.foreground(54, 4), full_white);
        }
        if (q == 7) {
            // The arrow's 0 byte is a blank and its scan code a "K".
            std::u32string shown;
            for (int c = 39; c <= 48; ++c) shown += s.glyph(c, 10);
            EXPECT_EQ(shown, U"gone Klate");
        }
        if (q == 8) {
            // The shorter prompt leaves the end of the longer one before it.
            EXPECT_EQ(prompt_row(s),
                      "enter an 'x' in ONE box only -- please!!!ynes --" + std::string(32, ' '));
            EXPECT_EQ(s.foreground(1, PROMPT_ROW), full_white);
            EXPECT_EQ(s.foreground(42, PROMPT_ROW), light_grey);
        }
        s.type(keys[q]);
    }

    // Then to white, the thank-you picture out of white, black, the credit.
    ASSERT_TRUE(s.wait_until(
        [&] { return mostly_white(s.background(40, 10)) && mostly_white(s.foreground(38, 4)); }, 5000))
        << s.screen_text();
    seen = false;
    bool first_seen_white = false;
    ASSERT_TRUE(s.wait_until(
        [&] {
            if (!s.screen_contains("ohkay bitch ... i'll make this quick!")) return false;
            if (!seen) first_seen_white = mostly_white(s.background(40, 10));
            seen = true;
            return s.background(40, 10) == black && s.foreground(39, 16) == dark_grey;
        },
        5000))
        << s.screen_text();
    EXPECT_TRUE(first_seen_white);
    EXPECT_TRUE(s.screen_contains("-- OR EMAiL ME AT --"));
    ASSERT_TRUE(s.wait_until([&] { return mostly_dark(s.foreground(39, 16)); }, 8000)) << s.screen_text();
    seen = false;
    bool credit_first_dark = false;
    ASSERT_TRUE(s.wait_until(
        [&] {
            if (s.text(1).compare(0, 22, "coding by jq of tarnix") != 0) return false;
            if (!seen) credit_first_dark = mostly_dark(s.foreground(1, 1));
            seen = true;
            return !dark(s.foreground(1, 1)) && s.cursor_visible() && s.cursor_column() == 1 &&
                   s.cursor_row() == 2;
        },
        5000))
        << s.screen_text();
    EXPECT_TRUE(credit_first_dark);

    ASSERT_TRUE(s.wait_exit(5000));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());

    const std::string expected =
        ".,z%@Q$ misc info $Q@%z,.\r\n"
        "\r\n"
        "handle              : nightowl             \r\n"
        "real name           : m\x82ri                 \r\n"
        "inet address        : owl@example.org     \r\n"
        "bbs name            :              fishnet\r\n"
        ".,z%@Q$ bbs info mang! $Q@%z,.\r\n"
        "\r\n"
        "open 23h-7h      \r\n"
        "gone             \r\n"
        "2 nodes          \r\n"
        "\r\n"
        ".,z%@Q$ product(s) $Q@%z,.\r\n"
        "[ ] ascii\r\n"
        "[x] ansi\r\n"
        "\r\n"
        "[ ] 20-25 line ansi logo\r\n"
        "[x] 35-40 line ansi logo\r\n"
        "[ ] 10-20 line ascii logo\r\n";
    EXPECT_EQ(dir.read("zk-req.REQ!"), expected);
}

// Ctrl-C typed: the program ends as the break ends it, leaves no record and
// gives the terminal back as it was, the cursor shown.
void expect_broken_off(terminal_session &s, const run_directory &dir) {
    s.type("\x03");
    ASSERT_TRUE(s.wait_exit(3000));
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    EXPECT_FALSE(dir.exists("zk-req.REQ!"));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.pen_is_default());
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

TEST(reqform_e2e, ctrl_c_while_a_field_waits_writes_nothing_and_gives_the_terminal_back) {
    run_directory dir;
    terminal_session s(options_in(dir));
    ASSERT_TRUE(wait_for_question(s, 0));
    s.type("half an answ");
    ASSERT_TRUE(s.wait_until([&] { return s.glyph(57, 4) == U'w'; }, 3000)) << s.screen_text();
    expect_broken_off(s, dir);
}

TEST(reqform_e2e, ctrl_c_while_the_thank_you_page_is_held_writes_nothing) {
    run_directory dir;
    terminal_session s(options_in(dir));
    answer_all(s, std::vector<std::string>(ANSWER_COUNT, enter));
    ASSERT_TRUE(
        s.wait_until([&] { return s.background(40, 10) == black && s.screen_contains("send to:"); }, 5000))
        << s.screen_text();
    expect_broken_off(s, dir);
}

TEST(reqform_e2e, a_read_only_request_file_is_left_alone_and_the_user_is_told) {
    run_directory dir;
    {
        std::ofstream out(dir.file("zk-req.REQ!"), std::ios::binary);
        out << "an old request\r\n\x1A";
    }
    chmod(dir.file("zk-req.REQ!").c_str(), 0444);
    session_options o = options_in(dir);
    // Root writes read-only files anyway, so this run is an ordinary user's.
    o.as_nobody = true;
    terminal_session s(o);
    answer_all(s, std::vector<std::string>(ANSWER_COUNT, enter));
    ASSERT_TRUE(s.wait_exit(15000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(dir.read("zk-req.REQ!"), "an old request\r\n\x1A");
    EXPECT_NE(s.output().find("reqform: could not save your request to zk-req.REQ!: Permission denied\r\n"),
              std::string::npos);
    EXPECT_TRUE(s.screen_contains("reqform: could not save your request to zk-req.REQ!: Permission denied"));
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

TEST(reqform_e2e, a_redirected_standard_output_gets_the_credit_and_the_screen_stays_blank) {
    run_directory dir;
    session_options o = options_in(dir);
    o.stdout_path = dir.file("credit.txt");
    terminal_session s(o);
    answer_all(s, std::vector<std::string>(ANSWER_COUNT, enter));
    ASSERT_TRUE(s.wait_exit(15000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(dir.read("credit.txt"), "coding by jq of tarnix\r\n");
    EXPECT_FALSE(s.screen_contains("coding by jq"));
    EXPECT_EQ(dir.read("zk-req.REQ!").size(), 430u);
}

}  // namespace
