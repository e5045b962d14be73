// The song the show plays: an HSC-Tracker song of 11955 bytes, stored with
// 13 zero bytes after it that the player never reads.
#pragma once

extern const unsigned char show_song[11968];
