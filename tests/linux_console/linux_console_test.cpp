// Both shipped programs on the Linux console, as a user at a real text
// console has them: a small virtual machine in VGA text mode, keys typed on
// its keyboard, its screen read back through the card, and the request
// file's bytes and the exit status reported by its init script.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "infoview/info_lines.h"
#include "reqform/questions.h"
#include "tests/linux_console/console_vm.h"

namespace {

using clock_type = std::chrono::steady_clock;

const dac_colour white{63, 63, 63};

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// tty1's text as the init script sent it, a row of 80 cells each, trailing
// blanks cut.
std::vector<std::string> screen_rows(const std::string &hex) {
    const std::string cells = from_hex(hex);
    std::vector<std::string> rows;
    for (size_t from = 0; from + 80 <= cells.size(); from += 80) {
        std::string row = cells.substr(from, 80);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

std::string shown(const std::vector<std::string> &rows) {
    std::string text;
    for (const std::string &row : rows) text += "|" + row + "\n";
    return text;
}

std::string listed(const std::set<dac_colour> &colours) {
    std::string text;
    for (const dac_colour &c : colours)
        text += " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    return text;
}

// The form's "handle" label, white once the form's opening fade is over.
bool form_is_up(const screen_picture &p) {
    return p.foreground(37, 3) == white;
}

// The colour line the init script prints once the program is gone: sixteen
// runs of four full blocks, each in its colour of the console's table now.
void expect_the_standard_table(const screen_picture &p) {
    const std::vector<dac_colour> &table = standard_console_colours();
    for (int c = 0; c < 16; ++c)
        for (int cell = 4 * c; cell < 4 * c + 4; ++cell) {
            const auto colours = p.cell_colours(cell, 23);
            ASSERT_EQ(colours.size(), 1u) << "cell " << cell << " of the colour line is not a full block";
            EXPECT_EQ(colours.begin()->first, table[static_cast<size_t>(c)]) << "colour " << c;
        }
}

class LinuxConsole : public ::testing::Test {
  protected:
    // Skips the test where no machine comes up; the caller returns then.
    void boot(const char *program, bool stdout_to_file = false) {
        const auto start = clock_type::now();
        vm_ = std::make_unique<console_vm>(console_vm_options{program, stdout_to_file, ""});
        if (!vm_->booted()) GTEST_SKIP() << vm_->skip_reason();
        std::printf("[ machine  ] %s: ready %.2f s after QEMU went (%s); %.2f s with the image made\n",
                    program, vm_->boot_seconds(), vm_->accel().c_str(), seconds_since(start));
        RecordProperty("accel", vm_->accel());
        RecordProperty("boot_ms", static_cast<int>(vm_->boot_seconds() * 1000));
        ASSERT_TRUE(vm_->wait_for("started", 10000)) << vm_->log();
        started_ = clock_type::now();
    }
    console_vm &vm() { return *vm_; }

    // Screendumps until one satisfies done, every one of them given to
    // each (when set) first; false when timeout_ms passes.
    bool watch(const std::function<bool(const screen_picture &)> &done, int timeout_ms,
               const std::function<void(const screen_picture &)> &each = nullptr) {
        const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (clock_type::now() < end) {
            screen_picture p = vm_->screendump();
            if (each) each(p);
            if (done(p)) return true;
        }
        return false;
    }

    // The form's opening fade watched until the form is up: the colours
    // its screendumps showed, and how many it took.
    void wait_for_the_form(std::set<dac_colour> *during = nullptr, int *pictures = nullptr) {
        int taken = 0;
        bool kept = false;
        ASSERT_TRUE(watch(form_is_up, 30000,
                          [&](const screen_picture &p) {
                              ++taken;
                              if (during && !form_is_up(p)) {
                                  const auto now = p.colours();
                                  during->insert(now.begin(), now.end());
                                  if (!kept && now.size() > 1 && p.foreground(37, 3) != dac_colour{0, 0, 0}) {
                                      vm_->keep_shot(p, "reqform-first-fade");
                                      kept = true;
                                  }
                              }
                          }))
            << "the form never came up\n"
            << vm_->log();
        if (pictures) *pictures = taken;
    }

    // Types an answer; where it starts with a key that echoes, waits for
    // that echo at the field's first cell before the rest: the field's dot
    // there inks two pixels, a letter far more.
    void answer(size_t q, const std::string &keys) {
        const question &k = questions[q];
        const char first = keys[0];
        if (first == '\r' || first == '{') {
            vm_->type(keys);
            return;
        }
        vm_->type(keys.substr(0, 1));
        ASSERT_TRUE(watch(
            [&](const screen_picture &p) {
                if (inked(p, k.column - 1, k.row - 1) < 8) return false;
                if (q == 0) first_echo_ = p.foreground(k.column - 1, k.row - 1);
                return true;
            },
            10000))
            << "question " << q + 1 << " never echoed its first key\n"
            << vm_->log();
        vm_->type(keys.substr(1));
    }

    // The pixels of a cell not in its background colour.
    static int inked(const screen_picture &p, int column, int row) {
        const auto colours = p.cell_colours(column, row);
        return p.cell_width() * p.cell_height() - colours.at(p.background(column, row));
    }

    std::unique_ptr<console_vm> vm_;
    clock_type::time_point started_;
    dac_colour first_echo_{-1, -1, -1};
};

TEST_F(LinuxConsole, ReqformTypedOnTheKeyboardAppendsItsRecordAndEndsWithItsCredit) {
    boot("reqform");
    if (IsSkipped() || HasFatalFailure()) return;
    std::set<dac_colour> fade_colours;
    int pictures = 0;
    wait_for_the_form(&fade_colours, &pictures);
    if (HasFatalFailure()) return;
    std::printf("[ observed ] the opening fade: %d screendumps, %zu colours:%s\n", pictures,
                fade_colours.size(), listed(fade_colours).c_str());
    vm().keep_shot(vm().screendump(), "reqform-form");

    const std::vector<std::string> keys = {
        "nightowk\bl\r",  // a typo put right
        "Mira\r",         // capitals through Shift
        "owl@example.org\r",
        "fishnet\r",
        "555-0199\r",  // asked, never written
        "open 23h-7h\r",
        "gone{left}late\r",  // the arrow's 0 byte ends the answer
        "2 nodes\r",
        "x\r",
        "{up}\r",  // an arrow in a box leaves it empty
        "\r",
        "x\r",
        "\r",
    };
    for (size_t q = 0; q < ANSWER_COUNT; ++q) {
        answer(q, keys[q]);
        if (HasFatalFailure()) return;
    }

    // The thank-you picture, held for 4.5 s after the fade to white and
    // its own fade-in, for whoever keeps the screendumps.
    if (std::getenv("LINUX_CONSOLE_SHOTS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        vm().keep_shot(vm().screendump(), "reqform-thank-you");
    }
    std::string status, final_screen, record;
    std::cout << "[ observed ] the first answer's echo in " << first_echo_ << "\n";
    ASSERT_TRUE(vm().wait_for("exit", 60000, &status)) << vm().log();
    std::printf("[ observed ] the form ran %.1f s from its start\n", seconds_since(started_));
    EXPECT_EQ(status, "0");
    ASSERT_TRUE(vm().wait_for("final", 10000, &final_screen)) << vm().log();
    const std::vector<std::string> left = screen_rows(final_screen);
    std::vector<std::string> want(25);
    want[0] = "coding by jq of tarnix";
    EXPECT_EQ(left, want) << shown(left);
    ASSERT_TRUE(vm().wait_for("file", 10000, &record)) << vm().log();
    EXPECT_EQ(from_hex(record),
              ".,z%@Q$ misc info $Q@%z,.\r\n"
              "\r\n"
              "handle              : nightowl             \r\n"
              "real name           : Mira                 \r\n"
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
              "[ ] 10-20 line ascii logo\r\n");
    ASSERT_TRUE(vm().wait_for("shown", 10000)) << vm().log();
    const screen_picture end = vm().screendump();
    vm().keep_shot(end, "reqform-end");
    expect_the_standard_table(end);
}

// The show where nothing plays sound: no card, no sound server. It says so
// in its one line and runs its whole show silently to its credit. On the
// console the line lasts only until the show's first clear, which comes in
// the same write, so no screen ever shows it: where standard output goes
// to a file, the file has it.
struct show_case {
    const char *name;
    bool stdout_to_file;
};

void PrintTo(const show_case &c, std::ostream *out) {
    *out << c.name;
}

class InfoviewOnTheConsole : public LinuxConsole, public ::testing::WithParamInterface<show_case> {};

TEST_P(InfoviewOnTheConsole, RunsItsShowSilentlyToTheCredit) {
    boot("infoview", GetParam().stdout_to_file);
    if (IsSkipped() || HasFatalFailure()) return;
    bool kept = false;
    std::string status, final_screen;
    // A few pictures of the show on the way, for a person to look at.
    for (int look = 0; look < 3 && !vm().wait_for("exit", 8000, &status); ++look) {
        vm().keep_shot(vm().screendump(),
                       std::string("infoview-") + GetParam().name + "-" + std::to_string(look));
        kept = true;
    }
    if (status.empty()) {
        ASSERT_TRUE(vm().wait_for("exit", 300000, &status)) << vm().log();
    }
    std::printf("[ observed ] the show ran %.1f s\n", seconds_since(started_));
    EXPECT_TRUE(kept) << "the show was over within 8 s";
    EXPECT_EQ(status, "0");

    ASSERT_TRUE(vm().wait_for("final", 10000, &final_screen)) << vm().log();
    const std::vector<std::string> left = screen_rows(final_screen);
    std::string credit;
    for (const char *p = closing_credit; *p; ++p)
        credit += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    std::vector<std::string> want(25);
    if (GetParam().stdout_to_file) {
        std::string out;
        ASSERT_TRUE(vm().wait_for("stdout", 10000, &out)) << vm().log();
        const std::string bytes = from_hex(out);
        const std::string line = std::string(no_sound_line) + "\r\n";
        EXPECT_EQ(bytes.substr(0, line.size()), line);
        ASSERT_GE(bytes.size(), credit.size());
        EXPECT_EQ(bytes.substr(bytes.size() - credit.size()), credit);
    } else {
        const std::string text = closing_credit;
        want[0] = text.substr(0, 37);
        want[1] = text.substr(38, 28);
    }
    EXPECT_EQ(left, want) << shown(left);

    ASSERT_TRUE(vm().wait_for("shown", 10000)) << vm().log();
    const screen_picture end = vm().screendump();
    vm().keep_shot(end, std::string("infoview-") + GetParam().name + "-end");
    expect_the_standard_table(end);
}

INSTANTIATE_TEST_SUITE_P(Output, InfoviewOnTheConsole,
                         ::testing::Values(show_case{"on_the_console", false}, show_case{"to_a_file", true}),
                         [](const ::testing::TestParamInfo<show_case> &info) { return info.param.name; });

// The form broken off while a field waits, by the user's Ctrl-C or by a
// SIGTERM from elsewhere: no record, and the console's colours as they
// were for whatever runs next.
struct ending {
    const char *name;
    bool by_key;  // Ctrl-C on the keyboard; else SIGTERM through the init script
    int status;
};

void PrintTo(const ending &e, std::ostream *out) {
    *out << e.name;
}

class ReqformBrokenOff : public LinuxConsole, public ::testing::WithParamInterface<ending> {};

TEST_P(ReqformBrokenOff, WhileAFieldWaitsLeavesNoRecordAndTheConsolesColours) {
    boot("reqform");
    if (IsSkipped() || HasFatalFailure()) return;
    wait_for_the_form();
    if (HasFatalFailure()) return;
    answer(0, "half");
    if (HasFatalFailure()) return;
    if (GetParam().by_key) {
        vm().press("ctrl-c");
    } else {
        vm().tell("term");
    }
    std::string status, final_screen;
    ASSERT_TRUE(vm().wait_for("exit", 10000, &status)) << vm().log();
    EXPECT_EQ(status, std::to_string(GetParam().status));
    ASSERT_TRUE(vm().wait_for("final", 10000, &final_screen)) << vm().log();
    std::printf("[ observed ] the screen it left:\n%s", shown(screen_rows(final_screen)).c_str());
    EXPECT_TRUE(vm().wait_for("nofile", 10000)) << vm().log();
    ASSERT_TRUE(vm().wait_for("shown", 10000)) << vm().log();
    const screen_picture end = vm().screendump();
    vm().keep_shot(end, std::string("reqform-") + GetParam().name);
    expect_the_standard_table(end);
}

INSTANTIATE_TEST_SUITE_P(Endings, ReqformBrokenOff,
                         ::testing::Values(ending{"ctrl_c", true, 128 + SIGINT},
                                           ending{"sigterm", false, 128 + SIGTERM}),
                         [](const ::testing::TestParamInfo<ending> &info) { return info.param.name; });

// The form's first fade goes through the console's own colour table, as
// through the card's: the lines already on the screen fade with it, through
// colours the sixteen standard ones are not.
TEST_F(LinuxConsole, TheFirstFadeTakesTheUsersOwnLinesThroughColoursOffTheTable) {
    boot("reqform");
    if (IsSkipped() || HasFatalFailure()) return;
    std::set<dac_colour> history;
    ASSERT_TRUE(watch(form_is_up, 30000, [&](const screen_picture &p) {
        if (form_is_up(p)) return;
        const auto now = p.colours_in_rows(0, 5);
        history.insert(now.begin(), now.end());
    })) << vm().log();
    bool off_the_table = false;
    for (const dac_colour &c : history) off_the_table = off_the_table || !is_standard_colour(c);
    EXPECT_TRUE(off_the_table) << "the history rows showed only:" << listed(history);
}

// The console's table is put back as it was however the form ends: at its
// end, and broken off in the middle of a fade.
class ReqformEndsMidFade : public LinuxConsole, public ::testing::WithParamInterface<ending> {};

TEST_P(ReqformEndsMidFade, TheColourLineShowsTheConsolesOwnTable) {
    boot("reqform");
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string how = GetParam().name;
    if (how == "whole_form") {
        wait_for_the_form();
        if (HasFatalFailure()) return;
        for (size_t q = 0; q < ANSWER_COUNT; ++q) vm().type("\r");
    } else {
        // Broken off once a screendump shows the palette off its table.
        ASSERT_TRUE(watch(
            [](const screen_picture &p) {
                for (const dac_colour &c : p.colours())
                    if (!is_standard_colour(c)) return true;
                return false;
            },
            30000))
            << "no colour off the table in the first fade";
        if (GetParam().by_key) {
            vm().press("ctrl-c");
        } else {
            vm().tell("term");
        }
    }
    std::string status;
    ASSERT_TRUE(vm().wait_for("exit", 60000, &status)) << vm().log();
    EXPECT_EQ(status, std::to_string(GetParam().status));
    ASSERT_TRUE(vm().wait_for("shown", 10000)) << vm().log();
    expect_the_standard_table(vm().screendump());
}

INSTANTIATE_TEST_SUITE_P(Endings, ReqformEndsMidFade,
                         ::testing::Values(ending{"whole_form", false, 0},
                                           ending{"ctrl_c", true, 128 + SIGINT},
                                           ending{"sigterm", false, 128 + SIGTERM}),
                         [](const ::testing::TestParamInfo<ending> &info) { return info.param.name; });

}  // namespace
