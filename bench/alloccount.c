/* alloccount.c: an LD_PRELOAD library that counts the heap allocations made
 * while a program draws frames FROM .. FROM+COUNT-1, and records where each
 * came from. Preload it after swapcount.c: its pyramid_swap_frames gives the
 * frame number.
 *
 * Environment:
 *   PYRAMID_ALLOCLOG     file written at exit (required to count anything)
 *   PYRAMID_ALLOC_FROM   first frame of the window (default 200)
 *   PYRAMID_ALLOC_COUNT  frames in the window (default 1000)
 *
 * The log is text: "frames_in_window N", "allocations N", "bytes N", then
 * one "site" line per recorded allocation (the first 64). A site line holds
 * the allocation's call stack as object+offset pairs, innermost first. The
 * allocator's own frames are dropped.
 *
 * Counted: malloc, calloc, realloc (when it allocates), memalign,
 * posix_memalign, aligned_alloc and valloc. operator new reaches malloc.
 * The real allocators are glibc's __libc_* entry points, so no lookup is
 * needed before the first allocation. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_SITES 64
#define MAX_DEPTH 24

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void *__libc_valloc(size_t);

extern volatile uint64_t pyramid_swap_frames __attribute__((weak));

struct site {
    int depth;
    void *frames[MAX_DEPTH];
};

static uint64_t window_from = UINT64_MAX;
static uint64_t window_end = UINT64_MAX;
static uint64_t allocations;
static uint64_t bytes;
static struct site sites[MAX_SITES];
static unsigned site_count;
static __thread int inside;
/* The recorded stacks as text, made when the window closes: by exit the
 * GL driver may have been unloaded and its addresses no longer resolve. */
static char resolved[MAX_SITES * MAX_DEPTH * 96];
static int resolved_done;

static void resolve_sites(void);

/* 1 inside the window, 0 before, -1 after. */
static int window_state(void) {
    if (&pyramid_swap_frames == NULL) {
        return 0;
    }
    const uint64_t frame = __atomic_load_n(&pyramid_swap_frames, __ATOMIC_RELAXED);
    if (frame < window_from) {
        return 0;
    }
    return frame < window_end ? 1 : -1;
}

__attribute__((noinline)) static void note(size_t size) {
    if (inside) {
        return;
    }
    const int state = window_state();
    if (state < 0 && !__atomic_exchange_n(&resolved_done, 1, __ATOMIC_ACQ_REL)) {
        inside = 1;
        resolve_sites();
        inside = 0;
    }
    if (state <= 0) {
        return;
    }
    inside = 1;
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&bytes, size, __ATOMIC_RELAXED);
    const unsigned slot = __atomic_fetch_add(&site_count, 1, __ATOMIC_RELAXED);
    if (slot < MAX_SITES) {
        sites[slot].depth = backtrace(sites[slot].frames, MAX_DEPTH);
    }
    inside = 0;
}

__attribute__((constructor)) static void start(void) {
    const char *log = getenv("PYRAMID_ALLOCLOG");
    if (log == NULL || *log == '\0') {
        return;
    }
    const char *from = getenv("PYRAMID_ALLOC_FROM");
    const char *count = getenv("PYRAMID_ALLOC_COUNT");
    const uint64_t f = from ? strtoull(from, NULL, 10) : 200;
    const uint64_t c = count ? strtoull(count, NULL, 10) : 1000;
    /* backtrace loads its unwinder on first use, which allocates: do that
     * now, outside any window. */
    void *warm[2];
    inside = 1;
    backtrace(warm, 2);
    inside = 0;
    window_from = f;
    window_end = f + c;
}

static size_t append_frame(size_t at, void *address) {
    Dl_info info;
    const size_t room = sizeof(resolved) - at;
    int n;
    if (dladdr(address, &info) != 0 && info.dli_fname != NULL) {
        n = snprintf(resolved + at, room, " %s+0x%lx", info.dli_fname,
                     (unsigned long)((uintptr_t)address - (uintptr_t)info.dli_fbase));
    } else {
        n = snprintf(resolved + at, room, " ?+%p", address);
    }
    return (n > 0 && (size_t)n < room) ? at + (size_t)n : at;
}

static void resolve_sites(void) {
    size_t at = 0;
    unsigned n = site_count < MAX_SITES ? site_count : MAX_SITES;
    for (unsigned i = 0; i < n && at + 8 < sizeof(resolved); ++i) {
        at += (size_t)snprintf(resolved + at, sizeof(resolved) - at, "site");
        /* Frame 0 is note(), frame 1 the allocator wrapper. */
        for (int d = 2; d < sites[i].depth; ++d) {
            at = append_frame(at, sites[i].frames[d]);
        }
        if (at + 1 < sizeof(resolved)) {
            resolved[at++] = '\n';
        }
    }
    resolved[at < sizeof(resolved) ? at : sizeof(resolved) - 1] = '\0';
}

__attribute__((destructor)) static void finish(void) {
    const char *log = getenv("PYRAMID_ALLOCLOG");
    if (log == NULL || *log == '\0') {
        return;
    }
    inside = 1;
    if (!__atomic_exchange_n(&resolved_done, 1, __ATOMIC_ACQ_REL)) {
        resolve_sites();
    }
    FILE *out = fopen(log, "w");
    if (out == NULL) {
        return;
    }
    uint64_t seen = &pyramid_swap_frames ? pyramid_swap_frames : 0;
    uint64_t frames = 0;
    if (seen > window_from) {
        frames = (seen < window_end ? seen : window_end) - window_from;
    }
    fprintf(out, "frames_in_window %llu\n", (unsigned long long)frames);
    fprintf(out, "allocations %llu\n", (unsigned long long)allocations);
    fprintf(out, "bytes %llu\n", (unsigned long long)bytes);
    fputs(resolved, out);
    fclose(out);
}

void *malloc(size_t size) {
    note(size);
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
    note(n * size);
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) {
    if (size != 0) {
        note(size);
    }
    return __libc_realloc(p, size);
}

void *memalign(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

void *valloc(size_t size) {
    note(size);
    return __libc_valloc(size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    note(size);
    void *p = __libc_memalign(alignment, size);
    if (p == NULL) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
