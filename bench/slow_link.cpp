// Both programs behind a thin link: the real programs in a pseudo-terminal
// whose output is read no faster than a fixed rate, as an ssh session of
// that bandwidth would carry it. Prints wall time, bytes, and for reqform
// the time each fade took as the terminal saw it: from the first to the last
// of its passes that reached the terminal. Run by bench/slow_link.sh.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/palette_terminal.h"
#include "tests/support/scratch_dir.h"

namespace {

using steady = std::chrono::steady_clock;

struct screen_look {
    std::u32string glyphs;
    std::vector<uint32_t> colours;
};

screen_look look(emulator &e) {
    screen_look l;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            VTermScreenCell c = e.at(column, row);
            l.glyphs += c.chars[0] ? c.chars[0] : U' ';
            l.colours.push_back(e.rgb(c.fg));
            l.colours.push_back(e.rgb(c.bg));
        }
    return l;
}

struct fade {
    int passes = 0;
    double first_ms = 0, last_ms = 0;
};

// Frames whose only change is colour are fade passes; a run of them with
// no other frame between and no pause over 300 ms is one fade.
std::vector<fade> fades_seen(const terminal_session &s) {
    const std::string &bytes = s.output();
    const std::vector<read_mark> &reads = s.reads();
    std::vector<fade> fades;
    emulator e(80, 25);
    e.enable_altscreen();
    screen_look before = look(e);
    size_t at = 0, mark = 0;
    bool in_fade = false;
    for (size_t end = bytes.find("\x1b[?2026l"); end != std::string::npos;
         end = bytes.find("\x1b[?2026l", at)) {
        end += 8;
        // Palette sets recolour the screen as a terminal that takes them would.
        palette_terminals::take_palette_sets(e, bytes.substr(at, end - at));
        e.feed(bytes.substr(at, end - at));
        at = end;
        while (mark + 1 < reads.size() && reads[mark].bytes < end) ++mark;
        double when = reads.empty() ? 0 : reads[mark].ms;
        screen_look after = look(e);
        bool colour_only = after.glyphs == before.glyphs && after.colours != before.colours;
        before = after;
        if (!colour_only) {
            in_fade = false;
            continue;
        }
        if (!in_fade || when - fades.back().last_ms > 300) {
            fades.push_back({0, when, when});
            in_fade = true;
        }
        ++fades.back().passes;
        fades.back().last_ms = when;
    }
    return fades;
}

double since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

std::string rate_name(size_t rate) {
    return rate ? std::to_string(rate) + " B/s" : std::string("unthrottled");
}

// The program in a directory of its own, read at the given rate.
session_options behind_link(const char *path, size_t rate, const scratch_dir &dir) {
    session_options o;
    o.argv = {path};
    o.cwd = dir.path;
    o.read_bytes_per_second = rate;
    return o;
}

// A 24-bit terminal that answers the palette questions and takes the sets.
const palette_terminals::palette_persona_spec takes_sets{
    "palette", {"TERM=xterm-256color", "COLORTERM=truecolor"}, ">41;379;0", true, true, false};

void run_reqform(const char *path, size_t rate, bool palette = false) {
    scratch_dir dir("slow-link-reqform");
    auto start = steady::now();
    session_options o = behind_link(path, rate, dir);
    if (palette) o.persona = std::make_shared<palette_terminals::palette_terminal>(takes_sets);
    terminal_session s(o);
    // Every answer typed at once, as soon as the form asks: it is read ahead.
    s.wait_until([&] { return s.screen_contains("handle"); }, 60000);
    for (int q = 0; q < 13; ++q) s.type("\r");
    bool ended = s.wait_exit(120000);
    double wall = since(start);
    std::printf("reqform  %-12s %-8s wall %8.0f ms  bytes %9zu  %s\n", rate_name(rate).c_str(),
                palette ? "palette" : "redraw", wall, s.output().size(), ended ? "" : "(did not end)");
    for (const fade &f : fades_seen(s))
        std::printf("         fade: %2d passes reached the terminal over %4.0f ms\n", f.passes,
                    f.last_ms - f.first_ms);
}

void run_infoview(const char *path, size_t rate) {
    scratch_dir dir("slow-link-infoview");
    auto start = steady::now();
    terminal_session s(behind_link(path, rate, dir));
    bool ended = s.wait_exit(200000);
    double wall = since(start);
    // The show's own delays add up to 69,105 ms.
    std::printf("infoview %-12s wall %8.0f ms  %.4f x its delays  bytes %7zu  %s\n", rate_name(rate).c_str(),
                wall, wall / 69105.0, s.output().size(), ended ? "" : "(did not end)");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REQFORM INFOVIEW [reqform|infoview|both]\n", argv[0]);
        return 2;
    }
    std::string which = argc > 3 ? argv[3] : "both";
    const size_t rates[] = {0, 1000000, 125000};
    if (which != "infoview") {
        for (size_t rate : rates) run_reqform(argv[1], rate);
        // Through the terminal's own palette, and at a 56k modem's rate both ways.
        run_reqform(argv[1], 7000);
        for (size_t rate : {size_t{0}, size_t{125000}, size_t{7000}}) run_reqform(argv[1], rate, true);
    }
    if (which != "reqform")
        for (size_t rate : {size_t{0}, size_t{125000}}) run_infoview(argv[2], rate);
}
