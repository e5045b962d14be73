// Reading the answers the console asks for out of the terminal's tokens.
#include "console/answers.h"

#include <cstring>

namespace {

// A CSI answer: the device attributes, mode reports, the keyboard protocol.
bool read_csi(terminal_answers &a, const input_token &t) {
    const char *body = token_body(t);
    int values[4] = {-1, -1, -1, -1}, n = 0;
    int row, column;
    if (token_is_position(t, &row, &column)) {
        if (a.position_count < 4) {
            a.positions[a.position_count][0] = row;
            a.positions[a.position_count][1] = column;
            ++a.position_count;
        }
        return true;
    }
    if (!token_is_answer(t)) return false;
    if (token_is_attributes(t)) {
        a.primary = true;
        if (read_numbers(body, t.body_length, values, 1, &n) && n >= 1) a.primary_class = values[0];
    } else if (t.marker == '>' && t.final == 'c' && !t.intermediate) {
        if (read_numbers(body, t.body_length, values, 3, &n)) {
            a.secondary = true;
            for (int i = 0; i < 3; ++i) a.secondary_params[i] = values[i];
        }
    } else if (t.marker == '?' && t.final == 'y' && t.intermediate == '$') {
        if (read_numbers(body, t.body_length, values, 2, &n) && n == 2 &&
            a.mode_count < int(sizeof a.modes / sizeof a.modes[0]))
            a.modes[a.mode_count++] = terminal_answers::mode_report{values[0], values[1]};
    } else if (t.marker == '?' && t.final == 'u' && !t.intermediate) {
        if (read_numbers(body, t.body_length, values, 1, &n) && n == 1 && values[0] >= 0)
            a.keyboard_flags = values[0];
    }
    return true;
}

// DECRQSS about the cursor's shape: "DCS 1 $ r N SP q" (old xterms put 0
// for 1).
void read_dcs(terminal_answers &a, const char *b, size_t n) {
    if (n < 5 || (b[0] != '0' && b[0] != '1') || b[1] != '$' || b[2] != 'r' || b[n - 2] != ' ' ||
        b[n - 1] != 'q')
        return;
    int shape[1], count = 0;
    if (read_numbers(b + 3, n - 5, shape, 1, &count) && count == 1 && shape[0] >= 0 && shape[0] < 100)
        a.cursor_shape = shape[0];
}

}  // namespace

int terminal_answers::mode_state(int mode) const {
    for (int i = 0; i < mode_count; ++i)
        if (modes[i].mode == mode) return modes[i].state;
    return -1;
}

bool answers_take(terminal_answers &a, const input_token &t) {
    if (t.kind == token_kind::csi) return read_csi(a, t);
    if (t.kind != token_kind::string) return false;
    if (!t.cut && t.introducer == 'P') read_dcs(a, token_body(t), t.body_length);
    if (!t.cut && t.introducer == ']') palette_take_reply(token_body(t), t.body_length, a.colours);
    return true;
}

namespace {

void keep(answer_reader &r, const unsigned char *bytes, size_t count) {
    const size_t room = sizeof r.keys - r.key_length, n = count < room ? count : room;
    std::memcpy(r.keys + r.key_length, bytes, n);
    r.key_length += n;
}

}  // namespace

void answers_reset(answer_reader &r) {
    tokens_reset(r.lexer);
    r.answers = terminal_answers{};
    r.attributes = r.heard = 0;
    r.key_length = 0;
}

void answers_feed(answer_reader &r, const unsigned char *bytes, size_t count,
                  void (*note)(const input_token &)) {
    for (size_t i = 0; i < count; ++i) {
        input_token tokens[INPUT_TOKENS_MAX];
        const int n = tokens_feed(r.lexer, bytes[i], tokens);
        for (int j = 0; j < n; ++j) {
            const input_token &t = tokens[j];
            if (note) note(t);
            if (token_is_attributes(t)) ++r.attributes;
            // What was dropped is no key either: its bytes would only make
            // the next reader take what follows for the rest of it.
            if (answers_take(r.answers, t))
                ++r.heard;
            else if (t.kind != token_kind::dropped)
                keep(r, t.bytes, t.length);
        }
    }
}

void answers_finish(answer_reader &r) {
    size_t pending;
    const unsigned char *bytes = tokens_pending_bytes(r.lexer, &pending);
    keep(r, bytes, pending);
    tokens_reset(r.lexer);
}

terminal_answers answers_in(const char *bytes, size_t count) {
    terminal_answers a;
    input_tokenizer lexer;
    tokens_reset(lexer);
    input_token tokens[INPUT_TOKENS_MAX];
    for (size_t i = 0; i < count; ++i) {
        const int n = tokens_feed(lexer, static_cast<unsigned char>(bytes[i]), tokens);
        for (int j = 0; j < n; ++j) answers_take(a, tokens[j]);
    }
    input_token last;
    while (tokens_pending(lexer))
        if (tokens_elapse(lexer, INPUT_STRING_LIMIT_MS, last)) answers_take(a, last);
    return a;
}
