// What the terminal the console draws on can do, decided once from its name
// (TERM) and COLORTERM when the console opens. Everything below con_open
// takes this value and never looks at the environment itself, so a new kind
// of terminal is one row in the table behind term_profile_for.
#pragma once

enum class colour_depth { ansi16, xterm256, direct24 };

// How the cursor is made an underline: DECSCUSR nearly everywhere; the Linux
// console knows only its own sequence and would print the "q" of DECSCUSR.
enum class cursor_style { decscusr, linux_console };

struct term_profile {
    const char *family;        // the table row that matched, for messages and tests
    bool moves_cursor;         // false: a dumb terminal, which is refused
    colour_depth depth;        // the colours it can show
    cursor_style cursor;       // how to ask for the underline cursor
    bool alternate_screen;     // has the xterm alternate screen (CSI ? 1049 h/l)
    bool synchronized_output;  // frames may be bracketed by CSI ? 2026 h/l
    bool bracketed_paste;      // pastes may be marked (CSI ? 2004 h/l)
    bool answers_queries;      // may be sent start-up queries ended by a DA request
};

// The profile for a TERM and COLORTERM value; either may be null.
term_profile term_profile_for(const char *term, const char *colorterm);

// The same, read from this process's environment.
term_profile term_profile_from_env();

// A modern 24-bit xterm-like terminal: what tests get unless they say otherwise.
term_profile default_term_profile();
