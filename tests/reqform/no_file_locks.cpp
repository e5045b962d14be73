// Preloaded into the real program: a file system without locks, where every
// flock fails as it does when there is no lock manager to ask.
#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
