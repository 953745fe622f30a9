/* now.c: prints CLOCK_MONOTONIC in nanoseconds, the clock swapcount.c
 * stamps frames with, so scripts can take times on the same clock. */
#include <stdio.h>
#include <time.h>

int main(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    printf("%lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    return 0;
}
