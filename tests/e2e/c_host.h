/*
 * c_host.h - what the test hosts written in C share: CHECK, which counts a
 * condition that does not hold and names it, and the private world they
 * run in. Header only, so that a host built from an installed tree needs
 * nothing else beside its own source.
 */
#ifndef FV_C_HOST_H
#define FV_C_HOST_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

static int failed;

#define CHECK(cond)                                                                              \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                           \
            failed++;                                                                            \
        }                                                                                        \
    } while (0)

/* c_host_world - makes the folder world (when missing) with a temp root in
 * it, and points the registry and temp root settings there. */
static void c_host_world(const char *world)
{
    char path[4096];
    mkdir(world, 0700);
    snprintf(path, sizeof(path), "%s/registry.db", world);
    setenv("FV_REGISTRY", path, 1);
    snprintf(path, sizeof(path), "%s/temp", world);
    mkdir(path, 0700);
    setenv("FV_TEMP", path, 1);
}

#endif /* FV_C_HOST_H */
