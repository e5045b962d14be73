// The console behind a thin link to a terminal that answers its questions:
// what the terminal shows stays about a frame and a round trip behind the
// program at any rate, the last frame is the final screen, and a terminal
// that answers nothing is drawn on as if none had been asked. A program
// that keeps type-ahead is paced from its first frame, also where the
// start's answers came late.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/seam.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/terminal_bytes.h"

namespace {

const int steps = 1500, step_ms = 15;

// A show that wants more than either link carries: each step a counter on
// row 1, the next character of a typed text, and eight cells in new
// colours, every 15 ms; what skipped steps leave to the next frame stays
// small. Returns when the model left each step's state.
std::vector<uint64_t> run_show(con_device &device, virtual_clock &clock, bool type_ahead = false) {
    con_open_on(device, clock);
    if (type_ahead) con_keeps_type_ahead(1);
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
    bool type_ahead;    // the program says it keeps type-ahead
    bool late = false;  // the start's answers came only after its wait
};

// A terminal whose answers to the start's questions came after the wait for
// them: the round's device attributes are read, late, once the program
// reads the terminal.
struct late_answering_device : answering_slow_device {
    using answering_slow_device::answering_slow_device;
    bool read_since = false;
    start_answers answers_at_start() override {
        start_answers a;
        a.how = start_answers::late;
        a.owed = 1;
        a.heard = true;
        return a;
    }
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (!read_since) type(answer);
        read_since = true;
        return answering_slow_device::read_terminal(buffer, cap, timeout_ms);
    }
};

class Pacing : public ::testing::TestWithParam<lag_case> {};

TEST_P(Pacing, TheTerminalStaysAFrameAndARoundTripBehind) {
    const lag_case c = GetParam();
    virtual_clock clock;
    const slow_memory_device::per_second rate{c.per_s};
    answering_slow_device on_time(clock, rate, c.round_trip_ms * 1000);
    late_answering_device late(clock, rate, c.round_trip_ms * 1000);
    answering_slow_device &device = c.late ? late : on_time;
    std::vector<uint64_t> left = run_show(device, clock, c.type_ahead);
    const con_state final_screen = con_peek();
    device.deliver_all();
    const std::string &bytes = device.terminal_output;
    EXPECT_LT(bytes.find("\x1b[c"), bytes.find("\x1b[?2026l"))
        << "the first frame went paced, also where it waited for the start's late answers";

    // Frame by frame, when the terminal had read it and which step it shows;
    // until the next frame came, the terminal was behind by the time since
    // the model left that step.
    emulator e(80, 25);
    e.enable_altscreen();
    // The start aside: the first frame (the whole screen cleared). Paced
    // from the first frame, nothing waits in the kernel unasked, and that
    // frame's answers tell the rate.
    const uint64_t warm_us = device.reads.front().us + device.time_for(bytes.find("\x1b[?2026l"));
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
        // A read takes the bytes one after another at the link's rate, up
        // to its time: the frame's last byte came that much before it.
        uint64_t read_us = clock.now;
        if (mark < device.reads.size())
            read_us = device.reads[mark].us - (device.reads[mark].bytes - at) * 1000000 / c.per_s;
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
            const uint32_t shown = e.at(column, row).chars[0];  // 0: erased, a blank too
            ASSERT_EQ(shown ? shown : U' ', ch ? cp437_to_unicode(ch) : U' ')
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

// Paced from the start, a local terminal is asked only until its answers
// show it fast: an answer still on its way when the program is stopped by
// a signal it cannot catch would be left for the shell.
TEST(Pacing, ALocalTerminalIsAskedOnlyUntilItShowsItselfFast) {
    virtual_clock clock;
    answering_slow_device local(clock, slow_memory_device::per_second{50000000}, 200);
    run_show(local, clock, true);
    const std::string &bytes = local.terminal_output;
    const size_t questions = count_of(bytes, "\x1b[c");
    EXPECT_GE(questions, 1u) << "the first frames are asked after";
    ASSERT_GT(bytes.size(), size_t{65536});
    EXPECT_LT(bytes.rfind("\x1b[c"), size_t{16384}) << "no question once the link showed itself fast";
}

// A question waits for 160 bytes sent since the last, a frame of them or
// several small ones, whether or not one is on its way; where the window
// is wide, for 120 ms instead, and frames ask at their end only: there
// frames come faster than answers are worth.
TEST(Pacing, QuestionsAreSpacedByBytesOrWhereTheWindowIsWideByTime) {
    struct rate_case {
        double bytes_per_second;
        bool small_frame_asks, large_frame_asks;  // 20 ms after the last question
    };
    for (const rate_case &c :
         {rate_case{1200, false, true}, rate_case{7000, false, true}, rate_case{125000, false, false}}) {
        SCOPED_TRACE(std::to_string(int(c.bytes_per_second)) + " B/s");
        pacing p;
        pacing_reset(p);
        p.bytes_per_second = c.bytes_per_second;
        p.round_trip_us = 0;
        EXPECT_TRUE(pacing_may_ask(p, 0, 40)) << "none asked yet";
        pacing_sent(p, 600);
        pacing_asked(p, 600, 0, true);
        EXPECT_EQ(pacing_may_ask(p, 20000, 40), c.small_frame_asks);
        EXPECT_EQ(pacing_may_ask(p, 20000, 600), c.large_frame_asks);
        pacing_sent(p, 120);  // small frames that went without
        EXPECT_EQ(pacing_may_ask(p, 20000, 40), c.large_frame_asks);
        EXPECT_TRUE(pacing_may_ask(p, 120000, 600));
        pacing_answered(p, 30000);
        EXPECT_EQ(pacing_may_ask(p, 40000, 40), c.large_frame_asks) << "none on its way";
        EXPECT_FALSE(pacing_wants_lead(p)) << "the round trip known: no question at a frame's start";
        pacing_sent(p, 4096);
        EXPECT_EQ(pacing_wants_lead(p), c.large_frame_asks) << "but now and then";
    }
}

// A picture put and held: on a thin link the hold counts from when the
// terminal had read the picture, so it is seen for the whole hold before
// the next one comes; the wait for it is bounded.
TEST(Pacing, APicturesHoldCountsFromWhenTheTerminalShowedIt) {
    virtual_clock clock;
    answering_slow_device device(clock, slow_memory_device::per_second{1200}, 100000);
    con_open_on(device, clock);
    static cell first[CON_ROWS * CON_COLUMNS], second[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i) {
        // A colour every few cells: a frame of several kilobytes, seconds
        // on this link.
        first[i] = cell{'A', static_cast<unsigned char>(1 + i / 5 % 15)};
        second[i] = cell{'B', static_cast<unsigned char>(1 + i / 5 % 15)};
    }
    con_put_cells(1, 1, 80, 25, first);
    const uint64_t put = clock.now;
    con_delay(1750);
    const uint64_t held = clock.now - put;
    con_put_cells(1, 1, 80, 25, second);
    con_delay(1750);
    con_end_drawing();
    device.deliver_all();
    const std::string &bytes = device.terminal_output;
    const size_t last_a = bytes.rfind('A', bytes.find('B')), first_b = bytes.find('B');
    ASSERT_NE(first_b, std::string::npos);
    auto read_at = [&](size_t at) {
        for (const auto &r : device.reads)
            if (r.bytes > at) return r.us;
        return clock.now;
    };
    EXPECT_GE(read_at(first_b) - read_at(last_a), 1750000u - 20000u)
        << "the first picture was on the terminal for its whole hold";
    EXPECT_GT(held, 1750000u) << "the hold waited for the picture";
    EXPECT_LE(held, 1750000u + 8000000u) << "but no longer than its bound";
}

// A picture whose frame waits behind another's on the link: its bytes go
// only once the first picture's were read, seconds into its hold, and the
// hold still counts from when the terminal had read them.
TEST(Pacing, AHoldWaitsForAPictureSentLateBehindAnother) {
    virtual_clock clock;
    answering_slow_device device(clock, slow_memory_device::per_second{1200}, 100000);
    con_open_on(device, clock);
    static cell pictures[3][CON_ROWS * CON_COLUMNS];
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
            pictures[p][i] =
                cell{static_cast<unsigned char>('A' + p), static_cast<unsigned char>(1 + i / 5 % 15)};
    con_put_cells(1, 1, 80, 25, pictures[0]);
    con_delay(15);
    con_put_cells(1, 1, 80, 25, pictures[1]);
    const uint64_t put = clock.now;
    con_delay(1750);
    const uint64_t held = clock.now - put;
    con_put_cells(1, 1, 80, 25, pictures[2]);
    con_delay(15);
    con_end_drawing();
    device.deliver_all();
    const std::string &bytes = device.terminal_output;
    const size_t first_b = bytes.find('B'), first_c = bytes.find('C');
    ASSERT_NE(first_c, std::string::npos);
    const size_t last_b = bytes.rfind('B', first_c);
    auto read_at = [&](size_t at) {
        for (const auto &r : device.reads)
            if (r.bytes > at) return r.us;
        return clock.now;
    };
    ASSERT_GT(read_at(last_b) - read_at(first_b), 4000000u) << "the second picture takes seconds to arrive";
    ASSERT_GT(read_at(last_b) - put, 8000000u) << "and is whole later than a hold's wait from its put";
    EXPECT_GE(read_at(first_c) - read_at(last_b), 1750000u - 20000u)
        << "the second picture was on the terminal for its whole hold";
    EXPECT_LE(held, 1750000u + 2 * 8000000u) << "bounded all the same";
}

// A picture rolled in step by step is seen whole before the screen
// changes otherwise: on a thin link the typing that follows a roll must not
// start over the roll's last steps still on their way.
TEST(Pacing, ARolledPictureIsSeenWholeBeforeTheTypingStarts) {
    virtual_clock clock;
    answering_slow_device device(clock, slow_memory_device::per_second{1200}, 100000);
    con_open_on(device, clock);
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        picture[i] = cell{'A', static_cast<unsigned char>(1 + i / 7 % 15)};
    con_clear();
    for (int top = CON_ROWS; top > 1; --top) {  // as the show rolls a picture in
        con_delay(15);
        con_put_cells(1, top, CON_COLUMNS, CON_ROWS, picture);
    }
    con_goto(1, 1);
    con_set_color(8);
    con_printf("x");
    con_delay(15);
    con_end_drawing();
    device.deliver_all();
    const std::string &bytes = device.terminal_output;
    const size_t typed = bytes.find('x', bytes.find("\x1b[?1049h"));
    ASSERT_NE(typed, std::string::npos);
    emulator e(80, 25);
    e.enable_altscreen();
    e.feed(bytes.substr(0, typed));
    for (int row = 2; row <= CON_ROWS; ++row)
        for (int column = 1; column <= CON_COLUMNS; ++column)
            ASSERT_EQ(e.at(column, row).chars[0], U'A')
                << "column " << column << " row " << row << " before the first typed character";
}

INSTANTIATE_TEST_SUITE_P(Links, Pacing,
                         ::testing::Values(lag_case{1200, 0, false}, lag_case{1200, 100, false},
                                           lag_case{7000, 0, false}, lag_case{7000, 100, false},
                                           lag_case{1200, 100, true}, lag_case{7000, 0, true},
                                           lag_case{1200, 100, true, true}),
                         [](const ::testing::TestParamInfo<lag_case> &info) {
                             return std::to_string(info.param.per_s) + "Bps_" +
                                    std::to_string(info.param.round_trip_ms) + "ms" +
                                    (info.param.late         ? "_late_answers"
                                     : info.param.type_ahead ? "_type_ahead"
                                                             : "");
                         });

}  // namespace
