// Turns the bytes a terminal sends for keys into the bytes a DOS program
// reads for them. No I/O and no clock: the caller says how much time passed,
// which is all the decoder needs to tell a lone Esc from a sequence's start.
//
// The terminal's answers to the console's start-up questions come in on the
// same line as the keys, sometimes late; the decoder recognises them, notes
// what they say, and never lets them through as keys.
#pragma once

#include <cstddef>

// How long an Esc waits for the rest of a sequence. A terminal writes a
// key's sequence in one go, so locally its bytes arrive together, and over
// ssh they are rarely split by more than a network hiccup; 50 ms covers that
// and is still shorter than a person notices when pressing Esc alone.
enum { KEY_ESC_TIMEOUT_MS = 50 };

// How long bytes that no person types wait for the next one: the rest of a
// started UTF-8 character, a terminal's answer once it is plainly one (a
// string, a CSI with a private marker), and, while an answer is awaited, any
// sequence that may still become one. Such bytes can be split across packets
// of a slow link by far more than the Esc wait, and nothing is lost by
// waiting: whatever comes next ends the wait at once if it cannot continue.
enum { KEY_SLOW_TIMEOUT_MS = 1000 };

// How long a string sequence may go on in all, from its first byte to its
// end: while an answer is awaited this, else KEY_SLOW_TIMEOUT_MS. A string
// takes every byte but its end, so one broken off must not eat the typing
// that follows for longer than that.
enum { KEY_STRING_LIMIT_MS = 10000 };

// How long the answers to the console's start-up questions are awaited,
// counted from the opening and again from each byte of theirs; their
// device-attributes answer, the round's last, ends the wait as it comes.
enum { KEY_ANSWER_PATIENCE_MS = 2000 };

// What the terminal said about itself in its answers.
struct key_reports {
    int keyboard_flags;    // the keyboard protocol's flags (CSI ? flags u); -1: never answered
    int cursor_shape;      // the DECSCUSR value from a DECRQSS answer; -1: never answered
    bool attributes_seen;  // a primary device-attributes answer came (the end of a round)
};

struct key_decoder {
    unsigned char pending[24];  // an unfinished escape sequence or UTF-8 character
    size_t length;
    size_t on_time;      // pending bytes that came within the Esc wait of the first
    unsigned waited_ms;  // since the first pending byte came
    unsigned quiet_ms;   // since the last byte of a pending sequence or string came
    int utf8_left;       // continuation bytes still to come (a UTF-8 character is pending)

    bool in_string;             // inside a string sequence (DCS, OSC, APC, PM, SOS), swallowed to its end
    bool string_escape;         // the last string byte was Esc (an ST may follow)
    unsigned char string_kind;  // the string's introducer: P, ], _, ^ or X
    unsigned char body[16];     // a DCS answer's first bytes, for reading it
    size_t body_length;

    unsigned awaiting_ms;  // how much longer an answer is awaited; 0: none is
    unsigned patience_ms;  // how long it is awaited after each of its bytes
    bool in_paste;         // between the bracketed-paste markers
    bool paste_cr;         // the last pasted byte was CR (a CR LF is one line break)
    unsigned refused;      // characters dropped: no code page 437 spelling, or no UTF-8 at all
    bool interrupt;        // Ctrl-C came as a key sequence (the keyboard protocol)
    key_reports reports;

    // Primary device-attributes answers read and not yet taken by the
    // console: the start's round's, and those it asks after frames.
    unsigned attributes_answers;
};

// Room for what one byte or one timeout can produce: an Esc given up on and
// an extended key, or a character's spelling in code page 437 ("EUR", "(C)").
enum { KEY_OUTPUT_MAX = 8 };

void keys_reset(key_decoder &k);

// The terminal was asked something whose answer may come at any time within
// patience_ms of elapsed time, counted again from each byte of a sequence
// that comes meanwhile: until it has come (a device-attributes answer) or the
// time is up, a sequence that may be its start waits for its next byte as
// long as bytes no person types do, so an answer split across a slow link is
// still dropped whole. A lone Esc typed meanwhile comes late but
// comes; an Esc followed by a key that no answer has there is read as the
// two keys it was.
void keys_expect_answer(key_decoder &k, unsigned patience_ms);

// Feeds one byte; returns how many key bytes it completed into out.
int keys_feed(key_decoder &k, unsigned char byte, unsigned char out[KEY_OUTPUT_MAX]);

// Time passed with no byte. Once a pending sequence has waited its time, it
// is settled: a lone Esc becomes 27, anything unfinished is dropped, and an
// unfinished UTF-8 character is refused.
int keys_elapse(key_decoder &k, unsigned milliseconds, unsigned char out[KEY_OUTPUT_MAX]);

// True while bytes wait for more ("need more"); then keys_wait_left says how
// long they may still wait.
bool keys_pending(const key_decoder &k);
unsigned keys_wait_left(const key_decoder &k);
