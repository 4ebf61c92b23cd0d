/*
 * dezedarur.h - public interface of the hotspot sign-on library.
 *
 * Every text or buffer that a function returns belongs to the caller and is
 * released with Free(). Texts are 8-bit, NUL-terminated; the one wide text
 * (DEZedarurLogLF) is UTF-16 in host byte order.
 */
#ifndef DEZEDARUR_H
#define DEZEDARUR_H

#include <stdint.h>

#if defined(_WIN32)
#define DEZ_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define DEZ_EXPORT __attribute__((visibility("default")))
#else
#define DEZ_EXPORT
#endif

#if defined(__GNUC__)
#define DEZ_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define DEZ_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* eprintf - writes one stamped line to the debug file (when the registry
 * switch "fvdebug" is set) and to the core log (while that is on). The
 * caller ends the message with "\n". Returns 0, or -1 when the line was
 * dropped. Callable from any thread. */
DEZ_EXPORT int eprintf(const char *format, ...) DEZ_PRINTF(1, 2);

/* DEZedarurLogLF - logs the UTF-16 text followed by a line feed; the text is
 * written as UTF-8. Returns what eprintf returns. */
DEZ_EXPORT int DEZedarurLogLF(const uint16_t *wide_text);

/* FVDebugLevel - always 1. */
DEZ_EXPORT int FVDebugLevel(void);

/* Free - releases memory that the library returned; none is ignored. */
DEZ_EXPORT void Free(void *ptr);

/* StrLen - bytes before the first NUL. */
DEZ_EXPORT int StrLen(const char *text);

/* Internal - does nothing, returns 0. */
DEZ_EXPORT int Internal(void);

/* DEZedarurKeygen - a fresh random 32-byte device key as Base64 text
 * (44 characters and a line feed), or none. */
DEZ_EXPORT char *DEZedarurKeygen(void);

/* DEZedarurUUIDGen - name-based UUID text: the first 16 bytes of
 * SHA-1(namespace | name) in 8-4-4-4-12 lowercase hex, no version or
 * variant bits. Returns none when memory runs out. */
DEZ_EXPORT char *DEZedarurUUIDGen(const uint8_t *name_space, const uint8_t *name,
                                  int name_len);

/* fv_uuid_gen - a new random UUID text of 36 characters, or none. */
DEZ_EXPORT char *fv_uuid_gen(void);

#ifdef __cplusplus
}
#endif

#endif /* DEZEDARUR_H */
