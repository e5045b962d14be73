// The song the show plays: an HSC-Tracker song of show_song_size bytes,
// stored with zero bytes after it that the player never reads. Its sizes come
// from the score compiler, so a song that changes size fails to build where
// a size is used.
#pragma once

#include "infoview/show_song_sizes.h"

extern const unsigned char show_song[show_song_stored_size];
