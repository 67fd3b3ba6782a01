/* jikuvane-sandbox-clock: reads and moves a sandbox clock from outside the sandbox.
 *
 *   jikuvane-sandbox-clock get FILE              the sandbox clock: local date-time and offset
 *   jikuvane-sandbox-clock get --usec FILE       the sandbox's CLOCK_REALTIME, microseconds
 *   jikuvane-sandbox-clock real                  the real CLOCK_REALTIME, microseconds
 *   jikuvane-sandbox-clock offset FILE           sandbox minus real, microseconds
 *   jikuvane-sandbox-clock set-offset FILE USEC  puts the sandbox clock USEC ahead of the real one
 *   jikuvane-sandbox-clock --help
 *
 * The real clock is read with the raw system call, so the answers are right even when this
 * tool itself runs under the preload library. Microseconds since 1970-01-01 00:00:00 UTC; the
 * numbers are for scripts, `get` without --usec is for people. */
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

static const char usage_text[] =
    "Usage: jikuvane-sandbox-clock COMMAND [ARGS]\n"
    "Reads and moves the sandbox clock kept in FILE (see tools/sandbox/run-sandboxed).\n"
    "\n"
    "  get FILE              the sandbox clock as local date and time, and its offset\n"
    "  get --usec FILE       the sandbox clock in microseconds since 1970-01-01 00:00 UTC\n"
    "  real                  the real clock in microseconds since 1970-01-01 00:00 UTC\n"
    "  offset FILE           the sandbox clock minus the real clock, in microseconds\n"
    "  set-offset FILE USEC  puts the sandbox clock USEC microseconds ahead of the real clock\n"
    "                        (negative: behind; 0: the real time); makes FILE if missing\n"
    "  --help                shows this help\n"
    "\n"
    "Exit status: 0 done, 1 FILE cannot be opened, 2 wrong usage.\n";

static int usage(void) {
    fputs(usage_text, stderr);
    return 2;
}

static jks_offset_t* open_clock(const char* path, int create) {
    jks_offset_t* offset = jks_map(path, create);
    if (!offset)
        fprintf(stderr, "jikuvane-sandbox-clock: cannot open the clock file %s: %s\n", path,
                strerror(errno));
    return offset;
}

/* "2001-10-13 09:05:00.250000 JST (+0900)": a moment in microseconds as local time. */
static void print_moment(int64_t usec) {
    const int64_t sec = usec / 1000000 - (usec % 1000000 < 0);
    const long micro = (long)(usec - sec * 1000000);
    const time_t t = (time_t)sec;
    struct tm tm;
    char when[64], zone[64];
    if (!localtime_r(&t, &tm) || !strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm) ||
        !strftime(zone, sizeof zone, "%Z (%z)", &tm)) {
        printf("%" PRId64 " microseconds since 1970\n", usec);
        return;
    }
    printf("%s.%06ld %s\n", when, micro, zone);
}

/* "-8300 days 03:12:45.123456 (behind the real clock)". */
static void print_offset(int64_t usec) {
    if (usec == 0) {
        puts("0 (the real time)");
        return;
    }
    const int ahead = usec > 0;
    /* The size of the offset, without overflow at the most negative value. */
    const uint64_t size = ahead ? (uint64_t)usec : (uint64_t)0 - (uint64_t)usec;
    const uint64_t sec = size / 1000000, days = sec / 86400;
    printf("%c%" PRIu64 " %s %02u:%02u:%02u.%06u (%s the real clock)\n", ahead ? '+' : '-', days,
           days == 1 ? "day" : "days", (unsigned)(sec % 86400 / 3600), (unsigned)(sec % 3600 / 60),
           (unsigned)(sec % 60), (unsigned)(size % 1000000), ahead ? "ahead of" : "behind");
}

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
                      strcmp(argv[1], "help") == 0)) {
        fputs(usage_text, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "real") == 0) {
        printf("%" PRId64 "\n", to_usec(real_nsec()));
        return 0;
    }
    if (argc < 3) return usage();
    const char* cmd = argv[1];
    const int numeric = argc == 4 && strcmp(argv[2], "--usec") == 0;
    const char* path = numeric ? argv[3] : argv[2];
    const int get = strcmp(cmd, "get") == 0 && (argc == 3 || numeric);
    const int show = strcmp(cmd, "offset") == 0 && argc == 3;
    const int set = strcmp(cmd, "set-offset") == 0 && argc == 4;
    /* An option where FILE goes is a mistake (a file of that name can be given as ./NAME). */
    if ((!get && !show && !set) || path[0] == '-') return usage();

    long long usec = 0;
    if (set) {
        char* end = NULL;
        errno = 0;
        usec = strtoll(argv[3], &end, 10);
        /* An offset the nanosecond file can hold: about 292 years either way. */
        if (errno || end == argv[3] || *end || usec > INT64_MAX / 1000 || usec < INT64_MIN / 1000) {
            fprintf(stderr,
                    "jikuvane-sandbox-clock: the offset \"%s\" is not a whole number of "
                    "microseconds, or it is too large\n",
                    argv[3]);
            return 2;
        }
    }
    jks_offset_t* offset = open_clock(path, set);
    if (!offset) return 1;
    if (set) {
        jks_store(offset, (int64_t)usec * 1000);
    } else if (show) {
        printf("%" PRId64 "\n", to_usec(jks_load(offset)));
    } else {
        const int64_t shift = jks_load(offset);
        const int64_t now = to_usec(real_nsec() + shift);
        if (numeric) {
            printf("%" PRId64 "\n", now);
        } else {
            fputs("sandbox clock  ", stdout);
            print_moment(now);
            fputs("offset         ", stdout);
            print_offset(to_usec(shift));
        }
    }
    return 0;
}
