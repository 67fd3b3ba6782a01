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

/* The address of the auxiliary vector's entry of `type`, or 0. */
static unsigned long long auxv_entry(pid_t tid, unsigned long long sp, unsigned long long type) {
    unsigned long long word, at = sp;
    /* argc, argv[argc], NULL, envp..., NULL */
    if (jks_mem_read(tid, at, &word, sizeof word)) return 0;
    at += (word + 2) * 8;
    for (;;) {
        if (jks_mem_read(tid, at, &word, sizeof word)) return 0;
        at += 8;
        if (!word) break;
    }
    for (int i = 0; i < 64; ++i, at += 16) {
        unsigned long long pair[2];
        if (jks_mem_read(tid, at, pair, sizeof pair)) return 0;
        if (pair[0] == type) return at;
        if (pair[0] == AT_NULL) return 0;
    }
    return 0;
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
    struct jks_standin data = {
        .magic = JKS_STANDIN_MAGIC,
        .clock_gettime = (kernel_base + kernel_vdso.clock_gettime),
        .gettimeofday = (kernel_base + kernel_vdso.gettimeofday),
        .time = (kernel_base + kernel_vdso.time),
        .clock_getres = (kernel_base + kernel_vdso.clock_getres),
        .getcpu = (kernel_base + kernel_vdso.getcpu),
        .offset = (unsigned long long)page,
    };
    /* The page is read-only in the tracee; ptrace writes it all the same (copy on write). */
    if (jks_poke_write(tid, (unsigned long long)image + standin_page, &data, sizeof data)) return 0;
    return (unsigned long long)image;
}

int jks_prepare_image(pid_t tid, const char* clock_path, struct jks_image* out, int* status) {
    memset(out, 0, sizeof *out);
    struct user_regs_struct saved;
    struct iovec io = {&saved, sizeof saved};
    if (ptrace(PTRACE_GETREGSET, tid, (void*)NT_PRSTATUS, &io) != 0 || io.iov_len != sizeof saved)
        return JKS_IMAGE_UNTOUCHED;
    const unsigned long long entry = auxv_entry(tid, saved.rsp, AT_SYSINFO_EHDR);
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
