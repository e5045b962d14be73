// Turns the tokens a terminal sends for keys into the bytes a DOS program
// reads for them. No I/O and no clock: the tokenizer (input_tokens.h) has
// already told a lone Esc from a sequence, and answers are no keys.
#pragma once

#include <cstddef>

#include "console/input_tokens.h"

struct key_decoder {
    bool in_paste;     // between the bracketed-paste markers
    bool paste_cr;     // the last pasted byte was CR (a CR LF is one line break)
    unsigned refused;  // characters dropped: no code page 437 spelling, or no UTF-8 at all
    bool interrupt;    // Ctrl-C came as a key sequence (the keyboard protocol)
};

// Room for what one token can produce: an extended key, or a character's
// spelling in code page 437 ("EUR", "(C)").
enum { KEY_OUTPUT_MAX = 8 };

void keys_reset(key_decoder &k);

// One token; returns how many key bytes it makes into out. Answers,
// strings and what the tokenizer dropped make none.
int keys_take(key_decoder &k, const input_token &t, unsigned char out[KEY_OUTPUT_MAX]);

// What the keys said besides their bytes, each taken once: how many
// characters were refused (for the bell), and whether Ctrl-C came as a key
// sequence; and whether a paste is open.
unsigned keys_take_refused(key_decoder &k);
bool keys_take_interrupt(key_decoder &k);
bool keys_in_paste(const key_decoder &k);
