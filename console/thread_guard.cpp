// Stacks for threads: a default size that does not follow the main thread's
// limit, and an alternate signal stack on each thread that asks, so the
// console's handlers can run on a thread that overflowed.
#include "console/thread_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

namespace {

// A handler's own needs are small; the give-back it runs writes from fixed
// buffers. The same size as the main thread's.
constexpr size_t signal_stack_size = 64 * 1024;

// Owns one thread's alternate stack: switched off before it is unmapped,
// so that a signal at the thread's very end never lands in freed memory.
struct signal_stack {
    void *memory = MAP_FAILED;
    ~signal_stack() {
        if (memory == MAP_FAILED) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, signal_stack_size);
    }
};

thread_local signal_stack this_thread_stack;

}  // namespace

size_t guard_new_threads() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        if (size < thread_stack_size) {
            pthread_attr_setstacksize(&attr, thread_stack_size);
            if (pthread_setattr_default_np(&attr) == 0) size = thread_stack_size;
        }
        pthread_attr_destroy(&attr);
    }
    return size;
}

void guard_this_thread() {
    signal_stack &s = this_thread_stack;
    if (s.memory != MAP_FAILED) return;
    void *memory = mmap(nullptr, signal_stack_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;  // no memory to spare: the thread runs as it would have
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = signal_stack_size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, signal_stack_size);
        return;
    }
    s.memory = memory;
}
