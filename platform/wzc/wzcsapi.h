/*
 * wzcsapi.h - the handset's wireless service (WZC) and its NDIS user-mode
 * I/O driver (NDISUIO), as the wireless-configuration library sees them:
 * the records, the flags and the calls of libwzcsapi.so.
 *
 * The records are written from the platform's public documentation, with
 * fixed-width fields in place of the platform's DWORD, ULONG, INT and WCHAR,
 * so that a record kept as flat bytes has the handset's size on every
 * build: WZC_WLAN_CONFIG 196 bytes (its three pointer words are kept as
 * 32-bit words: a configuration travels as bytes in a list and they are
 * never followed), NDIS_802_11_SSID 36, the fixed part of
 * NDIS_WLAN_BSSID_EX 116. INTF_ENTRY, INTFS_KEY_TABLE and NDISUIO_QUERY_OID
 * carry pointers that the service and the caller follow within one process;
 * those keep the native width, so INTF_ENTRY is 104 bytes on a 32-bit build
 * (the handset's) and 168 on a 64-bit one.
 *
 * Wide texts are UTF-16 in host byte order, NUL-terminated. Everything the
 * service hands out (the interface table, the RAW_DATA buffers of a query)
 * comes from malloc and is released by the caller with free, which stands
 * in for the platform's LocalFree. Results are the platform's error numbers
 * (0 success).
 */
#ifndef FV_PLATFORM_WZCSAPI_H
#define FV_PLATFORM_WZCSAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define WZC_EXPORT __attribute__((visibility("default")))
#else
#define WZC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error numbers the service and the driver give ---- */
#define WZC_ERROR_FILE_NOT_FOUND 2u
#define WZC_ERROR_NOT_ENOUGH_MEMORY 8u
#define WZC_ERROR_INVALID_DATA 13u
#define WZC_ERROR_GEN_FAILURE 31u
#define WZC_ERROR_NOT_SUPPORTED 50u
#define WZC_ERROR_INVALID_PARAMETER 87u
#define WZC_ERROR_INSUFFICIENT_BUFFER 122u
#define WZC_ERROR_MOD_NOT_FOUND 126u
#define WZC_ERROR_PROC_NOT_FOUND 127u
#define WZC_ERROR_NO_MORE_ITEMS 259u
#define WZC_ERROR_SERVICE_NOT_ACTIVE 1062u

/* ---- NDIS 802.11 records ---- */

typedef struct {
    uint32_t SsidLength; /* at most 32 */
    uint8_t Ssid[32];
} NDIS_802_11_SSID;

typedef struct {
    uint32_t Length;
    uint32_t HopPattern;
    uint32_t HopSet;
    uint32_t DwellTime;
} NDIS_802_11_CONFIGURATION_FH;

typedef struct {
    uint32_t Length;
    uint32_t BeaconPeriod;
    uint32_t ATIMWindow;
    uint32_t DSConfig;
    NDIS_802_11_CONFIGURATION_FH FHConfig;
} NDIS_802_11_CONFIGURATION;

/* NDIS_802_11_NETWORK_INFRASTRUCTURE */
#define NDIS_802_11_IBSS 0u
#define NDIS_802_11_INFRASTRUCTURE 1u
#define NDIS_802_11_AUTO_UNKNOWN 2u

/* NDIS_802_11_AUTHENTICATION_MODE */
#define NDIS_802_11_AUTH_OPEN 0u
#define NDIS_802_11_AUTH_SHARED 1u
#define NDIS_802_11_AUTH_AUTO_SWITCH 2u
#define NDIS_802_11_AUTH_WPA 3u
#define NDIS_802_11_AUTH_WPA_PSK 4u
#define NDIS_802_11_AUTH_WPA_NONE 5u
#define NDIS_802_11_AUTH_WPA2 6u
#define NDIS_802_11_AUTH_WPA2_PSK 7u

/* NDIS_802_11_WEP_STATUS, the Privacy of a configuration */
#define NDIS_802_11_WEP_ENABLED 0u
#define NDIS_802_11_WEP_DISABLED 1u
#define NDIS_802_11_TKIP_ENABLED 4u
#define NDIS_802_11_AES_ENABLED 6u

/* One access point of the driver's scan list. Entries follow each other,
 * each Length bytes long (the fixed part, IELength bytes of information
 * elements, padding). */
typedef struct {
    uint32_t Length;
    uint8_t MacAddress[6];
    uint8_t Reserved[2];
    NDIS_802_11_SSID Ssid;
    uint32_t Privacy; /* 0 none, else WEP or better required */
    int32_t Rssi;     /* dBm */
    uint32_t NetworkTypeInUse;
    NDIS_802_11_CONFIGURATION Configuration;
    uint32_t InfrastructureMode;
    uint8_t SupportedRates[16];
    uint32_t IELength;
    uint8_t IEs[1]; /* 12 fixed bytes (time stamp, beacon interval,
                     * capabilities), then the elements */
} NDIS_WLAN_BSSID_EX;

#define NDIS_WLAN_BSSID_EX_FIXED 116u /* offsetof(NDIS_WLAN_BSSID_EX, IEs) */

typedef struct {
    uint32_t NumberOfItems;
    NDIS_WLAN_BSSID_EX Bssid[1];
} NDIS_802_11_BSSID_LIST_EX;

/* ---- WZC records ---- */

typedef struct {
    uint32_t dwDataLen;
    uint8_t *pData;
} RAW_DATA;

/* A RAW_DATA inside a configuration: a length and a pointer word. */
typedef struct {
    uint32_t dwDataLen;
    uint32_t pData;
} WZC_RAW_DATA32;

typedef struct {
    int32_t bEnable8021x;
    uint32_t dwEapFlags;
    uint32_t dwEapType;
    uint32_t dwAuthDataLen;
    uint32_t pbAuthData; /* pointer word */
} WZC_EAPOL_PARAMS;

/* Control bits of a configuration's dwCtlFlags that the wireless library
 * reads and writes. */
#define WZCCTL_WEPK_PRESENT 0x00000001u
#define WZCCTL_PASSED_OVER 0x00000200u /* the service passes over it */
#define WZCCTL_CONNECTED 0x00000400u   /* the service is connected with it */
#define WZCCTL_HOST_ADDED 0x00004000u  /* added by the host's library */

#define WZCCTL_MAX_WEPK_MATERIAL 32

/* One preferred-network configuration, 196 bytes. */
typedef struct {
    uint32_t Length;
    uint32_t dwCtlFlags;
    uint8_t MacAddress[6];
    uint8_t Reserved[2];
    NDIS_802_11_SSID Ssid;
    uint32_t Privacy;
    int32_t Rssi;
    uint32_t NetworkTypeInUse;
    NDIS_802_11_CONFIGURATION Configuration;
    uint32_t InfrastructureMode;
    uint8_t SupportedRates[8];
    uint32_t KeyIndex;
    uint32_t KeyLength;
    uint8_t KeyMaterial[WZCCTL_MAX_WEPK_MATERIAL];
    uint32_t AuthenticationMode;
    WZC_RAW_DATA32 rdUserData;
    WZC_EAPOL_PARAMS EapolParams;
    WZC_RAW_DATA32 rdNetworkData;
    uint32_t WPAMCastCipher;
    uint32_t ulMediaType;
} WZC_WLAN_CONFIG;

/* The preferred list: a header of 8 bytes, then NumberOfItems
 * configurations, each advancing by its Length. */
typedef struct {
    uint32_t NumberOfItems;
    uint32_t Index;
    WZC_WLAN_CONFIG Config[1];
} WZC_802_11_CONFIG_LIST;

#define WZC_CONFIG_LIST_HEADER 8u /* offsetof(WZC_802_11_CONFIG_LIST, Config) */

typedef struct {
    uint16_t *wszGuid;
} INTF_KEY_ENTRY;

/* The interface table of WZCEnumInterfaces: pIntfs and the GUID texts are
 * one allocation, released with one free. */
typedef struct {
    uint32_t dwNumIntfs;
    INTF_KEY_ENTRY *pIntfs;
} INTFS_KEY_TABLE;

/* One interface. The caller zero-fills it and sets wszGuid; a query fills
 * the fields its returned flags name. */
typedef struct {
    uint16_t *wszGuid;
    uint16_t *wszDescr;
    uint32_t ulMediaState;
    uint32_t ulMediaType;
    uint32_t ulPhysicalMediaType;
    int32_t nInfraMode;
    int32_t nAuthMode;
    int32_t nWepStatus;
    uint32_t dwCtlFlags;
    uint32_t dwCapabilities;
    RAW_DATA rdSSID;       /* the associated SSID's bytes */
    RAW_DATA rdBSSID;      /* 6 bytes, all zero while not associated */
    RAW_DATA rdBSSIDList;  /* an NDIS_802_11_BSSID_LIST_EX */
    RAW_DATA rdStSSIDList; /* a WZC_802_11_CONFIG_LIST */
    int32_t bInitialized;
    uint32_t nWPAMCastCipher;
    uint32_t ulVersion;
    RAW_DATA rdNicCapabilities;
    RAW_DATA rdPMKCache;
    uint32_t PMKCacheFlags;
} INTF_ENTRY;

/* Interface flags: which fields a query asks for or a set writes. */
#define INTF_DESCR 0x00010000u
#define INTF_PREFLIST 0x00040000u
#define INTF_CAPABILITIES 0x00080000u
#define INTF_SSID 0x01000000u
#define INTF_BSSID 0x02000000u
#define INTF_BSSIDLIST 0x04000000u

/* Capability bits of dwCapabilities that the library reads: the low byte
 * is the driver's best cipher (4 TKIP, 6 AES). */
#define INTFCAP_WPA 0x00000100u
#define INTFCAP_WPA2 0x00000200u

/* ---- NDISUIO records ---- */

#define NDISUIO_DEVICE_NAME "UIO1:"
#define IOCTL_NDISUIO_QUERY_BINDING 0x0012080Cu
#define IOCTL_NDISUIO_QUERY_OID_VALUE 0x00120804u
#define OID_802_11_BSSID 0x0D010101u
#define OID_802_11_SSID 0x0D010102u
#define OID_802_11_BSSID_LIST 0x0D010217u

/* The binding query: in, the index; out (in a buffer of 1044 bytes), the
 * binding's device name and description, UTF-16, at their offsets from
 * the start of the record, lengths in bytes. */
typedef struct {
    uint32_t BindingIndex;
    uint32_t DeviceNameOffset;
    uint32_t DeviceNameLength;
    uint32_t DeviceDescrOffset;
    uint32_t DeviceDescrLength;
} NDISUIO_QUERY_BINDING;

#define NDISUIO_BINDING_BUFFER 1044u

/* An OID query, input and output in one buffer: the OID and the adapter's
 * device name in, the value out from Data on. The bytes returned count
 * what was written into Data. */
typedef struct {
    uint32_t Oid;
    const uint16_t *ptcDeviceName;
    uint8_t Data[4];
} NDISUIO_QUERY_OID;

#define NDISUIO_QUERY_OID_HEAD offsetof(NDISUIO_QUERY_OID, Data)

/* ---- The calls of libwzcsapi.so, resolved by name ---- */

/* WZCEnumInterfaces - the table of managed interfaces (server none). */
typedef uint32_t (*WZCEnumInterfaces_fn)(uint16_t *server, INTFS_KEY_TABLE *intfs);
/* WZCQueryInterface - fills the fields of in_flags that it can; out_flags
 * says which. Returns 0 with out_flags 0 while the service has nothing yet. */
typedef uint32_t (*WZCQueryInterface_fn)(uint16_t *server, uint32_t in_flags, INTF_ENTRY *intf,
                                         uint32_t *out_flags);
/* WZCSetInterface - writes the fields of in_flags (INTF_PREFLIST: the list
 * in rdStSSIDList); out_flags says which were taken. */
typedef uint32_t (*WZCSetInterface_fn)(uint16_t *server, uint32_t in_flags, INTF_ENTRY *intf,
                                       uint32_t *out_flags);
/* WZCPassword2Key - the 32-byte key of a WPA passphrase for the
 * configuration's SSID (PBKDF2-HMAC-SHA1, 4096 rounds) into KeyMaterial,
 * KeyLength 32. */
typedef void (*WZCPassword2Key_fn)(WZC_WLAN_CONFIG *config, const char *passphrase);

/* The NDISUIO device: open by name ("UIO1:"), one I/O control at a time,
 * close. NdisuioOpen gives none and the error number on failure;
 * NdisuioIoControl returns 0 or the error number, and the bytes returned. */
typedef void *(*NdisuioOpen_fn)(const uint16_t *name, uint32_t *error);
typedef uint32_t (*NdisuioIoControl_fn)(void *device, uint32_t code, void *in, uint32_t in_size,
                                        void *out, uint32_t out_size, uint32_t *returned);
typedef void (*NdisuioClose_fn)(void *device);

#ifdef __cplusplus
}

static_assert(sizeof(NDIS_802_11_SSID) == 36, "NDIS_802_11_SSID is 36 bytes");
static_assert(sizeof(NDIS_802_11_CONFIGURATION) == 32, "NDIS_802_11_CONFIGURATION is 32 bytes");
static_assert(offsetof(NDIS_WLAN_BSSID_EX, IEs) == NDIS_WLAN_BSSID_EX_FIXED,
              "the elements follow 116 fixed bytes");
static_assert(offsetof(NDIS_WLAN_BSSID_EX, Ssid) == 12 && offsetof(NDIS_WLAN_BSSID_EX, Rssi) == 52 &&
                  offsetof(NDIS_WLAN_BSSID_EX, InfrastructureMode) == 92,
              "NDIS_WLAN_BSSID_EX layout");
static_assert(sizeof(WZC_WLAN_CONFIG) == 196, "WZC_WLAN_CONFIG is 196 bytes");
static_assert(offsetof(WZC_WLAN_CONFIG, Ssid) == 16 && offsetof(WZC_WLAN_CONFIG, Privacy) == 52 &&
                  offsetof(WZC_WLAN_CONFIG, KeyLength) == 112 &&
                  offsetof(WZC_WLAN_CONFIG, KeyMaterial) == 116 &&
                  offsetof(WZC_WLAN_CONFIG, AuthenticationMode) == 148 &&
                  offsetof(WZC_WLAN_CONFIG, ulMediaType) == 192,
              "WZC_WLAN_CONFIG layout");
static_assert(offsetof(WZC_802_11_CONFIG_LIST, Config) == WZC_CONFIG_LIST_HEADER,
              "the configurations follow 8 bytes");
static_assert(sizeof(NDISUIO_QUERY_BINDING) == 20, "NDISUIO_QUERY_BINDING is 20 bytes");
static_assert(sizeof(void *) != 4 || sizeof(INTF_ENTRY) == 104, "INTF_ENTRY is 104 bytes on 32 bits");
static_assert(sizeof(void *) != 8 || sizeof(INTF_ENTRY) == 168, "INTF_ENTRY on 64 bits");
static_assert(sizeof(void *) != 4 || NDISUIO_QUERY_OID_HEAD == 8, "the OID value follows 8 bytes");
#endif

#endif /* FV_PLATFORM_WZCSAPI_H */
