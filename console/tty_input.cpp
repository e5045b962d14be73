// Input from the controlling terminal that must not reach the shell.
#include "console/tty_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "console/clock.h"
#include "console/terminal_state.h"

void tty_track_paste(const unsigned char *bytes, size_t count) {
    static const char prefix[] = "\x1b[20";
    for (size_t i = 0; i < count; ++i) {
        unsigned char b = bytes[i];
        int matched = tty.marker_matched;
        if (matched < 4 && b == static_cast<unsigned char>(prefix[matched])) {
            tty.marker_matched = matched + 1;
        } else if (matched == 4 && (b == '0' || b == '1')) {
            tty.marker_starts = b == '0';
            tty.marker_matched = 5;
        } else if (matched == 5 && b == '~') {
            tty.paste_open = tty.marker_starts;
            tty.marker_matched = 0;
        } else {
            tty.marker_matched = b == 0x1b ? 1 : 0;
        }
    }
}

namespace {

// A terminal sends a paste as fast as the link carries it: a second without
// a byte means its end marker is not coming.
const int64_t paste_silence_ms = 1000;

// However long a paste keeps coming, the program still ends: a terminal
// that never stops sending would otherwise hold it for ever.
const int64_t paste_limit_ms = 60000;

int64_t now_ms() {
    return int64_t(monotonic_us() / 1000);
}

}  // namespace

// Drops the rest of a paste so that no unmarked part of it reaches the
// shell (which would run its lines), for as long as its bytes keep coming.
void tty_drain_open_paste() {
    if (!tty.paste_open || tty.hung_up) return;
    const int64_t give_up = now_ms() + paste_limit_ms;
    unsigned char buffer[256];
    while (tty.paste_open) {
        int64_t left = give_up - now_ms();
        if (left <= 0) break;
        pollfd p{tty.fd, POLLIN, 0};
        if (poll(&p, 1, int(left < paste_silence_ms ? left : paste_silence_ms)) <= 0) break;
        ssize_t n = read(tty.fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        tty_track_paste(buffer, size_t(n));
    }
    tty.paste_open = 0;
}
