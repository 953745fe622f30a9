/* guardian_start_delay.c: an LD_PRELOAD library that holds the program's
 * display guardian back before it opens its X connection, as a loaded
 * machine would: by PYRAMID_GUARDIAN_START_DELAY_MS milliseconds, and until
 * the file PYRAMID_GUARDIAN_START_GATE names exists (two minutes at most),
 * so that a test may change the server between the program's look at its
 * modes and its switch.
 *
 * The guardian is the process named "pyramid-guard" (it names itself before
 * it connects); the program's own connections are not held back. Every call
 * goes on to libX11's XOpenDisplay, which the caller has loaded. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

typedef struct _XDisplay Display;
typedef Display *(*open_display_fn)(const char *);

Display *XOpenDisplay(const char *name) {
    static open_display_fn real;
    if (real == NULL) {
        /* By libX11's handle, not RTLD_NEXT: the frame counter preloaded
         * beside this library wraps dlsym, and resolves RTLD_NEXT as if
         * asked from itself, which would find this function again. */
        void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        real = x11 != NULL ? (open_display_fn)dlsym(x11, "XOpenDisplay") : NULL;
        if (real == NULL) {
            return NULL;
        }
    }
    char self[17] = {0};
    if (prctl(PR_GET_NAME, self, 0, 0, 0) != 0 || strcmp(self, "pyramid-guard") != 0) {
        return real(name);
    }
    const char *delay = getenv("PYRAMID_GUARDIAN_START_DELAY_MS");
    const long ms = delay != NULL ? strtol(delay, NULL, 10) : 0;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (ms > 0 && nanosleep(&left, &left) != 0) {
    }
    const char *gate = getenv("PYRAMID_GUARDIAN_START_GATE");
    for (int polls = 0; gate != NULL && access(gate, F_OK) != 0 && polls < 24000; ++polls) {
        const struct timespec poll = {0, 5000000L};
        nanosleep(&poll, NULL);
    }
    return real(name);
}
