/* swapcount.c: an LD_PRELOAD library that counts the frames a program
 * presents and when, without the program's help.
 *
 * It wraps glXSwapBuffers and eglSwapBuffers. Programs linked with libGL
 * reach the wrappers through ordinary symbol interposition. SDL does not: it
 * looks up glXGetProcAddressARB (or eglGetProcAddress) with dlsym on a
 * handle of its own, and asks that for the swap function. Neither lookup is
 * subject to LD_PRELOAD. So the library also wraps dlsym itself and the two
 * GetProcAddress families. It hands out its own wrappers whenever a swap
 * function or a GetProcAddress is asked for.
 *
 * Each swap's end is stamped with CLOCK_MONOTONIC (nanoseconds) into a small
 * preallocated buffer. The buffer is appended, as raw native 64-bit integers,
 * to the file named by PYRAMID_SWAPLOG:
 *   - when it is full;
 *   - when 100 ms have passed since the last write;
 *   - at exit.
 * Without PYRAMID_SWAPLOG only the count is kept. The running count is
 * exported as pyramid_swap_frames, for other preloaded tools (alloccount.c)
 * to read.
 *
 * Caveat: a dlsym(RTLD_NEXT, ...) that another library makes through this
 * wrapper is resolved as if made from this library. Since this library is
 * preloaded first, that differs only for symbols defined by libraries loaded
 * before the caller. No GL stack here relies on those. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define LOG_CAPACITY 4096
#define FLUSH_INTERVAL_NS 100000000ull

typedef void *(*dlsym_fn)(void *, const char *);
typedef void (*glx_swap_fn)(void *, unsigned long);
typedef unsigned (*egl_swap_fn)(void *, void *);
typedef void *(*get_proc_fn)(const unsigned char *);
typedef void *(*egl_get_proc_fn)(const char *);

volatile uint64_t pyramid_swap_frames = 0;

static dlsym_fn real_dlsym;
static glx_swap_fn real_glx_swap;
static egl_swap_fn real_egl_swap;
static get_proc_fn real_glx_get_proc;
static get_proc_fn real_glx_get_proc_arb;
static egl_get_proc_fn real_egl_get_proc;

static uint64_t log_buffer[LOG_CAPACITY];
static unsigned log_used;
static uint64_t last_flush_ns;
static int log_fd = -1;
static int log_disabled;

static void resolve_dlsym(void) {
    if (real_dlsym == NULL) {
        real_dlsym = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (real_dlsym == NULL) {
            real_dlsym = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
        }
    }
}

static uint64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

static void flush_log(void) {
    if (log_used == 0 || log_disabled) {
        log_used = 0;
        return;
    }
    if (log_fd < 0) {
        const char *path = getenv("PYRAMID_SWAPLOG");
        if (path == NULL || *path == '\0') {
            log_disabled = 1;
            log_used = 0;
            return;
        }
        /* Opened at the first frame, appending: a process that never swaps
         * (a helper it starts, say) leaves the file alone. */
        log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log_fd < 0) {
            log_disabled = 1;
            log_used = 0;
            return;
        }
    }
    const char *bytes = (const char *)log_buffer;
    size_t left = log_used * sizeof(log_buffer[0]);
    while (left > 0) {
        ssize_t n = write(log_fd, bytes, left);
        if (n <= 0) {
            break;
        }
        bytes += n;
        left -= (size_t)n;
    }
    log_used = 0;
}

static void record_frame(void) {
    const uint64_t t = now_ns();
    log_buffer[log_used++] = t;
    __atomic_add_fetch(&pyramid_swap_frames, 1, __ATOMIC_RELAXED);
    if (log_used == LOG_CAPACITY || t - last_flush_ns >= FLUSH_INTERVAL_NS) {
        flush_log();
        last_flush_ns = t;
    }
}

__attribute__((destructor)) static void at_exit_flush(void) { flush_log(); }

static void *next_symbol(const char *name) {
    resolve_dlsym();
    return real_dlsym ? real_dlsym(RTLD_NEXT, name) : NULL;
}

void glXSwapBuffers(void *display, unsigned long drawable) {
    if (real_glx_swap == NULL) {
        real_glx_swap = (glx_swap_fn)next_symbol("glXSwapBuffers");
    }
    if (real_glx_swap != NULL) {
        real_glx_swap(display, drawable);
    }
    record_frame();
}

unsigned eglSwapBuffers(void *display, void *surface) {
    if (real_egl_swap == NULL) {
        real_egl_swap = (egl_swap_fn)next_symbol("eglSwapBuffers");
    }
    unsigned ok = real_egl_swap ? real_egl_swap(display, surface) : 0;
    if (ok) {
        record_frame();
    }
    return ok;
}

/* What a lookup of NAME should return instead of REAL, which came from the
 * real lookup; REAL is kept as the function to forward to. */
static void *substitute(const char *name, void *real) {
    if (real == NULL || name == NULL) {
        return real;
    }
    if (strcmp(name, "glXSwapBuffers") == 0) {
        if (real != (void *)glXSwapBuffers) {
            real_glx_swap = (glx_swap_fn)real;
        }
        return (void *)glXSwapBuffers;
    }
    if (strcmp(name, "eglSwapBuffers") == 0) {
        if (real != (void *)eglSwapBuffers) {
            real_egl_swap = (egl_swap_fn)real;
        }
        return (void *)eglSwapBuffers;
    }
    return real;
}

void *glXGetProcAddress(const unsigned char *name);
void *glXGetProcAddressARB(const unsigned char *name);
void *eglGetProcAddress(const char *name);

void *glXGetProcAddressARB(const unsigned char *name) {
    if (real_glx_get_proc_arb == NULL) {
        real_glx_get_proc_arb = (get_proc_fn)next_symbol("glXGetProcAddressARB");
    }
    void *real = real_glx_get_proc_arb ? real_glx_get_proc_arb(name) : NULL;
    return substitute((const char *)name, real);
}

void *glXGetProcAddress(const unsigned char *name) {
    if (real_glx_get_proc == NULL) {
        real_glx_get_proc = (get_proc_fn)next_symbol("glXGetProcAddress");
    }
    void *real = real_glx_get_proc ? real_glx_get_proc(name) : NULL;
    return substitute((const char *)name, real);
}

void *eglGetProcAddress(const char *name) {
    if (real_egl_get_proc == NULL) {
        real_egl_get_proc = (egl_get_proc_fn)next_symbol("eglGetProcAddress");
    }
    void *real = real_egl_get_proc ? real_egl_get_proc(name) : NULL;
    return substitute(name, real);
}

void *dlsym(void *handle, const char *name) {
    resolve_dlsym();
    if (real_dlsym == NULL) {
        return NULL;
    }
    void *real = real_dlsym(handle, name);
    if (real == NULL) {
        return real;
    }
    if (strcmp(name, "glXGetProcAddressARB") == 0) {
        if (real != (void *)glXGetProcAddressARB) {
            real_glx_get_proc_arb = (get_proc_fn)real;
        }
        return (void *)glXGetProcAddressARB;
    }
    if (strcmp(name, "glXGetProcAddress") == 0) {
        if (real != (void *)glXGetProcAddress) {
            real_glx_get_proc = (get_proc_fn)real;
        }
        return (void *)glXGetProcAddress;
    }
    if (strcmp(name, "eglGetProcAddress") == 0) {
        if (real != (void *)eglGetProcAddress) {
            real_egl_get_proc = (egl_get_proc_fn)real;
        }
        return (void *)eglGetProcAddress;
    }
    return substitute(name, real);
}
