// The bytes the programs' frames cost, taken from a run's output at each
// delay: a spinner step of the show, a fade pass of the form at 256 and 16
// colours. The output read back through libvterm still shows the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/seam.h"
#include "infoview/info_lines.h"
#include "infoview/pictures.h"
#include "infoview/spinner.h"
#include "infoview/transitions.h"
#include "reqform/form.h"
#include "reqform/questions.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/scratch_dir.h"

namespace {

// Notes how much the terminal had been sent when each delay of a given
// length ended.
struct delay_marks : con_observer {
    const memory_device &device;
    unsigned length;
    std::vector<size_t> sent;
    delay_marks(const memory_device &d, unsigned ms) : device(d), length(ms) { con_observe(this); }
    ~delay_marks() override { con_observe(nullptr); }
    void on_delay(unsigned ms) override {
        if (ms == length) sent.push_back(device.terminal_output.size());
    }
};

term_profile at_depth(colour_depth depth) {
    term_profile p = default_term_profile();
    p.depth = depth;
    return p;
}

struct depth_case {
    const char *name;
    colour_depth depth;
};
const depth_case depths[] = {
    {"24-bit", colour_depth::direct24}, {"256", colour_depth::xterm256}, {"16", colour_depth::ansi16}};

// Every glyph on the screen and the cursor, against the model.
void expect_glyphs_shown(emulator &e) {
    const con_state &m = con_peek();
    int wrong = 0;
    for (int row = 1; row <= CON_ROWS; ++row)
        for (int column = 1; column <= CON_COLUMNS; ++column) {
            VTermScreenCell c = e.at(column, row);
            char32_t glyph = c.chars[0] ? c.chars[0] : U' ';
            if (glyph != cp437_to_unicode(m.cells[row - 1][column - 1].ch) && ++wrong < 5)
                ADD_FAILURE() << "cell " << column << "," << row;
        }
    EXPECT_EQ(e.cursor().col + 1, m.column);
    EXPECT_EQ(e.cursor().row + 1, m.row);
}

TEST(FrameBytes, ASpinnerStepIsAFewBytesAtEveryDepth) {
    for (const depth_case &dc : depths) {
        SCOPED_TRACE(dc.name);
        memory_device device;
        virtual_clock clock;
        con_open_on(device, clock, at_depth(dc.depth));
        con_clear();
        roll_in_image(backdrop_picture);
        delay_marks marks(device, 15);
        size_t typing_from = device.terminal_output.size();
        size_t characters = 0;
        for (const info_line &line : info_lines) {
            con_goto(line.column, line.row);
            spin_type(line.text, 8);
            characters += std::string(line.text).size();
        }
        con_flush();
        // Five frames a character: four spinner frames and the character.
        ASSERT_EQ(marks.sent.size(), 5 * characters);
        size_t typing = device.terminal_output.size() - typing_from;
        EXPECT_LE(double(typing) / double(5 * characters), 4.0) << typing << " bytes for " << characters;
        emulator e(80, 25);
        e.feed(device.terminal_output);
        expect_glyphs_shown(e);
    }
}

// At 256 and 16 colours many fade passes change no colour the terminal can
// show: those send nothing, and every pass that sends bytes changes a glyph
// or a colour the terminal is told.
TEST(FrameBytes, AFadePassSendsBytesOnlyForAVisibleChange) {
    for (const depth_case &dc : depths) {
        SCOPED_TRACE(dc.name);
        scratch_dir dir("frame-bytes");
        working_in here(dir);
        memory_device device;
        virtual_clock clock;
        device.type(std::string(ANSWER_COUNT, '\r'));
        con_open_on(device, clock, at_depth(dc.depth));
        delay_marks marks(device, 1);
        form_main();
        ASSERT_EQ(marks.sent.size(), 7u * 63u);

        emulator e(80, 25);
        auto shown = [&] {
            std::string colours;
            for (int row = 1; row <= CON_ROWS; ++row)
                for (int column = 1; column <= CON_COLUMNS; ++column) {
                    // The colour as the terminal was told it: libvterm's own
                    // 256-colour palette is not xterm's, two indexes may look alike.
                    VTermScreenCell c = e.at(column, row);
                    auto told = [&](VTermColor k) {
                        return VTERM_COLOR_IS_INDEXED(&k) ? k.indexed.idx : e.rgb(k);
                    };
                    uint32_t fg = told(c.fg), bg = told(c.bg);
                    colours.append(reinterpret_cast<const char *>(&fg), sizeof fg);
                    colours.append(reinterpret_cast<const char *>(&bg), sizeof bg);
                    colours += static_cast<char>(c.chars[0]);
                }
            return colours;
        };
        size_t fed = 0, idle_passes = 0, passes_sent = 0;
        for (size_t mark : marks.sent) {
            std::string before = shown();
            e.feed(device.terminal_output.substr(fed, mark - fed));
            e.flush();
            if (mark > fed) {
                ++passes_sent;
                if (shown() == before) ++idle_passes;
            }
            fed = mark;
        }
        EXPECT_EQ(idle_passes, 0u) << "of " << passes_sent << " passes that sent bytes";
    }
}

}  // namespace
