// The show's background music: the built-in HSC song played by AdPlug on an
// emulated OPL2 chip, fed to the sound output from its audio callback, where
// the output's own sample count is the timer the player ticks by.
#include <adplug/hsc.h>

#include <cstdlib>
#include <optional>

#include "infoview/music.h"
#include "infoview/music_seam.h"
#include "infoview/opl_chip.h"
#include "infoview/show_song.h"
#include "infoview/song_loader.h"
#include "infoview/song_renderer.h"
#include "infoview/sound_output.h"

namespace {

constexpr unsigned wanted_rate = 44100;
// About 186 ms at 44.1 kHz. The audio thread and the sound server wake once
// a buffer, and through a server the wake-ups cost more than the samples:
// the whole show took 2.7 % of a core (infoview and the server) in buffers
// of 1,024 frames, 2.2 % in 4,096 and 1.75 % in 8,192 (bench/music_server.sh).
// The song's ticks are placed by the sample count inside the buffer, so the
// size changes no note's timing; the song starts with the first buffer.
constexpr unsigned buffer_frames = 8192;

enum class output_found {
    not_asked,  // no probe since the last stop: the next start opens one
    open,       // held open from the probe for the start to play on
    none,       // the probe found none: the start after it does not ask again
};

struct player_state {
    bool playing = false;
    output_found found = output_found::not_asked;
    unsigned rate = 0;
    std::optional<show_chip> emulator;
    std::optional<ChscPlayer> hsc;
    Copl *test_chip = nullptr;  // see music_seam.h
    song_renderer renderer;     // touched by the audio callback only while the output is fed
} state;

void fill(short *samples, unsigned count) {
    render_song(state.renderer, samples, count);
}

// However infoview ends through exit() or main's return, the output is given
// back and nothing sounds on. A fatal signal kills the process after the
// console has restored the terminal, and the system releases the output then.
void stop_at_exit() {
    music_stop();
    sound_close();
}

bool open_output() {
    // Registered even when no output opens: letting the audio libraries go
    // may still be under way when the show ends.
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(stop_at_exit) == 0;
    return sound_open(fill, wanted_rate, buffer_frames, &state.rate);
}

}  // namespace

void music_use_chip(Copl *chip) {
    state.test_chip = chip;
}

bool music_detect(unsigned) {
    if (state.playing) return true;
    // An output kept from an earlier probe is let go: this one asks anew.
    sound_close();
    state.found = open_output() ? output_found::open : output_found::none;
    return state.found == output_found::open;
}

void music_start(const unsigned char *song, bool, bool) {
    // The show plays every tick itself, so polled playing and passing ticks
    // on have nothing to change here.
    music_stop();
    // A probe that found nothing may have waited its limit on a server that
    // does not answer; asking again would wait as long once more.
    output_found probed = state.found;
    state.found = output_found::not_asked;
    if (probed == output_found::none) return;
    if (!sound_is_open() && !open_output()) return;

    Copl *chip = state.test_chip;
    if (chip == nullptr) {
        state.emulator.emplace(static_cast<int>(state.rate));
        chip = &*state.emulator;
    }
    state.hsc.emplace(chip);
    if (!load_song(*state.hsc, song, show_song_size)) {
        sound_close();
        return;
    }
    renderer_start(state.renderer, *chip, *state.hsc, state.rate);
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
