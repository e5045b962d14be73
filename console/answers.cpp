// The answer reader: a small automaton over escape sequences. Only the
// answer forms the console asks for are taken; any other sequence (a key's)
// goes through to the keys untouched.
#include "answers.h"

#include <cstring>

namespace {

const char ESC = 0x1b;

// Longer than any answer asked for: what is held then is no answer of ours.
const size_t longest_sequence = 64;
const size_t longest_string = 512;

int mode_state_of(const terminal_answers &a, int mode) {
    for (int i = 0; i < a.mode_count; ++i)
        if (a.modes[i].mode == mode) return a.modes[i].state;
    return -1;
}

// Reads up to `most` numbers separated by ";" from text[from, to); false
// when anything else is there.
bool numbers(const std::string &text, size_t from, size_t to, int *out, int most, int *count) {
    *count = 0;
    int value = -1;
    for (size_t i = from; i <= to; ++i) {
        char c = i < to ? text[i] : ';';
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 1000000) return false;
        } else if (c == ';') {
            if (*count < most) out[*count] = value;
            ++*count;
            value = -1;
        } else {
            return false;
        }
    }
    return true;
}

// A finished CSI sequence, held whole ("ESC [ ... final"): true when it was
// an answer and has been read.
bool read_csi(terminal_answers &a, const std::string &s) {
    const char final = s.back();
    const size_t body = 2, end = s.size() - 1;
    const char lead = end > body ? s[body] : 0;
    int values[4] = {-1, -1, -1, -1}, n = 0;
    if (lead == '?' && final == 'c') {
        a.primary = true;
        a.primary_text = s.substr(body, end - body);
        return true;
    }
    if (lead == '>' && final == 'c') {
        if (!numbers(s, body + 1, end, values, 3, &n)) return false;
        a.secondary = true;
        for (int i = 0; i < 3; ++i) a.secondary_params[i] = values[i];
        return true;
    }
    if (lead == '?' && final == 'y' && s[end - 1] == '$') {
        if (!numbers(s, body + 1, end - 1, values, 2, &n) || n != 2) return false;
        if (a.mode_count < int(sizeof a.modes / sizeof a.modes[0]))
            a.modes[a.mode_count++] = terminal_answers::mode_report{values[0], values[1]};
        return true;
    }
    if (lead == '?' && final == 'u') {
        if (!numbers(s, body + 1, end, values, 1, &n) || n != 1 || values[0] < 0) return false;
        a.keyboard_flags = values[0];
        return true;
    }
    if (final == 'R' && numbers(s, body, end, values, 2, &n) && n == 2 && values[0] > 0 && values[1] > 0) {
        if (a.position_count < 4) {
            a.positions[a.position_count][0] = values[0];
            a.positions[a.position_count][1] = values[1];
            ++a.position_count;
        }
        return true;
    }
    return false;
}

// A finished DCS string's body, without its introducer and terminator.
// Every DCS that comes in is an answer: no key sends one.
void read_dcs(terminal_answers &a, const std::string &body) {
    // DECRQSS: "1 $ r N SP q" (old xterms put 0 for 1).
    if (body.size() >= 5 && (body[0] == '0' || body[0] == '1') && body.compare(1, 2, "$r") == 0 &&
        body.compare(body.size() - 2, 2, " q") == 0) {
        int shape[1], n = 0;
        if (numbers(body, 3, body.size() - 2, shape, 1, &n) && n == 1 && shape[0] >= 0)
            a.cursor_shape = shape[0];
    }
}

// Held "ESC P" or "ESC ]" and at least one byte of the string's body.
bool in_string(const std::string &held) {
    return held.size() >= 3 && (held[1] == 'P' || held[1] == ']');
}

// Whether a string that begins so can be an answer: every DCS answer starts
// with a digit, "$" or ">", every OSC answer with a digit. Anything else
// after "ESC P" or "ESC ]" is Alt-P or Alt-] typed, and goes to the keys.
bool may_be_answer(char kind, char first) {
    const bool digit = first >= '0' && first <= '9';
    return kind == 'P' ? digit || first == '$' || first == '>' : digit;
}

// A string answer (DCS or OSC) has ended with ST or BEL; `tail` is the
// terminator's length.
void end_string(answer_reader &r, size_t tail) {
    std::string body = r.held.substr(2, r.held.size() - 2 - tail);
    if (r.held[1] == 'P')
        read_dcs(r.answers, body);
    else
        r.answers.os_commands.push_back(body);
    r.held.clear();
}

void feed_one(answer_reader &r, char b);

// What was held turned out to be no answer: it was typed, and b starts
// afresh.
void held_were_keys(answer_reader &r, char b) {
    r.keys += r.held;
    r.held.clear();
    feed_one(r, b);
}

void feed_one(answer_reader &r, char b) {
    std::string &h = r.held;
    if (h.empty()) {
        if (b == ESC)
            h += b;
        else
            r.keys += b;
        return;
    }
    if (in_string(h)) {
        if (b == 0x18 || b == 0x1a) {  // CAN and SUB cut a string off
            h.clear();
        } else if (b == 0x07) {
            h += b;
            end_string(r, 1);
        } else if (h.back() == ESC && b == '\\') {
            h += b;
            end_string(r, 2);
        } else if (h.back() == ESC) {
            // An Esc that starts no terminator: the string was broken off,
            // and the Esc begins whatever comes next.
            h = ESC;
            feed_one(r, b);
        } else if (h.size() < longest_string) {
            h += b;
        } else {
            h.resize(3);  // swallowed unread to its end
        }
        return;
    }
    if (h.size() == 1) {
        if (b == '[' || b == 'P' || b == ']') {
            h += b;
        } else {
            held_were_keys(r, b);
        }
        return;
    }
    if (h[1] != '[') {
        if (may_be_answer(h[1], b)) {
            h += b;
        } else {
            held_were_keys(r, b);
        }
        return;
    }
    // Inside "ESC [": parameters and intermediates, then a final byte.
    if (b >= 0x20 && b <= 0x3f && h.size() < longest_sequence) {
        h += b;
    } else if (b >= 0x40 && b <= 0x7e) {
        h += b;
        if (!read_csi(r.answers, h)) r.keys += h;
        h.clear();
    } else {
        held_were_keys(r, b);
    }
}

}  // namespace

int terminal_answers::mode_state(int mode) const {
    return mode_state_of(*this, mode);
}

void answers_feed(answer_reader &r, const unsigned char *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) feed_one(r, static_cast<char>(bytes[i]));
}

void answers_finish(answer_reader &r) {
    if (!in_string(r.held)) r.keys += r.held;
    r.held.clear();
}
