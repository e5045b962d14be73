// What the console stands on, as an interface, so that tests can put a
// memory terminal and a virtual clock behind the con_* functions and run a
// 69-second show in milliseconds. The programs never include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console.h"
#include "input_tokens.h"
#include "link.h"
#include "palette.h"
#include "term_profile.h"

// What a handler needs of the input to give the terminal back: where the
// tokenizer is (a token it is in the middle of), whether a paste is open,
// and how many answers the terminal still owes.
struct input_view {
    lex_state lexer_state;
    unsigned char lexer_marker;
    bool paste_open;
    unsigned answers_owed;
    bool operator==(const input_view &o) const {
        return lexer_state == o.lexer_state && lexer_marker == o.lexer_marker && paste_open == o.paste_open &&
               answers_owed == o.answers_owed;
    }
};

// The terminal side: the controlling terminal and standard output.
struct con_device {
    virtual ~con_device() = default;
    // Bytes for the controlling terminal (escape sequences and UTF-8): the
    // device writes what the terminal takes now, never waiting, and returns
    // how much that was. What is left the console hands over again later.
    virtual size_t write_terminal(const char *bytes, size_t count) = 0;
    // Waits until the terminal may take more bytes, or timeout_us passed. A
    // device whose writes always take everything never needs to wait.
    virtual void wait_writable(uint64_t timeout_us) { (void)timeout_us; }
    // Up to cap bytes typed on the terminal. Waits at most timeout_ms
    // (-1: until a byte comes); returns 0 when the time ran out, and may
    // return 0 early when the window was resized, so callers loop.
    virtual size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) = 0;
    // The window's size in character cells.
    virtual void window_size(int *columns, int *rows) = 0;
    // True when standard output is that same terminal.
    virtual bool stdout_is_terminal() = 0;
    // Standard output when it is not the terminal: the raw byte stream.
    virtual void write_stdout(const char *bytes, size_t count) = 0;
    // The console is about to send its first frame: from here on the
    // terminal shows the program's screen and must be handed back tidied.
    virtual void begin_drawing() {}
    // Drawing is over and the console has left the terminal tidy: the
    // alternate screen left, the final text on the main screen.
    virtual void end_drawing() {}
    // True once after the terminal was lost and taken back (the program was
    // stopped and continued): the next frame must draw the whole screen,
    // and bytes still waiting for the lost one are never sent.
    virtual bool take_redraw() { return false; }
    // Waits, briefly, until the terminal has read what was sent so far, so
    // that what comes next reaches it in a read of its own.
    virtual void settle() {}
    // Without an alternate screen: the bytes that put the cursor below the
    // picture as it stands, for the give-back should the program end now.
    virtual void leave_cursor_at(const char *bytes, size_t count) {
        (void)bytes;
        (void)count;
    }
    // The program begins (true) or stops (false) reading keys: the keyboard
    // protocol, where the terminal has one, is pushed or popped.
    virtual void reading_keys(bool on) { (void)on; }
    // True when Ctrl-C reaches the console as a key sequence rather than as
    // the kernel's interrupt (the keyboard protocol is on): the console must
    // then watch the keys while it waits, so that Ctrl-C still ends at once.
    virtual bool interrupt_is_a_key() { return false; }
    // How the terminal answered the questions asked at the start, before
    // the console was opened on it.
    virtual start_answers answers_at_start() { return {}; }
    // What a signal handler must know of the input, told whenever it
    // changes: the handler that gives the terminal back reads on from there.
    virtual void note_input(const input_view &view) { (void)view; }
};

// Time: every pause of the console goes through this.
struct con_clock {
    virtual ~con_clock() = default;
    virtual uint64_t now_us() = 0;
    virtual void sleep_us(uint64_t microseconds) = 0;
};

// Opens the console on the given device and clock instead of /dev/tty and
// the system clock, drawing for a terminal of the given profile. Resets the
// whole console state (screen, cursor, attribute, colour table) to how a
// fresh start finds it.
void con_open_on(con_device &device, con_clock &clock, const term_profile &profile = default_term_profile());

// The start's answers showed that every colour question was answered and
// a set takes: the colours read go into the table (where saved_palette is
// read from) and every frame from here on drives the terminal's palette.
void con_use_terminal_palette(const terminal_colours &read);
// The bytes that give the user's colours back; empty unless the palette is
// in use. The terminal layer takes them before it can be stopped or
// signalled, so that a handler only writes what is ready.
std::string con_palette_give_back();

// Sends the pending frame to the terminal now. The exit path calls it before
// the terminal is given back, so the last picture and cursor place are shown.
void con_flush();

// The normal end: the last frame, then, on a terminal with an alternate
// screen, back to the main screen with the final screen's text written
// there as plain lines. Nothing is drawn after it.
void con_end_drawing();

// The console's state, read-only, for tests to look at.
struct con_state {
    cell cells[CON_ROWS][CON_COLUMNS];  // [row - 1][column - 1]
    int column, row;                    // cursor, 1-based
    unsigned char attr;                 // current attribute
    bool cursor_visible;
    uint8_t dac[256][3];  // colour look-up table, 6-bit components
};
const con_state &con_peek();

// Sees the calls a program makes to the console, for tests that check their
// order. Each default does nothing; a test overrides what it looks at.
struct con_observer {
    virtual ~con_observer() = default;
    virtual void on_port_out(uint16_t /*port*/, uint8_t /*value*/) {}
    // After the read, with the value the program got.
    virtual void on_port_in(uint16_t /*port*/, uint8_t /*value*/) {}
    // Before the change, while the screen still shows what was there.
    virtual void on_put_cells(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
    virtual void on_clear() {}
    // Once the delay is over: its frame sent and its time slept.
    virtual void on_delay(unsigned /*milliseconds*/) {}
};

// Installs the one observer (nullptr: none). It outlives con_open_on, so a
// test removes its own before the observer goes away.
void con_observe(con_observer *observer);
