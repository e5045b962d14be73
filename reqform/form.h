// The form's fixed sequence: fades, the two pictures, the questions, the
// credit and the request record.
#pragma once

#include "console/console.h"

// Built from form_pictures.dat. Both are 79 columns wide; column 80 is
// never drawn.
extern const cell form_image[79 * 23];
extern const cell thanks_image[79 * 19];

// Put the pictures at the top left, columns 1-79.
void show_form_image();
void show_thanks_image();

// From the form picture to the faded-in credit, then the request record.
// Returns what append_request returned: 0, or the error that kept the
// record from the file.
int run_form();

// The whole program after the console is open: saves the colour table,
// fades out, runs the form, fades back to the saved table. Returns the
// request file's error, 0 when the record was saved.
int form_main();
