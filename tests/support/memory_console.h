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
#include <utility>
#include <vector>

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
// virtual second, and the kernel holds a few kilobytes between the
// program and it. A write takes what fits in the link; the rest stays with
// the console, as with the real device.
struct slow_memory_device : memory_device {
    virtual_clock &clock;
    uint64_t per_s;           // what the terminal reads in a second
    size_t link_room = 4096;  // what the kernel takes before the terminal reads it
    std::string in_link;
    uint64_t read_until_us = 0;  // the terminal has read everything sent up to here

    slow_memory_device(virtual_clock &c, size_t bytes_per_ms) : clock(c), per_s(bytes_per_ms * 1000) {}
    struct per_second {
        uint64_t bytes;
    };
    slow_memory_device(virtual_clock &c, per_second rate) : clock(c), per_s(rate.bytes) {}
    virtual ~slow_memory_device() = default;

    // The terminal reads at its pace up to now.
    virtual void catch_up() {
        if (in_link.empty()) read_until_us = clock.now;
        size_t n = static_cast<size_t>((clock.now - read_until_us) * per_s / 1000000);
        n = std::min(n, in_link.size());
        if (n == 0) return;
        terminal_output.append(in_link, 0, n);
        in_link.erase(0, n);
        read_until_us += n * 1000000 / per_s;
    }
    // How long the terminal needs to read count more bytes of the link.
    uint64_t time_for(size_t count) const { return (count * 1000000 + per_s - 1) / per_s; }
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
        return read_or_wait(buffer, cap, timeout_ms);
    }
    size_t read_or_wait(unsigned char *buffer, size_t cap, int timeout_ms) {
        if (typed.empty() && !in_link.empty()) {
            uint64_t emptied = time_for(in_link.size());
            clock.sleep_us(timeout_ms < 0 ? emptied : std::min(emptied, uint64_t(timeout_ms) * 1000));
            catch_up();
            return 0;
        }
        return memory_device::read_terminal(buffer, cap, timeout_ms);
    }
};

// A thin link to a terminal that answers: the primary device-attributes
// question, once the terminal has read it, is answered a round trip later.
// It says it answered the start's questions in time. Each read of the terminal is noted with its time, so a
// test can see what the terminal showed when.
struct answering_slow_device : slow_memory_device {
    uint64_t round_trip_us;
    bool answers = true;  // false: the terminal answers nothing, the start's round included
    std::deque<std::pair<uint64_t, std::string>> answers_due;  // when, what
    size_t scanned = 0;                                        // terminal_output looked at for questions
    struct read_mark {
        uint64_t us;
        size_t bytes;  // terminal_output's length after the read
    };
    std::vector<read_mark> reads;
    static constexpr const char *answer = "\x1b[?62;22c";

    answering_slow_device(virtual_clock &c, per_second rate, uint64_t round_trip)
        : slow_memory_device(c, rate), round_trip_us(round_trip) {}
    start_answers answers_at_start() override {
        start_answers a;
        if (answers) a.how = start_answers::on_time;
        return a;
    }

    void catch_up() override {
        size_t before = terminal_output.size();
        slow_memory_device::catch_up();
        size_t now_bytes = terminal_output.size();
        if (now_bytes == before) return;
        reads.push_back({read_until_us, now_bytes});
        for (size_t at; (at = terminal_output.find("\x1b[c", scanned)) != std::string::npos;) {
            scanned = at + 3;
            uint64_t read_at = read_until_us - (now_bytes - scanned) * 1000000 / per_s;
            if (answers) answers_due.push_back({read_at + round_trip_us, answer});
        }
        if (now_bytes > 2) scanned = std::max(scanned, now_bytes - 2);
    }
    void take_due_answers() {
        while (!answers_due.empty() && answers_due.front().first <= clock.now) {
            type(answers_due.front().second);
            answers_due.pop_front();
        }
    }
    // When the next question now in the link is read; UINT64_MAX: none is there.
    uint64_t next_question_read() const {
        size_t at = in_link.find("\x1b[c");
        return at == std::string::npos ? UINT64_MAX : read_until_us + time_for(at + 3);
    }
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        catch_up();
        take_due_answers();
        if (typed.empty() && timeout_ms != 0) {
            uint64_t wake = timeout_ms < 0 ? UINT64_MAX : clock.now + uint64_t(timeout_ms) * 1000;
            if (!answers_due.empty()) wake = std::min(wake, answers_due.front().first);
            if (answers) wake = std::min(wake, std::max(next_question_read(), clock.now + 1));
            if (wake != UINT64_MAX) {
                clock.sleep_us(wake - clock.now);
                catch_up();
                take_due_answers();
                if (typed.empty()) return 0;
            }
        }
        return read_or_wait(buffer, cap, timeout_ms);
    }
};
