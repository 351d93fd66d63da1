/* Counts the heap allocations (malloc, calloc, realloc) made by the threads of one name (the
 * environment's DRAVIX_COUNTED_THREAD, as prctl names it) and writes the count to standard error at
 * exit: preloaded into a pipeline's process, it tells what a streaming thread allocates. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

static __thread int looking;
static unsigned long counted;
static void* (*next_malloc)(size_t);
static void* (*next_calloc)(size_t, size_t);
static void* (*next_realloc)(void*, size_t);

/* dlsym itself may call calloc before next_calloc is known: a few bytes of its own serve it. */
static _Alignas(16) char bootstrap[4096];
static size_t bootstrap_used;

static void count(void) {
    if (looking) {
        return;
    }
    looking = 1;
    char name[32] = {0};
    const char* counted_name = getenv("DRAVIX_COUNTED_THREAD");
    prctl(PR_GET_NAME, name, 0, 0, 0);
    if (counted_name != NULL && strcmp(name, counted_name) == 0) {
        __atomic_add_fetch(&counted, 1, __ATOMIC_RELAXED);
    }
    looking = 0;
}

void* malloc(size_t size) {
    if (next_malloc == NULL) {
        next_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
    }
    count();
    return next_malloc(size);
}

void* calloc(size_t count_of, size_t size) {
    if (next_calloc == NULL) {
        static int resolving;
        if (resolving) {
            const size_t bytes = (count_of * size + 15) & ~(size_t)15;
            if (bytes > sizeof bootstrap - bootstrap_used) {
                return NULL;
            }
            void* block = bootstrap + bootstrap_used;
            bootstrap_used += bytes;
            return block;
        }
        resolving = 1;
        next_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
        resolving = 0;
    }
    count();
    return next_calloc(count_of, size);
}

void* realloc(void* block, size_t size) {
    if (next_realloc == NULL) {
        next_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
    }
    count();
    return next_realloc(block, size);
}

__attribute__((destructor)) static void report(void) {
    fprintf(stderr, "allocations: %lu\n", counted);
}
