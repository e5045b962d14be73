// A cell as the eye sees it, for comparing a terminal's screen with the
// model: a blank shows only its background (there is no ink to colour or
// blink), a full block that does not blink only its foreground, and the
// cell under a visible cursor all of it, since the cursor takes its colours.
// The renderer leaves colours nobody can see as the terminal had them.
#pragma once

#include <cstdint>

struct seen_cell {
    char32_t glyph;
    uint32_t fg, bg;  // 0xRRGGBB
    bool blink;
};

inline bool seen_blank(char32_t glyph) {
    return glyph == U' ' || glyph == 0 || glyph == 0xA0;
}

// True when the terminal's cell looks like the model's.
inline bool looks_like(const seen_cell &shown, const seen_cell &model, bool under_cursor = false) {
    if (shown.glyph != model.glyph) return false;
    if (!under_cursor) {
        if (seen_blank(model.glyph)) return shown.bg == model.bg;
        if (model.glyph == U'\u2588' && !model.blink && !shown.blink) return shown.fg == model.fg;
    }
    return shown.fg == model.fg && shown.bg == model.bg && shown.blink == model.blink;
}
