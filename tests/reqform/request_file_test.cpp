// The request record's bytes, and appending it to the request file.
#include "reqform/request_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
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

TEST(request_record, bytes_from_a_table_of_answer_sets) {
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

TEST(request_record, the_board_number_is_never_written) {
    answer_slots answers;
    fill(answers, {{bbs_number, "555-0199"}});
    EXPECT_EQ(record_of(answers), join_crlf(empty_lines));
}

TEST(request_record, slots_with_no_terminator_still_give_a_whole_record_within_its_bounds) {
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
struct request_file_test : ::testing::Test {
    scratch_dir dir{"reqform-file"};
    working_in here{dir};

    static std::string contents() {
        std::ifstream in(request_file_name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write_file(const std::string &bytes, mode_t mode) {
        int fd = open(request_file_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    // Runs append_request in a child process, so that limits and user
    // changes stay there; returns what it returned.
    template <typename Prepare>
    static int append_in_child(const answer_slots &answers, Prepare prepare) {
        pid_t pid = fork();
        if (pid == 0) {
            prepare();
            _exit(append_request(answers));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(request_file_test, the_first_run_creates_the_file_and_later_runs_append_directly_after) {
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

TEST_F(request_file_test, a_file_ending_in_ctrl_z_keeps_it_and_the_record_follows) {
    write_file("old request\r\n\x1A", 0644);
    answer_slots answers;
    fill(answers, {});
    EXPECT_EQ(append_request(answers), 0);
    EXPECT_EQ(contents(), "old request\r\n\x1A" + record_of(answers));
}

TEST_F(request_file_test, a_read_only_file_gets_no_record_for_an_ordinary_user) {
    write_file("kept\r\n", 0444);
    // Root may write a read-only file, so the run is made as nobody, in a
    // directory nobody may enter.
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    answer_slots answers;
    fill(answers, {{handle, "nobody"}});
    int error = append_in_child(answers, [] {
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(255);
    });
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(contents(), "kept\r\n");
}

TEST_F(request_file_test, a_disk_that_fills_up_mid_record_leaves_the_file_as_it_was) {
    const std::string before = "earlier record\r\n";
    write_file(before, 0644);
    answer_slots answers;
    fill(answers, {{handle, "too late"}});
    // A file size limit 100 bytes past the end makes the kernel accept only
    // part of the record, then refuse the rest: what a full disk does.
    int error = append_in_child(answers, [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {before.size() + 100, before.size() + 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(255);
    });
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(contents(), before);
}

TEST_F(request_file_test, a_device_that_takes_nothing_is_reported) {
    ASSERT_EQ(symlink("/dev/full", request_file_name), 0);
    answer_slots answers;
    fill(answers, {});
    EXPECT_EQ(append_request(answers), ENOSPC);
}

TEST_F(request_file_test, runs_finishing_together_never_interleave_their_records) {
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
