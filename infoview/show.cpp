// The show's sequence and its pause. The music plays on its own from its
// start to its stop; the sequence never waits for it.
#include "infoview/show.h"

#include "console/console.h"
#include "infoview/info_lines.h"
#include "infoview/music.h"
#include "infoview/pictures.h"
#include "infoview/show_song.h"
#include "infoview/spinner.h"
#include "infoview/transitions.h"

void busy_pause() {
    // volatile, so that every pass is a real load and store the optimiser
    // has to keep.
    for (volatile unsigned passes = 65535; passes > 0; passes = passes - 1) {
    }
}

void run_show() {
    bool sound = music_detect(0);
    // No clear first: the line lands wherever the shell left its cursor.
    out_puts(sound ? sound_supported_line : no_sound_line);
    busy_pause();
    // Started with or without a card; without one it is silent.
    music_start(show_song, false, false);

    con_clear();
    roll_in_image(opening_picture);
    con_delay(1750);
    roll_in_image(backdrop_picture);
    for (const info_line &line : info_lines) {
        con_goto(line.column, line.row);
        spin_type(line.text, 8);
    }
    con_delay(500);
    wipe_down_image(closing_picture);

    // The clear takes the dark grey the typing left, and so does the
    // credit, since standard output keeps each cell's attribute.
    con_clear();
    out_printf(closing_credit);
    music_stop();
}
