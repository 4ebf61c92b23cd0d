// fvconnect cab: the installer's calls of the setup hooks, in its order,
// through the exports of libFerravelMobileCABSetup.so and nothing else.
#include "fvconnect.h"

#include "cabsetup.h"

#include <stdio.h>
#include <string.h>

// The five counts of items the installer could not put in place, in the
// order Install_Exit takes them.
struct cab_failures {
    uint16_t count[5];
};

static const char *const failure_options[5] = {
    "--failed-dirs", "--failed-files", "--failed-keys", "--failed-values", "--failed-shortcuts",
};

// cab_finish - Install_Exit with the counts; prints the outcome and gives the
// exit status.
static int cab_finish(const char *dir, const struct cab_failures *f)
{
    // The program shares this standard output: what is said so far comes first.
    fflush(stdout);
    int32_t r = Install_Exit(nullptr, dir, f->count[0], f->count[1], f->count[2], f->count[3],
                             f->count[4]);
    printf("Install_Exit %d\n", r);
    if (r == CAB_INSTALL_EXIT_DONE) {
        printf("installed: %s started\n", CAB_PROGRAM_NAME);
        return 0;
    }
    printf("failed: the installer takes the installation away again\n");
    return 1;
}

int cmd_cab(int argc, char **argv)
{
    if (argc < 1)
        return fvc_usage_error("cab: needs install, upgrade or remove");
    const char *verb = argv[0];
    int install = strcmp(verb, "install") == 0, upgrade = strcmp(verb, "upgrade") == 0;
    if (!install && !upgrade && strcmp(verb, "remove") != 0)
        return fvc_usage_error("cab: unknown verb '%s' (install, upgrade or remove)", verb);

    const char *dir = nullptr, *old_dir = nullptr;
    struct cab_failures failures = {};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a[0] != '-' || a[1] == '\0') {
            if (dir)
                return fvc_usage_error("cab %s: one DIR only, not also '%s'", verb, a);
            dir = a;
            continue;
        }
        int which = -1;
        for (int k = 0; k < 5; k++)
            if ((install || upgrade) && strcmp(a, failure_options[k]) == 0)
                which = k;
        if (which < 0 && !(upgrade && strcmp(a, "--old-dir") == 0))
            return fvc_usage_error("cab %s: unknown option '%s'", verb, a);
        if (!v)
            return fvc_usage_error("cab %s: %s needs a value", verb, a);
        i++;
        if (which < 0) {
            old_dir = v;
            continue;
        }
        uint32_t n = 0;
        if (fvc_parse_u32(v, &n) != 0 || n > UINT16_MAX)
            return fvc_usage_error("cab %s: %s needs a decimal number from 0 to 65535, not '%s'", verb, a,
                                   v);
        failures.count[which] = static_cast<uint16_t>(n);
    }
    if (!dir)
        return fvc_usage_error("cab %s: needs the installation directory DIR", verb);

    if (install) {
        printf("Install_Init %d\n", Install_Init(nullptr, 1, 0, dir));
        return cab_finish(dir, &failures);
    }
    if (upgrade) {
        // The new version's first call, then the earlier version's removal,
        // then the end of the new installation.
        const char *old = old_dir ? old_dir : dir;
        printf("Install_Init %d\n", Install_Init(nullptr, 1, 1, dir));
        printf("Uninstall_Init %d\n", Uninstall_Init(nullptr, old));
        printf("Uninstall_Exit %d\n", Uninstall_Exit(nullptr));
        return cab_finish(dir, &failures);
    }
    printf("Uninstall_Init %d\n", Uninstall_Init(nullptr, dir));
    printf("Uninstall_Exit %d\n", Uninstall_Exit(nullptr));
    printf("removed\n");
    return 0;
}
