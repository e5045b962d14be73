// The built-in song as music: the harmony its voices keep to and the way the
// harp changes with the sections, read from the bytes the program plays, and
// the hi-hat as the shipped chip sounds it. An edit of the score that puts the
// echo off the chord, takes a voice out of the key, flattens the harp back
// into one figure or tunes the hat into a whistle fails here.
#include <adplug/hsc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"

namespace {

constexpr int order_at = 1536, patterns_at = 1587, song_size = static_cast<int>(show_song_size);
constexpr int rows = 64, voices = 9, patterns = 9, bar_rows = 16;
enum { LEAD = 0, ECHO = 1, BASS = 2, HARP = 3, PAD_LOW = 4, PAD_HIGH = 5, HAT = 8 };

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

// One pattern of the song with every voice but one silenced, rendered on the
// chip the program plays on.
std::vector<short> render_alone(int voice, int pattern, unsigned rate) {
    std::vector<unsigned char> song(show_song, show_song + song_size);
    for (int cell = 0; cell < patterns * rows * voices; ++cell) {
        unsigned char &n = song[patterns_at + cell * 2];
        if (cell % voices != voice && strikes(n)) n = 0;
    }
    song[order_at] = static_cast<unsigned char>(pattern);
    song[order_at + 1] = 0xFF;
    show_chip chip(rate);
    ChscPlayer player(&chip);
    if (!load_song(player, song.data(), song.size())) return {};
    song_renderer r;
    renderer_start(r, chip, player, rate);
    std::vector<short> out(static_cast<size_t>(rows * 2 * 65536.0 * rate / 1193182));
    render_song(r, out.data(), static_cast<unsigned>(out.size()));
    return out;
}

void fft(std::vector<std::complex<double>> &a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The averaged power spectrum of Hann-windowed frames, in dB.
std::vector<double> spectrum_db(const std::vector<short> &x, size_t size) {
    std::vector<double> power(size / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame(size);
    for (size_t at = 0; at + size <= x.size(); at += size / 2) {
        for (size_t i = 0; i < size; ++i)
            frame[i] = x[at + i] / 32768.0 * (0.5 - 0.5 * std::cos(2 * M_PI * i / (size - 1)));
        fft(frame);
        for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(frame[k]);
    }
    for (double &p : power) p = 10 * std::log10(p + 1e-30);
    return power;
}

TEST(SongWriting, TheHiHatIsNoiseWithNoLineStandingOutAboveEightKilohertz) {
    const unsigned rate = 44100;
    const size_t size = 4096;
    // Pattern 3 strikes the hat on every row.
    std::vector<short> hat = render_alone(HAT, 3, rate);
    ASSERT_FALSE(hat.empty()) << "the song with one voice does not load";
    const std::vector<double> level = spectrum_db(hat, size);
    const double hz = static_cast<double>(rate) / size;
    const int half_window = static_cast<int>(500 / hz);
    double worst = -1e9, worst_hz = 0;
    for (int k = static_cast<int>(8000 / hz); k < static_cast<int>(18000 / hz); ++k) {
        std::vector<double> around(level.begin() + k - half_window, level.begin() + k + half_window);
        std::nth_element(around.begin(), around.begin() + half_window, around.end());
        const double stands = level[k] - around[half_window];
        if (stands > worst) worst = stands, worst_hz = k * hz;
    }
    // A near-pure partial up there stands 10 dB and more above its
    // neighbourhood and is heard as a whistle; noise stays within a few dB.
    EXPECT_LT(worst, 6.0) << "a line at " << worst_hz << " Hz";
    double sum = 0;
    for (short v : hat) sum += static_cast<double>(v) * v;
    EXPECT_GT(20 * std::log10(std::sqrt(sum / hat.size()) / 32768), -50.0) << "the hat is heard at all";
}

}  // namespace
