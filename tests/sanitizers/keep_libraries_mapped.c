/* keep_libraries_mapped.c: a dlclose for the test executables of the
 * sanitizer builds that leaves every library mapped.
 *
 * LeakSanitizer looks for leaks at exit, and names each frame by the library
 * mapped at its address. Some libraries are dlopen'ed and dlclose'd on the
 * way (glvnd's libEGL_mesa, Mesa's swrast_dri.so on eglTerminate). They are
 * gone by then, so:
 *   - their frames read "<unknown module>", and no suppression can name them;
 *   - a block a library keeps in its own globals looks lost once those
 *     globals are unmapped.
 *
 * The executable exports this definition (-Wl,--export-dynamic-symbol=dlclose;
 * GNU ld would export it anyway, since libc defines dlclose too). So it comes
 * first in the global lookup scope, also for the calls libraries make. It is
 * ahead of the sanitizer runtime's interceptor (a weak dlclose in libasan, or
 * in the executable itself with clang's static runtime), and of libc.
 * Linked only with PYRAMID_KEEP_LIBRARIES_MAPPED=ON (configure presets asan
 * and fuzz).
 *
 * The handle stays open. A later dlopen of the same library gets it back,
 * initialised. Its destructors run at exit, after the leak check. */

#include <dlfcn.h>

int dlclose(void *handle) {
    (void)handle;
    return 0;
}
