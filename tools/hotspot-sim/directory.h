/*
 * directory.h - the hotspot directory the simulator plays: it reads a
 * query name, checks its lookup token with OpenSSL (AES key unwrap under
 * the identity's key, HMAC-SHA1 over the signed text), finds the entry and
 * makes the answer: the record with the query's nonce, wrapped under the
 * same key and written in Base64.
 *
 * Nothing here shares code with the library: the token and the answer are
 * made and checked by an independent implementation.
 */
#ifndef HSIM_DIRECTORY_H
#define HSIM_DIRECTORY_H

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "directory_config.h"

namespace hsim {

/* ---- Encodings and crypto (OpenSSL) ---- */

/* base64_decode - standard Base64 with padding; white space is skipped.
 * Nothing for anything else. */
std::optional<std::string> base64_decode(const std::string &text);
std::string base64_encode(const std::string &bytes); /* one line, padded */

/* base32_decode - RFC 4648 upper-case Base32 without padding, every bit
 * past the last whole byte zero. Nothing for anything else. */
std::optional<std::string> base32_decode(const std::string &text);

/* aes_unwrap, aes_wrap - RFC 3394 under a 16-byte key (EVP_aes_128_wrap).
 * Nothing when the integrity check fails or the length is wrong. */
std::optional<std::string> aes_unwrap(const std::string &key16, const std::string &wrapped);
std::optional<std::string> aes_wrap(const std::string &key16, const std::string &plain);

/* hmac_sha1 - 20 bytes. */
std::string hmac_sha1(const std::string &key, const std::string &data);

std::string to_hex(const std::string &bytes, bool upper = false);

/* ---- Query names ---- */

/* The labels of a directory name, as received. */
struct DirectoryName {
    std::string kind;     /* "v1", "t1", "p1", "c1" */
    std::string kind_zone; /* the kind label and the zone, as they stand in the name */
    std::string bssid;    /* network kinds */
    std::optional<std::string> stamp;
    std::optional<std::string> credid; /* "t1", "c1": the hex label */
    std::string token, identity, ssid_hex;

    bool network() const { return kind != "c1"; }
    /* signed_text - what the token's MAC covers, for a nonce text. */
    std::string signed_text(const std::string &nonce_text) const;
};

/* parse_directory_name - the labels of name under zone. Nothing, with why,
 * when the name is not a directory name of the zone ("not in the zone"
 * sets *outside). */
std::optional<DirectoryName> parse_directory_name(const std::string &name, const std::string &zone,
                                                  std::string *why, bool *outside);

/* ---- The directory ---- */

/* What one query came to. */
struct DirectoryOutcome {
    std::optional<DirectoryName> name;
    bool outside = false;   /* not a name of the zone: refused */
    bool known = false;     /* a name of the zone with the right labels */
    bool verified = false;  /* the token checked out */
    std::string key_name;   /* "anonymous" or "device" */
    std::string nonce;      /* the token's nonce, hex */
    std::string entry;      /* the entry's field ("directory.networks[0].script"), or empty */
    std::string why;        /* why there is no entry, or empty */
    std::optional<std::string> txt; /* the Base64 answer; nothing: the empty "no entry" text */
    DnsReply reply = DnsReply::normal;
    int delay_ms = 0;       /* how long the reply waits */
};

class Directory {
public:
    explicit Directory(const DirectoryConfig &config);

    /* answer - the outcome of a query for name. */
    DirectoryOutcome answer(const std::string &name) const;

    /* add_device_key - a key for an identity besides the scenario's (a
     * device that registered). */
    void add_device_key(const std::string &uuid, const std::string &key);

    const DirectoryConfig &config() const { return config_; }

private:
    std::optional<std::string> key_of(const std::string &identity) const;

    const DirectoryConfig &config_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> keys_; /* lower-case identity to key */
};

/* answer_record - the record text for an answer and a nonce (8 bytes). */
std::string answer_record(const DirectoryAnswer &answer, const std::string &nonce);

/* wrap_answer - the record zero-filled to whole blocks (one zero byte at
 * least), or without terminator filled with 0x01 bytes (none when it fills
 * its blocks), wrapped under the key's first 16 bytes, in Base64. */
std::string wrap_answer(const std::string &key, const std::string &record, bool terminator = true);

/* check_directory - refuses an entry whose reply could be longer than 512
 * bytes, the most c-ares reads of a UDP reply when it ignores truncation;
 * throws ScenarioError naming it. */
void check_directory(const DirectoryConfig &config);

} // namespace hsim

#endif /* HSIM_DIRECTORY_H */
