// Figures for reqform: how long each fade takes and how many bytes it sends,
// the whole run with every question answered at once, processor time while
// a field waits, and the time from the last Enter to the record on disk.
//
// Part one runs the form in this process on the real clock, with a device
// that counts what the console sends; part two runs the real program in a
// pseudo-terminal. Built and run by bench/reqform_bench.sh.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/seam.h"
#include "reqform/fader.h"
#include "reqform/form.h"
#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/memory_console.h"

namespace {

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

// Counts the terminal writes: each one is one frame.
struct counting_device : memory_device {
    size_t frames = 0;
    void write_terminal(const char *bytes, size_t count) override {
        ++frames;
        memory_device::write_terminal(bytes, count);
    }
};

struct fade_figure {
    const char *what;
    double ms;
    size_t bytes, frames;
};

counting_device *device_in_use;
std::vector<fade_figure> fade_figures;
const char *fade_names[] = {"out to black", "form in",   "to white",        "thanks in",
                            "to black",     "credit in", "last (no change)"};

}  // namespace

extern "C" {
void __real__Z12palette_fadesRA256_K4rgb6(int16_t step, const palette &target);
void __wrap__Z12palette_fadesRA256_K4rgb6(int16_t step, const palette &target) {
    size_t bytes = device_in_use->terminal_output.size(), frames = device_in_use->frames;
    auto start = steady::now();
    __real__Z12palette_fadesRA256_K4rgb6(step, target);
    size_t k = fade_figures.size();
    fade_figures.push_back({k < 7 ? fade_names[k] : "extra", ms_since(start),
                            device_in_use->terminal_output.size() - bytes, device_in_use->frames - frames});
}
}

namespace {

std::string temp_dir() {
    char name[] = "/tmp/reqform-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    chmod(name, 0777);
    return name;
}

void in_process() {
    std::string dir = temp_dir();
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) std::abort();

    counting_device device;
    device_in_use = &device;
    device.type(std::string(ANSWER_COUNT, '\r'));
    con_open_on(device, system_clock());
    auto start = steady::now();
    form_main();
    double total = ms_since(start);

    std::printf("in process, real clock, console renderer into memory (80x25):\n");
    std::printf("  %-18s %9s %9s %7s %12s\n", "fade", "wall ms", "bytes", "frames", "bytes/pass");
    for (const fade_figure &f : fade_figures)
        std::printf("  %-18s %9.1f %9zu %7zu %12.0f\n", f.what, f.ms, f.bytes, f.frames, f.bytes / 63.0);
    std::printf("  whole run: %.1f ms, %zu bytes in %zu frames\n\n", total, device.terminal_output.size(),
                device.frames);
    if (chdir(cwd) != 0) std::abort();
    std::system(("rm -rf '" + dir + "'").c_str());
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
        std::string dir = temp_dir();
        session_options o;
        o.argv = {program};
        o.cwd = dir;
        auto start = steady::now();
        terminal_session s(o);
        steady::time_point last_enter;
        for (size_t q = 0; q < ANSWER_COUNT; ++q) {
            if (!wait_for_question(s, q)) {
                std::printf("  question %zu never came\n", q + 1);
                return;
            }
            s.type("\r");
            last_enter = steady::now();
        }
        struct stat info;
        std::string file = dir + "/zk-req.REQ!";
        while (!(stat(file.c_str(), &info) == 0 && info.st_size == 430) && ms_since(last_enter) < 20000)
            s.pump(1);
        double to_record = ms_since(last_enter);
        s.wait_exit(20000);
        double total = ms_since(start);
        std::printf("  whole run, every question answered at once: %.0f ms, %zu bytes sent to the terminal\n",
                    total, s.output().size());
        std::printf("  from the last Enter to the record on disk: %.0f ms\n", to_record);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    {
        std::string dir = temp_dir();
        session_options o;
        o.argv = {program};
        o.cwd = dir;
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
        std::system(("rm -rf '" + dir + "'").c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reqform_bench PATH-TO-REQFORM\n");
        return 2;
    }
    in_process();
    in_pty(argv[1]);
    return 0;
}
