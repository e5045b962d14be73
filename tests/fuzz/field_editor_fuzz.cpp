// The field editor reading keys through the console on a memory terminal.
// Input: the first byte picks the field's limit; the rest is typed, where
// 0xFF n is a pause of n times 4 milliseconds between keystrokes (0xFF 0x00
// types 0xFF). Once the input runs out, the user keeps pressing Enter.
#include <cstdint>
#include <cstring>
#include <memory>

#include "console/seam.h"
#include "reqform/field_editor.h"
#include "tests/fuzz/check.h"
#include "tests/support/memory_console.h"

namespace {

struct scripted_terminal : memory_device {
    const uint8_t *data = nullptr;
    size_t size = 0, at = 0;
    uint64_t pause_us = 0;  // still to pass before the next byte comes
    virtual_clock *clock = nullptr;
    unsigned enters = 0;  // Enters pressed after the input ran out

    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (pause_us > 0) {
            // The pause passes in the console's wait, as it would on a real terminal.
            uint64_t wait = timeout_ms < 0 ? pause_us : uint64_t(timeout_ms) * 1000;
            if (wait >= pause_us) wait = pause_us;
            clock->now += wait;
            pause_us -= wait;
            if (pause_us > 0) return 0;
        }
        size_t n = 0;
        while (n < cap && at < size) {
            if (data[at] == 0xFF && at + 1 < size && data[at + 1] != 0) {
                pause_us = uint64_t{data[at + 1]} * 4000;
                at += 2;
                if (n > 0) return n;
                return read_terminal(buffer, cap, timeout_ms);
            }
            buffer[n++] = data[at];
            at += data[at] == 0xFF ? 2 : 1;
        }
        if (n > 0) return n;
        if (timeout_ms >= 0) return 0;
        // Enter after Esc is Alt-Enter, so it may take two; far more means
        // the editor no longer ends on Enter.
        FUZZ_CHECK(++enters < 8);
        buffer[0] = '\r';
        return 1;
    }
};

const size_t guard = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The form's limits go up to 36; a little beyond shows nothing is tied to them.
    const int16_t limit = static_cast<int16_t>(data[0] % 48);
    scripted_terminal terminal;
    virtual_clock clock;
    terminal.data = data + 1;
    terminal.size = size - 1;
    terminal.clock = &clock;
    con_open_on(terminal, clock);
    con_goto(80 - limit, 12);

    // The slot is exactly limit + 1 bytes, followed by a guard that must stay
    // as it is; ASan sees the end of the slot only without the guard, so
    // the guard is checked by hand.
    std::unique_ptr<char[]> slot(new char[limit + 1 + guard]);
    std::memset(slot.get(), 0x5A, limit + 1 + guard);
    edit_field(limit, slot.get());

    FUZZ_CHECK(std::memchr(slot.get(), 0, limit + 1) != nullptr);
    for (size_t i = 0; i < guard; ++i) FUZZ_CHECK(slot[limit + 1 + i] == 0x5A);
    const con_state &s = con_peek();
    FUZZ_CHECK(s.cursor_visible);
    FUZZ_CHECK(s.column >= 1 && s.column <= CON_COLUMNS && s.row >= 1 && s.row <= CON_ROWS);
    return 0;
}
