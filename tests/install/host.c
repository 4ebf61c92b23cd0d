/*
 * host.c - a host built from the installed files alone: the three public
 * headers by name, the three libraries from the install's library folder.
 * installed_host WORLD LIBDIR: WORLD is a folder for the registry, the temp
 * root and the wireless world (made if missing); LIBDIR is the folder the
 * libraries must be loaded from. Exit status 0 when every call answered.
 */
#define _GNU_SOURCE

#include "aerol.h"
#include "cabsetup.h"
#include "dezedarur.h"

/* Beside this file where it is built (tests/e2e/c_host.h). */
#include "c_host.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char key[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
static const char world[] =
    "{\"interfaces\": [{\"guid\": \"{6A1F0C2E-1B3D-4E5F-8A9B-0C1D2E3F4A5B}\","
    " \"description\": \"Installed WLAN\", \"capabilities\": \"0x206\","
    " \"preferred\": {\"index\": 0, \"networks\": [{\"ssid\": \"Cafe\", \"privacy\": 0}]}}]}\n";

/* loaded_from - whether the library that holds fn was loaded from dir. */
static int loaded_from(void *fn, const char *dir)
{
    Dl_info info;
    char lib[PATH_MAX], want[PATH_MAX];
    if (!dladdr(fn, &info) || !info.dli_fname || !realpath(info.dli_fname, lib) ||
        !realpath(dir, want))
        return 0;
    char *slash = strrchr(lib, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    if (strcmp(lib, want) != 0) {
        fprintf(stderr, "host.c: %s comes from %s, not %s\n", slash + 1, lib, want);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv)
{
    static const uint8_t device_type[16] = {1};
    char path[4096];

    if (argc != 3) {
        fprintf(stderr, "usage: installed_host WORLD LIBDIR\n");
        return 2;
    }
    c_host_world(argv[1]);
    snprintf(path, sizeof(path), "%s/world.json", argv[1]);
    FILE *f = fopen(path, "w");
    if (!f || fputs(world, f) < 0 || fclose(f) != 0) {
        fprintf(stderr, "host.c: cannot write %s\n", path);
        return 2;
    }
    setenv("FV_WLAN_STATE", path, 1);
    /* The service stands on a port where nothing listens; nothing is asked. */
    setenv("FV_SERVICE_URL", "https://service.fv.test:1/", 1);

    CHECK(loaded_from((void *)DEZedarurKeygen, argv[2]));
    CHECK(loaded_from((void *)AerolInit, argv[2]));
    CHECK(loaded_from((void *)Install_Init, argv[2]));

    /* The login library: a key, a session and its setters. */
    char *text = DEZedarurKeygen();
    CHECK(text && strlen(text) == 45);
    Free(text);
    fv_session *s = DEZedarurInit("installed host", "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", key,
                                  device_type, NULL, 0);
    CHECK(s != NULL);
    CHECK(DEZedarurSetLocale(s, "en_GB") == 0);
    DEZedarurDeinit(s);

    /* The wireless library loads the service's stand-in from beside itself. */
    CHECK(AerolInit() == 1);
    int count = -1;
    aerol_network *list = AerolPreferredlistGet(&count);
    CHECK(list != NULL && count == 1);
    for (int i = 0; list && i < count; i++) {
        FreeMemory(list[i].ssid);
        FreeMemory(list[i].key);
    }
    FreeMemory(list);
    AerolDeinit();

    /* The installer hooks in the order of an upgrade, then an installation
     * without a folder, which starts nothing. */
    CHECK(Install_Init(NULL, 1, 1, "") == CAB_INSTALL_INIT_CONTINUE);
    CHECK(Uninstall_Init(NULL, "") == CAB_UNINSTALL_INIT_CONTINUE);
    CHECK(Uninstall_Exit(NULL) == CAB_UNINSTALL_EXIT_DONE);
    CHECK(Install_Exit(NULL, "", 0, 0, 0, 0, 0) == CAB_INSTALL_EXIT_UNINSTALL);

    if (failed)
        fprintf(stderr, "installed_host: %d check(s) failed\n", failed);
    else
        printf("installed_host: the three installed libraries answered\n");
    return failed ? 1 : 0;
}
