// infoview with SDL's disk driver as its sound output, the way the tests run
// the show with sound on a machine without a sound card: the file grows at a
// card's pace, so the sound path runs as it would on a desktop.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/terminal_session.h"

// The environment entries that send the sound to sound_file.
inline std::vector<std::string> disk_audio_env(const std::string &sound_file) {
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound_file};
}

// A session of the infoview at program playing into sound_file, run in cwd
// (empty: the current directory).
inline session_options infoview_with_disk_audio(const char *program, const std::string &sound_file,
                                                const std::string &cwd = "") {
    session_options o;
    o.argv = {program};
    o.cwd = cwd;
    o.env = disk_audio_env(sound_file);
    return o;
}
