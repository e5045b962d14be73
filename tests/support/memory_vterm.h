// A terminal emulator in memory (libvterm, as Debian ships it) for tests that
// check the console's bytes in-process: feed it what the console sent, then
// read back each cell's glyph and colours and the cursor, all 1-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <vterm.h>
}

struct emulator {
    VTerm *vt;
    VTermScreen *vs;
    bool cursor_visible = true;
    int cursor_shape = 0;
    bool cursor_blink = false;
    int columns, rows;

    static int settermprop(VTermProp prop, VTermValue *val, void *user) {
        auto *e = static_cast<emulator *>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape = val->number;
        if (prop == VTERM_PROP_CURSORBLINK) e->cursor_blink = val->boolean;
        return 1;
    }

    emulator(int columns_, int rows_) : columns(columns_), rows(rows_) {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        vs = vterm_obtain_screen(vt);
        static VTermScreenCallbacks callbacks{};
        callbacks.settermprop = settermprop;
        vterm_screen_set_callbacks(vs, &callbacks, this);
        vterm_screen_reset(vs, 1);
    }
    ~emulator() { vterm_free(vt); }

    emulator(const emulator &) = delete;
    emulator &operator=(const emulator &) = delete;

    void feed(const std::string &bytes) { feed(bytes.data(), bytes.size()); }
    void feed(const char *bytes, size_t count) { vterm_input_write(vt, bytes, count); }
    void resize(int columns_, int rows_) {
        columns = columns_;
        rows = rows_;
        vterm_set_size(vt, rows, columns);
    }

    VTermScreenCell at(int column, int row) {
        VTermScreenCell c;
        vterm_screen_get_cell(vs, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    uint32_t rgb(VTermColor c) {
        vterm_screen_convert_color_to_rgb(vs, &c);
        return uint32_t{c.rgb.red} << 16 | uint32_t{c.rgb.green} << 8 | c.rgb.blue;
    }
    VTermPos cursor() {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        return p;
    }
};
