// The input tokenizer from a table of what terminals send: each kind of
// token whole, repeated, split at every byte with gaps either side of its
// patience, cut off by another sequence, strings ended every way, and a key
// typed right after in the same read.
#include "console/input_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string describe(const input_token &t) {
    auto body = [&] { return std::string(token_body(t), t.body_length); };
    switch (t.kind) {
    case token_kind::character:
        return t.code < 0x80 ? std::string(1, char(t.code)) : "U+" + std::to_string(t.code);
    case token_kind::control: return "^" + std::to_string(t.code);
    case token_kind::not_utf8: return "bad";
    case token_kind::escape: return "ESC";
    case token_kind::meta: return "M-" + std::string(1, char(t.code));
    case token_kind::csi: {
        std::string s = "CSI";
        if (t.marker) s += char(t.marker);
        s += body();
        if (t.intermediate) s += char(t.intermediate);
        return s + char(t.final);
    }
    case token_kind::ss3: return "SS3" + body() + char(t.final);
    case token_kind::linux_key: return "LNX" + std::string(1, char(t.final));
    case token_kind::string: return std::string(1, char(t.introducer)) + "{" + body() + "}";
    case token_kind::paste_start: return "PASTE<";
    case token_kind::paste_end: return "PASTE>";
    case token_kind::dropped: return "DROP";
    }
    return "?";
}

// The tokens of the chunks, each read whole, gap_ms apart; what is left at
// the end is waited out.
std::string lex(const std::vector<std::string> &chunks, unsigned gap_ms = 5, input_tokenizer *own = nullptr) {
    input_tokenizer fresh;
    tokens_reset(fresh);
    input_tokenizer &t = own ? *own : fresh;
    std::string out;
    auto add = [&](const input_token &token) { out += (out.empty() ? "" : " ") + describe(token); };
    for (size_t i = 0; i < chunks.size(); ++i) {
        input_token token[INPUT_TOKENS_MAX];
        if (i > 0 && tokens_elapse(t, gap_ms, token[0])) add(token[0]);
        for (char c : chunks[i]) {
            const int n = tokens_feed(t, static_cast<unsigned char>(c), token);
            for (int j = 0; j < n; ++j) add(token[j]);
        }
    }
    input_token last;
    if (tokens_elapse(t, INPUT_STRING_LIMIT_MS, last)) add(last);
    EXPECT_FALSE(tokens_pending(t));
    return out;
}

struct whole_token {
    const char *name;
    std::string bytes, token;
    unsigned patience;  // between its bytes once past the first two
};

// clang-format off
const whole_token kinds[] = {
    {"a letter",                  "q",                          "q",                      0},
    {"a UTF-8 character",         "\xc3\xa9",                   "U+233",                  INPUT_ANSWER_PATIENCE_MS},
    {"a control",                 "\r",                         "^13",                    0},
    {"Alt with a key",            "\x1bx",                      "M-x",                    0},
    {"a cursor key",              "\x1b[A",                     "CSIA",                   INPUT_PATIENCE_MS},
    {"a modified key",            "\x1b[1;5D",                  "CSI1;5D",                INPUT_PATIENCE_MS},
    {"a tilde key",               "\x1b[15~",                   "CSI15~",                 INPUT_PATIENCE_MS},
    {"rxvt's $ final",            "\x1b[23$",                   "CSI23$",                 INPUT_PATIENCE_MS},
    {"the keyboard protocol",     "\x1b[99;5u",                 "CSI99;5u",               INPUT_PATIENCE_MS},
    {"SS3",                       "\x1bOP",                     "SS3P",                   INPUT_PATIENCE_MS},
    {"SS3 with a modifier",       "\x1bO5D",                    "SS35D",                  INPUT_PATIENCE_MS},
    {"the Linux console's F1",    "\x1b[[A",                    "LNXA",                   INPUT_PATIENCE_MS},
    {"device attributes",         "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "CSI?64;1;2;6;9;15;16;17;18;21;22;28c", INPUT_ANSWER_PATIENCE_MS},
    {"secondary attributes",      "\x1b[>41;379;0c",            "CSI>41;379;0c",          INPUT_ANSWER_PATIENCE_MS},
    {"a mode report",             "\x1b[?2026;2$y",             "CSI?2026;2$y",           INPUT_ANSWER_PATIENCE_MS},
    {"a cursor position",         "\x1b[12;40R",                "CSI12;40R",              INPUT_PATIENCE_MS},
    {"DCS, ST",                   "\x1bP1$r2 q\x1b\\",          "P{1$r2 q}",              INPUT_ANSWER_PATIENCE_MS},
    {"OSC, BEL",                  "\x1b]11;rgb:0/0/0\a",        "]{11;rgb:0/0/0}",        INPUT_ANSWER_PATIENCE_MS},
    {"OSC, ST",                   "\x1b]4;1;rgb:cd/0/0\x1b\\",  "]{4;1;rgb:cd/0/0}",      INPUT_ANSWER_PATIENCE_MS},
    {"APC",                       "\x1b_Gi=1;OK\x1b\\",         "_{Gi=1;OK}",             INPUT_ANSWER_PATIENCE_MS},
    {"PM",                        "\x1b^note\x1b\\",            "^{note}",                INPUT_ANSWER_PATIENCE_MS},
    {"SOS",                       "\x1bXtext\x1b\\",            "X{text}",                INPUT_ANSWER_PATIENCE_MS},
    {"a paste's start",           "\x1b[200~",                  "PASTE<",                 INPUT_PATIENCE_MS},
    {"a paste's end",             "\x1b[201~",                  "PASTE>",                 INPUT_PATIENCE_MS},
};
// clang-format on

TEST(InputTokens, EachKindWholeRepeatedAndFollowedByAKey) {
    for (const whole_token &k : kinds) {
        EXPECT_EQ(lex({k.bytes}), k.token) << k.name;
        EXPECT_EQ(lex({k.bytes + k.bytes + k.bytes + "z"}), k.token + " " + k.token + " " + k.token + " z")
            << k.name << ", three times and a key";
    }
}

// Split anywhere, the token comes whole while no gap reaches the patience
// that holds there: a person's, before the bytes show what they are, and
// the token's own after that. One beyond it gives the token up.
TEST(InputTokens, SplitAtEveryByteWithGapsEitherSideOfThePatience) {
    for (const whole_token &k : kinds) {
        for (size_t cut = 1; cut < k.bytes.size(); ++cut) {
            const bool escape_prefix = k.bytes[0] == 0x1b;
            // Alt with a key is two bytes that came together.
            const bool alt = k.token.compare(0, 2, "M-") == 0;
            const unsigned patience = alt                         ? unsigned{INPUT_TOGETHER_MS}
                                      : escape_prefix && cut <= 2 ? unsigned{INPUT_PATIENCE_MS}
                                                                  : k.patience;
            const std::vector<std::string> halves{k.bytes.substr(0, cut), k.bytes.substr(cut) + "z"};
            EXPECT_EQ(lex(halves, patience - 1), k.token + " z") << k.name << " cut at " << cut;
            EXPECT_NE(lex(halves, patience + 1), k.token + " z")
                << k.name << " cut at " << cut << ", too late";
        }
        std::vector<std::string> each;
        for (char c : k.bytes) each.push_back(std::string(1, c));
        if (k.token.compare(0, 2, "M-") != 0) {
            EXPECT_EQ(lex(each, 100), k.token) << k.name << ", a byte every 100 ms";
        }
    }
}

TEST(InputTokens, CutOffBrokenAndEndedEveryWay) {
    struct case_ {
        const char *name;
        std::vector<std::string> chunks;
        unsigned gap;
        std::string tokens;
    };
    // clang-format off
    const case_ cases[] = {
        {"a lone Esc",                           {"\x1b"},                         5,   "ESC"},
        {"Esc, then a key after the patience",    {"\x1b", "a"},                   INPUT_PATIENCE_MS, "ESC a"},
        {"Esc, then a key apart from it",        {"\x1b", "a"},                   INPUT_TOGETHER_MS, "ESC a"},
        {"Esc, then a sequence's rest later",    {"\x1b", "[A"},                  INPUT_PATIENCE_MS - 1, "CSIA"},
        {"Esc twice",                            {"\x1b\x1b"},                     5,   "ESC ESC"},
        {"Esc before a character",               {"\x1b\xc3\xa9"},                 5,   "ESC U+233"},
        {"ESC [ alone is Alt-[",                 {"\x1b["},                        5,   "M-["},
        {"ESC P alone is Alt-P",                 {"\x1bP"},                        5,   "M-P"},
        {"ESC P then no DCS is Alt-P and a key", {"\x1bPx"},                       5,   "M-P x"},
        {"a key sequence broken by an Esc",      {"\x1b[1;5\x1b[A"},               5,   "DROP CSIA"},
        {"a key sequence broken by a control",   {"\x1b[1\r"},                     5,   "DROP ^13"},
        {"an unfinished key sequence waited out", {"\x1b[1;5", "x"},               INPUT_PATIENCE_MS, "DROP x"},
        {"an answer cut by a key",               {"\x1b[?62;2\x1b[Bq"},            5,   "DROP CSIB q"},
        {"a colour answer cut by an Up key",     {"\x1b]11;rgb:0/0/0\x1b[Aq"},     5,   "]{11;rgb:0/0/0} CSIA q"},
        {"a string ended by a lone Esc, a key",  {"\x1b]4;2;rgb:0/0/0\x1bq"},      5,   "]{4;2;rgb:0/0/0} q"},
        {"lone-Esc ends, one after another",     {"\x1b]4;0;x\x1b\x1b]4;1;y\x1b\x1b[?1;2c"}, 5, "]{4;0;x} ]{4;1;y} CSI?1;2c"},
        {"a lone Esc ending the read",           {"\x1b]4;3;z\x1b"},               5,   "]{4;3;z}"},
        {"a string cancelled by CAN",            {"\x1bP1$r\x18q"},                5,   "DROP q"},
        {"a string given up when quiet",         {"\x1b_Gi=1", "q"},               INPUT_ANSWER_PATIENCE_MS, "DROP q"},
        {"a CSI longer than a token keeps",      {"\x1b[" + std::string(200, '1') + "~q"}, 5, "CSI" + std::string(93, '1') + "~ q"},
        {"a stray continuation byte",            {"\xa9q"},                        5,   "bad q"},
        {"a character broken off",               {"\xe2\x96q"},                    5,   "bad q"},
        {"an overlong form",                     {"\xc0\xaf"},                     5,   "bad bad"},
        {"a character cut off by the wait",      {"\xe2\x96", "q"},                INPUT_ANSWER_PATIENCE_MS, "bad q"},
    };
    // clang-format on
    for (const case_ &c : cases) EXPECT_EQ(lex(c.chunks, c.gap), c.tokens) << c.name;
}

// What a handler knows of the console's tokenizer is enough to read an
// answer's rest as the answer it is, not as typed text.
TEST(InputTokens, AReaderResumedMidTokenFinishesIt) {
    struct case_ {
        lex_state state;
        unsigned char marker;
        const char *rest, *tokens;
    };
    const case_ cases[] = {
        {lex_state::csi, '?', "1;2;6c", "CSI?1;2;6c"},
        {lex_state::csi, 0, "6;9R", "CSI6;9R"},
        {lex_state::string, 0, "0;rgb:0/0/0\x1b\\x", "]{0;rgb:0/0/0} x"},
        {lex_state::string_escape, 0, "\\x", "]{} x"},
        {lex_state::escape, 0, "[?62c", "CSI?62c"},
        {lex_state::ground, 0, ";22cx", "; 2 2 c x"},
    };
    for (const case_ &c : cases) {
        input_tokenizer t;
        tokens_resume(t, c.state, c.marker);
        EXPECT_EQ(lex({c.rest}, 5, &t), c.tokens) << c.rest;
    }
}

TEST(InputTokens, AnswersAreToldFromKeys) {
    struct case_ {
        const char *bytes;
        bool answer, attributes;
    };
    const case_ cases[] = {
        {"\x1b[?62;22c", true, true},
        {"\x1b[>1;10;0c", true, false},
        {"\x1b[?2026;2$y", true, false},
        {"\x1b[?1u", true, false},
        {"\x1b]11;rgb:0/0/0\a", true, false},
        {"\x1bP1$r2 q\x1b\\", true, false},
        {"\x1b[A", false, false},
        {"\x1b[99;5u", false, false},
        {"\x1b[1;2R", false, false},
        {"\x1b[<0;1;1M", false, false},
        {"x", false, false},
    };
    for (const case_ &c : cases) {
        input_tokenizer t;
        tokens_reset(t);
        input_token token[INPUT_TOKENS_MAX];
        int n = 0;
        for (const char *p = c.bytes; *p; ++p) n = tokens_feed(t, static_cast<unsigned char>(*p), token);
        ASSERT_EQ(n, 1) << c.bytes + 1;
        EXPECT_EQ(token_is_answer(token[0]), c.answer) << c.bytes + 1;
        EXPECT_EQ(token_is_attributes(token[0]), c.attributes) << c.bytes + 1;
    }
}

}  // namespace
