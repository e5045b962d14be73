// A debugging aid: replays a captured terminal output file (for example
// `script -q -c infoview capture` or the bytes a test collected) through
// libvterm and prints the screen it leaves as text, with the cursor.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "console/cp437.h"

extern "C" {
#include <vterm.h>
}

namespace {

bool cursor_visible = true;

// The fourth argument is the user pointer, null here, so the result goes to cursor_visible
// instead. Returning 1 accepts the change; libvterm keeps a new property value only if the
// callback does.
int note_prop(VTermProp prop, VTermValue *value, void *) {
    if (prop == VTERM_PROP_CURSORVISIBLE) cursor_visible = value->boolean;
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s CAPTURE [COLUMNS ROWS]   (default 80 25)\n", argv[0]);
        return 2;
    }
    // Text that is not a number becomes 0 in atoi, so the check below rejects it along with zero
    // and negative sizes.
    int columns = argc == 4 ? std::atoi(argv[2]) : 80;
    int rows = argc == 4 ? std::atoi(argv[3]) : 25;
    if (columns < 1 || rows < 1) {
        std::fprintf(stderr, "%s: bad size %sx%s\n", argv[0], argv[2], argv[3]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    VTerm *vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    // Slots are positional, and the fourth receives terminal property changes. The table is static
    // because libvterm keeps the pointer.
    static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, &note_prop,
                                                   nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    // Lets a capture that switches to the alternate screen draw there. If it switches back before
    // ending, the primary screen is what gets printed.
    vterm_screen_enable_altscreen(screen, 1);
    // The reset must come before any input, as it sets up the state the parser works on.
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen);

    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            if (cell.chars[0] == uint32_t(-1)) continue;  // right half of a wide glyph
            // A cell never written holds no character; the space keeps later columns aligned, so
            // A, empty, B prints as "A B".
            if (cell.chars[0] == 0) line += ' ';
            // A cell can hold a base character plus combining marks, ended by a zero unless full.
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
                char utf8[4];
                line.append(utf8, static_cast<size_t>(utf8_encode(cell.chars[i], utf8)));
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    // libvterm counts from 0, so its position 0,0 prints as column 1, row 1.
    std::printf("-- %zu bytes; cursor at column %d, row %d, %s\n", bytes.size(), cursor.col + 1,
                cursor.row + 1, cursor_visible ? "visible" : "hidden");
    vterm_free(vt);
    return 0;
}
