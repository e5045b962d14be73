// The input tokenizer: a state machine over what terminals send, in the
// way of a terminal's own parser (ground, escape, CSI, string), with the
// few forms keys take outside it (rxvt's "$" final, the Linux console's
// "ESC [ [ A", Alt with a key) and the patience a thin link needs.
#include "console/input_tokens.h"

#include <cstring>

namespace {

const unsigned char ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A;

bool string_introducer(unsigned char b) {
    return b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X';
}

// Whether the byte after "ESC P", "ESC ]", "ESC _", "ESC ^" or "ESC X" opens
// a string. The same two bytes are Alt with that key; the key typed next
// comes later, and every answer's next byte is one of these: a DCS answer's
// digit, "$", "!", ">" or "+", an OSC answer's number, any text after the
// others.
bool opens_string(unsigned char introducer, unsigned char b) {
    switch (introducer) {
    case 'P': return (b >= '0' && b <= '9') || b == '$' || b == '!' || b == '>' || b == '+';
    case ']': return b >= '0' && b <= '9';
    default: return b >= 0x20 && b <= 0x7E;
    }
}

// "ESC [ ?", "ESC [ >" and "ESC [ =" begin no key on any terminal.
bool private_marker(unsigned char m) {
    return m == '?' || m == '>' || m == '=';
}

unsigned add_time(unsigned total, unsigned ms) {
    return total > ~0u - ms ? ~0u : total + ms;
}

void start(input_tokenizer &t, lex_state state, unsigned char first) {
    t.state = state;
    t.marker = t.intermediate = 0;
    t.cut = false;
    t.utf8_left = 0;
    t.waited_ms = t.quiet_ms = 0;
    t.bytes[0] = first;
    t.length = 1;
}

void keep(input_tokenizer &t, unsigned char b) {
    t.quiet_ms = 0;
    if (t.length < INPUT_TOKEN_BYTES)
        t.bytes[t.length++] = b;
    else
        t.cut = true;
}

input_token &begin(input_token &out, token_kind kind, const input_tokenizer &t) {
    out.kind = kind;
    out.code = 0;
    out.introducer = out.marker = out.intermediate = out.final = 0;
    out.cut = t.cut;
    out.body_at = out.body_length = 0;
    out.length = t.length;
    std::memcpy(out.bytes, t.bytes, t.length);
    return out;
}

// A token of one byte, or of Esc and one byte.
input_token &single(input_token &out, token_kind kind, char32_t code, const unsigned char *bytes, size_t n) {
    out.kind = kind;
    out.code = code;
    out.introducer = out.marker = out.intermediate = out.final = 0;
    out.cut = false;
    out.body_at = out.body_length = 0;
    out.length = static_cast<uint16_t>(n);
    std::memcpy(out.bytes, bytes, n);
    return out;
}

void to_ground(input_tokenizer &t) {
    t.state = lex_state::ground;
    t.length = 0;
    t.cut = false;
    t.utf8_left = 0;
    t.marker = t.intermediate = 0;
}

// What is held, given up on: never a key.
void drop(input_tokenizer &t, input_token &out) {
    begin(out, token_kind::dropped, t);
    to_ground(t);
}

// Esc, or Esc and one byte, settled as keys.
void settle_escape(input_tokenizer &t, input_token &out) {
    if (t.length >= 2)
        single(out, token_kind::meta, t.bytes[1], t.bytes, 2);
    else
        single(out, token_kind::escape, ESC, t.bytes, 1);
    to_ground(t);
}

void end_csi(input_tokenizer &t, unsigned char final, input_token &out) {
    keep(t, final);
    begin(out, token_kind::csi, t);
    out.marker = t.marker;
    out.intermediate = t.intermediate;
    out.final = final;
    out.body_at = static_cast<uint16_t>(t.marker ? 3 : 2);
    // The parameters end at the first intermediate byte or the final.
    size_t end = out.body_at;
    while (end < out.length - 1u && t.bytes[end] >= 0x30 && t.bytes[end] <= 0x3F) ++end;
    out.body_length = static_cast<uint16_t>(end - out.body_at);
    if (!t.marker && !t.intermediate && final == '~' && out.body_length == 3 && !t.cut) {
        if (std::memcmp(t.bytes + 2, "200", 3) == 0) out.kind = token_kind::paste_start;
        if (std::memcmp(t.bytes + 2, "201", 3) == 0) out.kind = token_kind::paste_end;
    }
    to_ground(t);
}

void end_string(input_tokenizer &t, size_t terminator, input_token &out) {
    begin(out, token_kind::string, t);
    out.introducer = t.bytes[1];
    out.body_at = 2;
    out.body_length = static_cast<uint16_t>(t.length - 2 - terminator);
    to_ground(t);
}

bool decode_utf8(const input_tokenizer &t, char32_t &cp) {
    static const char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    const unsigned char lead = t.bytes[0];
    const size_t n = t.length;
    cp = n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; i < n; ++i) cp = cp << 6 | (t.bytes[i] & 0x3F);
    return cp >= smallest[n] && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}

int feed_ground(input_tokenizer &t, unsigned char b, input_token *out) {
    if (b == ESC) {
        start(t, lex_state::escape, b);
        return 0;
    }
    if (b < 0x20 || b == 0x7F) {
        single(out[0], token_kind::control, b, &b, 1);
        return 1;
    }
    if (b < 0x80) {
        single(out[0], token_kind::character, b, &b, 1);
        return 1;
    }
    const int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    if (more == 0) {  // no character starts so
        single(out[0], token_kind::not_utf8, b, &b, 1);
        return 1;
    }
    start(t, lex_state::utf8, b);
    t.utf8_left = more;
    return 0;
}

// The byte broke what was held off: that is dropped, the byte read afresh.
int break_off(input_tokenizer &t, unsigned char b, input_token *out) {
    drop(t, out[0]);
    return 1 + feed_ground(t, b, out + 1);
}

int feed_escape(input_tokenizer &t, unsigned char b, input_token *out) {
    if (t.length == 2) {
        // "ESC P" and the like: a string, or Alt with that key and then b.
        if (opens_string(t.bytes[1], b)) {
            t.state = lex_state::string;
            keep(t, b);
            return 0;
        }
        settle_escape(t, out[0]);
        return 1 + feed_ground(t, b, out + 1);
    }
    if (b == '[') {
        t.state = lex_state::csi;
        keep(t, b);
        return 0;
    }
    if (b == 'O') {
        t.state = lex_state::ss3;
        keep(t, b);
        return 0;
    }
    if (string_introducer(b)) {
        keep(t, b);
        return 0;
    }
    if (b == ESC || b >= 0x80 || t.quiet_ms >= INPUT_TOGETHER_MS) {
        // Esc pressed twice stands alone the first time; an Esc before a
        // character is no key DOS had, and the character is kept; a key
        // that came apart from the Esc is the key after it.
        settle_escape(t, out[0]);
        return 1 + feed_ground(t, b, out + 1);
    }
    single(out[0], token_kind::meta, b, t.bytes, 1);
    out[0].bytes[1] = b;
    out[0].length = 2;
    to_ground(t);
    return 1;
}

int feed_csi(input_tokenizer &t, unsigned char b, input_token *out) {
    if (t.length == 2 && b == '[') {
        t.state = lex_state::linux_key;
        keep(t, b);
        return 0;
    }
    if (t.length == 2 && (private_marker(b) || b == '<')) {
        t.marker = b;
        keep(t, b);
        return 0;
    }
    // rxvt ends its Shift keys with "$" ("ESC [ 2 3 $"); in a report it is
    // the intermediate byte it is everywhere else ("ESC [ ? 2026 ; 2 $ y").
    if (b == '$' && !private_marker(t.marker)) {
        end_csi(t, b, out[0]);
        return 1;
    }
    if (b >= 0x30 && b <= 0x3F) {
        keep(t, b);
        return 0;
    }
    if (b >= 0x20 && b <= 0x2F) {
        t.intermediate = b;
        keep(t, b);
        return 0;
    }
    if (b >= 0x40 && b <= 0x7E) {
        end_csi(t, b, out[0]);
        return 1;
    }
    return break_off(t, b, out);
}

int feed_ss3(input_tokenizer &t, unsigned char b, input_token *out) {
    // Old xterms and Konsole send a modifier before the final: "ESC O 5 A".
    if (b >= 0x30 && b <= 0x3F) {
        keep(t, b);
        return 0;
    }
    if (b >= 0x40 && b <= 0x7E) {
        keep(t, b);
        begin(out[0], token_kind::ss3, t);
        out[0].final = b;
        out[0].body_at = 2;
        out[0].body_length = static_cast<uint16_t>(t.length - 3);
        to_ground(t);
        return 1;
    }
    return break_off(t, b, out);
}

int feed_linux_key(input_tokenizer &t, unsigned char b, input_token *out) {
    if (b >= 0x40 && b <= 0x7E) {
        keep(t, b);
        begin(out[0], token_kind::linux_key, t);
        out[0].final = b;
        to_ground(t);
        return 1;
    }
    return break_off(t, b, out);
}

// One rule for an Esc inside a string: ESC \ is the string's end (ST); an
// Esc followed by anything else ends the string too (urxvt ends its colour
// answers so), as a terminal's own parser ends it.
int feed_string(input_tokenizer &t, unsigned char b, input_token *out) {
    if (t.state == lex_state::string_escape) {
        if (b == '\\') {
            keep(t, b);
            end_string(t, 2, out[0]);
            return 1;
        }
        // The Esc was kept as the string's last byte. Before a sequence's
        // next byte it is that sequence's first (urxvt runs its answers
        // together so); before anything else it ended the string alone, and
        // what follows is read afresh: a key typed after the answer, or the
        // next answer's own Esc.
        --t.length;
        end_string(t, 0, out[0]);
        if (b == '[' || b == 'O' || string_introducer(b)) {
            start(t, lex_state::escape, ESC);
            return 1 + feed_escape(t, b, out + 1);
        }
        return 1 + feed_ground(t, b, out + 1);
    }
    if (b == ESC) {
        t.state = lex_state::string_escape;
        keep(t, b);
        return 0;
    }
    if (b == BEL) {
        keep(t, b);
        end_string(t, 1, out[0]);
        return 1;
    }
    if (b == CAN || b == SUB) {  // cancel the string: it is no answer
        drop(t, out[0]);
        return 1;
    }
    keep(t, b);
    return 0;
}

int feed_utf8(input_tokenizer &t, unsigned char b, input_token *out) {
    if ((b & 0xC0) != 0x80) {  // the character broke off
        begin(out[0], token_kind::not_utf8, t);
        to_ground(t);
        return 1 + feed_ground(t, b, out + 1);
    }
    keep(t, b);
    if (--t.utf8_left > 0) return 0;
    char32_t cp;
    begin(out[0], decode_utf8(t, cp) ? token_kind::character : token_kind::not_utf8, t);
    out[0].code = cp;
    to_ground(t);
    return 1;
}

}  // namespace

void tokens_reset(input_tokenizer &t) {
    std::memset(&t, 0, sizeof t);
    to_ground(t);
    t.waited_ms = t.quiet_ms = 0;
}

void tokens_resume(input_tokenizer &t, lex_state state, unsigned char marker) {
    tokens_reset(t);
    // The bytes the other reader held are not here; only the shape of the
    // token is, which is what tells an answer's rest from keys.
    switch (state) {
    case lex_state::ground: return;
    case lex_state::escape: start(t, lex_state::escape, ESC); return;
    case lex_state::csi:
    case lex_state::ss3:
    case lex_state::linux_key:
        start(t, state, ESC);
        keep(t, state == lex_state::ss3 ? 'O' : '[');
        if (state == lex_state::linux_key) keep(t, '[');
        if (state == lex_state::csi && marker) {
            t.marker = marker;
            keep(t, marker);
        }
        return;
    case lex_state::string:
    case lex_state::string_escape:
        start(t, state, ESC);
        keep(t, ']');
        if (state == lex_state::string_escape) keep(t, ESC);
        return;
    case lex_state::utf8: return;  // a character's rest is no answer: strays
    }
}

int tokens_feed(input_tokenizer &t, unsigned char b, input_token out[INPUT_TOKENS_MAX]) {
    switch (t.state) {
    case lex_state::ground: return feed_ground(t, b, out);
    case lex_state::escape: return feed_escape(t, b, out);
    case lex_state::csi: return feed_csi(t, b, out);
    case lex_state::ss3: return feed_ss3(t, b, out);
    case lex_state::linux_key: return feed_linux_key(t, b, out);
    case lex_state::string:
    case lex_state::string_escape: return feed_string(t, b, out);
    case lex_state::utf8: return feed_utf8(t, b, out);
    }
    return 0;
}

bool tokens_pending(const input_tokenizer &t) {
    return t.state != lex_state::ground;
}

unsigned tokens_wait_left(const input_tokenizer &t) {
    auto left = [](unsigned patience, unsigned spent) { return spent < patience ? patience - spent : 0; };
    switch (t.state) {
    case lex_state::ground: return 0;
    case lex_state::string: {
        const unsigned quiet = left(INPUT_ANSWER_PATIENCE_MS, t.quiet_ms);
        const unsigned whole = left(INPUT_STRING_LIMIT_MS, t.waited_ms);
        return quiet < whole ? quiet : whole;
    }
    // An Esc inside a string may be the first half of its ST.
    case lex_state::string_escape:
    case lex_state::utf8: return left(INPUT_ANSWER_PATIENCE_MS, t.quiet_ms);
    case lex_state::csi:
        if (private_marker(t.marker)) return left(INPUT_ANSWER_PATIENCE_MS, t.quiet_ms);
        return left(INPUT_PATIENCE_MS, t.quiet_ms);
    default: return left(INPUT_PATIENCE_MS, t.quiet_ms);
    }
}

int tokens_elapse(input_tokenizer &t, unsigned milliseconds, input_token &out) {
    if (t.state == lex_state::ground) return 0;
    t.waited_ms = add_time(t.waited_ms, milliseconds);
    t.quiet_ms = add_time(t.quiet_ms, milliseconds);
    if (tokens_wait_left(t) > 0) return 0;
    switch (t.state) {
    case lex_state::escape: settle_escape(t, out); return 1;
    case lex_state::csi:
    case lex_state::ss3:
        // "ESC [" or "ESC O" alone came together: Alt with that key.
        if (t.length == 2) {
            settle_escape(t, out);
            return 1;
        }
        drop(t, out);
        return 1;
    case lex_state::string_escape:
        // The string's end was a lone Esc with nothing after it.
        --t.length;
        end_string(t, 0, out);
        return 1;
    case lex_state::utf8:
        begin(out, token_kind::not_utf8, t);
        to_ground(t);
        return 1;
    default: drop(t, out); return 1;
    }
}

lex_state tokens_state(const input_tokenizer &t) {
    return t.state;
}

unsigned char tokens_marker(const input_tokenizer &t) {
    return t.marker;
}

const unsigned char *tokens_pending_bytes(const input_tokenizer &t, size_t *count) {
    *count = t.state == lex_state::ground ? 0 : t.length;
    return t.bytes;
}

bool token_is_answer(const input_token &t) {
    if (t.kind == token_kind::string) return true;
    if (t.kind != token_kind::csi || !private_marker(t.marker)) return false;
    switch (t.final) {
    case 'c':
    case 'R':
    case 'y':
    case 'u':
    case 'n':
    case 't': return true;
    default: return false;
    }
}

bool token_is_attributes(const input_token &t) {
    return t.kind == token_kind::csi && t.marker == '?' && t.final == 'c' && t.intermediate == 0;
}

bool token_is_position(const input_token &t, int *row, int *column) {
    if (t.kind != token_kind::csi || t.final != 'R' || t.intermediate || (t.marker && t.marker != '?'))
        return false;
    int values[2], n = 0;
    if (!read_numbers(token_body(t), t.body_length, values, 2, &n) || n != 2 || values[0] <= 0 ||
        values[1] <= 0)
        return false;
    *row = values[0];
    *column = values[1];
    return true;
}

bool read_numbers(const char *text, size_t length, int *out, int most, int *count) {
    *count = 0;
    int value = -1;
    for (size_t i = 0; i <= length; ++i) {
        const char c = i < length ? text[i] : ';';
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
