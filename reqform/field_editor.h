// The one-line field editor that takes each answer at its input area.
#pragma once

#include <cstdint>

// Reads keys into slot until Enter, echoing at the cursor in light grey and
// putting the input area's white dot back on Backspace. Accepts at most
// limit bytes; slot needs limit + 1 bytes, since a key typed into a full
// field lands at slot[limit] until the next key or the terminator replaces
// it. Leaves a zero-terminated answer and the normal cursor shown.
void edit_field(int16_t limit, char *slot);
