// Formats the request record and appends it to the request file so that a
// record is either there whole or not at all.
#include "reqform/request_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "console/clock.h"
#include "console/format.h"

const char request_file_name[] = "zk-req.REQ!";

namespace {

// Formats one line of the record with the answer as its one argument, so
// that an answer is always data and never a format.
size_t put(char *plain, size_t used, const char *format, const char *answer) {
    size_t room = used < PLAIN_RECORD_CAP ? PLAIN_RECORD_CAP - used : 0;
    return used + con_format(plain + used, room, format, answer);
}

// A heading goes in as it stands: its "%" signs start no conversion.
size_t copy(char *plain, size_t used, const char *text) {
    for (; *text && used < PLAIN_RECORD_CAP; ++text) plain[used++] = *text;
    return used;
}

}  // namespace

size_t build_request(const answer_slots &a, char (&out)[REQUEST_RECORD_CAP]) {
    char plain[PLAIN_RECORD_CAP];
    size_t n = 0;
    for (int place = 1; place <= RECORD_LINE_COUNT; ++place)
        for (const question &q : questions) {
            if (q.record_place != place) continue;
            if (q.record_heading) n = copy(plain, n, q.record_heading);
            n = put(plain, n, q.record_line, a[q.slot]);
        }
    if (n > PLAIN_RECORD_CAP) n = PLAIN_RECORD_CAP;

    // A text file of the old kind: every line feed, a typed Ctrl-J too, is
    // stored as CR LF. The cap has room for a record of nothing else.
    size_t length = 0;
    for (size_t i = 0; i < n; ++i) {
        if (plain[i] == '\n') out[length++] = '\r';
        out[length++] = plain[i];
    }
    return length;
}

namespace {

// Read and write for appending, as "a+" opens, but never through a link at
// the name and never waiting in the open itself (a FIFO would wait there
// for a reader that never comes).
const int open_flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

long long now_ms() {
    return static_cast<long long>(monotonic_us() / 1000);
}

// Opens the file at the name, making it when there is none; created tells
// whether this call made it. Returns 0, or why the name leads to nothing
// we may write.
int open_at_name(int &fd, bool &created) {
    for (;;) {
        fd = open(request_file_name, open_flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
            return 0;
        }
        if (errno != EEXIST) return errno;
        // Something has the name. It is looked at before it is opened, so a
        // device or a FIFO is never opened at all: opening one can act on it.
        struct stat seen;
        if (lstat(request_file_name, &seen) != 0) {
            if (errno == ENOENT) continue;  // removed in between: make it after all
            return errno;
        }
        if (S_ISLNK(seen.st_mode)) return REQUEST_SYMBOLIC_LINK;
        if (!S_ISREG(seen.st_mode)) return REQUEST_NOT_ORDINARY;
        fd = open(request_file_name, open_flags);
        if (fd >= 0) {
            created = false;
            return 0;
        }
        if (errno == ENOENT) continue;
        if (errno == ELOOP) return REQUEST_SYMBOLIC_LINK;  // replaced by a link in between
        return errno;
    }
}

// Whether the open file is still the one the name leads to.
bool still_at_name(int fd) {
    struct stat open_one, named;
    return fstat(fd, &open_one) == 0 && open_one.st_nlink > 0 && lstat(request_file_name, &named) == 0 &&
           named.st_dev == open_one.st_dev && named.st_ino == open_one.st_ino;
}

// Takes the lock, polling, since a waiting flock cannot be given a time
// limit without a signal of our own. On a file system without locks the
// record still goes in unlocked. Returns 0, or REQUEST_LOCKED once the
// deadline has passed.
int take_lock(int fd, long long deadline) {
    long pause_ns = 1000000;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return 0;
        if (now_ms() >= deadline) return REQUEST_LOCKED;
        timespec pause = {0, pause_ns};
        nanosleep(&pause, nullptr);
        if (pause_ns < 16000000) pause_ns *= 2;
    }
}

// Cuts off the count bytes our last write ended with. Every write went to
// the end of the file, so they end where the file's offset stands now. The
// cut is made only while they are still the file's end: without a lock
// another program may have appended after them, and its bytes stay.
void take_back(int fd, size_t count) {
    const off_t our_end = lseek(fd, 0, SEEK_CUR);
    struct stat now;
    if (our_end < static_cast<off_t>(count) || fstat(fd, &now) != 0 || now.st_size != our_end) return;
    while (ftruncate(fd, our_end - static_cast<off_t>(count)) != 0 && errno == EINTR) {
    }
}

// Writes the record at the end of the file, or takes back what went in,
// with or without the lock.
int write_whole(int fd, const char *record, size_t length, bool created) {
    // Between the first byte and the taking back nothing may end the
    // program, or part of a record would stay. Every signal waits until the
    // file is whole again; the one a file size limit raises is ignored, so
    // that the write fails with EFBIG instead of ending us.
    sigset_t all, caller_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &caller_mask);
    struct sigaction ignore = {}, caller_size_action;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &caller_size_action);

    int error = 0;
    size_t written = 0;
    // One write takes the whole record; a short one (the disk filled up)
    // is followed by one more only to learn why, or to finish it.
    while (error == 0 && written < length) {
        ssize_t now = write(fd, record + written, length - written);
        if (now < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        if (now == 0) error = ENOSPC;
        written += static_cast<size_t>(now);
    }
    if (error != 0) {
        if (written > 0) take_back(fd, written);
        // A file that this run made and that holds nothing goes again, so
        // the directory is left as it was found.
        struct stat after;
        if (created && fstat(fd, &after) == 0 && after.st_size == 0 && still_at_name(fd))
            unlink(request_file_name);
    }

    // Blocked signals are kept even while ignored, so a SIGXFSZ that our own
    // write raised is pending now; ignoring it once more drops it before the
    // caller's handling comes back. Any other signal then acts as it would
    // have.
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigaction(SIGXFSZ, &caller_size_action, nullptr);
    sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    return error;
}

}  // namespace

int append_request(const answer_slots &answers) {
    char record[REQUEST_RECORD_CAP];
    const size_t length = build_request(answers, record);
    const long long deadline = now_ms() + REQUEST_LOCK_WAIT_MS;

    int fd = -1;
    bool created = false;
    for (;;) {
        int failure = open_at_name(fd, created);
        if (failure != 0) return failure;
        // The name may have changed hands between the look and the open.
        struct stat opened;
        if (fstat(fd, &opened) != 0)
            failure = errno;
        else if (!S_ISREG(opened.st_mode))
            failure = REQUEST_NOT_ORDINARY;
        if (failure != 0) {
            close(fd);
            return failure;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        failure = take_lock(fd, deadline);
        if (failure != 0) {
            close(fd);
            return failure;
        }
        // A run that made the file and could not fill it removes it again
        // (under the lock, where there is one); one that opened it meanwhile
        // must not append to a file that no name leads to any more, so it
        // starts over at the name.
        if (still_at_name(fd)) break;
        close(fd);
    }

    int error = write_whole(fd, record, length, created);
    // Closing drops the lock. A late error from the file system (a network
    // disk reports some only here) still means the record may be lost.
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

const char *request_failure_text(int failure) {
    switch (failure) {
    case REQUEST_NOT_ORDINARY: return "not an ordinary file";
    case REQUEST_SYMBOLIC_LINK: return "the name is a symbolic link, which is not followed";
    case REQUEST_LOCKED: return "the file is locked by another program";
    default: return std::strerror(failure);
    }
}
