/* The sandbox clock file, shared by the preload library and the command-line tool.
 *
 * The file holds one signed 64-bit integer in the machine's byte order: how many nanoseconds
 * the sandbox clock is ahead of the real CLOCK_REALTIME (sandbox = real + offset). Every
 * process maps the same file and reads and writes the integer atomically, so a clock moved by
 * one process is seen at once by all the others, and a program started later sees it too.
 * A file shorter than 8 bytes is extended with zeros (offset 0); it is never shortened. */
#ifndef JIKUVANE_SANDBOXCLOCK_H
#define JIKUVANE_SANDBOXCLOCK_H

#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

#endif
