// The terminal families the console knows, one row each.
#include "console/term_profile.h"

#include <cstdlib>
#include <cstring>

namespace {

struct family_row {
    const char *prefix;  // TERM starts with this ("" matches every name)
    term_profile profile;
};

// First match wins. A family's depth is that of its plain name; a
// "256color" or "-direct" name and COLORTERM raise or set it below.
//
// The modern row covers xterm, VTE (GNOME Terminal), kitty, alacritty, urxvt,
// st, foot and the like: each has the alternate screen and bracketed paste,
// and ignores the synchronized-update mode where it lacks it.
//
// GNU screen and tmux under their plain names know the basic colours only.
// The Linux console has no alternate screen, takes its own cursor sequence,
// and would print parts of a DCS query, so it is asked nothing. The DEC and
// ANSI terminals of old have neither the alternate screen nor the modes.
// clang-format off
const family_row families[] = {
    //  prefix     family    moves  depth                  cursor                       alt    sync   paste  ask
    {"dumb",   {"dumb",      false, colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"linux",  {"linux",     true,  colour_depth::ansi16, cursor_style::linux_console, false, false, false, false}},
    {"screen", {"screen",    true,  colour_depth::ansi16, cursor_style::decscusr,      true,  true,  true,  true}},
    {"tmux",   {"tmux",      true,  colour_depth::ansi16, cursor_style::decscusr,      true,  true,  true,  true}},
    {"ansi",   {"ansi",      true,  colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"vt1",    {"vt",        true,  colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"vt2",    {"vt",        true,  colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"vt3",    {"vt",        true,  colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"vt4",    {"vt",        true,  colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"vt5",    {"vt",        true,  colour_depth::ansi16, cursor_style::decscusr,      false, false, false, false}},
    {"",       {"modern",    true,  colour_depth::direct24, cursor_style::decscusr,    true,  true,  true,  true}},
};
// clang-format on

// No TERM at all (some service managers) is as good as a dumb terminal.
const term_profile unset_profile = {
    "unset", false, colour_depth::direct24, cursor_style::decscusr, false, false, false, false};

bool starts_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool ends_with(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

term_profile term_profile_for(const char *term, const char *colorterm) {
    if (!term || !*term) return unset_profile;
    term_profile p = unset_profile;
    for (const family_row &row : families)
        if (starts_with(term, row.prefix)) {
            p = row.profile;
            break;
        }
    if (!p.moves_cursor) return p;
    // The terminal's own name for its colours, then the variable that
    // terminals set to say they take 24-bit colour whatever TERM says.
    if (std::strstr(term, "256color")) p.depth = colour_depth::xterm256;
    if (ends_with(term, "-direct")) p.depth = colour_depth::direct24;
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        p.depth = colour_depth::direct24;
    return p;
}

term_profile term_profile_from_env() {
    return term_profile_for(std::getenv("TERM"), std::getenv("COLORTERM"));
}

term_profile default_term_profile() {
    return term_profile_for("xterm-256color", "truecolor");
}
