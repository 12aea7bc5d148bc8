/* A busy wait of a given length that touches no memory: a chain of
 * multiplications in registers until the monotonic clock has moved on by
 * `us` microseconds. It stands in for a native call of that length that
 * leaves the caches and the branch history of the R around it alone. */
#include <time.h>

static long elapsed_us(const struct timespec *from)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - from->tv_sec) * 1000000L + (now.tv_nsec - from->tv_nsec) / 1000L;
}

void spin_for(int *us, double *out)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    double x = 1.0;
    do {
        for (int i = 0; i < 1000; ++i)
            x = x * 1.0000001 + 1e-9;
    } while (elapsed_us(&start) < *us);
    *out = x;
}
