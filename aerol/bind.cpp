// The binding to the wireless service: loading libwzcsapi.so at run time,
// resolving its calls by name, and the small exports around it.
#include "aerol/aerol_int.h"

#include "base/settings.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Holds the one binding to the wireless service that the rest of the library calls through.
// AerolInit fills it by loading the library, resolving the calls by name and making one trial
// enumeration; a required step that fails empties it again. The wrappers test their pointer before
// each call, so an empty binding gives ordinary error codes instead of a jump through null.
// AerolDeinit returns it to that empty state, and AerolInit may then be called again.
struct aerol_binding aerol_wzc;

const char *aerol_wzcsapi_name(void)
{
    return settings()->wzcsapi;
}

static void real_sleep(uint32_t ms)
{
    // tv_nsec must stay below one second, so the delay is split: 1250 ms becomes 1 s and 250000000
    // ns. On a signal nanosleep leaves the remaining time in ts, and the loop sleeps just that
    // rest.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        ;
}

static aerol_sleep_fn sleep_fn = real_sleep;

aerol_sleep_fn aerol_set_sleep(aerol_sleep_fn fn)
{
    // The built-in sleep is reported as none, so a test can pass the returned value straight back
    // to restore what was there before.
    aerol_sleep_fn old = sleep_fn == real_sleep ? nullptr : sleep_fn;
    sleep_fn = fn ? fn : real_sleep;
    return old;
}

void aerol_sleep(uint32_t ms)
{
    sleep_fn(ms);
}

uint32_t wzc_enum_interfaces(INTFS_KEY_TABLE *intfs)
{
    // Cleared before the binding is tested, so pIntfs is null even when nothing was called and
    // callers can free it on every path.
    memset(intfs, 0, sizeof(*intfs));
    if (!aerol_wzc.enum_interfaces)
        return WZC_ERROR_SERVICE_NOT_ACTIVE;
    return aerol_wzc.enum_interfaces(nullptr, intfs);
}

uint32_t wzc_query_interface(uint32_t in_flags, INTF_ENTRY *intf, uint32_t *out_flags)
{
    if (!aerol_wzc.query_interface)
        return WZC_ERROR_SERVICE_NOT_ACTIVE;
    return aerol_wzc.query_interface(nullptr, in_flags, intf, out_flags);
}

uint32_t wzc_set_interface(uint32_t in_flags, INTF_ENTRY *intf, uint32_t *out_flags)
{
    if (!aerol_wzc.set_interface)
        return WZC_ERROR_SERVICE_NOT_ACTIVE;
    return aerol_wzc.set_interface(nullptr, in_flags, intf, out_flags);
}

void wzc_local_free(void *ptr)
{
    // Service buffers go back through plain free, while the library's own copies use fv_free. Keep
    // the two kinds apart.
    free(ptr);
}

void wzc_release_entry(INTF_ENTRY *intf)
{
    RAW_DATA *all[] = {&intf->rdSSID, &intf->rdBSSID, &intf->rdBSSIDList, &intf->rdStSSIDList,
                       &intf->rdNicCapabilities, &intf->rdPMKCache};
    // Wiping needs the length, so it comes before the loop that frees the buffer and zeroes
    // dwDataLen. explicit_bzero is used because a plain memset just before free may be optimised
    // away.
    if (intf->rdStSSIDList.pData)
        explicit_bzero(intf->rdStSSIDList.pData, intf->rdStSSIDList.dwDataLen);
    for (RAW_DATA *rd : all) {
        wzc_local_free(rd->pData);
        // Cleared pointers make a second release of the same entry harmless. wszGuid is left
        // alone, since it belongs to whoever set it.
        rd->pData = nullptr;
        rd->dwDataLen = 0;
    }
    wzc_local_free(intf->wszDescr);
    intf->wszDescr = nullptr;
}

void *uio_open(uint32_t *error)
{
    // Spelled out in 16-bit units because a wide literal would have the platform's wchar_t, which
    // can be wider.
    static const uint16_t name[] = {'U', 'I', 'O', '1', ':', 0};
    *error = WZC_ERROR_FILE_NOT_FOUND;
    if (!aerol_wzc.uio_open)
        return nullptr;
    return aerol_wzc.uio_open(name, error);
}

uint32_t uio_io_control(void *device, uint32_t code, void *in, uint32_t in_size, void *out,
                        uint32_t out_size, uint32_t *returned)
{
    *returned = 0;
    if (!aerol_wzc.uio_io_control)
        return WZC_ERROR_NOT_SUPPORTED;
    return aerol_wzc.uio_io_control(device, code, in, in_size, out, out_size, returned);
}

void uio_close(void *device)
{
    if (device && aerol_wzc.uio_close)
        aerol_wzc.uio_close(device);
}

static void unbind(void)
{
    if (aerol_wzc.lib)
        dlclose(aerol_wzc.lib);
    // After dlclose the resolved addresses may no longer be mapped, so every pointer is cleared
    // along with the handle.
    memset(&aerol_wzc, 0, sizeof(aerol_wzc));
}

extern "C" AEROL_EXPORT int AerolInit(void)
{
    // A repeated call keeps the handle it has instead of opening the library again, so the single
    // dlclose in unbind still balances the single dlopen.
    void *lib = aerol_wzc.lib;
    if (lib) {
        eprintf("AEROL: supp_aerol_init: library already loaded\n");
    } else {
        eprintf("AEROL: supp_aerol_init: loading library\n");
        lib = dlopen(aerol_wzcsapi_name(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            eprintf("AEROL: supp_aerol_init:  Failed to load wzcsapi.dll (%u) - WZC probably not running\n",
                    WZC_ERROR_MOD_NOT_FOUND);
            // dlerror hands out its text once and may return null, hence the single call and the
            // fallback.
            const char *why = dlerror();
            eprintf("AEROL: supp_aerol_init: %s\n", why ? why : "no reason given");
            return 0;
        }
    }
    memset(&aerol_wzc, 0, sizeof(aerol_wzc));
    // The handle is stored before the checks below, because unbind closes whatever is stored here.
    aerol_wzc.lib = lib;
    aerol_wzc.query_interface =
        reinterpret_cast<WZCQueryInterface_fn>(dlsym(lib, "WZCQueryInterface"));
    aerol_wzc.enum_interfaces =
        reinterpret_cast<WZCEnumInterfaces_fn>(dlsym(lib, "WZCEnumInterfaces"));
    aerol_wzc.set_interface = reinterpret_cast<WZCSetInterface_fn>(dlsym(lib, "WZCSetInterface"));
    aerol_wzc.password_to_key =
        reinterpret_cast<WZCPassword2Key_fn>(dlsym(lib, "WZCPassword2Key"));
    // Only these four calls are required. The three driver calls are resolved afterwards and may
    // stay null.
    if (!aerol_wzc.query_interface || !aerol_wzc.enum_interfaces || !aerol_wzc.set_interface ||
        !aerol_wzc.password_to_key) {
        eprintf("AEROL: supp_aerol_init:  WZCEnumInterfaces, WZCQueryInterface, WZCSetInterface, or  WZCPassword2Key not found in wzcsapi.dll\n");
        print_windows_error(WZC_ERROR_PROC_NOT_FOUND);
        unbind();
        return 0;
    }
    // The driver's device lives in the same library here; without it every
    // driver query fails as with a missing driver.
    aerol_wzc.uio_open = reinterpret_cast<NdisuioOpen_fn>(dlsym(lib, "NdisuioOpen"));
    aerol_wzc.uio_io_control = reinterpret_cast<NdisuioIoControl_fn>(dlsym(lib, "NdisuioIoControl"));
    aerol_wzc.uio_close = reinterpret_cast<NdisuioClose_fn>(dlsym(lib, "NdisuioClose"));

    INTFS_KEY_TABLE intfs;
    // Resolved names do not prove that the service is running, so one real call is made. The table
    // is freed before the result is looked at, as neither outcome needs its contents.
    uint32_t err = wzc_enum_interfaces(&intfs);
    wzc_local_free(intfs.pIntfs);
    if (err) {
        eprintf("AEROL: supp_aerol_init: WZCEnumInterfaces failed with %d\n", static_cast<int>(err));
        unbind();
        return 0;
    }
    return 1;
}

extern "C" AEROL_EXPORT void AerolDeinit(void)
{
    if (!aerol_wzc.lib)
        return;
    unbind();
    eprintf("AEROL: supp_aerol_deinit: library freed\n");
}

extern "C" AEROL_EXPORT int AerolPasswordToKey(WZC_WLAN_CONFIG *config, const char *passphrase)
{
    if (!aerol_wzc.password_to_key || !config || !passphrase)
        return 0;
    aerol_wzc.password_to_key(config, passphrase);
    return 1;
}

extern "C" AEROL_EXPORT void FreeMemory(void *ptr)
{
    fv_free(ptr);
}
