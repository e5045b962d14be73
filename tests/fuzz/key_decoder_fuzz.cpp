// The terminal's input, tokenized and turned into keys as the console does,
// fed arbitrary bytes with pauses between them. Input: bytes as typed;
// 0xFF n lets n milliseconds pass (0xFF 0x00 types 0xFF itself), so lone
// Escs, broken sequences and split reads all occur.
#include <cstdint>
#include <cstring>
#include <memory>

#include "console/answers.h"
#include "console/input_tokens.h"
#include "console/keys.h"
#include "tests/fuzz/check.h"

namespace {

// Keys are whole: a 0 always comes with its scan code in the same output,
// since a DOS program that reads 0 reads the next byte as the scan code.
void check_keys(const unsigned char *out, int n, size_t *keys) {
    FUZZ_CHECK(n >= 0 && n <= KEY_OUTPUT_MAX);
    for (int i = 0; i < n; ++i) {
        if (out[i] == 0) {
            FUZZ_CHECK(i + 1 < n);
            FUZZ_CHECK(out[i + 1] != 0);
            ++i;
        }
        ++*keys;
    }
}

// A plain printable ASCII key can only be the byte just typed.
void check_plain_printable(const unsigned char *out, int n, int typed) {
    for (int i = 0; i < n; ++i) {
        if (out[i] == 0) {
            ++i;
            continue;
        }
        if (out[i] >= 0x20 && out[i] < 0x7F) FUZZ_CHECK(out[i] == typed);
    }
}

// A token is whole: its bytes fit, its body lies inside them, and an answer
// makes no key.
void check_token(const input_token &t, key_decoder &k, unsigned char *out, int *n) {
    FUZZ_CHECK(t.length >= 1 && t.length <= INPUT_TOKEN_BYTES);
    FUZZ_CHECK(size_t(t.body_at) + t.body_length <= t.length);
    terminal_answers a;
    const bool answer = answers_take(a, t);
    *n = keys_take(k, t, out);
    if (token_is_answer(t)) FUZZ_CHECK(answer && *n == 0);
}

struct run_state {
    input_tokenizer lexer;
    key_decoder k;
    size_t fed = 0, keys = 0;
    bool high_bytes = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run_state s;
    std::memset(&s.lexer, 0xA5, sizeof s.lexer);  // reset must not rely on a zeroed struct
    tokens_reset(s.lexer);
    keys_reset(s.k);
    FUZZ_CHECK(!tokens_pending(s.lexer));

    // Exactly the room the interface promises, so that ASan sees an overrun.
    std::unique_ptr<unsigned char[]> out(new unsigned char[KEY_OUTPUT_MAX]);
    std::unique_ptr<input_token[]> tokens(new input_token[INPUT_TOKENS_MAX]);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] != 0) {
            unsigned ms = data[++i];
            unsigned left = tokens_pending(s.lexer) ? tokens_wait_left(s.lexer) : 0;
            int settled = tokens_elapse(s.lexer, ms, tokens[0]);
            // Once its time is up, nothing waits any longer.
            if (ms >= left) FUZZ_CHECK(!tokens_pending(s.lexer));
            if (ms < left) FUZZ_CHECK(settled == 0 && tokens_pending(s.lexer));
            if (settled) {
                int n;
                check_token(tokens[0], s.k, out.get(), &n);
                check_keys(out.get(), n, &s.keys);
                check_plain_printable(out.get(), n, -1);
            }
            continue;
        }
        unsigned char byte = data[i];
        if (byte == 0xFF) ++i;  // the 0x00 that made it a byte
        const bool idle = !tokens_pending(s.lexer);
        const bool pasting = s.k.in_paste;
        const int count = tokens_feed(s.lexer, byte, tokens.get());
        FUZZ_CHECK(count >= 0 && count <= INPUT_TOKENS_MAX);
        ++s.fed;
        s.high_bytes = s.high_bytes || byte >= 0x80;
        int n = 0;
        for (int t = 0; t < count; ++t) {
            int made;
            check_token(tokens[t], s.k, out.get() + n, &made);
            FUZZ_CHECK(n + made <= KEY_OUTPUT_MAX);
            n += made;
        }
        check_keys(out.get(), n, &s.keys);
        // A character the code page lacks may come out spelt in ASCII, and
        // the keyboard protocol's CSI code u names a character by number.
        if (byte < 0x80 && byte != 'u') check_plain_printable(out.get(), n, byte);
        if (idle && !pasting && byte != 0x1B && byte < 0x80) {
            // A character typed on its own reaches the program at once and
            // as itself (Backspace as 8, the DOS code).
            FUZZ_CHECK(n >= 1);
            if (byte == 0x7F || byte == 0x08)
                FUZZ_CHECK(n == 1 && out[0] == 8);
            else if (byte != 0)
                FUZZ_CHECK(n == 1 && out[0] == byte);
        }
        if (!s.high_bytes)
            for (int j = 0; j < n; ++j) {
                // Without UTF-8 typed, a character above ASCII can only be a scan code.
                if (out[j] == 0) {
                    ++j;
                    continue;
                }
                FUZZ_CHECK(out[j] < 0x80);
            }
        // No key out of nothing: each takes at least one typed byte (a
        // spelling such as "(TM)" may be longer than its UTF-8).
        if (!s.high_bytes) FUZZ_CHECK(s.keys <= s.fed);
        if (tokens_pending(s.lexer)) {
            unsigned left = tokens_wait_left(s.lexer);
            FUZZ_CHECK(left > 0 && left <= INPUT_STRING_LIMIT_MS);
        }
    }
    // Whatever was left settles within its time.
    if (tokens_pending(s.lexer)) {
        int settled = tokens_elapse(s.lexer, tokens_wait_left(s.lexer), tokens[0]);
        FUZZ_CHECK(settled == 1 && !tokens_pending(s.lexer));
        int n;
        check_token(tokens[0], s.k, out.get(), &n);
        check_keys(out.get(), n, &s.keys);
        if (!s.high_bytes) FUZZ_CHECK(s.keys <= s.fed);
    }
    return 0;
}
