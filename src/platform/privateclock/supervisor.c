/* jikuvane-clock-supervisor: runs COMMAND, and every program it starts, on a private system
 * clock kept in a clock file (tools/sandbox/sandboxclock.h: the offset from the kernel's clock).
 *
 *   jikuvane-clock-supervisor [--strict] [--start-at NS] [--clock FILE] [--] COMMAND [ARG...]
 *
 * FILE defaults to $JIKUVANE_SANDBOX_CLOCK. --start-at moves the clock to NS nanoseconds of the
 * Unix epoch first.
 *
 * COMMAND runs under no-new-privs with a seccomp filter that stops it, for this tracer, at each
 * system call of the system-clock family (the reads of CLOCK_REALTIME and its coarse, alarm and
 * TAI forms, gettimeofday, time, the sets and steps, and the waits for an absolute moment of
 * the system clock); every other system call runs at full speed. This process follows the
 * whole tree with ptrace from a process of its own (every fork, vfork, clone and exec;
 * PTRACE_O_EXITKILL ends the tree when the tracer dies), while this process becomes COMMAND
 * (its id, its parent, its signals), and answers each stop: a read gets the kernel's clock plus the
 * offset, a set moves only the offset, a wait has its deadline moved onto the kernel's clock.
 * At each exec the new image gets a small stand-in vDSO (standin.c) that adds the offset
 * itself, so that reads through the C library and the Go runtime stop nothing; where it cannot
 * be mapped the kernel's vDSO is hidden from the image, so that its reads trap instead.
 *
 * Where ptrace is refused (another tracer, a security policy) COMMAND runs with the preload
 * library found in LD_PRELOAD (libjikuvane_clockshim.so), and the programs that library cannot
 * reach are named on stderr; with --strict the supervisor ends with status 69 instead. Under
 * another jikuvane supervisor this one hands COMMAND's clock to that one. */
#define _GNU_SOURCE

#include "privateclock.h"

#include "sandboxclock.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timex.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define NSEC_PER_SEC 1000000000LL
#define EXIT_NOT_MOVED 69
#define EXIT_CANNOT_RUN 126
#define EXIT_NOT_FOUND 127
#define EXIT_USAGE 2

/* ---------------------------------------------------------------------------------------- */
/* Messages: one line each on stderr, in Japanese unless the messages' locale is another. */

static int japanese = 1;

static void choose_language(void) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
        const char* value = getenv(names[i]);
        if (value && *value) {
            japanese = strncmp(value, "ja", 2) == 0 || strcmp(value, "C.UTF-8") == 0 ||
                       strcmp(value, "C") == 0 || strcmp(value, "POSIX") == 0;
            return;
        }
    }
}

enum text {
    TEXT_NO_PTRACE,
    TEXT_NO_PTRACE_STRICT,
    TEXT_NO_PTRACE_NO_LIBRARY,
    TEXT_COMPAT,
    TEXT_X32,
    TEXT_DEBUGGER,
    TEXT_PRIVILEGED,
    TEXT_CANNOT_RUN,
    TEXT_NO_CLOCK,
    TEXT_USAGE,
};

static const char* const texts[][2] = {
    [TEXT_NO_PTRACE] = {"自分だけの時計の監視ができません（ptrace が拒まれました: %s）。"
                        "共有ライブラリの差し替えで続けるため、静的リンクのプログラム、"
                        "システムコールを直接呼ぶプログラム（Go のプログラムなど）、"
                        "setuid のプログラムと環境変数を消して起動されたプログラムは"
                        "本当の時計を読みます。",
                        "cannot follow COMMAND for its private clock (ptrace was refused: %s); "
                        "going on with the preload library, so statically linked programs, "
                        "programs that make system calls directly (Go programs, for example), "
                        "setuid programs and programs started with a cleared environment read "
                        "the real clock."},
    [TEXT_NO_PTRACE_STRICT] = {"自分だけの時計の監視ができません（ptrace が拒まれました: %s）。"
                               "--strict のため COMMAND を実行しません。",
                               "cannot follow COMMAND for its private clock (ptrace was "
                               "refused: %s); with --strict COMMAND does not run."},
    [TEXT_NO_PTRACE_NO_LIBRARY] = {"自分だけの時計の監視ができません（ptrace が拒まれました: "
                                   "%s）。共有ライブラリもないため COMMAND を実行しません。",
                                   "cannot follow COMMAND for its private clock (ptrace was "
                                   "refused: %s), and there is no preload library to fall back "
                                   "on; COMMAND does not run."},
    [TEXT_COMPAT] = {"%s は 32 ビットのプログラムか 32 ビットのシステムコールを使うため、本当の"
                     "時計を読みます（自分だけの時計が届きません）。",
                     "%s is a 32-bit program or makes 32-bit system calls: it reads the real clock "
                     "(the private clock does not reach it)."},
    [TEXT_X32] = {"%s は x32 のシステムコールを使うため、本当の時計を読みます（自分だけの時計が"
                  "届きません）。",
                  "%s makes x32 system calls: it reads the real clock (the private clock does not "
                  "reach it)."},
    [TEXT_DEBUGGER] = {"%s がデバッガーかトレーサーを使おうとしましたが、プロセスを監視できるの"
                       "は一つだけです。デバッガーの中で jikuvane を起動してください。",
                       "%s tried to trace a process, but a process has one tracer only: start "
                       "jikuvane inside the debugger instead."},
    [TEXT_PRIVILEGED] = {"%s は setuid かファイルケーパビリティのプログラムですが、自分だけの時"
                         "計の中では特権なしで動きます。",
                         "%s is a setuid or file-capability program; on the private clock it "
                         "runs without its privileges."},
    [TEXT_CANNOT_RUN] = {"%s を実行できません: %s", "cannot run %s: %s"},
    [TEXT_NO_CLOCK] = {"自分だけの時計のファイル %s を使えません: %s",
                       "cannot use the private clock's file %s: %s"},
    [TEXT_USAGE] = {"使い方: jikuvane-clock-supervisor [--strict] [--start-at NS] [--clock FILE] "
                    "[--] COMMAND [ARG...]",
                    "usage: jikuvane-clock-supervisor [--strict] [--start-at NS] [--clock FILE] "
                    "[--] COMMAND [ARG...]"},
};

static void say(enum text text, ...) {
    char line[2048];
    va_list args;
    va_start(args, text);
    int n = snprintf(line, sizeof line, "jikuvane: ");
    n += vsnprintf(line + n, sizeof line - (size_t)n, texts[text][japanese ? 0 : 1], args);
    va_end(args);
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    ssize_t written = write(STDERR_FILENO, line, (size_t)n);
    (void)written;
}

/* ---------------------------------------------------------------------------------------- */
/* The kernel's clock, read with system calls: this process may run with the preload library. */

static int64_t kernel_ns(clockid_t id) {
    struct timespec ts;
    syscall(SYS_clock_gettime, id, &ts);
    return (int64_t)ts.tv_sec * NSEC_PER_SEC + ts.tv_nsec;
}

static struct timespec ns_to_timespec(int64_t ns) {
    struct timespec ts = {.tv_sec = ns / NSEC_PER_SEC, .tv_nsec = ns % NSEC_PER_SEC};
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += NSEC_PER_SEC;
        ts.tv_sec -= 1;
    }
    return ts;
}

/* ---------------------------------------------------------------------------------------- */
/* Clocks: one per clock file. A process under another supervisor's clock hands its tree over
 * with JKS_HANDOFF_CLOCK (privateclock.h). */

struct clock {
    jks_offset_t* offset;
    dev_t dev;
    ino_t ino;
    char* path;
};

static struct clock** clocks;
static size_t clock_count;

static struct clock* clock_for(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return NULL;
    for (size_t i = 0; i < clock_count; ++i)
        if (clocks[i]->dev == st.st_dev && clocks[i]->ino == st.st_ino) return clocks[i];
    /* Only a regular file: opening anything else (a FIFO) could block this process. */
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return NULL;
    }
    jks_offset_t* offset = jks_map(path, 0);
    if (!offset || stat(path, &st) != 0) return NULL;
    struct clock* clock = calloc(1, sizeof *clock);
    struct clock** grown = realloc(clocks, (clock_count + 1) * sizeof *clocks);
    char* copy = strdup(path);
    if (!clock || !grown || !copy) {
        free(clock);
        free(copy);
        if (grown) clocks = grown;
        return NULL;
    }
    clocks = grown;
    clock->offset = offset;
    clock->dev = st.st_dev;
    clock->ino = st.st_ino;
    clock->path = copy;
    clocks[clock_count++] = clock;
    return clock;
}

/* ---------------------------------------------------------------------------------------- */
/* The traced threads. */

struct tracee {
    pid_t tid;
    struct clock* clock; /* NULL: a new thread whose creator has not been seen yet */
    int started;         /* its first stop has been seen */
    int parked;          /* held at its first stop until its creator names it */
    /* A wait whose deadline was moved: the argument register to put back at its exit. */
    int restore_reg; /* 0: none */
    unsigned long long restore_value;
    struct jks_image image; /* the image's kernel vDSO, where the stand-in serves */
};

static struct tracee* tracees;
static size_t tracee_count, tracee_capacity;

static struct tracee* find_tracee(pid_t tid) {
    for (size_t i = 0; i < tracee_count; ++i)
        if (tracees[i].tid == tid) return &tracees[i];
    return NULL;
}

static struct tracee* add_tracee(pid_t tid, struct clock* clock) {
    struct tracee* known = find_tracee(tid);
    if (known) {
        if (clock) known->clock = clock;
        return known;
    }
    if (tracee_count == tracee_capacity) {
        size_t capacity = tracee_capacity ? tracee_capacity * 2 : 64;
        struct tracee* grown = realloc(tracees, capacity * sizeof *tracees);
        if (!grown) abort();
        tracees = grown;
        tracee_capacity = capacity;
    }
    struct tracee* t = &tracees[tracee_count++];
    memset(t, 0, sizeof *t);
    t->tid = tid;
    t->clock = clock;
    return t;
}

static void forget_tracee(pid_t tid) {
    struct tracee* t = find_tracee(tid);
    if (t) *t = tracees[--tracee_count];
}

/* The clock of a thread seen before its creator's event: its thread group's or its parent's. */
static struct clock* clock_from_proc(pid_t tid, struct clock* fallback) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", tid);
    FILE* file = fopen(path, "re");
    if (!file) return fallback;
    pid_t tgid = 0, ppid = 0;
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "Tgid:", 5) == 0) tgid = atoi(line + 5);
        if (strncmp(line, "PPid:", 5) == 0) ppid = atoi(line + 5);
    }
    fclose(file);
    struct tracee* t = tgid && tgid != tid ? find_tracee(tgid) : NULL;
    if ((!t || !t->clock) && ppid) t = find_tracee(ppid);
    return t && t->clock ? t->clock : fallback;
}

/* ---------------------------------------------------------------------------------------- */
/* The memory of a tracee: process_vm_readv/writev, and word by word through ptrace where the
 * process is not dumpable (those calls are refused then, ptrace is not). */

static int peek_read(pid_t tid, unsigned long long addr, void* buf, size_t n) {
    unsigned char* out = buf;
    for (size_t done = 0; done < n;) {
        unsigned long long base = (addr + done) & ~7ULL;
        errno = 0;
        long word = ptrace(PTRACE_PEEKDATA, tid, (void*)base, NULL);
        if (errno) return -1;
        size_t skip = (size_t)(addr + done - base), take = 8 - skip;
        if (take > n - done) take = n - done;
        memcpy(out + done, (unsigned char*)&word + skip, take);
        done += take;
    }
    return 0;
}

static int peek_write(pid_t tid, unsigned long long addr, const void* buf, size_t n) {
    const unsigned char* in = buf;
    for (size_t done = 0; done < n;) {
        unsigned long long base = (addr + done) & ~7ULL;
        size_t skip = (size_t)(addr + done - base), take = 8 - skip;
        if (take > n - done) take = n - done;
        long word = 0;
        if (skip || take < 8) {
            errno = 0;
            word = ptrace(PTRACE_PEEKDATA, tid, (void*)base, NULL);
            if (errno) return -1;
        }
        memcpy((unsigned char*)&word + skip, in + done, take);
        if (ptrace(PTRACE_POKEDATA, tid, (void*)base, (void*)word) != 0) return -1;
        done += take;
    }
    return 0;
}

static int mem_read(pid_t tid, unsigned long long addr, void* buf, size_t n) {
    struct iovec local = {buf, n}, remote = {(void*)addr, n};
    if (process_vm_readv(tid, &local, 1, &remote, 1, 0) == (ssize_t)n) return 0;
    if (errno == EFAULT) return -1;
    return peek_read(tid, addr, buf, n);
}

int jks_poke_write(pid_t tid, unsigned long long addr, const void* buf, size_t n) {
    return peek_write(tid, addr, buf, n);
}

int jks_mem_write(pid_t tid, unsigned long long addr, const void* buf, size_t n) {
    struct iovec local = {(void*)buf, n}, remote = {(void*)addr, n};
    if (process_vm_writev(tid, &local, 1, &remote, 1, 0) == (ssize_t)n) return 0;
    if (errno == EFAULT) return -1;
    return peek_write(tid, addr, buf, n);
}
#define mem_write jks_mem_write

int jks_mem_read(pid_t tid, unsigned long long addr, void* buf, size_t n) {
    return mem_read(tid, addr, buf, n);
}

/* ---------------------------------------------------------------------------------------- */
/* The filter. */

/* A small assembler for classic BPF with two exits, TRACE and ALLOW. */
struct bpf {
    struct sock_filter ins[256];
    int jt[256], jf[256]; /* targets: >= 0 an instruction, -1 TRACE, -2 ALLOW, -3 next */
    int n;
};

enum { TO_TRACE = -1, TO_ALLOW = -2, TO_NEXT = -3 };

static int emit(struct bpf* p, unsigned short code, unsigned k, int jt, int jf) {
    p->ins[p->n] = (struct sock_filter){code, 0, 0, k};
    p->jt[p->n] = jt;
    p->jf[p->n] = jf;
    return p->n++;
}

static void load_nr(struct bpf* p) {
    emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr), 0, 0);
}

static void load_arg(struct bpf* p, int arg) {
    emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args) + 8 * (unsigned)arg, 0,
         0);
}

/* Traces when the accumulator is one of `values`; else goes on with `otherwise`. */
static void trace_if_one_of(struct bpf* p, const unsigned* values, size_t count, int otherwise) {
    for (size_t i = 0; i < count; ++i)
        emit(p, BPF_JMP | BPF_JEQ | BPF_K, values[i], TO_TRACE,
             i + 1 == count ? otherwise : TO_NEXT);
}

/* The system clocks whose reads and waits are private. */
static const unsigned system_clocks[] = {CLOCK_REALTIME, CLOCK_REALTIME_COARSE,
                                         CLOCK_REALTIME_ALARM, CLOCK_TAI};
static const unsigned waiting_clocks[] = {CLOCK_REALTIME, CLOCK_REALTIME_ALARM, CLOCK_TAI};

/* The 32-bit and x32 clock calls, stopped only to say that they read the real clock. */
static const unsigned compat_calls[] = {13,  78,  79,  124, 264, 265,
                                        267, 343, 403, 404, 405, 407}; /* i386 numbering */
static const unsigned x32_calls[] = {SYS_time,          SYS_gettimeofday,   SYS_settimeofday,
                                     SYS_adjtimex,      SYS_clock_adjtime,  SYS_clock_settime,
                                     SYS_clock_gettime, SYS_clock_nanosleep};

/* Opens the case of system call `nr`, whose test follows: the case before it, where the number
 * is another, jumps here. `pending` is that case's number check (-1: none). */
static void begin_case(struct bpf* p, int* pending, unsigned nr) {
    if (*pending >= 0) p->jf[*pending] = p->n;
    load_nr(p);
    *pending = emit(p, BPF_JMP | BPF_JEQ | BPF_K, nr, TO_NEXT, 0);
}

/* Closes the cases: the last one, where the number is another, jumps here. */
static void end_cases(struct bpf* p, int* pending) {
    if (*pending >= 0) p->jf[*pending] = p->n;
    *pending = -1;
}

/* The reads, sets and steps of the system clock. */
static void filter_clock_calls(struct bpf* p, int* pending) {
    begin_case(p, pending, SYS_clock_gettime);
    load_arg(p, 0);
    trace_if_one_of(p, system_clocks, 4, TO_ALLOW);

    end_cases(p, pending);
    load_nr(p);
    static const unsigned always[] = {SYS_gettimeofday,  SYS_time,           SYS_settimeofday,
                                      SYS_clock_settime, SYS_adjtimex,       SYS_clock_adjtime,
                                      SYS_mq_timedsend,  SYS_mq_timedreceive};
    for (size_t i = 0; i < sizeof always / sizeof *always; ++i)
        emit(p, BPF_JMP | BPF_JEQ | BPF_K, always[i], TO_TRACE, TO_NEXT);
}

/* The waits for an absolute moment of the system clock. */
static void filter_waits(struct bpf* p, int* pending) {
    /* clock_nanosleep(clock, TIMER_ABSTIME, ...) */
    begin_case(p, pending, SYS_clock_nanosleep);
    load_arg(p, 1);
    emit(p, BPF_JMP | BPF_JSET | BPF_K, TIMER_ABSTIME, TO_NEXT, TO_ALLOW);
    load_arg(p, 0);
    trace_if_one_of(p, waiting_clocks, 3, TO_ALLOW);

    /* futex: a wait on the system clock (FUTEX_CLOCK_REALTIME), or FUTEX_LOCK_PI, whose
     * deadline is always on the system clock. */
    begin_case(p, pending, SYS_futex);
    load_arg(p, 1);
    emit(p, BPF_JMP | BPF_JSET | BPF_K, FUTEX_CLOCK_REALTIME, TO_TRACE, TO_NEXT);
    emit(p, BPF_ALU | BPF_AND | BPF_K, FUTEX_CMD_MASK, 0, 0);
    emit(p, BPF_JMP | BPF_JEQ | BPF_K, FUTEX_LOCK_PI, TO_TRACE, TO_ALLOW);

    /* futex_waitv(..., timeout, clockid) */
    begin_case(p, pending, SYS_futex_waitv);
    load_arg(p, 4);
    emit(p, BPF_JMP | BPF_JEQ | BPF_K, CLOCK_REALTIME, TO_TRACE, TO_ALLOW);

    /* timerfd_settime and timer_settime with an absolute time; the timer's clock is looked
     * up at the stop. */
    begin_case(p, pending, SYS_timerfd_settime);
    load_arg(p, 1);
    emit(p, BPF_JMP | BPF_JSET | BPF_K, TFD_TIMER_ABSTIME_FLAG, TO_TRACE, TO_ALLOW);
    begin_case(p, pending, SYS_timer_settime);
    load_arg(p, 1);
    emit(p, BPF_JMP | BPF_JSET | BPF_K, TIMER_ABSTIME, TO_TRACE, TO_ALLOW);
}

/* The x86_64 calls, with the call's number in the accumulator. */
static void filter_native_calls(struct bpf* p) {
    int pending = -1;
    filter_clock_calls(p, &pending);
    filter_waits(p, &pending);
    /* A tracer started inside the tree: stopped to say why it fails. */
    begin_case(p, &pending, SYS_ptrace);
    load_arg(p, 0);
    static const unsigned attaching[] = {PTRACE_TRACEME, PTRACE_ATTACH, PTRACE_SEIZE};
    trace_if_one_of(p, attaching, 3, TO_ALLOW);
    end_cases(p, &pending);
    emit(p, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
}

/* Ends the program with its two exits and turns every jump's target into the offset that BPF
 * takes. */
static void resolve_jumps(struct bpf* p) {
    const int trace = emit(p, BPF_RET | BPF_K, SECCOMP_RET_TRACE, 0, 0);
    const int allow = emit(p, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
    for (int i = 0; i < p->n; ++i) {
        if (BPF_CLASS(p->ins[i].code) != BPF_JMP) continue;
        int targets[2] = {p->jt[i], p->jf[i]};
        for (int k = 0; k < 2; ++k) {
            int to = targets[k] == TO_TRACE   ? trace
                     : targets[k] == TO_ALLOW ? allow
                     : targets[k] == TO_NEXT  ? i + 1
                                              : targets[k];
            if (to <= i || to - i - 1 > 255) abort();
            if (k == 0)
                p->ins[i].jt = (unsigned char)(to - i - 1);
            else
                p->ins[i].jf = (unsigned char)(to - i - 1);
        }
    }
}

static void build_filter(struct bpf* p) {
    p->n = 0;
    emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch), 0, 0);
    int arch_check = emit(p, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, TO_NEXT, 0);
    load_nr(p);
    /* x32 calls: the x86_64 numbers with bit 30 set. */
    int x32_check = emit(p, BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, TO_NEXT);
    filter_native_calls(p);

    /* x32 */
    p->jt[x32_check] = p->n;
    emit(p, BPF_ALU | BPF_AND | BPF_K, 0x3fffffffu, 0, 0);
    trace_if_one_of(p, x32_calls, sizeof x32_calls / sizeof *x32_calls, TO_ALLOW);
    /* i386 */
    p->jf[arch_check] = p->n;
    emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch), 0, 0);
    emit(p, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, TO_NEXT, TO_ALLOW);
    load_nr(p);
    trace_if_one_of(p, compat_calls, sizeof compat_calls / sizeof *compat_calls, TO_ALLOW);
    resolve_jumps(p);
}

/* ---------------------------------------------------------------------------------------- */
/* Answers at a stop. */

struct call {
    pid_t tid;
    struct tracee* tracee;
    struct user_regs_struct regs;
    int answered; /* the call is skipped, regs.rax is its result */
    int moved;    /* an argument register was moved: put back at the call's exit */
};

static int64_t offset_of(struct call* c) {
    return c->tracee->clock ? jks_load(c->tracee->clock->offset) : 0;
}

static void answer(struct call* c, long long result) {
    c->regs.orig_rax = (unsigned long long)-1;
    c->regs.rax = (unsigned long long)result;
    c->answered = 1;
}

static unsigned long long arg(const struct call* c, int n) {
    switch (n) {
        case 0:
            return c->regs.rdi;
        case 1:
            return c->regs.rsi;
        case 2:
            return c->regs.rdx;
        case 3:
            return c->regs.r10;
        case 4:
            return c->regs.r8;
        default:
            return c->regs.r9;
    }
}

static unsigned long long* arg_reg(struct call* c, int n) {
    switch (n) {
        case 0:
            return &c->regs.rdi;
        case 1:
            return &c->regs.rsi;
        case 2:
            return &c->regs.rdx;
        case 3:
            return &c->regs.r10;
        case 4:
            return &c->regs.r8;
        default:
            return &c->regs.r9;
    }
}

static int is_system_clock(long long id) {
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_REALTIME_ALARM ||
           id == CLOCK_TAI;
}

/* The clock a reading of `id` is taken from (CLOCK_REALTIME_ALARM reads CLOCK_REALTIME). */
static clockid_t kernel_clock(long long id) {
    return id == CLOCK_REALTIME_ALARM ? CLOCK_REALTIME : (clockid_t)id;
}

static void on_clock_gettime(struct call* c) {
    const long long id = (int)arg(c, 0);
    if (!is_system_clock(id)) return;
    struct timespec ts = ns_to_timespec(kernel_ns(kernel_clock(id)) + offset_of(c));
    answer(c, mem_write(c->tid, arg(c, 1), &ts, sizeof ts) ? -EFAULT : 0);
}

static void on_gettimeofday(struct call* c) {
    if (arg(c, 0)) {
        struct timespec ts = ns_to_timespec(kernel_ns(CLOCK_REALTIME) + offset_of(c));
        struct timeval tv = {.tv_sec = ts.tv_sec, .tv_usec = ts.tv_nsec / 1000};
        if (mem_write(c->tid, arg(c, 0), &tv, sizeof tv)) {
            answer(c, -EFAULT);
            return;
        }
    }
    if (arg(c, 1)) {
        struct timezone tz;
        syscall(SYS_gettimeofday, NULL, &tz);
        if (mem_write(c->tid, arg(c, 1), &tz, sizeof tz)) {
            answer(c, -EFAULT);
            return;
        }
    }
    answer(c, 0);
}

static void on_time(struct call* c) {
    const long long seconds = ns_to_timespec(kernel_ns(CLOCK_REALTIME) + offset_of(c)).tv_sec;
    if (arg(c, 0) && mem_write(c->tid, arg(c, 0), &seconds, sizeof seconds)) {
        answer(c, -EFAULT);
        return;
    }
    answer(c, seconds);
}

static void set_to(struct call* c, const struct timespec* ts) {
    if (!c->tracee->clock) {
        answer(c, -EPERM);
        return;
    }
    answer(c, -jks_set_to(c->tracee->clock->offset, ts, kernel_ns(CLOCK_REALTIME),
                          kernel_ns(CLOCK_MONOTONIC)));
}

static void handoff(struct call* c);

static void on_clock_settime(struct call* c) {
    const long long id = (int)arg(c, 0);
    if (id == JKS_HANDOFF_CLOCK) {
        handoff(c);
        return;
    }
    if (id != CLOCK_REALTIME) {
        answer(c, -EINVAL);
        return;
    }
    struct timespec ts;
    if (mem_read(c->tid, arg(c, 1), &ts, sizeof ts)) {
        answer(c, -EFAULT);
        return;
    }
    set_to(c, &ts);
}

static void on_settimeofday(struct call* c) {
    /* The kernel's time zone is the machine's too, and setting it can warp the clock. */
    if (arg(c, 1)) {
        answer(c, -EPERM);
        return;
    }
    if (!arg(c, 0)) {
        answer(c, -EINVAL);
        return;
    }
    struct timeval tv;
    if (mem_read(c->tid, arg(c, 0), &tv, sizeof tv)) {
        answer(c, -EFAULT);
        return;
    }
    if (tv.tv_usec < 0 || tv.tv_usec >= 1000000) {
        answer(c, -EINVAL);
        return;
    }
    const struct timespec ts = {.tv_sec = tv.tv_sec, .tv_nsec = tv.tv_usec * 1000};
    set_to(c, &ts);
}

/* adjtimex and clock_adjtime(CLOCK_REALTIME): a read passes with the time shifted, a step by an
 * offset moves the private clock, every other change is refused. */
static void on_adjust(struct call* c, int tx_arg) {
    struct timex tx;
    if (mem_read(c->tid, arg(c, tx_arg), &tx, sizeof tx)) {
        answer(c, -EFAULT);
        return;
    }
    if (jks_step_modes(tx.modes)) {
        if (!c->tracee->clock) {
            answer(c, -EPERM);
            return;
        }
        const int error = jks_step(c->tracee->clock->offset, &tx, kernel_ns(CLOCK_REALTIME),
                                   kernel_ns(CLOCK_MONOTONIC));
        {
            answer(c, error ? -error : TIME_OK);
            return;
        }
    }
    if (!jks_read_only_modes(tx.modes)) {
        answer(c, -EPERM);
        return;
    }
    /* Only a read reaches the kernel here. */
    struct timex mine = tx;
    mine.modes = tx.modes;
    const long rc = syscall(SYS_adjtimex, &mine);
    if (rc < 0) {
        answer(c, -errno);
        return;
    }
    jks_shift_timex(&mine, offset_of(c));
    answer(c, mem_write(c->tid, arg(c, tx_arg), &mine, sizeof mine) ? -EFAULT : rc);
}

/* A wait for an absolute moment of the private clock: the deadline (a timespec, or the
 * it_value of an itimerspec) is copied, moved onto the kernel's clock, below the stack, and the
 * argument register points at the copy until the call returns. */
static void move_deadline(struct call* c, int n, int itimer) {
    const unsigned long long where = arg(c, n);
    if (!where) return;
    struct itimerspec expiry;
    const size_t size = itimer ? sizeof expiry : sizeof expiry.it_value;
    if (mem_read(c->tid, where, itimer ? (void*)&expiry : (void*)&expiry.it_value, size)) return;
    struct timespec* deadline = &expiry.it_value;
    /* Disarming a timer, or a deadline the kernel refuses, stays as it is. */
    if (deadline->tv_nsec < 0 || deadline->tv_nsec >= NSEC_PER_SEC ||
        (itimer && !deadline->tv_sec && !deadline->tv_nsec))
        return;
    int64_t ns;
    if (__builtin_mul_overflow((int64_t)deadline->tv_sec, NSEC_PER_SEC, &ns) ||
        __builtin_add_overflow(ns, deadline->tv_nsec, &ns) ||
        __builtin_sub_overflow(ns, offset_of(c), &ns))
        return;
    *deadline = ns < 0 ? (struct timespec){0, 1} : ns_to_timespec(ns);
    /* Below the red zone and whatever a signal frame could take. */
    const unsigned long long copy = (c->regs.rsp - 16384) & ~15ULL;
    if (mem_write(c->tid, copy, itimer ? (void*)&expiry : (void*)&expiry.it_value, size)) return;
    c->tracee->restore_reg = n + 1;
    c->tracee->restore_value = where;
    *arg_reg(c, n) = copy;
    c->moved = 1;
}

static void on_futex(struct call* c) {
    const int op = (int)arg(c, 1);
    const int cmd = op & FUTEX_CMD_MASK;
    const int realtime = (op & FUTEX_CLOCK_REALTIME) != 0;
    /* FUTEX_WAIT takes a relative timeout also on the system clock. */
    if (cmd == FUTEX_LOCK_PI ||
        (realtime && (cmd == FUTEX_WAIT_BITSET || cmd == FUTEX_WAIT_REQUEUE_PI || cmd == 13)))
        move_deadline(c, 3, 0);
}

/* The clock of a timer: `field` of /proc/PID/`file` in the entry whose `key` line is `id`. */
static long long timer_clock(const char* path, const char* key, long long id, const char* field) {
    FILE* file = fopen(path, "re");
    if (!file) return -1;
    char line[256];
    int in_entry = key == NULL;
    long long clock = -1;
    while (fgets(line, sizeof line, file)) {
        if (key && strncmp(line, key, strlen(key)) == 0)
            in_entry = atoll(line + strlen(key)) == id;
        else if (in_entry && strncmp(line, field, strlen(field)) == 0) {
            clock = atoll(line + strlen(field));
            break;
        }
    }
    fclose(file);
    return clock;
}

static void on_timerfd_settime(struct call* c) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/fdinfo/%d", c->tid, (int)arg(c, 0));
    const long long clock = timer_clock(path, NULL, 0, "clockid:");
    if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_ALARM) move_deadline(c, 2, 1);
}

static void on_timer_settime(struct call* c) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/timers", c->tid);
    const long long clock = timer_clock(path, "ID:", (int)arg(c, 0), "ClockID:");
    if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_ALARM || clock == CLOCK_TAI)
        move_deadline(c, 2, 1);
}

/* The program a thread runs, for a message. */
static void program_of(pid_t tid, char* out, size_t size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/exe", tid);
    ssize_t n = readlink(path, out, size - 1);
    if (n < 0) {
        snprintf(path, sizeof path, "/proc/%d/comm", tid);
        FILE* file = fopen(path, "re");
        n = file && fgets(out, (int)size, file) ? (ssize_t)strcspn(out, "\n") : 0;
        if (file) fclose(file);
        if (!n) n = snprintf(out, size, "%d", tid);
    }
    out[n] = 0;
}

/* What was said, so that each line comes once for a program (a program's many processes and
 * threads, and its many calls, say it once). */
static struct {
    enum text text;
    char* program;
} told[64];
static size_t told_count;

static void tell_once(pid_t tid, enum text text) {
    char program[PATH_MAX];
    program_of(tid, program, sizeof program);
    const size_t known = told_count < 64 ? told_count : 64;
    for (size_t i = 0; i < known; ++i)
        if (told[i].text == text && strcmp(told[i].program, program) == 0) return;
    const size_t slot = told_count++ % 64;
    free(told[slot].program);
    told[slot].text = text;
    told[slot].program = strdup(program);
    if (!told[slot].program) told[slot].program = strdup("");
    say(text, program);
}

static void on_ptrace(struct call* c) {
    /* The kernel refuses it as it would: each process has one tracer, and every process of the
     * tree is this supervisor's. (A process outside the tree may be traced from inside.) */
    if (arg(c, 0) != PTRACE_TRACEME && !find_tracee((pid_t)arg(c, 1))) return;
    tell_once(c->tid, TEXT_DEBUGGER);
}

/* Reads the registers of a seccomp stop: 0 where the call is one to answer here; -1 where it is
 * not (a 32-bit or x32 call, said once, or the kernel vDSO's own fallback). */
static int read_call(struct call* c, struct iovec* io) {
    if (ptrace(PTRACE_GETREGSET, c->tid, (void*)NT_PRSTATUS, io) != 0) return -1;
    if (io->iov_len != sizeof c->regs) {
        tell_once(c->tid, TEXT_COMPAT);
        return -1;
    }
    /* A 64-bit program's 32-bit call (int $0x80) has the i386 numbers. */
    struct __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, c->tid, (void*)sizeof info, &info) > 0 &&
        info.arch != AUDIT_ARCH_X86_64) {
        tell_once(c->tid, TEXT_COMPAT);
        return -1;
    }
    if (c->regs.orig_rax & 0x40000000ULL) {
        tell_once(c->tid, TEXT_X32);
        return -1;
    }
    /* The kernel vDSO's own fallback, called by the stand-in, which adds the offset itself. */
    const unsigned long long from = c->regs.rip - 2;
    if (from >= c->tracee->image.kernel_vdso && from < c->tracee->image.kernel_vdso_end) return -1;
    return 0;
}

/* Answers the call, or moves its deadline, by its number. */
static void on_call(struct call* c, unsigned long long nr) {
    switch (nr) {
        case SYS_clock_gettime:
            on_clock_gettime(c);
            break;
        case SYS_gettimeofday:
            on_gettimeofday(c);
            break;
        case SYS_time:
            on_time(c);
            break;
        case SYS_clock_settime:
            on_clock_settime(c);
            break;
        case SYS_settimeofday:
            on_settimeofday(c);
            break;
        case SYS_adjtimex:
            on_adjust(c, 0);
            break;
        case SYS_clock_adjtime:
            if ((int)arg(c, 0) == CLOCK_REALTIME) on_adjust(c, 1);
            break;
        case SYS_clock_nanosleep:
            move_deadline(c, 2, 0);
            break;
        case SYS_futex:
            on_futex(c);
            break;
        case SYS_futex_waitv:
            move_deadline(c, 3, 0);
            break;
        case SYS_timerfd_settime:
            on_timerfd_settime(c);
            break;
        case SYS_timer_settime:
            on_timer_settime(c);
            break;
        case SYS_mq_timedsend:
        case SYS_mq_timedreceive:
            move_deadline(c, 4, 0);
            break;
        case SYS_ptrace:
            on_ptrace(c);
            break;
        default:
            break;
    }
}

/* One seccomp stop. */
static void on_system_call(pid_t tid, struct tracee* tracee) {
    struct call c = {.tid = tid, .tracee = tracee};
    struct iovec io = {&c.regs, sizeof c.regs};
    if (read_call(&c, &io) != 0) return;
    on_call(&c, c.regs.orig_rax);
    if (c.answered || c.moved) ptrace(PTRACE_SETREGSET, tid, (void*)NT_PRSTATUS, &io);
}

/* The exit of a wait whose deadline was moved: the argument register is put back, so that the
 * program sees its own registers and a restarted call is moved afresh. */
static void on_system_call_exit(pid_t tid, struct tracee* tracee) {
    struct call c = {.tid = tid, .tracee = tracee};
    struct iovec io = {&c.regs, sizeof c.regs};
    if (ptrace(PTRACE_GETREGSET, tid, (void*)NT_PRSTATUS, &io) == 0 &&
        io.iov_len == sizeof c.regs) {
        *arg_reg(&c, tracee->restore_reg - 1) = tracee->restore_value;
        ptrace(PTRACE_SETREGSET, tid, (void*)NT_PRSTATUS, &io);
    }
    tracee->restore_reg = 0;
}

/* ---------------------------------------------------------------------------------------- */
/* Handing a tree over: a supervisor started under this one asks for its own clock. */

static void handoff(struct call* c) {
    struct jks_handoff request;
    if (mem_read(c->tid, arg(c, 1), &request, sizeof request)) {
        answer(c, -EFAULT);
        return;
    }
    char path[PATH_MAX];
    size_t n = 0;
    for (; n + 1 < sizeof path; ++n) {
        if (mem_read(c->tid, request.path + n, &path[n], 1)) {
            answer(c, -EFAULT);
            return;
        }
        if (!path[n]) break;
    }
    path[n] = 0;
    struct clock* clock = clock_for(path);
    if (!clock) {
        answer(c, -errno ? -errno : -EINVAL);
        return;
    }
    if (request.flags & JKS_HANDOFF_START_AT)
        jks_store(clock->offset, request.start_at_ns - kernel_ns(CLOCK_REALTIME));
    c->tracee->clock = clock;
    answer(c, 0);
}

/* ---------------------------------------------------------------------------------------- */
/* An exec: the new image has not run yet. */

/* Gives -1, or the wait status of a tracee that ended during the work. */
static int on_exec(pid_t tid, struct tracee* tracee) {
    struct user_regs_struct regs;
    struct iovec io = {&regs, sizeof regs};
    if (ptrace(PTRACE_GETREGSET, tid, (void*)NT_PRSTATUS, &io) != 0) return -1;
    if (io.iov_len != sizeof regs) {
        tell_once(tid, TEXT_COMPAT);
        return -1;
    }
    /* A setuid or file-capability program runs without its privileges under no-new-privs. */
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/exe", tid);
    struct stat st;
    if (stat(path, &st) == 0 && ((st.st_mode & (S_ISUID | S_ISGID)) || getxattr_capability(path)))
        tell_once(tid, TEXT_PRIVILEGED);
    int status = 0;
    if (jks_prepare_image(tid, tracee->clock ? tracee->clock->path : NULL, &tracee->image,
                          &status) == JKS_IMAGE_DIED)
        return status;
    return -1;
}

/* ---------------------------------------------------------------------------------------- */
/* The tracing loop, until COMMAND ends. */

/* The tracee of a stop, added where it is new; NULL where the stop is dealt with here: a new
 * thread or process seen before its creator's event is held there, and a tracee's first stop
 * lets it go on. */
static struct tracee* tracee_at_stop(pid_t tid, int event, int sig, struct clock* root) {
    struct tracee* t = find_tracee(tid);
    if (!t) {
        t = add_tracee(tid, NULL);
        if (event == PTRACE_EVENT_STOP && sig == SIGTRAP) {
            /* A new thread or process seen before its creator's event: held there. */
            t->started = 1;
            t->parked = 1;
            return NULL;
        }
        t->clock = clock_from_proc(tid, root);
    }
    if (!t->started) {
        t->started = 1;
        if (event == PTRACE_EVENT_STOP) {
            ptrace(PTRACE_CONT, tid, NULL, NULL);
            return NULL;
        }
    }
    return t;
}

/* An exec's stop: the new image keeps the clock of the thread that called exec (which may have
 * been another of the process's threads). Gives 1 where the tracee ended during the work. */
static int on_exec_stop(pid_t tid, struct tracee* t, struct clock* root) {
    unsigned long former = 0;
    ptrace(PTRACE_GETEVENTMSG, tid, NULL, &former);
    if ((pid_t)former != tid) {
        struct tracee* old = find_tracee((pid_t)former);
        if (old && old->clock) t->clock = old->clock;
        forget_tracee((pid_t)former);
        t = find_tracee(tid);
    }
    if (!t->clock) t->clock = root;
    return on_exec(tid, t) != -1;
}

/* A fork, vfork or clone: the child is followed on its creator's clock. */
static void on_new_child(pid_t tid, struct tracee* t) {
    unsigned long child = 0;
    ptrace(PTRACE_GETEVENTMSG, tid, NULL, &child);
    const struct jks_image image = t->image;
    struct tracee* c = add_tracee((pid_t)child, t->clock);
    /* A fork or a thread shares the image (a vfork's child until its exec). */
    c->image = image;
    if (c->parked) {
        c->parked = 0;
        ptrace(PTRACE_CONT, (pid_t)child, NULL, NULL);
    }
}

/* One stop of a tracee, dealt with and the tracee let go on. Gives 1 where it ended meanwhile. */
static int on_stop(pid_t tid, int status, struct clock* root) {
    const int sig = WSTOPSIG(status);
    const int event = (unsigned)status >> 16;
    struct tracee* t = tracee_at_stop(tid, event, sig, root);
    if (!t) return 0;
    int inject = 0;
    int resume = PTRACE_CONT;
    switch (event) {
        case PTRACE_EVENT_SECCOMP:
            on_system_call(tid, t);
            if (t->restore_reg) resume = PTRACE_SYSCALL;
            break;
        case PTRACE_EVENT_EXEC:
            if (on_exec_stop(tid, t, root)) return 1;
            break;
        case PTRACE_EVENT_FORK:
        case PTRACE_EVENT_VFORK:
        case PTRACE_EVENT_CLONE:
            on_new_child(tid, t);
            break;
        case PTRACE_EVENT_STOP:
            if (sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) {
                ptrace(PTRACE_LISTEN, tid, NULL, NULL);
                return 0;
            }
            break;
        case 0:
            if (sig == (SIGTRAP | 0x80)) {
                if (t->restore_reg) on_system_call_exit(tid, t);
            } else {
                inject = sig;
            }
            break;
        default:
            break;
    }
    ptrace(resume, tid, NULL, (void*)(long)inject);
    return 0;
}

static void follow(pid_t command, struct clock* root) {
    add_tracee(command, root)->started = 1;
    for (;;) {
        int status;
        const pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) continue;
            return;
        }
        int ended = WIFEXITED(status) || WIFSIGNALED(status);
        if (!ended && WIFSTOPPED(status)) ended = on_stop(tid, status, root);
        if (ended) {
            forget_tracee(tid);
            if (tid == command) return;
        }
    }
}

/* ---------------------------------------------------------------------------------------- */
/* The start. */

struct options {
    int strict;
    int start_at_set;
    int64_t start_at_ns;
    const char* clock;
    char** command;
};

static int parse(int argc, char** argv, struct options* o) {
    memset(o, 0, sizeof *o);
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--strict") == 0)
            o->strict = 1;
        else if (strcmp(argv[i], "--start-at") == 0 && i + 1 < argc) {
            char* end;
            errno = 0;
            o->start_at_ns = strtoll(argv[++i], &end, 10);
            if (errno || *end) return -1;
            o->start_at_set = 1;
        } else if (strcmp(argv[i], "--clock") == 0 && i + 1 < argc)
            o->clock = argv[++i];
        else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else if (argv[i][0] == '-')
            return -1;
        else
            break;
    }
    if (i >= argc) return -1;
    o->command = argv + i;
    if (!o->clock) o->clock = getenv("JIKUVANE_SANDBOX_CLOCK");
    return o->clock && *o->clock ? 0 : -1;
}

/* The environment of COMMAND without the preload library of the private clock (it would add
 * the offset a second time), or NULL when it has none. */
static int is_clock_library(const char* entry, size_t length) {
    static const char name[] = "libjikuvane_clockshim.so";
    const size_t n = sizeof name - 1;
    return length >= n && memcmp(entry + length - n, name, n) == 0 &&
           (length == n || entry[length - n - 1] == '/');
}

static int had_library;

static char** without_library(void) {
    size_t count = 0;
    while (environ[count]) ++count;
    char** out = calloc(count + 1, sizeof *out);
    if (!out) return environ;
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* entry = environ[i];
        if (strncmp(entry, "LD_PRELOAD=", 11) != 0) {
            out[k++] = environ[i];
            continue;
        }
        const char* list = entry + 11;
        char* kept = calloc(strlen(entry) + 1, 1);
        if (!kept) return environ;
        strcpy(kept, "LD_PRELOAD=");
        int any = 0;
        for (const char* p = list; *p;) {
            size_t length = strcspn(p, ": ");
            if (length && is_clock_library(p, length))
                had_library = 1;
            else if (length) {
                if (any) strcat(kept, ":");
                strncat(kept, p, length);
                any = 1;
            }
            p += length;
            if (*p) ++p;
        }
        if (any) out[k++] = kept;
    }
    out[k] = NULL;
    return out;
}

static void run_command(char** command, char** environment) {
    execvpe(command[0], command, environment);
    const int error = errno;
    say(TEXT_CANNOT_RUN, command[0], strerror(error));
    _exit(error == ENOENT ? EXIT_NOT_FOUND : EXIT_CANNOT_RUN);
}

static int read_fully(int fd, void* buf, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t got = read(fd, (char*)buf + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        done += (size_t)got;
    }
    return 0;
}

static void write_fully(int fd, const void* buf, size_t n) {
    while (write(fd, buf, n) < 0 && errno == EINTR) {
    }
}

/* The tracer: a process of its own, outside COMMAND's tree (COMMAND keeps this process's id, its
 * parent and its signals, and has no extra child to wait for) and outside the terminal's process
 * group (a Ctrl-C is COMMAND's to take). It follows `command` from before its exec until it
 * ends; PTRACE_O_EXITKILL ends COMMAND's tree should the tracer die. Reports on `report` the
 * tracer's id, then 0 or the errno of PTRACE_SEIZE, after a byte on `allowed`. */
static void be_tracer(pid_t command, struct clock* root, int report, int allowed) {
    setsid();
    signal(SIGPIPE, SIG_IGN);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
    }
    const pid_t self = getpid();
    write_fully(report, &self, sizeof self);
    char go;
    if (read_fully(allowed, &go, 1) != 0) _exit(0);
    const long options = PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEFORK |
                         PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACESECCOMP |
                         PTRACE_O_TRACESYSGOOD;
    int error = ptrace(PTRACE_SEIZE, command, NULL, (void*)options) == 0 ? 0 : errno;
    write_fully(report, &error, sizeof error);
    close(report);
    if (error) _exit(0);
    /* Every other file is COMMAND's. */
    close(allowed);
    if (syscall(SYS_close_range, 3, ~0U, 0) != 0)
        for (int fd = 3; fd < 1024; ++fd) close(fd);
    follow(command, root);
    _exit(0);
}

/* Starts the tracer of this process; gives 0 or the errno that refused it. */
static int start_tracer(struct clock* root) {
    int report[2], allowed[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(allowed, O_CLOEXEC) != 0) return errno;
    const pid_t command = getpid();
    const pid_t middle = fork();
    if (middle < 0) return errno;
    if (middle == 0) {
        close(report[0]);
        close(allowed[1]);
        if (fork() == 0) be_tracer(command, root, report[1], allowed[0]);
        _exit(0);
    }
    close(report[1]);
    close(allowed[0]);
    while (waitpid(middle, NULL, 0) < 0 && errno == EINTR) {
    }
    pid_t tracer;
    int error = EAGAIN;
    if (read_fully(report[0], &tracer, sizeof tracer) == 0) {
        /* Where Yama lets a process be traced only by its ancestors. */
        prctl(PR_SET_PTRACER, tracer, 0, 0, 0);
        write_fully(allowed[1], "", 1);
        if (read_fully(report[0], &error, sizeof error) != 0) error = EAGAIN;
    }
    close(report[0]);
    close(allowed[1]);
    return error;
}

int main(int argc, char** argv) {
    choose_language();
    struct options o;
    if (parse(argc, argv, &o) != 0) {
        say(TEXT_USAGE);
        return EXIT_USAGE;
    }
    char** clean = without_library();

    /* Under another supervisor: that one takes this process and its tree onto this clock. */
    struct jks_handoff request = {.path = (uint64_t)(uintptr_t)o.clock,
                                  .start_at_ns = o.start_at_ns,
                                  .flags = o.start_at_set ? JKS_HANDOFF_START_AT : 0};
    if (syscall(SYS_clock_settime, JKS_HANDOFF_CLOCK, &request) == 0) run_command(o.command, clean);

    struct clock* root = clock_for(o.clock);
    if (!root) {
        say(TEXT_NO_CLOCK, o.clock, strerror(errno));
        return EXIT_NOT_MOVED;
    }
    if (o.start_at_set) jks_store(root->offset, o.start_at_ns - kernel_ns(CLOCK_REALTIME));

    char standin[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", standin, sizeof standin - 32);
    if (length > 0) {
        standin[length] = 0;
        strcpy(strrchr(standin, '/') + 1, "jikuvane-clock-standin.so");
        jks_image_init(standin);
    }

    const int error = start_tracer(root);
    if (error == 0) {
        struct bpf filter;
        build_filter(&filter);
        struct sock_fprog program = {.len = (unsigned short)filter.n, .filter = filter.ins};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
            say(TEXT_CANNOT_RUN, o.command[0], strerror(errno));
            return EXIT_CANNOT_RUN;
        }
        run_command(o.command, clean);
    }
    if (o.strict || !had_library) {
        say(o.strict ? TEXT_NO_PTRACE_STRICT : TEXT_NO_PTRACE_NO_LIBRARY, strerror(error));
        return EXIT_NOT_MOVED;
    }
    say(TEXT_NO_PTRACE, strerror(error));
    run_command(o.command, environ);
}
