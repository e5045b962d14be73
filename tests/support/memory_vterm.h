// A terminal emulator in memory (libvterm, as Debian ships it) for tests that
// check the console's bytes in-process: feed it what the console sent, then
// read back each cell's glyph and colours and the cursor, all 1-based. The
// pty harness stands on the same emulator, with its answers wired back to
// the program and the default colours of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

struct emulator {
    VTerm *vt;
    VTermScreen *vs;
    VTermState *state;
    bool cursor_visible = true;
    int cursor_shape = 0;
    bool cursor_blink = false;
    int columns, rows;
    // What the emulator answers to queries (cursor position, device
    // attributes); without a handler the answers are dropped.
    std::function<void(const char *bytes, size_t count)> on_reply;
    // "CSI 8;rows;columns t", a request to resize the text area, which
    // libvterm leaves to its host; a missing or 0 size means "as it is".
    // Without a handler the request is ignored.
    std::function<void(int columns, int rows)> on_resize_request;
    // The rows that scrolled off the top of the main screen into the
    // history, oldest first, as text with trailing blanks dropped.
    std::vector<std::string> scrollback;
    // Answers "CSI ? u" as a terminal with the keyboard protocol does (no
    // flags on yet); without it the question goes unanswered, as in most.
    bool keyboard_protocol = false;
    std::string unfinished;  // the start of a UTF-8 character the last feed ended in

    emulator(int columns_, int rows_) : columns(columns_), rows(rows_) {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &reply, this);
        state = vterm_obtain_state(vt);
        vs = vterm_obtain_screen(vt);
        static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr,   &settermprop,
                                                       nullptr, nullptr, &pushline, nullptr};
        vterm_screen_set_callbacks(vs, &callbacks, this);
        static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, &unrecognised_csi,
                                                       nullptr, nullptr, nullptr};
        vterm_screen_set_unrecognised_fallbacks(vs, &fallbacks, this);
        vterm_screen_reset(vs, 1);
    }
    ~emulator() { vterm_free(vt); }

    emulator(const emulator &) = delete;
    emulator &operator=(const emulator &) = delete;

    // Set before anything is fed: both reset the screen.
    void set_default_colours(uint32_t foreground, uint32_t background) {
        VTermColor fg, bg;
        vterm_color_rgb(&fg, foreground >> 16 & 0xFF, foreground >> 8 & 0xFF, foreground & 0xFF);
        vterm_color_rgb(&bg, background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF);
        vterm_state_set_default_colors(state, &fg, &bg);
        vterm_screen_reset(vs, 1);
    }
    void enable_altscreen() {
        vterm_screen_enable_altscreen(vs, 1);
        vterm_screen_reset(vs, 1);
    }

    void feed(const std::string &bytes) { feed(bytes.data(), bytes.size()); }
    // libvterm 0.1.4 decodes a UTF-8 character split across two writes
    // into the wrong glyph, and a pty read may end anywhere: the bytes of a
    // character not yet whole wait for the next feed.
    void feed(const char *bytes, size_t count) {
        std::string joined;
        if (!unfinished.empty()) {
            joined = unfinished + std::string(bytes, count);
            bytes = joined.data();
            count = joined.size();
        }
        const size_t whole = count - unfinished_utf8_tail(bytes, count);
        vterm_input_write(vt, bytes, whole);
        unfinished.assign(bytes + whole, count - whole);
    }
    // How many bytes at the end begin a UTF-8 character that has not all
    // come yet.
    static size_t unfinished_utf8_tail(const char *bytes, size_t count) {
        for (size_t back = 1; back <= 3 && back <= count; ++back) {
            const unsigned char b = static_cast<unsigned char>(bytes[count - back]);
            if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
            if ((b & 0xC0) != 0xC0) return 0;  // ASCII ends the text whole
            const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return length > back ? back : 0;
        }
        return 0;
    }
    // Makes what was fed land in the screen's cells at once.
    void flush() { vterm_screen_flush_damage(vs); }
    void resize(int columns_, int rows_) {
        columns = columns_;
        rows = rows_;
        vterm_set_size(vt, rows, columns);
    }

    VTermScreenCell at(int column, int row) const {
        VTermScreenCell c;
        vterm_screen_get_cell(vs, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    uint32_t rgb(VTermColor c) const {
        vterm_screen_convert_color_to_rgb(vs, &c);
        return uint32_t{c.rgb.red} << 16 | uint32_t{c.rgb.green} << 8 | c.rgb.blue;
    }
    // What the emulator shows for an entry of its 256-colour palette.
    uint32_t palette_rgb(int index) const {
        VTermColor c;
        vterm_state_get_palette_color(state, index, &c);
        return rgb(c);
    }
    VTermPos cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(state, &p);
        return p;
    }

  private:
    static int pushline(int columns_, const VTermScreenCell *cells, void *user) {
        std::string line;
        for (int i = 0; i < columns_; ++i) {
            uint32_t ch = cells[i].chars[0] ? cells[i].chars[0] : ' ';
            // UTF-8 by hand: this header stands on libvterm alone.
            if (ch < 0x80) {
                line += char(ch);
            } else if (ch < 0x800) {
                line += char(0xC0 | ch >> 6), line += char(0x80 | (ch & 0x3F));
            } else {
                line += char(0xE0 | ch >> 12), line += char(0x80 | (ch >> 6 & 0x3F)),
                    line += char(0x80 | (ch & 0x3F));
            }
        }
        line.erase(line.find_last_not_of(' ') + 1);
        static_cast<emulator *>(user)->scrollback.push_back(line);
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue *val, void *user) {
        auto *e = static_cast<emulator *>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape = val->number;
        if (prop == VTERM_PROP_CURSORBLINK) e->cursor_blink = val->boolean;
        return 1;
    }
    static void reply(const char *bytes, size_t len, void *user) {
        auto *e = static_cast<emulator *>(user);
        if (e->on_reply) e->on_reply(bytes, len);
    }
    static int unrecognised_csi(const char *leader, const long args[], int argcount, const char *intermed,
                                char command, void *user) {
        auto *e = static_cast<emulator *>(user);
        if (command == 'u' && leader && leader[0] == '?' && e->keyboard_protocol) {
            if (e->on_reply) e->on_reply("\x1b[?0u", 5);
            return 1;
        }
        if (command != 't' || leader || intermed || argcount < 3 || CSI_ARG(args[0]) != 8) return 0;
        if (!e->on_resize_request) return 1;
        auto size = [](long arg, int now) {
            return CSI_ARG_IS_MISSING(arg) || CSI_ARG(arg) == 0 ? now : static_cast<int>(CSI_ARG(arg));
        };
        e->on_resize_request(size(args[2], e->columns), size(args[1], e->rows));
        return 1;
    }
};
