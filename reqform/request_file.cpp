// Formats the request record and appends it to the request file so that a
// record is either there whole or not at all.
#include "reqform/request_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/format.h"

const char request_file_name[] = "zk-req.REQ!";

namespace {

// The record with bare line feeds, before CR LF. The field limits keep it
// to 473 bytes; the conversions' precisions bound it to 273 bytes of fixed
// text and 242 of answers whatever the slots hold, so it always fits.
enum { PLAIN_RECORD_CAP = 515 };

// Formats one line of the record with at most one answer as its argument,
// so that an answer is always data and never a format.
size_t put(char *plain, size_t used, const char *format, const char *answer = nullptr) {
    size_t room = used < PLAIN_RECORD_CAP ? PLAIN_RECORD_CAP - used : 0;
    size_t length =
        answer ? con_format(plain + used, room, format, answer) : con_format(plain + used, room, format);
    return used + length;
}

}  // namespace

size_t build_request(const answer_slots &a, char (&out)[REQUEST_RECORD_CAP]) {
    char plain[PLAIN_RECORD_CAP];
    size_t n = 0;
    // The headers' "%@" starts no conversion and is copied as it stands.
    n = put(plain, n, ".,z%@Q$ misc info $Q@%z,.\n\n");
    n = put(plain, n, "handle              : %-21.30s\n", a[handle]);
    n = put(plain, n, "real name           : %-21.30s\n", a[first_name]);
    n = put(plain, n, "inet address        : %-20.30s\n", a[email_address]);
    n = put(plain, n, "bbs name            : %20.30s\n", a[bbs_name]);
    n = put(plain, n, ".,z%@Q$ bbs info mang! $Q@%z,.\n\n");
    n = put(plain, n, "%-17.39s\n", a[bbs_info_line_1]);
    n = put(plain, n, "%-17.39s\n", a[bbs_info_line_2]);
    n = put(plain, n, "%-17.39s\n\n", a[bbs_info_line_3]);
    n = put(plain, n, ".,z%@Q$ product(s) $Q@%z,.\n");
    // The ascii box is asked after the ansi box but listed first.
    n = put(plain, n, "[%-1.1s] ascii\n", a[ascii_box]);
    n = put(plain, n, "[%-1.1s] ansi\n\n", a[ansi_box]);
    n = put(plain, n, "[%-1.1s] 20-25 line ansi logo\n", a[ansi_logo_20_25_box]);
    n = put(plain, n, "[%-1.1s] 35-40 line ansi logo\n", a[ansi_logo_35_40_box]);
    n = put(plain, n, "[%-1.1s] 10-20 line ascii logo\n", a[ascii_logo_10_20_box]);
    if (n > PLAIN_RECORD_CAP) n = PLAIN_RECORD_CAP;

    // A text file of the old kind: every line feed, a typed Ctrl-J too, is
    // stored as CR LF.
    size_t length = 0;
    for (size_t i = 0; i < n && length < REQUEST_RECORD_CAP; ++i) {
        if (plain[i] == '\n') {
            out[length++] = '\r';
            if (length == REQUEST_RECORD_CAP) break;
        }
        out[length++] = plain[i];
    }
    return length;
}

int append_request(const answer_slots &answers) {
    char record[REQUEST_RECORD_CAP];
    const size_t length = build_request(answers, record);

    // O_APPEND puts every write at the end as it is now, so nothing that is
    // already in the file (a Ctrl-Z end, another run's record) is touched.
    int fd = open(request_file_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;

    // Two forms finishing at once take turns: under the lock, the size we
    // see is the end our record starts at, so taking the record back cannot
    // cut into anyone else's. A file system without locks still gets the
    // record, in its one appending write, but nothing is taken back there.
    int error = 0;
    bool locked;
    while (!(locked = flock(fd, LOCK_EX) == 0) && errno == EINTR) {
    }
    struct stat before;
    if (fstat(fd, &before) != 0) error = errno;
    if (error == 0) {
        size_t written = 0;
        // One write takes the whole record; a short one (the disk filled up)
        // is followed by one more only to learn why, or to finish it.
        while (written < length) {
            ssize_t now = write(fd, record + written, length - written);
            if (now < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (now == 0) {
                error = ENOSPC;
                break;
            }
            written += static_cast<size_t>(now);
        }
        if (error != 0 && written > 0 && locked) {
            // Our own part only: the file goes back to where our record began.
            while (ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
            }
        }
    }
    // Closing drops the lock. A late error from the file system (a network
    // disk reports some only here) still means the record may be lost.
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}
