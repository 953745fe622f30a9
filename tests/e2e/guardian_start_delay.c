/* guardian_start_delay.c: an LD_PRELOAD library that holds the program's
 * display guardian back before it opens its X connection, as a loaded
 * machine would, by PYRAMID_GUARDIAN_START_DELAY_MS milliseconds.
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
    const char *delay = getenv("PYRAMID_GUARDIAN_START_DELAY_MS");
    if (delay != NULL && prctl(PR_GET_NAME, self, 0, 0, 0) == 0 &&
        strcmp(self, "pyramid-guard") == 0) {
        const long ms = strtol(delay, NULL, 10);
        struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
        while (ms > 0 && nanosleep(&left, &left) != 0) {
        }
    }
    return real(name);
}
