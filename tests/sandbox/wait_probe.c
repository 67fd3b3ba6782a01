/* A child process for the sandbox clock tests: every call that waits for an absolute deadline
 * waits, each in a thread of its own and all at once, for "now + 1 s" on its clock (the system
 * clock as this process reads it, or the monotonic clock), and the probe prints how long each
 * wait really took, by the monotonic clock:
 *
 *   now USEC                       the system clock at the start, microseconds since 1970
 *   NAME USEC RESULT               one line for each wait, in the order of the table below
 *   NAME hung -                    a wait that had not ended 3 s after the start
 *   rate SYSTEM_USEC MONOTONIC_USEC  how far the two clocks ran over the whole run
 *
 * RESULT is the errno name the call answered (0 for none). The *_gettime lines give the time
 * left that the timer reports right after it was set, instead of a wait; the *_disarm lines
 * wait 1 s (on the monotonic clock) for a timer disarmed right after it was set, which must not
 * fire (EALREADY if it does). Some waits bind the
 * C library's older versions of a call (NAME@VERSION), as programs built against an older
 * C library do. The probe ends 3 s after its start at the latest, whatever still waits. */
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <threads.h>
#include <time.h>
#include <unistd.h>

#define NSEC_PER_SEC 1000000000LL

/* The C library's first versions of calls whose binary interface changed later. */
int cond_timedwait_2_2_5(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
__asm__(".symver cond_timedwait_2_2_5, pthread_cond_timedwait@GLIBC_2.2.5");
int timer_create_2_2_5(clockid_t, struct sigevent*, int*);
__asm__(".symver timer_create_2_2_5, timer_create@GLIBC_2.2.5");
int timer_settime_2_2_5(int, int, const struct itimerspec*, struct itimerspec*);
__asm__(".symver timer_settime_2_2_5, timer_settime@GLIBC_2.2.5");
/* And the first versions of calls that kept their interface. */
int sem_timedwait_2_2_5(sem_t*, const struct timespec*);
__asm__(".symver sem_timedwait_2_2_5, sem_timedwait@GLIBC_2.2.5");
int clock_nanosleep_2_2_5(clockid_t, int, const struct timespec*, struct timespec*);
__asm__(".symver clock_nanosleep_2_2_5, clock_nanosleep@GLIBC_2.2.5");

static int64_t ns_of(const struct timespec* ts) {
    return (int64_t)ts->tv_sec * NSEC_PER_SEC + ts->tv_nsec;
}

static struct timespec ts_of(int64_t ns) {
    return (struct timespec){.tv_sec = (time_t)(ns / NSEC_PER_SEC),
                             .tv_nsec = (long)(ns % NSEC_PER_SEC)};
}

static int64_t now_ns(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return ns_of(&ts);
}

/* What a wait blocks on, held by the main thread for the whole run. */
static pthread_mutex_t held_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_rwlock_t held_rwlock = PTHREAD_RWLOCK_INITIALIZER;
static mtx_t held_mtx;
static sem_t never_posted;
static mqd_t empty_queue, full_queue;
static pthread_t never_ending;

struct wait;
typedef int (*wait_fn)(struct wait*, const struct timespec* deadline);

struct wait {
    const char* name;
    clockid_t clock;
    int64_t after_ns; /* the deadline: now on `clock` plus this; INT64_MIN for 1970 itself */
    wait_fn run;
    int64_t elapsed_ns;
    int result;
    sem_t fired; /* for the timers' notifications */
    atomic_int done;
};

static int errno_of(int rc) { return rc == 0 ? 0 : errno; }

static int cond_wait_on(pthread_condattr_t* attr, const struct timespec* d,
                        int (*wait)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*),
                        clockid_t clockwait) {
    pthread_cond_t cond;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_init(&cond, attr);
    pthread_mutex_lock(&mutex);
    const int rc =
        wait ? wait(&cond, &mutex, d) : pthread_cond_clockwait(&cond, &mutex, clockwait, d);
    pthread_mutex_unlock(&mutex);
    return rc;
}

static int w_cond_timedwait(struct wait* w, const struct timespec* d) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, w->clock);
    return cond_wait_on(&attr, d, pthread_cond_timedwait, 0);
}

static int w_cond_clockwait(struct wait* w, const struct timespec* d) {
    return cond_wait_on(NULL, d, NULL, w->clock);
}

static int w_cond_timedwait_old(struct wait* w, const struct timespec* d) {
    (void)w;
    /* The old interface's condition variable is one pointer, null until first used. */
    pthread_cond_t cond;
    memset(&cond, 0, sizeof cond);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    const int rc = cond_timedwait_2_2_5(&cond, &mutex, d);
    pthread_mutex_unlock(&mutex);
    return rc;
}

static int w_cnd_timedwait(struct wait* w, const struct timespec* d) {
    (void)w;
    cnd_t cond;
    mtx_t mutex;
    cnd_init(&cond);
    mtx_init(&mutex, mtx_plain);
    mtx_lock(&mutex);
    const int rc = cnd_timedwait(&cond, &mutex, d);
    mtx_unlock(&mutex);
    return rc == thrd_timedout ? ETIMEDOUT : rc == thrd_success ? 0 : -1;
}

static int w_mutex_timedlock(struct wait* w, const struct timespec* d) {
    (void)w;
    return pthread_mutex_timedlock(&held_mutex, d);
}

static int w_mutex_clocklock(struct wait* w, const struct timespec* d) {
    return pthread_mutex_clocklock(&held_mutex, w->clock, d);
}

static int w_mtx_timedlock(struct wait* w, const struct timespec* d) {
    (void)w;
    const int rc = mtx_timedlock(&held_mtx, d);
    return rc == thrd_timedout ? ETIMEDOUT : rc == thrd_success ? 0 : -1;
}

static int w_rwlock_timedrdlock(struct wait* w, const struct timespec* d) {
    (void)w;
    return pthread_rwlock_timedrdlock(&held_rwlock, d);
}

static int w_rwlock_timedwrlock(struct wait* w, const struct timespec* d) {
    (void)w;
    return pthread_rwlock_timedwrlock(&held_rwlock, d);
}

static int w_rwlock_clockrdlock(struct wait* w, const struct timespec* d) {
    return pthread_rwlock_clockrdlock(&held_rwlock, w->clock, d);
}

static int w_rwlock_clockwrlock(struct wait* w, const struct timespec* d) {
    return pthread_rwlock_clockwrlock(&held_rwlock, w->clock, d);
}

static int w_sem_timedwait(struct wait* w, const struct timespec* d) {
    (void)w;
    return errno_of(sem_timedwait(&never_posted, d));
}

static int w_sem_timedwait_old(struct wait* w, const struct timespec* d) {
    (void)w;
    return errno_of(sem_timedwait_2_2_5(&never_posted, d));
}

static int w_sem_clockwait(struct wait* w, const struct timespec* d) {
    return errno_of(sem_clockwait(&never_posted, w->clock, d));
}

static int w_mq_timedreceive(struct wait* w, const struct timespec* d) {
    (void)w;
    char message[16];
    return errno_of(mq_timedreceive(empty_queue, message, sizeof message, NULL, d) < 0 ? -1 : 0);
}

static int w_mq_timedsend(struct wait* w, const struct timespec* d) {
    (void)w;
    return errno_of(mq_timedsend(full_queue, "x", 1, 0, d));
}

static int w_clock_nanosleep(struct wait* w, const struct timespec* d) {
    return clock_nanosleep(w->clock, TIMER_ABSTIME, d, NULL);
}

static int w_clock_nanosleep_old(struct wait* w, const struct timespec* d) {
    return clock_nanosleep_2_2_5(w->clock, TIMER_ABSTIME, d, NULL);
}

/* What is done with a timer set for the deadline: wait for it, read back the time left, or
 * disarm it at once (a set to all zero, with the absolute flag) and see that it does not fire
 * within 1 s. */
enum timer_use { WAIT_FOR_IT, TIME_LEFT, DISARMED };
static const struct itimerspec disarm;

static int timerfd_wait(struct wait* w, const struct timespec* d, int flags, enum timer_use use) {
    const int fd = timerfd_create(w->clock, TFD_CLOEXEC);
    if (fd < 0) return errno;
    const struct itimerspec expiry = {.it_value = *d};
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME | flags, &expiry, NULL) != 0) return errno;
    int rc = 0;
    if (use == TIME_LEFT) {
        struct itimerspec now;
        rc = timerfd_gettime(fd, &now) == 0 ? 0 : errno;
        w->elapsed_ns = ns_of(&now.it_value);
    } else if (use == DISARMED) {
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME | flags, &disarm, NULL) != 0) return errno;
        struct pollfd ready = {.fd = fd, .events = POLLIN};
        rc = poll(&ready, 1, 1000) == 0 ? 0 : EALREADY;
    } else {
        uint64_t expirations = 0;
        rc = read(fd, &expirations, sizeof expirations) == sizeof expirations ? 0 : errno;
    }
    close(fd);
    return rc;
}

static int w_timerfd(struct wait* w, const struct timespec* d) {
    return timerfd_wait(w, d, 0, WAIT_FOR_IT);
}

static int w_timerfd_cancel_on_set(struct wait* w, const struct timespec* d) {
    return timerfd_wait(w, d, TFD_TIMER_CANCEL_ON_SET, WAIT_FOR_IT);
}

static int w_timerfd_gettime(struct wait* w, const struct timespec* d) {
    return timerfd_wait(w, d, 0, TIME_LEFT);
}

static int w_timerfd_disarm(struct wait* w, const struct timespec* d) {
    return timerfd_wait(w, d, 0, DISARMED);
}

static void timer_fired(union sigval v) { sem_post(&((struct wait*)v.sival_ptr)->fired); }

/* A POSIX timer set for the deadline, through the C library's present or first interface. */
static int posix_timer_wait(struct wait* w, const struct timespec* d, int old, enum timer_use use) {
    struct sigevent ev = {.sigev_notify = SIGEV_THREAD,
                          .sigev_value.sival_ptr = w,
                          .sigev_notify_function = timer_fired};
    const struct itimerspec expiry = {.it_value = *d};
    int old_id = -1;
    timer_t id;
    if (old ? timer_create_2_2_5(w->clock, &ev, &old_id) : timer_create(w->clock, &ev, &id))
        return errno;
    if (old ? timer_settime_2_2_5(old_id, TIMER_ABSTIME, &expiry, NULL)
            : timer_settime(id, TIMER_ABSTIME, &expiry, NULL))
        return errno;
    if (use == TIME_LEFT) {
        struct itimerspec now;
        if (timer_gettime(id, &now) != 0) return errno;
        w->elapsed_ns = ns_of(&now.it_value);
        return 0;
    }
    if (use == DISARMED) {
        if (timer_settime(id, TIMER_ABSTIME, &disarm, NULL) != 0) return errno;
        const struct timespec second = ts_of(now_ns(CLOCK_MONOTONIC) + NSEC_PER_SEC);
        return sem_clockwait(&w->fired, CLOCK_MONOTONIC, &second) == 0 ? EALREADY : 0;
    }
    while (sem_wait(&w->fired) != 0) {
    }
    return 0;
}

static int w_timer(struct wait* w, const struct timespec* d) {
    return posix_timer_wait(w, d, 0, WAIT_FOR_IT);
}

static int w_timer_old(struct wait* w, const struct timespec* d) {
    return posix_timer_wait(w, d, 1, WAIT_FOR_IT);
}

static int w_timer_gettime(struct wait* w, const struct timespec* d) {
    return posix_timer_wait(w, d, 0, TIME_LEFT);
}

static int w_timer_disarm(struct wait* w, const struct timespec* d) {
    return posix_timer_wait(w, d, 0, DISARMED);
}

/* A forked child has none of its parent's POSIX timers, and its own may get their ids: a
 * monotonic timer of the child with the id of a parent's timer on the system clock keeps its
 * own clock. The time left it reports comes back through a pipe. */
static int w_timer_in_child(struct wait* w, const struct timespec* d) {
    struct sigevent none = {.sigev_notify = SIGEV_NONE};
    timer_t parents;
    if (timer_create(CLOCK_REALTIME, &none, &parents) != 0) return errno;
    const struct itimerspec later = {.it_value = ts_of(now_ns(CLOCK_REALTIME) + 60 * NSEC_PER_SEC)};
    int out[2];
    if (timer_settime(parents, TIMER_ABSTIME, &later, NULL) != 0 || pipe(out) != 0) return errno;
    const pid_t child = fork();
    if (child == 0) {
        int64_t left = -1;
        for (int i = 0; i < 64; ++i) {
            timer_t id;
            if (timer_create(w->clock, &none, &id) != 0) break;
            if (id != parents) continue;
            const struct itimerspec expiry = {.it_value = *d};
            struct itimerspec now;
            if (timer_settime(id, TIMER_ABSTIME, &expiry, NULL) == 0 &&
                timer_gettime(id, &now) == 0)
                left = ns_of(&now.it_value);
            break;
        }
        _exit(write(out[1], &left, sizeof left) == sizeof left ? 0 : 1);
    }
    close(out[1]);
    int64_t left = -1;
    const int got = child > 0 && read(out[0], &left, sizeof left) == sizeof left;
    close(out[0]);
    if (child > 0) waitpid(child, NULL, 0);
    timer_delete(parents);
    if (!got || left < 0) return ESRCH; /* the child had no timer of that id */
    w->elapsed_ns = left;
    return 0;
}

static int w_timedjoin(struct wait* w, const struct timespec* d) {
    (void)w;
    return pthread_timedjoin_np(never_ending, NULL, d);
}

static int w_clockjoin(struct wait* w, const struct timespec* d) {
    return pthread_clockjoin_np(never_ending, NULL, w->clock, d);
}

#define SECOND NSEC_PER_SEC
#define WAIT(n, c, after, fn) \
    { .name = (n), .clock = (c), .after_ns = (after), .run = (fn) }
static struct wait waits[] = {
    WAIT("pthread_cond_timedwait", CLOCK_REALTIME, SECOND, w_cond_timedwait),
    WAIT("pthread_cond_timedwait@GLIBC_2.2.5", CLOCK_REALTIME, SECOND, w_cond_timedwait_old),
    WAIT("pthread_cond_clockwait", CLOCK_REALTIME, SECOND, w_cond_clockwait),
    WAIT("cnd_timedwait", CLOCK_REALTIME, SECOND, w_cnd_timedwait),
    WAIT("pthread_mutex_timedlock", CLOCK_REALTIME, SECOND, w_mutex_timedlock),
    WAIT("pthread_mutex_clocklock", CLOCK_REALTIME, SECOND, w_mutex_clocklock),
    WAIT("mtx_timedlock", CLOCK_REALTIME, SECOND, w_mtx_timedlock),
    WAIT("pthread_rwlock_timedrdlock", CLOCK_REALTIME, SECOND, w_rwlock_timedrdlock),
    WAIT("pthread_rwlock_timedwrlock", CLOCK_REALTIME, SECOND, w_rwlock_timedwrlock),
    WAIT("pthread_rwlock_clockrdlock", CLOCK_REALTIME, SECOND, w_rwlock_clockrdlock),
    WAIT("pthread_rwlock_clockwrlock", CLOCK_REALTIME, SECOND, w_rwlock_clockwrlock),
    WAIT("sem_timedwait", CLOCK_REALTIME, SECOND, w_sem_timedwait),
    WAIT("sem_timedwait@GLIBC_2.2.5", CLOCK_REALTIME, SECOND, w_sem_timedwait_old),
    WAIT("sem_clockwait", CLOCK_REALTIME, SECOND, w_sem_clockwait),
    WAIT("mq_timedreceive", CLOCK_REALTIME, SECOND, w_mq_timedreceive),
    WAIT("mq_timedsend", CLOCK_REALTIME, SECOND, w_mq_timedsend),
    WAIT("clock_nanosleep", CLOCK_REALTIME, SECOND, w_clock_nanosleep),
    WAIT("clock_nanosleep@GLIBC_2.2.5", CLOCK_REALTIME, SECOND, w_clock_nanosleep_old),
    WAIT("clock_nanosleep_tai", CLOCK_TAI, SECOND, w_clock_nanosleep),
    WAIT("clock_nanosleep_1970", CLOCK_REALTIME, INT64_MIN, w_clock_nanosleep),
    WAIT("timerfd_settime", CLOCK_REALTIME, SECOND, w_timerfd),
    WAIT("timerfd_settime_cancel_on_set", CLOCK_REALTIME, SECOND, w_timerfd_cancel_on_set),
    WAIT("timerfd_gettime", CLOCK_REALTIME, SECOND, w_timerfd_gettime),
    WAIT("timerfd_settime_disarm", CLOCK_REALTIME, SECOND, w_timerfd_disarm),
    WAIT("timer_settime", CLOCK_REALTIME, SECOND, w_timer),
    WAIT("timer_settime@GLIBC_2.2.5", CLOCK_REALTIME, SECOND, w_timer_old),
    WAIT("timer_gettime", CLOCK_REALTIME, SECOND, w_timer_gettime),
    WAIT("timer_settime_disarm", CLOCK_REALTIME, SECOND, w_timer_disarm),
    WAIT("pthread_timedjoin_np", CLOCK_REALTIME, SECOND, w_timedjoin),
    WAIT("pthread_clockjoin_np", CLOCK_REALTIME, SECOND, w_clockjoin),
    /* The monotonic clock, which no private clock moves. */
    WAIT("pthread_cond_timedwait_monotonic", CLOCK_MONOTONIC, SECOND, w_cond_timedwait),
    WAIT("pthread_cond_clockwait_monotonic", CLOCK_MONOTONIC, SECOND, w_cond_clockwait),
    WAIT("sem_clockwait_monotonic", CLOCK_MONOTONIC, SECOND, w_sem_clockwait),
    WAIT("clock_nanosleep_monotonic", CLOCK_MONOTONIC, SECOND, w_clock_nanosleep),
    WAIT("timerfd_settime_monotonic", CLOCK_MONOTONIC, SECOND, w_timerfd),
    WAIT("timer_settime_monotonic", CLOCK_MONOTONIC, SECOND, w_timer),
    WAIT("timer_gettime_monotonic_in_child", CLOCK_MONOTONIC, SECOND, w_timer_in_child),
};
#define WAITS (sizeof waits / sizeof waits[0])

static void* run_wait(void* arg) {
    struct wait* w = arg;
    const struct timespec deadline =
        w->after_ns == INT64_MIN ? ts_of(0) : ts_of(now_ns(w->clock) + w->after_ns);
    const int64_t start = now_ns(CLOCK_MONOTONIC);
    w->elapsed_ns = -1;
    w->result = w->run(w, &deadline);
    if (w->elapsed_ns < 0) w->elapsed_ns = now_ns(CLOCK_MONOTONIC) - start;
    atomic_store(&w->done, 1);
    return NULL;
}

static void* block_forever(void* arg) {
    (void)arg;
    for (;;) pause();
    return NULL;
}

static mqd_t queue(const char* what, int fill) {
    char name[64];
    snprintf(name, sizeof name, "/jikuvane-wait-probe-%d-%s", (int)getpid(), what);
    struct mq_attr attr = {.mq_maxmsg = 1, .mq_msgsize = 16};
    const mqd_t q = mq_open(name, O_RDWR | O_CREAT | O_EXCL, 0600, &attr);
    if (q == (mqd_t)-1) {
        perror("mq_open");
        exit(1);
    }
    mq_unlink(name);
    if (fill && mq_send(q, "x", 1, 0) != 0) {
        perror("mq_send");
        exit(1);
    }
    return q;
}

int main(void) {
    const int64_t system_start = now_ns(CLOCK_REALTIME);
    const int64_t start = now_ns(CLOCK_MONOTONIC);
    printf("now %lld\n", (long long)(system_start / 1000));

    pthread_mutex_lock(&held_mutex);
    pthread_rwlock_wrlock(&held_rwlock);
    mtx_init(&held_mtx, mtx_timed);
    mtx_lock(&held_mtx);
    sem_init(&never_posted, 0, 0);
    empty_queue = queue("empty", 0);
    full_queue = queue("full", 1);
    pthread_create(&never_ending, NULL, block_forever, NULL);

    for (size_t i = 0; i < WAITS; ++i) {
        sem_init(&waits[i].fired, 0, 0);
        pthread_t thread;
        if (pthread_create(&thread, NULL, run_wait, &waits[i]) != 0) {
            perror("pthread_create");
            return 1;
        }
        pthread_detach(thread);
    }
    for (;;) {
        size_t done = 0;
        for (size_t i = 0; i < WAITS; ++i) done += (size_t)atomic_load(&waits[i].done);
        if (done == WAITS || now_ns(CLOCK_MONOTONIC) - start > 3 * SECOND) break;
        const struct timespec tick = {.tv_nsec = 5000000};
        nanosleep(&tick, NULL);
    }
    const int64_t ran = now_ns(CLOCK_MONOTONIC) - start;
    const int64_t system_ran = now_ns(CLOCK_REALTIME) - system_start;
    for (size_t i = 0; i < WAITS; ++i) {
        const struct wait* w = &waits[i];
        if (!atomic_load(&w->done)) {
            printf("%s hung -\n", w->name);
            continue;
        }
        const char* name = w->result > 0 ? strerrorname_np(w->result) : NULL;
        if (name)
            printf("%s %lld %s\n", w->name, (long long)(w->elapsed_ns / 1000), name);
        else
            printf("%s %lld %d\n", w->name, (long long)(w->elapsed_ns / 1000), w->result);
    }
    printf("rate %lld %lld\n", (long long)(system_ran / 1000), (long long)(ran / 1000));
    fflush(stdout);
    /* Threads may still wait: end without waiting for them. */
    _exit(0);
}
