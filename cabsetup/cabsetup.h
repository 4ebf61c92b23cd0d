/*
 * cabsetup.h - the installer hooks of libFerravelMobileCABSetup.so.
 *
 * The installer calls them around installing and removing the application:
 * Install_Init before it copies the files, Install_Exit after, and
 * Uninstall_Init and Uninstall_Exit around a removal. An upgrade (an
 * installation over an earlier one) runs Install_Init of the new version
 * with both flags set, then removes the earlier version, then runs
 * Install_Exit of the new one. The hooks keep the settings key
 * "SOFTWARE\Ferravel\Hotspot" (below HKEY_LOCAL_MACHINE, in the device
 * registry) across an upgrade, delete it on a real removal, and start the
 * application "FerravelMobile.exe" from the installation directory once an
 * installation has finished without a failed item.
 *
 * The window handle is opaque and may be none. Flags are 32-bit truth
 * values. The installation directory is a local path, 8-bit and
 * NUL-terminated. Registry failures never change a result.
 */
#ifndef CABSETUP_H
#define CABSETUP_H

#include <stdint.h>

#if defined(_WIN32)
#define CAB_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define CAB_EXPORT __attribute__((visibility("default")))
#else
#define CAB_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define CAB_INSTALL_INIT_CONTINUE 0   /* Install_Init: go on installing */
#define CAB_INSTALL_EXIT_DONE 0       /* Install_Exit: the installation stands */
#define CAB_INSTALL_EXIT_UNINSTALL 1  /* Install_Exit: remove the installation again */
#define CAB_UNINSTALL_INIT_CONTINUE 0 /* Uninstall_Init: go on removing */
#define CAB_UNINSTALL_EXIT_DONE 0     /* Uninstall_Exit: done */

/* The program started after an installation, and the longest path to it
 * (in bytes, without the NUL). */
#define CAB_PROGRAM_NAME "FerravelMobile.exe"
#define CAB_PATH_MAX 259

/* Install_Init - with first_call and previously_installed both set (an
 * upgrade), marks the settings key with the DWORD value "Upgrade" = 1,
 * creating the key if need be; otherwise removes a mark left there.
 * install_dir is not used. Returns CAB_INSTALL_INIT_CONTINUE. */
CAB_EXPORT int32_t Install_Init(void *parent, int32_t first_call, int32_t previously_installed,
                                const char *install_dir);

/* Install_Exit - when every failure count is 0, starts install_dir "/"
 * CAB_PROGRAM_NAME, the path cut to CAB_PATH_MAX bytes (a cut path names
 * no program, so its start fails), with parent as owner and the window
 * shown. Returns CAB_INSTALL_EXIT_DONE when the program was started;
 * CAB_INSTALL_EXIT_UNINSTALL, with nothing started, when a count is not 0,
 * install_dir is none or empty, memory runs out or the start failed. */
CAB_EXPORT int32_t Install_Exit(void *parent, const char *install_dir, uint16_t failed_dirs,
                                uint16_t failed_files, uint16_t failed_reg_keys,
                                uint16_t failed_reg_values, uint16_t failed_shortcuts);

/* Uninstall_Init - nothing to do before a removal. Returns
 * CAB_UNINSTALL_INIT_CONTINUE. */
CAB_EXPORT int32_t Uninstall_Init(void *parent, const char *install_dir);

/* Uninstall_Exit - during an upgrade (the "Upgrade" mark is there) removes
 * the mark and keeps the settings key for the new version; otherwise
 * deletes the settings key with everything in it. Returns
 * CAB_UNINSTALL_EXIT_DONE. */
CAB_EXPORT int32_t Uninstall_Exit(void *parent);

#ifdef __cplusplus
}
#endif

#endif /* CABSETUP_H */
