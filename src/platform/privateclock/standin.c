/* The stand-in vDSO: a small ELF image that the supervisor maps into each new program image at
 * its exec and names in its auxiliary vector in place of the kernel's vDSO. The C libraries and
 * the Go runtime bind its versioned functions as they bind the kernel's; each calls the kernel's
 * own vDSO and adds the private clock's offset, read from the clock file mapped read-only, so a
 * read costs about a plain read and stops nothing.
 *
 * The supervisor fills `jks_standin` (its own page, found by its first word) in the process's
 * copy: the kernel vDSO's functions in that process and the address of the offset. Built
 * freestanding (standin.lds, standin.ver): no relocations, no C library. */
#include "standin.h"
#include "sandboxclock.h"

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

__attribute__((visibility("hidden"), section(".jks_data"), aligned(4096),
               used)) struct jks_standin jks_standin = {.magic = JKS_STANDIN_MAGIC};

#define KERNEL(name, type) ((type)(uintptr_t)jks_standin.name)
#define kernel_clock_gettime KERNEL(clock_gettime, int (*)(clockid_t, struct timespec*))
#define EXPORT __attribute__((visibility("default")))

static void shift(struct timespec* ts) {
    jks_shift_timespec(
        ts, __atomic_load_n((const int64_t*)(uintptr_t)jks_standin.offset, __ATOMIC_ACQUIRE));
}

EXPORT int __vdso_clock_gettime(clockid_t id, struct timespec* ts) {
    const int system_clock = id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE ||
                             id == CLOCK_TAI || id == CLOCK_REALTIME_ALARM;
    /* The kernel's vDSO has no alarm clock; it reads as the system clock. */
    const int rc = kernel_clock_gettime(id == CLOCK_REALTIME_ALARM ? CLOCK_REALTIME : id, ts);
    if (rc == 0 && system_clock) shift(ts);
    return rc;
}

EXPORT int __vdso_gettimeofday(struct timeval* tv, void* tz) {
    const int rc = KERNEL(gettimeofday, int (*)(struct timeval*, void*))(tv, tz);
    if (rc == 0 && tv) {
        struct timespec ts = {tv->tv_sec, tv->tv_usec * 1000};
        shift(&ts);
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return rc;
}

/* time() counts the seconds of the coarse clock. */
EXPORT long __vdso_time(long* out) {
    struct timespec ts;
    kernel_clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    shift(&ts);
    if (out) *out = ts.tv_sec;
    return ts.tv_sec;
}

EXPORT int __vdso_clock_getres(clockid_t id, struct timespec* ts) {
    return KERNEL(clock_getres, int (*)(clockid_t, struct timespec*))(
        id == CLOCK_REALTIME_ALARM ? CLOCK_REALTIME : id, ts);
}

EXPORT long __vdso_getcpu(unsigned* cpu, unsigned* node, void* cache) {
    return KERNEL(getcpu, long (*)(unsigned*, unsigned*, void*))(cpu, node, cache);
}
