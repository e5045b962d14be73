// A memory terminal and a virtual clock to put behind the console in tests:
// the console draws into a string, keys come from a queue, and time passes
// only when the console sleeps, so long sequences run in milliseconds.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "console/seam.h"

struct memory_device : con_device {
    std::string terminal_output;  // every byte sent to the terminal
    std::string stdout_bytes;     // standard output, when redirected
    std::deque<unsigned char> typed;
    int columns = 80, rows = 25;
    bool stdout_tty = true;
    bool redraw_once = false;    // as after a stop and continue: the screen was lost
    bool interrupt_key = false;  // Ctrl-C comes as a key sequence (the keyboard protocol)

    void type(const std::string &keys) { typed.insert(typed.end(), keys.begin(), keys.end()); }

    void write_terminal(const char *bytes, size_t count) override { terminal_output.append(bytes, count); }
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (typed.empty()) {
            if (timeout_ms < 0)
                throw std::runtime_error("the program waits for a key that the test never types");
            return 0;
        }
        size_t n = 0;
        while (n < cap && !typed.empty()) {
            buffer[n++] = typed.front();
            typed.pop_front();
        }
        return n;
    }
    void window_size(int *c, int *r) override {
        *c = columns;
        *r = rows;
    }
    bool stdout_is_terminal() override { return stdout_tty; }
    bool take_redraw() override {
        bool r = redraw_once;
        redraw_once = false;
        return r;
    }
    bool interrupt_is_a_key() override { return interrupt_key; }
    void write_stdout(const char *bytes, size_t count) override { stdout_bytes.append(bytes, count); }
};

struct virtual_clock : con_clock {
    uint64_t now = 0;                        // microseconds since the start
    uint64_t slept = 0;                      // all the time the console slept
    std::function<void(uint64_t)> on_sleep;  // called before time moves on

    uint64_t now_us() override { return now; }
    void sleep_us(uint64_t us) override {
        if (on_sleep) on_sleep(us);
        now += us;
        slept += us;
    }
};
