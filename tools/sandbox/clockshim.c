/* A private system clock for a process tree, loaded with LD_PRELOAD.
 *
 * Every read of the system clock (CLOCK_REALTIME and its coarse and alarm forms, CLOCK_TAI)
 * through clock_gettime, gettimeofday, time, timespec_get and adjtimex gives the real clock
 * plus the offset kept in the file named by JIKUVANE_SANDBOX_CLOCK (see sandboxclock.h), and
 * every set (clock_settime, settimeofday, and a step by an offset: clock_adjtime on
 * CLOCK_REALTIME or adjtimex with ADJ_SETOFFSET) changes only that offset. The real clock is
 * never set from here: changes of the clock's rate or slew (adjtimex and friends with other
 * modes) and every set while JIKUVANE_SANDBOX_CLOCK is missing or unusable are refused with
 * EPERM, as the kernel refuses a process without the right. The other clocks (CLOCK_MONOTONIC,
 * CLOCK_BOOTTIME, CPU clocks) pass through untouched.
 *
 * Always run under `unshare -Ur` (tools/sandbox/run-sandboxed does): should this library fail
 * to load, the kernel then refuses the set instead of moving the machine's clock. */
#define _GNU_SOURCE

#include "sandboxclock.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>

#define JKS_EXPORT __attribute__((visibility("default")))
#define NSEC_PER_SEC 1000000000LL

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);
typedef int (*clock_adjtime_fn)(clockid_t, struct timex*);
typedef int (*adjtimex_fn)(struct timex*);

static pthread_once_t once = PTHREAD_ONCE_INIT;
static jks_offset_t* offset_file;
static clock_gettime_fn real_clock_gettime;
static clock_adjtime_fn real_clock_adjtime;
static adjtimex_fn real_adjtimex;

static void* next_symbol(const char* name) {
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        fprintf(stderr, "jikuvane_clockshim: %s not found: %s\n", name, dlerror());
        abort();
    }
    return p;
}

static void init(void) {
    void* p = next_symbol("clock_gettime");
    memcpy(&real_clock_gettime, &p, sizeof p);
    p = next_symbol("clock_adjtime");
    memcpy(&real_clock_adjtime, &p, sizeof p);
    p = next_symbol("adjtimex");
    memcpy(&real_adjtimex, &p, sizeof p);

    const char* path = getenv("JIKUVANE_SANDBOX_CLOCK");
    if (!path || !*path) {
        fprintf(stderr,
                "jikuvane_clockshim: JIKUVANE_SANDBOX_CLOCK is not set; the clock reads as the "
                "real one and every change of it is refused\n");
        return;
    }
    offset_file = jks_map(path, 1);
    if (!offset_file)
        fprintf(stderr,
                "jikuvane_clockshim: cannot use the clock file %s (%s); the clock reads as the "
                "real one and every change of it is refused\n",
                path, strerror(errno));
}

static inline void ensure_init(void) { pthread_once(&once, init); }

static int is_system_clock(clockid_t id) {
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_REALTIME_ALARM ||
           id == CLOCK_TAI;
}

static int64_t current_offset(void) { return offset_file ? jks_load(offset_file) : 0; }

static void shift(struct timespec* ts, int64_t offset) {
    ts->tv_sec += (time_t)(offset / NSEC_PER_SEC);
    ts->tv_nsec += (long)(offset % NSEC_PER_SEC);
    if (ts->tv_nsec < 0) {
        ts->tv_nsec += NSEC_PER_SEC;
        ts->tv_sec -= 1;
    } else if (ts->tv_nsec >= NSEC_PER_SEC) {
        ts->tv_nsec -= NSEC_PER_SEC;
        ts->tv_sec += 1;
    }
}

/* Reads the sandbox CLOCK_REALTIME. */
static void sandbox_now(struct timespec* ts) {
    real_clock_gettime(CLOCK_REALTIME, ts);
    shift(ts, current_offset());
}

static int64_t real_ns(clockid_t id) {
    struct timespec ts;
    real_clock_gettime(id, &ts);
    return (int64_t)ts.tv_sec * NSEC_PER_SEC + ts.tv_nsec;
}

/* Moves the sandbox clock to `target`, checked as the kernel checks a new time. */
static int sandbox_set(const struct timespec* target) {
    const int error = offset_file ? jks_set_to(offset_file, target, real_ns(CLOCK_REALTIME),
                                               real_ns(CLOCK_MONOTONIC))
                                  : EPERM;
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}

JKS_EXPORT int clock_gettime(clockid_t id, struct timespec* ts) {
    ensure_init();
    const int rc = real_clock_gettime(id, ts);
    if (rc == 0 && is_system_clock(id)) shift(ts, current_offset());
    return rc;
}

JKS_EXPORT int clock_settime(clockid_t id, const struct timespec* ts) {
    ensure_init();
    if (id != CLOCK_REALTIME) {
        /* The kernel sets no other clock either. */
        errno = EINVAL;
        return -1;
    }
    return sandbox_set(ts);
}

JKS_EXPORT int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
    ensure_init();
    /* The C library declares tv never null, but the kernel takes a null one; hide the
     * declaration from the compiler so the check stays. */
    __asm__("" : "+r"(tv));
    if (tv) {
        struct timespec ts;
        sandbox_now(&ts);
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    if (tz) memset(tz, 0, sizeof(struct timezone));
    return 0;
}

JKS_EXPORT int settimeofday(const struct timeval* tv, const struct timezone* tz) {
    ensure_init();
    /* The kernel's time zone is machine state too, and setting it can warp the clock. */
    if (tz || !offset_file) {
        errno = EPERM;
        return -1;
    }
    if (!tv || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        errno = EINVAL;
        return -1;
    }
    const struct timespec ts = {.tv_sec = tv->tv_sec, .tv_nsec = tv->tv_usec * 1000};
    return sandbox_set(&ts);
}

JKS_EXPORT time_t time(time_t* out) {
    ensure_init();
    struct timespec ts;
    sandbox_now(&ts);
    if (out) *out = ts.tv_sec;
    return ts.tv_sec;
}

JKS_EXPORT int timespec_get(struct timespec* ts, int base) {
    if (base != TIME_UTC) return 0;
    ensure_init();
    sandbox_now(ts);
    return base;
}

/* adjtimex and friends: reading passes (with the time shifted), a step by an offset moves the
 * sandbox clock, every other change is refused. */
static int sandbox_step(const struct timex* tx) {
    const int error =
        offset_file ? jks_step(offset_file, tx, real_ns(CLOCK_REALTIME), real_ns(CLOCK_MONOTONIC))
                    : EPERM;
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}

/* One call of clock_adjtime (CLOCK_REALTIME) or adjtimex: `read` is the real call. */
static int adjust(struct timex* tx, int system_clock, int (*read)(clockid_t, struct timex*),
                  clockid_t id) {
    const unsigned modes = tx->modes;
    if (system_clock && jks_step_modes(modes)) {
        /* Nothing of a step reaches the kernel; the clock's state is answered as TIME_OK. */
        return sandbox_step(tx) != 0 ? -1 : TIME_OK;
    }
    if (!jks_read_only_modes(modes)) {
        errno = EPERM;
        return -1;
    }
    const int rc = read(id, tx);
    if (rc >= 0 && system_clock) jks_shift_timex(tx, current_offset());
    return rc;
}

static int real_adjtimex_as_clock(clockid_t id, struct timex* tx) {
    (void)id;
    return real_adjtimex(tx);
}

JKS_EXPORT int clock_adjtime(clockid_t id, struct timex* tx) {
    ensure_init();
    return adjust(tx, id == CLOCK_REALTIME, real_clock_adjtime, id);
}

JKS_EXPORT int adjtimex(struct timex* tx) {
    ensure_init();
    return adjust(tx, 1, real_adjtimex_as_clock, CLOCK_REALTIME);
}

JKS_EXPORT int ntp_adjtime(struct timex* tx) { return adjtimex(tx); }
