// The invariant check every fuzz target uses: a broken invariant aborts, so
// libFuzzer records the input as a crash and the replay test fails.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_failed(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                          \
    do {                                                               \
        if (!(condition)) fuzz_failed(#condition, __FILE__, __LINE__); \
    } while (0)

// For the targets' own checking loops: their comparisons teach the fuzzer
// nothing about the code under test and would only slow it down.
#if defined(__clang__)
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif
