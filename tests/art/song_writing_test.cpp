// The built-in song as music: the harmony its voices keep to and the way the
// harp changes with the sections, read from the bytes the program plays. An
// edit of the score that puts the echo off the chord, takes a voice out of
// the key or flattens the harp back into one figure fails here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

extern const unsigned char show_song[11968];

namespace {

constexpr int patterns_at = 1587, rows = 64, voices = 9, patterns = 9, bar_rows = 16;
enum { LEAD = 0, ECHO = 1, BASS = 2, HARP = 3, PAD_LOW = 4, PAD_HIGH = 5 };

// The progression, four bars to a pattern, as the score's pattern heads name it.
const char *const progression[patterns] = {
    "Am F C G",  "Am F C G",  "Am F Dm E", "F G Em Am", "Dm G C E",
    "Am Am F G", "F G Am Am", "F G E E",   "Am F G E",
};

// Pitch classes, C = 0: the root first.
std::vector<int> chord_tones(const std::string &chord) {
    if (chord == "Am") return {9, 0, 4};
    if (chord == "F") return {5, 9, 0};
    if (chord == "C") return {0, 4, 7};
    if (chord == "G") return {7, 11, 2};
    if (chord == "Dm") return {2, 5, 9};
    if (chord == "E") return {4, 8, 11};
    if (chord == "Em") return {4, 7, 11};
    ADD_FAILURE() << "no such chord in the song: " << chord;
    return {};
}

std::string chord_at(int pattern, int row) {
    std::istringstream names(progression[pattern]);
    std::string chord;
    for (int bar = 0; bar <= row / bar_rows; ++bar) names >> chord;
    return chord;
}

unsigned char note_byte(int pattern, int row, int voice) {
    return show_song[patterns_at + ((pattern * rows + row) * voices + voice) * 2];
}

// A note byte that strikes a note (not empty, key off or instrument change).
bool strikes(unsigned char n) {
    return n != 0 && n != 0x7F && !(n & 0x80);
}

// The player's note n - 1 indexes a table that starts at C sharp, so n itself
// counts from C.
int pitch_class(unsigned char n) {
    return n % 12;
}

bool in_chord(int pc, const std::string &chord) {
    for (int tone : chord_tones(chord))
        if (tone == pc) return true;
    return false;
}

std::string where(int pattern, int row) {
    return "pattern " + std::to_string(pattern) + " row " + std::to_string(row);
}

TEST(SongWriting, BassAndPadsSpellTheProgression) {
    for (int p = 0; p < patterns; ++p)
        for (int row = 0; row < rows; ++row) {
            const std::string chord = chord_at(p, row);
            unsigned char bass = note_byte(p, row, BASS);
            if (row % bar_rows == 0 && strikes(bass)) {
                EXPECT_EQ(pitch_class(bass), chord_tones(chord)[0]) << where(p, row) << ": bass off the root";
            }
            for (int pad : {PAD_LOW, PAD_HIGH}) {
                unsigned char n = note_byte(p, row, pad);
                if (strikes(n)) {
                    EXPECT_TRUE(in_chord(pitch_class(n), chord)) << where(p, row) << " pad";
                }
            }
        }
}

TEST(SongWriting, TheEchoFollowsTheChordOnStrongBeatsAndAcrossChanges) {
    int held = 0;  // the echo's sounding note byte, 0 when silent
    for (int p = 0; p < patterns; ++p)
        for (int row = 0; row < rows; ++row) {
            const std::string chord = chord_at(p, row);
            unsigned char n = note_byte(p, row, ECHO);
            if (n == 0x7F) held = 0;
            if (strikes(n)) held = n;
            if (strikes(n) && row % 4 == 0) {
                EXPECT_TRUE(in_chord(pitch_class(n), chord)) << where(p, row) << ": struck on a beat";
            }
            if (row % bar_rows == 0 && held) {
                EXPECT_TRUE(in_chord(pitch_class(held), chord)) << where(p, row) << ": held into " << chord;
            }
        }
}

TEST(SongWriting, EveryTunedVoiceStaysInAMinorWithGSharpOnlyOverE) {
    const std::set<int> a_minor = {9, 11, 0, 2, 4, 5, 7};
    for (int p = 0; p < patterns; ++p)
        for (int row = 0; row < rows; ++row)
            for (int voice : {LEAD, ECHO, BASS, HARP, PAD_LOW, PAD_HIGH}) {
                unsigned char n = note_byte(p, row, voice);
                if (!strikes(n)) continue;
                const bool over_e = chord_at(p, row) == "E";
                const int pc = pitch_class(n);
                SCOPED_TRACE(where(p, row) + " voice " + std::to_string(voice));
                if (over_e) {
                    EXPECT_NE(pc, 7) << "G natural against the G sharp of E";
                } else {
                    EXPECT_TRUE(a_minor.count(pc)) << "outside the key";
                }
            }
}

TEST(SongWriting, TheHarpPlaysChordTonesInFiguresThatChangeWithTheSections) {
    std::set<std::vector<int>> figures;  // the rows a bar's notes fall on
    std::vector<int> per_pattern(patterns, 0);
    for (int p = 0; p < patterns; ++p)
        for (int bar = 0; bar < rows / bar_rows; ++bar) {
            std::vector<int> onsets;
            for (int r = 0; r < bar_rows; ++r) {
                const int row = bar * bar_rows + r;
                unsigned char n = note_byte(p, row, HARP);
                if (!strikes(n)) continue;
                onsets.push_back(r);
                ++per_pattern[p];
                EXPECT_TRUE(in_chord(pitch_class(n), chord_at(p, row))) << where(p, row);
            }
            if (!onsets.empty()) figures.insert(onsets);
        }
    EXPECT_GE(figures.size(), 3u) << "one rhythm in every bar is what a machine writes";
    EXPECT_LT(per_pattern[5], per_pattern[4] / 2) << "the breakdown thins the harp out";
    EXPECT_LT(per_pattern[0], per_pattern[1]) << "the intro lets the harp in gently";
}

}  // namespace
