// The request file: one record of the answers appended per completed run.
#pragma once

#include <cstddef>

#include "reqform/questions.h"

// The file's name, relative: it lies in the current directory.
extern const char request_file_name[];

// The record's size, worked out from the question table's record lines.
namespace record_lines {

// What one record line's format can write: its fixed text, and at most one
// conversion, a "%s" with a width, a precision and at most the "-" flag.
// A format of any other shape is reported as such, so the checks below stop
// the build at it rather than guess what it writes.
struct record_line_shape {
    bool understood;
    int conversions;
    size_t fixed;  // bytes of text around the conversion
    size_t width, precision;
    bool has_precision;
};

constexpr record_line_shape shape_of(const char *format) {
    record_line_shape shape{true, 0, 0, 0, 0, false};
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            ++shape.fixed;
            continue;
        }
        ++shape.conversions;
        ++p;
        if (*p == '-') ++p;
        for (; *p >= '0' && *p <= '9'; ++p) shape.width = shape.width * 10 + static_cast<size_t>(*p - '0');
        if (*p == '.') {
            shape.has_precision = true;
            for (++p; *p >= '0' && *p <= '9'; ++p)
                shape.precision = shape.precision * 10 + static_cast<size_t>(*p - '0');
        }
        if (*p != 's') return record_line_shape{false, 0, 0, 0, 0, false};
    }
    return shape;
}

// The most a line writes whatever its slot holds: the conversion reads no
// further than its precision, and pads up to its width.
constexpr size_t longest_line(const question &q) {
    size_t length = 0;
    if (q.record_heading)
        for (const char *p = q.record_heading; *p; ++p) ++length;
    if (q.record_line) {
        const record_line_shape shape = shape_of(q.record_line);
        length += shape.fixed + (shape.width > shape.precision ? shape.width : shape.precision);
    }
    return length;
}

constexpr bool every_line_is_bounded() {
    for (const question &q : questions) {
        if (!q.record_line) continue;
        const record_line_shape shape = shape_of(q.record_line);
        if (!shape.understood || shape.conversions != 1 || !shape.has_precision) return false;
        // The conversion stays inside the slot even when no terminator comes.
        if (shape.precision > ANSWER_SLOT_SIZE) return false;
    }
    return true;
}
static_assert(every_line_is_bounded(),
              "each record line writes its answer through one \"%-W.Ps\" conversion");

// The cut at the precision never takes anything a user could type.
constexpr bool no_answer_is_cut() {
    for (const question &q : questions)
        if (q.record_line && shape_of(q.record_line).precision < static_cast<size_t>(q.limit)) return false;
    return true;
}
static_assert(no_answer_is_cut(), "a record line keeps the whole of its field's longest answer");

constexpr size_t longest_plain_record() {
    size_t length = 0;
    for (const question &q : questions) length += longest_line(q);
    return length;
}

}  // namespace record_lines

// The record with bare line feeds, whatever the slots hold; then as it goes
// to disk, where every byte could be a line feed that becomes CR LF.
constexpr size_t PLAIN_RECORD_CAP = record_lines::longest_plain_record();
constexpr size_t REQUEST_RECORD_CAP = 2 * PLAIN_RECORD_CAP;

// Builds the record's bytes as they go to disk (CR LF line breaks) into out;
// returns the count.
size_t build_request(const answer_slots &answers, char (&out)[REQUEST_RECORD_CAP]);

// How long a run waits for another program to let go of the file's lock.
// Runs of this program hold it for a few microseconds.
enum { REQUEST_LOCK_WAIT_MS = 5000 };

// Failures of our own, beside the system's error numbers (all positive).
enum {
    REQUEST_NOT_ORDINARY = -1,   // a FIFO, a device, a socket or a directory has the name
    REQUEST_SYMBOLIC_LINK = -2,  // the name is a symbolic link, which is never followed
    REQUEST_LOCKED = -3,         // the lock was still held when the wait ran out
};

// Appends the record to the request file, creating it when missing, in one
// piece: a record that cannot be written whole is taken back, and a file
// this run created is removed again when nothing of it stays. Only an
// ordinary file is written to. Returns 0, an error number, or one of the
// failures above.
int append_request(const answer_slots &answers);

// What went wrong, in words for the user: the system's text for an error
// number.
const char *request_failure_text(int failure);
