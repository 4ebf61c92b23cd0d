// fvconnect wifi: the wireless side through the wireless-configuration
// library's exports only, as any host uses it: the networks in range, the
// preferred list, the current network.
#include "fvconnect.h"

#include "aerol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// print_ssid - SSID bytes on one line, control bytes as \xNN and "\" as
// "\\": a name from the air must not drive the terminal.
static int print_ssid(const uint8_t *ssid, uint32_t len)
{
    // Counts the columns printed, not the bytes read, so that pad can align what follows. The
    // bytes "a", 0x07 print as a\x07 and give 5. The backslash is doubled so that a name
    // containing the text \x07 cannot be mistaken for the escape.
    int width = 0;
    for (uint32_t i = 0; i < len; i++) {
        if (ssid[i] == '\\')
            width += printf("\\\\");
        else if (ssid[i] < 0x20 || ssid[i] == 0x7f)
            width += printf("\\x%02x", ssid[i]);
        else
            width += printf("%c", ssid[i]);
    }
    return width;
}

// security_words - "open", "WEP", or the key management and the ciphers,
// such as "WPA-PSK WPA2-PSK TKIP+CCMP".
static void security_words(const aerol_network *net, char *out, size_t size)
{
    static const struct {
        uint32_t bit;
        const char *word;
    } auths[] = {{AEROL_AUTH_WPA, "WPA-802.1X"},
                 {AEROL_AUTH_WPA_PSK, "WPA-PSK"},
                 {AEROL_AUTH_WPA2, "WPA2-802.1X"},
                 {AEROL_AUTH_WPA2_PSK, "WPA2-PSK"}},
      ciphers[] = {{AEROL_ENCR_WEP, "WEP"}, {AEROL_ENCR_TKIP, "TKIP"}, {AEROL_ENCR_CCMP, "CCMP"}};
    // The ciphers of both generations are merged, so the words do not say which cipher goes with
    // which key management. WPA-PSK with TKIP and WPA2-PSK with CCMP gives "WPA-PSK WPA2-PSK
    // TKIP+CCMP", 26 characters, the width of the SECURITY column.
    uint32_t encr = net->encr | net->wpa2_encr;
    out[0] = '\0';
    // Without key management the cipher bits alone decide: none is "open", the WEP bit gives
    // "WEP", and any other bit "encrypted".
    if (net->auth == 0) {
        snprintf(out, size, "%s", encr == 0 ? "open" : (encr & AEROL_ENCR_WEP) ? "WEP" : "encrypted");
        return;
    }
    // snprintf returns the length it wanted to write, so n can pass size when the text is cut. The
    // test n < size in both loops keeps out + n inside the buffer and size - n from wrapping. With
    // every word set the text is 53 characters, well within the callers' 96.
    size_t n = 0;
    for (const auto &a : auths)
        if ((net->auth & a.bit) && n < size)
            n += static_cast<size_t>(snprintf(out + n, size - n, "%s%s", n ? " " : "", a.word));
    const char *sep = " ";
    for (const auto &c : ciphers)
        if ((encr & c.bit) && n < size) {
            n += static_cast<size_t>(snprintf(out + n, size - n, "%s%s", sep, c.word));
            sep = "+";
        }
}

static void print_bssid(const uint8_t *b)
{
    printf("%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
}

static void pad(int width, int column)
{
    // Fills up to column, or puts one blank when the name already reaches it, so the fields never
    // run together. For column 34 a width of 10 gives 24 blanks, and a width of 40 gives one.
    printf("%*s", width < column ? column - width : 1, "");
}

static void free_networks(aerol_network *nets, int count)
{
    // Each entry owns its SSID and key, which are released before the array that holds their
    // pointers. The key bytes are overwritten first, while key_len is still at hand.
    for (int i = 0; nets && i < count; i++) {
        FreeMemory(nets[i].ssid);
        if (nets[i].key)
            memset(nets[i].key, 0, nets[i].key_len);
        FreeMemory(nets[i].key);
    }
    FreeMemory(nets);
}

// Each caller that gets 0 has to call AerolDeinit on every way out; after -1 there is nothing to
// close, and the error has been printed.
static int wifi_open(void)
{
    if (AerolInit())
        return 0;
    fprintf(stderr, "fvconnect: wifi: the wireless service does not answer (FV_WZCSAPI, FV_WLAN_STATE; "
                    "the debug log says why)\n");
    return -1;
}

// Expects the library to be open already, which cmd_wifi sees to. A null list is an error, while a
// list of no entries prints the heading alone and succeeds.
static int wifi_scan(void)
{
    int count = 0;
    aerol_network *nets = AerolScanListGet(&count);
    if (!nets) {
        fprintf(stderr, "fvconnect: wifi scan: no scan list\n");
        return 1;
    }
    printf("%-32s  %-17s  %-26s  %s\n", "SSID", "BSSID", "SECURITY", "RSSI");
    for (int i = 0; i < count; i++) {
        char words[96];
        // 34 is the 32-column SSID heading plus the two blanks after it, so the next field starts
        // under its own heading.
        pad(print_ssid(nets[i].ssid, nets[i].ssid_len), 34);
        print_bssid(nets[i].bssid);
        security_words(&nets[i], words, sizeof(words));
        printf("  %-26s  %d\n", words, nets[i].rssi);
    }
    free_networks(nets, count);
    return 0;
}

// Like wifi_scan, runs between the open and the close in cmd_wifi.
static int wifi_list(void)
{
    int count = 0;
    aerol_network *nets = AerolPreferredlistGet(&count);
    if (!nets) {
        fprintf(stderr, "fvconnect: wifi list: the preferred list cannot be read\n");
        return 1;
    }
    printf("%-32s  %-26s  %s\n", "SSID", "SECURITY", "KEY");
    for (int i = 0; i < count; i++) {
        char words[96];
        pad(print_ssid(nets[i].ssid, nets[i].ssid_len), 34);
        security_words(&nets[i], words, sizeof(words));
        // The key itself is never shown.
        printf("%-26s  %s\n", words, nets[i].key_len ? "yes" : "no");
    }
    free_networks(nets, count);
    return 0;
}

// on_list - 1 when the preferred list holds the SSID, 0 when not, -1 when
// it cannot be read.
static int on_list(const char *ssid)
{
    int count = 0, found = 0;
    aerol_network *nets = AerolPreferredlistGet(&count);
    if (!nets)
        return -1;
    // SSIDs are counted bytes, not C strings, so the lengths are compared before the contents:
    // "home" does not match "home2", and case matters.
    for (int i = 0; i < count; i++)
        if (nets[i].ssid_len == strlen(ssid) && memcmp(nets[i].ssid, ssid, nets[i].ssid_len) == 0)
            found = 1;
    free_networks(nets, count);
    return found;
}

// read_passphrase - "-" reads the passphrase from the first line of
// standard input, so that it need not stand on the command line.
static int read_passphrase(const char *arg, char *out, size_t size)
{
    // A passphrase given as an argument must leave room for its terminator, or strcpy would
    // overrun out; it is refused, not shortened.
    if (strcmp(arg, "-") != 0) {
        if (strlen(arg) >= size)
            return -1;
        strcpy(out, arg);
        return 0;
    }
    // fgets cuts a long line at size - 1. With the 80 bytes of wifi_add, a line of 100 characters
    // arrives as 79, which valid_passphrase still refuses, so a cut passphrase is not taken for a
    // good one.
    if (!fgets(out, static_cast<int>(size), stdin))
        return -1;
    out[strcspn(out, "\r\n")] = '\0';
    return 0;
}

static int valid_passphrase(const char *p)
{
    size_t n = strlen(p);
    if (n < 8 || n > 63)
        return 0;
    // Bytes of 128 and above fail this test whether char is signed (they are negative, below 32)
    // or unsigned (they are above 126).
    for (size_t i = 0; i < n; i++)
        if (p[i] < 32 || p[i] > 126)
            return 0;
    return 1;
}

// All arguments are checked before the library is opened, so usage errors need no AerolDeinit.
// After a successful wifi_open every exit goes through out, which wipes the passphrase and the
// configuration with its key.
static int wifi_add(int argc, char **argv)
{
    const char *ssid = nullptr, *psk = nullptr;
    int wpa = 0, ret = 1;
    char passphrase[80];
    WZC_WLAN_CONFIG config;
    for (int i = 0; i < argc; i++) {
        // A --psk without a value after it does not match here and is reported as an unknown
        // option further down. A lone "-" is not an option and is taken as the SSID.
        if (strcmp(argv[i], "--psk") == 0 && i + 1 < argc)
            psk = argv[++i];
        else if (strcmp(argv[i], "--wpa") == 0)
            wpa = 1;
        else if (argv[i][0] == '-' && argv[i][1])
            return fvc_usage_error("wifi add: unknown option '%s'", argv[i]);
        else if (!ssid)
            ssid = argv[i];
        else
            return fvc_usage_error("wifi add: one SSID only");
    }
    // 32 bytes is the longest SSID the standard allows, and this limit also bounds the memcpy into
    // the configuration.
    if (!ssid || !*ssid || strlen(ssid) > 32)
        return fvc_usage_error("wifi add: an SSID of 1 to 32 bytes is needed");
    if (wpa && !psk)
        return fvc_usage_error("wifi add: --wpa needs --psk");
    memset(passphrase, 0, sizeof(passphrase));
    if (psk && (read_passphrase(psk, passphrase, sizeof(passphrase)) != 0 ||
                !valid_passphrase(passphrase))) {
        explicit_bzero(passphrase, sizeof(passphrase));
        return fvc_usage_error("wifi add: the passphrase must be 8 to 63 printable ASCII characters");
    }
    if (wifi_open() != 0) {
        explicit_bzero(passphrase, sizeof(passphrase));
        return 1;
    }
    memset(&config, 0, sizeof(config));
    config.Length = sizeof(config);
    config.Ssid.SsidLength = static_cast<uint32_t>(strlen(ssid));
    memcpy(config.Ssid.Ssid, ssid, config.Ssid.SsidLength);
    config.InfrastructureMode = NDIS_802_11_INFRASTRUCTURE;
    // These defaults describe an open network and stand unless --psk replaces them.
    config.AuthenticationMode = NDIS_802_11_AUTH_OPEN;
    config.Privacy = NDIS_802_11_WEP_DISABLED;
    int present = on_list(ssid);
    if (present < 0) {
        fprintf(stderr, "fvconnect: wifi add: the preferred list cannot be read\n");
        goto out;
    }
    // An entry with this SSID is left as it is, even if its security or key differs from what was
    // asked, and the command still succeeds. To change a network, delete it first.
    if (present) {
        printf("%s is on the preferred list already\n", ssid);
        ret = 0;
        goto out;
    }
    if (psk) {
        // The modes go in pairs: --wpa selects WPA-PSK with TKIP, otherwise WPA2-PSK with AES.
        config.AuthenticationMode = wpa ? NDIS_802_11_AUTH_WPA_PSK : NDIS_802_11_AUTH_WPA2_PSK;
        config.Privacy = wpa ? NDIS_802_11_TKIP_ENABLED : NDIS_802_11_AES_ENABLED;
        config.dwCtlFlags |= WZCCTL_WEPK_PRESENT;
        if (!AerolPasswordToKey(&config, passphrase) || config.KeyLength == 0) {
            fprintf(stderr, "fvconnect: wifi add: no key made from the passphrase\n");
            goto out;
        }
    }
    if (!AerolNetworksAdd(&config, 1)) {
        fprintf(stderr, "fvconnect: wifi add: the preferred list was not changed\n");
        goto out;
    }
    printf("added %s\n", ssid);
    ret = 0;
out:
    explicit_bzero(passphrase, sizeof(passphrase));
    explicit_bzero(&config, sizeof(config));
    AerolDeinit();
    return ret;
}

static int wifi_delete(int argc, char **argv)
{
    if (argc != 1 || !*argv[0] || strlen(argv[0]) > 32)
        return fvc_usage_error("wifi delete: one SSID of 1 to 32 bytes is needed");
    if (wifi_open() != 0)
        return 1;
    // Looked up first so that a name missing from the list gets its own message, apart from a
    // delete that failed.
    int ret = 1, present = on_list(argv[0]);
    NDIS_802_11_SSID ssid;
    memset(&ssid, 0, sizeof(ssid));
    ssid.SsidLength = static_cast<uint32_t>(strlen(argv[0]));
    memcpy(ssid.Ssid, argv[0], ssid.SsidLength);
    if (present < 0) {
        fprintf(stderr, "fvconnect: wifi delete: the preferred list cannot be read\n");
    } else if (!present) {
        fprintf(stderr, "fvconnect: wifi delete: %s is not on the preferred list\n", argv[0]);
    } else if (!AerolNetworksDelete(&ssid, 1)) {
        fprintf(stderr, "fvconnect: wifi delete: the preferred list was not changed\n");
    } else {
        printf("deleted %s\n", argv[0]);
        ret = 0;
    }
    AerolDeinit();
    return ret;
}

// current - the associated network through the service (or the driver).
static uint8_t *current(int ndis, int *ssid_len, uint8_t bssid[6])
{
    // Both branches hand back a buffer that the caller releases with FreeMemory; null means no
    // network was found.
    if (ndis)
        return reinterpret_cast<uint8_t *>(NdisNetworkGet(0, ssid_len, bssid));
    return AerolNetworkGet(nullptr, ssid_len, bssid); // the first interface
}

// Returns 0 with the network filled in, 1 when none is associated, and -1 when the service does
// not answer or memory runs out. On 0 the caller owns *ssid and releases it with free; otherwise
// it stays null.
int fvc_wifi_current(uint8_t **ssid, int *ssid_len, char bssid_text[13])
{
    uint8_t bssid[6] = {0};
    int len = 0;
    *ssid = nullptr;
    *ssid_len = 0;
    bssid_text[0] = '\0';
    if (wifi_open() != 0)
        return -1;
    // The library's buffer is copied into malloc memory, so the caller needs no library call to
    // release it and FreeMemory can run before AerolDeinit. At least one byte is requested, so an
    // empty SSID does not look like a failed allocation.
    uint8_t *got = current(0, &len, bssid);
    int ret = 1;
    if (got) {
        *ssid = static_cast<uint8_t *>(malloc(len > 0 ? static_cast<size_t>(len) : 1));
        if (*ssid) {
            memcpy(*ssid, got, static_cast<size_t>(len));
            *ssid_len = len;
            // Six bytes at two digits each make 12 characters, and the terminator fills the 13th.
            snprintf(bssid_text, 13, "%02x%02x%02x%02x%02x%02x", bssid[0], bssid[1], bssid[2],
                     bssid[3], bssid[4], bssid[5]);
            ret = 0;
        } else {
            ret = -1;
        }
    }
    FreeMemory(got);
    AerolDeinit();
    return ret;
}

static int wifi_current(int argc, char **argv)
{
    int ndis = 0;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--ndis") == 0)
            ndis = 1;
        else
            return fvc_usage_error("wifi current: unknown argument '%s'", argv[i]);
    }
    uint8_t bssid[6] = {0};
    uint8_t *ssid = nullptr;
    int len = 0, ret = 1;
    // Only this branch opens the library itself, since fvc_wifi_current opens and closes it on its
    // own.
    if (ndis) {
        if (wifi_open() != 0)
            return 1;
        ssid = current(1, &len, bssid);
    } else {
        // As the login takes it.
        char text[13];
        int got = fvc_wifi_current(&ssid, &len, text);
        if (got < 0)
            return 1;
        // Turns the 12 digits back into bytes for print_bssid, two at a time: in "0a1b2c3d4e5f",
        // offset 0 gives 0x0a and offset 2 gives 0x1b.
        for (int i = 0; got == 0 && i < 6; i++)
            sscanf(text + 2 * i, "%2hhx", &bssid[i]);
    }
    if (ssid) {
        printf("ssid ");
        print_ssid(ssid, static_cast<uint32_t>(len));
        printf("\nbssid ");
        print_bssid(bssid);
        printf("\n");
        ret = 0;
    } else {
        printf("not associated\n");
    }
    // The release has to match the source: the driver's buffer came from the library, which is
    // still open, the other from malloc in fvc_wifi_current.
    if (ndis) {
        FreeMemory(ssid);
        AerolDeinit();
    } else {
        free(ssid);
    }
    return ret;
}

static int wifi_disconnect(int argc, char **)
{
    if (argc != 0)
        return fvc_usage_error("wifi disconnect: no arguments");
    if (wifi_open() != 0)
        return 1;
    uint8_t bssid[6];
    int len = 0, ret = 1;
    // The disconnect call takes an SSID, so the current one is fetched first; it also serves the
    // message afterwards and is freed last.
    uint8_t *ssid = current(0, &len, bssid);
    if (!ssid) {
        printf("not associated\n");
    } else if (!AerolNetworkDisconnect(ssid, len)) {
        fprintf(stderr, "fvconnect: wifi disconnect: the connected network is not on the preferred list\n");
    } else {
        printf("disconnected from ");
        print_ssid(ssid, static_cast<uint32_t>(len));
        printf("\n");
        ret = 0;
    }
    FreeMemory(ssid);
    AerolDeinit();
    return ret;
}

int cmd_wifi(int argc, char **argv)
{
    if (argc < 1)
        return fvc_usage_error("wifi: which command? scan, list, add, delete, current or disconnect");
    const char *what = argv[0];
    argc--;
    argv++;
    // These four check their own arguments and open the library themselves, so they are dispatched
    // before the shared wifi_open below.
    if (strcmp(what, "add") == 0)
        return wifi_add(argc, argv);
    if (strcmp(what, "delete") == 0)
        return wifi_delete(argc, argv);
    if (strcmp(what, "current") == 0)
        return wifi_current(argc, argv);
    if (strcmp(what, "disconnect") == 0)
        return wifi_disconnect(argc, argv);
    // Past this test only scan and list remain, which is why the choice at the end needs a single
    // comparison. An unknown word is refused before the wireless service is contacted.
    if (strcmp(what, "scan") != 0 && strcmp(what, "list") != 0)
        return fvc_usage_error("wifi: unknown command '%s' (scan, list, add, delete, current or disconnect)",
                               what);
    if (argc != 0)
        return fvc_usage_error("wifi %s: no arguments", what);
    if (wifi_open() != 0)
        return 1;
    int ret = strcmp(what, "scan") == 0 ? wifi_scan() : wifi_list();
    AerolDeinit();
    return ret;
}
