/*
 * dezedarur.h - public interface of the hotspot sign-on library.
 *
 * Every text or buffer that a function returns belongs to the caller and is
 * released with Free(). Texts are 8-bit, NUL-terminated; the one wide text
 * (DEZedarurLogLF) is UTF-16 in host byte order.
 */
#ifndef DEZEDARUR_H
#define DEZEDARUR_H

/* The export macro, the session handle's type fv_session, the
 * registration states REG_OK to REG_UNREGISTERED and the notice flags
 * FV_NOTICE_. */
#include "dezedarur_base.h"

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t, a keyword of C++ */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Session ---- */

/* DEZedarurInit - applies the log configuration (config may be none), then
 * makes a session for the platform name (1 to 32 characters), the device's
 * UUID text, its 32-byte key as Base64 text and its 16-byte device type.
 * Returns the new session, or none (the reason is in the debug log). */
DEZ_EXPORT fv_session *DEZedarurInit(const char *platform_name, const char *uuid_text,
                                     const char *key_base64, const uint8_t *device_type,
                                     const char *config, int config_length);

/* DEZedarurDeinit - destroys a session; none is ignored. */
DEZ_EXPORT void DEZedarurDeinit(fv_session *session);

/* Registration elements sent to the service: 0, or -1 for a text that is
 * absent or too long (locale 16, device name 63, model 128 characters) or
 * when memory runs out. */
DEZ_EXPORT int DEZedarurSetLocale(fv_session *session, const char *locale);
DEZ_EXPORT int DEZedarurSetDevicename(fv_session *session, const char *name);
DEZ_EXPORT int DEZedarurSetModel(fv_session *session, const char *model);
DEZ_EXPORT int DEZedarurSetRegistrationElement(fv_session *session, const char *name,
                                               const char *value);

/* DEZedarurSetRegistration - switches the registration state (150 to 153);
 * 153 makes the session act as the anonymous device. 0, or -1 when the new
 * identity's transport or signature could not be made: the session then
 * stays as it was, and usable. */
DEZ_EXPORT int DEZedarurSetRegistration(fv_session *session, int state);

/* DEZedarurUpdateKey - replaces the device key (Base64 of 32 bytes). */
DEZ_EXPORT int DEZedarurUpdateKey(fv_session *session, const char *key_base64);

/* DEZedarurSetCredential - the user name and password the user typed in
 * (either may be none); upload non-zero allows uploading them. Returns 0. */
DEZ_EXPORT int DEZedarurSetCredential(fv_session *session, const char *user,
                                      const char *password, int upload);

/* Results of DEZedarurLogin. */
#define DEZ_LOGIN_LIVE 50               /* signed on; the Internet is reachable */
#define DEZ_LOGIN_LIVE_NOTICE 51        /* the same, and the service has a notice */
#define DEZ_ALIVE_NO_LOGIN 52           /* reachable without signing on */
#define DEZ_ALIVE_NO_LOGIN_NOTICE 53    /* the same, and the service has a notice */
#define DEZ_MAYBE_WHITELISTED_NOTICE 54 /* a new access point; the service has a notice */
#define DEZ_LOGIN_FAILED 100            /* signing on failed */
#define DEZ_NO_CREDENTIALS 102          /* no login instructions for this network */
#define DEZ_NEED_USERNAME 103           /* the hotspot needs the user's user name */
#define DEZ_NEED_PASSWORD 104           /* ... the user's password */
#define DEZ_NEED_USERNAME_PASSWORD 105  /* ... both */
#define DEZ_LOGIN_NOT_DONE 255          /* no verdict: no network, no SSID, no memory */

/* DEZedarurLogin - one login attempt on the network the device has joined:
 * ssid is its SSID (ssid_len bytes; none or 0 for a network without one),
 * bssid the access point's address as 12 hexadecimal digits (may be none).
 * Checks whether the Internet is reachable, signs on when a portal holds
 * it up, and confirms. Returns one of the results above. After 103 to 105
 * the host passes what the user typed with DEZedarurSetCredential and
 * calls again on the same network. Blocks for every exchange. */
DEZ_EXPORT int DEZedarurLogin(fv_session *session, const uint8_t *ssid, int ssid_len,
                              const char *bssid);

/* DEZedarurLogout - logs the device out of the hotspot of the last login
 * and checks that it is out (up to three alive checks, 2 and 4 seconds
 * apart). 0 logged out, -1 not (or no logout URL is known). */
DEZ_EXPORT int DEZedarurLogout(fv_session *session);

/* DEZedarurCBStatus - keeps the host's status word in the session. */
DEZ_EXPORT void DEZedarurCBStatus(fv_session *session, uint32_t value);

/* DEZedarurCanLogOut - 1 when a logout URL is known, else 0. */
DEZ_EXPORT int DEZedarurCanLogOut(fv_session *session);

/* DEZedarurHotspotMessage - a copy of the hotspot's last reply message, or
 * none; the session may be none. */
DEZ_EXPORT char *DEZedarurHotspotMessage(fv_session *session);

/* ---- Diagnostics ---- */

/* DEZedarurUpdateConfig - applies a log configuration document. Returns 0. */
DEZ_EXPORT int DEZedarurUpdateConfig(fv_session *session, const char *config, int length);

/* DEZedarurCoreLogClear - empties the core log. Returns 0. */
DEZ_EXPORT int DEZedarurCoreLogClear(fv_session *session);

/* DEZedarurCoreLogUpload - sends the core log to the log host: 0 when
 * nothing was to be sent or it was sent, -1 when the request failed. */
DEZ_EXPORT int DEZedarurCoreLogUpload(fv_session *session);

/* ---- Cloud service ---- */

/* DEZedarurRegister - registers the device with the service (its UUID,
 * key, type and registration elements; never signed, always the device's
 * own identity). Returns REG_OK, REG_PENDING or REG_ERROR as the service
 * answered, with the answer's message in *message (none when it had none),
 * or 255 when the request or its answer failed (*message none). The
 * result does not change the registration state: pass it on with
 * DEZedarurSetRegistration. */
DEZ_EXPORT int DEZedarurRegister(fv_session *session, char **message);

/* DEZedarurRegisterUrl - DEZedarurRegister, and the answer's URL in *url
 * (url may be none). */
DEZ_EXPORT int DEZedarurRegisterUrl(fv_session *session, char **message, char **url);

/* DEZedarurNotifications - asks the service what to do next: a word of
 * FV_NOTICE_ flags (0: nothing), or -1 when the request failed or was
 * answered from elsewhere (a captive portal). */
DEZ_EXPORT int DEZedarurNotifications(fv_session *session);

/* DEZedarurMessage, DEZedarurUrlMessage - the service's text message and
 * URL message, or none (no message, or the request failed). */
DEZ_EXPORT char *DEZedarurMessage(fv_session *session);
DEZ_EXPORT char *DEZedarurUrlMessage(fv_session *session);

/* DEZedarurGetData - the bytes of this device's data item name at the
 * service, their count in *length; none with *length 0 when the item
 * cannot be had. An empty item is a buffer with *length 0. The name goes
 * into the request as it is. */
DEZ_EXPORT uint8_t *DEZedarurGetData(fv_session *session, const char *name, int *length);

/* DEZedarurPutData - stores count bytes of data as the item name. *message
 * receives the service's answer message, or none. Returns 0, -1 on a local
 * failure, or the transport's error number when the request failed. */
DEZ_EXPORT int DEZedarurPutData(fv_session *session, const char *name, const uint8_t *data,
                                int count, char **message);

/* DEZedarurPostLogin - after a login, uploads the user name and password
 * that DEZedarurSetCredential allowed to upload, with the network's SSID,
 * under the device identity only. Returns 0 when there was nothing to
 * upload or it was sent, -1 when it could not be prepared (no network of
 * a login, or a profile over 511 characters). */
DEZ_EXPORT int DEZedarurPostLogin(fv_session *session);

/* ---- Local store ---- */

/* DEZedarurUpdateLoginCache - replaces the login templates stored on the
 * device by those of a login-cache document from the service (length
 * bytes, need not be terminated), and stores the credentials of each
 * network group, asked of the directory with the session's identity.
 * Returns 0, or -1 when the document has no "net-footprint" element or
 * length is negative; the stored templates are removed in every case. */
DEZ_EXPORT int DEZedarurUpdateLoginCache(fv_session *session, const char *document, int length);

/* DEZedarurClearLocalTemplates - removes every stored login template; the
 * stored credentials stay. Returns 0. */
DEZ_EXPORT int DEZedarurClearLocalTemplates(void);

/* ---- Log, memory and identity material ---- */

/* eprintf - writes one stamped line to the debug file (when the registry
 * switch "fvdebug" is set) and to the core log (while that is on). The
 * caller ends the message with "\n". Returns 0, or -1 when the line was
 * dropped. Callable from any thread. */
DEZ_EXPORT int eprintf(const char *format, ...) DEZ_PRINTF(1, 2);

/* DEZedarurLogLF - logs the UTF-16 text followed by a line feed; the text is
 * written as UTF-8. Returns what eprintf returns. */
DEZ_EXPORT int DEZedarurLogLF(const char16_t *wide_text);

/* DEZedarurSetLogHandler - this library's extension, beyond the export
 * table of the handset's library: from now on every line the debug log
 * formats is also handed to handler(ctx, line), whether or not the debug
 * file is on. line is the message as the caller formatted it (its own line
 * end included, no time stamp), with the secrets of a running login
 * already written over as "****"; it is valid during the call only. The
 * handler runs on the thread that logged the line, one line at a time, in
 * the order of the debug file; a line it logs itself is dropped. A handler
 * of none removes the handler; once the call returns, the old one is not
 * called again. */
DEZ_EXPORT void DEZedarurSetLogHandler(void (*handler)(void *ctx, const char *line), void *ctx);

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
