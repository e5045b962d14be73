// The one reader of what the terminal sends: bytes in, tokens out. Keys,
// the answers to the console's questions, pastes and the colours the
// terminal reports all come on the same line, cut anywhere by the link;
// this cuts them into whole tokens the way a terminal's own parser would,
// and everything that reads input reads these tokens. No I/O and no clock:
// the caller says how much time passed, and the tokenizer says "need more"
// while a token is unfinished.
#pragma once

#include <cstddef>
#include <cstdint>

// How long an unfinished token waits for its next byte: a lone Esc is told
// from the start of a sequence by this, and an answer whose bytes a thin
// link spreads out (tens of milliseconds a byte) still comes whole. Terminal
// programs wait from 100 ms to a second for a lone Esc.
enum { INPUT_PATIENCE_MS = 250 };

// How close after an Esc a byte must come to make Alt with that key: a
// terminal sends Alt-x as one write, so its two bytes come together, where
// a person who presses Esc and then x (or a multiplexer that held the Esc
// back first) leaves a gap. A sequence's next byte ('[', 'O', a string's
// introducer) carries on the sequence whenever it comes in the patience.
enum { INPUT_TOGETHER_MS = 10 };

// The same, once the bytes can be no key: a private CSI ("ESC [ ?"), a
// string's body, the rest of a UTF-8 character. Waiting longer costs a
// person nothing there, and a slow link may stall that long mid-answer.
enum { INPUT_ANSWER_PATIENCE_MS = 1000 };

// How long a string may go on in all: a string takes every byte but its
// end, so one broken off must not eat the typing after it for longer.
enum { INPUT_STRING_LIMIT_MS = 8000 };

// What a token keeps of its bytes: more than any answer asked for or any
// key's sequence. A longer token is still read to its end, marked cut.
enum { INPUT_TOKEN_BYTES = 96 };

enum class token_kind : uint8_t {
    character,    // a UTF-8 character (code); never a C0 control or DEL
    control,      // a C0 control byte or DEL (code)
    not_utf8,     // bytes that are no UTF-8: a stray, cut or overlong form
    escape,       // Esc alone: nothing followed in time, or another Esc did
    meta,         // Esc and one more byte together (code): Alt with a key
    csi,          // ESC [ marker params intermediates final
    ss3,          // ESC O params final
    linux_key,    // ESC [ [ letter: the Linux console's F1-F5 (final)
    string,       // DCS, OSC, APC, PM or SOS (introducer) with its body
    paste_start,  // ESC [ 200 ~
    paste_end,    // ESC [ 201 ~
    dropped,      // an unfinished sequence given up on or broken: never a key
};

struct input_token {
    token_kind kind;
    char32_t code;                  // character, control or meta
    unsigned char introducer;       // a string's: P (DCS), ] (OSC), _ (APC), ^ (PM), X (SOS)
    unsigned char marker;           // a CSI's private marker: ? > = <, or 0
    unsigned char intermediate;     // a CSI's last intermediate byte (SP to /), or 0
    unsigned char final;            // a CSI's, SS3's or Linux key's final byte
    bool cut;                       // longer than the bytes kept: its body is not all there
    uint16_t body_at, body_length;  // the parameters (after any marker) or the string's body, in bytes
    uint16_t length;                // bytes kept, from the first
    unsigned char bytes[INPUT_TOKEN_BYTES];
};

// The tokenizer's state, by name: a handler that must read on where the
// console stopped (the give-back, dropping late answers) starts its own
// tokenizer in the state the console's was last in.
enum class lex_state : uint8_t { ground, escape, csi, ss3, linux_key, string, string_escape, utf8 };

struct input_tokenizer {
    lex_state state;
    unsigned char marker, intermediate;
    bool cut;
    int utf8_left;       // continuation bytes still to come
    unsigned waited_ms;  // since the token's first byte
    unsigned quiet_ms;   // since its last byte
    uint16_t length;
    unsigned char bytes[INPUT_TOKEN_BYTES];
};

// Room for what one byte can end: the token it broke off, and its own.
enum { INPUT_TOKENS_MAX = 2 };

void tokens_reset(input_tokenizer &t);

// Starts afresh in the middle of a token whose first bytes another
// tokenizer read: its state and, for a CSI, its private marker.
void tokens_resume(input_tokenizer &t, lex_state state, unsigned char marker);

// One byte; returns how many tokens it ended into out.
int tokens_feed(input_tokenizer &t, unsigned char byte, input_token out[INPUT_TOKENS_MAX]);

// Time passed with no byte; returns 1 when it settled the unfinished token
// into out (a lone Esc, Alt with a key, or what was dropped).
int tokens_elapse(input_tokenizer &t, unsigned milliseconds, input_token &out);

// "Need more": a token is unfinished, and may wait this much longer.
bool tokens_pending(const input_tokenizer &t);
unsigned tokens_wait_left(const input_tokenizer &t);

// Where the tokenizer is, for a reader that must go on from there.
lex_state tokens_state(const input_tokenizer &t);
unsigned char tokens_marker(const input_tokenizer &t);

// The bytes of the unfinished token, for a reader that hands on what it
// did not take.
const unsigned char *tokens_pending_bytes(const input_tokenizer &t, size_t *count);

// A token's parameters or body as text, without its ends.
inline const char *token_body(const input_token &t) {
    return reinterpret_cast<const char *>(t.bytes + t.body_at);
}

// True for what only a terminal sends, never a key: a private CSI report
// (? > = followed by c, R, y, u, n or t), and every string sequence.
bool token_is_answer(const input_token &t);

// The primary device attributes, "ESC [ ? ... c": every terminal answers
// it, in order, so it marks the end of whatever was asked before it.
bool token_is_attributes(const input_token &t);

// A cursor-position report, "ESC [ row ; column R" (or its private form).
bool token_is_position(const input_token &t, int *row, int *column);

// Reads up to `most` numbers separated by ";" from text; false when anything
// else is there. Empty fields read as -1.
bool read_numbers(const char *text, size_t length, int *out, int most, int *count);
