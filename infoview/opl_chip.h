// The emulated OPL2 chips AdPlug offers, each behind the same mono 16-bit
// output so the player, the tests and the benchmark can swap them.
#pragma once

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>

#include <memory>

enum class opl_emulator {
    nuked,      // cycle-exact OPL3 model: the most faithful, the dearest
    woody,      // DOSBox's model
    ken,        // Ken Silverman's model
    tatsuyuki,  // MAME's fmopl
};

const char *emulator_name(opl_emulator);

// Nuked models an OPL3 and always renders stereo; the song is OPL2 music, in
// which both channels carry the same signal, so the left one is kept.
class nuked_mono_chip : public Copl {
  public:
    explicit nuked_mono_chip(int sample_rate) : chip_(sample_rate) { currType = TYPE_OPL2; }
    void write(int reg, int val) override { chip_.write(reg, val); }
    void init() override { chip_.init(); }
    void update(short *buf, int samples) override;

  private:
    CNemuopl chip_;
    short stereo_[2 * 512];
};

// The Woody model in 16-bit mono: the one way it is built, for the program
// and for the comparisons alike.
class woody_mono_chip : public CWemuopl {
  public:
    explicit woody_mono_chip(int sample_rate) : CWemuopl(sample_rate, true, false) {}
};

// The chip the program plays on. Through a sound server the show with the
// Nuked model took 3.8 % of a core (infoview and the server), with Woody's
// 1.9 %, both in 4,096-frame buffers (bench/music_server.sh); Woody's render of the song keeps every
// order position's level within 0.7 dB of Nuked's, its loudness envelope
// follows Nuked's (correlation 0.92 at 10 ms steps) and its spectrogram shows
// the same partials (bench/music.sh), so the cheaper model is heard as the
// same song.
using show_chip = woody_mono_chip;

// Any of the emulators, for comparing them.
std::unique_ptr<Copl> make_chip(opl_emulator, int sample_rate);
