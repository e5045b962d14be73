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

// Appends the record to the request file, creating it when missing, in one
// piece: a record that cannot be written whole is taken back. Returns 0, or
// the error number that stopped it.
int append_request(const answer_slots &answers);
