/*
 * directory_config.h - the directory section of a scenario: the zone, the
 * keys of the identities it knows, and its entries by network (SSID and
 * BSSID) and by credential id, each answer with the knobs the tests turn
 * (nonce case, extra fields, malformed replies).
 */
#ifndef HSIM_DIRECTORY_CONFIG_H
#define HSIM_DIRECTORY_CONFIG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hsim {

/* The library's built-in anonymous key (FV_ANONYMOUS_KEY's default). */
inline constexpr const char *default_anonymous_key = "UjaHFnagNX61UOb7QiKFim1O8sjm7eBCUhm+EE+TGTs=";
inline constexpr const char *anonymous_uuid = "00000000-0000-0000-0000-000000000000";

/* How an answer goes on the wire: as the directory sends it, or one of the
 * malformed replies a client must turn down (or, for two_records,
 * zero_byte and two_strings, read in its own way). */
enum class DnsReply {
    normal,        /* one TXT record, two when the text is over 255 characters */
    two_records,   /* the text in two records, the shorter part first */
    three_records, /* the text in three records */
    cname_and_txt, /* a CNAME record, then the TXT record */
    class_ch,      /* the TXT record in class CH */
    data_length_0, /* a TXT record with no data */
    past_end,      /* the message cut short inside the record's data (TC set) */
    zero_byte,     /* the string is the text, a zero byte and more */
    two_strings,   /* the text, then a second character-string */
    nxdomain,      /* a name error, no answer */
    garbage,       /* the question echoed, then an answer section of noise */
};

const char *dns_reply_name(DnsReply reply);
const std::vector<DnsReply> &all_dns_replies();

/* Which nonce the answer record carries. */
enum class NonceMode {
    echo,  /* the query's, in lower case, as the directory does */
    upper, /* the query's in upper case */
    wrong, /* another one */
};

const char *nonce_mode_name(NonceMode mode);

/* One answer: the record is "nonce=" NONCE 0x01, then "date=%x" 0x01 and
 * "credid=%x" 0x01 when given, then the text. */
struct DirectoryAnswer {
    std::string field; /* where it stands in the scenario, for messages */
    std::string text;
    std::optional<int32_t> date;
    std::optional<int32_t> credid;
    NonceMode nonce = NonceMode::echo;
    DnsReply reply = DnsReply::normal;
    int delay_ms = 0;       /* the reply is sent this long after the query came */
    bool terminator = true; /* false: the record's last block is filled with 0x01, not zero bytes */
};

struct DirectoryNetwork {
    std::string field;
    std::string ssid;                 /* raw bytes */
    std::optional<std::string> bssid; /* 12 hex digits, lower case; nothing: any BSSID */
    std::optional<DirectoryAnswer> script, templ, probe;
};

struct DirectoryCredential {
    int32_t credid = 0;
    DirectoryAnswer answer; /* text: "username=" U [0x01 "password=" P] */
};

struct DirectoryDevice {
    std::string uuid; /* as listed; matched in lower case */
    std::string key;  /* 32 bytes */
};

struct DirectoryConfig {
    std::string zone = "dir.fv.test";
    int port = -1;             /* -1: 53 when it can be had, else any free port */
    std::string anonymous_key; /* 32 bytes; empty until the scenario is read */
    std::vector<DirectoryDevice> devices;
    std::vector<DirectoryNetwork> networks;
    std::vector<DirectoryCredential> credentials;
};

} // namespace hsim

#endif /* HSIM_DIRECTORY_CONFIG_H */
