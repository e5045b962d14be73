// Turns a tracker score (instruments, order list, patterns as rows) into the
// bytes of an HSC-Tracker song: a C++ source that defines the constant array
// the program plays, a header beside it with the song's sizes for the code
// and tests that use it, and the same song as a plain .hsc file any player
// loads.
//
//   mkhsc SCORE OUT.cpp OUT.h OUT.hsc
//
// OUT.cpp includes OUT.h by its file name, so the two stay side by side.
//
// The score, line by line ('#' at the start of a word begins a comment, so
// sharps like "G#4" stay notes; blank lines are ignored):
//
//   instrument N "name"        N 0..127; unlisted instruments stay silent
//     modulator FIELDS         the operator that shapes the sound
//     carrier FIELDS           the operator that is heard
//     voice fb=F cnt=fm|add ft=T
//   order P P P ...            pattern numbers, at most 50 (the end mark follows)
//   pattern N                  then exactly 64 rows:
//   RR | cell | cell | ... |   row number 00..63 and nine cells, voices 0..8
//
// Operator fields use the chip's own register names: mult=0..15 (frequency
// multiple), tl=0..63 (total level, 0 loudest), ksl=0..3 (key scale level as
// the register holds it), ar dr sl rr=0..15 (attack, decay, sustain level,
// release), ws=0..3 (waveform), and the flags am (tremolo), vib (vibrato),
// egt (envelope holds at the sustain level) and ksr (envelope scales with key).
// Voice fields: fb=0..7 (modulator feedback), cnt=fm (modulator drives the
// carrier) or add (both heard), ft=0..15 (fine tune added to every note).
//
// A cell is a note and an effect: "A-4 .." or "C#5 2A", "off .." (key off),
// "--- .." (nothing new), or "ins 07" (switch the voice to instrument 7, in
// decimal; nothing else happens on that row). Effects are two hex digits.
// Octaves count from C as usual (A-4 is 440 Hz), C-1 to C-8 are playable.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int instrument_count = 128, instrument_size = 12;
constexpr int order_size = 51, pattern_count = 9, rows = 64, voices = 9;
constexpr int song_size = instrument_count * instrument_size + order_size + pattern_count * rows * voices * 2;
constexpr int stored_size = song_size + 13;  // the program keeps 13 zero bytes after the song

std::string source_name;
int line_number = 0;

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "%s:%d: %s\n", source_name.c_str(), line_number, why.c_str());
    std::exit(1);
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

int parse_number(const std::string &text, int base, int low, int high, const std::string &what) {
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, base);
    if (text.empty() || *end != '\0' || v < low || v > high)
        fail(what + " must be " + std::to_string(low) + ".." + std::to_string(high) + ", not \"" + text +
             "\"");
    return static_cast<int>(v);
}

struct op_fields {
    int mult = 0, tl = 63, ksl = 0, ar = 0, dr = 0, sl = 0, rr = 0, ws = 0;
    bool am = false, vib = false, egt = false, ksr = false;
    bool given = false;
};

op_fields parse_operator(std::istringstream &words) {
    op_fields op;
    op.given = true;
    std::string word;
    while (words >> word) {
        if (word == "am") {
            op.am = true;
            continue;
        }
        if (word == "vib") {
            op.vib = true;
            continue;
        }
        if (word == "egt") {
            op.egt = true;
            continue;
        }
        if (word == "ksr") {
            op.ksr = true;
            continue;
        }
        size_t eq = word.find('=');
        if (eq == std::string::npos) fail("unknown operator flag \"" + word + "\"");
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        static const std::map<std::string, std::pair<int op_fields::*, int>> fields = {
            {"mult", {&op_fields::mult, 15}}, {"tl", {&op_fields::tl, 63}}, {"ksl", {&op_fields::ksl, 3}},
            {"ar", {&op_fields::ar, 15}},     {"dr", {&op_fields::dr, 15}}, {"sl", {&op_fields::sl, 15}},
            {"rr", {&op_fields::rr, 15}},     {"ws", {&op_fields::ws, 3}}};
        auto f = fields.find(key);
        if (f == fields.end()) fail("unknown operator field \"" + key + "\"");
        op.*(f->second.first) = parse_number(value, 10, 0, f->second.second, key);
    }
    return op;
}

int character_byte(const op_fields &op) {
    return (op.am ? 0x80 : 0) | (op.vib ? 0x40 : 0) | (op.egt ? 0x20 : 0) | (op.ksr ? 0x10 : 0) | op.mult;
}

// The player flips bit 7 of a level byte whose bit 6 is set (HSC keeps the
// two key-scale bits swapped), so the byte is stored pre-flipped to reach the
// register as written in the score.
int level_byte(const op_fields &op) {
    int reg = (op.ksl << 6) | op.tl;
    return (reg & 0x40) ? reg ^ 0x80 : reg;
}

// Note names to the player's note byte: its frequency table runs from C# of
// an octave block up to the C above, so a C belongs to the block below.
int note_byte(const std::string &cell) {
    static const std::map<std::string, int> semitones = {{"C-", 0}, {"C#", 1}, {"D-", 2},  {"D#", 3},
                                                         {"E-", 4}, {"F-", 5}, {"F#", 6},  {"G-", 7},
                                                         {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
    auto s = semitones.find(cell.substr(0, 2));
    if (s == semitones.end() || cell[2] < '0' || cell[2] > '8') fail("bad note \"" + cell + "\"");
    int octave = cell[2] - '0';
    int block = s->second == 0 ? octave - 1 : octave;
    int entry = s->second == 0 ? 11 : s->second - 1;
    if (block < 0 || block > 7) fail("note out of range \"" + cell + "\"");
    return block * 12 + entry + 1;
}

void parse_cell(const std::string &text, unsigned char *out) {
    std::string c = trim(text);
    if (c.size() != 6 || c[3] != ' ') fail("a cell is \"NOTE EF\", not \"" + c + "\"");
    std::string note = c.substr(0, 3), effect = c.substr(4);
    if (note == "ins") {
        out[0] = 0x80;
        out[1] = static_cast<unsigned char>(parse_number(effect, 10, 0, instrument_count - 1, "instrument"));
        return;
    }
    out[0] = note == "---" ? 0 : note == "off" ? 0x7F : static_cast<unsigned char>(note_byte(note));
    out[1] = effect == ".." ? 0 : static_cast<unsigned char>(parse_number(effect, 16, 0, 255, "effect"));
}

void write_outputs(const std::vector<unsigned char> &song, const std::string &cpp_path,
                   const std::string &header_path, const std::string &hsc_path) {
    std::string header_name = header_path.substr(header_path.find_last_of('/') + 1);
    std::ofstream header(header_path);
    header << "// Generated by mkhsc from " << source_name << "; edit the score, not this file.\n"
           << "#pragma once\n\n"
           << "#include <cstddef>\n\n"
           << "// The song in the HSC-Tracker layout, as the player reads it.\n"
           << "constexpr std::size_t show_song_size = " << song_size << ";\n"
           << "// The array the program keeps: the song, then zero bytes the player never reads.\n"
           << "constexpr std::size_t show_song_stored_size = " << stored_size << ";\n"
           << "constexpr int show_song_patterns = " << pattern_count << ";\n";
    std::ofstream cpp(cpp_path);
    cpp << "// Generated by mkhsc from " << source_name << "; edit the score, not this file.\n"
        << "#include \"" << header_name << "\"\n\n"
        << "extern const unsigned char show_song[show_song_stored_size];\n"
        << "const unsigned char show_song[show_song_stored_size] = {";
    for (int i = 0; i < song_size; ++i) cpp << (i % 24 ? "" : "\n   ") << ' ' << int(song[i]) << ',';
    cpp << "\n    // the rest of the array is zero\n};\n";
    std::ofstream hsc(hsc_path, std::ios::binary);
    hsc.write(reinterpret_cast<const char *>(song.data()), song_size);
    if (!cpp || !header || !hsc) {
        line_number = 0;
        fail("cannot write the outputs");
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: mkhsc SCORE OUT.cpp OUT.h OUT.hsc\n");
        return 2;
    }
    source_name = argv[1];
    std::ifstream in(source_name);
    if (!in) fail("cannot read the score");

    std::vector<unsigned char> song(song_size, 0);
    unsigned char *instruments = song.data();
    unsigned char *order = instruments + instrument_count * instrument_size;
    unsigned char *patterns = order + order_size;
    for (int i = 0; i < order_size; ++i) order[i] = 0xFF;

    int instrument = -1, pattern = -1, next_row = rows;
    bool order_given = false;
    std::vector<bool> pattern_given(pattern_count, false);
    op_fields modulator, carrier;
    auto finish_instrument = [&] {
        if (instrument < 0) return;
        if (!modulator.given || !carrier.given)
            fail("instrument " + std::to_string(instrument) + " lacks an operator");
        unsigned char *r = instruments + instrument * instrument_size;
        r[0] = character_byte(carrier), r[1] = character_byte(modulator);
        r[2] = level_byte(carrier), r[3] = level_byte(modulator);
        r[4] = carrier.ar << 4 | carrier.dr, r[5] = modulator.ar << 4 | modulator.dr;
        r[6] = carrier.sl << 4 | carrier.rr, r[7] = modulator.sl << 4 | modulator.rr;
        r[9] = carrier.ws, r[10] = modulator.ws;
        instrument = -1;
        modulator = carrier = op_fields();
    };

    std::string line;
    while (std::getline(in, line)) {
        ++line_number;
        for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1))
            if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t') {
                line.erase(hash);
                break;
            }
        line = trim(line);
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (next_row < rows) {
            // Inside a pattern every line is a row: "RR | cell | ... |".
            std::vector<std::string> parts;
            std::string part;
            std::istringstream fields(line);
            while (std::getline(fields, part, '|')) parts.push_back(part);
            if (parts.size() != voices + 1) fail("a row has a number and nine cells");
            if (parse_number(trim(parts[0]), 10, 0, rows - 1, "row number") != next_row)
                fail("expected row " + std::to_string(next_row));
            unsigned char *row = patterns + (pattern * rows + next_row) * voices * 2;
            for (int v = 0; v < voices; ++v) parse_cell(parts[v + 1], row + v * 2);
            ++next_row;
            continue;
        }
        if (word == "instrument") {
            finish_instrument();
            std::string number;
            words >> number;
            instrument = parse_number(number, 10, 0, instrument_count - 1, "instrument number");
            std::string name;
            std::getline(words, name);
            name = trim(name);
            if (name.size() < 3 || name.front() != '"' || name.back() != '"')
                fail("an instrument needs a \"name\"");
        } else if (word == "modulator" || word == "carrier") {
            if (instrument < 0) fail(word + " outside an instrument");
            (word == "modulator" ? modulator : carrier) = parse_operator(words);
        } else if (word == "voice") {
            if (instrument < 0) fail("voice outside an instrument");
            unsigned char *r = instruments + instrument * instrument_size;
            while (words >> word) {
                size_t eq = word.find('=');
                std::string key = word.substr(0, eq),
                            value = eq == std::string::npos ? "" : word.substr(eq + 1);
                if (key == "fb")
                    r[8] = (r[8] & 1) | parse_number(value, 10, 0, 7, "fb") << 1;
                else if (key == "cnt" && (value == "fm" || value == "add"))
                    r[8] = (r[8] & 0x0E) | (value == "add");
                else if (key == "ft")
                    r[11] = parse_number(value, 10, 0, 15, "ft") << 4;
                else
                    fail("unknown voice field \"" + word + "\"");
            }
        } else if (word == "order") {
            finish_instrument();
            if (order_given) fail("a second order list");
            order_given = true;
            int count = 0;
            while (words >> word) {
                if (count == order_size - 1) fail("more than 50 order positions");
                order[count++] = parse_number(word, 10, 0, pattern_count - 1, "pattern in the order");
            }
            if (count == 0) fail("an empty order list");
        } else if (word == "pattern") {
            finish_instrument();
            std::string number;
            words >> number;
            pattern = parse_number(number, 10, 0, pattern_count - 1, "pattern number");
            if (pattern_given[pattern]) fail("pattern " + number + " twice");
            pattern_given[pattern] = true;
            next_row = 0;
        } else {
            fail("unknown line \"" + line + "\"");
        }
    }
    if (next_row < rows) fail("pattern " + std::to_string(pattern) + " ends early");
    finish_instrument();
    if (!order_given) fail("no order list");
    for (int p = 0; p < pattern_count; ++p)
        if (!pattern_given[p]) fail("pattern " + std::to_string(p) + " is missing");
    write_outputs(song, argv[2], argv[3], argv[4]);
    return 0;
}
