// Output to the controlling terminal, through its non-blocking descriptor.
#include "console/tty_output.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/terminal_state.h"

namespace {

// How long a write of the give-back waits for a terminal that stopped
// reading (a stalled link): the program must still end.
const int give_back_patience_ms = 1000;

}  // namespace

bool write_all(int fd, const char *bytes, size_t count, int patience_ms) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, patience_ms) == 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool tty_send(const char *bytes, size_t count) {
    if (tty.hung_up || count == 0) return true;
    return write_all(tty.fd, bytes, count, give_back_patience_ms);
}

size_t tty_write_some(const char *bytes, size_t count) {
    if (tty.hung_up) return count;  // nobody will take them: they are done with
    tty.frame_cut = 1;              // a signal in the middle finds the frame cut
    size_t done = 0;
    while (done < count && !tty.redraw_wanted) {
        ssize_t n = write(tty.fd, bytes + done, count - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return done;
        } else {
            if (errno == EIO) tty.hung_up = 1;
            done = count;  // nobody will take them
        }
    }
    tty.frame_cut = done < count;
    return done;
}

void tty_wait_writable(uint64_t timeout_us) {
    timespec wait{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
    pollfd p{tty.fd, POLLOUT, 0};
    ppoll(&p, 1, &wait, nullptr);
}
