// The show's background music: the built-in HSC song played by AdPlug on an
// emulated OPL2 chip, fed to the sound output from its audio callback, where
// the output's own sample count is the timer the player ticks by.
#include <adplug/hsc.h>

#include <cstdlib>
#include <optional>

#include "infoview/music.h"
#include "infoview/music_seam.h"
#include "infoview/opl_chip.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"
#include "infoview/sound_output.h"

namespace {

// The HSC layout with nine patterns; the stored song's 13 zero bytes after it
// are not handed to AdPlug.
constexpr size_t song_size = 11955;
constexpr unsigned wanted_rate = 44100;

struct player_state {
    bool playing = false;
    std::optional<show_chip> emulator;
    std::optional<ChscPlayer> hsc;
    Copl *test_chip = nullptr;  // see music_seam.h
    song_renderer renderer;     // touched by the audio callback only while the output runs
} state;

void fill(short *samples, unsigned count) {
    render_song(state.renderer, samples, count);
}

// However infoview ends through exit() or main's return, the output is given
// back and nothing sounds on. A fatal signal kills the process after the
// console has restored the terminal, and the system releases the output then.
void stop_at_exit() {
    music_stop();
}

}  // namespace

void music_use_chip(Copl *chip) {
    state.test_chip = chip;
}

bool music_detect(unsigned) {
    return sound_available();
}

void music_start(const unsigned char *song, bool, bool) {
    // The show plays every tick itself, so polled playing and passing ticks
    // on have nothing to change here.
    music_stop();
    unsigned rate = 0;
    if (!sound_open(fill, wanted_rate, &rate)) return;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(stop_at_exit) == 0;

    Copl *chip = state.test_chip;
    if (chip == nullptr) {
        state.emulator.emplace(static_cast<int>(rate));
        chip = &*state.emulator;
    }
    state.hsc.emplace(chip);
    if (!load_song(*state.hsc, song, song_size)) {
        sound_close();
        return;
    }
    renderer_start(state.renderer, *chip, *state.hsc, rate);
    state.playing = true;
    sound_resume();
}

void music_stop() {
    if (!state.playing) return;
    sound_halt();
    state.renderer.attached = false;
    silence_chip(*state.renderer.chip);
    state.playing = false;
    sound_close();
}
