/* The sandbox clock file, shared by the preload library and the command-line tool.
 *
 * The file holds one signed 64-bit integer in the machine's byte order: how many nanoseconds
 * the sandbox clock is ahead of the real CLOCK_REALTIME (sandbox = real + offset). Every
 * process maps the same file and reads and writes the integer atomically, so a clock moved by
 * one process is seen at once by all the others, and a program started later sees it too.
 * A file shorter than 8 bytes is extended with zeros (offset 0); it is never shortened. */
#ifndef JIKUVANE_SANDBOXCLOCK_H
#define JIKUVANE_SANDBOXCLOCK_H

#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

#if ATOMIC_LLONG_LOCK_FREE != 2
#error "the sandbox clock needs lock-free 64-bit atomics"
#endif

typedef _Atomic long long jks_offset_t;

#define JKS_FILE_SIZE 8

/* Maps the clock file at `path`; with `create`, a missing file is made with offset 0. Returns
 * NULL (errno set) if the file cannot be opened or mapped. The mapping stays for the process's
 * life. */
static inline jks_offset_t* jks_map(const char* path, int create) {
    int fd = open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_size < JKS_FILE_SIZE && ftruncate(fd, JKS_FILE_SIZE) != 0)) {
        close(fd);
        return NULL;
    }
    void* p = mmap(NULL, JKS_FILE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? NULL : (jks_offset_t*)p;
}

static inline int64_t jks_load(jks_offset_t* offset) {
    return atomic_load_explicit(offset, memory_order_acquire);
}

static inline void jks_store(jks_offset_t* offset, int64_t value) {
    atomic_store_explicit(offset, value, memory_order_release);
}

#define JKS_NSEC_PER_SEC 1000000000LL

/* The latest moment the kernel lets the clock be set to (KTIME_SEC_MAX less 30 years of
 * uptime), so that a refused moment is refused here too. */
#define JKS_SETTOD_SEC_MAX (INT64_MAX / JKS_NSEC_PER_SEC - 30LL * 365 * 86400)

/* Moves the clock to `target`, checked as the kernel checks a new time; `real_ns` and
 * `mono_ns` are the kernel's CLOCK_REALTIME and CLOCK_MONOTONIC now. Gives 0 or an errno. */
static inline int jks_set_to(jks_offset_t* offset, const struct timespec* target, int64_t real_ns,
                             int64_t mono_ns) {
    if (!target || target->tv_sec < 0 || target->tv_sec >= JKS_SETTOD_SEC_MAX ||
        target->tv_nsec < 0 || target->tv_nsec >= JKS_NSEC_PER_SEC)
        return EINVAL;
    const int64_t target_ns = (int64_t)target->tv_sec * JKS_NSEC_PER_SEC + target->tv_nsec;
    /* The kernel keeps the system clock at or past the monotonic clock. */
    if (target_ns < mono_ns) return EINVAL;
    jks_store(offset, target_ns - real_ns);
    return 0;
}

/* adjtimex's modes that only read, and those that step the clock by an offset. */
static inline int jks_read_only_modes(unsigned modes) {
    return modes == 0 || modes == ADJ_OFFSET_SS_READ;
}

/* A step, alone or with the kernel's time-keeping bookkeeping that a time daemon sends with it
 * (systemd-timesyncd: its status flags and error estimates). Those concern the kernel's NTP
 * state, not where the clock stands, and the private clock keeps none: they are let go. */
static inline int jks_step_modes(unsigned modes) {
    const unsigned with_step = ADJ_NANO | ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR;
    return (modes & ADJ_SETOFFSET) && (modes & ~(ADJ_SETOFFSET | with_step)) == 0;
}

/* ADJ_SETOFFSET: the clock steps by tx->time (seconds and micro- or, with ADJ_NANO,
 * nanoseconds; the sub-second part never negative), checked as the kernel checks it: the
 * clock it lands on must be one the clock can be set to. The step is taken against the offset
 * itself, so that no time passes between reading the clock and setting it. `real_ns` and
 * `mono_ns` as for jks_set_to. Gives 0 or an errno. */
static inline int jks_step(jks_offset_t* file, const struct timex* tx, int64_t real_ns,
                           int64_t mono_ns) {
    const int nano = (tx->modes & ADJ_NANO) != 0;
    const long limit = nano ? JKS_NSEC_PER_SEC : 1000000;
    if (tx->time.tv_usec < 0 || tx->time.tv_usec >= limit) return EINVAL;
    if (tx->time.tv_sec > JKS_SETTOD_SEC_MAX || tx->time.tv_sec < -JKS_SETTOD_SEC_MAX)
        return EINVAL;
    const int64_t delta = (int64_t)tx->time.tv_sec * JKS_NSEC_PER_SEC +
                          (nano ? tx->time.tv_usec : tx->time.tv_usec * 1000);
    for (;;) {
        const int64_t before = jks_load(file);
        int64_t offset, landed;
        /* The kernel keeps the system clock at or past the monotonic clock, and below its
         * last settable moment. */
        if (__builtin_add_overflow(before, delta, &offset) ||
            __builtin_add_overflow(real_ns, offset, &landed) || landed < mono_ns ||
            landed / JKS_NSEC_PER_SEC >= JKS_SETTOD_SEC_MAX)
            return EINVAL;
        long long expected = before;
        if (atomic_compare_exchange_strong_explicit(file, &expected, offset, memory_order_acq_rel,
                                                    memory_order_acquire))
            return 0;
    }
}

/* Shifts a time of the system clock by `offset` nanoseconds, its fraction kept in range. */
static inline void jks_shift_timespec(struct timespec* ts, int64_t offset) {
    ts->tv_sec += (time_t)(offset / JKS_NSEC_PER_SEC);
    ts->tv_nsec += (long)(offset % JKS_NSEC_PER_SEC);
    if (ts->tv_nsec < 0) {
        ts->tv_nsec += JKS_NSEC_PER_SEC;
        ts->tv_sec -= 1;
    } else if (ts->tv_nsec >= JKS_NSEC_PER_SEC) {
        ts->tv_nsec -= JKS_NSEC_PER_SEC;
        ts->tv_sec += 1;
    }
}

/* Shifts the time that adjtimex read by `offset` nanoseconds. */
static inline void jks_shift_timex(struct timex* tx, int64_t offset) {
    const int nano = (tx->status & STA_NANO) != 0;
    int64_t ns = (int64_t)tx->time.tv_sec * JKS_NSEC_PER_SEC +
                 (nano ? tx->time.tv_usec : tx->time.tv_usec * 1000) + offset;
    int64_t sec = ns / JKS_NSEC_PER_SEC, sub = ns % JKS_NSEC_PER_SEC;
    if (sub < 0) {
        sub += JKS_NSEC_PER_SEC;
        sec -= 1;
    }
    tx->time.tv_sec = (time_t)sec;
    tx->time.tv_usec = nano ? (long)sub : (long)(sub / 1000);
}

#endif
