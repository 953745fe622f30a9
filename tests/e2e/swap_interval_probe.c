/* swap_interval_probe.c: an LD_PRELOAD library that records every swap
 * interval a program asks SDL for, then passes the request on.
 *
 * The program links SDL2 dynamically, so its calls of SDL_GL_SetSwapInterval
 * reach this definition first. Each request is appended as one decimal line
 * to the file named by PYRAMID_SWAP_INTERVAL_LOG. The virtual servers the
 * tests run on ignore the interval, so what the program asks for is the only
 * thing that can be checked. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*set_interval_fn)(int);

int SDL_GL_SetSwapInterval(int interval) {
    static set_interval_fn real;
    if (real == NULL) {
        real = (set_interval_fn)dlsym(RTLD_NEXT, "SDL_GL_SetSwapInterval");
    }
    const char *path = getenv("PYRAMID_SWAP_INTERVAL_LOG");
    if (path != NULL && *path != '\0') {
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[32];
            int n = snprintf(line, sizeof line, "%d\n", interval);
            if (n > 0 && write(fd, line, (size_t)n) != n) {
                /* A lost line shows as a missing request, which fails the test. */
            }
            close(fd);
        }
    }
    return real != NULL ? real(interval) : -1;
}
