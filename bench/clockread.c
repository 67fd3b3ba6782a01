/* The private clock's benchmark program (bench/privateclock.sh): plain C, no Qt.
 *
 *   clockread read N   N reads of CLOCK_REALTIME through the C library; prints ns_per_read=
 *   clockread raw N    the same by the raw system call
 *   clockread chain K  execs itself until K programs have run, then ends (the cost of an exec) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static double monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: clockread read|raw N | chain K\n");
        return 2;
    }
    const long n = atol(argv[2]);
    if (strcmp(argv[1], "chain") == 0) {
        if (n <= 1) return 0;
        char next[32];
        snprintf(next, sizeof next, "%ld", n - 1);
        execl("/proc/self/exe", argv[0], "chain", next, (char*)NULL);
        return 127;
    }
    const int raw = strcmp(argv[1], "raw") == 0;
    struct timespec ts;
    long long sum = 0;
    const double start = monotonic_ns();
    for (long i = 0; i < n; ++i) {
        if (raw)
            syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
        else
            clock_gettime(CLOCK_REALTIME, &ts);
        sum += ts.tv_nsec;
    }
    printf("ns_per_read=%.2f\nseconds=%lld\nsum=%lld\n", (monotonic_ns() - start) / (double)n,
           (long long)ts.tv_sec, sum & 1);
    return 0;
}
