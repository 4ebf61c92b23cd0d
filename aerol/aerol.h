/*
 * aerol.h - public interface of the wireless-configuration library.
 *
 * A thin layer over the handset's wireless service (WZC, libwzcsapi.so,
 * loaded at run time; its name is the setting FV_WZCSAPI) and the NDIS
 * user-mode driver: the preferred-network list, the networks in range, the
 * network the device is associated with, disconnecting, and turning a
 * passphrase into a key. Every line it logs goes through eprintf of
 * libDEZedarur.so and begins with "AEROL: ".
 *
 * Call AerolInit first. Before it succeeds, and after AerolDeinit, every
 * call fails as it does while the service does not answer. Calls must not
 * overlap: the process-wide binding is not guarded.
 *
 * Every array, SSID and key that a call returns belongs to the caller and
 * is released with FreeMemory (an array with its SSID and key buffers each).
 */
#ifndef AEROL_H
#define AEROL_H

#include <stdint.h>

#include "wzcsapi.h" /* platform/wzc: the wireless service's records */

#if defined(__GNUC__)
#define AEROL_EXPORT __attribute__((visibility("default")))
#else
#define AEROL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Authentication bits of aerol_network. */
#define AEROL_AUTH_WPA 1u       /* WPA with IEEE 802.1X */
#define AEROL_AUTH_WPA_PSK 2u
#define AEROL_AUTH_WPA2 4u      /* WPA2 with IEEE 802.1X */
#define AEROL_AUTH_WPA2_PSK 8u

/* Encryption bits of aerol_network. */
#define AEROL_ENCR_WEP 1u
#define AEROL_ENCR_TKIP 2u
#define AEROL_ENCR_CCMP 4u

/* aerol_network - one network of a returned array, the records back to
 * back. Eleven words on the handset (44 bytes); the two pointer fields
 * take the platform's width, so the record is 56 bytes on a 64-bit build,
 * the order of the fields unchanged. */
typedef struct aerol_network {
    uint8_t *ssid;        /* preferred list: 32 zero-filled bytes; scan
                           * list: exactly ssid_len bytes; no NUL */
    uint32_t ssid_len;
    uint8_t bssid[8];     /* scan list: the MAC address and the 2 bytes after
                           * it; preferred list: 0 */
    uint32_t auth;        /* AEROL_AUTH_* bits */
    uint32_t encr;        /* AEROL_ENCR_* bits: WPA's ciphers, WEP, or 0 */
    uint32_t wpa2_encr;   /* AEROL_ENCR_* bits of the RSN element */
    uint8_t *key;         /* preferred list: the key material as the service
                           * gave it, or none; scan list: none */
    uint32_t key_len;
    uint32_t reserved;    /* 0 */
    int32_t rssi;         /* dBm */
} aerol_network;

/* AerolInit - binds the wireless service and checks that it answers.
 * Returns 1 when bound, else 0. A second call while bound resolves the
 * calls again on the same library. */
AEROL_EXPORT int AerolInit(void);

/* AerolDeinit - releases the wireless service. */
AEROL_EXPORT void AerolDeinit(void);

/* AerolPasswordToKey - the service's WZCPassword2Key: the 32-byte key of a
 * WPA passphrase for config's SSID into config's KeyMaterial (KeyLength
 * 32). Returns 1 when the service made the key, 0 when it is not bound or
 * an argument is none. */
AEROL_EXPORT int AerolPasswordToKey(WZC_WLAN_CONFIG *config, const char *passphrase);

/* AerolNetworksAdd - appends the configurations whose SSID the preferred
 * list does not hold yet. The caller's records are changed: Length 196, the
 * bit WZCCTL_HOST_ADDED, key material in the service's scrambled form.
 * Returns 1 (also when nothing needed adding or count is 0 or less), 0 on
 * failure; a record with an SSID or key longer than 32 bytes fails the call
 * before anything is changed. */
AEROL_EXPORT int AerolNetworksAdd(WZC_WLAN_CONFIG *configs, int count);

/* AerolNetworksDelete - removes the configurations of these SSIDs. Returns
 * 1 (also when none of them was on the list), 0 on failure. */
AEROL_EXPORT int AerolNetworksDelete(const NDIS_802_11_SSID *ssids, int count);

/* AerolNetworkDisconnect - marks the connected configuration of this SSID
 * as passed over and moves the list's Index past it, so that the service
 * goes on with the next one. Returns 1, or 0 when no such configuration is
 * connected or the list cannot be read or written. */
AEROL_EXPORT int AerolNetworkDisconnect(const uint8_t *ssid, int ssid_len);

/* AerolPreferredlistGet - the preferred list as a new array; *count its
 * records (0 for an empty list, whose array is still to be freed). None on
 * failure. */
AEROL_EXPORT aerol_network *AerolPreferredlistGet(int *count);

/* AerolScanListGet - the infrastructure networks in range with an SSID, as
 * a new array with *count records (possibly 0), the security decided from
 * their information elements and the adapter's capabilities. None on
 * failure, *count then untouched. */
AEROL_EXPORT aerol_network *AerolScanListGet(int *count);

/* AerolNetworkGet - the SSID of the network that the interface (its GUID
 * text in UTF-16; none or the all-zero GUID for the first interface) is
 * associated with: new bytes, no NUL, *ssid_len their count; the 6-byte
 * BSSID into bssid when it is not none. None while not associated, the
 * BSSID place then untouched. */
AEROL_EXPORT uint8_t *AerolNetworkGet(const uint16_t *guid, int *ssid_len, uint8_t *bssid);

/* NdisNetworkGet - the same from the wireless adapter's driver: a new
 * NUL-terminated SSID and its length, the BSSID into bssid when given (it
 * may be written even when the SSID query then fails). unused is ignored. */
AEROL_EXPORT char *NdisNetworkGet(int unused, int *ssid_len, uint8_t *bssid);

/* FreeMemory - releases what a call returned; none is ignored. */
AEROL_EXPORT void FreeMemory(void *ptr);

#ifdef __cplusplus
}

static_assert(sizeof(void *) != 4 || sizeof(aerol_network) == 44, "aerol_network is 44 bytes");
static_assert(sizeof(void *) != 8 || sizeof(aerol_network) == 56, "aerol_network on 64 bits");
#endif

#endif /* AEROL_H */
