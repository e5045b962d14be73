// The fader on the console's emulated colour table, with a virtual clock.
#include "reqform/fader.h"

#include <gtest/gtest.h>

#include <random>

#include "console/seam.h"
#include "tests/reqform/call_log.h"
#include "tests/support/memory_console.h"

namespace {

struct FaderTest : ::testing::Test {
    memory_device device;
    virtual_clock clock;
    std::vector<uint64_t> sleeps;
    call_log calls;

    void SetUp() override {
        con_open_on(device, clock);
        // One element per sleep, in microseconds, so the length of sleeps counts a fade's passes
        // and a 1 ms delay shows as 1000 or more.
        clock.on_sleep = [this](uint64_t us) { sleeps.push_back(us); };
    }
    // The callback writes to sleeps, which is destroyed before clock, so it is dropped while both
    // are still alive.
    void TearDown() override { clock.on_sleep = nullptr; }

    // These writes go through the ports like the fader's own, five accesses an entry. A test that
    // counts accesses has to start recording after this call or clear the log.
    void load_table(const palette &p) {
        for (int16_t i = 0; i < 256; ++i) dac_write(i, p[i]);
    }
    // The table as the console holds it.
    static void table(palette &p) {
        // Taken from the console's state and not through dac_read, so a fault in the reading code
        // cannot hide one in the fade.
        for (int i = 0; i < 256; ++i) {
            const uint8_t *e = con_peek().dac[i];
            p[i] = rgb6{e[0], e[1], e[2]};
        }
    }
    static void fill(palette &p, int16_t r, int16_t g, int16_t b) {
        for (rgb6 &e : p) e = rgb6{r, g, b};
    }
    // A fixed seed gives the same table on every run, and the remainder keeps components within
    // the 0 to 63 that an entry can hold.
    static void random_fill(palette &p, unsigned seed) {
        std::mt19937 random(seed);
        for (rgb6 &e : p)
            e = rgb6{static_cast<int16_t>(random() % 64), static_cast<int16_t>(random() % 64),
                     static_cast<int16_t>(random() % 64)};
    }
    // Stops at the first entry that differs. The message takes a as the actual table and b as the
    // expected one, so the order of the arguments matters.
    static ::testing::AssertionResult same(const palette &a, const palette &b) {
        for (int i = 0; i < 256; ++i)
            if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue)
                return ::testing::AssertionFailure()
                       << "entry " << i << " is " << a[i].red << "," << a[i].green << "," << a[i].blue
                       << " instead of " << b[i].red << "," << b[i].green << "," << b[i].blue;
        return ::testing::AssertionSuccess();
    }
};

constexpr uint16_t mask = 0x3C6, read_index = 0x3C7, write_index = 0x3C8, data = 0x3C9;

TEST_F(FaderTest, OneEntryGoesThroughThePortsInHardwareOrder) {
    calls.record_ports = true;
    dac_write(165, rgb6{1, 2, 3});
    rgb6 back{};
    dac_read(165, back);
    const std::vector<port_access> expected = {
        {true, mask, 0xFF}, {true, write_index, 165}, {true, data, 1},  {true, data, 2},  {true, data, 3},
        {true, mask, 0xFF}, {true, read_index, 165},  {false, data, 1}, {false, data, 2}, {false, data, 3},
    };
    EXPECT_EQ(calls.ports, expected);
    EXPECT_EQ(back.red, 1);
    EXPECT_EQ(back.green, 2);
    EXPECT_EQ(back.blue, 3);

    // Within a fade, each entry is read twice and then written: 15 accesses,
    // and the write carries the moved value.
    palette start, target;
    fill(start, 10, 20, 30);
    fill(target, 0, 63, 30);
    load_table(start);
    calls.ports.clear();
    palette_fade(1, target);
    ASSERT_EQ(calls.ports.size(), 63u * 256u * 15u);
    const std::vector<port_access> first_entry(calls.ports.begin(), calls.ports.begin() + 15);
    const std::vector<port_access> expected_entry = {
        {true, mask, 0xFF}, {true, read_index, 0},  {false, data, 10}, {false, data, 20}, {false, data, 30},
        {true, mask, 0xFF}, {true, read_index, 0},  {false, data, 10}, {false, data, 20}, {false, data, 30},
        {true, mask, 0xFF}, {true, write_index, 0}, {true, data, 9},   {true, data, 21},  {true, data, 30},
    };
    EXPECT_EQ(first_entry, expected_entry);
    // Entries in increasing order within a pass.
    EXPECT_EQ(calls.ports[15 + 1], (port_access{true, read_index, 1}));
    EXPECT_EQ(calls.ports[255 * 15 + 1], (port_access{true, read_index, 255}));
    EXPECT_EQ(calls.ports[256 * 15 + 1], (port_access{true, read_index, 0}));
}

TEST_F(FaderTest, SetupReadsTheTableTwicePerEntryAndFillsBlackAndWhite) {
    palette start;
    random_fill(start, 7);
    load_table(start);
    calls.record_ports = true;
    setup_palettes();
    EXPECT_EQ(calls.ports.size(), 256u * 10u);
    EXPECT_TRUE(same(saved_palette, start));
    palette black, white;
    fill(black, 0, 0, 0);
    fill(white, 63, 63, 63);
    EXPECT_TRUE(same(black_palette, black));
    EXPECT_TRUE(same(white_palette, white));
}

TEST_F(FaderTest, StepOneBringsAnyTableExactlyToAnyTargetIn63PacedPasses) {
    struct {
        const char *name;
        unsigned start_seed, target_seed;  // 0: a plain palette instead
        int16_t start_value, target_value;
    } cases[] = {
        {"random to random", 1, 2, 0, 0},
        {"black to white", 0, 0, 0, 63},
        {"white to black", 0, 0, 63, 0},
        {"random to black", 3, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        palette start, target, after;
        if (c.start_seed)
            random_fill(start, c.start_seed);
        else
            fill(start, c.start_value, c.start_value, c.start_value);
        if (c.target_seed)
            random_fill(target, c.target_seed);
        else
            fill(target, c.target_value, c.target_value, c.target_value);
        load_table(start);
        sleeps.clear();
        palette_fade(1, target);
        table(after);
        EXPECT_TRUE(same(after, target));
        ASSERT_EQ(sleeps.size(), 63u);
        // Every pass waits its 1 ms, plus whatever the table's accesses cost.
        for (uint64_t us : sleeps) EXPECT_GE(us, 1000u);
    }
}

TEST_F(FaderTest, AStepAbove63MakesNoPass) {
    palette start, before, after;
    random_fill(start, 4);
    load_table(start);
    table(before);
    calls.record_ports = true;
    palette_fade(64, white_palette);
    palette_fade(1000, white_palette);
    EXPECT_TRUE(calls.ports.empty());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(clock.slept, 0u);
    table(after);
    EXPECT_TRUE(same(after, before));
}

TEST_F(FaderTest, ALargerStepEndsShortOrLandsButNeverPassesTheTarget) {
    palette start, target, after, expected;
    // Blue is an odd distance away: its last step lands on the target
    // instead of stepping past it and back.
    fill(start, 0, 63, 10);
    fill(target, 63, 0, 13);
    load_table(start);
    palette_fade(2, target);
    table(after);
    fill(expected, 62, 1, 13);
    EXPECT_TRUE(same(after, expected));
    EXPECT_EQ(sleeps.size(), 31u);

    // Three divides 63: 21 passes land exactly.
    sleeps.clear();
    load_table(start);
    palette_fade(3, target);
    table(after);
    EXPECT_TRUE(same(after, target));
    EXPECT_EQ(sleeps.size(), 21u);

    // One pass of a step larger than the distance, up and down: the step
    // is cut to what is left.
    sleeps.clear();
    fill(start, 10, 50, 5);
    fill(target, 13, 47, 5);
    load_table(start);
    palette_fade(32, target);
    table(after);
    EXPECT_TRUE(same(after, target));
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(FaderTest, ATargetEqualToTheTableStillReadsAndWritesEveryPass) {
    palette start, after;
    random_fill(start, 5);
    load_table(start);
    calls.record_ports = true;
    palette_fade(1, start);
    EXPECT_EQ(sleeps.size(), 63u);
    ASSERT_EQ(calls.ports.size(), 63u * 256u * 15u);
    // Each write puts back exactly what the second read returned.
    for (size_t e = 0; e < calls.ports.size(); e += 15)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(calls.ports[e + 12 + k].value, calls.ports[e + 7 + k].value);
    table(after);
    EXPECT_TRUE(same(after, start));
}

TEST_F(FaderTest, AComponentClimbingTo64WrapsTo0AndClimbsAgain) {
    palette start, target, after;
    fill(start, 60, 60, 10);
    fill(target, 64, 100, 10);
    load_table(start);
    palette_fade(1, target);
    table(after);
    // 61, 62, 63, then 64 is kept as its low six bits (0), and the 59
    // passes left climb from there.
    for (const rgb6 &e : after) {
        ASSERT_EQ(e.red, 59);
        ASSERT_EQ(e.green, 59);
        ASSERT_EQ(e.blue, 10);
    }
}

}  // namespace
