/* A probe of the private clock, built by privateclock.sh in each way a program can be built
 * (dynamic, static with glibc, static with musl). Modes:
 *
 *   read      one line "WAY SECONDS" for each way of reading the system clock: the C library's
 *             clock_gettime, gettimeofday and time, the raw system calls, and from a thread, a
 *             signal handler, a forked child, a vforked child, a posix_spawn'd child and an
 *             exec from a thread (this probe again, in mode "one")
 *   one WAY   one line "WAY SECONDS", raw system call
 *   waits     "WAIT SECONDS-TAKEN" for each wait for "now + 1 s" on the system clock, all
 *             waiting at once, each in a thread of its own
 *   set SECS  sets the system clock to SECS by the raw system call, then prints "set 0" or
 *             "set ERRNO"
 *   int80     reads the clock through the 32-bit system call entry, prints "int80 SECONDS"
 *   x32       reads the clock through an x32 system call, prints "x32 SECONDS" (or -1)
 *   traceme   asks to be traced (as a debugger's child does), prints "traceme ERRNO"
 *   trace COMMAND...  runs COMMAND under a minimal tracer of its own that follows its whole
 *             tree (as a debugger or strace -f does) */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;
static const char* self;

static long raw_seconds(void) {
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    return (long)ts.tv_sec;
}

static void line(const char* way, long seconds) {
    char text[64];
    const int n = snprintf(text, sizeof text, "%s %ld\n", way, seconds);
    if (write(STDOUT_FILENO, text, (size_t)n) < 0) _exit(1);
}

static void* thread_read(void* unused) {
    (void)unused;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    line("thread", (long)ts.tv_sec);
    return NULL;
}

static void* thread_exec(void* unused) {
    (void)unused;
    char* argv[] = {(char*)self, "one", "thread_exec", NULL};
    execve(self, argv, environ);
    _exit(127);
}

static void on_signal(int number) {
    (void)number;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    line("signal", (long)ts.tv_sec);
}

static int read_all(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    line("clock_gettime", (long)ts.tv_sec);
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    line("coarse", (long)ts.tv_sec);
    struct timeval tv;
    gettimeofday(&tv, NULL);
    line("gettimeofday", (long)tv.tv_sec);
    line("time", (long)time(NULL));
    line("raw", raw_seconds());
    syscall(SYS_gettimeofday, &tv, NULL);
    line("raw_gettimeofday", (long)tv.tv_sec);
    line("raw_time", (long)syscall(SYS_time, NULL));

    pthread_t thread;
    pthread_create(&thread, NULL, thread_read, NULL);
    pthread_join(thread, NULL);
    signal(SIGUSR1, on_signal);
    raise(SIGUSR1);

    pid_t pid = fork();
    if (pid == 0) {
        line("fork", raw_seconds());
        _exit(0);
    }
    waitpid(pid, NULL, 0);
    pid = vfork();
    if (pid == 0) {
        struct timespec child;
        syscall(SYS_clock_gettime, CLOCK_REALTIME, &child);
        char text[64];
        const int n = snprintf(text, sizeof text, "vfork %ld\n", (long)child.tv_sec);
        if (write(STDOUT_FILENO, text, (size_t)n) < 0) _exit(1);
        _exit(0);
    }
    waitpid(pid, NULL, 0);
    char* argv[] = {(char*)self, "one", "posix_spawn", NULL};
    if (posix_spawn(&pid, self, NULL, NULL, argv, environ) == 0) waitpid(pid, NULL, 0);
    pid = fork();
    if (pid == 0) {
        /* exec from a thread other than the first */
        pthread_create(&thread, NULL, thread_exec, NULL);
        pthread_join(thread, NULL);
        _exit(127);
    }
    waitpid(pid, NULL, 0);
    return 0;
}

static double monotonic(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static struct timespec in_one_second(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += 1;
    return ts;
}

/* What the timed locks wait for: mutexes that the main thread holds while the waits run,
 * plain and priority-inheriting (FUTEX_LOCK_PI, whose deadline is always on the system clock). */
static pthread_mutex_t held, held_pi;

static void timed_lock(pthread_mutex_t* mutex) {
    const struct timespec deadline = in_one_second();
    if (pthread_mutex_timedlock(mutex, &deadline) == 0) pthread_mutex_unlock(mutex);
}

static void wait_mutex(void) { timed_lock(&held); }

static void wait_mutex_pi(void) { timed_lock(&held_pi); }

static void wait_cond(void) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    const struct timespec deadline = in_one_second();
    pthread_mutex_lock(&mutex);
    pthread_cond_timedwait(&cond, &mutex, &deadline);
    pthread_mutex_unlock(&mutex);
}

static void wait_sem(void) {
    sem_t sem;
    sem_init(&sem, 0, 0);
    const struct timespec deadline = in_one_second();
    sem_timedwait(&sem, &deadline);
}

static void wait_nanosleep(void) {
    const struct timespec deadline = in_one_second();
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, NULL);
}

static void wait_timerfd(void) {
    int fd = timerfd_create(CLOCK_REALTIME, 0);
    struct itimerspec expiry = {{0, 0}, in_one_second()};
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &expiry, NULL);
    uint64_t expirations;
    if (read(fd, &expirations, sizeof expirations) < 0) _exit(1);
    close(fd);
}

/* SIGUSR2 is blocked in every thread (waits() blocks it before it starts them), so that the
 * timer's signal waits for the sigwait. */
static void wait_timer(void) {
    timer_t timer;
    struct sigevent event = {.sigev_notify = SIGEV_SIGNAL, .sigev_signo = SIGUSR2};
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    timer_create(CLOCK_REALTIME, &event, &timer);
    struct itimerspec at = {{0, 0}, in_one_second()};
    timer_settime(timer, TIMER_ABSTIME, &at, NULL);
    int got;
    sigwait(&set, &got);
    timer_delete(timer);
}

struct timed_wait {
    const char* name;
    void (*run)(void);
    double taken;
};

static void* run_wait(void* arg) {
    struct timed_wait* w = arg;
    const double start = monotonic();
    w->run();
    w->taken = monotonic() - start;
    return NULL;
}

/* Each wait in a thread of its own, all at once; one line each, in this order. */
static int waits(void) {
    struct timed_wait table[] = {
        {"pthread_cond_timedwait", wait_cond, 0},
        {"sem_timedwait", wait_sem, 0},
        {"pthread_mutex_timedlock", wait_mutex, 0},
        {"pthread_mutex_timedlock_pi", wait_mutex_pi, 0},
        {"clock_nanosleep", wait_nanosleep, 0},
        {"timerfd", wait_timerfd, 0},
        {"timer_settime", wait_timer, 0},
    };
    enum { count = sizeof table / sizeof table[0] };
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    sigprocmask(SIG_BLOCK, &set, NULL);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutex_init(&held, &attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&held_pi, &attr);
    pthread_mutex_lock(&held);
    pthread_mutex_lock(&held_pi);
    pthread_t threads[count];
    for (int i = 0; i < count; ++i)
        if (pthread_create(&threads[i], NULL, run_wait, &table[i]) != 0) return 1;
    for (int i = 0; i < count; ++i) pthread_join(threads[i], NULL);
    pthread_mutex_unlock(&held_pi);
    pthread_mutex_unlock(&held);
    for (int i = 0; i < count; ++i) printf("%s %.3f\n", table[i].name, table[i].taken);
    return 0;
}

/* A tracer that follows the whole tree and only lets it run, as strace -f does. */
static int trace(char** command) {
    int go[2];
    if (pipe(go) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        char byte;
        close(go[1]);
        if (read(go[0], &byte, 1) != 1) _exit(127);
        close(go[0]);
        execvp(command[0], command);
        _exit(127);
    }
    close(go[0]);
    if (ptrace(PTRACE_SEIZE, pid, NULL,
               (void*)(long)(PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE)) !=
        0) {
        perror("clockprobe: PTRACE_SEIZE");
        return 1;
    }
    if (write(go[1], "", 1) != 1) return 1;
    close(go[1]);
    int result = 1;
    for (;;) {
        int status;
        const pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == pid) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            continue;
        }
        const int sig = WSTOPSIG(status);
        const int event = status >> 16;
        int inject = 0;
        if (event == PTRACE_EVENT_STOP) {
            if (sig != SIGTRAP) {
                ptrace(PTRACE_LISTEN, tid, NULL, NULL);
                continue;
            }
        } else if (event == 0 && sig != SIGSTOP) {
            inject = sig;
        }
        ptrace(PTRACE_CONT, tid, NULL, (void*)(long)inject);
    }
    return result;
}

int main(int argc, char** argv) {
    self = argv[0];
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* mode = argc > 1 ? argv[1] : "read";
    if (strcmp(mode, "read") == 0) return read_all();
    if (strcmp(mode, "one") == 0) {
        line(argc > 2 ? argv[2] : "exec", raw_seconds());
        return 0;
    }
    if (strcmp(mode, "waits") == 0) return waits();
    if (strcmp(mode, "set") == 0 && argc > 2) {
        struct timespec ts = {atol(argv[2]), 0};
        const long rc = syscall(SYS_clock_settime, CLOCK_REALTIME, &ts);
        printf("set %d\n", rc == 0 ? 0 : errno);
        return 0;
    }
    if (strcmp(mode, "int80") == 0) {
        /* The 32-bit time(2) (number 13) through the 32-bit entry of a 64-bit program. */
        long seconds;
        __asm__ volatile("int $0x80" : "=a"(seconds) : "a"(13L), "b"(0L) : "memory");
        printf("int80 %ld\n", seconds);
        return 0;
    }
    if (strcmp(mode, "x32") == 0) {
        /* clock_gettime with the x32 bit: refused where the kernel has no x32 calls */
        struct timespec ts = {0, 0};
        const long rc = syscall(0x40000000L | SYS_clock_gettime, CLOCK_REALTIME, &ts);
        printf("x32 %ld\n", rc == 0 ? (long)ts.tv_sec : -1L);
        return 0;
    }
    if (strcmp(mode, "traceme") == 0) {
        printf("traceme %d\n", ptrace(PTRACE_TRACEME, 0, NULL, NULL) == 0 ? 0 : errno);
        return 0;
    }
    if (strcmp(mode, "trace") == 0 && argc > 2) return trace(argv + 2);
    fprintf(stderr, "clockprobe: unknown mode %s\n", mode);
    return 2;
}
