// An xterm 379 in front of a program in the pty harness, on a line back to
// the program that misbehaves on purpose: answers that stop after a count,
// come late, come a byte at a time, come three times, or end a colour
// answer in urxvt's lone ESC. It keeps the palette as the program sets it
// and the modes it is sent, so that a test can tell whether the program gave
// the terminal back as it found it. The keys a test types go down the same
// line, behind whatever is on it, as they would on a real link.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/palette_terminal.h"
#include "tests/support/terminal_bytes.h"

namespace hostile_terminals {

using steady = std::chrono::steady_clock;

// How the terminal and its line treat the answers.
struct answer_habits {
    int answers_only = -1;          // questions answered before it falls silent; -1: every one
    bool lone_esc_colours = false;  // OSC 4/10/11 answers end in a lone ESC, as urxvt's do
    int copies = 1;                 // each answer sent this many times...
    int copy_gap_ms = 10;           // ...this far apart
    int late_ms = 0;                // each answer leaves the terminal this long after its question
    int ms_per_byte = 0;            // the line carries a byte at most this often (keys too); 0: at once
};

// The palette family xterm is: answers the colour questions in ST, takes
// sets, resets on OSC 104/110/111.
inline const palette_terminals::palette_persona_spec xterm_palette{
    "xterm", {"TERM=xterm-256color", "COLORTERM=truecolor"}, ">41;379;0", true, true, false};

struct hostile_terminal : terminal_persona {
    answer_habits habits;
    palette_terminals::palette_terminal palette{xterm_palette};

    // The modes as this terminal has them, starting as a shell leaves them.
    bool alternate_screen = false;   // CSI ? 1049 h/l
    bool bracketed_paste = false;    // CSI ? 2004 h/l
    bool synchronized = false;       // CSI ? 2026 h/l
    bool cursor_visible = true;      // CSI ? 25 h/l
    int keyboard_stack[2] = {0, 0};  // keyboard-protocol pushes on the main and the alternate screen

    // Every question xterm answers, in the order seen, whether this one
    // answered it or had fallen silent.
    std::vector<std::string> questions;
    int answered = 0;
    // Set by a test: the answer to the first primary device-attributes
    // question past the first split_after questions goes a byte per
    // split_ms, then the line is as before.
    int split_ms = 0;
    size_t split_after = 0;
    bool split_done = false;

    explicit hostile_terminal(const answer_habits &h) : habits(h) {}

    // Keys typed from after_ms from now on, one every key_gap_ms (0: all
    // at once); they leave after what is on the line by then, at the pace
    // of the line and the typist, whichever is slower.
    void type(const std::string &keys, int after_ms = 0, int key_gap_ms = 0) {
        queue(keys, steady::now() + std::chrono::milliseconds(after_ms),
              std::max(habits.ms_per_byte, key_gap_ms));
    }

    std::string take(emulator &e, const char *bytes, size_t count) override {
        const steady::time_point now = steady::now();
        cut_sequences(
            carry_, bytes, count, [&](const char *text, size_t n) { e.feed(text, n); },
            [&](const std::string &seq) {
                send_answer(seq, answer(seq, e), now);
                if (shows(seq)) e.feed(seq);
            });
        e.flush();
        return "";  // every answer goes down the line, in due()
    }

    std::string due(int *next_ms) override {
        const steady::time_point now = steady::now();
        std::string out;
        while (!line_.empty()) {
            const pending &b = line_.front();
            if (b.earliest > now) break;
            if (b.gap_ms > 0) {
                // A trickled byte goes in a write of its own, once its gap is over.
                if (!out.empty() || now < last_sent_ + std::chrono::milliseconds(b.gap_ms)) break;
            }
            out += b.byte;
            last_sent_ = now;
            const bool trickled = b.gap_ms > 0;  // b goes with the pop
            line_.pop_front();
            if (trickled) break;
        }
        *next_ms = -1;
        if (!line_.empty()) {
            const pending &b = line_.front();
            steady::time_point at = std::max(b.earliest, last_sent_ + std::chrono::milliseconds(b.gap_ms));
            *next_ms = int(std::max<long long>(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count() + 1));
        }
        return out;
    }

    // Bytes still on the line, not yet sent.
    size_t on_the_line() const { return line_.size(); }

  private:
    struct pending {
        steady::time_point earliest;  // not before
        int gap_ms;                   // at least this long after the byte before it
        char byte;
    };
    std::deque<pending> line_;  // in the order they leave
    steady::time_point last_sent_{};
    std::string carry_;

    // Onto the line in order of when each piece may leave; pieces of the
    // same moment keep the order they came in.
    void queue(const std::string &bytes, steady::time_point earliest, int gap_ms) {
        auto at =
            std::find_if(line_.begin(), line_.end(), [&](const pending &p) { return p.earliest > earliest; });
        std::vector<pending> piece;
        for (char c : bytes) piece.push_back({earliest, gap_ms, c});
        line_.insert(at, piece.begin(), piece.end());
    }

    void send_answer(const std::string &seq, const std::string &reply, steady::time_point asked) {
        if (reply.empty()) return;
        questions.push_back(seq);
        if (habits.answers_only >= 0 && answered >= habits.answers_only) return;
        ++answered;
        int gap = habits.ms_per_byte;
        if (split_ms > 0 && !split_done && seq == "\x1b[c" && questions.size() > split_after) {
            gap = split_ms;
            split_done = true;
        }
        for (int copy = 0; copy < habits.copies; ++copy)
            queue(reply, asked + std::chrono::milliseconds(habits.late_ms + copy * habits.copy_gap_ms), gap);
    }

    // What xterm 379 answers; empty for what it leaves unanswered (the
    // keyboard protocol's question among them).
    std::string answer(const std::string &seq, emulator &e) {
        if (seq == "\x1b[c" || seq == "\x1b[0c") return "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
        if (seq == "\x1b[>c" || seq == "\x1b[>0c") return "\x1b[>41;379;0c";
        if (seq == "\x1b[>0q") return "\x1bP>|XTerm(379)\x1b\\";  // XTVERSION
        if (seq == "\x1b[6n") {
            VTermPos p = e.cursor();
            return "\x1b[" + std::to_string(p.row + 1) + ";" + std::to_string(p.col + 1) + "R";
        }
        if (seq == "\x1bP$q q\x1b\\") return "\x1bP1$r2 q\x1b\\";  // DECRQSS: a steady block
        if (seq.size() > 5 && seq.compare(0, 3, "\x1b[?") == 0 && seq.compare(seq.size() - 2, 2, "$p") == 0)
            return mode_report(std::atoi(seq.c_str() + 3));
        if (seq.size() > 3 && seq[1] == ']') {
            const size_t tail = seq.back() == '\a' ? 1 : 2;
            std::string reply = palette.osc(seq.substr(2, seq.size() - 2 - tail), e);
            // urxvt's colour answers end in ESC alone, without the backslash.
            if (habits.lone_esc_colours && reply.size() > 2) reply.pop_back();
            return reply;
        }
        return "";
    }

    // DECRQM's answer: 1 set, 2 reset, 0 a mode xterm 379 does not know.
    std::string mode_report(int mode) const {
        int state = 0;
        if (mode == 1049) state = alternate_screen ? 1 : 2;
        if (mode == 2004) state = bracketed_paste ? 1 : 2;
        if (mode == 25) state = cursor_visible ? 1 : 2;
        return "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
    }

    // Notes the modes a sequence sets; false for what the emulator is not
    // to be given (the colour strings, taken by the palette, and the
    // keyboard protocol's pushes and pops, which libvterm does not know).
    bool shows(const std::string &seq) {
        if (seq.size() < 3) return true;
        if (seq[1] == ']') return false;
        if (seq[1] != '[') return true;
        const char final = seq.back();
        if (final == 'u' && (seq[2] == '>' || seq[2] == '<')) {
            int &stack = keyboard_stack[alternate_screen];
            const int n = std::max(1, std::atoi(seq.c_str() + 3));
            if (seq[2] == '>')
                ++stack;
            else
                stack = std::max(0, stack - n);
            return false;
        }
        if (seq[2] != '?' || (final != 'h' && final != 'l')) return true;
        const bool on = final == 'h';
        for (size_t at = 3; at < seq.size() - 1;) {
            const int mode = std::atoi(seq.c_str() + at);
            if (mode == 1049) alternate_screen = on;
            if (mode == 2004) bracketed_paste = on;
            if (mode == 2026) synchronized = on;
            if (mode == 25) cursor_visible = on;
            at = seq.find(';', at);
            if (at == std::string::npos) break;
            ++at;
        }
        return true;
    }
};

// What the terminal and its line would show a user as not given back, or
// an empty string: the palette, the modes, bytes still on their way.
inline std::string not_given_back(const hostile_terminal &t) {
    std::string why;
    if (!(t.palette.now == palette_terminals::defaults())) why += "the palette is not the terminal's own; ";
    if (t.alternate_screen) why += "left on the alternate screen; ";
    if (t.bracketed_paste) why += "bracketed paste left on; ";
    if (t.synchronized) why += "left inside a synchronized update; ";
    if (!t.cursor_visible) why += "cursor left hidden; ";
    if (t.keyboard_stack[0] || t.keyboard_stack[1])
        why += "keyboard protocol left pushed (" + std::to_string(t.keyboard_stack[0]) +
               " on the main screen, " + std::to_string(t.keyboard_stack[1]) + " on the alternate); ";
    return why;
}

}  // namespace hostile_terminals
