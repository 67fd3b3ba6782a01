/* The page of the stand-in vDSO (standin.c) that the supervisor fills at each exec. */
#ifndef JIKUVANE_STANDIN_H
#define JIKUVANE_STANDIN_H

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#define JKS_STANDIN_MAGIC 0x4a4b535430303031ULL /* "1000TSKJ" */

struct jks_standin {
    uint64_t magic;
    /* The addresses of the kernel vDSO's functions, in the process. */
    uint64_t clock_gettime, gettimeofday, time, clock_getres, getcpu;
    /* The address of the private clock's offset (the clock file, mapped read-only). */
    uint64_t offset;
};

#endif
