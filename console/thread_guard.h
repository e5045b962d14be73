// What a thread needs so that a crash on it still gives the terminal back:
// a stack that is not the main thread's small limit, and an alternate stack
// for the fatal-signal handler to run on when its own stack is spent.
#pragma once

#include <cstddef>

// The least stack a thread gets. glibc sizes threads by the main thread's
// stack limit, so under "ulimit -s 32" every thread would have 32 KB, less
// than a sound library's start-up takes.
constexpr size_t thread_stack_size = 1024 * 1024;

// From now on every thread the process starts without a stack size of its
// own gets at least thread_stack_size, whoever starts it (the sound
// libraries too). Called by the main thread before it starts any thread;
// returns that size.
size_t guard_new_threads();

// Gives the calling thread an alternate signal stack, once: a thread's
// first call, before it does anything that may fault. The stack is let go
// when the thread ends.
void guard_this_thread();
