// Preloaded into a program under test: the first write that turns
// bracketed paste off (only a give-back does) raises the signals named in
// RAISE_IN_WRITE first, so they land inside the give-back itself, as a user
// or a shell would land them there by chance.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using write_fn = ssize_t (*)(int, const void *, size_t);
write_fn real_write = nullptr;
int signals_to_raise[4];
int signal_count = 0;
volatile sig_atomic_t raised = 0;

// Read once at load, so the write itself calls nothing but raise and write.
__attribute__((constructor)) void read_signal_list() {
    real_write = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
    const char *list = std::getenv("RAISE_IN_WRITE");
    while (list && *list && signal_count < 4) {
        char *end = nullptr;
        long n = std::strtol(list, &end, 10);
        if (end == list) break;
        signals_to_raise[signal_count++] = int(n);
        list = *end == ',' ? end + 1 : end;
    }
}

const char paste_off[] = "\x1b[?2004l";

}  // namespace

extern "C" ssize_t write(int fd, const void *bytes, size_t count) {
    if (!raised && signal_count > 0 && memmem(bytes, count, paste_off, sizeof paste_off - 1)) {
        raised = 1;
        for (int i = 0; i < signal_count; ++i) raise(signals_to_raise[i]);
    }
    return real_write(fd, bytes, count);
}
