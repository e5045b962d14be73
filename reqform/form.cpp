// The form's sequence. Every picture is put while the colour table is all
// black or all white, so nothing is ever seen half drawn; each becomes
// visible only through the fade after it.
#include "reqform/form.h"

#include "reqform/fader.h"
#include "reqform/questions.h"
#include "reqform/request_file.h"

void show_form_image() {
    con_put_cells(1, 1, form_image_width, form_image_height, form_image);
}

void show_thanks_image() {
    con_put_cells(1, 1, thanks_image_width, thanks_image_height, thanks_image);
}

int run_form() {
    // Not cleared: every slot is written by its field before it is read.
    answer_slots answers;

    show_form_image();
    palette_fade(1, saved_palette);
    ask_questions(answers);
    // Keys typed from here on are the shell's.
    con_keeps_type_ahead(0);

    palette_fade(1, white_palette);
    con_cursor(0);
    con_clear();
    show_thanks_image();
    palette_fade(1, saved_palette);
    con_delay(4500);
    palette_fade(1, black_palette);

    con_clear();
    // Through standard output, so a redirected run leaves the credit in
    // its file and the screen blank.
    out_printf("coding by jq of tarnix\n");
    con_cursor(2);
    palette_fade(1, saved_palette);

    // Last of all: a run broken off before this point leaves the file alone.
    return append_request(answers);
}

int form_main() {
    setup_palettes();
    palette_fade(1, black_palette);
    con_clear();
    int error = run_form();
    // The table is already back; the fade still runs its passes, as the
    // program always has.
    palette_fade(1, saved_palette);
    return error;
}
