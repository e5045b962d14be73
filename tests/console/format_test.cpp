// The console's formatter: C conversions where the format has them, the
// text as it stands where a "%" starts none.
#include "console/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string fmt(const char *format, ...) {
    char out[256];
    va_list args;
    va_start(args, format);
    size_t n = con_vformat(out, sizeof out, format, args);
    va_end(args);
    // con_vformat returns the length of the whole text, which can exceed the buffer, so it is cut
    // to 256 before the copy. Building by length also keeps zero bytes.
    return std::string(out, n < sizeof out ? n : sizeof out);
}

TEST(Format, ConversionsAndLiteralPercents) {
    struct format_case {
        std::string got, expected;
    };
    const format_case cases[] = {
        {fmt(".,z%@Q$ misc info $Q@%z,."), ".,z%@Q$ misc info $Q@%z,."},
        {fmt("100%"), "100%"},
        {fmt("%"), "%"},
        {fmt("50%% off"), "50% off"},
        {fmt("%y%d", 5), "%y5"},  // the invalid one takes no argument
        {fmt("%5.3q|%s", "x"), "%5.3q|x"},
        {fmt("%-z%d", 1), "%-z1"},
        {fmt("%d|%5d|%-5d|%05d|%+d|% d", -3, 42, 42, 42, 7, 7), "-3|   42|42   |00042|+7| 7"},
        {fmt("%i %u", -1, 3000000000u), "-1 3000000000"},
        {fmt("%x %X %#x %o %#o", 255, 255, 255, 8, 8), "ff FF 0xff 10 010"},
        {fmt("%ld %lld %hd %hhd %zu", -5L, 1LL << 40, 70000, 300, size_t{9}), "-5 1099511627776 4464 44 9"},
        {fmt("%lu %llx %jd %td", 4000000000UL, 0xABCDEFULL, intmax_t{-2}, ptrdiff_t{3}),
         "4000000000 abcdef -2 3"},
        {fmt("%*d|%-*d|%.*s|%*.*s", 4, 1, 3, 2, 2, "abcdef", 5, 1, "xyz"), "   1|2  |ab|    x"},
        {fmt("%s|%.2s|%5s|%-5s|", "abc", "abc", "abc", "abc"), "abc|ab|  abc|abc  |"},
        {fmt("%.3d|%.0d", 5, 0), "005|"},
        {fmt("%c%c", 'h', 'i'), "hi"},
        {fmt("%lc%d", 7), "%lc7"},
    };
    for (const format_case &c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, CharZeroIsAByteOfTheOutput) {
    char out[8];
    size_t n = con_format(out, sizeof out, "a%cb", 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(std::string(out, n), std::string("a\0b", 3));
}

TEST(Format, StopsAtTheCapacityAndStillCountsTheWholeLength) {
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(con_format(out, 4, "%s and %d", "text", 12345), 14u);
    EXPECT_EQ(std::string(out, 8), "text####");
    EXPECT_EQ(con_format(nullptr, 0, "%d", 123), 3u);
}

TEST(Format, LongConversionsAreNotCut) {
    std::string big(1000, 'x');
    std::string out(2000, '\0');
    size_t n = con_format(&out[0], out.size(), "<%s>%600d", big.c_str(), 1);
    ASSERT_EQ(n, 1602u);
    EXPECT_EQ(out.substr(0, 1002), "<" + big + ">");
    EXPECT_EQ(out[1601], '1');
}

}  // namespace
