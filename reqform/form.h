// The form's fixed sequence: fades, the two pictures, the questions, the
// credit and the request record.
#pragma once

#include "console/console.h"
#include "reqform/form_pictures.dat.h"

// Built from form_pictures.dat. Column 80 is never drawn: the field editor's
// places and the prompt line are laid out on pictures 79 columns wide.
static_assert(form_image_width == 79 && thanks_image_width == 79,
              "the form's pictures leave column 80 alone");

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
