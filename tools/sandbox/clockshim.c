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
 * CLOCK_BOOTTIME, CPU clocks) pass through untouched. Every call that waits until a moment of
 * the system clock (condition variables, timed locks, semaphores, message queues, joins,
 * clock_nanosleep, timerfds and POSIX timers) waits until that moment of the private clock
 * (see "Absolute waits" below). The kernel's receive times of datagrams (SO_TIMESTAMP,
 * SO_TIMESTAMPNS, as an NTP client reads them with recvmsg) are given on the private clock too.
 *
 * Always run under `unshare -Ur` (tools/sandbox/run-sandboxed does): should this library fail
 * to load, the kernel then refuses the set instead of moving the machine's clock. */
#define _GNU_SOURCE

#include "sandboxclock.h"

#include <dlfcn.h>
#include <errno.h>
#include <mqueue.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <sys/timex.h>
#include <threads.h>
#include <time.h>
#include <unistd.h>

#define JKS_EXPORT __attribute__((visibility("default")))
#define NSEC_PER_SEC 1000000000LL

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);
typedef int (*clock_adjtime_fn)(clockid_t, struct timex*);
typedef int (*adjtimex_fn)(struct timex*);
typedef ssize_t (*recvmsg_fn)(int, struct msghdr*, int);

static pthread_once_t once = PTHREAD_ONCE_INIT;
static jks_offset_t* offset_file;
static clock_gettime_fn real_clock_gettime;
static clock_adjtime_fn real_clock_adjtime;
static adjtimex_fn real_adjtimex;
static recvmsg_fn real_recvmsg;

/* The next definition of `name` after this library, of `version` (NULL: the default one). */
static void* next_symbol_of(const char* name, const char* version) {
    void* p = version ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
    if (!p) {
        fprintf(stderr, "jikuvane_clockshim: %s%s%s not found: %s\n", name, version ? "@" : "",
                version ? version : "", dlerror());
        abort();
    }
    return p;
}

static void* next_symbol(const char* name) { return next_symbol_of(name, NULL); }

static void init(void) {
    void* p = next_symbol("clock_gettime");
    memcpy(&real_clock_gettime, &p, sizeof p);
    p = next_symbol("clock_adjtime");
    memcpy(&real_clock_adjtime, &p, sizeof p);
    p = next_symbol("adjtimex");
    memcpy(&real_adjtimex, &p, sizeof p);
    p = next_symbol("recvmsg");
    memcpy(&real_recvmsg, &p, sizeof p);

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

static void shift(struct timespec* ts, int64_t offset) { jks_shift_timespec(ts, offset); }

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

/* --- Receive times of datagrams: the kernel stamps them on the real clock. */

JKS_EXPORT ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
    ensure_init();
    const ssize_t n = real_recvmsg(fd, msg, flags);
    if (n < 0 || !msg || !msg->msg_control) return n;
    const int64_t offset = current_offset();
    for (struct cmsghdr* c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(struct timespec))) {
            struct timespec ts;
            memcpy(&ts, CMSG_DATA(c), sizeof ts);
            shift(&ts, offset);
            memcpy(CMSG_DATA(c), &ts, sizeof ts);
        } else if (c->cmsg_type == SCM_TIMESTAMP &&
                   c->cmsg_len >= CMSG_LEN(sizeof(struct timeval))) {
            struct timeval tv;
            memcpy(&tv, CMSG_DATA(c), sizeof tv);
            struct timespec ts = {.tv_sec = tv.tv_sec, .tv_nsec = tv.tv_usec * 1000};
            shift(&ts, offset);
            tv.tv_sec = ts.tv_sec;
            tv.tv_usec = ts.tv_nsec / 1000;
            memcpy(CMSG_DATA(c), &tv, sizeof tv);
        }
    }
    return n;
}

/* --- Absolute waits on the system clock.
 *
 * A call that waits until a moment of the system clock takes that moment on the private
 * clock; the kernel and the C library wait for it on the real one. So each such call hands on
 * the same moment less the offset, read when the call starts: a wait for "now + 1 s" takes a
 * second on either side of the real time instead of never ending (private clock ahead) or
 * ending at once (behind). A set of the private clock while a call waits does not move its
 * deadline (the kernel would move it for a set of the real clock). Waits on the other clocks,
 * and relative waits (nanosleep, sigtimedwait, select, poll, epoll_wait and the like), pass
 * untouched. What waits on the system clock without the C library's entry points (a raw futex
 * or clock_nanosleep system call) is not seen here.
 *
 * Most of these calls have one interface under every version the C library gives them, and are
 * defined here unversioned: that definition takes the place of each version. A few changed
 * their interface (the first condition variables, the first POSIX timers); those are defined
 * here once for each version (the version script clockshim.map names them), each passing on to
 * the C library's definition of the same version. */

/* A call of the C library, looked up when first used. */
typedef void (*any_fn)(void);
struct next_fn {
    const char* name;
    const char* version; /* NULL: the default one */
    _Atomic(any_fn) fn;
};

static any_fn resolve(struct next_fn* next) {
    any_fn fn = atomic_load_explicit(&next->fn, memory_order_acquire);
    if (!fn) {
        void* p = next_symbol_of(next->name, next->version);
        memcpy(&fn, &p, sizeof p);
        atomic_store_explicit(&next->fn, fn, memory_order_release);
    }
    return fn;
}

/* The next definition of the call `name` (of `version`, or the default one for NULL), as a
 * function of `type`, in `real`. */
#define NEXT(type, real, name, version)                        \
    static struct next_fn real##_next = {name, version, NULL}; \
    __typeof__(type) const real = (__typeof__(type))resolve(&real##_next)

#define JKS_VERSIONED(...) __attribute__((visibility("default"), __VA_ARGS__))

_Static_assert(sizeof(time_t) == sizeof(int64_t), "the deadlines need a 64-bit time_t");

/* The moment on the real clock of `deadline`, a moment on the private clock, by the offset of
 * now; the result lands in `out`, or the deadline itself is given back where nothing moves it.
 * A deadline that the call would refuse (null, a fraction outside a second, before 1970) goes
 * on as it is, for the call to answer as it does. One that the offset would take before 1970
 * becomes 1 ns past 1970, long past and still not the zero that disarms a timer; one past the
 * last moment a time_t holds becomes that moment. */
static const struct timespec* real_deadline(const struct timespec* deadline, struct timespec* out) {
    if (!deadline || deadline->tv_sec < 0 || deadline->tv_nsec < 0 ||
        deadline->tv_nsec >= NSEC_PER_SEC)
        return deadline;
    ensure_init();
    const int64_t offset = current_offset();
    if (offset == 0) return deadline;
    long nsec = deadline->tv_nsec - (long)(offset % NSEC_PER_SEC);
    const int64_t carry = nsec < 0 ? -1 : nsec >= NSEC_PER_SEC ? 1 : 0;
    nsec -= (long)(carry * NSEC_PER_SEC);
    int64_t sec;
    if (__builtin_sub_overflow((int64_t)deadline->tv_sec, offset / NSEC_PER_SEC - carry, &sec)) {
        out->tv_sec = INT64_MAX;
        out->tv_nsec = NSEC_PER_SEC - 1;
    } else if (sec < 0) {
        out->tv_sec = 0;
        out->tv_nsec = 1;
    } else {
        out->tv_sec = sec;
        out->tv_nsec = nsec;
    }
    return out;
}

/* `deadline` on the real clock if `clock` is the system clock (or a form of it), else as it
 * is. */
static const struct timespec* deadline_on(clockid_t clock, const struct timespec* deadline,
                                          struct timespec* out) {
    return is_system_clock(clock) ? real_deadline(deadline, out) : deadline;
}

/* Condition variables. One made with CLOCK_MONOTONIC waits on that clock, and is left alone.
 * The C library keeps a condition variable's clock in bit 1 of its __wrefs word (set for
 * CLOCK_MONOTONIC); checked once on two condition variables made here, and where that does not
 * hold, no condition variable's deadline is moved. */
#define COND_CLOCK_MONOTONIC_BIT 2u

static pthread_once_t cond_clock_once = PTHREAD_ONCE_INIT;
static int cond_clock_known;

static unsigned cond_clock_bits(pthread_cond_t* cond) {
    return __atomic_load_n(&cond->__data.__wrefs, __ATOMIC_RELAXED) & COND_CLOCK_MONOTONIC_BIT;
}

static void check_cond_clock(void) {
    pthread_condattr_t attr;
    pthread_cond_t monotonic, realtime;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&monotonic, &attr);
    pthread_cond_init(&realtime, NULL);
    cond_clock_known = cond_clock_bits(&monotonic) != 0 && cond_clock_bits(&realtime) == 0;
    pthread_cond_destroy(&monotonic);
    pthread_cond_destroy(&realtime);
    pthread_condattr_destroy(&attr);
    if (!cond_clock_known)
        fprintf(stderr,
                "jikuvane_clockshim: cannot tell the clock of a condition variable; their "
                "waits keep the deadline as given, on the real clock\n");
}

static int cond_on_system_clock(pthread_cond_t* cond) {
    pthread_once(&cond_clock_once, check_cond_clock);
    return cond_clock_known && cond_clock_bits(cond) == 0;
}

typedef int (*cond_timedwait_fn)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);

JKS_VERSIONED(symver("pthread_cond_timedwait@@GLIBC_2.3.2"))
int jks_pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                               const struct timespec* deadline) {
    NEXT(cond_timedwait_fn, real, "pthread_cond_timedwait", "GLIBC_2.3.2");
    struct timespec moved;
    return real(cond, mutex,
                cond_on_system_clock(cond) ? real_deadline(deadline, &moved) : deadline);
}

/* The first condition variables (a pointer to one of today's, made at its first use) know only
 * the system clock. */
JKS_VERSIONED(symver("pthread_cond_timedwait@GLIBC_2.2.5"))
int jks_pthread_cond_timedwait_2_2_5(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                     const struct timespec* deadline) {
    NEXT(cond_timedwait_fn, real, "pthread_cond_timedwait", "GLIBC_2.2.5");
    struct timespec moved;
    return real(cond, mutex, real_deadline(deadline, &moved));
}

JKS_EXPORT int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                      const struct timespec* deadline) {
    NEXT(int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*), real,
         "pthread_cond_clockwait", NULL);
    struct timespec moved;
    return real(cond, mutex, clock, deadline_on(clock, deadline, &moved));
}

/* C11's condition variables and mutexes wait on the system clock (TIME_UTC). */
JKS_EXPORT int cnd_timedwait(cnd_t* cond, mtx_t* mutex, const struct timespec* deadline) {
    NEXT(int (*)(cnd_t*, mtx_t*, const struct timespec*), real, "cnd_timedwait", NULL);
    struct timespec moved;
    return real(cond, mutex, real_deadline(deadline, &moved));
}

JKS_EXPORT int mtx_timedlock(mtx_t* mutex, const struct timespec* deadline) {
    NEXT(int (*)(mtx_t*, const struct timespec*), real, "mtx_timedlock", NULL);
    struct timespec moved;
    return real(mutex, real_deadline(deadline, &moved));
}

/* Mutexes and read-write locks; the timed forms wait on the system clock. */
JKS_EXPORT int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline) {
    NEXT(int (*)(pthread_mutex_t*, const struct timespec*), real, "pthread_mutex_timedlock", NULL);
    struct timespec moved;
    return real(mutex, real_deadline(deadline, &moved));
}

JKS_EXPORT int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                       const struct timespec* deadline) {
    NEXT(int (*)(pthread_mutex_t*, clockid_t, const struct timespec*), real,
         "pthread_mutex_clocklock", NULL);
    struct timespec moved;
    return real(mutex, clock, deadline_on(clock, deadline, &moved));
}

typedef int (*rwlock_timed_fn)(pthread_rwlock_t*, const struct timespec*);
typedef int (*rwlock_clock_fn)(pthread_rwlock_t*, clockid_t, const struct timespec*);

JKS_EXPORT int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* deadline) {
    NEXT(rwlock_timed_fn, real, "pthread_rwlock_timedrdlock", NULL);
    struct timespec moved;
    return real(lock, real_deadline(deadline, &moved));
}

JKS_EXPORT int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* deadline) {
    NEXT(rwlock_timed_fn, real, "pthread_rwlock_timedwrlock", NULL);
    struct timespec moved;
    return real(lock, real_deadline(deadline, &moved));
}

JKS_EXPORT int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                          const struct timespec* deadline) {
    NEXT(rwlock_clock_fn, real, "pthread_rwlock_clockrdlock", NULL);
    struct timespec moved;
    return real(lock, clock, deadline_on(clock, deadline, &moved));
}

JKS_EXPORT int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                          const struct timespec* deadline) {
    NEXT(rwlock_clock_fn, real, "pthread_rwlock_clockwrlock", NULL);
    struct timespec moved;
    return real(lock, clock, deadline_on(clock, deadline, &moved));
}

/* Semaphores and message queues. */
JKS_EXPORT int sem_timedwait(sem_t* sem, const struct timespec* deadline) {
    NEXT(int (*)(sem_t*, const struct timespec*), real, "sem_timedwait", NULL);
    struct timespec moved;
    return real(sem, real_deadline(deadline, &moved));
}

JKS_EXPORT int sem_clockwait(sem_t* sem, clockid_t clock, const struct timespec* deadline) {
    NEXT(int (*)(sem_t*, clockid_t, const struct timespec*), real, "sem_clockwait", NULL);
    struct timespec moved;
    return real(sem, clock, deadline_on(clock, deadline, &moved));
}

JKS_EXPORT int mq_timedsend(mqd_t queue, const char* message, size_t size, unsigned priority,
                            const struct timespec* deadline) {
    NEXT(int (*)(mqd_t, const char*, size_t, unsigned, const struct timespec*), real,
         "mq_timedsend", NULL);
    struct timespec moved;
    return real(queue, message, size, priority, real_deadline(deadline, &moved));
}

JKS_EXPORT ssize_t mq_timedreceive(mqd_t queue, char* restrict message, size_t size,
                                   unsigned* restrict priority,
                                   const struct timespec* restrict deadline) {
    NEXT(ssize_t(*)(mqd_t, char*, size_t, unsigned*, const struct timespec*), real,
         "mq_timedreceive", NULL);
    struct timespec moved;
    return real(queue, message, size, priority, real_deadline(deadline, &moved));
}

/* Threads: a join that gives up at a moment of the system clock. */
JKS_EXPORT int pthread_timedjoin_np(pthread_t thread, void** result,
                                    const struct timespec* deadline) {
    NEXT(int (*)(pthread_t, void**, const struct timespec*), real, "pthread_timedjoin_np", NULL);
    struct timespec moved;
    return real(thread, result, real_deadline(deadline, &moved));
}

JKS_EXPORT int pthread_clockjoin_np(pthread_t thread, void** result, clockid_t clock,
                                    const struct timespec* deadline) {
    NEXT(int (*)(pthread_t, void**, clockid_t, const struct timespec*), real,
         "pthread_clockjoin_np", NULL);
    struct timespec moved;
    return real(thread, result, clock, deadline_on(clock, deadline, &moved));
}

/* Sleeps until a moment. */
JKS_EXPORT int clock_nanosleep(clockid_t clock, int flags, const struct timespec* deadline,
                               struct timespec* left) {
    NEXT(int (*)(clockid_t, int, const struct timespec*, struct timespec*), real, "clock_nanosleep",
         NULL);
    struct timespec moved;
    return real(clock, flags,
                (flags & TIMER_ABSTIME) ? deadline_on(clock, deadline, &moved) : deadline, left);
}

/* Timers set for a moment. A timer's expiry (it_value) is the moment; all zero disarms it and
 * stays so. The interval and the time left that the timer reports (timer_gettime,
 * timerfd_gettime, the old value of a set) are lengths of time, the same on either clock. */
static const struct itimerspec* real_expiry(const struct itimerspec* expiry,
                                            struct itimerspec* out) {
    if (!expiry || (expiry->it_value.tv_sec == 0 && expiry->it_value.tv_nsec == 0)) return expiry;
    out->it_interval = expiry->it_interval;
    return real_deadline(&expiry->it_value, &out->it_value) == &out->it_value ? out : expiry;
}

/* The clock of timerfd `fd`, from the kernel's account of the descriptor; -1 where it cannot
 * be read (then the deadline is handed on as given, and the first such set says so). */
static clockid_t timerfd_clock(int fd) {
    char path[32] = "/proc/self/fdinfo/";
    char digits[12];
    int n = 0;
    for (unsigned v = (unsigned)fd; n == 0 || v; v /= 10) digits[n++] = (char)('0' + v % 10);
    size_t at = strlen(path);
    while (n) path[at++] = digits[--n];
    path[at] = '\0';
    char text[512];
    ssize_t got = -1;
    const int info = open(path, O_RDONLY | O_CLOEXEC);
    if (info >= 0) {
        got = read(info, text, sizeof text - 1);
        close(info);
    }
    if (got <= 0) {
        static atomic_int told;
        if (fcntl(fd, F_GETFD) != -1 && !atomic_exchange(&told, 1))
            fprintf(stderr,
                    "jikuvane_clockshim: cannot read %s; a timerfd set for a moment waits for it "
                    "on the real clock\n",
                    path);
        return -1;
    }
    text[got] = '\0';
    const char* line = strstr(text, "\nclockid:");
    return line ? (clockid_t)strtol(line + 9, NULL, 10) : -1;
}

JKS_EXPORT int timerfd_settime(int fd, int flags, const struct itimerspec* expiry,
                               struct itimerspec* old) {
    NEXT(int (*)(int, int, const struct itimerspec*, struct itimerspec*), real, "timerfd_settime",
         NULL);
    struct itimerspec moved;
    const int translate = (flags & TFD_TIMER_ABSTIME) && is_system_clock(timerfd_clock(fd));
    return real(fd, flags, translate ? real_expiry(expiry, &moved) : expiry, old);
}

/* POSIX timers: the clock is known only from the timer_create that made the timer, so the
 * timers on the system clock are kept here, by the id they were given, until timer_delete
 * (forgotten first, so that an id the kernel gives again is not taken for this one), and
 * forgotten in a forked child, which has none of them. Without locks, as timer_settime
 * may be called from a signal handler. The C library has two interfaces with ids of their own:
 * today's (timer_t) and the first one (an int). */
enum { TIMERS_TODAY, TIMERS_FIRST, TIMER_KINDS };
#define TIMER_SLOTS 256
enum { SLOT_FREE, SLOT_FILLING, SLOT_USED };
struct timer_slot {
    atomic_int state;
    _Atomic uintptr_t id;
};
static struct timer_slot system_timers[TIMER_KINDS][TIMER_SLOTS];
static pthread_once_t timers_once = PTHREAD_ONCE_INIT;

static void forget_all_timers(void) {
    for (int kind = 0; kind < TIMER_KINDS; ++kind)
        for (int i = 0; i < TIMER_SLOTS; ++i)
            atomic_store(&system_timers[kind][i].state, SLOT_FREE);
}

static void watch_forks(void) { pthread_atfork(NULL, NULL, forget_all_timers); }

static void remember_timer(int kind, uintptr_t id) {
    pthread_once(&timers_once, watch_forks);
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        struct timer_slot* slot = &system_timers[kind][i];
        int expected = SLOT_FREE;
        if (atomic_compare_exchange_strong(&slot->state, &expected, SLOT_FILLING)) {
            atomic_store(&slot->id, id);
            atomic_store(&slot->state, SLOT_USED);
            return;
        }
    }
    static atomic_int told;
    if (!atomic_exchange(&told, 1))
        fprintf(stderr,
                "jikuvane_clockshim: more than %d timers on the system clock; those made now wait "
                "for their moments on the real clock\n",
                TIMER_SLOTS);
}

static struct timer_slot* find_timer(int kind, uintptr_t id) {
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        struct timer_slot* slot = &system_timers[kind][i];
        if (atomic_load(&slot->state) == SLOT_USED && atomic_load(&slot->id) == id) return slot;
    }
    return NULL;
}

static void forget_timer(int kind, uintptr_t id) {
    struct timer_slot* slot = find_timer(kind, id);
    if (slot) atomic_store(&slot->state, SLOT_FREE);
}

static const struct itimerspec* timer_expiry(int kind, uintptr_t id, int flags,
                                             const struct itimerspec* expiry,
                                             struct itimerspec* out) {
    return (flags & TIMER_ABSTIME) && find_timer(kind, id) ? real_expiry(expiry, out) : expiry;
}

/* A timer made: remembered if it is on the system clock. */
static int made_timer(int rc, int kind, clockid_t clock, uintptr_t id) {
    if (rc == 0 && is_system_clock(clock)) remember_timer(kind, id);
    return rc;
}

JKS_VERSIONED(symver("timer_create@@GLIBC_2.34"), symver("timer_create@GLIBC_2.3.3"))
int jks_timer_create(clockid_t clock, struct sigevent* event, timer_t* id) {
    NEXT(int (*)(clockid_t, struct sigevent*, timer_t*), real, "timer_create", "GLIBC_2.3.3");
    const int rc = real(clock, event, id);
    return made_timer(rc, TIMERS_TODAY, clock, rc == 0 ? (uintptr_t)*id : 0);
}

JKS_VERSIONED(symver("timer_create@GLIBC_2.2.5"))
int jks_timer_create_2_2_5(clockid_t clock, struct sigevent* event, int* id) {
    NEXT(int (*)(clockid_t, struct sigevent*, int*), real, "timer_create", "GLIBC_2.2.5");
    const int rc = real(clock, event, id);
    return made_timer(rc, TIMERS_FIRST, clock, rc == 0 ? (uintptr_t)(unsigned)*id : 0);
}

JKS_VERSIONED(symver("timer_settime@@GLIBC_2.34"), symver("timer_settime@GLIBC_2.3.3"))
int jks_timer_settime(timer_t id, int flags, const struct itimerspec* expiry,
                      struct itimerspec* old) {
    NEXT(int (*)(timer_t, int, const struct itimerspec*, struct itimerspec*), real, "timer_settime",
         "GLIBC_2.3.3");
    struct itimerspec moved;
    return real(id, flags, timer_expiry(TIMERS_TODAY, (uintptr_t)id, flags, expiry, &moved), old);
}

JKS_VERSIONED(symver("timer_settime@GLIBC_2.2.5"))
int jks_timer_settime_2_2_5(int id, int flags, const struct itimerspec* expiry,
                            struct itimerspec* old) {
    NEXT(int (*)(int, int, const struct itimerspec*, struct itimerspec*), real, "timer_settime",
         "GLIBC_2.2.5");
    struct itimerspec moved;
    return real(id, flags,
                timer_expiry(TIMERS_FIRST, (uintptr_t)(unsigned)id, flags, expiry, &moved), old);
}

JKS_VERSIONED(symver("timer_delete@@GLIBC_2.34"), symver("timer_delete@GLIBC_2.3.3"))
int jks_timer_delete(timer_t id) {
    NEXT(int (*)(timer_t), real, "timer_delete", "GLIBC_2.3.3");
    forget_timer(TIMERS_TODAY, (uintptr_t)id);
    return real(id);
}

JKS_VERSIONED(symver("timer_delete@GLIBC_2.2.5"))
int jks_timer_delete_2_2_5(int id) {
    NEXT(int (*)(int), real, "timer_delete", "GLIBC_2.2.5");
    forget_timer(TIMERS_FIRST, (uintptr_t)(unsigned)id);
    return real(id);
}
