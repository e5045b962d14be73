// What the terminal the console draws on can do. TERM and COLORTERM give a
// first guess; the terminal's answers to the start-up questions, and the
// variables that terminals and multiplexers set (TMUX, STY, KITTY_WINDOW_ID,
// VTE_VERSION, TERM_PROGRAM, KONSOLE_VERSION), say which family it is; a
// table row per family says what that family can do and which questions it
// takes silently; and the answers fill in what no table can know (a mode a
// version lacks, the user's cursor shape, how wide an ambiguous glyph is).
// Pure: the environment and the answers are passed in.
#pragma once

#include <string>

#include "answers.h"

enum class colour_depth { ansi16, xterm256, direct24 };

// How the cursor is made an underline. DECSCUSR only where the user's own
// shape was read back first, so that it can be put back; the Linux console
// knows only its own sequence, whose "0" brings back its default; elsewhere
// the shape is never touched, only hidden and shown.
enum class cursor_style { decscusr, linux_console, unchanged };

struct term_profile {
    const char *family;        // the table row that matched, for messages and tests
    bool moves_cursor;         // false: a dumb terminal, which is refused
    colour_depth depth;        // the colours it can show
    cursor_style cursor;       // how to ask for the underline cursor
    bool alternate_screen;     // has the xterm alternate screen (CSI ? 1049 h/l)
    bool synchronized_output;  // frames may be bracketed by CSI ? 2026 h/l
    bool bracketed_paste;      // pastes may be marked (CSI ? 2004 h/l)
    bool keyboard_protocol;    // said it has the keyboard protocol (CSI ? u answered)
    bool wide_ambiguous;       // ambiguous-width glyphs take two columns there
    int user_cursor_shape;     // the DECSCUSR value it reported; -1 not known

    // The questions it takes without printing or acting on them.
    bool answers_queries;  // the first round: who are you (DA2), ended by DA1
    bool asks_modes;       // DECRQM for the modes the console uses
    bool asks_cursor;      // DECRQSS for the cursor shape (a DCS string)
    bool asks_keyboard;    // CSI ? u, which st reads as "restore the cursor"
    bool asks_width;       // one glyph drawn between two cursor-position reports
    // OSC 4 for colours 0-15 and OSC 10/11, answered as asked and read back
    // after a set (urxvt answers malformed, tmux and screen keep palettes of
    // their own or pass the question on, Konsole answers but ignores sets).
    bool asks_palette;
    bool asks_who;        // the first round may ask the secondary device attributes
    bool resets_colours;  // knows OSC 110/111; elsewhere the default colours are set back explicitly
    // TERM says linux and the terminal answered as a VT102: the Linux
    // console, whose colour table is read and set through the kernel.
    bool linux_console;
    // Frames may move rows by scrolling a region (never the window's first
    // row): every VT100-class terminal can, and on an alternate screen or
    // in a terminal that keeps such rows out of its history nothing is left
    // behind. GNU screen and mosh draw on a main screen whose history they
    // would fill.
    bool scroll_regions;
    // Every colour question was answered and a set took: the colour table
    // drives the terminal's own palette.
    bool palette_fades;
};

// The variables that say which terminal or multiplexer this is, each null
// when unset.
struct term_environment {
    const char *term = nullptr, *colorterm = nullptr;
    const char *tmux = nullptr, *sty = nullptr;
    const char *kitty_window_id = nullptr, *vte_version = nullptr;
    const char *term_program = nullptr, *konsole_version = nullptr;
};
term_environment term_environment_now();

// The first guess from TERM and COLORTERM; either may be null.
term_profile term_profile_for(const char *term, const char *colorterm);

// The same, read from this process's environment.
term_profile term_profile_from_env();

// A modern 24-bit xterm-like terminal whose answers all came: what tests get
// unless they say otherwise.
term_profile default_term_profile();

// The family the first round's answers (or, when nothing answered, the
// environment) point to, as a profile: its table row with the colours of
// the first guess.
term_profile term_profile_identified(const term_profile &guess, const terminal_answers &answers,
                                     const term_environment &env);

// The second round's answers laid over a family's row: modes that a
// version lacks, the cursor shape, the keyboard protocol, glyph widths.
void term_profile_apply(term_profile &profile, const terminal_answers &answers);

// What to change where ambiguous-width glyphs are two columns wide, in a
// few words for the message that says so.
const char *ambiguous_width_setting(const term_profile &profile);

// The questions of each round for a profile, ended by the primary device
// attributes; empty when the family is asked nothing.
std::string first_round_questions(const term_profile &profile);
std::string second_round_questions(const term_profile &profile);
