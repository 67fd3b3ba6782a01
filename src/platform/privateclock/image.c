/* The new image at its exec stop: its auxiliary vector, above argv and envp on its stack. */
#define _GNU_SOURCE

#include "privateclock.h"

#include <elf.h>
#include <sys/xattr.h>

int getxattr_capability(const char* path) {
    return getxattr(path, "security.capability", NULL, 0) > 0;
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

void jks_prepare_image(pid_t tid, const char* clock_path, unsigned long long sp) {
    (void)clock_path;
    /* Without the kernel's vDSO every read of the clock is a system call, and so stops here. */
    const unsigned long long entry = auxv_entry(tid, sp, AT_SYSINFO_EHDR);
    if (!entry) return;
    const unsigned long long ignore = AT_IGNORE;
    jks_mem_write(tid, entry, &ignore, sizeof ignore);
}
