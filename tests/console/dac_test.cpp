// The colour look-up table through its ports: the order of accesses, the
// index that moves on after blue, the 6-bit entries, the pixel mask.
#include "console/dac.h"

#include <gtest/gtest.h>

namespace {

struct DacTest : testing::Test {
    dac d;
    void SetUp() override { dac_reset(d); }
    // Costs four port accesses: the index, then red, green and blue. Setting the index comes first
    // because it also starts the component order over at red; afterwards the write index stands at
    // the next entry.
    void write(int index, int r, int g, int b) {
        dac_port_out(d, DAC_WRITE_INDEX, static_cast<uint8_t>(index));
        for (int v : {r, g, b}) dac_port_out(d, DAC_DATA, static_cast<uint8_t>(v));
    }
    // Gives the raw 6-bit values, not the 8-bit ones of dac_text_colour. It moves the read index,
    // so a test that watches that index must use the ports directly.
    std::array<int, 3> read(int index) {
        dac_port_out(d, DAC_READ_INDEX, static_cast<uint8_t>(index));
        std::array<int, 3> e;
        for (int &v : e) v = dac_port_in(d, DAC_DATA);
        return e;
    }
};

bool operator==(rgb8 a, rgb8 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST_F(DacTest, StartsAsTheTextModeTable) {
    using e = std::array<int, 3>;
    EXPECT_EQ(read(0), (e{0, 0, 0}));
    EXPECT_EQ(read(1), (e{0, 0, 0x2A}));
    EXPECT_EQ(read(7), (e{0x2A, 0x2A, 0x2A}));
    EXPECT_EQ(read(20), (e{0x2A, 0x15, 0}));
    EXPECT_EQ(read(56), (e{0x15, 0x15, 0x15}));
    EXPECT_EQ(read(57), (e{0x15, 0x15, 0x3F}));
    EXPECT_EQ(read(63), (e{0x3F, 0x3F, 0x3F}));
    for (int i = 64; i < 256; ++i) EXPECT_EQ(read(i), (e{0, 0, 0})) << i;
}

TEST_F(DacTest, TextColoursShowThroughThePaletteRegisters) {
    const rgb8 expected[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                               {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                               {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                               {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(dac_text_colour(d, i) == expected[i]) << i;
    write(20, 63, 0, 1);  // brown's entry, not entry 6
    rgb8 brown = dac_text_colour(d, 6);
    EXPECT_EQ(brown.r, 255);
    EXPECT_EQ(brown.b, 4);  // round(1 * 255 / 63)
}

TEST_F(DacTest, DataAccessesCarryRedGreenBlueThenMoveOn) {
    write(10, 1, 2, 3);
    dac_port_out(d, DAC_DATA, 4);  // the index moved on to 11
    using e = std::array<int, 3>;
    EXPECT_EQ(read(10), (e{1, 2, 3}));
    EXPECT_EQ(read(11)[0], 4);
    // A new index starts over at red, even in the middle of an entry.
    write(11, 9, 9, 9);
    EXPECT_EQ(read(11), (e{9, 9, 9}));
    EXPECT_EQ(read(12), (e{0x2A, 0, 0x15})) << "the next entry is untouched";
}

TEST_F(DacTest, TheIndexWrapsFrom255To0ForReadsAndWrites) {
    dac_port_out(d, DAC_WRITE_INDEX, 255);
    for (int v : {11, 12, 13, 21, 22, 23}) dac_port_out(d, DAC_DATA, static_cast<uint8_t>(v));
    dac_port_out(d, DAC_READ_INDEX, 255);
    int got[6];
    for (int &v : got) v = dac_port_in(d, DAC_DATA);
    EXPECT_EQ(std::vector<int>(got, got + 6), (std::vector<int>{11, 12, 13, 21, 22, 23}));
}

TEST_F(DacTest, WrittenBytesKeepTheirLowSixBits) {
    write(5, 0xFF, 64, 0x80 | 7);
    EXPECT_EQ(read(5), (std::array<int, 3>{63, 0, 7}));
}

TEST_F(DacTest, ReadAndWriteIndexesAreSeparate) {
    dac_port_out(d, DAC_READ_INDEX, 7);
    EXPECT_EQ(dac_port_in(d, DAC_DATA), 0x2A);
    write(1, 5, 5, 5);
    EXPECT_EQ(dac_port_in(d, DAC_DATA), 0x2A);     // still entry 7's green
    EXPECT_EQ(dac_port_in(d, DAC_READ_INDEX), 0);  // the last index set was for writing
    EXPECT_EQ(dac_port_in(d, DAC_WRITE_INDEX), 2);
}

TEST_F(DacTest, ThePixelMaskSelectsTheEntryShown) {
    dac_port_out(d, DAC_PIXEL_MASK, 0x0F);
    EXPECT_EQ(dac_port_in(d, DAC_PIXEL_MASK), 0x0F);
    write(15, 0, 63, 0);
    rgb8 white = dac_text_colour(d, 15);  // register 63 & 0x0F = entry 15
    EXPECT_TRUE(white == (rgb8{0, 255, 0}));
    dac_port_out(d, DAC_PIXEL_MASK, 0);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(dac_text_colour(d, i) == (rgb8{0, 0, 0})) << i;
}

TEST_F(DacTest, EveryPortAccessRunsUpAMicrosecond) {
    write(3, 1, 2, 3);  // 4 accesses
    read(3);            // 4 more
    dac_port_out(d, DAC_PIXEL_MASK, 0xFF);
    EXPECT_EQ(d.debt_us, 9u);
    dac_port_out(d, 0x80, 1);  // not the table's port
    EXPECT_EQ(dac_port_in(d, 0x61), 0xFF);
    EXPECT_EQ(d.debt_us, 9u);
}

}  // namespace
