// A slow disk for one file, preloaded into a program under test
// (LD_PRELOAD): fsync and fdatasync of a file whose path holds
// KESTRUNE_SLOW_FSYNC_MATCH take KESTRUNE_SLOW_FSYNC_MS longer (3000 when
// unset), as on a network or USB home, and each such flush first creates the
// file KESTRUNE_SLOW_FSYNC_MARK names, so that a test knows a write is under
// way without guessing at times. A signal does not cut the wait short, as it
// cannot cut a real flush short. Built without sanitizers: the sanitized
// launcher takes it with ASAN_OPTIONS=verify_asan_link_order=0.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char match[4096];
static char mark[4096];
static long wait_ms = 3000;

// Read once, before the program's threads start (one may change its environment).
__attribute__((constructor)) static void read_settings(void) {
    const char* value = getenv("KESTRUNE_SLOW_FSYNC_MATCH");
    if (value)
        snprintf(match, sizeof match, "%s", value);
    value = getenv("KESTRUNE_SLOW_FSYNC_MARK");
    if (value)
        snprintf(mark, sizeof mark, "%s", value);
    value = getenv("KESTRUNE_SLOW_FSYNC_MS");
    if (value && *value)
        wait_ms = atol(value);
}

static void hold_if_matched(int fd) {
    if (!match[0])
        return;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return;
    path[length] = '\0';
    if (!strstr(path, match))
        return;
    const int saved = errno;
    if (mark[0]) {
        const int made = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0)
            close(made);
    }
    struct timespec left = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

int fsync(int fd) {
    hold_if_matched(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int fdatasync(int fd) {
    hold_if_matched(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}
