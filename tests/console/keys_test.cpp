// The keys of what terminals send, read through the input tokenizer as the
// console reads them: a table of sequences, including ones split across
// reads, the wait that tells a lone Esc apart, pastes, the keyboard
// protocol's forms and the terminal's answers that are no keys.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/answers.h"

namespace {

using bytes = std::vector<int>;

// Feeds each chunk as one read; between chunks gap_ms passes. After the last
// chunk the tokenizer is given its longest wait, so anything pending settles.
struct reader {
    input_tokenizer lexer;
    key_decoder k;
    bytes keys;
    reader() {
        tokens_reset(lexer);
        keys_reset(k);
    }
    void take(const input_token &t) {
        unsigned char out[KEY_OUTPUT_MAX];
        const int n = keys_take(k, t, out);
        keys.insert(keys.end(), out, out + n);
    }
    void feed(const std::string &chunk) {
        for (char c : chunk) {
            input_token tokens[INPUT_TOKENS_MAX];
            const int n = tokens_feed(lexer, static_cast<unsigned char>(c), tokens);
            for (int i = 0; i < n; ++i) take(tokens[i]);
        }
    }
    void elapse(unsigned ms) {
        input_token t;
        if (tokens_elapse(lexer, ms, t)) take(t);
    }
};

bytes decode(const std::vector<std::string> &chunks, unsigned gap_ms = 5, key_decoder *seen = nullptr) {
    reader r;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) r.elapse(gap_ms);
        r.feed(chunks[i]);
    }
    r.elapse(INPUT_STRING_LIMIT_MS);
    EXPECT_FALSE(tokens_pending(r.lexer));
    if (seen) *seen = r.k;
    return r.keys;
}

struct key_case {
    const char *name;
    std::vector<std::string> chunks;
    bytes expected;
};

TEST(Keys, CharactersAndControlCodes) {
    const key_case cases[] = {
        {"letters", {"aZ~"}, {'a', 'Z', '~'}},
        {"Enter and Ctrl-J stay apart", {"\r\n"}, {13, 10}},
        {"both backspaces give 8", {"\x7f\x08"}, {8, 8}},
        {"Tab, Ctrl-Z, Ctrl-S, Ctrl-Q, Ctrl-\\", {"\t\x1a\x13\x11\x1c"}, {9, 26, 19, 17, 28}},
        {"UTF-8 to code page 437", {"\xc3\xa9\xe2\x96\x91\xc3\x87"}, {0x82, 0xB0, 0x80}},
        {"UTF-8 split across reads", {"\xc3", "\xa9"}, {0x82}},
        {"stray continuation byte dropped", {"\xa9x"}, {'x'}},
        {"broken UTF-8 dropped, next byte kept", {"\xc3x\xe2\x96y"}, {'x', 'y'}},
        {"overlong UTF-8 dropped", {"\xc1\x81\xe0\x81\x81q"}, {'q'}},
        {"UTF-8 cut off by the wait is dropped", {"\xe2\x96"}, {}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;
}

TEST(Keys, ExtendedKeysFromEveryTerminalForm) {
    const key_case cases[] = {
        {"CSI arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"SS3 arrows", {"\x1bOA\x1bOD"}, {0, 0x48, 0, 0x4B}},
        {"CSI and SS3 Home/End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, {0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F}},
        {"tilde keys", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
        {"rxvt and screen Home/End", {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}, {0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F}},
        {"F1-F4 SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
        {"F1-F12 tilde",
         {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"},
         {0, 0x3B, 0, 0x3F, 0, 0x40, 0, 0x44, 0, 0x85, 0, 0x86}},
        {"Linux console F1-F5", {"\x1b[[A\x1b[[E"}, {0, 0x3B, 0, 0x3F}},
        {"Alt+letter",
         {"\x1b"
          "a\x1bZ\x1bq"},
         {0, 0x1E, 0, 0x2C, 0, 0x10}},
        {"Alt+digit",
         {"\x1b"
          "1\x1b"
          "0"},
         {0, 0x78, 0, 0x81}},
        {"Shift-Tab", {"\x1b[Z"}, {0, 0x0F}},
        {"keypad Enter in application mode", {"\x1bOM"}, {13}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;
}

TEST(Keys, ModifierParametersPickTheDosCodes) {
    const key_case cases[] = {
        {"Ctrl-Left, Ctrl-Right", {"\x1b[1;5D\x1b[1;5C"}, {0, 0x73, 0, 0x74}},
        {"Ctrl-Home, Ctrl-End, Ctrl-PgUp, Ctrl-PgDn",
         {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"},
         {0, 0x77, 0, 0x75, 0, 0x84, 0, 0x76}},
        {"Shift-F1 CSI form, Shift-F10", {"\x1b[1;2P\x1b[21;2~"}, {0, 0x54, 0, 0x5D}},
        {"Ctrl-F1, Ctrl-F10", {"\x1b[1;5P\x1b[21;5~"}, {0, 0x5E, 0, 0x67}},
        {"Alt-F1, Alt-F10", {"\x1b[1;3P\x1b[21;3~"}, {0, 0x68, 0, 0x71}},
        {"Shift, Ctrl, Alt F11 and F12", {"\x1b[23;2~\x1b[24;5~\x1b[24;3~"}, {0, 0x87, 0, 0x8A, 0, 0x8C}},
        {"Alt-Up", {"\x1b[1;3A"}, {0, 0x98}},
        {"Shift-arrow has no code: plain", {"\x1b[1;2A"}, {0, 0x48}},
        {"Ctrl-Alt counts as Ctrl", {"\x1b[1;7D"}, {0, 0x73}},
        {"unknown modifier bits: plain key", {"\x1b[1;9A\x1b[3;17~"}, {0, 0x48, 0, 0x53}},
        {"kitty sub-parameters ignored", {"\x1b[1;5:1D"}, {0, 0x73}},
        {"old SS3 modifier form", {"\x1bO5D\x1bO2P"}, {0, 0x73, 0, 0x54}},
        {"rxvt Shift and Ctrl finals", {"\x1b[3^\x1b[11$"}, {0, 0x93, 0, 0x54}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;
}

TEST(Keys, UnknownAndBrokenSequencesAreDroppedWhole) {
    const key_case cases[] = {
        {"unknown tilde number", {"a\x1b[99~b"}, {'a', 'b'}},
        {"unknown final", {"\x1b[5Gx"}, {'x'}},
        {"private sequence (a report)", {"\x1b[?1;2cx"}, {'x'}},
        {"focus event", {"\x1b[Ix"}, {'x'}},
        {"intermediate byte", {"\x1b[2 qx"}, {'x'}},
        {"overlong parameters", {"\x1b[" + std::string(100, '1') + "~x"}, {'x'}},
        {"sequence broken by a control byte", {"\x1b[1\ry"}, {13, 'y'}},
        {"sequence broken by Esc starts again", {"\x1b[1\x1b[A"}, {0, 0x48}},
        {"Esc with an unknown key", {"\x1b\x01x"}, {'x'}},
        {"Linux form with a wrong letter", {"\x1b[[Zx"}, {'x'}},
        {"unfinished CSI cut off by the wait", {"\x1b[1;5"}, {}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;
}

TEST(Keys, SequencesSplitAcrossReads) {
    const key_case cases[] = {
        {"ESC | [A", {"\x1b", "[A"}, {0, 0x48}},
        {"ESC [ | A", {"\x1b[", "A"}, {0, 0x48}},
        {"each byte alone", {"\x1b", "[", "1", ";", "5", "D"}, {0, 0x73}},
        {"ESC O | P", {"\x1bO", "P"}, {0, 0x3B}},
        {"Linux form split", {"\x1b[", "[", "B"}, {0, 0x3C}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;
}

TEST(Keys, LoneEscapeIsToldApartByTheWait) {
    input_tokenizer t;
    tokens_reset(t);
    input_token out[INPUT_TOKENS_MAX];
    EXPECT_EQ(tokens_feed(t, 0x1b, out), 0);
    EXPECT_TRUE(tokens_pending(t));
    EXPECT_EQ(tokens_wait_left(t), unsigned{INPUT_PATIENCE_MS});
    EXPECT_EQ(tokens_elapse(t, INPUT_PATIENCE_MS - 1, out[0]), 0);
    EXPECT_EQ(tokens_wait_left(t), 1u);
    ASSERT_EQ(tokens_elapse(t, 1, out[0]), 1);
    EXPECT_EQ(out[0].kind, token_kind::escape);
    EXPECT_FALSE(tokens_pending(t));

    const key_case cases[] = {
        {"Esc, then after the wait [A is text", {"\x1b", "[A"}, {27, '[', 'A'}},
        {"Esc Esc: the first stands alone", {"\x1b\x1b"}, {27, 27}},
        {"Esc then a sequence", {"\x1b\x1b[B"}, {27, 0, 0x50}},
        {"Esc [ alone is Alt-[", {"\x1b["}, {0, 0x1A}},
        {"Esc O alone is Alt-O", {"\x1bO"}, {0, 0x18}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks, INPUT_PATIENCE_MS), c.expected) << c.name;
}

// Characters typed or pasted: a glyph that stands at a control position of
// the code page, or a character the code page lacks, gets its closest
// spelling or is refused (counted, for the bell), never a control key.
TEST(Keys, CharactersNeverBecomeControlKeys) {
    struct case_ {
        const char *name, *typed;
        bytes expected;
        unsigned refused;
    };
    const case_ cases[] = {
        {"pasted bullets and notes (the fault)",
         "ab\u25d8c\u2022d\u266ae",
         {'a', 'b', 'c', 'o', 'd', 'e'},
         2},
        {"smiley, the glyph of 1, spelt", "\u263a", {':', ')'}, 0},
        {"house, the glyph of 127, is drawn, not a control", "\u2302", {0x7F}, 0},
        {"curly quotes", "\u201cx\u201d \u2018y\u2019", {'"', 'x', '"', ' ', '\'', 'y', '\''}, 0},
        {"en and em dash", "\u2013\u2014", {'-', '-', '-'}, 0},
        {"letters with marks the code page lacks", "\u0105\u0151", {'a', 'o'}, 0},
        {"letters with marks it has keep their byte", "\u00e9\u00c7", {0x82, 0x80}, 0},
        {"non-breaking space", "a\u00a0b", {'a', ' ', 'b'}, 0},
        {"euro sign", "5\u20ac", {'5', 'E', 'U', 'R'}, 0},
        {"no spelling: refused, one each", "a\u65e5\u672cz", {'a', 'z'}, 2},
        {"a real question mark stays", "?", {'?'}, 0},
    };
    for (const case_ &c : cases) {
        key_decoder k;
        EXPECT_EQ(decode({c.typed}, 5, &k), c.expected) << c.name;
        EXPECT_EQ(k.refused, c.refused) << c.name;
    }
}

TEST(Keys, PastedTextBetweenTheMarkers) {
    const key_case cases[] = {
        {"markers are no keys", {"\x1b[200~ab\x1b[201~"}, {'a', 'b'}},
        {"a pasted line break is Enter", {"\x1b[200~one\rtwo\x1b[201~"}, {'o', 'n', 'e', 13, 't', 'w', 'o'}},
        {"LF and CR LF are one Enter each", {"\x1b[200~a\nb\r\nc\x1b[201~"}, {'a', 13, 'b', 13, 'c'}},
        {"after the paste LF is Ctrl-J again", {"\x1b[200~a\x1b[201~\n"}, {'a', 10}},
        {"markers split across reads", {"\x1b[20", "0~x", "\x1b[2", "01~\n"}, {'x', 10}},
        {"glyphs in a paste", {"\x1b[200~\u266a\x1b[201~"}, {}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;

    reader r;
    r.feed("\x1b[200~abc");
    EXPECT_TRUE(r.k.in_paste) << "the console reads an unfinished paste to its end at exit";
}

// The answers to the start-up questions, on time or late, in between keys:
// read as answers, and never as keys, by the same tokens.
TEST(Keys, TerminalAnswersAreNotedAndNeverKeys) {
    struct case_ {
        const char *name;
        std::vector<std::string> chunks;
        bytes expected;
        int keyboard_flags, cursor_shape;
        bool primary;
    };
    const case_ cases[] = {
        {"cursor shape", {"\x1bP1$r2 q\x1b\\"}, {}, -1, 2, false},
        {"cursor shape, the old xterm's 0", {"\x1bP0$r4 q\x1b\\"}, {}, -1, 4, false},
        {"no shape to tell", {"\x1bP0$r\x1b\\x"}, {'x'}, -1, -1, false},
        {"keyboard protocol flags", {"\x1b[?1u"}, {}, 1, -1, false},
        {"device attributes", {"\x1b[?62;22c"}, {}, -1, -1, true},
        {"a whole round between keys", {"a\x1b[?0u\x1bP1$r6 q\x1b\\\x1b[?1;2cb"}, {'a', 'b'}, 0, 6, true},
        {"an answer split over a slow link", {"\x1bP1", "$r2", " q\x1b", "\\z"}, {'z'}, -1, 2, false},
        {"a string ended by BEL", {"\x1bP1$r3 q\x07y"}, {'y'}, -1, 3, false},
        {"Alt-P is still a key", {"\x1bPx"}, {0, 0x19, 'x'}, -1, -1, false},
        {"Alt-P alone after the wait", {"\x1bP"}, {0, 0x19}, -1, -1, false},
    };
    for (const case_ &c : cases) {
        EXPECT_EQ(decode(c.chunks), c.expected) << c.name;
        std::string whole;
        for (const std::string &chunk : c.chunks) whole += chunk;
        const terminal_answers a = answers_in(whole.data(), whole.size());
        EXPECT_EQ(a.keyboard_flags, c.keyboard_flags) << c.name;
        EXPECT_EQ(a.cursor_shape, c.cursor_shape) << c.name;
        EXPECT_EQ(a.primary, c.primary) << c.name;
    }
    // A string that never ends swallows nothing after its time is up.
    EXPECT_EQ(decode({"\x1bP1$r", "ab"}, INPUT_ANSWER_PATIENCE_MS), (bytes{'a', 'b'}));
}

// Every answer a terminal may send, whole, split at each of its bytes, and
// with every byte alone, at gaps from a local hiccup to a slow link's: never
// a key, never a byte of it in a field. Within the patience whatever the
// cut; longer, once the answer has shown what it is (past "ESC [ ?" or a
// string's first byte).
TEST(Keys, AnswersAreDroppedHoweverTheyAreSplit) {
    const std::string answers[] = {
        "\x1b[?62;22c",                            // primary device attributes
        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",  // longer than any key's sequence
        "\x1b[>41;390;0c",                         // secondary device attributes
        "\x1b[?12;40R",                            // cursor position, private form
        "\x1b[?2026;2$y",                          // a mode report
        "\x1b[?1u",                                // keyboard protocol flags
        "\x1bP1$r2 q\x1b\\",                       // DECRQSS
        "\x1bP>|xterm(390)\x1b\\",                 // the terminal's name and version
        "\x1bP!|00000000\x1b\\",                   // the terminal's unit id
        "\x1b]11;rgb:ffff/ffff/dddd\x1b\\",        // an OSC colour report
        "\x1b]10;rgb:0000/0000/0000\x07",          // the same, ended by BEL
        "\x1b]4;1;rgb:cdcd/0000/0000\x1b",         // the same, ended by a lone ESC (urxvt)
        "\x1b_Gi=31;OK\x1b\\",                     // a graphics-protocol reply (APC)
        "\x1b^note\x1b\\",                         // PM
        "\x1bXtext\x1b\\",                         // SOS
    };
    const unsigned gaps[] = {
        5, 60, 100, INPUT_PATIENCE_MS - 1, INPUT_PATIENCE_MS + 10, 500, INPUT_ANSWER_PATIENCE_MS - 1};
    const bytes around{'a', 'b'};
    for (const std::string &answer : answers) {
        EXPECT_EQ(decode({"a" + answer + "b"}), around) << answer << " whole";
        EXPECT_EQ(decode({"a" + answer + answer + answer + "b"}), around) << answer << " three times";
        std::vector<std::string> each{"a"};
        for (char c : answer) each.push_back(std::string(1, c));
        each.push_back("b");
        for (unsigned gap : gaps) {
            // A string may take INPUT_STRING_LIMIT_MS in all.
            if (gap <= 200) {
                EXPECT_EQ(decode(each, gap), around) << answer << " byte by byte, " << gap << " ms";
            }
            for (size_t cut = 1; cut < answer.size(); ++cut) {
                if (gap >= INPUT_PATIENCE_MS && cut < 3) continue;
                const std::vector<std::string> halves{"a" + answer.substr(0, cut), answer.substr(cut) + "b"};
                EXPECT_EQ(decode(halves, gap), around) << answer << " cut at " << cut << ", " << gap << " ms";
            }
        }
    }
}

// One rule for an Esc inside a string, a terminal parser's: ST ends it, and
// so does an Esc before anything else, which begins the next token. Nothing
// of the string itself ever gets out as keys, however long it goes on.
TEST(Keys, AnEscapeEndsAStringAndNothingOfItGetsOut) {
    EXPECT_EQ(decode({"\x1bP1$r\x1b[A\x1b\\b"}), (bytes{0, 0x48, 0, 0x2B, 'b'}))
        << "an Up key after a string broken off, then Alt-\\";
    EXPECT_EQ(decode({"\x1b]4;1;rgb:0/0/0\x1b"
                      "b\x1b]4;2;rgb:0/0/0\x1b\x1b]4;3;rgb:0/0/0\x1b\x1b[?1;2cz"}),
              (bytes{'b', 'z'}))
        << "answers ended by a lone Esc, one after another, a key in between";
    EXPECT_EQ(decode({"\x1b]11;rgb:0000/0000/0000\x1b[Ax"}), (bytes{0, 0x48, 'x'}))
        << "a colour answer cut by an Up key: the key is kept";
    EXPECT_EQ(decode({"\x1b]11;\x1b",
                      "\x1b]4;1;rgb\x07"
                      "c"},
                     300),
              bytes{'c'});
    // Unended, a string is given up after a quiet link, and typing goes on.
    EXPECT_EQ(decode({"\x1b_Gi=1;", "xy"}, INPUT_ANSWER_PATIENCE_MS), (bytes{'x', 'y'}));
    // Broken off, and typing goes on without a pause: the string ends after
    // its time all the same, and the keys after that come through.
    std::vector<std::string> typing{"\x1b]0;no end"};
    const unsigned gap = 70, limit = INPUT_STRING_LIMIT_MS, enters = 40;
    for (unsigned t = gap; t <= limit + enters * gap; t += gap) typing.push_back("\r");
    EXPECT_EQ(decode(typing, gap), bytes(enters, 13));
    EXPECT_EQ(decode({"\x1b]", "1"}, INPUT_PATIENCE_MS), (bytes{0, 0x1B, '1'})) << "Alt-], then 1, typed";
    EXPECT_EQ(decode({"\x1b_x"}), bytes{}) << "Alt-_ has no DOS code: this is an APC";
    EXPECT_EQ(decode({"\x1bXz"}, 5), bytes{}) << "an SOS";
    EXPECT_EQ(decode({"\x1bX", "z"}, INPUT_PATIENCE_MS), (bytes{0, 0x2D, 'z'})) << "Alt-X, then z";
}

// Keys typed one by one, slower than the patience, come as typed: a lone
// Esc late, and an Esc with the next key after the patience as the two keys.
TEST(Keys, KeysTypedSlowly) {
    const unsigned late = INPUT_PATIENCE_MS + 150;
    const key_case cases[] = {
        {"a lone Esc", {"\x1b"}, {27}},
        {"Esc, then a", {"\x1b", "a"}, {27, 'a'}},
        {"Alt-a in time",
         {"\x1b"
          "a"},
         {0, 0x1E}},
        {"Esc, then [ and x", {"\x1b", "[", "x"}, {27, '[', 'x'}},
        {"Esc, then O", {"\x1b", "O", "A"}, {27, 'O', 'A'}},
        {"Alt-[, then x", {"\x1b[", "x"}, {0, 0x1A, 'x'}},
        {"Alt-P, then x", {"\x1bP", "x"}, {0, 0x19, 'x'}},
        {"Esc, then P and x", {"\x1b", "P", "x"}, {27, 'P', 'x'}},
        {"an arrow", {"\x1b[A"}, {0, 0x48}},
        {"Esc twice", {"\x1b", "\x1b"}, {27, 27}},
        {"Esc, then the answer", {"\x1b", "\x1b[?62c", "z"}, {27, 'z'}},
        {"an unfinished key sequence dropped, then a", {"\x1b[1;5", "a"}, {'a'}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks, late), c.expected) << c.name;
}

// A character whose bytes come apart over a slow link is waited for; one
// that never ends, and every byte that is no UTF-8, is refused once each.
TEST(Keys, SlowAndBrokenUtf8) {
    struct case_ {
        const char *name;
        std::vector<std::string> chunks;
        unsigned gap_ms;
        bytes expected;
        unsigned refused;
    };
    const case_ cases[] = {
        {"an em dash 60 ms a byte",
         {"a\xe2", "\x80",
          "\x94"
          "b"},
         60,
         {'a', '-', '-', 'b'},
         0},
        {"e acute nearly a second apart",
         {"g\xc3", "\xa9h"},
         INPUT_ANSWER_PATIENCE_MS - 1,
         {'g', 0x82, 'h'},
         0},
        {"a character given up after the wait", {"g\xc3", "h"}, INPUT_ANSWER_PATIENCE_MS, {'g', 'h'}, 1},
        {"its bytes after the wait are no UTF-8", {"\xe2", "\x80\x94"}, INPUT_ANSWER_PATIENCE_MS, {}, 3},
        {"raw bytes 0x80-0xFF", {"\x80\xbf\xc0\xc1\xf5\xff"}, 5, {}, 6},
        {"a Latin-1 letter before ASCII", {"\xe9t\xe9"}, 5, {'t'}, 2},
        {"overlong forms", {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf/"}, 5, {'/'}, 4},
        {"surrogate and beyond the last code point", {"\xed\xa0\x80\xf4\x90\x80\x80"}, 5, {}, 2},
        {"five characters without spelling, one read", {"\u65e5\u672c\u8a9e\u6587\u5b57"}, 5, {}, 5},
        {"a character broken off by Esc", {"\xc3\x1b[A"}, 5, {0, 0x48}, 1},
    };
    for (const case_ &c : cases) {
        key_decoder k;
        EXPECT_EQ(decode(c.chunks, c.gap_ms, &k), c.expected) << c.name;
        EXPECT_EQ(k.refused, c.refused) << c.name;
    }
}

// With the keyboard protocol Esc and Alt-keys are sequences of their own,
// so keys read together long after they were typed keep their meaning.
TEST(Keys, KeyboardProtocolForms) {
    const key_case cases[] = {
        {"Esc then b, typed ahead (the fault)", {"\x1b[27ub"}, {27, 'b'}},
        {"Alt-b", {"\x1b[98;3u"}, {0, 0x30}},
        {"Alt-Shift-a", {"\x1b[97;4u"}, {0, 0x1E}},
        {"Alt-Esc", {"\x1b[27;3u"}, {0, 0x01}},
        {"Ctrl-a and Ctrl-Z are control codes", {"\x1b[97;5u\x1b[122;5u"}, {1, 26}},
        {"Ctrl-Space", {"\x1b[32;5u"}, {0, 0x03}},
        {"Ctrl-[ and Ctrl-\\", {"\x1b[91;5u\x1b[92;5u"}, {27, 28}},
        {"Alt-Enter, Ctrl-Enter, keypad Enter", {"\x1b[13;3u\x1b[13;5u\x1b[57414u"}, {0, 0x1C, 10, 13}},
        {"Shift-Tab, Alt-Backspace", {"\x1b[9;2u\x1b[127;3u"}, {0, 0x0F, 0, 0x0E}},
        {"lock bits are ignored", {"\x1b[97;69u"}, {1}},
        {"Super and Hyper keys are nothing", {"\x1b[97;9u\x1b[97;17ux"}, {'x'}},
        {"legacy forms still work", {"\x1b[1;5D\x1b[A"}, {0, 0x73, 0, 0x48}},
    };
    for (const key_case &c : cases) EXPECT_EQ(decode(c.chunks), c.expected) << c.name;

    key_decoder k;
    EXPECT_EQ(decode({"a\x1b[99;5u"}, 5, &k), bytes{'a'});
    EXPECT_TRUE(k.interrupt) << "Ctrl-C must still end the program";

    // No wait is needed to tell Esc apart: it is complete at once.
    reader r;
    r.feed("\x1b[27u");
    EXPECT_EQ(r.keys, bytes{27});
    EXPECT_FALSE(tokens_pending(r.lexer));
}

}  // namespace
