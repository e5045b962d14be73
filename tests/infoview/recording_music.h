// A stand-in for the music player that writes down each call, linked into
// the sequence tests instead of the real player.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct music_calls {
    bool card = false;              // what music_detect answers
    std::vector<std::string> log;   // "detect 0", "start show_song 0 0", "stop"
    std::function<void()> on_call;  // runs at each call, after it is logged
};

extern music_calls music_record;
