// SDL's audio subsystem alone, opened and closed with standard error pointed
// away: ALSA and PulseAudio print to it when no device answers.
#include "infoview/sound_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

SDL_AudioDeviceID device = 0;
sound_fill filler = nullptr;
bool subsystem_up = false;

// Standard error sent to /dev/null for the life of the object.
class quiet_stderr {
  public:
    quiet_stderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~quiet_stderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    quiet_stderr(const quiet_stderr &) = delete;
    quiet_stderr &operator=(const quiet_stderr &) = delete;

  private:
    int saved_;
};

// While the song plays, the screen is the user's terminal and standard error
// writes onto it: ALSA reports underruns from SDL's audio thread at any time.
// Pointed away from the opening of the device to its closing, when standard
// error is a terminal; a redirected one is left alone, it garbles nothing.
int saved_stderr = -1;

void mute_terminal_stderr() {
    if (saved_stderr >= 0 || !isatty(STDERR_FILENO)) return;
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_stderr >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

void unmute_stderr() {
    if (saved_stderr < 0) return;
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    saved_stderr = -1;
}

void SDLCALL no_log(void *, int, SDL_LogPriority, const char *) {}

void SDLCALL on_audio_thread(void *, Uint8 *stream, int bytes) {
    filler(reinterpret_cast<short *>(stream), static_cast<unsigned>(bytes) / sizeof(short));
}

bool bring_up() {
    if (subsystem_up) return true;
    // The console owns SIGINT and SIGTERM: it gives the terminal back first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "infoview");
    SDL_LogSetOutputFunction(no_log, nullptr);
    quiet_stderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // The dummy driver opens fine but plays nowhere: that is no sound output.
    const char *driver = SDL_GetCurrentAudioDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    subsystem_up = true;
    return true;
}

void take_down() {
    if (!subsystem_up) return;
    quiet_stderr quiet;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_up = false;
}

SDL_AudioDeviceID open_device(unsigned wanted_rate, SDL_AudioSpec *got) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(wanted_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // About 23 ms at 44.1 kHz: well inside one timer tick of 55 ms.
    want.samples = 1024;
    want.callback = on_audio_thread;
    quiet_stderr quiet;
    return SDL_OpenAudioDevice(nullptr, 0, &want, got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
}

}  // namespace

bool sound_available() {
    if (device != 0) return true;
    bool was_up = subsystem_up;
    if (!bring_up()) return false;
    SDL_AudioSpec got;
    SDL_AudioDeviceID probe = open_device(44100, &got);
    if (probe != 0) {
        quiet_stderr quiet;
        SDL_CloseAudioDevice(probe);
    }
    if (!was_up) take_down();
    return probe != 0;
}

bool sound_open(sound_fill fill, unsigned wanted_rate, unsigned *rate) {
    if (device != 0 || !bring_up()) return false;
    filler = fill;
    SDL_AudioSpec got;
    device = open_device(wanted_rate, &got);
    if (device == 0) {
        take_down();
        return false;
    }
    *rate = static_cast<unsigned>(got.freq);
    mute_terminal_stderr();
    return true;
}

void sound_resume() {
    if (device != 0) SDL_PauseAudioDevice(device, 0);
}

void sound_halt() {
    if (device == 0) return;
    // The callback runs with the device lock held, so taking the lock waits
    // for one in progress; once paused, SDL calls it no more.
    SDL_LockAudioDevice(device);
    SDL_PauseAudioDevice(device, 1);
    SDL_UnlockAudioDevice(device);
}

void sound_close() {
    if (device != 0) {
        quiet_stderr quiet;
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    take_down();
    unmute_stderr();
}
