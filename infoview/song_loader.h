// Hands a song that is already in memory to AdPlug's loader, which otherwise
// only reads files.
#pragma once

#include <cstddef>

class ChscPlayer;

// Loads size bytes of an HSC-Tracker song into player (which copies them).
// False when AdPlug refuses the bytes.
bool load_song(ChscPlayer &player, const unsigned char *song, size_t size);
