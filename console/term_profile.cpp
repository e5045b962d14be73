// The terminal families the console knows, one row each, how each is told
// from its answers, and the questions each may be asked.
#include "console/term_profile.h"

#include <cstdlib>
#include <cstring>

namespace {

struct family_row {
    const char *name;
    bool moves_cursor;
    bool alternate_screen, synchronized_output, bracketed_paste;
    bool answers_queries, asks_modes, asks_cursor, asks_keyboard, asks_width;
    bool asks_palette;
    bool direct_colour;   // takes 24-bit colour, whatever TERM and COLORTERM say
    bool asks_who;        // takes the secondary device attributes (st logs it as unknown)
    bool resets_colours;  // knows OSC 110/111, the default colours' resets (st logs them)
};

// What each family can do, measured, and which questions it takes without
// printing them or acting on them. The synchronized-update and paste modes
// are harmless where a version lacks them (an unknown private mode is
// ignored), so only the alternate screen must be known to be there.
//
// GNU screen draws on the main screen unless its `altscreen` is on, which
// nothing can ask, and mosh has no alternate screen. st reads CSI ? u as
// "restore the cursor"; cool-retro-term prints a DECRQSS question, and
// xterm.js answers it with the shape it was configured with, not the one
// DECSCUSR set, so its answer is no read-back. Where a
// family takes no DECRQSS its cursor shape cannot be read back, and so it is
// never changed. A family that answered but is not in this table ("unknown")
// is asked only CSI questions, and has an alternate screen only if it says
// so. libvterm is the emulator of Neovim's terminal (and of this project's
// tests); it ignores CSI ? u where nobody answers for it. The Linux console
// is asked its primary device attributes only, which it answers as a VT102
// (its colour table is read from the kernel, not asked); the DEC and ANSI
// terminals of old and dumb ones are asked nothing: some would print parts
// of a question. st answers only the
// primary device attributes and logs every other question, and the resets
// of the default colours, to its standard error.
// clang-format off
const family_row families[] = {
    //  name              moves  alt    sync   paste  ask    modes  cursor keys   width  palette direct who    reset
    {"dumb",              false, false, false, false, false, false, false, false, false, false, false, true,  true},
    {"linux",             true,  false, false, false, true,  false, false, false, false, false, false, false, true},
    {"vt",                true,  false, false, false, false, false, false, false, false, false, false, true,  true},
    {"ansi",              true,  false, false, false, false, false, false, false, false, false, false, true,  true},
    {"xterm",             true,  true,  true,  true,  true,  false, true,  false, true,  true,  true,  true,  true},
    {"vte",               true,  true,  true,  true,  true,  false, true,  false, true,  true,  true,  true,  true},
    {"kitty",             true,  true,  true,  true,  true,  false, true,  true,  true,  true,  true,  true,  true},
    {"alacritty",         true,  true,  true,  true,  true,  false, false, true,  true,  true,  true,  true,  true},
    {"urxvt",             true,  true,  true,  true,  true,  false, false, false, true,  false, false, true,  true},
    {"st",                true,  true,  false, true,  true,  false, false, false, true,  true,  true,  false, false},
    {"konsole",           true,  true,  true,  true,  true,  false, false, false, true,  true,  true,  true,  true},
    {"cool-retro-term",   true,  true,  true,  true,  true,  false, false, false, true,  false, false, true,  true},
    {"xterm.js",          true,  true,  true,  true,  true,  false, false, false, true,  false, false, true,  true},
    {"libvterm",          true,  true,  true,  true,  true,  false, true,  true,  true,  false, false, true,  true},
    {"tmux",              true,  true,  true,  true,  true,  false, false, false, true,  false, false, true,  true},
    {"screen",            true,  false, true,  true,  true,  false, false, false, true,  false, false, true,  true},
    {"mosh",              true,  false, true,  true,  true,  false, false, false, true,  false, false, true,  true},
    {"unknown",           true,  false, true,  true,  true,  true,  false, false, true,  false, false, true,  true},
};
// clang-format on

const family_row &row_named(const char *name) {
    for (const family_row &row : families)
        if (std::strcmp(row.name, name) == 0) return row;
    return row_named("unknown");
}

// The first guess: TERM's start names the family; first match wins, and
// every other name is taken for an xterm-like terminal until it answers.
struct term_name {
    const char *prefix, *family;
};
const term_name term_names[] = {
    {"dumb", "dumb"},
    {"linux", "linux"},
    {"screen", "screen"},
    {"tmux", "tmux"},
    {"ansi", "ansi"},
    {"vt1", "vt"},
    {"vt2", "vt"},
    {"vt3", "vt"},
    {"vt4", "vt"},
    {"vt5", "vt"},
    {"st", "st"},
    {"rxvt", "urxvt"},
    {"alacritty", "alacritty"},
    {"xterm-kitty", "kitty"},
    {"", "xterm"},
};

// How a family answers the secondary device attributes (CSI > c): the
// terminal's type, its version, and a third number; -1 matches any.
struct secondary_sign {
    int type, version, third;
    const char *family;
};
// clang-format off
const secondary_sign secondary_signs[] = {
    {41, -1,   -1, "xterm"},
    {65, -1,   -1, "vte"},
    {1,  4000, -1, "kitty"},
    {1,  10,   0,  "mosh"},
    {1,  115,  -1, "konsole"},
    {0,  115,  -1, "cool-retro-term"},  // Konsole's emulator in another frame
    {85, -1,   -1, "urxvt"},
    {84, -1,   -1, "tmux"},
    {83, -1,   -1, "screen"},
    {0,  276,  0,  "xterm.js"},
    {0,  100,  0,  "libvterm"},
    {0,  -1,   1,  "alacritty"},
};
// clang-format on

bool starts_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool ends_with(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

bool set(const char *value) {
    return value && *value;
}

term_profile from_row(const family_row &row, colour_depth depth) {
    term_profile p{};
    p.family = row.name;
    p.moves_cursor = row.moves_cursor;
    p.depth = depth;
    p.cursor = std::strcmp(row.name, "linux") == 0 ? cursor_style::linux_console : cursor_style::unchanged;
    p.alternate_screen = row.alternate_screen;
    p.synchronized_output = row.synchronized_output;
    p.bracketed_paste = row.bracketed_paste;
    p.keyboard_protocol = false;
    p.wide_ambiguous = false;
    p.user_cursor_shape = -1;
    p.answers_queries = row.answers_queries;
    p.asks_modes = row.asks_modes;
    p.asks_cursor = row.asks_cursor;
    p.asks_keyboard = row.asks_keyboard;
    p.asks_width = row.asks_width;
    p.asks_palette = row.asks_palette;
    p.asks_who = row.asks_who;
    p.linux_console = false;
    p.scroll_regions = row.alternate_screen;
    p.resets_colours = row.resets_colours;
    p.palette_fades = false;
    return p;
}

// What the variables say, where they agree with TERM: a multiplexer sets
// its own TERM, and a terminal's marker is inherited by whatever it starts.
const char *family_from_environment(const term_environment &env) {
    const char *term = env.term ? env.term : "";
    const bool multiplexer_term = starts_with(term, "screen") || starts_with(term, "tmux");
    if (set(env.tmux) && multiplexer_term) return "tmux";
    if (set(env.sty) && multiplexer_term) return "screen";
    if (set(env.term_program) && std::strcmp(env.term_program, "tmux") == 0 && multiplexer_term)
        return "tmux";
    if (multiplexer_term) return nullptr;
    if (set(env.kitty_window_id) && starts_with(term, "xterm-kitty")) return "kitty";
    if (set(env.term_program) && std::strcmp(env.term_program, "vscode") == 0) return "xterm.js";
    if (set(env.konsole_version) && starts_with(term, "xterm")) return "konsole";
    if (set(env.vte_version) && starts_with(term, "xterm")) return "vte";
    return nullptr;
}

const char *family_from_answers(const terminal_answers &a) {
    if (!a.secondary) return nullptr;
    for (const secondary_sign &s : secondary_signs) {
        const int *p = a.secondary_params;
        if (s.type == p[0] && (s.version < 0 || s.version == p[1]) && (s.third < 0 || s.third == p[2]))
            return s.family;
    }
    return nullptr;
}

// The second round: each question goes to the families whose row has its column set.
struct question {
    bool term_profile::*asked_if;
    const char *bytes;
};
const question second_round[] = {
    // DECRQM: does it have the alternate screen, synchronized updates, pastes marked?
    {&term_profile::asks_modes, "\x1b[?1049$p\x1b[?2026$p\x1b[?2004$p"},
    // DECRQSS for DECSCUSR: the user's cursor shape, to be put back.
    {&term_profile::asks_cursor, "\x1bP$q q\x1b\\"},
    // The keyboard protocol's flags, answered only where it exists.
    {&term_profile::asks_keyboard, "\x1b[?u"},
    // One ambiguous-width glyph (a shade block) between two cursor-position
    // reports, on the line the cursor is on; then the cursor put back and
    // the line cleared from there, where nothing stood.
    {&term_profile::asks_width,
     "\x1b"
     "7\x1b[6n\xe2\x96\x92\x1b[6n\x1b"
     "8\x1b[K"},
};

// DECRQM's answer: the mode is there, set or reset.
bool mode_present(const terminal_answers &a, int mode) {
    int state = a.mode_state(mode);
    return state >= 1 && state <= 3;
}

}  // namespace

term_environment term_environment_now() {
    term_environment env;
    env.term = std::getenv("TERM");
    env.colorterm = std::getenv("COLORTERM");
    env.tmux = std::getenv("TMUX");
    env.sty = std::getenv("STY");
    env.kitty_window_id = std::getenv("KITTY_WINDOW_ID");
    env.vte_version = std::getenv("VTE_VERSION");
    env.term_program = std::getenv("TERM_PROGRAM");
    env.konsole_version = std::getenv("KONSOLE_VERSION");
    return env;
}

term_profile term_profile_for(const char *term, const char *colorterm) {
    // No TERM at all (some service managers) is as good as a dumb terminal.
    if (!term || !*term) {
        term_profile p = from_row(row_named("dumb"), colour_depth::direct24);
        p.family = "unset";
        return p;
    }
    const char *family = "xterm";
    for (const term_name &name : term_names)
        if (starts_with(term, name.prefix)) {
            family = name.family;
            break;
        }
    // What TERM's name says of the colours bounds them until the answers
    // name a family known for more: a plain name (xterm, screen, linux) has
    // the basic sixteen in terminfo, "-256color" 256, "-direct" 24 bits, and
    // the variable that terminals set to say they take 24-bit colour
    // whatever TERM says raises it.
    const family_row &row = row_named(family);
    colour_depth depth = colour_depth::ansi16;
    if (std::strstr(term, "256color")) depth = colour_depth::xterm256;
    if (ends_with(term, "-direct")) depth = colour_depth::direct24;
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        depth = colour_depth::direct24;
    return from_row(row, depth);
}

term_profile term_profile_from_env() {
    return term_profile_for(std::getenv("TERM"), std::getenv("COLORTERM"));
}

term_profile default_term_profile() {
    term_profile p = term_profile_for("xterm-256color", "truecolor");
    p.cursor = cursor_style::decscusr;
    p.user_cursor_shape = 0;
    return p;
}

term_profile term_profile_identified(const term_profile &guess, const terminal_answers &answers,
                                     const term_environment &env) {
    if (!guess.answers_queries) return guess;
    // A secondary answer nobody asked for says nothing.
    const char *family = guess.asks_who ? family_from_answers(answers) : nullptr;
    if (!family) family = family_from_environment(env);
    // It answered, but with nothing a row is known by: TERM is believed
    // only where it names a terminal of its own (st, which answers only
    // DA1); a bare "xterm" is said by many.
    if (!family && answers.primary)
        family = std::strcmp(guess.family, "xterm") == 0 ? "unknown" : guess.family;
    if (!family) return guess;
    // Told by its answers, a terminal known to take 24-bit colour gets it
    // where TERM said less: st says st-256color and sets no COLORTERM, and
    // over ssh COLORTERM is not passed on.
    const family_row &row = row_named(family);
    term_profile p = from_row(row, row.direct_colour ? colour_depth::direct24 : guess.depth);
    // TERM says linux and the terminal answers as the VT102 the Linux
    // console is: that console, whose colour table the kernel can read.
    p.linux_console = std::strcmp(p.family, "linux") == 0 && answers.primary_class == 6;
    // Any primary-attributes answer marks a VT100-class terminal, which has
    // scroll regions; only the multiplexers that draw on a main screen they
    // keep a history of are left out.
    if (answers.primary && std::strcmp(p.family, "screen") != 0 && std::strcmp(p.family, "mosh") != 0)
        p.scroll_regions = true;
    return p;
}

void term_profile_apply(term_profile &p, const terminal_answers &a) {
    if (p.asks_modes) {
        // A row's modes stand; what the terminal says it has is added.
        if (mode_present(a, 1049)) p.alternate_screen = p.scroll_regions = true;
        if (mode_present(a, 2026)) p.synchronized_output = true;
        if (mode_present(a, 2004)) p.bracketed_paste = true;
    }
    if (p.asks_cursor && a.cursor_shape >= 0 && a.cursor_shape <= 6) {
        p.cursor = cursor_style::decscusr;
        p.user_cursor_shape = a.cursor_shape;
    }
    if (p.asks_keyboard && a.keyboard_flags >= 0) p.keyboard_protocol = true;
    // The glyph between the two reports moved the cursor by its width; a
    // report of a wrapped line says nothing.
    if (p.asks_width && a.position_count >= 2 && a.positions[0][0] == a.positions[1][0])
        p.wide_ambiguous = a.positions[1][1] - a.positions[0][1] == 2;
}

const char *ambiguous_width_setting(const term_profile &p) {
    if (std::strcmp(p.family, "xterm") == 0) return "start xterm without -cjk_width";
    if (std::strcmp(p.family, "vte") == 0) return "set Ambiguous-width to Narrow";
    return "set ambiguous width to narrow";
}

std::string first_round_questions(const term_profile &p) {
    if (!p.answers_queries) return "";
    // The secondary device attributes name the terminal; the primary ones,
    // which every terminal answers, come last and so end the round. Every
    // measured family is told apart by the first, so XTVERSION is not asked:
    // its answer, a DCS string, would reach the key decoder as typed keys
    // where it comes after the wait. st takes only the primary ones: it
    // logs the secondary question to its standard error as unknown.
    return p.asks_who ? "\x1b[>c\x1b[c" : "\x1b[c";
}

std::string second_round_questions(const term_profile &p) {
    std::string out;
    if (p.answers_queries)
        for (const question &q : second_round)
            if (p.*q.asked_if) out += q.bytes;
    if (out.empty()) return "";
    return out + "\x1b[c";
}
