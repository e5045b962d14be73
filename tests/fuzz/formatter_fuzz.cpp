// The console's formatter with arbitrary format texts and caps. Input: a
// mode byte, two bytes of cap, then the format. Mode even: the arguments are
// integers and the format's "s", "p" and "*" become "d"; mode odd: the
// arguments are strings and every integer conversion letter becomes "s".
// So each conversion the formatter accepts reads an argument of its type,
// and any text, valid or not, can be tried.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "console/format.h"
#include "tests/fuzz/check.h"

namespace {

const int argument_count = 12;

const char *const strings[argument_count] = {
    "",
    "x",
    "zk",
    "hello world",
    "%d%s%n",
    "\xFA\xFA\xFA",
    "tab\there",
    "line\nfeed",
    "a string long enough to be cut by a precision",
    "0",
    "-1",
    "%%",
};

size_t format(char *out, size_t cap, const std::string &f, bool text, const long long *v) {
    if (text)
        return con_format(out, cap, f.c_str(), strings[0], strings[1], strings[2], strings[3], strings[4],
                          strings[5], strings[6], strings[7], strings[8], strings[9], strings[10],
                          strings[11]);
    return con_format(out, cap, f.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                      v[11]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const bool text = data[0] & 1;
    const size_t cap = (size_t{data[1]} << 8 | data[2]) % 600;
    std::string f;
    int percents = 0;
    for (size_t i = 3; i < size && data[i] != 0; ++i) {
        char c = static_cast<char>(data[i]);
        // No more conversions than arguments.
        if (c == '%' && ++percents > argument_count) break;
        if (text ? std::strchr("diuoxXcp*", c) != nullptr : std::strchr("sp*", c) != nullptr)
            c = text ? 's' : 'd';
        f += c;
    }
    // Integers of every size and sign; the formatter reads each at the size
    // its conversion asks for, which the ABI passes as one 64-bit slot.
    const long long values[argument_count] = {0,
                                              1,
                                              -1,
                                              42,
                                              -42,
                                              255,
                                              65535,
                                              2147483647LL,
                                              -2147483647LL - 1,
                                              9223372036854775807LL,
                                              -9223372036854775807LL - 1,
                                              0x1234567890LL};

    char probe[1];
    const size_t full = format(probe, 0, f, text, values);
    FUZZ_CHECK(full < (1u << 24));
    std::unique_ptr<char[]> whole(new char[full ? full : 1]);
    FUZZ_CHECK(format(whole.get(), full, f, text, values) == full);

    // The capped output is the whole one cut at the cap, with the full
    // length returned and nothing written past the cap.
    const size_t guard = 16;
    std::unique_ptr<char[]> capped(new char[cap + guard]);
    std::memset(capped.get(), 0x5A, cap + guard);
    FUZZ_CHECK(format(capped.get(), cap, f, text, values) == full);
    const size_t kept = cap < full ? cap : full;
    FUZZ_CHECK(std::memcmp(capped.get(), whole.get(), kept) == 0);
    for (size_t i = kept; i < cap + guard; ++i) FUZZ_CHECK(capped[i] == 0x5A);

    // Text without a "%" is copied as it stands.
    if (f.find('%') == std::string::npos)
        FUZZ_CHECK(full == f.size() && std::memcmp(whole.get(), f.data(), full) == 0);
    return 0;
}
