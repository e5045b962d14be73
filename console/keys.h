// Turns the bytes a terminal sends for keys into the bytes a DOS program
// reads for them. No I/O and no clock: the caller says how much time passed,
// which is all the decoder needs to tell a lone Esc from a sequence's start.
#pragma once

#include <cstddef>

// How long an Esc waits for the rest of a sequence. A terminal writes a
// key's sequence in one go, so locally its bytes arrive together, and over
// ssh they are rarely split by more than a network hiccup; 50 ms covers that
// and is still shorter than a person notices when pressing Esc alone.
enum { KEY_ESC_TIMEOUT_MS = 50 };

struct key_decoder {
    unsigned char pending[24];  // an unfinished escape sequence or UTF-8 character
    size_t length;
    unsigned waited_ms;  // since the first pending byte came
    int utf8_left;       // continuation bytes still to come (a UTF-8 character is pending)
};

// Room for what one byte or one timeout can produce: an Esc given up on,
// then an extended key (0 and its scan code).
enum { KEY_OUTPUT_MAX = 4 };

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
