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

// How long a terminal's answer string (a DCS reply) may take to end before
// it is given up on. Only an answer starts one, never a person typing.
enum { KEY_STRING_TIMEOUT_MS = 500 };

// What the terminal said about itself in its answers.
struct key_reports {
    int keyboard_flags;    // the keyboard protocol's flags (CSI ? flags u); -1: never answered
    int cursor_shape;      // the DECSCUSR value from a DECRQSS answer; -1: never answered
    bool attributes_seen;  // a primary device-attributes answer came (the end of a round)
};

struct key_decoder {
    unsigned char pending[24];  // an unfinished escape sequence or UTF-8 character
    size_t length;
    unsigned waited_ms;  // since the first pending byte came
    int utf8_left;       // continuation bytes still to come (a UTF-8 character is pending)

    bool in_string;          // inside a DCS answer, swallowed up to its terminator
    bool string_escape;      // the last string byte was Esc (an ST may follow)
    unsigned char body[16];  // the answer's first bytes, for reading it
    size_t body_length;

    bool in_paste;     // between the bracketed-paste markers
    bool paste_cr;     // the last pasted byte was CR (a CR LF is one line break)
    unsigned refused;  // characters dropped for want of a code page 437 spelling
    bool interrupt;    // Ctrl-C came as a key sequence (the keyboard protocol)
    key_reports reports;
};

// Room for what one byte or one timeout can produce: an Esc given up on and
// an extended key, or a character's spelling in code page 437 ("EUR", "(C)").
enum { KEY_OUTPUT_MAX = 8 };

void keys_reset(key_decoder &k);

// Feeds one byte; returns how many key bytes it completed into out.
int keys_feed(key_decoder &k, unsigned char byte, unsigned char out[KEY_OUTPUT_MAX]);

// Time passed with no byte. Once a pending sequence has waited its time, it
// is settled: a lone Esc becomes 27, anything unfinished is dropped.
int keys_elapse(key_decoder &k, unsigned milliseconds, unsigned char out[KEY_OUTPUT_MAX]);

// True while bytes wait for more ("need more"); then keys_wait_left says how
// long they may still wait.
bool keys_pending(const key_decoder &k);
unsigned keys_wait_left(const key_decoder &k);
