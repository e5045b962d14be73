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
        picture[i] = cell{glyphs[(seed >> 8) % sizeof glyphs], static_cast<unsigned char>((seed >> 16) & 0x7F)};
    }
}

struct measure {
    size_t bytes = 0;
    double seconds = 0;
    int frames = 0;
};

template <typename Change>
measure run(screen &s, dac &d, renderer &r, int frames, Change change) {
    std::string out;
    out.reserve(1 << 20);
    measure m;
    for (int f = 0; f < frames; ++f) {
        change(f);
        out.clear();
        auto start = std::chrono::steady_clock::now();
        render_frame(r, s, d, out);
        m.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.bytes += out.size();
        ++m.frames;
    }
    return m;
}

void print(const char *name, const char *depth, const measure &m) {
    std::printf("%-38s %-8s %9.0f bytes/frame %9.1f us/frame\n", name, depth, double(m.bytes) / m.frames,
                m.seconds * 1e6 / m.frames);
}

void bench_depth(colour_depth depth, const char *depth_name) {
    static cell full[CON_ROWS * CON_COLUMNS], tall[CON_ROWS * CON_COLUMNS];
    art(full, CON_ROWS, 1);
    art(tall, 24, 2);
    screen s;
    dac d;
    renderer r;
    std::string out;

    screen_reset(s);
    dac_reset(d);
    renderer_reset(r, depth);
    screen_put_cells(s, 1, 1, 80, 25, full);
    print("full redraw (first frame, resize)", depth_name,
          run(s, d, r, 200, [&](int) { renderer_invalidate(r); }));
    print("one cell changed", depth_name, run(s, d, r, 10000, [&](int f) {
              s.cells[f % 25][f * 7 % 80] = cell{static_cast<unsigned char>('A' + f % 26), 0x1E};
          }));

    print("fade pass (every colour, full picture)", depth_name, run(s, d, r, 63, [&](int) {
              for (int i = 0; i < 256; ++i) {
                  dac_port_out(d, DAC_READ_INDEX, static_cast<uint8_t>(i));
                  uint8_t rgb[3];
                  for (uint8_t &v : rgb) v = dac_port_in(d, DAC_DATA);
                  dac_port_out(d, DAC_WRITE_INDEX, static_cast<uint8_t>(i));
                  for (uint8_t v : rgb) dac_port_out(d, DAC_DATA, v ? v - 1 : 0);
              }
          }));

    // A roll-in: the 24-row picture climbs from the bottom one row a step,
    // measured once it covers the screen so each step moves all 24 rows.
    dac_reset(d);
    screen_reset(s);
    renderer_reset(r, depth);
    render_frame(r, s, d, out);
    print("roll-in step (24 rows up by one)", depth_name, run(s, d, r, 2000, [&](int f) {
              int top = 2 - f % 2;  // alternate rows 2-25 and 1-24
              screen_clear(s);
              screen_put_cells(s, 1, top, 80, top + 23, tall);
          }));
}

}  // namespace

int main() {
    bench_depth(colour_depth::direct24, "24-bit");
    bench_depth(colour_depth::xterm256, "256");
    bench_depth(colour_depth::ansi16, "16");
    return 0;
}
