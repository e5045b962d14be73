// Both programs in an 80x24 pseudo-terminal, the size nearly every terminal
// opens at: no size message, no resize request, and every row that holds
// something is in view at the moments that matter.
#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "infoview/info_lines.h"
#include "infoview/pictures.h"
#include "reqform/form.h"
#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

namespace {

const int show_ms = 70000;

// The window row where each row of a picture stands, from the screen row
// of its first row and the screen row the window starts at.
std::string picture_difference(const terminal_session &s, const cell *picture, int width, int height,
                               int first_screen_row, int window_top, int skip_screen_row = 0) {
    for (int row = 1; row <= height; ++row) {
        int screen_row = first_screen_row + row - 1;
        int window_row = screen_row - window_top + 1;
        if (screen_row == skip_screen_row || window_row < 1 || window_row > 24) continue;
        for (int column = 1; column <= width; ++column) {
            const cell &c = picture[(row - 1) * width + column - 1];
            char32_t want = c.ch == 0 ? U' ' : cp437_to_unicode(c.ch);
            if (s.glyph(column, window_row) != want)
                return "picture row " + std::to_string(row) + " column " + std::to_string(column) +
                       " not on window row " + std::to_string(window_row);
        }
    }
    return "";
}

// Everything sent while the program draws comes in synchronized updates,
// except frames of one glyph (a spinner step, a typed character): those are
// a colour, the glyph and backspaces, and nothing that moves or clears.
std::string outside_frames(const std::string &bytes) {
    size_t from = bytes.find("\x1b[?1049h"), to = bytes.rfind("\x1b[?1049l");
    if (from == std::string::npos || to == std::string::npos) return "no alternate screen";
    std::string outside;
    size_t at = from + 8;
    while (at < to) {
        size_t open = bytes.find("\x1b[?2026h", at);
        if (open == std::string::npos || open > to) open = to;
        outside += bytes.substr(at, open - at);
        if (open == to) break;
        size_t close = bytes.find("\x1b[?2026l", open);
        if (close == std::string::npos) return "a frame never closed";
        at = close + 8;
    }
    std::string left;
    for (size_t i = 0; i < outside.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(outside[i]);
        if (c == '\x1b' && outside.compare(i, 2, "\x1b[") == 0) {
            size_t end = outside.find_first_not_of("0123456789;", i + 2);
            if (end != std::string::npos && outside[end] == 'm') {  // a colour, at the end the default pen
                i = end;
                continue;
            }
        }
        if (c == '\a' || c == '\b' || (c >= 0x20 && c != 0x7F)) continue;
        left += outside[i];
    }
    return left;
}

void expect_no_size_trouble(const terminal_session &s) {
    EXPECT_EQ(s.output().find("needs a terminal"), std::string::npos);
    EXPECT_EQ(s.output().find("\x1b[8;25;80t"), std::string::npos) << "the window was asked to grow";
    EXPECT_EQ(outside_frames(s.output()), "");
}

session_options in_24_rows(const char *path, const scratch_dir &dir) {
    session_options o;
    o.argv = {path};
    o.rows = 24;
    o.cwd = dir.path;
    return o;
}

TEST(Window80x24, InfoviewShowsEveryRowThatHoldsSomething) {
    scratch_dir dir("window-infoview");
    terminal_session s(in_24_rows(INFOVIEW_FAST_PATH, dir));
    // The opening picture rolled up stands on screen rows 2-25: the window
    // leaves out the empty row 1.
    std::string difference;
    ASSERT_TRUE(s.wait_until(
        [&] { return (difference = picture_difference(s, opening_picture, 80, 24, 2, 2)).empty(); }, 15000))
        << difference << "\n"
        << s.screen_text();
    // The whole page typed, each line one window row up from its screen row.
    const info_line &last = info_lines[INFO_LINE_COUNT - 1];
    auto holds = [&](const info_line &line) {
        std::string text = s.text(line.row - 1);
        std::string want;
        for (const char *p = line.text; *p; ++p) {
            char utf8[4];
            want.append(utf8, static_cast<size_t>(
                                  utf8_encode(cp437_to_unicode(static_cast<unsigned char>(*p)), utf8)));
        }
        return text.find(want) != std::string::npos;
    };
    ASSERT_TRUE(s.wait_until([&] { return holds(last); }, show_ms)) << s.screen_text();
    for (const info_line &line : info_lines)
        EXPECT_TRUE(holds(line)) << "row " << line.row << "\n" << s.screen_text();

    ASSERT_TRUE(s.wait_exit(15000));
    EXPECT_EQ(s.exit_code(), 0);
    const std::string credit = closing_credit;
    EXPECT_EQ(s.text(2).substr(0, 37), credit.substr(0, 37)) << s.screen_text();
    EXPECT_EQ(s.text(3).substr(0, 28), credit.substr(38, 28));
    EXPECT_EQ(s.cursor_row(), 4);
    expect_no_size_trouble(s);
}

TEST(Window80x24, ReqformShowsTheFormWithItsPromptAndTheCredit) {
    scratch_dir dir("window-reqform");
    terminal_session s(in_24_rows(REQFORM_FAST_PATH, dir));
    std::string difference;
    ASSERT_TRUE(s.wait_until(
        [&] {
            return (difference = picture_difference(s, form_image, form_image_width, form_image_height, 1, 1,
                                                    PROMPT_ROW))
                       .empty() &&
                   s.text(PROMPT_ROW).find("handle") != std::string::npos;
        },
        10000))
        << difference << "\n"
        << s.screen_text();
    for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
    ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.text(1).substr(0, 22), "coding by jq of tarnix");
    EXPECT_EQ(s.cursor_row(), 2);
    expect_no_size_trouble(s);
}

}  // namespace
