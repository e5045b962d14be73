// Gives every emulator the mono output the sound output is opened with.
#include "infoview/opl_chip.h"

#include <algorithm>

const char *emulator_name(opl_emulator e) {
    switch (e) {
    case opl_emulator::nuked: return "nuked";
    case opl_emulator::woody: return "woody";
    case opl_emulator::ken: return "ken";
    case opl_emulator::tatsuyuki: return "tatsuyuki";
    }
    return "?";
}

void nuked_mono_chip::update(short *buf, int samples) {
    // Counted in stereo frames, two shorts each: 1024 shorts make 512 frames, so a request for
    // 1200 samples is rendered as 512, 512 and 176.
    const int chunk = static_cast<int>(sizeof stereo_ / sizeof stereo_[0] / 2);
    while (samples > 0) {
        int n = std::min(samples, chunk);
        chip_.update(stereo_, n);
        // Left samples sit at the even indexes; buf gets one short per frame, so it needs room for
        // just the samples asked for.
        for (int i = 0; i < n; ++i) buf[i] = stereo_[2 * i];
        buf += n;
        samples -= n;
    }
}

std::unique_ptr<Copl> make_chip(opl_emulator e, int sample_rate) {
    switch (e) {
    case opl_emulator::nuked: return std::make_unique<nuked_mono_chip>(sample_rate);
    case opl_emulator::woody: return std::make_unique<woody_mono_chip>(sample_rate);
    // The flags ask for 16-bit samples and no stereo, matching the mono buffer update() fills.
    case opl_emulator::ken: return std::make_unique<CKemuopl>(sample_rate, true, false);
    case opl_emulator::tatsuyuki: return std::make_unique<CEmuopl>(sample_rate, true, false);
    }
    // Reached only by a value outside the enumerators; the caller then gets an empty pointer.
    return nullptr;
}
