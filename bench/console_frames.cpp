// Bytes and time per frame of the console's renderer for the three kinds of
// change the programs make: one cell, every colour (a fade pass over a full
// picture), and a picture moved up by one row (a roll-in step).
#include <chrono>
#include <cstdio>
#include <string>

#include "console/dac.h"
#include "console/render.h"
#include "console/screen.h"

namespace {

// A busy picture: shaded blocks and letters in every attribute, as text art is.
void art(cell *picture, int rows, unsigned seed) {
    for (int i = 0; i < rows * CON_COLUMNS; ++i) {
        seed = seed * 1103515245u + 12345u;
        static const unsigned char glyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 'Z', 'k', ' '};
        picture[i] =
            cell{glyphs[(seed >> 8) % sizeof glyphs], static_cast<unsigned char>((seed >> 16) & 0x7F)};
    }
}

struct measure {
    size_t bytes = 0;
    double seconds = 0;
    int frames = 0;
};

// change() makes each frame's change and says whether that frame is counted.
template <typename Change>
measure run(screen &s, dac &d, renderer &r, int frames, Change change) {
    std::string out;
    out.reserve(1 << 20);
    measure m;
    for (int f = 0; f < frames; ++f) {
        bool counted = change(f);
        out.clear();
        auto start = std::chrono::steady_clock::now();
        render_frame(r, s, d, out);
        if (!counted) continue;
        m.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.bytes += out.size();
        ++m.frames;
    }
    return m;
}

const char *window_name = "80x25";

void print(const char *name, const char *depth, const measure &m) {
    std::printf("%-40s %-6s %-8s %9.0f bytes/frame %9.1f us/frame\n", name, window_name, depth,
                double(m.bytes) / m.frames, m.seconds * 1e6 / m.frames);
}

// Frames as the programs send them: synchronized updates, in a window of
// the given number of rows.
void bench_depth(colour_depth depth, const char *depth_name, int window_rows) {
    window_name = window_rows >= CON_ROWS ? "80x25" : "80x24";
    static cell full[CON_ROWS * CON_COLUMNS], tall[CON_ROWS * CON_COLUMNS];
    art(full, CON_ROWS, 1);
    art(tall, CON_ROWS, 2);
    screen s;
    dac d;
    renderer r;
    std::string out;

    screen_reset(s);
    dac_reset(d);
    renderer_reset(r, depth);
    r.sync = true;
    renderer_set_window(r, window_rows);
    screen_put_cells(s, 1, 1, 80, 25, full);
    print("full redraw (first frame, resize)", depth_name, run(s, d, r, 200, [&](int) {
              renderer_invalidate(r);
              return true;
          }));
    print("one cell changed", depth_name, run(s, d, r, 10000, [&](int f) {
              s.cells[f % 25][f * 7 % 80] = cell{static_cast<unsigned char>('A' + f % 26), 0x1E};
              return true;
          }));

    auto fade_pass = [&](int) {
        for (int i = 0; i < 256; ++i) {
            dac_port_out(d, DAC_READ_INDEX, static_cast<uint8_t>(i));
            uint8_t rgb[3];
            for (uint8_t &v : rgb) v = dac_port_in(d, DAC_DATA);
            dac_port_out(d, DAC_WRITE_INDEX, static_cast<uint8_t>(i));
            for (uint8_t v : rgb) dac_port_out(d, DAC_DATA, v ? v - 1 : 0);
        }
        return true;
    };
    print("fade pass (every colour, full picture)", depth_name, run(s, d, r, 63, fade_pass));
    if (depth == colour_depth::direct24) {
        // The same fade through the terminal's own palette: sets, no cells.
        dac_reset(d);
        r.palette = true;
        renderer_invalidate(r);
        render_frame(r, s, d, out);
        print("fade pass, the terminal's palette", depth_name, run(s, d, r, 63, fade_pass));
        r.palette = false;
        renderer_invalidate(r);
    }

    // The show's typing: four spinner frames and the character in each cell,
    // the cursor hidden and standing in the cell between frames.
    s.cursor_visible = false;
    screen_goto(s, 1, 10);
    render_frame(r, s, d, out);
    print("spinner step (a glyph beside the cursor)", depth_name, run(s, d, r, 5 * 79, [&](int f) {
              static const unsigned char frames[5] = {'/', '-', '\\', 0xB3, 'k'};
              int column = 1 + f / 5;
              s.cells[9][column - 1] = cell{frames[f % 5], 0x08};
              screen_goto(s, f % 5 == 4 ? column + 1 : column, 10);
              return true;
          }));
    s.cursor_visible = true;
    screen_goto(s, 1, 1);

    // A roll-in as the show does it: a picture climbs from the bottom over
    // another, one row a step, its top rows put from row `top` down.
    // The first step of each climb (a full picture back in place) is not counted.
    dac_reset(d);
    print("roll-in step (picture up by one row)", depth_name, run(s, d, r, 25 * 100, [&](int f) {
              int top = 25 - f % 25;
              if (top == 25)
                  screen_put_cells(s, 1, 1, 80, 25, full);
              else
                  screen_put_cells(s, 1, top, 80, 25, tall);
              return top < 24;
          }));
}

}  // namespace

int main() {
    for (int rows : {25, 24}) {
        bench_depth(colour_depth::direct24, "24-bit", rows);
        bench_depth(colour_depth::xterm256, "256", rows);
        bench_depth(colour_depth::ansi16, "16", rows);
    }
    return 0;
}
