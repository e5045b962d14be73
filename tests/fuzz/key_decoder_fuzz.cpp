// The key decoder fed arbitrary terminal bytes with pauses between them.
// Input: bytes as typed; 0xFF n lets n milliseconds pass (0xFF 0x00 types
// 0xFF itself), so lone Escs, broken sequences and split reads all occur.
#include <cstdint>
#include <cstring>
#include <memory>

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

// Once without and once with an answer awaited from the start. A sequence
// held for an answer may be let go as the keys it was typed as, later than
// its bytes came, so the printable-key check is for the first run only.
void run(const uint8_t *data, size_t size, bool awaiting) {
    key_decoder k;
    std::memset(&k, 0xA5, sizeof k);  // reset must not rely on a zeroed struct
    keys_reset(k);
    FUZZ_CHECK(!keys_pending(k));
    if (awaiting) keys_expect_answer(k, KEY_ANSWER_PATIENCE_MS);

    // Exactly the room the interface promises, so that ASan sees an overrun.
    std::unique_ptr<unsigned char[]> out(new unsigned char[KEY_OUTPUT_MAX]);
    size_t fed = 0, keys = 0;
    bool high_bytes = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] != 0) {
            unsigned ms = data[++i];
            unsigned left = keys_pending(k) ? keys_wait_left(k) : 0;
            int n = keys_elapse(k, ms, out.get());
            check_keys(out.get(), n, &keys);
            if (!awaiting) check_plain_printable(out.get(), n, -1);
            // Once its time is up, nothing waits any longer.
            if (ms >= left) FUZZ_CHECK(!keys_pending(k));
            if (ms < left) FUZZ_CHECK(n == 0 && keys_pending(k));
            continue;
        }
        unsigned char byte = data[i];
        if (byte == 0xFF) ++i;  // the 0x00 that made it a byte
        const bool idle = !keys_pending(k);
        const bool pasting = k.in_paste;
        int n = keys_feed(k, byte, out.get());
        ++fed;
        high_bytes = high_bytes || byte >= 0x80;
        check_keys(out.get(), n, &keys);
        // A character the code page lacks may come out spelt in ASCII, and
        // the keyboard protocol's CSI code u names a character by number.
        if (!awaiting && byte < 0x80 && byte != 'u') check_plain_printable(out.get(), n, byte);
        if (idle && !pasting && byte != 0x1B && byte < 0x80) {
            // A character typed on its own reaches the program at once and
            // as itself (Backspace as 8, the DOS code).
            FUZZ_CHECK(n >= 1);
            if (byte == 0x7F || byte == 0x08)
                FUZZ_CHECK(n == 1 && out[0] == 8);
            else if (byte != 0)
                FUZZ_CHECK(n == 1 && out[0] == byte);
        }
        if (!high_bytes)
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
        if (!high_bytes) FUZZ_CHECK(keys <= fed);
        if (keys_pending(k)) {
            unsigned left = keys_wait_left(k);
            FUZZ_CHECK(left > 0 && left <= KEY_SLOW_TIMEOUT_MS);
        }
    }
    // Whatever was left settles within the timeout.
    if (keys_pending(k)) {
        int n = keys_elapse(k, keys_wait_left(k), out.get());
        check_keys(out.get(), n, &keys);
        FUZZ_CHECK(!keys_pending(k));
        if (!high_bytes) FUZZ_CHECK(keys <= fed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size, false);
    run(data, size, true);
    return 0;
}
