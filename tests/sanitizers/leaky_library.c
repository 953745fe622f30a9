/* leaky_library.c: a shared library that the leak report test loads with
 * dlopen and unloads with dlclose. One function loses a block, the other
 * keeps one in the library's own globals, as Mesa's CPU detection does. */

#include <stdlib.h>
#include <string.h>

static void *kept_block;

/* 48 bytes that nothing points to on return: a real leak. */
void leaky_library_lose_block(void) {
    char *block = malloc(48);
    if (block) memset(block, 1, 48);
}

/* 80 bytes held by a global of this library: not a leak while it is mapped. */
void leaky_library_keep_block(void) {
    kept_block = realloc(kept_block, 80);
    if (kept_block) memset(kept_block, 2, 80);
}
