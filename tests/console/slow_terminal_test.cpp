// The console behind a terminal that reads slowly: the program's time does
// not stretch, passes are skipped rather than queued, and whatever reaches
// the terminal is a state the program had, ending on the last one.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/dac.h"
#include "console/seam.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/terminal_bytes.h"

namespace {

using colours = std::vector<uint32_t>;  // the sixteen text colours as shown

// A screen of every text colour in full blocks and on every background, so
// that any table entry the text shows changes cells.
void put_busy_picture() {
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        picture[i] =
            cell{static_cast<unsigned char>(i % 3 ? 0xDB : 0xB1), static_cast<unsigned char>(i % 128)};
    con_put_cells(1, 1, 80, 25, picture);
}

// One pass of a fade towards black, as the form's fader makes it.
void fade_pass() {
    for (int i = 0; i < 256; ++i) {
        port_out(0x3C7, static_cast<uint8_t>(i));
        uint8_t rgb[3];
        for (uint8_t &v : rgb) v = port_in(0x3C9);
        port_out(0x3C8, static_cast<uint8_t>(i));
        for (uint8_t v : rgb) port_out(0x3C9, v ? v - 1 : 0);
    }
}

// What the terminal is to show for a text colour, by the console's own table.
uint32_t shown(const con_state &s, int colour) {
    dac d;
    dac_reset(d);
    std::memcpy(d.table, s.dac, sizeof d.table);
    rgb8 c = dac_text_colour(d, colour);
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

colours model_colours() {
    colours c;
    const con_state &s = con_peek();
    for (int i = 0; i < 16; ++i) c.push_back(shown(s, i));
    return c;
}

// The colours the emulator shows for the cells of text colour 0..15 on black.
colours emulator_colours(emulator &e) {
    colours c;
    for (int i = 0; i < 16; ++i) c.push_back(e.rgb(e.at(i + 1, 1).fg));
    return c;
}

struct fade_run {
    uint64_t elapsed_us = 0;
    std::vector<colours> states;  // the model's colours after each pass
};

fade_run run_fade(memory_device &device, virtual_clock &clock) {
    con_open_on(device, clock);
    put_busy_picture();
    con_delay(1);
    fade_run run;
    run.states.push_back(model_colours());
    uint64_t start = clock.now;
    for (int pass = 0; pass < 63; ++pass) {
        fade_pass();
        run.states.push_back(model_colours());
        con_delay(1);
    }
    run.elapsed_us = clock.now - start;
    con_delay(500);  // a hold after the fade, as the form has
    return run;
}

TEST(SlowTerminal, AFadeKeepsItsTimeAndShowsOnlyStatesTheModelHad) {
    virtual_clock fast_clock;
    memory_device fast;
    fade_run local = run_fade(fast, fast_clock);
    EXPECT_EQ(count_of(fast.terminal_output, "\x1b[?2026h"), 1u + 63u) << "locally every pass is a frame";

    for (size_t per_ms : {size_t{125}, size_t{1000}}) {
        SCOPED_TRACE(std::to_string(per_ms) + " bytes per ms");
        virtual_clock clock;
        slow_memory_device slow(clock, per_ms);
        fade_run run = run_fade(slow, clock);
        EXPECT_EQ(run.elapsed_us, local.elapsed_us) << "the fade took its own time, not the link's";
        slow.deliver_all();
        const std::string &bytes = slow.terminal_output;
        size_t frames = count_of(bytes, "\x1b[?2026h");
        EXPECT_LT(frames, 64u) << "passes the link had no room for were skipped";
        EXPECT_GT(frames, 1u);

        // Frame by frame, the emulator shows one of the model's states.
        std::set<colours> had(run.states.begin(), run.states.end());
        emulator e(80, 25);
        size_t at = 0;
        for (size_t end = bytes.find("\x1b[?2026l"); end != std::string::npos;
             end = bytes.find("\x1b[?2026l", at)) {
            e.feed(bytes.substr(at, end + 8 - at));
            at = end + 8;
            EXPECT_TRUE(had.count(emulator_colours(e))) << "a state the program never had, at byte " << at;
        }
        e.feed(bytes.substr(at));
        EXPECT_EQ(emulator_colours(e), run.states.back()) << "the fade ends in its final colours";
    }
}

}  // namespace
