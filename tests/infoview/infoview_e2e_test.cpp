// The real infoview in a pseudo-terminal, read back through a terminal
// emulator: once on the screen, once with standard output sent to a file,
// and once broken off with Ctrl-C. A whole show lasts about 70 seconds, so
// each run is a test case of its own that ctest can run beside the others.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

#include "console/cp437.h"
#include "infoview/info_lines.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

namespace {

const rgb dark_grey{0x55, 0x55, 0x55};
const int show_ms = 69105;
const int slack_ms = 30000;

std::string padded(const std::string &text, size_t width = 80) {
    return text + std::string(width - text.size(), ' ');
}

// The emulator's row from a column on, as many glyphs as the text has.
bool row_holds(const terminal_session &s, int column, int row, const std::string &cp437) {
    for (size_t i = 0; i < cp437.size(); ++i)
        if (s.glyph(column + static_cast<int>(i), row) !=
            cp437_to_unicode(static_cast<unsigned char>(cp437[i])))
            return false;
    return true;
}

session_options show_options() {
    session_options o;
    o.argv = {INFOVIEW_FAST_PATH};
    return o;
}

// CI has no sound output; a desktop may have one.
bool starts_with_a_sound_line(const std::string &bytes, std::string *line) {
    for (const char *candidate : {sound_supported_line, no_sound_line}) {
        const std::string with_end = std::string(candidate) + "\r\n";
        if (bytes.compare(0, with_end.size(), with_end) == 0) {
            *line = with_end;
            return true;
        }
    }
    return false;
}

TEST(InfoviewOnScreen, SoundLineThenTheTypedPageThenOnlyTheCredit) {
    terminal_session s(show_options());

    // The line comes as plain text at the shell's cursor, before the first
    // clear or any other escape sequence; only bracketed paste and the
    // start-up questions, which draw nothing, go before it.
    const std::string start =
        "\x1b[?2004h\x1b[>c\x1b[c\x1bP$q q\x1b\\\x1b[?u\x1b"
        "7\x1b[6n\xe2\x96\x92\x1b[6n\x1b"
        "8\x1b[K\x1b[c";
    ASSERT_TRUE(
        s.wait_until([&] { return s.output().find('\x1b', start.size()) != std::string::npos; }, 5000));
    ASSERT_EQ(s.output().compare(0, start.size(), start), 0) << s.output().substr(0, 60);
    std::string sound_line;
    EXPECT_TRUE(starts_with_a_sound_line(s.output().substr(start.size()), &sound_line))
        << s.output().substr(0, 60);

    // The whole page typed, in the half second before the wipe.
    const info_line &last = info_lines[INFO_LINE_COUNT - 1];
    ASSERT_TRUE(
        s.wait_until([&] { return row_holds(s, last.column, last.row, last.text); }, show_ms + slack_ms))
        << s.screen_text();
    for (const info_line &line : info_lines) {
        EXPECT_TRUE(row_holds(s, line.column, line.row, line.text)) << "row " << line.row << ":\n"
                                                                    << s.screen_text();
        EXPECT_EQ(s.foreground(line.column, line.row), dark_grey) << "row " << line.row;
    }
    EXPECT_EQ(s.text(1), padded("")) << "row 1 stays blank through the roll-ins and the typing";

    ASSERT_TRUE(s.wait_exit(slack_ms));
    EXPECT_EQ(s.exit_code(), 0);
    // Back on the terminal's main screen: the sound line where it was
    // written, the credit kept under it on the terminal's own background,
    // and nothing else of the show.
    const std::string credit = closing_credit;
    EXPECT_EQ(s.text(1), padded(sound_line.substr(0, sound_line.size() - 2)));
    EXPECT_EQ(s.text(2), padded(credit.substr(0, 37)));
    EXPECT_EQ(s.text(3), padded(credit.substr(38, 28)));
    for (int row = 4; row <= 25; ++row) EXPECT_EQ(s.text(row), padded("")) << "row " << row;
    EXPECT_EQ(s.foreground(1, 2), dark_grey);
    EXPECT_EQ(s.foreground(28, 3), dark_grey);
    EXPECT_EQ(s.background(1, 2), session_default_background);
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 4) << "the shell's prompt comes under the credit";
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InfoviewRedirected, TextGoesToTheFileAndTheScreenKeepsTheFrames) {
    scratch_dir dir("infoview-out");
    session_options o = show_options();
    o.stdout_path = dir.file("stdout");
    terminal_session s(o);

    // The title rule's first characters: four frames each, side by side.
    const std::string frames = "/-\\\xB3";
    ASSERT_TRUE(s.wait_until([&] { return row_holds(s, 1, 2, frames + frames + frames); }, 10000))
        << s.screen_text();
    ASSERT_TRUE(s.wait_exit(show_ms + slack_ms));
    EXPECT_EQ(s.exit_code(), 0);

    const std::string file = file_bytes(o.stdout_path);
    std::string sound_line;
    ASSERT_TRUE(starts_with_a_sound_line(file, &sound_line)) << file.substr(0, 60);
    std::string expected = sound_line;
    for (const info_line &line : info_lines)
        for (const char *p = line.text; *p; ++p) expected += std::string("\b\b\b\b") + *p;
    for (const char *p = closing_credit; *p; ++p)
        expected += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    EXPECT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected) << "the file's bytes differ from the sound line, the typing and the credit";

    for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.text(row), padded("")) << "the credit went to the file";
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
}

TEST(InfoviewInterrupted, CtrlCEndsTheShowAtOnceAndGivesTheTerminalBack) {
    terminal_session s(show_options());
    // Typing has begun on the title rule.
    ASSERT_TRUE(s.wait_until([&] { return s.glyph(1, 2) == U'-'; }, 10000)) << s.screen_text();
    s.type("\x03");
    ASSERT_TRUE(s.wait_exit(2000)) << "Ctrl-C ends the show without waiting for it";
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.pen_is_default());
}

}  // namespace
