/* The supervisor of the private clock (supervisor.c) and the image work it does at each exec
 * (image.c). */
#ifndef JIKUVANE_PRIVATECLOCK_H
#define JIKUVANE_PRIVATECLOCK_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* A supervisor started under another one hands its COMMAND's tree over with
 * clock_settime(JKS_HANDOFF_CLOCK, &request): the outer supervisor then keeps the calling process
 * and everything it starts on the clock file request.path (moved to request.start_at_ns first
 * with JKS_HANDOFF_START_AT) and answers 0. The kernel answers EINVAL, as to any unknown clock,
 * when no supervisor follows the caller. */
#define JKS_HANDOFF_CLOCK 0x4a4b5631
#define JKS_HANDOFF_START_AT 1u

struct jks_handoff {
    uint64_t path; /* address of a NUL-terminated path */
    int64_t start_at_ns;
    uint32_t flags;
    uint32_t reserved;
};

/* timerfd_settime's TFD_TIMER_ABSTIME, without <sys/timerfd.h>. */
#define TFD_TIMER_ABSTIME_FLAG 1

/* The tracee's memory, through process_vm_readv/writev or, where those are refused (a process
 * that is not dumpable), through PTRACE_PEEKDATA/POKEDATA. 0 on success. */
int jks_mem_read(pid_t tid, unsigned long long addr, void* buf, size_t n);
int jks_mem_write(pid_t tid, unsigned long long addr, const void* buf, size_t n);

/* The same through ptrace alone, which also writes read-only pages (a private copy). */
int jks_poke_write(pid_t tid, unsigned long long addr, const void* buf, size_t n);

/* Whether the file has file capabilities. */
int getxattr_capability(const char* path);

/* Finds the parts of this process's kernel vDSO and of the stand-in vDSO at `standin_path`. */
void jks_image_init(const char* standin_path);

/* What jks_prepare_image did. */
enum {
    JKS_IMAGE_STANDIN,   /* the stand-in answers the image's reads */
    JKS_IMAGE_NO_VDSO,   /* the kernel's vDSO is hidden: every read is a system call */
    JKS_IMAGE_UNTOUCHED, /* nothing could be changed */
    JKS_IMAGE_DIED,      /* the tracee ended meanwhile; *status is its wait status */
};

struct jks_image {
    /* With the stand-in, the kernel's vDSO in the image: a read that it makes by a system call
     * (its fallback) is the stand-in's, which adds the offset itself. */
    unsigned long long kernel_vdso, kernel_vdso_end;
};

/* At the exec stop of `tid`: prepares the new image for the private clock kept in
 * `clock_path` (NULL: hides the kernel's vDSO only). */
int jks_prepare_image(pid_t tid, const char* clock_path, struct jks_image* image, int* status);

#endif
