// The two row-by-row picture transitions. Both rest on con_put_cells reading
// the picture from its first cell: a rectangle shorter than the screen gets
// the picture's top rows, which is what makes the picture move.
#include "infoview/transitions.h"

namespace {
const unsigned step_ms = 15;
}

void roll_in_image(screen_image picture) {
    for (int top = CON_ROWS; top > 1; --top) {
        con_delay(step_ms);
        con_put_cells(1, top, CON_COLUMNS, CON_ROWS, picture);
    }
}

void wipe_down_image(screen_image picture) {
    // The rows above each step's top keep the first picture row an earlier
    // step wrote there, so the page trails copies of it as it slides.
    for (int top = 1; top < CON_ROWS; ++top) {
        con_delay(step_ms);
        con_put_cells(1, top, CON_COLUMNS, CON_ROWS, picture);
    }
}
