// The link's state machine from tables of events: answers on time, late,
// repeated, slow, missing from some point on, and a terminal that does not
// read; the state each sequence leaves, and what may go then.
#include "console/link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a link as the console does: frames handed and written whole, each
// with a question at its end while one may go, answers as they come.
struct driver {
    terminal_link l;
    uint64_t now = 0;
    unsigned asked = 0, questions = 0;  // questions sent, and not yet answered by the script

    explicit driver(start_answers start) { link_open(l, start, now); }

    void frame(size_t bytes = 600) {
        const bool ask = link_may_ask(l, now, bytes);
        const uint64_t before = link_paced_bytes(l);
        if (ask) link_question_handed(l, bytes);
        link_handed(l, bytes);
        if (ask) link_asked(l, before + bytes, now, true);
        link_wrote(l, bytes, bytes, now);
        asked += ask;
        questions += ask;
    }
    void answer(unsigned times = 1) {
        for (unsigned i = 0; i < times; ++i) link_answered(l, now);
        if (questions) --questions;
    }
    void after(uint64_t ms) {
        now += ms * 1000;
        link_tick(l, now);
    }
    // Frames every 20 ms, each answered `delay_ms` after it went (0: at
    // once), for `count` frames.
    void run(int count, uint64_t delay_ms, unsigned repeats = 1) {
        for (int i = 0; i < count; ++i) {
            frame();
            if (delay_ms == 0) {
                if (questions) answer(repeats);
                after(20);
            } else {
                after(delay_ms);
                while (questions) answer(repeats);
                after(20);
            }
        }
    }
    std::string state() const { return link_state_name(l.state); }
};

start_answers on_time() {
    start_answers s;
    s.how = start_answers::on_time;
    return s;
}

start_answers late(unsigned owed, bool heard = true) {
    start_answers s;
    s.how = start_answers::late;
    s.owed = owed;
    s.heard = heard;
    return s;
}

TEST(Link, ATerminalAnsweringOnTime) {
    driver d(on_time());
    EXPECT_EQ(d.state(), "probing") << "paced from the first frame";
    EXPECT_TRUE(link_may_ask(d.l, d.now));
    d.run(20, 0);
    EXPECT_EQ(d.state(), "fast") << "4 KB shown, each answer in time";
    const unsigned asked = d.asked;
    d.run(20, 0);
    EXPECT_EQ(d.asked, asked) << "nothing more is asked of a fast link";
    EXPECT_FALSE(link_owes(d.l, d.now));
}

TEST(Link, SlowAnswersKeepTheLinkPaced) {
    driver d(on_time());
    d.run(20, 200);
    EXPECT_EQ(d.state(), "paced");
    EXPECT_TRUE(link_may_ask(d.l, d.now, 600));
    // The program stops keeping type-ahead: a slow link stays paced.
    link_keep_type_ahead(d.l, false, d.now);
    EXPECT_EQ(d.state(), "paced");
}

// Bytes that went without a question (typed characters, a spinner's steps)
// are not shown by the answers to the questions before them: a hold must
// ask about them before it counts.
TEST(Link, BytesAfterTheLastQuestionAreUnshownUntilAsked) {
    driver d(on_time());
    d.frame();
    d.answer();
    EXPECT_FALSE(link_unshown(d.l));
    link_handed(d.l, 20);  // a small frame, no question
    EXPECT_TRUE(link_unasked(d.l));
    EXPECT_TRUE(link_unshown(d.l));
    // The question alone, as a hold asks it.
    const uint64_t before = link_paced_bytes(d.l);
    link_question_handed(d.l, 3);
    link_handed(d.l, 3);
    link_asked(d.l, before + 3, d.now, true);
    link_wrote(d.l, 3, 3, d.now);
    EXPECT_FALSE(link_unasked(d.l));
    EXPECT_TRUE(link_unshown(d.l)) << "until its answer";
    d.answer();
    EXPECT_FALSE(link_unshown(d.l));
}

TEST(Link, AnswersOnTheirWayAreWaitedForBeforePacingEnds) {
    driver d(on_time());
    d.run(6, 0);
    d.frame();
    d.frame();
    EXPECT_EQ(d.state(), "probing");
    d.answer();
    EXPECT_EQ(d.state(), "settling") << "one answer is still on its way";
    EXPECT_FALSE(link_may_ask(d.l, d.now)) << "no new question meanwhile";
    d.answer();
    EXPECT_EQ(d.state(), "fast");
}

TEST(Link, TheStartsLateAnswers) {
    driver d(late(2));
    EXPECT_EQ(d.state(), "late");
    EXPECT_FALSE(link_has_room(d.l, d.now)) << "the first frames wait for them a little";
    EXPECT_TRUE(link_reading(d.l, d.now));
    EXPECT_TRUE(link_owes(d.l, d.now));
    d.after(500);
    EXPECT_TRUE(link_has_room(d.l, d.now)) << "but no longer than 400 ms";
    d.answer();
    EXPECT_EQ(d.state(), "late");
    d.answer();
    EXPECT_EQ(d.state(), "probing") << "they all came: the terminal answers, slowly";
    EXPECT_FALSE(link_owes(d.l, d.now));

    driver nothing_heard(late(1, false));
    EXPECT_TRUE(link_has_room(nothing_heard.l, nothing_heard.now)) << "nothing came: drawn on at once";
    EXPECT_TRUE(link_reading(nothing_heard.l, nothing_heard.now)) << "but what comes late is still read";

    driver never(late(1));
    never.after(3000);
    EXPECT_EQ(never.state(), "silent") << "three seconds without them";
    EXPECT_FALSE(link_reading(never.l, never.now));
    EXPECT_FALSE(link_owes(never.l, never.now));
    never.answer();
    EXPECT_EQ(never.state(), "probing") << "come after all, later still";
}

TEST(Link, ATerminalThatStopsAnsweringGoesQuietWithinABoundedTime) {
    for (int answered : {0, 3, 30}) {
        SCOPED_TRACE(answered);
        driver d(on_time());
        d.run(answered, 0);
        // From here on frames go, read by the terminal, and nothing comes back.
        const uint64_t stopped = d.now;
        for (int i = 0; i < 3000; ++i) {
            if (link_has_room(d.l, d.now)) d.frame();
            d.after(20);
            if (!link_reading(d.l, d.now) && !link_may_ask(d.l, d.now)) break;
        }
        // One that never answered a frame may be behind a thin link: its
        // first frame is given the time of the slowest link worth pacing.
        EXPECT_LE(d.now - stopped, answered == 0 ? 4100000u : 3000000u)
            << "nothing waits more than a few seconds";
        const std::string expected = answered == 0 ? "silent" : answered >= 20 ? "fast" : "quiet";
        EXPECT_EQ(d.state(), expected);
        EXPECT_TRUE(link_has_room(d.l, d.now)) << "frames go unpaced";
        EXPECT_FALSE(link_may_ask(d.l, d.now)) << "and no question goes";
    }
}

TEST(Link, RepeatedAnswersCountOnceForWhatIsOwed) {
    driver d(on_time());
    d.run(20, 0, 3);
    EXPECT_EQ(d.state(), "fast");
    EXPECT_EQ(d.l.owed, 0u);
    EXPECT_FALSE(link_owes(d.l, d.now));
}

TEST(Link, ATerminalThatDoesNotRead) {
    driver d(on_time());
    d.run(20, 0);
    ASSERT_EQ(d.state(), "fast");
    // Writes refused for a second and more: the link is slow after all.
    for (int i = 0; i <= 60; ++i) {
        link_handed(d.l, 600);
        link_wrote(d.l, 0, 600, d.now);
        d.after(20);
    }
    EXPECT_EQ(d.state(), "paced");
    EXPECT_TRUE(d.l.slow);

    driver silent(start_answers{});
    for (int i = 0; i <= 60; ++i) {
        link_wrote(silent.l, 0, 600, silent.now);
        silent.after(20);
    }
    EXPECT_EQ(silent.state(), "silent") << "a terminal asked nothing is never paced";
}

TEST(Link, TypeAheadProbesAFastLinkAgain) {
    driver d(on_time());
    d.run(20, 0);
    ASSERT_EQ(d.state(), "fast");
    link_keep_type_ahead(d.l, true, d.now);
    EXPECT_EQ(d.state(), "probing");
    d.frame();
    d.answer();
    link_keep_type_ahead(d.l, false, d.now);
    EXPECT_EQ(d.state(), "fast") << "its answers came in time";
}

TEST(Link, QuestionsAreOwedFromWhenTheyWereWrittenForABoundedTime) {
    driver d(on_time());
    const uint64_t before = link_paced_bytes(d.l);
    link_question_handed(d.l, 600);
    link_handed(d.l, 600);
    link_asked(d.l, before + 600, d.now, true);
    link_wrote(d.l, 300, 600, d.now);
    EXPECT_FALSE(link_owes(d.l, d.now)) << "still in the pipe: never reached the terminal";
    link_wrote(d.l, 300, 300, d.now);
    EXPECT_TRUE(link_owes(d.l, d.now));
    d.after(1999);
    EXPECT_TRUE(link_owes(d.l, d.now));
    d.after(1);
    EXPECT_FALSE(link_owes(d.l, d.now)) << "two seconds: not worth waiting for at the end";
    link_screen_lost(d.l);
    EXPECT_EQ(d.l.owed, 0u) << "the give-back of a stop waited for them";
}

}  // namespace
