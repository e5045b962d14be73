// The real reqform in a pseudo-terminal, read back through a terminal
// emulator, with the answers typed as a person types them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reqform/questions.h"
#include "reqform/request_file.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

namespace {

bool dark(const rgb &c) {
    return std::max({c.r, c.g, c.b}) <= 0x10;
}
// What a picture's first sighting may show: a fade pass lasts about 5 ms,
// and a busy machine may read several passes at once, so "still far from
// its own colour" rather than exactly the first pass.
bool mostly_dark(const rgb &c) {
    return std::max({c.r, c.g, c.b}) <= 0x60;
}
bool mostly_white(const rgb &c) {
    return std::min({c.r, c.g, c.b}) >= 0xA0;
}
const rgb light_grey{0xAA, 0xAA, 0xAA};
const rgb full_white{0xFF, 0xFF, 0xFF};
const rgb black{0, 0, 0};
const rgb dark_grey{0x55, 0x55, 0x55};

const std::string backspace = "\x7f";
const std::string enter = "\r";

// A fresh directory for the program to run in, open to the ordinary user.
struct run_directory : scratch_dir {
    run_directory() : scratch_dir("reqform-run") { chmod(path.c_str(), 0777); }
    std::string read(const std::string &name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string &name) const { return access(file(name).c_str(), F_OK) == 0; }
};

session_options options_in(const run_directory &dir) {
    session_options o;
    o.argv = {REQFORM_FAST_PATH};
    o.cwd = dir.path;
    return o;
}

std::string prompt_row(const terminal_session &s) {
    return s.text(PROMPT_ROW);
}

// Waits until question q waits at its field with its prompt shown.
::testing::AssertionResult wait_for_question(terminal_session &s, size_t q, int timeout_ms = 5000) {
    const question &k = questions[q];
    const std::string prompt = k.prompt;
    bool ok = s.wait_until(
        [&] {
            return s.cursor_column() == k.column && s.cursor_row() == k.row &&
                   prompt_row(s).compare(0, prompt.size(), prompt) == 0;
        },
        timeout_ms);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "question " << q + 1 << " never came; cursor at "
                                         << s.cursor_column() << "," << s.cursor_row() << "; screen:\n"
                                         << s.screen_text();
}

// Answers every question with the keys given, each once its field waits.
void answer_all(terminal_session &s, const std::vector<std::string> &keys) {
    for (size_t q = 0; q < ANSWER_COUNT; ++q) {
        ASSERT_TRUE(wait_for_question(s, q));
        s.type(keys[q]);
    }
}

TEST(ReqformE2e, ARequestTypedAsAPersonTypesIt) {
    run_directory dir;
    // On the real clock: the first look at each picture must catch its fade
    // at the start, and a fade twenty times faster is over before a loaded
    // machine reads the frame that put the picture.
    session_options o = options_in(dir);
    o.argv = {REQFORM_PATH};
    terminal_session s(o);

    // The form comes up out of black: the first time its label is seen, it
    // is still dark, and then it reaches its own colours. The label's "h" is
    // one of its white letters: light grey is only a step on its way there.
    bool seen = false, first_seen_dark = false;
    ASSERT_TRUE(s.wait_until(
        [&] {
            if (s.glyph(38, 4) != U'h') return false;
            if (!seen) first_seen_dark = mostly_dark(s.foreground(38, 4));
            seen = true;
            return s.foreground(38, 4) == full_white;
        },
        5000))
        << s.screen_text();
    EXPECT_TRUE(first_seen_dark);

    const std::vector<std::string> keys = {
        "nightowk" + backspace + "l" + enter,  // a typo put right
        "m\xC3\xA9ri" + enter,                 // an accented letter, stored as code page 437
        "owl@example.org" + enter,
        "fishnet" + enter,
        "555-0199" + enter,  // asked, never written
        "open 23h-7h" + enter,
        "gone\x1b[Dlate" + enter,  // an arrow's 0 byte ends the answer
        "2 nodes" + enter,
        "x" + enter,
        "\x1b[A" + enter,  // an arrow in a box leaves it empty
        enter,
        "x" + enter,
        enter,
    };
    for (size_t q = 0; q < ANSWER_COUNT; ++q) {
        ASSERT_TRUE(wait_for_question(s, q));
        if (q == 1) {
            // The first answer's echo: light grey on black, the dots after it white.
            EXPECT_EQ(s.glyph(46, 4), U'n');
            EXPECT_EQ(s.foreground(46, 4), light_grey);
            EXPECT_EQ(s.background(46, 4), black);
            EXPECT_EQ(s.glyph(53, 4), U'l');
            EXPECT_EQ(s.glyph(54, 4), U'\u00B7');
            EXPECT_EQ(s.foreground(54, 4), full_white);
        }
        if (q == 7) {
            // The arrow's 0 byte is a blank and its scan code a "K".
            std::u32string shown;
            for (int c = 39; c <= 48; ++c) shown += s.glyph(c, 10);
            EXPECT_EQ(shown, U"gone Klate");
        }
        if (q == 8) {
            // The shorter prompt leaves the end of the longer one before it.
            EXPECT_EQ(prompt_row(s),
                      "enter an 'x' in ONE box only -- please!!!ynes --" + std::string(32, ' '));
            EXPECT_EQ(s.foreground(1, PROMPT_ROW), full_white);
            EXPECT_EQ(s.foreground(42, PROMPT_ROW), light_grey);
        }
        s.type(keys[q]);
    }

    // Then to white, the thank-you picture out of white, black, the credit.
    ASSERT_TRUE(s.wait_until(
        [&] { return mostly_white(s.background(40, 10)) && mostly_white(s.foreground(38, 4)); }, 5000))
        << s.screen_text();
    seen = false;
    bool first_seen_white = false;
    ASSERT_TRUE(s.wait_until(
        [&] {
            if (!s.screen_contains("ohkay bitch ... i'll make this quick!")) return false;
            if (!seen) first_seen_white = mostly_white(s.background(40, 10));
            seen = true;
            return s.background(40, 10) == black && s.foreground(39, 16) == dark_grey;
        },
        5000))
        << s.screen_text();
    EXPECT_TRUE(first_seen_white);
    EXPECT_TRUE(s.screen_contains("-- OR EMAiL ME AT --"));
    ASSERT_TRUE(s.wait_until([&] { return mostly_dark(s.foreground(39, 16)); }, 8000)) << s.screen_text();
    seen = false;
    bool credit_first_dark = false;
    ASSERT_TRUE(s.wait_until(
        [&] {
            if (s.text(1).compare(0, 22, "coding by jq of tarnix") != 0) return false;
            if (!seen) credit_first_dark = mostly_dark(s.foreground(1, 1));
            seen = true;
            return !dark(s.foreground(1, 1)) && s.cursor_visible() && s.cursor_column() == 1 &&
                   s.cursor_row() == 2;
        },
        5000))
        << s.screen_text();
    EXPECT_TRUE(credit_first_dark);

    ASSERT_TRUE(s.wait_exit(5000));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());

    const std::string expected =
        ".,z%@Q$ misc info $Q@%z,.\r\n"
        "\r\n"
        "handle              : nightowl             \r\n"
        "real name           : m\x82ri                 \r\n"
        "inet address        : owl@example.org     \r\n"
        "bbs name            :              fishnet\r\n"
        ".,z%@Q$ bbs info mang! $Q@%z,.\r\n"
        "\r\n"
        "open 23h-7h      \r\n"
        "gone             \r\n"
        "2 nodes          \r\n"
        "\r\n"
        ".,z%@Q$ product(s) $Q@%z,.\r\n"
        "[ ] ascii\r\n"
        "[x] ansi\r\n"
        "\r\n"
        "[ ] 20-25 line ansi logo\r\n"
        "[x] 35-40 line ansi logo\r\n"
        "[ ] 10-20 line ascii logo\r\n";
    EXPECT_EQ(dir.read("zk-req.REQ!"), expected);
}

// Ctrl-C typed: the program ends as the break ends it, leaves no record and
// gives the terminal back as it was, the cursor shown.
void expect_broken_off(terminal_session &s, const run_directory &dir) {
    s.type("\x03");
    ASSERT_TRUE(s.wait_exit(3000));
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    EXPECT_FALSE(dir.exists("zk-req.REQ!"));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.pen_is_default());
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

TEST(ReqformE2e, CtrlCWhileAFieldWaitsWritesNothingAndGivesTheTerminalBack) {
    run_directory dir;
    terminal_session s(options_in(dir));
    ASSERT_TRUE(wait_for_question(s, 0));
    s.type("half an answ");
    ASSERT_TRUE(s.wait_until([&] { return s.glyph(57, 4) == U'w'; }, 3000)) << s.screen_text();
    expect_broken_off(s, dir);
}

TEST(ReqformE2e, CtrlCWhileTheThankYouPageIsHeldWritesNothing) {
    run_directory dir;
    terminal_session s(options_in(dir));
    answer_all(s, std::vector<std::string>(ANSWER_COUNT, enter));
    ASSERT_TRUE(
        s.wait_until([&] { return s.background(40, 10) == black && s.screen_contains("send to:"); }, 5000))
        << s.screen_text();
    expect_broken_off(s, dir);
}

TEST(ReqformE2e, AReadOnlyRequestFileIsLeftAloneAndTheUserIsTold) {
    run_directory dir;
    {
        std::ofstream out(dir.file("zk-req.REQ!"), std::ios::binary);
        out << "an old request\r\n\x1A";
    }
    chmod(dir.file("zk-req.REQ!").c_str(), 0444);
    session_options o = options_in(dir);
    // Root writes read-only files anyway, so this run is an ordinary user's.
    o.as_nobody = true;
    terminal_session s(o);
    answer_all(s, std::vector<std::string>(ANSWER_COUNT, enter));
    ASSERT_TRUE(s.wait_exit(15000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(dir.read("zk-req.REQ!"), "an old request\r\n\x1A");
    EXPECT_NE(s.output().find("reqform: could not save your request to zk-req.REQ!: Permission denied\r\n"),
              std::string::npos);
    EXPECT_TRUE(s.screen_contains("reqform: could not save your request to zk-req.REQ!: Permission denied"));
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

TEST(ReqformE2e, ARedirectedStandardOutputGetsTheCreditAndTheScreenStaysBlank) {
    run_directory dir;
    session_options o = options_in(dir);
    o.stdout_path = dir.file("credit.txt");
    terminal_session s(o);
    answer_all(s, std::vector<std::string>(ANSWER_COUNT, enter));
    ASSERT_TRUE(s.wait_exit(15000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(dir.read("credit.txt"), "coding by jq of tarnix\r\n");
    EXPECT_FALSE(s.screen_contains("coding by jq"));
    EXPECT_EQ(dir.read("zk-req.REQ!").size(), 430u);
}

// What may stand at the request file's name when a run ends, each run
// through the real program: the file afterwards (its kind and bytes), the
// message and the exit status, and the terminal given back every time.
struct file_situation {
    run_directory dir;
    std::string cwd = dir.path;  // where the program runs
    int held = -1;               // a lock the test holds on the request file
    std::string disk;            // a small file system mounted for the run
    bool without_locks = false;  // the program's every flock fails

    ~file_situation() {
        if (held >= 0) close(held);
        if (!disk.empty()) umount2(disk.c_str(), MNT_DETACH);
        chmod(dir.path.c_str(), 0700);
    }
    std::string name() const { return cwd + "/zk-req.REQ!"; }
    void write(const std::string &path, const std::string &bytes, mode_t mode = 0644) const {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()))
            << std::strerror(errno);
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    void hold_lock() {
        held = open(name().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    // A 64 KiB file system of the test's own to run in, mounted in a mount
    // namespace of its own so that nothing outside the test sees it.
    void mount_small_disk() {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        disk = dir.file("disk");
        ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
        ASSERT_EQ(mount("reqform-test", disk.c_str(), "tmpfs", 0, "size=64k,mode=0777"), 0)
            << std::strerror(errno);
        cwd = disk;
    }
    // Fills it up to the last byte.
    void fill_disk() const {
        int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string page(4096, 'f');
        while (::write(fd, page.data(), page.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }
};

const std::string an_earlier_request = "an old request\r\n\x1A";
// Ends 100 bytes short of a whole page, so that on the full disk the first
// 100 bytes of the record still fit in its last page and the rest does not.
const std::string an_earlier_long_request(4096 - 100, 'o');

struct file_case {
    const char *id;
    const std::string *earlier;  // an ordinary request file there before, or none
    mode_t mode;                 // of that file
    bool on_a_full_disk;
    void (*prepare)(file_situation &);
    const char *reason;  // the message's reason; null: saved
    long size_limit;     // past the earlier file's end; none: no limit
    bool as_nobody;
    void (*at_credit)(file_situation &, terminal_session &);
    void (*check)(const file_situation &);
};
const long none = LONG_MIN;

void write_elsewhere(const file_situation &f) {
    f.write(f.dir.file("elsewhere"), "someone else's file\n");
}
void elsewhere_unchanged(const file_situation &f) {
    EXPECT_EQ(f.dir.read("elsewhere"), "someone else's file\n");
    EXPECT_FALSE(f.dir.exists("made-through-the-link"));
}

void no_locks(file_situation &f) {
    f.without_locks = true;
}

const file_case file_cases[] = {
    // id, earlier file and its mode, on a full disk, prepare, reason, size limit, as nobody, at credit, check
    {"no_file_yet", nullptr, 0, false, nullptr, nullptr, none, false, nullptr, nullptr},
    {"an_earlier_file_ending_in_ctrl_z", &an_earlier_request, 0644, false, nullptr, nullptr, none, false,
     nullptr, nullptr},
    {"a_directory_reached_through_a_link", &an_earlier_request, 0644, false,
     [](file_situation &f) {
         ASSERT_EQ(symlink(f.dir.path.c_str(), f.dir.file("via").c_str()), 0);
         f.cwd = f.dir.file("via");
     },
     nullptr, none, false, nullptr, nullptr},
    {"a_fifo", nullptr, 0, false, [](file_situation &f) { ASSERT_EQ(mkfifo(f.name().c_str(), 0666), 0); },
     "not an ordinary file", none, false, nullptr, nullptr},
    {"a_link_to_another_file", nullptr, 0, false,
     [](file_situation &f) {
         write_elsewhere(f);
         ASSERT_EQ(symlink("elsewhere", f.name().c_str()), 0);
     },
     "the name is a symbolic link, which is not followed", none, false, nullptr, elsewhere_unchanged},
    {"a_dangling_link", nullptr, 0, false,
     [](file_situation &f) {
         write_elsewhere(f);
         ASSERT_EQ(symlink("made-through-the-link", f.name().c_str()), 0);
     },
     "the name is a symbolic link, which is not followed", none, false, nullptr, elsewhere_unchanged},
    // A read-only file as an ordinary user is the test above.
    {"a_write_only_file", &an_earlier_request, 0222, false, nullptr, "Permission denied", none, true, nullptr,
     nullptr},
    {"a_read_only_directory", nullptr, 0, false,
     [](file_situation &f) { ASSERT_EQ(chmod(f.dir.path.c_str(), 0555), 0); }, "Permission denied", none,
     true, nullptr, nullptr},
    {"a_lock_held_by_another_program", &an_earlier_request, 0644, false,
     [](file_situation &f) { f.hold_lock(); }, "the file is locked by another program", none, false, nullptr,
     nullptr},
    {"a_lock_let_go_within_the_wait", &an_earlier_request, 0644, false,
     [](file_situation &f) { f.hold_lock(); }, nullptr, none, false,
     [](file_situation &f, terminal_session &s) {
         s.pump(1000);
         close(f.held);
         f.held = -1;
     },
     nullptr},
    {"a_size_limit_inside_the_record", &an_earlier_request, 0644, false, nullptr, "File too large", 100,
     false, nullptr, nullptr},
    {"a_size_limit_at_the_file_s_size", &an_earlier_request, 0644, false, nullptr, "File too large", 0, false,
     nullptr, nullptr},
    {"a_size_limit_below_the_file_s_size", &an_earlier_request, 0644, false, nullptr, "File too large", -5,
     false, nullptr, nullptr},
    {"a_full_disk_and_no_file_yet", nullptr, 0, true, nullptr, "No space left on device", none, false,
     nullptr, nullptr},
    {"a_full_disk_and_an_earlier_file", &an_earlier_long_request, 0644, true, nullptr,
     "No space left on device", none, false, nullptr, nullptr},
    // A file system without locks: the record still goes in, and one that
    // does not fit is taken back all the same. The lock the test holds is
    // one the program's flock cannot see, so that row also shows the
    // preloaded flock is the one the program calls.
    {"no_locks_and_no_file_yet", nullptr, 0, false, no_locks, nullptr, none, false, nullptr, nullptr},
    {"no_locks_and_a_lock_nobody_can_see", &an_earlier_request, 0644, false,
     [](file_situation &f) {
         f.hold_lock();
         no_locks(f);
     },
     nullptr, none, false, nullptr, nullptr},
    {"no_locks_and_a_size_limit_inside_the_record", &an_earlier_request, 0644, false, no_locks,
     "File too large", 100, false, nullptr, nullptr},
    {"no_locks_and_a_full_disk_and_no_file_yet", nullptr, 0, true, no_locks, "No space left on device", none,
     false, nullptr, nullptr},
    {"no_locks_and_a_full_disk_and_an_earlier_file", &an_earlier_long_request, 0644, true, no_locks,
     "No space left on device", none, false, nullptr, nullptr},
};

void PrintTo(const file_case &c, std::ostream *out) {
    *out << c.id;
}

struct RequestFileE2e : ::testing::TestWithParam<file_case> {};

std::string read_path(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kind of thing at a path, without following a link; 0 when nothing.
mode_t kind_at(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

TEST_P(RequestFileE2e, TheFileEndsWholeOrAsItWasAndTheUserIsTold) {
    const file_case &c = GetParam();
    file_situation f;
    if (c.on_a_full_disk) {
        f.mount_small_disk();
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    }
    if (c.earlier) f.write(f.name(), *c.earlier, c.mode);
    if (c.on_a_full_disk) f.fill_disk();
    if (c.prepare) c.prepare(f);
    if (::testing::Test::HasFatalFailure()) return;
    const mode_t kind_before = kind_at(f.name());

    session_options o;
    if (c.size_limit != none)
        o.argv = {"/usr/bin/prlimit", "--fsize=" + std::to_string(long(c.earlier->size()) + c.size_limit),
                  "--"};
    o.argv.push_back(REQFORM_FAST_PATH);
    o.cwd = f.cwd;
    o.as_nobody = c.as_nobody;
    if (f.without_locks) {
        // A sanitizer's runtime wants to be loaded first; here it cannot be.
        const char *asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_options = (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
        o.env = {std::string("LD_PRELOAD=") + NO_FILE_LOCKS_PATH, "ASAN_OPTIONS=" + asan_options};
    }
    terminal_session s(o);
    std::vector<std::string> keys(ANSWER_COUNT, enter);
    keys[0] = "owl" + enter;
    answer_all(s, keys);
    if (c.at_credit) {
        ASSERT_TRUE(
            s.wait_until([&] { return s.text(1).compare(0, 22, "coding by jq of tarnix") == 0; }, 15000))
            << s.screen_text();
        c.at_credit(f, s);
    }
    // The whole form after the last answer takes some 5 s, the lock's wait 5 s more.
    ASSERT_TRUE(s.wait_exit(30000)) << s.screen_text();

    const std::string message = "reqform: could not save your request to zk-req.REQ!: ";
    if (c.reason) {
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_NE(s.output().find(message + c.reason + "\r\n"), std::string::npos)
            << s.output().substr(s.output().size() > 300 ? s.output().size() - 300 : 0);
    } else {
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_EQ(s.output().find(message), std::string::npos);
    }
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());

    answer_slots answers = {};
    std::memcpy(answers[handle], "owl", 3);
    char record[REQUEST_RECORD_CAP];
    const std::string saved(record, build_request(answers, record));
    const std::string before = c.earlier ? *c.earlier : "";
    if (!c.reason) {
        EXPECT_EQ(kind_at(f.name()), mode_t{S_IFREG});
        EXPECT_EQ(read_path(f.name()), before + saved);
    } else {
        // Whatever had the name still has it, not a byte more.
        EXPECT_EQ(kind_at(f.name()), kind_before);
        if (kind_before == S_IFREG) {
            EXPECT_EQ(read_path(f.name()), before);
        }
    }
    if (c.check) c.check(f);
}

INSTANTIATE_TEST_SUITE_P(FileSituations, RequestFileE2e, ::testing::ValuesIn(file_cases),
                         [](const ::testing::TestParamInfo<file_case> &p) {
                             return std::string(p.param.id);
                         });

// Typed into a field over a slow link: a character whose bytes come 60 ms
// apart is kept, the terminal's answers (an OSC colour report, a graphics
// reply, a DCS reply and a colour report each ended by a lone Esc, a
// device-attributes answer split after its start) type nothing, and five
// refused characters in one read ring five times.
TEST(ReqformE2e, SlowCharactersAndAnswersInAField) {
    run_directory dir;
    // The gaps are the point: on the real clock, as a slow link has them.
    session_options o = options_in(dir);
    o.argv = {REQFORM_PATH};
    // The answers here are the test's: a terminal's own, to the frames'
    // questions, would land inside the one split across the pause.
    o.answers = false;
    terminal_session s(o);
    ASSERT_TRUE(wait_for_question(s, 0));
    s.type("a");
    for (const char *part : {"\xe2", "\x80", "\x94"}) {
        s.pump(60);
        s.type(part);
    }
    // Answers ended every way: ST, a lone Esc before the next answer (urxvt),
    // and one split across a pause.
    s.type(
        "b\x1b]11;rgb:ffff/ffff/dddd\x1b\\\x1b_Gi=31;OK\x1b\\\x1bP1$r2 q\x1b\x1b]4;1;rgb:0/0/0\x1b\x1b[?6");
    s.pump(200);
    s.type("2;22cc");
    ASSERT_TRUE(s.wait_until([&] { return s.glyph(50, 4) == U'c'; }, 3000)) << s.screen_text();
    std::u32string shown;
    for (int c = 46; c <= 51; ++c) shown += s.glyph(c, 4);
    EXPECT_EQ(shown, U"a--bc\u00B7");
    EXPECT_EQ(s.cursor_row(), 4) << "nothing typed Enter or moved the echo";

    auto bells = [&] { return std::count(s.output().begin(), s.output().end(), '\a'); };
    const auto before = bells();
    s.type("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\x80\xff");  // three without spelling, two no UTF-8
    EXPECT_TRUE(s.wait_until([&] { return bells() - before >= 5; }, 3000));
    s.pump(100);
    EXPECT_EQ(bells() - before, 5);
    expect_broken_off(s, dir);
}

}  // namespace
