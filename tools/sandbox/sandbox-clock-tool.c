/* jikuvane-sandbox-clock: reads and moves a sandbox clock from outside the sandbox.
 *
 *   jikuvane-sandbox-clock get FILE              the sandbox's CLOCK_REALTIME, microseconds
 *   jikuvane-sandbox-clock real                  the real CLOCK_REALTIME, microseconds
 *   jikuvane-sandbox-clock offset FILE           sandbox minus real, microseconds
 *   jikuvane-sandbox-clock set-offset FILE USEC  puts the sandbox clock USEC ahead of the real one
 *
 * The real clock is read with the raw system call, so the answers are right even when this
 * tool itself runs under the preload library. Microseconds since 1970-01-01 00:00:00 UTC. */
#define _GNU_SOURCE

#include "sandboxclock.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>

static int64_t real_nsec(void) {
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Nanoseconds to whole microseconds, rounding down (also before 1970). */
static int64_t to_usec(int64_t nsec) { return nsec / 1000 - (nsec % 1000 < 0); }

static int usage(void) {
    fputs(
        "使い方: jikuvane-sandbox-clock get FILE | real | offset FILE | set-offset FILE USEC\n"
        "  get         サンドボックスの時計の現在時刻 (1970-01-01 UTC からのマイクロ秒)\n"
        "  real        本物の時計の現在時刻 (マイクロ秒)\n"
        "  offset      サンドボックスの時計と本物の時計の差 (マイクロ秒)\n"
        "  set-offset  サンドボックスの時計を本物の時計より USEC マイクロ秒進める\n",
        stderr);
    return 2;
}

static jks_offset_t* open_clock(const char* path, int create) {
    jks_offset_t* offset = jks_map(path, create);
    if (!offset) fprintf(stderr, "時計ファイル %s を開けません: %s\n", path, strerror(errno));
    return offset;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "real") == 0) {
        printf("%" PRId64 "\n", to_usec(real_nsec()));
        return 0;
    }
    if (argc < 3) return usage();
    const char* cmd = argv[1];
    const char* path = argv[2];
    const int get = strcmp(cmd, "get") == 0 && argc == 3;
    const int show = strcmp(cmd, "offset") == 0 && argc == 3;
    const int set = strcmp(cmd, "set-offset") == 0 && argc == 4;
    if (!get && !show && !set) return usage();

    long long usec = 0;
    if (set) {
        char* end = NULL;
        errno = 0;
        usec = strtoll(argv[3], &end, 10);
        /* An offset the nanosecond file can hold: about 292 years either way. */
        if (errno || end == argv[3] || *end || usec > INT64_MAX / 1000 || usec < INT64_MIN / 1000) {
            fprintf(stderr, "オフセット「%s」はマイクロ秒の整数ではないか、大きすぎます。\n",
                    argv[3]);
            return 2;
        }
    }
    jks_offset_t* offset = open_clock(path, set);
    if (!offset) return 1;
    if (set)
        jks_store(offset, (int64_t)usec * 1000);
    else if (show)
        printf("%" PRId64 "\n", to_usec(jks_load(offset)));
    else
        printf("%" PRId64 "\n", to_usec(real_nsec() + jks_load(offset)));
    return 0;
}
