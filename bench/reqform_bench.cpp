// Figures for reqform: how long each fade takes and how many bytes it sends,
// the whole run with every question answered at once, processor time while
// a field waits, and the time from the last Enter to the record on disk.
//
// The first half runs the form in this process on the real clock, with a device
// that counts what the console sends; the second half runs the real program in a
// pseudo-terminal. Built and run by bench/reqform_bench.sh.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/palette.h"
#include "console/seam.h"
#include "reqform/fader.h"
#include "reqform/form.h"
#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/memory_console.h"
#include "tests/support/scratch_dir.h"

namespace {

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

// Counts the terminal writes: each one is one frame.
struct counting_device : memory_device {
    size_t frames = 0;
    size_t write_terminal(const char *bytes, size_t count) override {
        ++frames;
        return memory_device::write_terminal(bytes, count);
    }
};

struct fade_figure {
    const char *what;
    double ms;
    size_t bytes, frames;
};

const char *fade_names[] = {"out to black", "form in",   "to white",        "thanks in",
                            "to black",     "credit in", "last (no change)"};

// Times each fade from the console's side. The form's fades all take step
// 1: 63 passes, each ending in a 1 ms delay. A fade starts with its first
// write to the table (entry 0 of its first pass, after two reads) and ends
// when the delay after its last pass is over.
struct fade_timer : con_observer {
    const counting_device &device;
    std::vector<fade_figure> figures;
    bool in_fade = false;
    int passes = 0;
    steady::time_point start;
    size_t bytes = 0, frames = 0;

    explicit fade_timer(const counting_device &d) : device(d) { con_observe(this); }
    ~fade_timer() override { con_observe(nullptr); }

    void on_port_out(uint16_t port, uint8_t value) override {
        if (in_fade || port != 0x3C8 || value != 0) return;
        in_fade = true;
        passes = 0;
        start = steady::now();
        bytes = device.terminal_output.size();
        frames = device.frames;
    }
    void on_delay(unsigned milliseconds) override {
        if (!in_fade || milliseconds != 1 || ++passes < 63) return;
        in_fade = false;
        size_t k = figures.size();
        figures.push_back({k < 7 ? fade_names[k] : "extra", ms_since(start),
                           device.terminal_output.size() - bytes, device.frames - frames});
    }
};

struct bench_dir : scratch_dir {
    bench_dir() : scratch_dir("reqform-bench") { chmod(path.c_str(), 0777); }
};

// Counts the fade passes (1 ms delays) that sent the terminal anything.
struct pass_counter : con_observer {
    const counting_device &device;
    size_t passes = 0, sending = 0, last = 0;
    explicit pass_counter(const counting_device &d) : device(d) {}
    void on_delay(unsigned milliseconds) override {
        if (milliseconds != 1) return;
        ++passes;
        sending += device.terminal_output.size() > last;
        last = device.terminal_output.size();
    }
};

// What a terminal with the VGA's colours, light grey on black, answers.
terminal_colours vga_answers() {
    static const uint32_t ansi[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                      0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                      0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
    terminal_colours read{};
    for (int i = 0; i < TERMINAL_COLOURS; ++i) {
        uint32_t c = i < 16 ? ansi[i] : i == TERMINAL_FOREGROUND ? 0xAAAAAA : 0x000000;
        read.colour[i] = terminal_rgb{uint16_t((c >> 16) * 257), uint16_t((c >> 8 & 0xFF) * 257),
                                      uint16_t((c & 0xFF) * 257)};
        read.known[i] = true;
    }
    return read;
}

void in_process(colour_depth depth, const char *depth_name, bool palette = false) {
    bench_dir dir;
    working_in here(dir);

    counting_device device;
    fade_timer fades(device);
    device.type(std::string(ANSWER_COUNT, '\r'));
    term_profile profile = default_term_profile();
    profile.depth = depth;
    con_open_on(device, system_clock(), profile);
    if (palette) con_use_terminal_palette(vga_answers());
    auto start = steady::now();
    form_main();
    double total = ms_since(start);

    std::printf("in process, real clock, console renderer into memory (80x25, %s%s):\n", depth_name,
                palette ? ", the terminal's palette" : "");
    std::printf("  %-18s %9s %9s %7s %12s\n", "fade", "wall ms", "bytes", "frames", "bytes/pass");
    for (const fade_figure &f : fades.figures)
        std::printf("  %-18s %9.1f %9zu %7zu %12.0f\n", f.what, f.ms, f.bytes, f.frames, f.bytes / 63.0);
    std::printf("  whole run: %.1f ms, %zu bytes in %zu frames\n\n", total, device.terminal_output.size(),
                device.frames);
}

// The same run on the virtual clock with each pass's bytes seen.
void passes_sending(colour_depth depth, const char *depth_name) {
    bench_dir dir;
    working_in here(dir);
    counting_device device;
    virtual_clock clock;
    pass_counter counter(device);
    con_observe(&counter);
    device.type(std::string(ANSWER_COUNT, '\r'));
    term_profile profile = default_term_profile();
    profile.depth = depth;
    con_open_on(device, clock, profile);
    form_main();
    con_observe(nullptr);
    std::printf("  %-7s %zu of %zu fade passes send bytes; whole run %zu bytes\n", depth_name,
                counter.sending, counter.passes, device.terminal_output.size());
}

// The form behind a thin link on the virtual clock: how long each fade took
// as the terminal saw it, from the arrival of its first byte to that of its
// last, sampled whenever the console sleeps (so to within one pass).
struct link_device : slow_memory_device {
    size_t written = 0;
    using slow_memory_device::slow_memory_device;
    size_t write_terminal(const char *bytes, size_t count) override {
        size_t taken = slow_memory_device::write_terminal(bytes, count);
        written += taken;
        return taken;
    }
};

struct fade_span : con_observer {
    const link_device &device;
    bool in_fade = false;
    int passes = 0;
    std::vector<std::pair<size_t, size_t>> spans;  // bytes written: from, to
    explicit fade_span(const link_device &d) : device(d) {}
    void on_port_out(uint16_t port, uint8_t value) override {
        if (in_fade || port != 0x3C8 || value != 0) return;
        in_fade = true;
        passes = 0;
        spans.push_back({device.written, device.written});
    }
    void on_delay(unsigned milliseconds) override {
        if (!in_fade || milliseconds != 1 || ++passes < 63) return;
        in_fade = false;
        spans.back().second = device.written;
    }
};

void fades_behind_a_link(size_t bytes_per_second, bool palette) {
    bench_dir dir;
    working_in here(dir);
    virtual_clock clock;
    link_device device(clock, bytes_per_second / 1000);
    std::vector<std::pair<uint64_t, size_t>> arrived;  // virtual us, bytes the terminal has read
    clock.on_sleep = [&](uint64_t) {
        device.catch_up();
        arrived.push_back({clock.now, device.terminal_output.size()});
    };
    fade_span fades(device);
    con_observe(&fades);
    device.type(std::string(ANSWER_COUNT, '\r'));
    con_open_on(device, clock);
    if (palette) con_use_terminal_palette(vga_answers());
    form_main();
    con_observe(nullptr);
    while (!device.in_link.empty()) clock.sleep_us(1000);  // the rest arrives
    clock.on_sleep = nullptr;
    device.catch_up();
    arrived.push_back({clock.now, device.terminal_output.size()});
    auto arrival = [&](size_t offset) -> double {
        for (auto [us, bytes] : arrived)
            if (bytes >= offset) return us / 1000.0;
        return -1;
    };
    std::printf("  %7zu B/s, %-17s", bytes_per_second, palette ? "terminal palette:" : "redraw:");
    for (auto [from, to] : fades.spans) {
        if (to == from) {
            std::printf("     -");
            continue;
        }
        // The terminal's copy of the bytes equals what was written, in order,
        // as long as nothing was dropped; a skipped pass is never written.
        double first = arrival(from + 1), last = arrival(to);
        std::printf(" %5.0f", first < 0 || last < 0 ? -1.0 : last - first);
    }
    std::printf("  ms\n");
}

double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::string rest = all.substr(all.rfind(')') + 2);
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find(' ', at);
        if (end == std::string::npos) end = rest.size();
        fields.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    // utime and stime: fields 14 and 15 of the whole line.
    return (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
}

bool wait_for_question(terminal_session &s, size_t q) {
    const question &k = questions[q];
    return s.wait_until([&] { return s.cursor_column() == k.column && s.cursor_row() == k.row; }, 10000);
}

void in_pty(const std::string &program) {
    std::printf("the real program in a pseudo-terminal:\n");
    {
        bench_dir dir;
        session_options o;
        o.argv = {program};
        o.cwd = dir.path;
        auto start = steady::now();
        terminal_session s(o);
        steady::time_point last_enter;
        for (size_t q = 0; q < ANSWER_COUNT; ++q) {
            if (!wait_for_question(s, q)) {
                std::printf("  question %zu never came; cursor at %d,%d; screen:\n%s\n", q + 1,
                            s.cursor_column(), s.cursor_row(), s.screen_text().c_str());
                return;
            }
            s.type("\r");
            last_enter = steady::now();
        }
        struct stat info;
        std::string file = dir.file("zk-req.REQ!");
        while (!(stat(file.c_str(), &info) == 0 && info.st_size == 430) && ms_since(last_enter) < 20000)
            s.pump(1);
        double to_record = ms_since(last_enter);
        s.wait_exit(20000);
        double total = ms_since(start);
        std::printf("  whole run, every question answered at once: %.0f ms, %zu bytes sent to the terminal\n",
                    total, s.output().size());
        std::printf("  from the last Enter to the record on disk: %.0f ms\n", to_record);
    }
    {
        bench_dir dir;
        session_options o;
        o.argv = {program};
        o.cwd = dir.path;
        terminal_session s(o);
        if (!wait_for_question(s, 0)) return;
        s.pump(500);
        double before = cpu_seconds(s.pid());
        auto start = steady::now();
        s.pump(5000);
        double seconds = ms_since(start) / 1000;
        double used = cpu_seconds(s.pid()) - before;
        std::printf("  while a field waits %.1f s: %.3f s of processor time (%.2f%% of a core)\n", seconds,
                    used, 100 * used / seconds);
        s.type("\x03");
        s.wait_exit(3000);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reqform_bench PATH-TO-REQFORM\n");
        return 2;
    }
    in_process(colour_depth::direct24, "24-bit");
    in_process(colour_depth::direct24, "24-bit", true);
    std::printf("fade passes that send bytes, virtual clock:\n");
    passes_sending(colour_depth::direct24, "24-bit");
    passes_sending(colour_depth::xterm256, "256");
    passes_sending(colour_depth::ansi16, "16");
    std::printf("\n");
    std::printf(
        "each fade as the terminal saw it behind a thin link, virtual clock (the seven fades in order):\n");
    for (size_t rate : {size_t{125000}, size_t{7000}})
        for (bool palette : {false, true}) fades_behind_a_link(rate, palette);
    std::printf("\n");
    in_pty(argv[1]);
    return 0;
}
