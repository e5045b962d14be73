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
    bool redraw_once = false;    // as after a stop and continue: the screen was lost
    bool interrupt_key = false;  // Ctrl-C comes as a key sequence (the keyboard protocol)

    void type(const std::string &keys) { typed.insert(typed.end(), keys.begin(), keys.end()); }

    size_t write_terminal(const char *bytes, size_t count) override {
        terminal_output.append(bytes, count);
        return count;
    }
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

// A memory terminal behind a thin link: it reads a fixed number of bytes per
// virtual millisecond, and the kernel holds a few kilobytes between the
// program and it. A write takes what fits in the link; the rest stays with
// the console, as with the real device.
struct slow_memory_device : memory_device {
    virtual_clock &clock;
    size_t per_ms;            // what the terminal reads in a millisecond
    size_t link_room = 4096;  // what the kernel takes before the terminal reads it
    std::string in_link;
    uint64_t read_until_us = 0;  // the terminal has read everything sent up to here

    slow_memory_device(virtual_clock &c, size_t bytes_per_ms) : clock(c), per_ms(bytes_per_ms) {}

    // The terminal reads at its pace up to now.
    void catch_up() {
        if (in_link.empty()) read_until_us = clock.now;
        size_t n = static_cast<size_t>((clock.now - read_until_us) * per_ms / 1000);
        n = std::min(n, in_link.size());
        if (n == 0) return;
        terminal_output.append(in_link, 0, n);
        in_link.erase(0, n);
        read_until_us += n * 1000 / per_ms;
    }
    // How long the terminal needs to read count more bytes of the link.
    uint64_t time_for(size_t count) const { return (count * 1000 + per_ms - 1) / per_ms; }
    // Everything still on its way arrives: the test's look at the end.
    void deliver_all() {
        terminal_output += in_link;
        in_link.clear();
    }

    size_t write_terminal(const char *bytes, size_t count) override {
        catch_up();
        size_t taken = std::min(count, link_room - in_link.size());
        in_link.append(bytes, taken);
        return taken;
    }
    // As the kernel wakes a writer: once the link is down to half full.
    void wait_writable(uint64_t timeout_us) override {
        catch_up();
        if (in_link.size() <= link_room / 2) return;
        clock.sleep_us(std::min(time_for(in_link.size() - link_room / 2), timeout_us));
        catch_up();
    }
    // Nothing typed: the wait passes on the clock, the link emptying meanwhile.
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        catch_up();
        if (typed.empty() && !in_link.empty()) {
            uint64_t emptied = time_for(in_link.size());
            clock.sleep_us(timeout_ms < 0 ? emptied : std::min(emptied, uint64_t(timeout_ms) * 1000));
            catch_up();
            return 0;
        }
        return memory_device::read_terminal(buffer, cap, timeout_ms);
    }
};
