// A tiny program on the console library for the pty tests: each mode does
// one thing a real program does (read keys, wait, crash, write standard
// output) so a test can watch what the terminal is left with.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "console/console.h"
#include "console/thread_guard.h"

namespace {

// Draws with every state the give-back has to undo: a coloured, blinking
// pen and a hidden cursor.
void draw_busy_screen() {
    con_set_attr(0x9E);
    con_clear();
    con_cursor(0);
    con_goto(5, 3);
    con_printf("busy");
    con_delay(1);
}

// Unchecked by the sanitizers, so that a sanitizer build dies of the real
// fault, through the console's own handler, as every other build does.
// Both the pointer and the store are volatile: the optimiser can neither
// prove the pointer null (and drop the store as undefined) nor call the
// store dead, which it did at -O1 and up with either alone.
__attribute__((no_sanitize("address", "undefined"))) void write_through_null() {
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

// A depth never reached, that the compiler cannot know of.
volatile int bottom = -1;

// Spends the stack a frame at a time; the use after the call keeps the
// compiler from turning the recursion into a loop.
__attribute__((no_sanitize("address", "undefined"))) int spend_the_stack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == bottom) return 0;
    return spend_the_stack(depth + 1) + frame[0];
}

// A helper thread, set up as the programs set theirs up, that overflows its
// stack: its fault can only be handled on its own alternate stack.
[[noreturn]] void overflow_on_a_thread() {
    guard_new_threads();
    std::thread([] {
        guard_this_thread();
        spend_the_stack(0);
    }).join();
    std::abort();
}

void echo_keys() {
    con_clear();
    con_printf("ready");
    con_goto(1, 2);
    con_reading_keys(1);
    for (;;) {
        int key = con_read_key();
        if (key == 'q') break;
        con_printf(" %02X", key);
    }
    con_reading_keys(0);
    con_goto(1, 3);
    con_printf("done");
}

// Rolls rows up through the lower part of the screen without end, a frame
// a millisecond, each row in many colours: the renderer scrolls inside a
// region, and a reader that stops reading cuts a frame anywhere in it.
[[noreturn]] void roll_forever() {
    static cell picture[21 * CON_COLUMNS];
    con_clear();
    con_cursor(0);
    con_goto(5, 3);
    con_printf("busy");
    for (int k = 0;; ++k) {
        for (int i = 0; i < 21; ++i)
            for (int c = 0; c < CON_COLUMNS; ++c) {
                int p = i + k + c;
                picture[i * CON_COLUMNS + c] =
                    cell{static_cast<unsigned char>('a' + p % 26), static_cast<unsigned char>(1 + p % 15)};
            }
        con_put_cells(1, 5, CON_COLUMNS, 25, picture);
        con_delay(1);
    }
}

[[noreturn]] void exit_from_deep_inside() {
    std::exit(3);
}

}  // namespace

int main(int argc, char **argv) {
    // Signals that dump core must not leave core files in the test tree.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    const char *mode = argc > 1 ? argv[1] : "";
    // A signal ignored by whoever started the program (as nohup does).
    if (!std::strcmp(mode, "ignoring")) signal(SIGUSR1, SIG_IGN);
    con_open();
    if (!std::strcmp(mode, "keys")) {
        echo_keys();
    } else if (!std::strcmp(mode, "wait") || !std::strcmp(mode, "ignoring")) {
        draw_busy_screen();
        for (;;) con_delay(20);
    } else if (!std::strcmp(mode, "read")) {
        draw_busy_screen();
        con_reading_keys(1);
        for (;;) con_read_key();
    } else if (!std::strcmp(mode, "roll")) {
        roll_forever();
    } else if (!std::strcmp(mode, "return")) {
        draw_busy_screen();
        return 0;
    } else if (!std::strcmp(mode, "exit")) {
        draw_busy_screen();
        exit_from_deep_inside();
    } else if (!std::strcmp(mode, "throw")) {
        draw_busy_screen();
        throw std::runtime_error("nobody catches this");
    } else if (!std::strcmp(mode, "segv")) {
        draw_busy_screen();
        write_through_null();
    } else if (!std::strcmp(mode, "thread_overflow")) {
        draw_busy_screen();
        overflow_on_a_thread();
    } else if (!std::strcmp(mode, "close")) {
        draw_busy_screen();
        con_close();
        static const char said[] = "said after\n";
        ssize_t ignored = write(2, said, sizeof said - 1);
        (void)ignored;
        con_close();
    } else if (!std::strcmp(mode, "plain")) {
        out_puts("plain line");
    } else if (!std::strcmp(mode, "stdout")) {
        out_puts("caf\x82 \xB0\xB1\xB2");
        out_putc('A');
        out_putc('\b');
        out_printf("%d%%\n", 42);
        con_clear();
        con_printf("after output");
        con_read_key();
    } else if (!std::strcmp(mode, "shared")) {
        con_set_attr(0x4F);
        con_clear();
        con_set_attr(0x02);
        con_printf("ab");
        out_puts("cd");
        con_printf("ef");
        con_read_key();
    } else if (!std::strcmp(mode, "size")) {
        con_clear();
        con_printf("drawn");
        con_read_key();
    } else {
        con_close();
        return 2;
    }
    return 0;
}
