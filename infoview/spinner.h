// Typing a string at the cursor with a small spinning bar drawn in each
// character's cell before the character itself.
#pragma once

#include <cstdint>

// "/", "-", "\", then code page 437's light vertical line.
extern const char *const spinner_frames[4];

// Sets the colour (background kept), hides the cursor, types the text at
// 75 ms a character and shows the cursor again. The colour stays set.
void spin_type(const char *text, int16_t colour);
