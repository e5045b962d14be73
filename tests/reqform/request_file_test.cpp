// The request record's bytes, and appending it to the request file.
#include "reqform/request_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// The record of a run with every answer empty, line by line, without the
// line breaks; each case below replaces some of these lines.
const std::vector<std::string> empty_lines = {
    ".,z%@Q$ misc info $Q@%z,.",
    "",
    "handle              :                      ",
    "real name           :                      ",
    "inet address        :                     ",
    "bbs name            :                     ",
    ".,z%@Q$ bbs info mang! $Q@%z,.",
    "",
    "                 ",
    "                 ",
    "                 ",
    "",
    ".,z%@Q$ product(s) $Q@%z,.",
    "[ ] ascii",
    "[ ] ansi",
    "",
    "[ ] 20-25 line ansi logo",
    "[ ] 35-40 line ansi logo",
    "[ ] 10-20 line ascii logo",
};

std::string join_crlf(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) all += line + "\r\n";
    return all;
}

// Zeroes the whole slot table first, so the bytes behind a shorter text serve as its terminator.
// The text goes in by length rather than as a C string, which lets a case plant a 0 byte inside an
// answer. Nothing checks the size: a text must fit its slot, and one that fills it exactly leaves
// no terminator.
void fill(answer_slots &answers, const std::map<answer_slot, std::string> &by_slot) {
    std::memset(answers, 0, sizeof answers);
    for (const auto &[slot, text] : by_slot) std::memcpy(answers[slot], text.data(), text.size());
}

std::string record_of(const answer_slots &answers) {
    char out[REQUEST_RECORD_CAP];
    size_t n = build_request(answers, out);
    return std::string(out, n);
}

std::string run(char c, size_t n) {
    return std::string(n, c);
}

TEST(RequestRecord, BytesFromATableOfAnswerSets) {
    struct {
        const char *name;
        std::map<answer_slot, std::string> answers;
        std::map<size_t, std::string> lines;  // lines that differ from the empty record
        size_t length;
    } cases[] = {
        {"all empty", {}, {}, 430},
        {"every field at its limit",
         {{handle, run('h', 29)},
          {first_name, run('n', 25)},
          {email_address, run('e', 22)},
          {bbs_name, run('b', 27)},
          {bbs_number, run('3', 30)},
          {bbs_info_line_1, run('i', 20)},
          {bbs_info_line_2, run('j', 36)},
          {bbs_info_line_3, run('k', 36)},
          {ansi_box, "x"},
          {ascii_box, "y"},
          {ansi_logo_20_25_box, "1"},
          {ansi_logo_35_40_box, "2"},
          {ascii_logo_10_20_box, "4"}},
         {{2, "handle              : " + run('h', 29)},
          {3, "real name           : " + run('n', 25)},
          {4, "inet address        : " + run('e', 22)},
          {5, "bbs name            : " + run('b', 27)},
          {8, run('i', 20)},
          {9, run('j', 36)},
          {10, run('k', 36)},
          {13, "[y] ascii"},
          {14, "[x] ansi"},
          {16, "[1] 20-25 line ansi logo"},
          {17, "[2] 35-40 line ansi logo"},
          {18, "[4] 10-20 line ascii logo"}},
         492},
        {"a 7-character board name is right-aligned",
         {{bbs_name, "fishnet"}},
         {{5, "bbs name            :              fishnet"}},
         430},
        {"a 27-character board name follows the label's space",
         {{bbs_name, "the salt cellar of fernhlow"}},
         {{5, "bbs name            : the salt cellar of fernhlow"}},
         430 + 7},
        {"a percent sign and conversions in answers are data",
         {{handle, "100%"}, {first_name, "%s%d%n"}, {bbs_info_line_1, "%"}},
         {{2, "handle              : 100%                 "},
          {3, "real name           : %s%d%n               "},
          {8, "%                "}},
         430},
        {"a Ctrl-J inside an answer becomes CR LF within its line",
         {{handle, "ab\ncd"}, {bbs_info_line_2, "line\nbreak"}},
         {{2, "handle              : ab\r\ncd                "}, {9, "line\r\nbreak       "}},
         432},
        {"an extended key's 0 byte ends a text answer and empties a box",
         {{handle, std::string("up", 2) + std::string(1, '\0') + "H"},
          {ansi_box, std::string(1, '\0') + "P"}},
         {{2, "handle              : up                   "}},
         430},
        {"bytes above 0x7F and control glyphs are kept as typed",
         {{first_name, "\x82t\xE9\x1A\t"}, {ascii_box, "\xDB"}},
         {{3, "real name           : \x82t\xE9\x1A\t                "}, {13, "[\xDB] ascii"}},
         430},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer_slots answers;
        fill(answers, c.answers);
        std::vector<std::string> lines = empty_lines;
        for (const auto &[index, text] : c.lines) lines[index] = text;
        const std::string record = record_of(answers);
        EXPECT_EQ(record, join_crlf(lines));
        EXPECT_EQ(record.size(), c.length);
    }
}

TEST(RequestRecord, TheBoardNumberIsNeverWritten) {
    answer_slots answers;
    fill(answers, {{bbs_number, "555-0199"}});
    EXPECT_EQ(record_of(answers), join_crlf(empty_lines));
}

TEST(RequestRecord, SlotsWithNoTerminatorStillGiveAWholeRecordWithinItsBounds) {
    // The editor never leaves this, but the record's bound must not rest on it.
    answer_slots answers;
    std::memset(answers, 'x', sizeof answers);
    const std::string record = record_of(answers);
    EXPECT_EQ(record.size(), 515u + 19u);
    const std::string last = "[x] 10-20 line ascii logo\r\n";
    EXPECT_EQ(record.substr(record.size() - last.size()), last);
    EXPECT_NE(record.find("handle              : " + run('x', 30) + "\r\n"), std::string::npos);
    EXPECT_NE(record.find("\r\n" + run('x', 39) + "\r\n"), std::string::npos);
}

// Each file test runs in a fresh directory of its own.
struct RequestFileTest : ::testing::Test {
    scratch_dir dir{"reqform-file"};
    working_in here{dir};

    // Reads in binary, so CR, LF and Ctrl-Z arrive as stored. A file that cannot be opened gives
    // an empty string, the same as an empty file, so tests for absence use exists instead.
    static std::string contents() {
        std::ifstream in(request_file_name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces what the name held. The file is opened for writing first and fchmod sets the final
    // mode afterwards, so the umask has no say and even a 0444 file can be filled. A failed ASSERT
    // returns from this function only; the calling test goes on.
    static void write_file(const std::string &bytes, mode_t mode) {
        int fd = open(request_file_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    // Runs body in a child process, so that limits, signal handling and
    // user changes stay there; returns what body returned, or
    // died_of(signal) when a signal ended the child.
    static int died_of(int signal_number) { return -1000 - signal_number; }
    // The result travels through a pipe as a raw int, since an exit status keeps only 8 bits and
    // could not carry a negative value. The parent closes its own writing end first; otherwise its
    // read would never see the end of the pipe when a child dies without writing. Such a child
    // yields -999, unless a signal ended it: signal 9 comes back as -1009.
    template <typename Body>
    static int in_child(Body body) {
        int result_pipe[2];
        if (pipe(result_pipe) != 0) return -999;
        pid_t pid = fork();
        if (pid == 0) {
            close(result_pipe[0]);
            int result = body();
            if (write(result_pipe[1], &result, sizeof result) != sizeof result) _exit(1);
            // _exit runs no destructors or exit handlers, so the child neither destroys its copy
            // of the fixture nor flushes inherited output a second time.
            _exit(0);
        }
        close(result_pipe[1]);
        int result = -999;
        if (read(result_pipe[0], &result, sizeof result) != sizeof result) result = -999;
        close(result_pipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? died_of(WTERMSIG(status)) : result;
    }
    template <typename Prepare>
    static int append_in_child(const answer_slots &answers, Prepare prepare) {
        return in_child([&] {
            prepare();
            return append_request(answers);
        });
    }
    // Groups go first and the user last, because once root is given up the process may no longer
    // change its groups. An ordinary user stays as is, being bound by permissions already. A
    // failed step exits before a result is written, which in_child reports as -999.
    static void become_nobody() {
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
    }
    // Lowers the hard limit along with the soft one, and an unprivileged process cannot raise that
    // again, so this belongs in a child. The limit is on the file's size, not on the bytes added:
    // with 16 bytes present, a limit of 100 leaves room for 84.
    static void limit_file_size(rlim_t bytes) {
        struct rlimit limit = {bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    }
    // lstat looks at the name itself, so a dangling link counts as existing.
    static bool exists(const char *name) {
        struct stat info;
        return lstat(name, &info) == 0;
    }
};

TEST_F(RequestFileTest, TheFirstRunCreatesTheFileAndLaterRunsAppendDirectlyAfter) {
    answer_slots first, second;
    fill(first, {{handle, "nightowl"}});
    fill(second, {{handle, "moth"}, {ansi_box, "x"}});
    mode_t old_mask = umask(022);
    EXPECT_EQ(append_request(first), 0);
    umask(old_mask);
    struct stat info;
    ASSERT_EQ(stat(request_file_name, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(contents(), record_of(first));

    EXPECT_EQ(append_request(second), 0);
    EXPECT_EQ(contents(), record_of(first) + record_of(second));
}

TEST_F(RequestFileTest, AFileEndingInCtrlZKeepsItAndTheRecordFollows) {
    write_file("old request\r\n\x1A", 0644);
    answer_slots answers;
    fill(answers, {});
    EXPECT_EQ(append_request(answers), 0);
    EXPECT_EQ(contents(), "old request\r\n\x1A" + record_of(answers));
}

TEST_F(RequestFileTest, AFileOrDirectoryAnOrdinaryUserMayNotWriteGetsNoRecord) {
    // Root may write anything, so each append is made as nobody, in a
    // directory open to everyone unless the case closes it.
    const struct {
        const char *name;
        mode_t file_mode;  // 0: no file
        mode_t dir_mode;
    } cases[] = {
        {"a read-only file", 0444, 0777},
        {"a write-only file", 0222, 0777},
        {"a read-only directory and no file yet", 0, 0555},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(request_file_name);
        if (c.file_mode) write_file("kept\r\n", c.file_mode);
        ASSERT_EQ(chmod(dir.path.c_str(), c.dir_mode), 0);
        answer_slots answers;
        fill(answers, {{handle, "nobody"}});
        EXPECT_EQ(append_in_child(answers, become_nobody), EACCES);
        ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
        if (c.file_mode)
            EXPECT_EQ(contents(), "kept\r\n");
        else
            EXPECT_FALSE(exists(request_file_name));
    }
}

// A file size limit makes the kernel take part of a record and refuse the
// rest, as a disk does that fills up in the middle; at or below the file's
// size it refuses the first byte. Each refusal raises SIGXFSZ as well,
// which ends a program that has not set it aside.
TEST_F(RequestFileTest, AFileSizeLimitTakesTheRecordBackAndLeavesTheCallerSSignalsAlone) {
    const std::string before = "earlier record\r\n";
    const struct {
        const char *name;
        long past_the_end;
    } limits[] = {
        {"inside the record", 100},
        {"at the file's size", 0},
        {"below the file's size", -10},
    };
    for (const auto &l : limits) {
        SCOPED_TRACE(l.name);
        write_file(before, 0644);
        answer_slots answers;
        fill(answers, {{handle, "too late"}});
        int error = append_in_child(answers, [&] { limit_file_size(before.size() + l.past_the_end); });
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(contents(), before);
    }
}

// A signal handler may write only a few kinds of object, volatile sig_atomic_t among them. The
// count is raised in the child's copy; the parent's stays 0.
volatile sig_atomic_t size_signals_seen = 0;
void count_size_signal(int) {
    size_signals_seen = size_signals_seen + 1;
}

TEST_F(RequestFileTest, TheCallerSHandlerAndSignalMaskComeBackAndSeeNoSignalOfTheAppend) {
    write_file("earlier record\r\n", 0644);
    answer_slots answers;
    fill(answers, {});
    // The child reports which of its checks failed, one bit each.
    int wrong = in_child([&] {
        struct sigaction counting = {};
        counting.sa_handler = count_size_signal;
        sigemptyset(&counting.sa_mask);
        sigaction(SIGXFSZ, &counting, nullptr);
        sigset_t mask_before;
        sigemptyset(&mask_before);
        sigaddset(&mask_before, SIGUSR1);
        sigprocmask(SIG_SETMASK, &mask_before, nullptr);
        limit_file_size(100);

        const int error = append_request(answers);
        struct sigaction now;
        sigaction(SIGXFSZ, nullptr, &now);
        sigset_t mask_after;
        sigprocmask(SIG_SETMASK, nullptr, &mask_after);
        int failed = 0;
        if (error != EFBIG) failed |= 1;
        if (now.sa_handler != count_size_signal) failed |= 2;
        if (!sigismember(&mask_after, SIGUSR1) || sigismember(&mask_after, SIGINT)) failed |= 4;
        if (size_signals_seen != 0) failed |= 8;
        return failed;
    });
    EXPECT_EQ(wrong, 0) << "1: not EFBIG, 2: handler replaced, 4: mask changed, 8: SIGXFSZ delivered";
    EXPECT_EQ(contents(), "earlier record\r\n");
}
TEST_F(RequestFileTest, AFileThisRunMadeAndCouldNotFillIsRemovedAgain) {
    // No room at all, and room for part of the record only.
    for (rlim_t room : {rlim_t{0}, rlim_t{100}}) {
        SCOPED_TRACE(room);
        answer_slots answers;
        fill(answers, {{handle, "no room"}});
        EXPECT_EQ(append_in_child(answers, [&] { limit_file_size(room); }), EFBIG);
        EXPECT_FALSE(exists(request_file_name));
    }
}

// What may have the name besides an ordinary file. None of them is written
// to, followed or changed; a FIFO must not stop the run either.
TEST_F(RequestFileTest, ANameThatIsNotAnOrdinaryFileIsRefusedAndLeftAsItWas) {
    const std::string kept = "someone else's file\n";
    {
        std::ofstream out("elsewhere", std::ios::binary);
        out << kept;
    }
    const struct {
        const char *name;
        int (*make)();  // puts it at the name; 0 or -1 as the system calls do
        int expected;
        mode_t type;  // what the name must still be afterwards
    } cases[] = {
        {"a link to another file", [] { return symlink("elsewhere", request_file_name); },
         REQUEST_SYMBOLIC_LINK, S_IFLNK},
        {"a dangling link", [] { return symlink("made-through-the-link", request_file_name); },
         REQUEST_SYMBOLIC_LINK, S_IFLNK},
        {"a link to a device", [] { return symlink("/dev/full", request_file_name); }, REQUEST_SYMBOLIC_LINK,
         S_IFLNK},
        {"a FIFO", [] { return mkfifo(request_file_name, 0666); }, REQUEST_NOT_ORDINARY, S_IFIFO},
        {"a directory", [] { return mkdir(request_file_name, 0777); }, REQUEST_NOT_ORDINARY, S_IFDIR},
        {"a socket",
         [] {
             int listener = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, request_file_name);
             int bound = bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
             close(listener);  // the socket's name stays
             return bound;
         },
         REQUEST_NOT_ORDINARY, S_IFSOCK},
        // The numbers of the system's "full" device, where every write fails.
        {"a device", [] { return mknod(request_file_name, S_IFCHR | 0666, makedev(1, 7)); },
         REQUEST_NOT_ORDINARY, S_IFCHR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make() != 0) {
            // Only root makes device nodes.
            ASSERT_TRUE(c.type == S_IFCHR && getuid() != 0) << std::strerror(errno);
            continue;
        }

        answer_slots answers;
        fill(answers, {{handle, "misled"}});
        EXPECT_EQ(append_request(answers), c.expected);
        struct stat after;
        ASSERT_EQ(lstat(request_file_name, &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
        // A directory must still be empty.
        EXPECT_EQ(c.type == S_IFDIR ? rmdir(request_file_name) : unlink(request_file_name), 0);

        std::ifstream other("elsewhere", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), kept);
        EXPECT_FALSE(exists("made-through-the-link"));
    }
}

// Another program's lock on the file: held by a descriptor of its own, so
// it stands against ours as another process's would.
struct held_lock {
    int fd;
    // Opens without O_CREAT, so the file must exist first, and takes the lock without waiting. A
    // failure throws, so a test cannot go on without the lock it counts on.
    explicit held_lock(const char *name) : fd(open(name, O_RDWR | O_CLOEXEC)) {
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("could not lock");
    }
    ~held_lock() { release(); }
    // Closing the descriptor drops the lock, unless a child forked meanwhile holds a copy. Setting
    // fd to -1 makes a second call do nothing, which lets a test release early and the destructor
    // follow.
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

TEST_F(RequestFileTest, ALockHeldPastTheWaitGivesUpAndWritesNothing) {
    write_file("earlier record\r\n", 0644);
    held_lock other(request_file_name);
    answer_slots answers;
    fill(answers, {{handle, "patient"}});
    EXPECT_EQ(append_request(answers), REQUEST_LOCKED);
    EXPECT_EQ(contents(), "earlier record\r\n");
    EXPECT_STREQ(request_failure_text(REQUEST_LOCKED), "the file is locked by another program");
}

TEST_F(RequestFileTest, ALockLetGoWithinTheWaitLetsTheRecordIn) {
    write_file("earlier record\r\n", 0644);
    held_lock other(request_file_name);
    std::thread letting_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.release();
    });
    answer_slots answers;
    fill(answers, {{handle, "patient"}});
    EXPECT_EQ(append_request(answers), 0);
    letting_go.join();
    EXPECT_EQ(contents(), "earlier record\r\n" + record_of(answers));
}

TEST_F(RequestFileTest, AFileRemovedWhileTheRunWaitsForItsLockIsNotWrittenTo) {
    // The holder takes the file away from the name, as a run does that made
    // the file and could not fill it.
    write_file("", 0644);
    held_lock other(request_file_name);
    std::thread removing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unlink(request_file_name);
        other.release();
    });
    answer_slots answers;
    fill(answers, {{handle, "late"}});
    EXPECT_EQ(append_request(answers), 0);
    removing.join();
    EXPECT_EQ(contents(), record_of(answers));
}

TEST_F(RequestFileTest, RunsFinishingTogetherNeverInterleaveTheirRecords) {
    constexpr int runs = 8, records_each = 40;
    std::vector<std::string> records;
    std::vector<pid_t> children;
    for (int r = 0; r < runs; ++r) {
        answer_slots answers;
        fill(answers, {{handle, "run " + std::to_string(r)},
                       {bbs_info_line_2, std::string(30, static_cast<char>('a' + r))}});
        records.push_back(record_of(answers));
        pid_t pid = fork();
        if (pid == 0) {
            for (int k = 0; k < records_each; ++k)
                if (append_request(answers) != 0) _exit(1);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every record in the file is one run's whole record.
    const std::string all = contents();
    size_t at = 0, found = 0;
    while (at < all.size()) {
        bool matched = false;
        for (const std::string &record : records) {
            if (all.compare(at, record.size(), record) == 0) {
                at += record.size();
                matched = true;
                ++found;
                break;
            }
        }
        ASSERT_TRUE(matched) << "a broken record at byte " << at;
    }
    EXPECT_EQ(found, static_cast<size_t>(runs * records_each));
}

}  // namespace
