/* The new image at its exec stop, before its first instruction: the stand-in vDSO (standin.c)
 * and the clock file are mapped into it by system calls run in the tracee, and its auxiliary
 * vector (above argv and envp on its stack) names the stand-in in place of the kernel's vDSO.
 * Where that fails the kernel's vDSO is hidden instead, so that every read is a system call
 * that the supervisor answers. */
#define _GNU_SOURCE

#include "privateclock.h"

#include "standin.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

int getxattr_capability(const char* path) {
    return getxattr(path, "security.capability", NULL, 0) > 0;
}

/* The kernel's vDSO, the same image in every 64-bit process: the places of its functions and of
 * a `syscall` instruction, from its start. */
static struct {
    int ready;
    unsigned long long size;
    unsigned long long syscall_at;
    unsigned long long clock_gettime, gettimeofday, time, clock_getres, getcpu;
} kernel_vdso;

static const char* standin_path;
static unsigned long long standin_size, standin_page;

static unsigned long long vdso_symbol(const unsigned char* base, const char* name) {
    const Elf64_Ehdr* eh = (const Elf64_Ehdr*)base;
    const Elf64_Shdr* sh = (const Elf64_Shdr*)(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        const Elf64_Sym* sym = (const Elf64_Sym*)(base + sh[i].sh_offset);
        const char* names = (const char*)(base + sh[sh[i].sh_link].sh_offset);
        for (size_t k = 0; k < sh[i].sh_size / sizeof *sym; ++k)
            if (sym[k].st_shndx != SHN_UNDEF && strcmp(names + sym[k].st_name, name) == 0)
                return sym[k].st_value;
    }
    return 0;
}

void jks_image_init(const char* standin) {
    const unsigned char* base = (const unsigned char*)getauxval(AT_SYSINFO_EHDR);
    if (!base || memcmp(base, ELFMAG, SELFMAG) != 0) return;
    const Elf64_Ehdr* eh = (const Elf64_Ehdr*)base;
    const Elf64_Phdr* ph = (const Elf64_Phdr*)(base + eh->e_phoff);
    for (int i = 0; i < eh->e_phnum; ++i)
        if (ph[i].p_type == PT_LOAD && ph[i].p_vaddr + ph[i].p_memsz > kernel_vdso.size)
            kernel_vdso.size = ph[i].p_vaddr + ph[i].p_memsz;
    for (unsigned long long at = 0; at + 1 < kernel_vdso.size; ++at)
        if (base[at] == 0x0f && base[at + 1] == 0x05) {
            kernel_vdso.syscall_at = at;
            break;
        }
    kernel_vdso.clock_gettime = vdso_symbol(base, "__vdso_clock_gettime");
    kernel_vdso.gettimeofday = vdso_symbol(base, "__vdso_gettimeofday");
    kernel_vdso.time = vdso_symbol(base, "__vdso_time");
    kernel_vdso.clock_getres = vdso_symbol(base, "__vdso_clock_getres");
    kernel_vdso.getcpu = vdso_symbol(base, "__vdso_getcpu");
    kernel_vdso.ready = kernel_vdso.syscall_at && kernel_vdso.clock_gettime &&
                        kernel_vdso.gettimeofday && kernel_vdso.time && kernel_vdso.clock_getres &&
                        kernel_vdso.getcpu;

    /* The stand-in: its size, and the page that starts with its magic word. */
    int fd = open(standin, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        for (off_t at = 0; at + 8 <= st.st_size; at += 4096) {
            unsigned long long word;
            if (pread(fd, &word, sizeof word, at) == sizeof word && word == JKS_STANDIN_MAGIC) {
                standin_page = (unsigned long long)at;
                standin_size = (unsigned long long)st.st_size;
                standin_path = strdup(standin);
                break;
            }
        }
    }
    close(fd);
}

/* The address of the auxiliary vector's entry of `type`, or 0. The new stack is read in large
 * pieces: argc, argv, envp and the vector follow each other from the stack pointer on. */
static unsigned long long auxv_entry(pid_t tid, unsigned long long sp, unsigned long long type,
                                     unsigned long long* env_lo, unsigned long long* env_hi) {
    *env_lo = ~0ULL;
    *env_hi = 0;
    enum { WORDS = 2048 };
    static unsigned long long words[WORDS];
    unsigned long long base = sp;
    size_t have = 0, at = 0;
    int stage = 0; /* 0 argc, 1 argv, 2 envp, 3 auxv */
    unsigned long long left = 0;
    for (;;) {
        if (at + 2 > have) {
            /* Keep the unread words and read on. */
            const size_t keep = have - at;
            memmove(words, words + at, keep * sizeof *words);
            base += at * sizeof *words;
            have = keep;
            at = 0;
            /* As much as there is up to the end of the stack's mapping. */
            struct iovec local = {words + have, (WORDS - have) * sizeof *words};
            struct iovec remote = {(void*)(uintptr_t)(base + have * sizeof *words), local.iov_len};
            ssize_t got = process_vm_readv(tid, &local, 1, &remote, 1, 0);
            if (got < (ssize_t)(2 * sizeof *words)) {
                /* Not dumpable: word by word through ptrace, a few at a time. */
                got = 32 * sizeof *words;
                if (jks_mem_read(tid, base + have * sizeof *words, words + have, (size_t)got))
                    return 0;
            }
            have += (size_t)got / sizeof *words;
        }
        const unsigned long long word = words[at];
        switch (stage) {
            case 0:
                left = word;
                stage = 1;
                ++at;
                break;
            case 1:
                if (left-- == 0) stage = 2;
                ++at;
                break;
            case 2:
                if (!word) stage = 3;
                if (word && word < *env_lo) *env_lo = word;
                if (word > *env_hi) *env_hi = word;
                ++at;
                break;
            default:
                if (word == type) return base + at * sizeof *words;
                if (word == AT_NULL) return 0;
                at += 2;
                break;
        }
    }
}

/* The preload library of the private clock in the new image's LD_PRELOAD (a program set it
 * again for a child) would add the offset a second time to what the stand-in or this tracer
 * already gives: its path there is blanked out with colons, which the dynamic loader skips.
 * The environment strings lie together between `lo` and `hi` (the lowest and the highest). */
static void strip_clock_library(pid_t tid, unsigned long long lo, unsigned long long hi) {
    static char text[1 << 18];
    if (!hi || hi < lo || hi - lo > sizeof text - 4096) return;
    struct iovec local = {text, (size_t)(hi - lo) + 4096}, remote = {(void*)(uintptr_t)lo, 0};
    remote.iov_len = local.iov_len;
    const ssize_t got = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    if (got <= 0) return;
    static const char key[] = "LD_PRELOAD=", name[] = "libjikuvane_clockshim.so";
    for (size_t at = 0; at < (size_t)got;) {
        const size_t length = strnlen(text + at, (size_t)got - at);
        if (at + length < (size_t)got && strncmp(text + at, key, sizeof key - 1) == 0) {
            for (size_t p = at + sizeof key - 1; p < at + length;) {
                const size_t part = strcspn(text + p, ": ");
                if (part >= sizeof name - 1 &&
                    memcmp(text + p + part - (sizeof name - 1), name, sizeof name - 1) == 0 &&
                    (part == sizeof name - 1 || text[p + part - sizeof name] == '/')) {
                    memset(text + p, ':', part);
                    jks_mem_write(tid, lo + p, text + p, part);
                }
                p += part + (text[p + part] ? 1 : 0);
            }
        }
        at += length + 1;
    }
}

/* Runs one system call in the stopped tracee, at the kernel vDSO's `syscall` instruction.
 * Gives its result; -ESRCH with `*died` set when the tracee ended meanwhile. */
static long long run_in_tracee(pid_t tid, unsigned long long syscall_at,
                               struct user_regs_struct base, long long nr, unsigned long long a0,
                               unsigned long long a1, unsigned long long a2, unsigned long long a3,
                               unsigned long long a4, unsigned long long a5, int* died,
                               int* status_out) {
    struct user_regs_struct regs = base;
    regs.rip = syscall_at;
    regs.rax = (unsigned long long)nr;
    regs.orig_rax = (unsigned long long)-1;
    regs.rdi = a0;
    regs.rsi = a1;
    regs.rdx = a2;
    regs.r10 = a3;
    regs.r8 = a4;
    regs.r9 = a5;
    struct iovec io = {&regs, sizeof regs};
    if (ptrace(PTRACE_SETREGSET, tid, (void*)NT_PRSTATUS, &io) != 0) return -EIO;
    if (ptrace(PTRACE_SINGLESTEP, tid, NULL, NULL) != 0) return -EIO;
    for (;;) {
        int status;
        if (waitpid(tid, &status, __WALL) != tid) {
            if (errno == EINTR) continue;
            return -EIO;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            *died = 1;
            *status_out = status;
            return -ESRCH;
        }
        if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP && (status >> 16) == 0) break;
        if (WIFSTOPPED(status) && (status >> 16) == 0) {
            /* A signal came first: it is sent again once the image runs. */
            syscall(SYS_tgkill, tid, tid, WSTOPSIG(status));
        }
        if (ptrace(PTRACE_SINGLESTEP, tid, NULL, NULL) != 0) return -EIO;
    }
    if (ptrace(PTRACE_GETREGSET, tid, (void*)NT_PRSTATUS, &io) != 0) return -EIO;
    return (long long)regs.rax;
}

/* Fills the stand-in's page in the tracee; gives the stand-in's address, or 0. */
static unsigned long long fill_standin(pid_t tid, unsigned long long kernel_base,
                                       unsigned long long image, unsigned long long page) {
    struct jks_standin data = {
        .magic = JKS_STANDIN_MAGIC,
        .clock_gettime = kernel_base + kernel_vdso.clock_gettime,
        .gettimeofday = kernel_base + kernel_vdso.gettimeofday,
        .time = kernel_base + kernel_vdso.time,
        .clock_getres = kernel_base + kernel_vdso.clock_getres,
        .getcpu = kernel_base + kernel_vdso.getcpu,
        .offset = page,
    };
    /* The page is read-only in the tracee; ptrace writes it all the same (copy on write). */
    if (jks_poke_write(tid, image + standin_page, &data, sizeof data)) return 0;
    return image;
}

/* The mapping done in one run: code written over the new image's first instructions (its own
 * private copy of them), started with r12 = the stand-in's path, r13 = the clock file's path,
 * r14 = the stand-in's size; it opens and maps both, closes the files and stops at an int3 with
 * r12 = the stand-in's address and r13 = the clock page's (or -errno). One stop instead of two
 * for each system call. */
__asm__(
    ".pushsection .rodata.jks_loader, \"a\"\n"
    "jks_loader_start:\n"
    "    mov $2, %eax\n" /* open(r12, O_RDONLY | O_CLOEXEC) */
    "    mov %r12, %rdi\n"
    "    mov $0x80000, %esi\n"
    "    xor %edx, %edx\n"
    "    syscall\n"
    "    mov %rax, %r12\n"
    "    test %rax, %rax\n"
    "    js 1f\n"
    "    mov %rax, %r15\n"
    "    mov $9, %eax\n" /* mmap(0, r14, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) */
    "    xor %edi, %edi\n"
    "    mov %r14, %rsi\n"
    "    mov $5, %edx\n"
    "    mov $2, %r10d\n"
    "    mov %r15, %r8\n"
    "    xor %r9d, %r9d\n"
    "    syscall\n"
    "    mov %rax, %r12\n"
    "    mov $3, %eax\n" /* close(fd) */
    "    mov %r15, %rdi\n"
    "    syscall\n"
    "    mov $2, %eax\n" /* open(r13, O_RDONLY | O_CLOEXEC) */
    "    mov %r13, %rdi\n"
    "    mov $0x80000, %esi\n"
    "    xor %edx, %edx\n"
    "    syscall\n"
    "    mov %rax, %r13\n"
    "    test %rax, %rax\n"
    "    js 1f\n"
    "    mov %rax, %r15\n"
    "    mov $9, %eax\n" /* mmap(0, 4096, PROT_READ, MAP_SHARED, fd, 0) */
    "    xor %edi, %edi\n"
    "    mov $4096, %esi\n"
    "    mov $1, %edx\n"
    "    mov $1, %r10d\n"
    "    mov %r15, %r8\n"
    "    xor %r9d, %r9d\n"
    "    syscall\n"
    "    mov %rax, %r13\n"
    "    mov $3, %eax\n"
    "    mov %r15, %rdi\n"
    "    syscall\n"
    "1:  int3\n"
    "jks_loader_end:\n"
    ".popsection\n");
extern const unsigned char jks_loader_start[], jks_loader_end[];

static int is_error(long long value) { return (unsigned long long)value >= -4096ULL; }

/* Runs the loader; gives 0 with the two addresses, -1 where it could not run (nothing is left
 * changed but, at worst, a mapping the image does not use). */
static int run_loader(pid_t tid, const struct user_regs_struct* saved, unsigned long long strings,
                      unsigned long long clock_string, unsigned long long* image,
                      unsigned long long* page, int* died, int* status) {
    const size_t size = (size_t)(jks_loader_end - jks_loader_start);
    unsigned char original[256];
    if (size > sizeof original || jks_mem_read(tid, saved->rip, original, size)) return -1;
    if (jks_poke_write(tid, saved->rip, jks_loader_start, size)) return -1;
    struct user_regs_struct regs = *saved;
    regs.orig_rax = (unsigned long long)-1;
    regs.r12 = strings;
    regs.r13 = clock_string;
    regs.r14 = standin_size;
    struct iovec io = {&regs, sizeof regs};
    int ran = ptrace(PTRACE_SETREGSET, tid, (void*)NT_PRSTATUS, &io) == 0 &&
              ptrace(PTRACE_CONT, tid, NULL, NULL) == 0;
    while (ran) {
        int wait;
        if (waitpid(tid, &wait, __WALL) != tid) {
            if (errno == EINTR) continue;
            ran = 0;
            break;
        }
        if (WIFEXITED(wait) || WIFSIGNALED(wait)) {
            *died = 1;
            *status = wait;
            return -1;
        }
        if (WIFSTOPPED(wait) && WSTOPSIG(wait) == SIGTRAP && (wait >> 16) == 0) break;
        /* A signal came first: it is sent again once the image runs. */
        if (WIFSTOPPED(wait) && (wait >> 16) == 0) syscall(SYS_tgkill, tid, tid, WSTOPSIG(wait));
        if (ptrace(PTRACE_CONT, tid, NULL, NULL) != 0) ran = 0;
    }
    if (ran) ran = ptrace(PTRACE_GETREGSET, tid, (void*)NT_PRSTATUS, &io) == 0;
    jks_poke_write(tid, saved->rip, original, size);
    if (!ran || is_error((long long)regs.r12) || is_error((long long)regs.r13)) return -1;
    *image = regs.r12;
    *page = regs.r13;
    return 0;
}

/* Maps the stand-in and the clock file into the tracee; gives the stand-in's address, or 0. */
static unsigned long long map_standin(pid_t tid, const char* clock_path,
                                      unsigned long long kernel_base,
                                      const struct user_regs_struct* saved, int* died,
                                      int* status) {
    const unsigned long long syscall_at = kernel_base + kernel_vdso.syscall_at;
    /* The two paths, well below the new image's stack pointer (the kernel maps 128 KiB there). */
    const size_t standin_length = strlen(standin_path) + 1, clock_length = strlen(clock_path) + 1;
    if (standin_length + clock_length > 16384) return 0;
    const unsigned long long strings = (saved->rsp - 32768) & ~15ULL;
    if (jks_mem_write(tid, strings, standin_path, standin_length) ||
        jks_mem_write(tid, strings + standin_length, clock_path, clock_length))
        return 0;
    unsigned long long loaded = 0, loaded_page = 0;
    if (run_loader(tid, saved, strings, strings + standin_length, &loaded, &loaded_page, died,
                   status) == 0)
        return fill_standin(tid, kernel_base, loaded, loaded_page);
    if (*died) return 0;
#define RUN(nr, a0, a1, a2, a3, a4, a5) \
    run_in_tracee(tid, syscall_at, *saved, nr, a0, a1, a2, a3, a4, a5, died, status)
    /* The tracee is still inside execve, whose result (0) overwrites the number of the first
     * call: that one is a read of no file. */
    RUN(SYS_read, -1ULL, 0, 0, 0, 0, 0);
    long long fd = RUN(SYS_open, strings, O_RDONLY | O_CLOEXEC, 0, 0, 0, 0);
    if (fd < 0) return 0;
    long long image = RUN(SYS_mmap, 0, standin_size, PROT_READ | PROT_EXEC, MAP_PRIVATE,
                          (unsigned long long)fd, 0);
    RUN(SYS_close, (unsigned long long)fd, 0, 0, 0, 0, 0);
    if (*died || image < 0 || (unsigned long long)image >= -4096ULL) return 0;
    fd = RUN(SYS_open, strings + standin_length, O_RDONLY | O_CLOEXEC, 0, 0, 0, 0);
    long long page = -1;
    if (fd >= 0) {
        page = RUN(SYS_mmap, 0, 4096, PROT_READ, MAP_SHARED, (unsigned long long)fd, 0);
        RUN(SYS_close, (unsigned long long)fd, 0, 0, 0, 0, 0);
    }
    if (!*died && (page < 0 || (unsigned long long)page >= -4096ULL)) {
        RUN(SYS_munmap, (unsigned long long)image, standin_size, 0, 0, 0, 0);
        return 0;
    }
#undef RUN
    if (*died) return 0;
    return fill_standin(tid, kernel_base, (unsigned long long)image, (unsigned long long)page);
}

int jks_prepare_image(pid_t tid, const char* clock_path, struct jks_image* out, int* status) {
    memset(out, 0, sizeof *out);
    struct user_regs_struct saved;
    struct iovec io = {&saved, sizeof saved};
    if (ptrace(PTRACE_GETREGSET, tid, (void*)NT_PRSTATUS, &io) != 0 || io.iov_len != sizeof saved)
        return JKS_IMAGE_UNTOUCHED;
    unsigned long long env_lo, env_hi;
    const unsigned long long entry = auxv_entry(tid, saved.rsp, AT_SYSINFO_EHDR, &env_lo, &env_hi);
    strip_clock_library(tid, env_lo, env_hi);
    unsigned long long pair[2];
    if (!entry || jks_mem_read(tid, entry, pair, sizeof pair)) return JKS_IMAGE_UNTOUCHED;
    const unsigned long long kernel_base = pair[1];
    int died = 0;
    unsigned long long standin = 0;
    if (kernel_vdso.ready && standin_path && clock_path)
        standin = map_standin(tid, clock_path, kernel_base, &saved, &died, status);
    if (died) return JKS_IMAGE_DIED;
    /* As execve returns. */
    saved.rax = 0;
    io.iov_len = sizeof saved;
    ptrace(PTRACE_SETREGSET, tid, (void*)NT_PRSTATUS, &io);
    if (standin) {
        pair[1] = standin;
        out->kernel_vdso = kernel_base;
        out->kernel_vdso_end = kernel_base + kernel_vdso.size;
    } else {
        /* Without the kernel's vDSO every read of the clock is a system call, and so stops. */
        pair[0] = AT_IGNORE;
    }
    if (jks_mem_write(tid, entry, pair, sizeof pair)) return JKS_IMAGE_UNTOUCHED;
    return standin ? JKS_IMAGE_STANDIN : JKS_IMAGE_NO_VDSO;
}
