// infoview's figures, from the real program in a pseudo-terminal: wall time
// of the whole show against the sum of its delays, bytes sent to the
// terminal, bytes per spinner frame, peak resident memory.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "console/cp437.h"
#include "infoview/info_lines.h"
#include "tests/harness/terminal_session.h"

namespace {

const double delays_ms = 69105;

// The child's peak resident set so far, in kB (0 once it is gone).
long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return 0;
}

bool row_holds(const terminal_session &s, int column, int row, const char *cp437) {
    for (int i = 0; cp437[i]; ++i)
        if (s.glyph(column + i, row) != cp437_to_unicode(static_cast<unsigned char>(cp437[i]))) return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-infoview\n", argv[0]);
        return 2;
    }
    session_options options;
    options.argv = {argv[1]};
    const auto start = std::chrono::steady_clock::now();
    terminal_session s(options);

    // The typing starts with the first frame on row 2 and ends when the
    // sign-off stands whole; in between every 15 ms delay sends one frame
    // (four spinner frames and the character itself for each of the 877).
    const info_line &last = info_lines[INFO_LINE_COUNT - 1];
    size_t typing_from = 0, typing_to = 0;
    long peak = 0;
    double first_draw_ms = 0, sound_line_ms = 0;
    auto since_start = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    while (!s.wait_exit(2)) {
        if (first_draw_ms == 0 && s.output().find('\x1b') != std::string::npos) first_draw_ms = since_start();
        // The sound line is the show's first step after the sound probe.
        if (sound_line_ms == 0 && s.output().find("\r\n") != std::string::npos) sound_line_ms = since_start();
        if (typing_from == 0 && s.glyph(1, 2) == U'/') typing_from = s.output().size();
        if (typing_from != 0 && typing_to == 0 && row_holds(s, last.column, last.row, last.text))
            typing_to = s.output().size();
        long now = peak_rss_kb(s.pid());
        if (now > peak) peak = now;
    }
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    const double typing_frames = 877.0 * 5;
    std::printf("infoview show in a pty (80x25)\n");
    std::printf("  wall time            %9.0f ms  (delays %.0f ms; ratio %.4f; goal < 1.005)\n", wall_ms,
                delays_ms, wall_ms / delays_ms);
    std::printf("  start to first draw  %9.0f ms  (start-up, sound probe, busy pause)\n", first_draw_ms);
    std::printf("  first draw to end    %9.0f ms  (ratio to the delays %.4f)\n", wall_ms - first_draw_ms,
                (wall_ms - first_draw_ms) / delays_ms);
    std::printf("  sound line to end    %9.0f ms  (ratio to the delays %.4f; the sound probe before it)\n",
                wall_ms - sound_line_ms, (wall_ms - sound_line_ms) / delays_ms);
    std::printf("  bytes to terminal    %9zu\n", s.output().size());
    if (typing_to > typing_from) {
        const double typing_bytes = static_cast<double>(typing_to - typing_from);
        std::printf("  typing bytes         %9.0f  (%.1f per frame, %.1f per character)\n", typing_bytes,
                    typing_bytes / typing_frames, typing_bytes / 877.0);
    }
    std::printf("  peak resident        %9ld kB\n", peak);
    std::printf("  exit status          %9d\n", s.exit_code());
    return 0;
}
