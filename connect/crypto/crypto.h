/*
 * crypto.h - crypto primitives and encodings of the library: AES-128 and
 * the RFC 3394 key wrap, SHA-1 and HMAC-SHA1 over fragments, random bytes,
 * Base64, Base32 and formatting into exactly sized buffers.
 *
 * Every buffer returned here comes from fv_malloc (platform/system) and is
 * released with fv_free, or by the host with the exported Free.
 */
#ifndef FV_CRYPTO_H
#define FV_CRYPTO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define AES_BLOCK_SIZE 16
#define SHA1_DIGEST_SIZE 20
#define SHA1_BLOCK_SIZE 64

/* An expanded AES-128 key: 44 words, 11 round keys. */
struct aes_schedule {
    uint32_t w[44];
};

/* aes_enc_schedule - a new encryption schedule for a 16-byte key; none for
 * any other length or when memory runs out. Freed with aes_schedule_free. */
struct aes_schedule *aes_enc_schedule(const uint8_t *key, size_t key_len);
/* aes_dec_schedule - a new schedule for the equivalent inverse cipher. */
struct aes_schedule *aes_dec_schedule(const uint8_t *key, size_t key_len);
/* aes_schedule_free - wipes and frees a schedule; none is ignored. */
void aes_schedule_free(struct aes_schedule *schedule);
/* aes_block_encrypt, aes_block_decrypt - one block; in and out may be the
 * same place. */
void aes_block_encrypt(const struct aes_schedule *schedule, const uint8_t in[16], uint8_t out[16]);
void aes_block_decrypt(const struct aes_schedule *schedule, const uint8_t in[16], uint8_t out[16]);
/* aes_set_portable - with on set, the block functions use the portable
 * table code even where the processor has AES instructions; with on clear,
 * the choice goes back to the processor's. Returns 1 when the table code
 * was in use before. Tests and benchmarks only. */
int aes_set_portable(int on);

/* key_wrap - RFC 3394 wrap of n 64-bit blocks under a 16-byte key, with the
 * counter entering through its low 8 bits. out holds (n + 1) * 8 bytes.
 * Returns 0, or -1 when no schedule could be made. */
int key_wrap(const uint8_t kek[16], size_t n, const uint8_t *plain, uint8_t *out);
/* key_unwrap - the inverse; out holds n * 8 bytes. Returns 0, or -1 when no
 * schedule could be made or the integrity check fails (out then holds
 * unverified bytes). */
int key_unwrap(const uint8_t kek[16], size_t n, const uint8_t *wrapped, uint8_t *out);

/* SHA-1 state for one digest, on the caller's stack. */
struct sha1_state {
    uint32_t h[5];
    uint32_t len_lo; /* message length in bits */
    uint32_t len_hi;
    uint8_t buf[64];
};

void sha1_block(uint32_t h[5], const uint8_t block[64]);
void sha1_init(struct sha1_state *state);
void sha1_feed(struct sha1_state *state, const uint8_t *data, size_t count);
void sha1_final(struct sha1_state *state, uint8_t out[20]);
/* sha1_set_portable - as aes_set_portable, for the SHA-1 compression. */
int sha1_set_portable(int on);
/* sha1_digest_parts - SHA-1 of the fragments concatenated. */
void sha1_digest_parts(size_t count, const uint8_t *const addr[], const size_t len[],
                       uint8_t out[20]);
/* hmac_sha1_parts - HMAC-SHA1 of the fragments concatenated; with more than
 * five fragments nothing is computed and out is left untouched. */
void hmac_sha1_parts(const uint8_t *key, size_t key_len, size_t count,
                     const uint8_t *const addr[], const size_t len[], uint8_t out[20]);
void hmac_sha1_buffer(const uint8_t *key, size_t key_len, const uint8_t *data,
                      size_t data_len, uint8_t out[20]);

/* random_fill - count random bytes. Returns 0, or the platform's error. */
int random_fill(void *buf, size_t count);

/* key_random_text - a fresh random 32-byte device key as Base64 text (44
 * characters and a line feed), or none (DEZedarurKeygen). */
char *key_random_text(void);

/* uuid_random_text - a new random UUID text of 36 characters from the
 * platform's GUIDs, or none (fv_uuid_gen). */
char *uuid_random_text(void);

/* uuid_name_text - the name-based UUID text of a 16-byte namespace and
 * name_len bytes of name: the first 16 bytes of SHA-1(namespace | name) in
 * 8-4-4-4-12 lowercase hex, no version or variant bits. None for a missing
 * namespace, a negative length, a missing name of non-zero length, or when
 * memory runs out (DEZedarurUUIDGen). */
char *uuid_name_text(const uint8_t *name_space, const uint8_t *name, int name_len);

/* alloc_vprintf, alloc_printf - format into a new buffer of exactly
 * length + 1 bytes, stored in *out. Return the length, or -1 (with *out
 * none) when memory runs out or the formatter reports an error. */
int alloc_vprintf(char **out, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
int alloc_printf(char **out, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* escape_text - text with each byte replaced by what piece writes for it
 * (1 to 8 bytes; returns the count). The result starts at the text's length
 * plus one and doubles as often as needed. A new text, or none when text is
 * none or memory runs out. */
typedef size_t (*escape_piece_fn)(unsigned char c, char out[8]);
char *escape_text(const char *text, escape_piece_fn piece);

/* b64_encode - Base64 in lines of 72 characters, each (the last included)
 * ended by a line feed. out_len (may be none) receives the length without
 * the NUL. Returns a new text, or none when memory runs out. */
char *b64_encode(const uint8_t *data, size_t count, size_t *out_len);
/* b64_decode - tolerant decoder: bytes outside the alphabet are skipped;
 * fails (none) when the count of alphabet characters and "=" is not a
 * multiple of 4. Returns new bytes (at least one byte allocated) and their
 * count in *out_len. */
uint8_t *b64_decode(const char *text, size_t len, size_t *out_len);
/* b32_encode - RFC 4648 Base32, upper case, without padding. */
char *b32_encode(const uint8_t *data, size_t count);

/* load_be32, store_be32 - a 32-bit word most significant byte first, as
 * AES and SHA-1 read and write their words. */
static inline uint32_t load_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static inline void store_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

#endif /* FV_CRYPTO_H */
