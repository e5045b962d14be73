// SDL's audio subsystem alone. Every call into SDL that can wait on a sound
// server (bringing the subsystem up, opening, closing) runs on a helper
// thread that the caller waits for only so long: a server that accepts and
// never answers, a suspended sink or a frozen server would otherwise hold the
// show for the client library's timeout, or for ever. Standard error points
// away around those calls: ALSA and PulseAudio print to it when no device
// answers.
#include "infoview/sound_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "console/thread_guard.h"

namespace {

// What the audio thread reads. Made once and never freed: an audio thread
// that is still inside the sound server's client library at exit must not
// find it destroyed.
struct feed_state {
    std::mutex lock;  // held by the audio thread for the whole of a fill
    bool feeding = false;
    sound_fill filler = nullptr;
};

feed_state &feed() {
    static feed_state *state = new feed_state;
    return *state;
}

// One call into SDL on a helper thread, and what it found. Shared by the
// caller and the helper, so whichever lets go last frees it.
struct sdl_job {
    std::mutex lock;
    std::condition_variable finished;
    bool answered = false;  // what the caller waits for is known
    bool done = false;      // and the helper has made its last call into SDL
    unsigned wanted_rate = 0, frames = 0;
    SDL_AudioDeviceID device = 0;
    int rate = 0;
};

SDL_AudioDeviceID device = 0;
// A close still under way: SDL lets a closed output play out two buffers
// before its audio thread ends, and a server that does not answer can hold
// it for ever. The next open waits for it, within its own limit.
std::shared_ptr<sdl_job> closing;
// An open that found no output, still letting the subsystem go: SDL's ALSA
// driver waits for its hot-plug thread, which looks for new cards every
// 100 ms, and the show must not wait with it. The next open waits for it;
// no output is open, so nothing of it can speak on standard error.
std::shared_ptr<sdl_job> quitting;
// An open did not come back in time: it may still be running inside the
// library, so nothing here calls into SDL again.
bool library_lost = false;

bool wait_for(sdl_job &job, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(job.lock);
    return job.finished.wait_for(hold, limit, [&] { return job.done; });
}

bool wait_for_answer(sdl_job &job, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(job.lock);
    return job.finished.wait_for(hold, limit, [&] { return job.answered; });
}

bool finished(sdl_job &job) {
    std::lock_guard<std::mutex> hold(job.lock);
    return job.done;
}

// Lets the caller go on before the helper's work is over.
void answer(sdl_job &job) {
    std::lock_guard<std::mutex> hold(job.lock);
    job.answered = true;
    job.finished.notify_all();
}

// Runs work on a helper thread and waits at most limit for its answer (by
// default, for it to finish).
bool run_within(const std::shared_ptr<sdl_job> &job, void (*work)(sdl_job &),
                std::chrono::milliseconds limit) {
    try {
        std::thread([job, work] {
            guard_this_thread();
            work(*job);
            // SDL keeps an error buffer per thread, freed on its own threads
            // only.
            SDL_TLSCleanup();
            std::lock_guard<std::mutex> hold(job->lock);
            job->answered = job->done = true;
            job->finished.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return false;  // no thread to spare: no sound rather than a wait
    }
    return wait_for_answer(*job, limit);
}

// Standard error sent to /dev/null while an audio library may write to it.
int saved_stderr = -1;

void stderr_away() {
    if (saved_stderr >= 0) return;
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_stderr >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

// After each call: while the library may still speak (an output is open, or
// a call is still running), a terminal on standard error stays covered, since
// ALSA reports underruns from the audio thread at any time. A redirected
// standard error is given back: what lands there garbles nothing.
void settle_stderr() {
    if (saved_stderr < 0) return;
    if ((device != 0 || closing || library_lost) && isatty(saved_stderr)) return;
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    saved_stderr = -1;
}

// SDL asks the session bus for a real-time audio thread. With no session bus
// running, the D-Bus library starts one of its own through dbus-launch when
// there is a display, and that daemon outlives the show. Where no bus is
// known, a bus address that cannot exist makes the request fail at once.
void keep_session_bus_from_starting() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/infoview-starts-no-session-bus", 0);
}

void SDLCALL no_log(void *, int, SDL_LogPriority, const char *) {}

void SDLCALL on_audio_thread(void *, Uint8 *stream, int bytes) {
    // SDL's audio thread runs nothing of ours before its first fill.
    guard_this_thread();
    feed_state &f = feed();
    std::lock_guard<std::mutex> hold(f.lock);
    if (f.feeding)
        f.filler(reinterpret_cast<short *>(stream), static_cast<unsigned>(bytes) / sizeof(short));
    else
        std::memset(stream, 0, static_cast<size_t>(bytes));
}

void open_on_helper(sdl_job &job) {
    // The console owns SIGINT and SIGTERM: it gives the terminal back first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "infoview");
    // Threads started through SDL's thread call take their size from this;
    // the others it starts get the process's default, set at the start.
    SDL_SetHint(SDL_HINT_THREAD_STACK_SIZE, std::to_string(thread_stack_size).c_str());
    SDL_LogSetOutputFunction(no_log, nullptr);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    // The dummy driver opens fine but plays nowhere: that is no sound output.
    const char *driver = SDL_GetCurrentAudioDriver();
    SDL_AudioDeviceID opened = 0;
    SDL_AudioSpec want, got;
    SDL_zero(want);
    want.freq = static_cast<int>(job.wanted_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(job.frames);
    want.callback = on_audio_thread;
    if (driver != nullptr && std::strcmp(driver, "dummy") != 0)
        opened = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (opened == 0) {
        answer(job);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // Running from here on, in silence until sound_resume: starting it later
    // would be one more call that can wait on the server.
    SDL_PauseAudioDevice(opened, 0);
    job.device = opened;
    job.rate = got.freq;
}

void close_on_helper(sdl_job &job) {
    SDL_CloseAudioDevice(job.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

bool sound_open(sound_fill fill, unsigned wanted_rate, unsigned frames, unsigned *rate) {
    if (device != 0 || library_lost) return false;
    for (std::shared_ptr<sdl_job> *earlier : {&closing, &quitting}) {
        if (!*earlier) continue;
        if (!wait_for(**earlier, sound_open_limit)) {
            library_lost = true;
            return false;
        }
        earlier->reset();
    }
    {
        std::lock_guard<std::mutex> hold(feed().lock);
        feed().feeding = false;
        feed().filler = fill;
    }
    keep_session_bus_from_starting();
    auto job = std::make_shared<sdl_job>();
    job->wanted_rate = wanted_rate;
    job->frames = frames;
    stderr_away();
    if (run_within(job, open_on_helper, sound_open_limit)) {
        device = job->device;
        *rate = static_cast<unsigned>(job->rate);
        if (device == 0 && !finished(*job)) quitting = job;
    } else {
        library_lost = true;
    }
    settle_stderr();
    return device != 0;
}

bool sound_is_open() {
    return device != 0;
}

void sound_resume() {
    if (device == 0) return;
    std::lock_guard<std::mutex> hold(feed().lock);
    feed().feeding = true;
}

void sound_halt() {
    std::lock_guard<std::mutex> hold(feed().lock);
    feed().feeding = false;
}

void sound_close() {
    if (device == 0) {
        // At the end, the process does not exit from under SDL's hands.
        if (quitting && wait_for(*quitting, sound_close_limit)) quitting.reset();
        return;
    }
    sound_halt();
    auto job = std::make_shared<sdl_job>();
    job->device = device;
    device = 0;
    stderr_away();
    if (!run_within(job, close_on_helper, sound_close_limit)) closing = job;
    settle_stderr();
}
