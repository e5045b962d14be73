// Both programs behind a thin link: the real programs in a pseudo-terminal
// whose output is read no faster than a fixed rate, as an ssh session of
// that bandwidth would carry it. Prints wall time against the unthrottled
// run's, bytes, the longest a frame took to reach the terminal from its
// first byte to its last; for reqform when its first prompt was on screen
// and the time each fade took as the terminal saw it (from the first to the
// last of its passes that reached it); for infoview how late each typed line
// was whole on the terminal against the unthrottled run, and whether each
// picture was on screen whole. Run by bench/slow_link.sh.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "infoview/info_lines.h"
#include "infoview/pictures.h"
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

// The output fed to an emulator read by read, as the terminal got it: each
// look sees the screen after a read, with the read's time.
void replay(const terminal_session &s, const std::function<void(emulator &, double ms)> &look_at) {
    emulator e(80, 25);
    e.enable_altscreen();
    size_t at = 0;
    for (const read_mark &m : s.reads()) {
        if (m.bytes <= at) continue;
        e.feed(s.output().substr(at, m.bytes - at));
        at = m.bytes;
        look_at(e, m.ms);
    }
}

// The longest a synchronized update took to reach the terminal, from the
// read with its first byte to the read with its last.
double longest_frame_ms(const terminal_session &s) {
    const std::string &bytes = s.output();
    const std::vector<read_mark> &reads = s.reads();
    auto read_at = [&](size_t offset) {
        auto it = std::lower_bound(reads.begin(), reads.end(), offset + 1,
                                   [](const read_mark &m, size_t b) { return m.bytes < b; });
        return it == reads.end() ? reads.back().ms : it->ms;
    };
    double longest = 0;
    for (size_t open = bytes.find("\x1b[?2026h"); open != std::string::npos;
         open = bytes.find("\x1b[?2026h", open + 8)) {
        size_t close = bytes.find("\x1b[?2026l", open);
        if (close == std::string::npos) break;
        longest = std::max(longest, read_at(close + 7) - read_at(open));
    }
    return longest;
}

std::string row_text(emulator &e, int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
        uint32_t g = e.at(column, row).chars[0];
        char utf8[4];
        text.append(utf8, static_cast<size_t>(utf8_encode(g ? g : U' ', utf8)));
    }
    return text;
}

std::string cp437_text(const char *text) {
    std::string utf8;
    for (const char *p = text; *p; ++p) {
        char b[4];
        utf8.append(b, static_cast<size_t>(utf8_encode(cp437_to_unicode(static_cast<unsigned char>(*p)), b)));
    }
    return utf8;
}

// The picture's glyphs whole on screen, where it ends up or one row lower
// (a picture rolled up from the bottom stops with its last row off screen).
bool shows_picture(emulator &e, const cell *picture) {
    for (int offset = 0; offset <= 1; ++offset) {
        bool whole = true;
        for (int row = 1; row + offset <= 25 && whole; ++row)
            for (int column = 1; column <= 80 && whole; ++column) {
                unsigned char ch = picture[(row - 1) * 80 + column - 1].ch;
                uint32_t want = ch ? cp437_to_unicode(ch) : U' ';
                uint32_t got = e.at(column, row + offset).chars[0];
                whole = (got ? got : U' ') == want;
            }
        if (whole) return true;
    }
    return false;
}

// When the terminal first showed each info line whole, and which pictures
// it showed whole at some read.
struct show_seen {
    std::vector<double> line_ms = std::vector<double>(INFO_LINE_COUNT, -1);
    bool opening = false, backdrop = false, closing = false;
};

show_seen watch_show(const terminal_session &s) {
    show_seen seen;
    std::vector<std::string> lines;
    for (const info_line &l : info_lines) lines.push_back(cp437_text(l.text));
    replay(s, [&](emulator &e, double ms) {
        for (int i = 0; i < INFO_LINE_COUNT; ++i)
            if (seen.line_ms[size_t(i)] < 0 &&
                row_text(e, info_lines[i].row).find(lines[size_t(i)]) != std::string::npos)
                seen.line_ms[size_t(i)] = ms;
        if (!seen.opening) seen.opening = shows_picture(e, opening_picture);
        if (seen.opening && !seen.backdrop) seen.backdrop = shows_picture(e, backdrop_picture);
        if (!seen.closing) seen.closing = shows_picture(e, closing_picture);
    });
    return seen;
}

// The end as the user sees it: when the terminal read the program's last
// byte, which over a thin link may be long after the program exited.
double terminal_done_ms(terminal_session &s) {
    size_t had;
    do {
        had = s.output().size();
        s.pump(300);
    } while (s.output().size() != had);
    return s.reads().empty() ? 0 : s.reads().back().ms;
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

// With SLOW_LINK_DUMP=DIR, each run's bytes as the terminal read them go to
// DIR/PROGRAM-RATE[-palette].out, and the reads' times beside them in .reads
// (milliseconds and bytes so far, a line each), for a closer look.
void dump(const terminal_session &s, const std::string &name) {
    const char *dir = std::getenv("SLOW_LINK_DUMP");
    if (!dir || !*dir) return;
    std::ofstream(std::string(dir) + "/" + name + ".out", std::ios::binary) << s.output();
    std::ofstream reads(std::string(dir) + "/" + name + ".reads");
    for (const read_mark &m : s.reads()) reads << m.ms << ' ' << m.bytes << '\n';
}

double reqform_unthrottled_ms = 0, infoview_unthrottled_ms = 0;
show_seen infoview_unthrottled;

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
    s.wait_until([&] { return s.screen_contains("handle"); }, 240000);
    double prompt = since(start);
    for (int q = 0; q < 13; ++q) s.type("\r");
    bool ended = s.wait_exit(600000);
    double wall = terminal_done_ms(s);
    if (rate == 0 && !palette) reqform_unthrottled_ms = wall;
    dump(s, "reqform-" + std::to_string(rate) + (palette ? "-palette" : ""));
    std::printf(
        "reqform  %-12s %-8s wall %8.0f ms  %.2f x unthrottled  prompt on screen %6.2f s  longest frame in "
        "transit %6.2f s  bytes %9zu  %s\n",
        rate_name(rate).c_str(), palette ? "palette" : "redraw", wall,
        reqform_unthrottled_ms > 0 ? wall / reqform_unthrottled_ms : 0, prompt / 1000,
        longest_frame_ms(s) / 1000, s.output().size(), ended ? "" : "(did not end)");
    for (const fade &f : fades_seen(s))
        std::printf("         fade: %2d passes reached the terminal over %4.0f ms\n", f.passes,
                    f.last_ms - f.first_ms);
}

void run_infoview(const char *path, size_t rate) {
    scratch_dir dir("slow-link-infoview");
    terminal_session s(behind_link(path, rate, dir));
    bool ended = s.wait_exit(600000);
    double wall = terminal_done_ms(s);
    show_seen seen = watch_show(s);
    dump(s, "infoview-" + std::to_string(rate));
    if (rate == 0) {
        infoview_unthrottled_ms = wall;
        infoview_unthrottled = seen;
    }
    // How late each line was whole against the unthrottled run.
    std::vector<double> lags;
    for (int i = 0; i < INFO_LINE_COUNT; ++i) {
        double here = seen.line_ms[size_t(i)], there = infoview_unthrottled.line_ms[size_t(i)];
        // A line never seen whole prints as 99999 s.
        lags.push_back(here < 0 || there < 0 ? 99999e3 : std::max(0.0, here - there));
    }
    std::vector<double> sorted = lags;
    std::sort(sorted.begin(), sorted.end());
    int lines_seen =
        int(std::count_if(seen.line_ms.begin(), seen.line_ms.end(), [](double t) { return t >= 0; }));
    // The show's own delays add up to 69,105 ms.
    std::printf(
        "infoview %-12s wall %8.0f ms  %.4f x its delays  %.2f x unthrottled  typed-line lag median "
        "%5.2f s max %5.2f s (%d of %d lines seen)  longest frame in transit %6.2f s  pictures seen: "
        "opening %s backdrop %s closing %s  bytes %7zu  %s\n",
        rate_name(rate).c_str(), wall, wall / 69105.0,
        infoview_unthrottled_ms > 0 ? wall / infoview_unthrottled_ms : 0, (sorted[6] + sorted[7]) / 2000,
        sorted.back() / 1000, lines_seen, INFO_LINE_COUNT, longest_frame_ms(s) / 1000,
        seen.opening ? "yes" : "NO", seen.backdrop ? "yes" : "NO", seen.closing ? "yes" : "NO",
        s.output().size(), ended ? "" : "(did not end)");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REQFORM INFOVIEW [reqform|infoview|both] [RATE,RATE...]\n", argv[0]);
        return 2;
    }
    std::string which = argc > 3 ? argv[3] : "both";
    // The unthrottled run comes first: the others are measured against it.
    std::vector<size_t> rates = {0};
    for (const char *p = argc > 4 ? argv[4] : "1000000,125000,7000,1200"; *p;) {
        char *end;
        size_t rate = std::strtoul(p, &end, 10);
        if (end == p) break;
        if (rate) rates.push_back(rate);
        p = *end == ',' ? end + 1 : end;
    }
    if (which != "infoview") {
        for (size_t rate : rates) run_reqform(argv[1], rate);
        // Through the terminal's own palette.
        for (size_t rate : {size_t{0}, size_t{125000}, size_t{7000}}) run_reqform(argv[1], rate, true);
    }
    if (which != "reqform")
        for (size_t rate : rates) run_infoview(argv[2], rate);
}
