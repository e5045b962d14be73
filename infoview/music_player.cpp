// Interim player until the synthesiser lands: reports no sound output.
#include "infoview/music.h"

bool music_detect(unsigned) { return false; }
void music_start(const unsigned char *, bool, bool) {}
void music_stop() {}
