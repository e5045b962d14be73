// Taking the real terminal at the start and giving it back on every way out.
#include <cstdlib>
#include <exception>

#include "console/clock.h"
#include "console/console.h"
#include "console/seam.h"
#include "console/terminal.h"

namespace {

bool opened = false;
bool closed = false;
std::terminate_handler previous_terminate = nullptr;

void close_at_exit() {
    con_close();
}

// An uncaught exception: the terminal goes back first so that the runtime's
// message lands on a sane terminal; the abort that follows ends the program
// as it always would. Nothing is drawn: the console's state may be what
// threw.
void give_back_then_terminate() {
    give_back_terminal();
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

void con_open() {
    if (opened) return;
    con_device &terminal = open_terminal();
    guard_terminal_against_signals();
    opened = true;
    con_open_on(terminal, system_clock());
    previous_terminate = std::set_terminate(give_back_then_terminate);
    std::atexit(close_at_exit);
}

void con_close() {
    if (!opened || closed) return;
    closed = true;
    con_flush();
    give_back_terminal();
}
