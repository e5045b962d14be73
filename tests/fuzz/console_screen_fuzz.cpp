// The console driven by arbitrary calls: console and standard-output writes,
// cursor moves, pictures, colour-table ports, keys, delays and window
// resizes, on a memory terminal. After every call the cursor must be on the
// screen; after every frame, a real terminal emulator fed the console's
// bytes must show the model, cell by cell as the eye sees it, and its cursor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/dac.h"
#include "console/seam.h"
#include "tests/fuzz/check.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/seen_cell.h"

namespace {

// The window the console draws into, with the emulator that stands for it.
struct terminal : memory_device {
    std::deque<unsigned char> keys;
    emulator screen{columns, rows};
    size_t fed = 0;  // bytes of terminal_output the emulator has seen

    void catch_up() {
        if (fed < terminal_output.size())
            screen.feed(terminal_output.data() + fed, terminal_output.size() - fed);
        fed = terminal_output.size();
    }
    void resize(int c, int r) {
        catch_up();
        columns = c;
        rows = r;
        screen.resize(c, r);
    }
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        size_t n = 0;
        while (n < cap && !keys.empty()) {
            buffer[n++] = keys.front();
            keys.pop_front();
        }
        // A waiting read is answered by the user pressing a key.
        if (n == 0 && timeout_ms < 0) buffer[n++] = 'k';
        return n;
    }
};

uint32_t pack(rgb8 c) {
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// Where the screen stands in a window larger than it: in the middle.
int offset(int window, int screen) {
    return window > screen ? (window - screen) / 2 : 0;
}

// Whether the window's rows show the screen from the given row (0-based) on.
FUZZ_UNTRACED bool shows_from(terminal &t, const dac &shadow, int top, int window_rows) {
    const con_state &s = con_peek();
    const int left = offset(t.columns, CON_COLUMNS), above = offset(t.rows, CON_ROWS);
    for (int row = 0; row < window_rows; ++row)
        for (int column = 0; column < CON_COLUMNS; ++column) {
            const cell &m = s.cells[top + row][column];
            const VTermScreenCell c = t.screen.at(left + column + 1, above + row + 1);
            const char32_t glyph = c.chars[0] ? c.chars[0] : U' ';
            const bool under_cursor = s.cursor_visible && s.row == top + row + 1 && s.column == column + 1;
            if (!looks_like({glyph, t.screen.rgb(c.fg), t.screen.rgb(c.bg), bool(c.attrs.blink)},
                            {cp437_to_unicode(m.ch), pack(dac_text_colour(shadow, m.attr & 15)),
                             pack(dac_text_colour(shadow, m.attr >> 4 & 7)), (m.attr & 0x80) != 0},
                            under_cursor))
                return false;
        }
    return true;
}

// The cursor as a window from that row on must show it: in place and as
// the model has it, or hidden when its row is left out.
FUZZ_UNTRACED bool cursor_from(terminal &t, int top, int window_rows) {
    const con_state &s = con_peek();
    const VTermPos p = t.screen.cursor();
    const int cursor_row = s.row - top;
    if (cursor_row < 1 || cursor_row > window_rows) return !t.screen.cursor_visible;
    return p.col + 1 == s.column + offset(t.columns, CON_COLUMNS) &&
           p.row + 1 == cursor_row + offset(t.rows, CON_ROWS) && t.screen.cursor_visible == s.cursor_visible;
}

// The whole screen, or in a window of 24 or 23 rows the rows it shows:
// which are left out is the renderer's choice, and any is a faithful picture.
FUZZ_UNTRACED void check_shown(terminal &t, const dac &shadow) {
    t.catch_up();
    const int window_rows = t.rows >= CON_ROWS ? CON_ROWS : t.rows;
    bool faithful = false;
    for (int top = 0; top <= CON_ROWS - window_rows && !faithful; ++top)
        faithful = shows_from(t, shadow, top, window_rows) && cursor_from(t, top, window_rows);
    FUZZ_CHECK(faithful);
}

// Reads the input a byte at a time, giving zeros once it runs out.
struct reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(size_t n) {
        std::string s;
        while (n-- > 0 && at < size) s += static_cast<char>(data[at++]);
        return s;
    }
};

// Window sizes to switch between: the screen's own, larger ones, and ones
// too small, which the console waits out until the window grows again.
const int sizes[][2] = {{80, 25}, {81, 26}, {120, 40}, {80, 24}, {79, 25}, {40, 10}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool environment_set = [] {
        // True colour, so every colour the model asks for comes out exactly.
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        return true;
    }();
    (void)environment_set;

    terminal t;
    virtual_clock clock;
    // A window too small grows back after the console has waited a while,
    // as a user enlarging it would.
    unsigned small_polls = 0;
    clock.on_sleep = [&](uint64_t) {
        if (t.columns >= CON_COLUMNS && t.rows >= CON_ROWS - 1) return;
        if (++small_polls >= 3) {
            small_polls = 0;
            t.resize(CON_COLUMNS, CON_ROWS);
        }
    };
    con_open_on(t, clock);
    dac shadow;
    dac_reset(shadow);

    reader in{data, size};
    // Until the program draws, the terminal is left as it was, and what
    // standard output sends shows wherever the terminal's cursor is.
    bool drawn = false;
    while (in.more()) {
        const uint8_t op = in.byte();
        drawn = drawn || op % 16 == 0 || op % 16 == 1 || op % 16 == 4 || op % 16 == 8 || op % 16 == 9;
        switch (op % 16) {
        case 0: con_clear(); break;
        case 1: {
            int column = static_cast<int8_t>(in.byte()), row = static_cast<int8_t>(in.byte());
            con_goto(column, row);
            break;
        }
        case 2: con_set_color(in.byte()); break;
        case 3: con_set_attr(in.byte()); break;
        case 4: {
            std::string s = in.text(in.byte());
            con_printf("%.*s", static_cast<int>(s.size()), s.c_str());
            break;
        }
        case 5: {
            std::string s = in.text(in.byte());
            out_printf("%.*s", static_cast<int>(s.size()), s.c_str());
            break;
        }
        case 6: out_putc(in.byte()); break;
        case 7: out_puts(in.text(in.byte()).c_str()); break;
        case 8: {
            int left = static_cast<int8_t>(in.byte()), top = static_cast<int8_t>(in.byte());
            int right = static_cast<int8_t>(in.byte()), bottom = static_cast<int8_t>(in.byte());
            // Exactly the picture's cells, so that a read past them shows.
            size_t w = right >= left ? static_cast<size_t>(right - left + 1) : 1;
            size_t h = bottom >= top ? static_cast<size_t>(bottom - top + 1) : 1;
            std::vector<cell> image(w * h);
            for (cell &c : image) c = cell{in.byte(), in.byte()};
            con_put_cells(left, top, right, bottom, image.data());
            break;
        }
        case 9: con_cursor(in.byte() & 3); break;
        case 10:
            con_delay(in.byte());
            if (drawn) check_shown(t, shadow);
            break;
        case 11: {
            uint16_t port = DAC_PIXEL_MASK + (in.byte() & 3);
            uint8_t value = in.byte();
            port_out(port, value);
            dac_port_out(shadow, port, value);
            break;
        }
        case 12: {
            uint16_t port = DAC_PIXEL_MASK + (in.byte() & 3);
            FUZZ_CHECK(port_in(port) == dac_port_in(shadow, port));
            break;
        }
        case 13: {
            std::string typed = in.text(in.byte() % 16);
            t.keys.insert(t.keys.end(), typed.begin(), typed.end());
            con_key_ready();
            break;
        }
        case 14: con_read_key(); break;
        case 15: {
            const int *s = sizes[in.byte() % (sizeof sizes / sizeof sizes[0])];
            t.resize(s[0], s[1]);
            // A real terminal's resize wakes the console's key wait; here it
            // looks at once, or the emulator and the console lose track.
            con_flush();
            break;
        }
        }
        const con_state &s = con_peek();
        FUZZ_CHECK(s.column >= 1 && s.column <= CON_COLUMNS && s.row >= 1 && s.row <= CON_ROWS);
    }
    con_flush();
    if (drawn) check_shown(t, shadow);
    return 0;
}
