// The built-in song as the program stores it, as AdPlug reads it, and the
// score compiler's encoding and its refusals.
#include <adplug/hsc.h>
#include <adplug/silentopl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "tests/support/scratch_dir.h"

namespace {

// The parts follow each other without gaps: 128 instruments of 12 bytes end at 1536, 51 order
// bytes end at 1587, and nine patterns of 64 rows by 9 voices by 2 bytes (10368) end at 11955. The
// encoding tests below use the same offsets on compiled files.
constexpr int instruments_at = 0, order_at = 1536, patterns_at = 1587, song_size = 11955;
constexpr int rows = 64, voices = 9, patterns = 9;

// Cells run voice by voice within a row, then row by row, two bytes each. Pattern 1, row 0, voice
// 0 is cell 576, so it starts at 1587 + 1152 = 2739. Nothing checks the ranges, so callers must
// keep all three indexes below their limits.
const unsigned char *cell(int pattern, int row, int voice) {
    return show_song + patterns_at + ((pattern * rows + row) * voices + voice) * 2;
}

TEST(ShowSong, KeepsTheHscLayoutWithNinePatternsAndThirteenZeroBytes) {
    EXPECT_EQ(sizeof show_song, 11968u);
    EXPECT_EQ(show_song_size, static_cast<size_t>(song_size));
    EXPECT_EQ(patterns_at + patterns * rows * voices * 2, song_size);
    // The array holds 13 bytes more than show_song_size counts. The exact size check above is what
    // keeps this loop inside the array.
    for (int i = song_size; i < 11968; ++i) EXPECT_EQ(show_song[i], 0) << "byte " << i;
}

TEST(ShowSong, OrderListStartsWithAPatternAndEndsWithTheMarker) {
    const unsigned char *order = show_song + order_at;
    ASSERT_LT(order[0], patterns) << "AdPlug would read a first entry above 8 as the end";
    int length = 0;
    // The length is tested before the byte is read, so a list without a marker stops at 51 instead
    // of running on into the pattern data.
    while (length < 51 && order[length] != 0xFF) {
        EXPECT_LT(order[length], patterns) << "position " << length;
        ++length;
    }
    ASSERT_LT(length, 51) << "no end marker in the 51 bytes";
    for (int i = length; i < 51; ++i) EXPECT_EQ(order[i], 0xFF) << "position " << i;
    // The first entry was asserted to be a pattern, so length is at least 1 here. Nine distinct
    // values, all below 9 by the checks in the loop, can only be patterns 0 to 8.
    std::set<int> used(order, order + length);
    EXPECT_EQ(used.size(), static_cast<size_t>(patterns)) << "every pattern is played";
}

TEST(ShowSong, EveryCellIsANoteKeyOffOrInstrumentTheSongDefines) {
    // Set by notes alone: a voice that has only key-offs, instrument changes or effects still
    // counts as never playing.
    std::vector<bool> voice_plays(voices, false);
    for (int p = 0; p < patterns; ++p)
        for (int r = 0; r < rows; ++r)
            for (int v = 0; v < voices; ++v) {
                const unsigned char *c = cell(p, r, v);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) + " voice " +
                             std::to_string(v));
                // Bit 7 of the first byte makes the cell an instrument change, with the instrument
                // number in the second byte. It must be tested before the note range, because 0x80
                // would otherwise be taken for a note beyond 96.
                if (c[0] & 0x80) {
                    ASSERT_EQ(c[0], 0x80);
                    // An assertion, not an expectation, because the number is used as an index
                    // next: 127 * 12 + 12 = 1536 is exactly the end of the instrument table.
                    ASSERT_LT(c[1], 128);
                    const unsigned char *ins = show_song + instruments_at + c[1] * 12;
                    // Byte 2 holds the carrier's level in its low six bits, where 63 is the most
                    // attenuated. The key scaling bits above are masked off, so the flip of bit 7
                    // in the stored form doesn't matter here.
                    EXPECT_NE(ins[2] & 0x3F, 0x3F) << "switches to a silent instrument " << int(c[1]);
                } else if (c[0] != 0 && c[0] != 0x7F) {
                    // 0 is an empty cell and 0x7F a key-off; the rest are notes counted from 1,
                    // twelve to a block. Note 96 gives (96 - 1) / 12 = 7, the last block, and 97
                    // would need a block 8.
                    EXPECT_LE(c[0], 96) << "beyond octave block 7";
                    voice_plays[v] = true;
                }
            }
    for (int v = 0; v < voices; ++v) EXPECT_TRUE(voice_plays[v]) << "voice " << v << " never plays";
}

TEST(ShowSong, AdPlugLoadsItFromMemoryWithNinePatterns) {
    CSilentopl chip;
    ChscPlayer player(&chip);
    ASSERT_TRUE(load_song(player, show_song, song_size));
    EXPECT_EQ(player.getpatterns(), 9u);
    // Nine positions, together with the nine distinct patterns found in the order list, mean that
    // each pattern is played once in a pass.
    EXPECT_EQ(player.getorders(), 9u);
    EXPECT_GE(player.getinstruments(), 9u) << "voices 0-8 start on instruments 0-8";
}

TEST(ShowSong, TheInstalledFileIsTheSameSong) {
    std::ifstream file(SHOW_SONG_HSC, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // A file that can't be opened reads as zero bytes and stops here. The size must match before
    // std::equal, which takes its length from the file alone and would read past show_song for a
    // longer one.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(song_size));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), show_song));
}

// mkhsc run on a small score in a temporary directory.
struct compiled {
    // The raw result of std::system, not a plain exit code; the tests rely only on zero meaning
    // success.
    int status;
    // Only the first line of standard error, so an expected message has to be on that line.
    std::string errors;
    std::vector<unsigned char> song;
    std::string header;
};

compiled run_mkhsc(const std::string &score) {
    scratch_dir dir("mkhsc-test");
    // The temporary stream is closed at the end of this statement, so the whole score is on disk
    // before mkhsc starts.
    std::ofstream(dir.file("s.score")) << score;
    std::string cmd = std::string(MKHSC) + " " + dir.file("s.score") + " " + dir.file("s.cpp") + " " +
                      dir.file("s.h") + " " + dir.file("s.hsc") + " 2>" + dir.file("err");
    compiled out;
    out.status = std::system(cmd.c_str());
    std::ifstream err(dir.file("err"));
    std::getline(err, out.errors);
    // An output file that isn't there leaves its field empty rather than failing here; callers
    // check status or errors.
    std::ifstream hsc(dir.file("s.hsc"), std::ios::binary);
    out.song.assign(std::istreambuf_iterator<char>(hsc), std::istreambuf_iterator<char>());
    std::ifstream header(dir.file("s.h"));
    out.header.assign(std::istreambuf_iterator<char>(header), std::istreambuf_iterator<char>());
    return out;
}

// A score with one instrument, pattern 0 holding the given first row, and
// empty rows everywhere else; the last patterns can be left out.
std::string score_with(const std::string &instrument, const std::string &order, const std::string &row0,
                       int patterns_written = patterns) {
    // One row of nine cells with neither note nor effect. It starts with a space and a bar because
    // the row number is put in front of it, as a caller's row0 must too.
    std::string empty_row;
    for (int v = 0; v < voices; ++v) empty_row += " | --- ..";
    empty_row += " |";
    std::string s = instrument + "\norder " + order + "\n";
    // Patterns are always written from 0 up, so 8 leaves out pattern 8 alone.
    for (int p = 0; p < patterns_written; ++p) {
        s += "pattern " + std::to_string(p) + "\n";
        for (int r = 0; r < rows; ++r) {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", r);
            s += number + (p == 0 && r == 0 ? row0 : empty_row) + "\n";
        }
    }
    return s;
}

const char *test_instrument =
    "instrument 3 \"test bell\"  # a comment\n"
    "  modulator mult=2 tl=40 ksl=1 ar=15 dr=4 sl=5 rr=6 ws=1 am vib\n"
    "  carrier   mult=1 tl=3 ksl=2 ar=12 dr=2 sl=1 rr=7 ws=2 egt ksr\n"
    "  voice fb=5 cnt=add ft=2\n";

// One cell of each kind: notes with and without an effect byte, notes on both sides of an octave
// change, a key-off, an instrument change, and an effect without a note.
const char *test_row = " | A-4 .. | C-5 .. | C#5 .. | off .. | ins 03 | G#1 C4 | C-1 1F | B-7 .. | --- 05 |";

TEST(Mkhsc, EncodesInstrumentFieldsAndNotesAsThePlayerReadsThem) {
    compiled c = run_mkhsc(score_with(test_instrument, "0 2 1", test_row));
    ASSERT_EQ(c.status, 0) << c.errors;
    ASSERT_EQ(c.song.size(), static_cast<size_t>(song_size));
    // The sizes the program and the tests build with come from the same run.
    EXPECT_NE(c.header.find("show_song_size = 11955;"), std::string::npos) << c.header;
    EXPECT_NE(c.header.find("show_song_stored_size = 11968;"), std::string::npos) << c.header;
    // The carrier's byte comes before the modulator's in each pair, although the score gives the
    // modulator first. Attack and decay share a byte, as do sustain and release: ar=12 dr=2 is
    // 0xC2, and sl=5 rr=6 is 0x56.
    const unsigned char expected_instrument[12] = {
        0x20 | 0x10 | 1,     // carrier: egt, ksr, mult 1
        0x80 | 0x40 | 2,     // modulator: am, vib, mult 2
        0x80 | 3,            // carrier ksl 2 (bit 7) and tl 3: no swap needed
        (0x40 | 40) ^ 0x80,  // modulator ksl 1 is bit 6: stored with bit 7 flipped
        0xC2,
        0xF4,
        0x17,
        0x56,
        5 << 1 | 1,  // feedback 5, additive
        2,
        1,     // waveforms
        0x20,  // fine tune in the high nibble
    };
    // Instrument 3 starts at 3 * 12 = 36, so this also checks that the number in the score picks
    // the slot.
    EXPECT_EQ(std::vector<unsigned char>(c.song.begin() + 36, c.song.begin() + 48),
              std::vector<unsigned char>(expected_instrument, expected_instrument + 12));
    EXPECT_EQ(std::vector<unsigned char>(c.song.begin() + order_at, c.song.begin() + order_at + 4),
              (std::vector<unsigned char>{0, 2, 1, 0xFF}));
    // A-4 is entry 8 of block 4 (577, about 438 Hz); C-5 closes block 4; C#5 opens block 5.
    const unsigned char expected_row[18] = {
        57, 0, 60, 0, 61, 0, 0x7F, 0, 0x80, 3, 1 * 12 + 7 + 1, 0xC4, 0 * 12 + 11 + 1, 0x1F, 95, 0, 0, 5};
    // A note is stored as octave * 12 plus its semitone above C: A-4 is 4 * 12 + 9 = 57 and B-7 is
    // 7 * 12 + 11 = 95.
    EXPECT_EQ(std::vector<unsigned char>(c.song.begin() + patterns_at, c.song.begin() + patterns_at + 18),
              std::vector<unsigned char>(expected_row, expected_row + 18));
}

TEST(Mkhsc, RefusesScoresItCannotEncodeAndNamesTheLine) {
    // Each case spoils one thing in an otherwise valid score, so the refusal can only come from
    // that. A cell of this row takes ten characters, which is why substr(10) drops the first cell
    // and substr(9) does too but keeps the space before the next bar.
    const std::string good_row = test_row;
    struct bad_case {
        std::string what, score, message;
    } cases[] = {
        {"tl above 63", score_with("instrument 0 \"x\"\n modulator tl=64\n carrier tl=0\n", "0", good_row),
         "s.score:2: tl must be 0..63"},
        {"unknown field",
         score_with("instrument 0 \"x\"\n modulator tl=0 sustain=3\n carrier\n", "0", good_row),
         "s.score:2: unknown operator field"},
        {"no name", score_with("instrument 0\n modulator\n carrier\n", "0", good_row),
         "s.score:1: an instrument"},
        {"missing operator", score_with("instrument 0 \"x\"\n carrier\n", "0", good_row),
         "lacks an operator"},
        {"pattern 9 in the order", score_with(test_instrument, "0 9", good_row),
         "pattern in the order must be 0..8"},
        {"empty order", score_with(test_instrument, "", good_row), "an empty order list"},
        {"note too low", score_with(test_instrument, "0", " | C-0 .. " + good_row.substr(10)),
         "note out of range"},
        {"bad note", score_with(test_instrument, "0", " | H-4 .. " + good_row.substr(10)), "bad note"},
        {"eight cells", score_with(test_instrument, "0", good_row.substr(9)), "nine cells"},
        {"a pattern short",
         [&] {
             // The last "63 |" is the final row of pattern 8; erasing from there to the end leaves
             // that pattern with rows 0 to 62.
             std::string s = score_with(test_instrument, "0", good_row);
             return s.erase(s.rfind("63 |"));
         }(),
         "pattern 8 ends early"},
        {"a missing pattern", score_with(test_instrument, "0", good_row, 8), "pattern 8 is missing"},
    };
    for (const bad_case &b : cases) {
        compiled c = run_mkhsc(b.score);
        EXPECT_NE(c.status, 0) << b.what;
        EXPECT_NE(c.errors.find(b.message), std::string::npos) << b.what << ": " << c.errors;
    }
    // Replacing zero characters at position 0 inserts the text in front, so the score's usual
    // order line becomes the second one.
    compiled c = run_mkhsc(score_with(test_instrument, "0", good_row).replace(0, 0, "order 1\n"));
    EXPECT_NE(c.errors.find("a second order list"), std::string::npos) << c.errors;
}

}  // namespace
