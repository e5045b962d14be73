// Taking the real terminal at the start and giving it back on every way out.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "console/clock.h"
#include "console/console.h"
#include "console/give_back.h"
#include "console/palette.h"
#include "console/seam.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/tty_modes.h"

namespace {

// How far the program got: opened, and closed on its way out.
struct ways_out {
    bool opened = false;
    bool closed = false;
    std::terminate_handler previous_terminate = nullptr;
} program;

// The way out of every normal end. A program whose standard output was
// lost has failed, whatever status it ended with; what was registered
// before this (static objects' destructors) need not run.
void close_at_exit() {
    con_close();
    if (report_lost_output()) _exit(1);
}

// An uncaught exception: the terminal goes back first so that the runtime's
// message lands on a sane terminal; the abort that follows ends the program
// as it always would. Nothing is drawn: the console's state may be what
// threw.
void give_back_then_terminate() {
    give_back_terminal();
    if (program.previous_terminate) program.previous_terminate();
    std::abort();
}

}  // namespace

void con_open() {
    if (program.opened) return;
    // With no terminal at all, open_terminal's message is the one that
    // says what is wrong; only a terminal we have is judged by its type.
    // A terminal that cannot place its cursor (TERM=dumb, as editors' shell
    // buffers set it, or no TERM at all, as under some service managers)
    // would show every frame as a stream of escape codes.
    const char *term = std::getenv("TERM");
    term_profile profile = term_profile_from_env();
    if (tty_open() >= 0) {
        if (!profile.moves_cursor) {
            std::fprintf(stderr, "%s: needs a terminal that can move its cursor, and TERM is %s\n",
                         program_invocation_short_name, term && *term ? term : "not set");
            std::exit(1);
        }
    }
    // The guards first: a signal the moment the modes have changed must
    // already find the way to change them back.
    guard_terminal_against_signals();
    con_device &terminal = open_terminal(profile);
    // Glyphs two columns wide would take every picture and the form apart;
    // the user is told what to set instead, before anything is drawn.
    if (profile.wide_ambiguous) {
        give_back_terminal();
        // Short enough for one row of an 80-column window with either name.
        std::fprintf(stderr, "%s: box glyphs are two columns wide here; %s\n", program_invocation_short_name,
                     ambiguous_width_setting(profile));
        std::exit(1);
    }
    program.opened = true;
    con_open_on(terminal, system_clock(), profile);
    terminal_colours colours;
    if (profile.palette_fades && terminal_palette(colours)) {
        con_use_terminal_palette(colours);
        const std::string back = con_palette_give_back();
        prepare_palette_give_back(back.data(), back.size());
    }
    program.previous_terminate = std::set_terminate(give_back_then_terminate);
    std::atexit(close_at_exit);
}

void con_close() {
    if (!program.opened || program.closed) return;
    program.closed = true;
    con_end_drawing();
    give_back_terminal();
    report_lost_output();
}
