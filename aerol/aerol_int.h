/*
 * aerol_int.h - internals of the wireless-configuration library, shared by
 * its files and reached by the tests through aerol_internal.
 */
#ifndef AEROL_INT_H
#define AEROL_INT_H

#include "aerol/aerol.h"
#include "dezedarur.h"
#include "platform/system/system.h"

#include <stddef.h>
#include <stdint.h>

/* ---- The service binding (bind.cpp) ---- */

/* The process-wide binding: the library handle, none while unbound, and
 * the calls resolved from it. */
struct aerol_binding {
    void *lib;
    WZCEnumInterfaces_fn enum_interfaces;
    WZCQueryInterface_fn query_interface;
    WZCSetInterface_fn set_interface;
    WZCPassword2Key_fn password_to_key;
    NdisuioOpen_fn uio_open;
    NdisuioIoControl_fn uio_io_control;
    NdisuioClose_fn uio_close;
};
extern struct aerol_binding aerol_wzc;

/* aerol_wzcsapi_name - the library to load: the setting FV_WZCSAPI, default
 * "libwzcsapi.so". */
const char *aerol_wzcsapi_name(void);

/* The service's calls through the binding (server none). Unbound, each
 * fails with WZC_ERROR_SERVICE_NOT_ACTIVE as a service that is not running
 * does. */
uint32_t wzc_enum_interfaces(INTFS_KEY_TABLE *intfs);
uint32_t wzc_query_interface(uint32_t in_flags, INTF_ENTRY *intf, uint32_t *out_flags);
uint32_t wzc_set_interface(uint32_t in_flags, INTF_ENTRY *intf, uint32_t *out_flags);
/* wzc_local_free - releases what the service handed out (LocalFree). */
void wzc_local_free(void *ptr);
/* wzc_release_entry - releases every buffer a query left in the entry;
 * the preferred list is wiped first, it holds key material. */
void wzc_release_entry(INTF_ENTRY *intf);

/* The NDISUIO device through the binding; unbound the open fails with
 * WZC_ERROR_FILE_NOT_FOUND as a missing driver does. */
void *uio_open(uint32_t *error);
uint32_t uio_io_control(void *device, uint32_t code, void *in, uint32_t in_size, void *out,
                        uint32_t out_size, uint32_t *returned);
void uio_close(void *device);

/* The sleep seam of the query retries: tests install a function that
 * records the delay instead (none restores the real sleep). Returns the
 * previously installed one. */
typedef void (*aerol_sleep_fn)(uint32_t ms);
aerol_sleep_fn aerol_set_sleep(aerol_sleep_fn fn);
void aerol_sleep(uint32_t ms);

/* ---- Interfaces and log helpers (interface.cpp, log.cpp) ---- */

/* AEROL_ZERO_GUID - the GUID text that stands for the first interface. */
#define AEROL_ZERO_GUID "{00000000-0000-0000-0000-000000000000}"

size_t aerol_wcslen(const uint16_t *text);
uint16_t *aerol_wcsdup(const uint16_t *text);

/* get_first_interface - a new copy of the first interface's GUID text, or
 * none. */
uint16_t *get_first_interface(void);

/* aerol_query_interface - zeroes intf, sets its GUID and queries flags,
 * retrying while the service returns no flags (20 more times, 250 ms
 * apart). Returns 0, the service's error, or 12 when no flags came. */
uint32_t aerol_query_interface(const uint16_t *guid, INTF_ENTRY *intf, uint32_t flags,
                               uint32_t *out_flags);
#define AEROL_QUERY_RETRIES 20
#define AEROL_QUERY_RETRY_MS 250
#define AEROL_NO_FLAGS 12u

/* aerol_query_first_interface - the same on the first interface; 3 when
 * there is none. intf's wszGuid is none afterwards. */
uint32_t aerol_query_first_interface(INTF_ENTRY *intf, uint32_t flags, uint32_t *out_flags);
#define AEROL_NO_INTERFACE 3u

/* print_windows_error - logs the platform's text for an error number. */
void print_windows_error(uint32_t code);
/* aerol_format_message - the platform's system-message formatter: the text
 * of code into buf (at most size characters with the NUL). Returns the
 * characters written, 0 when the code has no text. */
size_t aerol_format_message(uint32_t code, wchar_t *buf, size_t size);

/* printable_ssid - the SSID in the shared 33-byte buffer, bytes outside
 * 32..126 as "."; an SSID longer than 32 bytes leaves the buffer as it
 * was. */
const char *printable_ssid(const uint8_t *ssid, uint32_t len);

/* ---- Preferred list (preferred.cpp) ---- */

/* aerol_get_preferred_list - a new copy of the first interface's list (one
 * byte more than its size), Index set to the associated configuration's
 * position (0 when none), its size in *size; none on failure. Free it with
 * aerol_free_list. */
uint8_t *aerol_get_preferred_list(uint32_t *size);
/* aerol_set_preferred_list - 0 when the service took the list, else -1. */
int aerol_set_preferred_list(uint8_t *list, uint32_t size);
/* aerol_match_preferred_list - the first configuration with these SSID
 * bytes and its position, or none. */
WZC_WLAN_CONFIG *aerol_match_preferred_list(uint8_t *list, uint32_t size, const uint8_t *ssid,
                                            uint32_t ssid_len, uint32_t *position);
/* aerol_next_config - walks the configurations: *offset starts at 8; gives
 * the configuration there and moves *offset past it, or none when it does
 * not lie whole inside the list. */
WZC_WLAN_CONFIG *aerol_next_config(uint8_t *list, uint32_t size, uint32_t *offset);
/* aerol_scramble_key - key material into the service's scrambled form,
 * in place (the same call undoes it). */
void aerol_scramble_key(uint8_t *key, uint32_t key_len);
/* aerol_free_list - wipes and frees a list copy. */
void aerol_free_list(uint8_t *list, uint32_t size);

/* ---- Scan list and driver (scan.cpp, ies.cpp, ndis.cpp) ---- */

/* aerol_parse_ies - ORs into the places the authentication bits and the
 * WPA and RSN encryption bits that the information elements announce
 * (ies: ie_len bytes, the 12 fixed bytes first). */
void aerol_parse_ies(const uint8_t *ies, uint32_t ie_len, uint32_t *auth, uint32_t *wpa_encr,
                     uint32_t *rsn_encr);

/* aerol_get_wpa_capabilities - the adapter's authentication and encryption
 * masks (0 and 0 when the query fails). */
void aerol_get_wpa_capabilities(uint32_t *auth_mask, uint32_t *encr_mask);

/* aerol_scan_records - the records of a driver's BSSID list of len bytes,
 * read only within them: infrastructure networks with an SSID, security
 * masked. Returns a new array and *count, or none when memory runs out. */
aerol_network *aerol_scan_records(const uint8_t *list, size_t len, uint32_t auth_mask,
                                  uint32_t encr_mask, int *count);

/* ndis_device_io_control - finds the wireless adapter among the driver's
 * bindings and issues one I/O control on it (an OID query gets the
 * adapter's name). Non-zero on success, 0 on failure. */
int ndis_device_io_control(uint32_t code, void *in, uint32_t in_size, void *out, uint32_t out_size,
                           uint32_t *returned);
/* ndis_query_oid - one OID query in a buffer of size bytes (cleared
 * first): the value from NDISUIO_QUERY_OID_HEAD on, *returned its bytes.
 * Non-zero on success. */
int ndis_query_oid(uint8_t *query, uint32_t size, uint32_t oid, uint32_t *returned);
/* ndis_get_scan_list - a new copy of the driver's BSSID list and its byte
 * count, or none. */
uint8_t *ndis_get_scan_list(uint32_t *len);

#endif /* AEROL_INT_H */
