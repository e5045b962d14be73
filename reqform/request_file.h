// The request file: one record of the answers appended per completed run.
#pragma once

#include <cstddef>

#include "reqform/questions.h"

// The file's name, relative: it lies in the current directory.
extern const char request_file_name[];

// Room for the longest record: 473 bytes before line breaks become CR LF,
// and at most that many line feeds (every typed byte could be a Ctrl-J).
enum { REQUEST_RECORD_CAP = 1024 };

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
