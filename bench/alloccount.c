/* alloccount.c: an LD_PRELOAD library that counts heap allocations made
 * while a program draws frames FROM .. FROM+COUNT-1, and records where each
 * came from. Preload it after swapcount.c, whose pyramid_swap_frames gives
 * the frame number.
 *
 * Environment:
 *   PYRAMID_ALLOCLOG     file written at exit (required to count anything)
 *   PYRAMID_ALLOC_FROM   first frame of the window (default 200)
 *   PYRAMID_ALLOC_COUNT  frames in the window (default 1000)
 *
 * The log is text: "frames_in_window N", "allocations N", "bytes N", then
 * one "site" line per recorded allocation (the first 64) with the
 * allocation's call stack as object+offset pairs, innermost first, the
 * allocator's own frames dropped.
 *
 * malloc, calloc, realloc (when it allocates), memalign, posix_memalign,
 * aligned_alloc and valloc are counted; operator new reaches malloc. The
 * real allocators are glibc's __libc_* entry points, so no lookup is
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

static int in_window(void) {
    if (&pyramid_swap_frames == NULL) {
        return 0;
    }
    const uint64_t frame = __atomic_load_n(&pyramid_swap_frames, __ATOMIC_RELAXED);
    return frame >= window_from && frame < window_end;
}

__attribute__((noinline)) static void note(size_t size) {
    if (inside || !in_window()) {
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

static void write_frame(FILE *out, void *address) {
    Dl_info info;
    if (dladdr(address, &info) != 0 && info.dli_fname != NULL) {
        fprintf(out, " %s+0x%lx", info.dli_fname,
                (unsigned long)((uintptr_t)address - (uintptr_t)info.dli_fbase));
    } else {
        fprintf(out, " ?+%p", address);
    }
}

__attribute__((destructor)) static void finish(void) {
    const char *log = getenv("PYRAMID_ALLOCLOG");
    if (log == NULL || *log == '\0') {
        return;
    }
    inside = 1;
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
    const unsigned n = site_count < MAX_SITES ? site_count : MAX_SITES;
    for (unsigned i = 0; i < n; ++i) {
        fputs("site", out);
        /* Frame 0 is note(), frame 1 the allocator wrapper. */
        for (int d = 2; d < sites[i].depth; ++d) {
            write_frame(out, sites[i].frames[d]);
        }
        fputc('\n', out);
    }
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
