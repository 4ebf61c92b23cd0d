// The installer hooks: the settings key kept across an upgrade and deleted
// on a real removal, and the application started after a clean
// installation. Only the registry and the execute call of platform/ are
// used; nothing here logs, since the one log function belongs to the login
// library, which this library does not load.
#include "cabsetup/cabsetup.h"

#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <string.h>

// The key the login library keeps its credential key in, and the mark that
// an upgrade is under way.
#define CAB_SETTINGS_KEY "SOFTWARE\\Ferravel\\Hotspot"
#define CAB_UPGRADE_VALUE "Upgrade"
#define CAB_PROGRAM_TAIL "/" CAB_PROGRAM_NAME

extern "C" CAB_EXPORT int32_t Install_Init(void *, int32_t first_call,
                                           int32_t previously_installed, const char *)
{
    reg_key *key = nullptr;

    if (first_call && previously_installed) {
        // The earlier version is removed next; the mark tells its
        // Uninstall_Exit to leave the key to this one.
        uint32_t one = 1;
        if (reg_create_key(CAB_SETTINGS_KEY, &key, nullptr) == REGISTRY_ERROR_SUCCESS)
            reg_set_value(key, CAB_UPGRADE_VALUE, REGISTRY_DWORD, &one, sizeof(one));
    } else if (reg_open_key(CAB_SETTINGS_KEY, &key) == REGISTRY_ERROR_SUCCESS) {
        // A mark left by an upgrade that never finished must not save the
        // key from a later real removal.
        reg_delete_value(key, CAB_UPGRADE_VALUE);
    }
    reg_close_key(key);
    return CAB_INSTALL_INIT_CONTINUE;
}

extern "C" CAB_EXPORT int32_t Install_Exit(void *parent, const char *install_dir,
                                           uint16_t failed_dirs, uint16_t failed_files,
                                           uint16_t failed_reg_keys, uint16_t failed_reg_values,
                                           uint16_t failed_shortcuts)
{
    int32_t ret = CAB_INSTALL_EXIT_UNINSTALL;
    char *path = nullptr;
    size_t n, tail, room;
    struct sys_shell_exec exec;

    // A half-made installation is taken away again, never started.
    if (failed_dirs || failed_files || failed_reg_keys || failed_reg_values || failed_shortcuts)
        goto out;
    if (!install_dir || !*install_dir)
        goto out;

    path = static_cast<char *>(fv_calloc(CAB_PATH_MAX + 1, 1));
    if (!path)
        goto out;
    n = strnlen(install_dir, CAB_PATH_MAX);
    memcpy(path, install_dir, n);
    // The name goes in as far as it fits; a cut name finds no program and
    // the start below fails, which undoes the installation.
    tail = strlen(CAB_PROGRAM_TAIL);
    room = CAB_PATH_MAX - n;
    memcpy(path + n, CAB_PROGRAM_TAIL, tail < room ? tail : room);

    memset(&exec, 0, sizeof(exec));
    exec.owner = parent;
    exec.file = path;
    exec.show = SYS_SW_SHOW;
    if (sys_shell_execute(&exec) == 0)
        ret = CAB_INSTALL_EXIT_DONE;
out:
    fv_free(path);
    return ret;
}

extern "C" CAB_EXPORT int32_t Uninstall_Init(void *, const char *)
{
    return CAB_UNINSTALL_INIT_CONTINUE;
}

extern "C" CAB_EXPORT int32_t Uninstall_Exit(void *)
{
    reg_key *key = nullptr;
    uint32_t len = 0;

    if (reg_open_key(CAB_SETTINGS_KEY, &key) != REGISTRY_ERROR_SUCCESS)
        return CAB_UNINSTALL_EXIT_DONE;
    long err = reg_query_value(key, CAB_UPGRADE_VALUE, nullptr, nullptr, &len);
    if (err == REGISTRY_ERROR_SUCCESS)
        // The earlier version of an upgrade: the mark is used up, the key
        // with the user's settings stays for the new version.
        reg_delete_value(key, CAB_UPGRADE_VALUE);
    reg_close_key(key);
    // Only a mark known to be absent makes this a real removal: a registry
    // that cannot tell must not cost the user the stored settings.
    if (err == REGISTRY_ERROR_FILE_NOT_FOUND)
        reg_delete_key(CAB_SETTINGS_KEY);
    return CAB_UNINSTALL_EXIT_DONE;
}
