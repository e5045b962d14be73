// The spinner typing. It needs both ways of writing to the screen: each frame
// is a console write, so it paints the cell in the current attribute, and the
// step back and the character go through standard output, which changes only
// the character. So the typed character ends up in the frame's colour, and
// with standard output redirected the frames alone stay on the screen.
#include "infoview/spinner.h"

#include "console/console.h"

const char *const spinner_frames[4] = {"/", "-", "\\", "\xB3"};

namespace {
const unsigned frame_ms = 15;
}

void spin_type(const char *text, int16_t colour) {
    con_set_color(colour);
    con_cursor(0);
    for (const char *p = text; *p != '\0'; ++p) {
        for (const char *frame : spinner_frames) {
            con_delay(frame_ms);
            con_printf(frame);
            out_printf("\b");
        }
        con_delay(frame_ms);
        out_putc(static_cast<unsigned char>(*p));
    }
    con_cursor(2);
}
