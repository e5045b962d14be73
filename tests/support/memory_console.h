// A memory terminal and a virtual clock to put behind the console in tests:
// the console draws into a string, keys come from a queue, and time passes
// only when the console sleeps, so long sequences run in milliseconds.
#pragma once

#include <algorithm>
#include <cstdint>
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

// A memory terminal behind a thin link: it reads a fixed number of bytes per
// virtual millisecond, and the kernel holds a few kilobytes between the
// program and it. What does not fit waits in the device, as in the real one.
struct slow_memory_device : memory_device {
    virtual_clock &clock;
    size_t per_ms;            // what the terminal reads in a millisecond
    size_t link_room = 4096;  // what the kernel takes before the terminal reads it
    std::string in_link, waiting;
    uint64_t read_until_us = 0;  // the terminal has read everything sent up to here

    slow_memory_device(virtual_clock &c, size_t bytes_per_ms) : clock(c), per_ms(bytes_per_ms) {}

    // The terminal reads at its pace up to now; the link refills from what waits.
    void catch_up() {
        if (in_link.empty()) read_until_us = clock.now;
        size_t n = static_cast<size_t>((clock.now - read_until_us) * per_ms / 1000);
        if (n > 0) {
            n = std::min(n, in_link.size());
            terminal_output.append(in_link, 0, n);
            in_link.erase(0, n);
            read_until_us += n * 1000 / per_ms;
        }
        size_t room = link_room > in_link.size() ? link_room - in_link.size() : 0;
        size_t moved = std::min(room, waiting.size());
        in_link.append(waiting, 0, moved);
        waiting.erase(0, moved);
        if (n > 0 && !waiting.empty()) catch_up();
    }
    // Everything still on its way arrives: the test's look at the end.
    void settle() {
        terminal_output += in_link + waiting;
        in_link.clear();
        waiting.clear();
    }

    void write_terminal(const char *bytes, size_t count) override {
        catch_up();
        waiting.append(bytes, count);
        catch_up();
    }
    bool output_waiting() override {
        catch_up();
        return !waiting.empty();
    }
    void drain_output(uint64_t timeout_us) override {
        catch_up();
        if (waiting.empty()) return;
        uint64_t needed = (waiting.size() * 1000 + per_ms - 1) / per_ms;
        clock.sleep_us(std::min(needed, timeout_us));
        catch_up();
    }
    bool drop_output() override {
        catch_up();
        bool any = !waiting.empty();
        waiting.clear();
        return any;
    }
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (typed.empty() && output_waiting()) {
            drain_output(timeout_ms < 0 ? UINT64_MAX / 2 : uint64_t(timeout_ms) * 1000);
            return 0;
        }
        return memory_device::read_terminal(buffer, cap, timeout_ms);
    }
};
