/* leak_report_helper.c: loads the library named by its argument, calls its two
 * allocating functions and dlcloses it, then exits; LeakSanitizer's report at
 * exit is what leak_report_test reads. */

#define _GNU_SOURCE /* RTLD_DEFAULT */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    void (*lose)(void) = (void (*)(void))dlsym(library, "leaky_library_lose_block");
    void (*keep)(void) = (void (*)(void))dlsym(library, "leaky_library_keep_block");
    if (!lose || !keep) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 2;
    }
    lose();
    keep();
    /* The dlclose that a library's own call reaches (libEGL closing Mesa's
     * driver): the first definition in the global scope, not the one this
     * executable would bind to at link time whether exported or not. */
    int (*close_library)(void *) = (int (*)(void *))dlsym(RTLD_DEFAULT, "dlclose");
    if (!close_library || close_library(library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 2;
    }
    fputs("library closed\n", stderr); /* unbuffered: the leak check ends with _exit */
    return 0;
}
