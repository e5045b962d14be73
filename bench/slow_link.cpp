// Both programs behind a thin link: the real programs in a pseudo-terminal
// whose output is read no faster than a fixed rate, as an ssh session or a
// modem of that bandwidth would carry it, and, both ways, whose answers go
// back no faster either. Each configuration (a terminal, a rate, one way or
// both) runs a few times; every run prints a row of figures, then the
// configuration's medians, and at the end a Markdown table of the medians.
// Run by bench/slow_link.sh, which says what the figures are.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "infoview/info_lines.h"
#include "infoview/pictures.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/palette_terminal.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_bytes.h"

namespace {

using steady = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The terminals and the configurations.

enum class terminal_kind {
    vterm,    // the harness's emulator, answering what it knows
    vt102,    // answers its primary attributes as a VT102 (and the cursor position), nothing else
    silent,   // answers nothing
    palette,  // xterm: answers as xterm 379 does (a 35-byte DA1), the palette questions too, and takes the
              // sets
};

const char *kind_name(terminal_kind k) {
    switch (k) {
    case terminal_kind::vterm: return "vterm";
    case terminal_kind::vt102: return "vt102";
    case terminal_kind::silent: return "silent";
    case terminal_kind::palette: return "xterm";
    }
    return "?";
}

// A VT102, or st where TERM says xterm: of the questions the programs ask
// it answers the primary attributes (as "CSI ? 6 c") and, as every VT100
// does, the cursor position; the rest it passes over.
struct vt102_terminal : terminal_persona {
    std::string carry;
    std::string take(emulator &e, const char *bytes, size_t count) override {
        std::string answers;
        cut_sequences(
            carry, bytes, count, [&](const char *text, size_t n) { e.feed(text, n); },
            [&](const std::string &seq) {
                if (seq == "\x1b[c" || seq == "\x1b[0c") answers += "\x1b[?6c";
                if (seq == "\x1b[6n") {
                    VTermPos p = e.cursor();
                    answers += "\x1b[" + std::to_string(p.row + 1) + ";" + std::to_string(p.col + 1) + "R";
                }
                e.feed(seq);
            });
        e.flush();
        return answers;
    }
};

const palette_terminals::palette_persona_spec takes_sets{
    "palette", {"TERM=xterm-256color", "COLORTERM=truecolor"}, ">41;379;0", true, true, false};

struct configuration {
    bool infoview;
    terminal_kind kind;
    size_t rate;     // bytes per second the terminal reads; 0: unthrottled
    bool both_ways;  // the answers (and the keys typed) go back at the same rate
    std::string name() const {
        std::string n = std::string(infoview ? "infoview" : "reqform") + " " + kind_name(kind) + " ";
        if (!rate) return n + "unthrottled";
        return n + std::to_string(rate) + (both_ways ? " both" : " one");
    }
    std::string file_name(int run) const {
        std::string n = std::string(infoview ? "infoview" : "reqform") + "-" + kind_name(kind) + "-" +
                        std::to_string(rate) + (both_ways ? "-both" : "") + "-" + std::to_string(run + 1);
        return n;
    }
};

session_options options_for(const configuration &c, const std::string &program, const scratch_dir &dir) {
    session_options o;
    o.argv = {program};
    o.cwd = dir.path;
    o.read_bytes_per_second = c.rate;
    if (c.both_ways) o.answer_bytes_per_second = c.rate;
    switch (c.kind) {
    case terminal_kind::vterm: break;
    case terminal_kind::vt102:
        o.env = {"TERM=xterm-256color", "COLORTERM="};
        o.persona = std::make_shared<vt102_terminal>();
        break;
    case terminal_kind::silent:
        o.env = {"TERM=xterm-256color"};
        o.answers = false;
        break;
    case terminal_kind::palette:
        o.env = takes_sets.env;
        o.persona = std::make_shared<palette_terminals::palette_terminal>(takes_sets);
        break;
    }
    return o;
}

// ---------------------------------------------------------------------------
// Looking at the bytes.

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
std::vector<fade> fades_seen(const std::string &bytes, const std::vector<read_mark> &reads) {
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

// The program's bytes fed to an emulator read by read, as the terminal got
// them: each look sees the screen after a read, with the read's time.
void replay(const std::string &bytes, const std::vector<read_mark> &reads,
            const std::function<void(emulator &, double ms)> &look_at) {
    emulator e(80, 25);
    e.enable_altscreen();
    size_t at = 0;
    for (const read_mark &m : reads) {
        size_t end = std::min(m.bytes, bytes.size());
        if (end <= at) continue;
        e.feed(bytes.substr(at, end - at));
        at = end;
        look_at(e, m.ms);
    }
}

// When the terminal had read the byte at offset.
double read_at(const std::vector<read_mark> &reads, size_t offset) {
    auto it = std::lower_bound(reads.begin(), reads.end(), offset + 1,
                               [](const read_mark &m, size_t b) { return m.bytes < b; });
    return it == reads.end() ? (reads.empty() ? 0 : reads.back().ms) : it->ms;
}

// The longest a synchronized update took to reach the terminal, from the
// read with its first byte to the read with its last.
double longest_frame_ms(const std::string &bytes, const std::vector<read_mark> &reads) {
    double longest = 0;
    for (size_t open = bytes.find("\x1b[?2026h"); open != std::string::npos;
         open = bytes.find("\x1b[?2026h", open + 8)) {
        size_t close = bytes.find("\x1b[?2026l", open);
        if (close == std::string::npos) break;
        longest = std::max(longest, read_at(reads, close + 7) - read_at(reads, open));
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

uint32_t shown_glyph(emulator &e, int column, int row) {
    uint32_t g = e.at(column, row).chars[0];
    return g && g != uint32_t(-1) ? g : U' ';
}

// The picture's glyphs whole on screen, where it ends up or one row lower
// (a picture rolled up from the bottom stops with its last row off screen).
bool shows_picture(emulator &e, const cell *picture) {
    for (int offset = 0; offset <= 1; ++offset) {
        bool whole = true;
        for (int row = 1; row + offset <= 25 && whole; ++row)
            for (int column = 1; column <= 80 && whole; ++column) {
                unsigned char ch = picture[(row - 1) * 80 + column - 1].ch;
                whole = shown_glyph(e, column, row + offset) == (ch ? cp437_to_unicode(ch) : U' ');
            }
        if (whole) return true;
    }
    return false;
}

// Some cell of the opening picture's first row, the row rolled in first,
// on some row of the screen.
bool shows_opening_row(emulator &e) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            unsigned char ch = opening_picture[column - 1].ch;
            uint32_t want = ch ? cp437_to_unicode(ch) : U' ';
            if (want != U' ' && shown_glyph(e, column, row) == want) return true;
        }
    return false;
}

bool shows_any_glyph(emulator &e) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            if (shown_glyph(e, column, row) != U' ') return true;
    return false;
}

// When the terminal first showed each info line whole, and when it first
// showed each picture whole at the end of a read (-1: never).
struct show_seen {
    std::vector<double> line_ms = std::vector<double>(INFO_LINE_COUNT, -1);
    double opening_ms = -1, backdrop_ms = -1, closing_ms = -1;
};

show_seen watch_show(const std::string &bytes, const std::vector<read_mark> &reads) {
    show_seen seen;
    std::vector<std::string> lines;
    for (const info_line &l : info_lines) lines.push_back(cp437_text(l.text));
    replay(bytes, reads, [&](emulator &e, double ms) {
        for (int i = 0; i < INFO_LINE_COUNT; ++i)
            if (seen.line_ms[size_t(i)] < 0 &&
                row_text(e, info_lines[i].row).find(lines[size_t(i)]) != std::string::npos)
                seen.line_ms[size_t(i)] = ms;
        if (seen.opening_ms < 0 && shows_picture(e, opening_picture)) seen.opening_ms = ms;
        if (seen.opening_ms >= 0 && seen.backdrop_ms < 0 && shows_picture(e, backdrop_picture))
            seen.backdrop_ms = ms;
        if (seen.closing_ms < 0 && shows_picture(e, closing_picture)) seen.closing_ms = ms;
    });
    return seen;
}

// The bytes cut into what a terminal takes one at a time: an escape
// sequence, a control byte, or one UTF-8 character.
size_t unit_end(const std::string &bytes, size_t at) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c == 0x1b) {
        size_t end = escape_sequence_end(bytes, at);
        return end == std::string::npos ? bytes.size() : end;
    }
    size_t end = at + 1;
    if (c >= 0xc0)
        while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xc0) == 0x80) ++end;
    return end;
}

bool is_glyph(const std::string &bytes, size_t at) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    return c >= 0x20 && c != 0x7f && c != 0x1b;
}

bool is_spinner_glyph(uint32_t g) {
    return g == U'/' || g == U'-' || g == U'\\' || g == U'\u2502';
}

// The typing as the bytes show it. The typing phase runs from the first byte
// after the backdrop is whole (once the opening picture was; both as a
// terminal shows them, outside a synchronized update) to the wipe's
// first frame: from its synchronized-update start, or on a terminal without
// those, from its first glyph; the wipe's first glyph is the first to change
// a cell after the last info line is whole. A spinner step drawn is one of
// the four bar glyphs written and then stepped back over (the cursor lands
// on its cell before any other glyph is written): each frame of the spinner
// leaves the cursor on the bar, and a typed character never has it stepped
// back over.
struct typing_seen {
    bool found = false;
    size_t from = 0, to = 0;  // bytes of the typing phase
    int steps = 0;
};

typing_seen watch_typing(const std::string &bytes) {
    typing_seen t;
    emulator e(80, 25);
    e.enable_altscreen();
    const info_line &last = info_lines[INFO_LINE_COUNT - 1];
    const std::string last_text = cp437_text(last.text);
    bool opening = false, backdrop = false, typed = false;
    size_t frame_start = std::string::npos;  // the latest synchronized-update start
    bool in_update = false;                  // inside one: the terminal shows the screen at its end
    bool pending = false;                    // a glyph written and not yet stepped back over, at drawn
    VTermPos drawn{0, 0};
    std::u32string typed_screen;
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = unit_end(bytes, at);
        const bool glyph = is_glyph(bytes, at);
        const VTermPos before = e.cursor();
        e.feed(bytes.substr(at, end - at));
        if (!glyph) {
            if (bytes.compare(at, end - at, "\x1b[?2026h") == 0) in_update = true;
            if (bytes.compare(at, end - at, "\x1b[?2026l") == 0) in_update = false;
            if (!backdrop && !in_update) {
                if (!opening) opening = shows_picture(e, opening_picture);
                if (opening && shows_picture(e, backdrop_picture)) {
                    backdrop = true;
                    t.from = end;
                }
            }
            if (bytes.compare(at, end - at, "\x1b[?2026h") == 0) frame_start = at;
        }
        if (backdrop && at >= t.from) {
            if (glyph) {
                drawn = before;
                pending = true;
            } else if (pending) {
                const VTermPos now = e.cursor();
                if (now.row == drawn.row && now.col == drawn.col) {
                    if (is_spinner_glyph(shown_glyph(e, drawn.col + 1, drawn.row + 1))) ++t.steps;
                    pending = false;
                } else if (now.row != before.row || now.col != before.col) {
                    pending = false;
                }
            }
            if (!typed && glyph && row_text(e, last.row).find(last_text) != std::string::npos) {
                typed = true;
                typed_screen = look(e).glyphs;
                frame_start = std::string::npos;
            } else if (typed && glyph && look(e).glyphs != typed_screen) {
                t.to = frame_start != std::string::npos ? frame_start : at;
                t.found = true;
                return t;
            }
        }
        at = end;
    }
    return t;
}

size_t count_of(const std::string &bytes, const char *what, size_t from, size_t to) {
    size_t n = 0, length = std::strlen(what);
    for (size_t at = bytes.find(what, from); at != std::string::npos && at + length <= to;
         at = bytes.find(what, at + length))
        ++n;
    return n;
}

// Where the program's first screen frame begins: its synchronized update,
// or on a terminal without those the clear of the alternate screen or the
// first row of the main one cleared; the questions before it are the
// start-up's.
size_t first_frame_at(const std::string &bytes) {
    size_t at = bytes.size();
    for (const char *opening : {"\x1b[?2026h", "\x1b[2J", "\x1b[1H\x1b[2K"})
        at = std::min(at, bytes.find(opening) == std::string::npos ? bytes.size() : bytes.find(opening));
    return at;
}

// The pty echoes, while its line discipline has it so, a control byte as a
// caret and a letter, as Linux does under ECHOCTL.
std::string echo_of(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '^';
            out += char(c ^ 0x40);
        } else if (c == 0x7f) {
            out += "^?";
        } else {
            out += char(c);
        }
    }
    return out;
}

// The most answer bytes sent in any one second.
size_t peak_per_second(const std::vector<answer_mark> &writes) {
    size_t best = 0, sum = 0, first = 0;
    for (size_t last = 0; last < writes.size(); ++last) {
        sum += writes[last].bytes.size();
        while (writes[last].ms - writes[first].ms >= 1000) sum -= writes[first++].bytes.size();
        best = std::max(best, sum);
    }
    return best;
}

// ---------------------------------------------------------------------------
// One run.

struct run_result {
    bool ended = false;
    double wall_ms = 0;  // when the terminal read the program's last byte
    size_t bytes = 0;    // the program's
    double longest_frame_ms = 0;
    double first_frame_ms = -1;
    size_t questions_da = 0, questions_cpr = 0, start_da = 0, start_cpr = 0;
    size_t answer_bytes = 0, peak_answers = 0;
    std::string strays;  // what a shell would read after it
    size_t echoed = 0;   // answers that came once it had given the modes back, echoed as text
    bool echo_at_end = true;
    // infoview
    show_seen show;
    typing_seen typing;
    // reqform
    double prompt_ms = -1;
    std::vector<fade> fades;

    double question_share() const {
        return bytes ? 100.0 * double(3 * questions_da + 4 * questions_cpr) / double(bytes) : 0;
    }
    double start_share() const {
        return bytes ? 100.0 * double(3 * start_da + 4 * start_cpr) / double(bytes) : 0;
    }
    double answers_per_second() const { return wall_ms > 0 ? double(answer_bytes) * 1000 / wall_ms : 0; }
    double spinner_per_step() const {
        return typing.found && typing.steps ? double(typing.to - typing.from) / typing.steps : 0;
    }
    int fade_passes() const {
        int n = 0;
        for (const fade &f : fades) n += f.passes;
        return n;
    }
};

double since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

// With SLOW_LINK_DUMP=DIR, each run's bytes as the terminal read them go to
// DIR/NAME.out, the reads' times beside them in .reads (milliseconds and
// bytes so far, a line each) and the answers' writes in .answers
// (milliseconds, bytes, echoed or not).
void dump(const terminal_session &s, const std::string &name) {
    const char *dir = std::getenv("SLOW_LINK_DUMP");
    if (!dir || !*dir) return;
    std::ofstream(std::string(dir) + "/" + name + ".out", std::ios::binary) << s.output();
    std::ofstream reads(std::string(dir) + "/" + name + ".reads");
    for (const read_mark &m : s.reads()) reads << m.ms << ' ' << m.bytes << '\n';
    std::ofstream answers(std::string(dir) + "/" + name + ".answers");
    for (const answer_mark &m : s.answer_writes())
        answers << m.ms << ' ' << m.bytes.size() << (m.echoed ? " echoed" : "") << '\n';
}

run_result run_once(const configuration &c, const std::string &program, int run) {
    run_result r;
    scratch_dir dir(c.infoview ? "slow-link-infoview" : "slow-link-reqform");
    const auto start = steady::now();
    terminal_session s(options_for(c, program, dir));
    if (!c.infoview) {
        // Every answer typed at once, as soon as the form asks: it is read ahead.
        if (s.wait_until([&] { return s.screen_contains("handle"); }, 240000)) r.prompt_ms = since(start);
        for (int q = 0; q < 13; ++q) s.type("\r");
    }
    r.ended = s.wait_exit(900000);
    // The terminal reads on until the program's last byte, the answers
    // still on their way back arrive, and a shell started then would read
    // whatever is left a second later.
    size_t had;
    do {
        had = s.output().size();
        s.pump(300);
    } while (s.output().size() != had);
    s.wait_until([&] { return s.answers_pending() == 0; }, 300000);
    s.pump(1000);
    r.strays = s.unread_input();
    dump(s, c.file_name(run));

    // The answers that came once the modes were given back were echoed
    // after the program's last byte: what the terminal read of the program
    // ends before their echo.
    std::string echo;
    for (const answer_mark &m : s.answer_writes())
        if (m.echoed) echo += echo_of(m.bytes);
    r.echoed = echo.size();
    const std::string &all = s.output();
    r.echo_at_end =
        all.size() >= echo.size() && all.compare(all.size() - echo.size(), echo.size(), echo) == 0;
    const std::string bytes = all.substr(0, r.echo_at_end ? all.size() - echo.size() : all.size());
    const std::vector<read_mark> &reads = s.reads();
    r.bytes = bytes.size();
    r.wall_ms = bytes.empty() ? 0 : read_at(reads, bytes.size() - 1);
    r.longest_frame_ms = longest_frame_ms(bytes, reads);

    const size_t frame = first_frame_at(bytes);
    r.questions_da = count_of(bytes, "\x1b[c", 0, bytes.size());
    r.questions_cpr = count_of(bytes, "\x1b[6n", 0, bytes.size());
    r.start_da = count_of(bytes, "\x1b[c", 0, frame);
    r.start_cpr = count_of(bytes, "\x1b[6n", 0, frame);
    r.answer_bytes = s.answer_bytes();
    r.peak_answers = peak_per_second(s.answer_writes());

    replay(bytes, reads, [&](emulator &e, double ms) {
        if (r.first_frame_ms >= 0) return;
        if (c.infoview ? shows_opening_row(e) : shows_any_glyph(e)) r.first_frame_ms = ms;
    });
    if (c.infoview) {
        r.show = watch_show(bytes, reads);
        r.typing = watch_typing(bytes);
    } else {
        r.fades = fades_seen(bytes, reads);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Printing.

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double median_of(const std::vector<run_result> &runs, F f) {
    std::vector<double> v;
    for (const run_result &r : runs) v.push_back(double(f(r)));
    return median(v);
}

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

std::string seen_at(double ms) {
    return ms < 0 ? std::string("NO") : format("yes %.1f s", ms / 1000);
}

struct configuration_runs {
    configuration config;
    std::vector<run_result> runs;
    const configuration_runs *unthrottled = nullptr;  // of the same program and terminal
    double wall() const {
        return median_of(runs, [](const run_result &r) { return r.wall_ms; });
    }
    // The run of median wall time, for the typed lines' times.
    const run_result &middle() const {
        std::vector<const run_result *> sorted;
        for (const run_result &r : runs) sorted.push_back(&r);
        std::sort(sorted.begin(), sorted.end(),
                  [](const run_result *a, const run_result *b) { return a->wall_ms < b->wall_ms; });
        return *sorted[sorted.size() / 2];
    }
};

// The show's own delays add up to 69,105 ms.
const double show_delays_ms = 69105;

std::string row(const configuration_runs &c, const run_result &r) {
    const double base = c.unthrottled ? c.unthrottled->wall() : 0;
    std::string out = format("wall %7.0f ms %5.2fx", r.wall_ms, base > 0 ? r.wall_ms / base : 0);
    if (c.config.infoview) out += format(" %6.4fx delays", r.wall_ms / show_delays_ms);
    out += format(
        "  first frame %6.0f ms  bytes %7zu  questions %5.2f%% (start-up %zu+%zu = %.2f%%, pacing %zu+%zu = "
        "%.2f%%)",
        r.first_frame_ms, r.bytes, r.question_share(), r.start_da, r.start_cpr, r.start_share(),
        r.questions_da - r.start_da, r.questions_cpr - r.start_cpr, r.question_share() - r.start_share());
    out += format("  answers %zu B, %.1f B/s, peak %zu B/s = %.1f%% of 1200", r.answer_bytes,
                  r.answers_per_second(), r.peak_answers, 100.0 * double(r.peak_answers) / 1200);
    out += format("  longest frame in transit %.2f s", r.longest_frame_ms / 1000);
    if (c.config.infoview) {
        out += "  pictures: opening " + seen_at(r.show.opening_ms) + ", backdrop " +
               seen_at(r.show.backdrop_ms) + ", closing " + seen_at(r.show.closing_ms);
        if (r.typing.found)
            out += format("  spinner %.1f B/step (%zu B, %d steps)", r.spinner_per_step(),
                          r.typing.to - r.typing.from, r.typing.steps);
        else
            out += "  spinner: typing not found";
        // How late each line was whole against the unthrottled run.
        if (c.unthrottled) {
            const show_seen &there = c.unthrottled->middle().show;
            std::vector<double> lags;
            int lines_seen = 0;
            for (int i = 0; i < INFO_LINE_COUNT; ++i) {
                double here = r.show.line_ms[size_t(i)], then = there.line_ms[size_t(i)];
                if (here >= 0) ++lines_seen;
                // A line never seen whole counts as 99999 s late.
                lags.push_back(here < 0 || then < 0 ? 99999e3 : std::max(0.0, here - then));
            }
            out +=
                format("  typed-line lag median %.2f s max %.2f s (%d of %d lines seen)", median(lags) / 1000,
                       *std::max_element(lags.begin(), lags.end()) / 1000, lines_seen, INFO_LINE_COUNT);
        }
    } else {
        out += r.prompt_ms < 0 ? std::string("  prompt NEVER on screen")
                               : format("  prompt on screen %.2f s", r.prompt_ms / 1000);
        out += format("  fades %zu, passes %d:", r.fades.size(), r.fade_passes());
        for (const fade &f : r.fades) out += format(" %d over %.0f ms,", f.passes, f.last_ms - f.first_ms);
        if (!r.fades.empty()) out.pop_back();
    }
    out += "  strays \"" + escaped(r.strays, false) + "\"";
    if (r.echoed)
        out += format(" (%zu B of answers echoed after the end%s)", r.echoed,
                      r.echo_at_end ? "" : ", not at the end");
    if (!r.ended) out += "  (did not end)";
    return out;
}

std::string median_row(const configuration_runs &c) {
    const std::vector<run_result> &runs = c.runs;
    const double base = c.unthrottled ? c.unthrottled->wall() : 0, wall = c.wall();
    std::string out = format("wall %7.0f ms %5.2fx", wall, base > 0 ? wall / base : 0);
    if (c.config.infoview) out += format(" %6.4fx delays", wall / show_delays_ms);
    out +=
        format("  first frame %6.0f ms  questions %5.2f%% (start-up %.2f%%)  answers %.1f B/s, peak %.0f B/s",
               median_of(runs, [](const run_result &r) { return r.first_frame_ms; }),
               median_of(runs, [](const run_result &r) { return r.question_share(); }),
               median_of(runs, [](const run_result &r) { return r.start_share(); }),
               median_of(runs, [](const run_result &r) { return r.answers_per_second(); }),
               median_of(runs, [](const run_result &r) { return r.peak_answers; }));
    if (c.config.infoview)
        out += format("  spinner %.1f B/step",
                      median_of(runs, [](const run_result &r) { return r.spinner_per_step(); }));
    else
        out += format("  fade passes %.0f",
                      median_of(runs, [](const run_result &r) { return r.fade_passes(); }));
    out += format(
        "  strays in %d of %zu runs",
        int(std::count_if(runs.begin(), runs.end(), [](const run_result &r) { return !r.strays.empty(); })),
        runs.size());
    return out;
}

std::string summary_line(const configuration_runs &c) {
    const std::vector<run_result> &runs = c.runs;
    const configuration &k = c.config;
    const double base = c.unthrottled ? c.unthrottled->wall() : 0, wall = c.wall();
    auto whole = [&](double show_seen::*picture) {
        return int(std::count_if(runs.begin(), runs.end(),
                                 [&](const run_result &r) { return r.show.*picture >= 0; }));
    };
    const int strays =
        int(std::count_if(runs.begin(), runs.end(), [](const run_result &r) { return !r.strays.empty(); }));
    std::string out = format(
        "| %s | %s | %s | %s | %.1f | %.2f | %s | %.0f | %.2f | %.2f | %.1f | %.0f | %.1f%% | ",
        k.infoview ? "infoview" : "reqform", kind_name(k.kind), k.rate ? std::to_string(k.rate).c_str() : "-",
        k.rate ? (k.both_ways ? "both" : "one") : "-", wall / 1000, base > 0 ? wall / base : 0,
        k.infoview ? format("%.3f", wall / show_delays_ms).c_str() : "",
        median_of(runs, [](const run_result &r) { return r.first_frame_ms; }),
        median_of(runs, [](const run_result &r) { return r.question_share(); }),
        median_of(runs, [](const run_result &r) { return r.start_share(); }),
        median_of(runs, [](const run_result &r) { return r.answers_per_second(); }),
        median_of(runs, [](const run_result &r) { return r.peak_answers; }),
        100 * median_of(runs, [](const run_result &r) { return r.peak_answers; }) / 1200);
    if (k.infoview)
        out += format("%.1f | %d/%d/%d of %zu | ",
                      median_of(runs, [](const run_result &r) { return r.spinner_per_step(); }),
                      whole(&show_seen::opening_ms), whole(&show_seen::backdrop_ms),
                      whole(&show_seen::closing_ms), runs.size());
    else
        out +=
            format(" | %.0f passes | ", median_of(runs, [](const run_result &r) { return r.fade_passes(); }));
    out += format("%d of %zu |", strays, runs.size());
    return out;
}

std::vector<size_t> parse_rates(const std::string &text) {
    std::vector<size_t> rates;
    for (const char *p = text.c_str(); *p;) {
        char *end;
        size_t rate = std::strtoul(p, &end, 10);
        if (end == p) break;
        if (rate && std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
        p = *end == ',' ? end + 1 : end;
    }
    return rates;
}

bool named(const std::vector<size_t> &rates, size_t rate) {
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

// Every configuration of a program, each unthrottled run first: the others
// are measured against it. The other terminals run at the rates of theirs
// that RATES names.
std::vector<configuration> configurations(bool infoview, const std::vector<size_t> &rates) {
    std::vector<configuration> list{{infoview, terminal_kind::vterm, 0, false}};
    for (size_t rate : rates)
        for (bool both : {false, true}) list.push_back({infoview, terminal_kind::vterm, rate, both});
    for (terminal_kind kind : {terminal_kind::vt102, terminal_kind::silent}) {
        list.push_back({infoview, kind, 0, false});
        if (named(rates, 1200)) list.push_back({infoview, kind, 1200, false});
    }
    // As xterm answers, its own palette carrying the form's fades: its
    // answers are the longest, what the way back must carry.
    list.push_back({infoview, terminal_kind::palette, 0, false});
    for (size_t rate : {size_t{125000}, size_t{7000}, size_t{1200}})
        if (named(rates, rate)) list.push_back({infoview, terminal_kind::palette, rate, false});
    if (named(rates, 1200)) list.push_back({infoview, terminal_kind::palette, 1200, true});
    return list;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s REQFORM INFOVIEW [reqform|infoview|both] [RATE,RATE...] [RUNS] [JOBS] [ONLY]\n"
            "  ONLY: configurations whose name holds one of the comma-separated words\n",
            argv[0]);
        return 2;
    }
    const std::string which = argc > 3 ? argv[3] : "both";
    const std::vector<size_t> rates = parse_rates(argc > 4 ? argv[4] : "125000,7000,1200");
    const int runs = std::max(1, argc > 5 ? std::atoi(argv[5]) : 3);
    const int jobs = std::max(1, argc > 6 ? std::atoi(argv[6]) : 1);
    std::vector<std::string> only;
    if (argc > 7)
        for (const char *p = argv[7]; *p;) {
            const char *comma = std::strchr(p, ',');
            std::string word = comma ? std::string(p, comma) : std::string(p);
            if (!word.empty()) only.push_back(word);
            p = comma ? comma + 1 : p + word.size();
        }

    std::vector<configuration_runs> table;
    for (bool infoview : {false, true}) {
        if (which == (infoview ? "reqform" : "infoview")) continue;
        const std::vector<configuration> all = configurations(infoview, rates);
        auto wanted = [&](const configuration &c) {
            bool yes = only.empty();
            for (const std::string &w : only) yes = yes || c.name().find(w) != std::string::npos;
            return yes;
        };
        for (const configuration &c : all) {
            // A terminal's unthrottled runs are what its others are measured against.
            bool kind_wanted = false;
            for (const configuration &o : all) kind_wanted = kind_wanted || (o.kind == c.kind && wanted(o));
            if (wanted(c) || (c.rate == 0 && kind_wanted))
                table.push_back({c, std::vector<run_result>(size_t(runs)), nullptr});
        }
    }
    for (configuration_runs &c : table)
        for (const configuration_runs &u : table)
            if (u.config.infoview == c.config.infoview && u.config.kind == c.config.kind &&
                u.config.rate == 0)
                c.unthrottled = &u;

    // The runs in order, JOBS of them at a time; printed in order as they end.
    struct job {
        size_t config;
        int run;
    };
    std::vector<job> work;
    for (size_t i = 0; i < table.size(); ++i)
        for (int r = 0; r < runs; ++r) work.push_back({i, r});
    std::vector<bool> done(work.size(), false);
    std::mutex lock;
    std::condition_variable ended;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (size_t w; (w = next++) < work.size();) {
                const configuration &c = table[work[w].config].config;
                run_result r = run_once(c, c.infoview ? argv[2] : argv[1], work[w].run);
                std::lock_guard<std::mutex> hold(lock);
                table[work[w].config].runs[size_t(work[w].run)] = std::move(r);
                done[w] = true;
                ended.notify_all();
            }
        });
    for (size_t w = 0; w < work.size(); ++w) {
        {
            std::unique_lock<std::mutex> hold(lock);
            ended.wait(hold, [&] { return done[w]; });
        }
        configuration_runs &c = table[work[w].config];
        std::printf("%-32s run %d  %s\n", c.config.name().c_str(), work[w].run + 1,
                    row(c, c.runs[size_t(work[w].run)]).c_str());
        if (work[w].run + 1 == runs)
            std::printf("%-32s median %s\n", c.config.name().c_str(), median_row(c).c_str());
        std::fflush(stdout);
    }
    for (std::thread &t : workers) t.join();

    std::printf(
        "\nMedians of %d run%s each (wall in s; first frame in ms; questions and start-up as %% of the "
        "program's bytes; answers in B/s; peak of a 1,200 B/s return path):\n\n",
        runs, runs == 1 ? "" : "s");
    std::printf(
        "| program | terminal | rate B/s | ways | wall s | x unthrottled | x delays | first frame ms | "
        "questions %% | start-up %% | answers B/s | peak B/s | peak of 1200 | spinner B/step | pictures "
        "whole "
        "(opening/backdrop/closing) or fade passes | strays |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const configuration_runs &c : table) std::printf("%s\n", summary_line(c).c_str());
}
