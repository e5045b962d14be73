// The request record built from arbitrary answers. Input: the answers for
// slots 0 to 12, separated by 0xFE; each is cut to its question's limit,
// as the field editor would leave it, and may hold Ctrl-J and 0 bytes. A
// first byte of 0xFD instead fills every slot to the brim with no zero at
// all, which the editor never does, to see that the record still stays
// within its buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "reqform/questions.h"
#include "reqform/request_file.h"
#include "tests/fuzz/check.h"

namespace {

int limit_of_slot(int slot) {
    for (const question &q : questions)
        if (q.slot == slot) return q.limit;
    return ANSWER_SLOT_SIZE - 1;
}

std::string with_cr_lf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    answer_slots answers;
    const bool brim = size > 0 && data[0] == 0xFD;
    std::memset(answers, brim ? 'x' : 0, sizeof answers);
    size_t at = brim ? 1 : 0;
    std::string typed[ANSWER_COUNT];  // each answer up to its first zero
    for (int slot = 0; slot < ANSWER_COUNT; ++slot) {
        size_t length = 0;
        const size_t room = brim ? size_t{ANSWER_SLOT_SIZE} : static_cast<size_t>(limit_of_slot(slot));
        while (at < size && data[at] != 0xFE) {
            if (length < room) answers[slot][length++] = static_cast<char>(data[at]);
            ++at;
        }
        ++at;
        typed[slot] = std::string(answers[slot], strnlen(answers[slot], sizeof answers[slot]));
    }

    char record[REQUEST_RECORD_CAP + 16];
    std::memset(record, 0x5A, sizeof record);
    const size_t length = build_request(answers, reinterpret_cast<char(&)[REQUEST_RECORD_CAP]>(record));
    FUZZ_CHECK(length <= REQUEST_RECORD_CAP);
    for (size_t i = REQUEST_RECORD_CAP; i < sizeof record; ++i) FUZZ_CHECK(record[i] == 0x5A);
    const std::string r(record, length);

    // Every line feed is a CR LF, whatever bytes the answers hold.
    size_t line_feeds = 0;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] == '\n') {
            FUZZ_CHECK(i > 0 && r[i - 1] == '\r');
            ++line_feeds;
        }
    // Answers over their limits are cut short by the record's own bound;
    // only what the editor can leave must come out whole.
    if (brim) return 0;

    // Whole: it opens with its first header and closes on its last line.
    const std::string first = ".,z%@Q$ misc info $Q@%z,.\r\n";
    const std::string last = " 10-20 line ascii logo\r\n";
    FUZZ_CHECK(r.compare(0, first.size(), first) == 0);
    FUZZ_CHECK(r.size() >= last.size() && r.compare(r.size() - last.size(), last.size(), last) == 0);

    // Slot 3, the board's number, is asked but never written.
    size_t typed_line_feeds = 0;
    for (int slot = 0; slot < ANSWER_COUNT; ++slot) {
        if (slot == bbs_number) continue;
        for (char c : typed[slot]) typed_line_feeds += c == '\n';
        FUZZ_CHECK(r.find(with_cr_lf(typed[slot])) != std::string::npos);
    }
    FUZZ_CHECK(line_feeds == 19 + typed_line_feeds);
    return 0;
}
