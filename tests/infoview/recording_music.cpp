// The recording music player (see recording_music.h). The real song is built
// with the real player, so a song of our own stands in for it.
#include "tests/infoview/recording_music.h"

#include "infoview/music.h"
#include "infoview/show_song.h"

const unsigned char show_song[show_song_stored_size] = {};

music_calls music_record;

namespace {
void note(const std::string &call) {
    music_record.log.push_back(call);
    if (music_record.on_call) music_record.on_call();
}
}  // namespace

bool music_detect(unsigned address) {
    note("detect " + std::to_string(address));
    return music_record.card;
}

void music_start(const unsigned char *song, bool polled, bool pass_on) {
    note(std::string("start ") + (song == show_song ? "show_song" : "another song") + " " +
         std::to_string(polled) + " " + std::to_string(pass_on));
}

void music_stop() {
    note("stop");
}
