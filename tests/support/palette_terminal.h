// A terminal in front of a program in the pty harness that answers the
// palette questions as a family does (or not at all), takes or ignores the
// sets, and resets on OSC 104/110/111; the sets it takes recolour what its
// emulator shows. For the palette tests and the slow-link bench.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"

namespace palette_terminals {

const char ESC = 0x1b;

struct palette_persona_spec {
    const char *name;
    std::vector<std::string> env;
    const char *secondary;  // the DA2 answer's parameters
    bool answers_colours;   // answers OSC 4, 10 and 11 questions
    bool takes_sets;        // an OSC 4, 10 or 11 set changes the colour
    bool bel_ended;         // answers end in BEL, not ST
};

// Names a persona in test names and failure messages.
inline void PrintTo(const palette_persona_spec &p, std::ostream *out) {
    *out << p.name;
}

// The terminal's colours 0-15 and its default foreground and background.
struct colours {
    uint32_t c[18];
    bool operator==(const colours &o) const {
        for (int i = 0; i < 18; ++i)
            if (c[i] != o.c[i]) return false;
        return true;
    }
};

inline colours defaults() {
    colours d{};
    const uint32_t theme[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    for (int i = 0; i < 16; ++i) d.c[i] = theme[i];
    d.c[16] = 0xe5e5e5;
    d.c[17] = 0x101010;
    return d;
}

// An "rgb:R/G/B" colour of two or four hex digits a channel, as 0xRRGGBB.
inline bool parse_rgb_spec(const char *text, uint32_t &rgb) {
    unsigned r, g, b;
    int used = 0;
    if (std::sscanf(text, "rgb:%x/%x/%x%n", &r, &g, &b, &used) != 3) return false;
    const char *slash = std::strchr(text, '/');
    if (slash && slash - text - 4 > 2) r >>= 8, g >>= 8, b >>= 8;
    rgb = (r & 0xff) << 16 | (g & 0xff) << 8 | (b & 0xff);
    return true;
}

inline void set_emulator_colour(emulator &e, int which, uint32_t rgb) {
    VTermColor c;
    vterm_color_rgb(&c, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    vterm_state_set_palette_color(e.state, which, &c);
}

struct palette_terminal : terminal_persona {
    palette_persona_spec spec;
    colours now = defaults();
    std::string carry;
    size_t sets = 0;  // colour sets taken (or ignored)

    explicit palette_terminal(const palette_persona_spec &s) : spec(s) {}

    std::string rgb_text(uint32_t c) const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", c >> 16 & 0xff, c >> 16 & 0xff,
                      c >> 8 & 0xff, c >> 8 & 0xff, c & 0xff, c & 0xff);
        return buf;
    }
    std::string end() const { return spec.bel_ended ? "\a" : "\x1b\\"; }

    void set(int which, const std::string &spec_text, emulator &e) {
        ++sets;
        uint32_t rgb;
        if (!spec.takes_sets || !parse_rgb_spec(spec_text.c_str(), rgb)) return;
        now.c[which] = rgb;
        if (which < 16) set_emulator_colour(e, which, rgb);
    }

    // An OSC's body: a question answered, a set taken, a reset.
    std::string osc(const std::string &body, emulator &e) {
        int n = 0, index = 0, used = 0;
        if (std::sscanf(body.c_str(), "4;%d;%n", &index, &used) == 1 && used > 0 && index >= 0 &&
            index < 16) {
            std::string rest = body.substr(size_t(used));
            if (rest == "?")
                return spec.answers_colours
                           ? "\x1b]4;" + std::to_string(index) + ";" + rgb_text(now.c[index]) + end()
                           : "";
            set(index, rest, e);
            return "";
        }
        if (std::sscanf(body.c_str(), "%d;%n", &n, &used) == 1 && (n == 10 || n == 11) && used > 0) {
            std::string rest = body.substr(size_t(used));
            if (rest == "?")
                return spec.answers_colours
                           ? "\x1b]" + std::to_string(n) + ";" + rgb_text(now.c[n + 6]) + end()
                           : "";
            set(n + 6, rest, e);
            return "";
        }
        if (spec.takes_sets && (body == "104" || body == "110" || body == "111")) {
            const colours d = defaults();
            if (body == "104")
                for (int i = 0; i < 16; ++i) now.c[i] = d.c[i];
            if (body == "110") now.c[16] = d.c[16];
            if (body == "111") now.c[17] = d.c[17];
        }
        return "";
    }

    std::string answer(const std::string &seq, emulator &e) {
        if (seq == "\x1b[c") return "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
        if (seq == "\x1b[>c") return spec.secondary ? std::string("\x1b[") + spec.secondary + "c" : "";
        if (seq == "\x1b[6n") {
            VTermPos p = e.cursor();
            return "\x1b[" + std::to_string(p.row + 1) + ";" + std::to_string(p.col + 1) + "R";
        }
        if (seq.size() > 3 && seq[1] == ']') {
            size_t tail = seq.back() == '\a' ? 1 : 2;
            return osc(seq.substr(2, seq.size() - 2 - tail), e);
        }
        return "";
    }

    std::string take(emulator &e, const char *bytes, size_t count) override {
        std::string answers;
        cut_sequences(
            carry, bytes, count, [&](const char *text, size_t n) { e.feed(text, n); },
            [&](const std::string &seq) {
                answers += answer(seq, e);
                if (seq[1] != ']') e.feed(seq);
            });
        e.flush();
        return answers;
    }
};

// Applies the OSC 4 colour sets in the bytes to an emulator's palette, as
// a terminal whose sets take would: for a reader of a program's output that
// is not the terminal itself.
inline void take_palette_sets(emulator &e, const std::string &bytes) {
    for (size_t at = bytes.find("\x1b]4;"); at != std::string::npos; at = bytes.find("\x1b]4;", at + 1)) {
        int which = -1, used = 0;
        if (std::sscanf(bytes.c_str() + at, "\x1b]4;%d;%n", &which, &used) != 1 || used == 0) continue;
        uint32_t rgb;
        if (which >= 0 && which < 16 && parse_rgb_spec(bytes.c_str() + at + used, rgb))
            set_emulator_colour(e, which, rgb);
    }
}

}  // namespace palette_terminals
