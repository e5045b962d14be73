// The console behind a thin link to a terminal that answers its questions:
// what the terminal shows stays about a frame and a round trip behind the
// program at any rate, the last frame is the final screen, and a terminal
// that answers nothing is drawn on as if none had been asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/seam.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"

namespace {

const int steps = 1500, step_ms = 15;

// A show that wants more than either link carries: each step a counter on
// row 1, the next character of a typed text, and eight cells in new
// colours, every 15 ms; what skipped steps leave to the next frame stays
// small. Returns when the model left each step's state.
std::vector<uint64_t> run_show(con_device &device, virtual_clock &clock) {
    con_open_on(device, clock);
    con_clear();
    std::vector<uint64_t> left;
    for (int step = 0; step <= steps; ++step) {
        con_goto(1, 1);
        con_set_color(7);
        con_printf("%06d", step);
        con_goto(1 + step % 80, 3 + (step / 80) % 20);
        con_printf("%c", 'a' + step % 26);
        con_goto(70, 1);
        for (int i = 0; i < 8; ++i) {
            con_set_attr((step + i * 37) % 128);
            con_printf("%c", '0' + i);
        }
        con_delay(step_ms);
        left.push_back(clock.now);
    }
    con_end_drawing();
    return left;
}

int shown_step(emulator &e) {
    int n = 0;
    for (int column = 1; column <= 6; ++column) {
        char32_t g = e.at(column, 1).chars[0];
        if (g < U'0' || g > U'9') return -1;
        n = n * 10 + int(g - U'0');
    }
    return n;
}

struct lag_case {
    uint64_t per_s;
    uint64_t round_trip_ms;
};

class Pacing : public ::testing::TestWithParam<lag_case> {};

TEST_P(Pacing, TheTerminalStaysAFrameAndARoundTripBehind) {
    const lag_case c = GetParam();
    virtual_clock clock;
    answering_slow_device device(clock, slow_memory_device::per_second{c.per_s}, c.round_trip_ms * 1000);
    std::vector<uint64_t> left = run_show(device, clock);
    const con_state final_screen = con_peek();
    device.deliver_all();
    const std::string &bytes = device.terminal_output;

    // Frame by frame, when the terminal had read it and which step it shows;
    // until the next frame came, the terminal was behind by the time since
    // the model left that step.
    emulator e(80, 25);
    e.enable_altscreen();
    // The start aside: the first frame (the whole screen cleared), the
    // second of refused writes that shows the link slow, what the kernel's
    // room for the link held then, and two seconds in which the answers show
    // the rate.
    const uint64_t warm_us = device.reads.front().us + device.time_for(bytes.find("\x1b[?2026l")) + 1000000 +
                             device.time_for(device.link_room) + 2000000;
    size_t at = 0, mark = 0, largest = 0;
    int last_step = -1;
    uint64_t worst_us = 0;
    const size_t end = bytes.rfind("\x1b[?1049l");
    ASSERT_NE(end, std::string::npos);
    for (size_t close = bytes.find("\x1b[?2026l"); close != std::string::npos && close < end;
         close = bytes.find("\x1b[?2026l", at)) {
        if (last_step >= 0) largest = std::max(largest, close + 8 - at);  // the opening clear aside
        e.feed(bytes.substr(at, close + 8 - at));
        at = close + 8;
        while (mark < device.reads.size() && device.reads[mark].bytes < at) ++mark;
        uint64_t read_us = mark < device.reads.size() ? device.reads[mark].us : clock.now;
        if (last_step >= 0 && left[size_t(last_step)] > warm_us)
            worst_us =
                std::max(worst_us, read_us > left[size_t(last_step)] ? read_us - left[size_t(last_step)] : 0);
        int step = shown_step(e);
        ASSERT_GE(step, last_step) << "the terminal went back to an older state at byte " << at;
        last_step = step;
    }
    e.feed(bytes.substr(at, end - at));
    EXPECT_EQ(last_step, steps) << "the last frame shows the final step";
    for (int row = 1; row <= CON_ROWS; ++row)
        for (int column = 1; column <= CON_COLUMNS; ++column) {
            unsigned char ch = final_screen.cells[row - 1][column - 1].ch;
            ASSERT_EQ(e.at(column, row).chars[0], ch ? cp437_to_unicode(ch) : U' ')
                << "the terminal ends on the final screen, at column " << column << " row " << row;
        }

    // A window of a round trip and a frame's time, the frame in it, and the
    // answer's way back; without the answers the kernel's few kilobytes
    // alone put the terminal seconds behind at these rates.
    const uint64_t frame_us = largest * 1000000 / c.per_s;
    const uint64_t bound_us = 2 * c.round_trip_ms * 1000 + 2 * frame_us + 150000;
    EXPECT_LE(worst_us, bound_us) << "largest frame " << largest << " bytes";
}

// A terminal that did not answer the start's questions gets the
// very bytes a terminal never asked gets, at the same times: no questions
// after frames, and no wait for answers.
TEST(Pacing, ATerminalThatAnswersNothingIsDrawnOnAsToday) {
    for (uint64_t rate : {1200, 7000}) {
        SCOPED_TRACE(std::to_string(rate) + " B/s");
        virtual_clock clock, today_clock;
        answering_slow_device silent(clock, slow_memory_device::per_second{rate}, 0);
        silent.answers = false;
        std::vector<uint64_t> left = run_show(silent, clock);
        slow_memory_device today(today_clock, slow_memory_device::per_second{rate});
        std::vector<uint64_t> today_left = run_show(today, today_clock);
        EXPECT_EQ(left, today_left);
        EXPECT_EQ(silent.terminal_output, today.terminal_output);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, Pacing,
                         ::testing::Values(lag_case{1200, 0}, lag_case{1200, 100}, lag_case{7000, 0},
                                           lag_case{7000, 100}),
                         [](const ::testing::TestParamInfo<lag_case> &info) {
                             return std::to_string(info.param.per_s) + "Bps_" +
                                    std::to_string(info.param.round_trip_ms) + "ms";
                         });

}  // namespace
