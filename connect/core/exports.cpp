// Every export of the library but eprintf (connect/log), each a thin entry:
// the arguments go on unchanged, or the session's records in place of the
// session, and the operation's result comes back unchanged.
#include "connect/core/dezedarur.h"

#include "connect/core/session.h"
#include "connect/crypto/crypto.h"
#include "connect/diag/diag.h"
#include "connect/log/log.h"
#include "connect/login/login.h"
#include "connect/service/service.h"
#include "platform/system/system.h"

#include <string.h>

/* ---- Session ---- */

extern "C" DEZ_EXPORT fv_session *DEZedarurInit(const char *platform_name, const char *uuid_text,
                                                const char *key_base64,
                                                const uint8_t *device_type, const char *config,
                                                int config_length)
{
    // The log configuration is applied before the other arguments are checked, so a call that
    // returns null has still changed it. A platform name of 32 characters passes; an empty one or
    // one of 33 does not, and the key must decode to exactly 32 bytes.
    return fv_connect_init(platform_name, uuid_text, key_base64, device_type, config,
                           config_length);
}

extern "C" DEZ_EXPORT void DEZedarurDeinit(fv_session *session)
{
    // Null returns early, before corelog_session_end, so the core log is ended only along with a
    // real session. The handle is freed here and must not be used again.
    fv_connect_deinit(session);
}

extern "C" DEZ_EXPORT int DEZedarurSetLocale(fv_session *session, const char *locale)
{
    // The session must not be null: the address of its device record is formed without a check,
    // here and in the other setters.
    return device_set_locale(&session->device, locale);
}

extern "C" DEZ_EXPORT int DEZedarurSetDevicename(fv_session *session, const char *name)
{
    return device_set_devicename(&session->device, name);
}

extern "C" DEZ_EXPORT int DEZedarurSetModel(fv_session *session, const char *model)
{
    return device_set_model(&session->device, model);
}

extern "C" DEZ_EXPORT int DEZedarurSetRegistrationElement(fv_session *session, const char *name,
                                                          const char *value)
{
    return device_set_element(&session->device, name, value);
}

extern "C" DEZ_EXPORT int DEZedarurSetRegistration(fv_session *session, int state)
{
    // Repeating the current state returns 0 at once. Going from REG_PENDING to REG_OK keeps the
    // same UUID pointer, so the signature and transport stay and only the state changes; to or
    // from REG_UNREGISTERED, both are renewed.
    return registration_switch(session, state);
}

extern "C" DEZ_EXPORT int DEZedarurUpdateKey(fv_session *session, const char *key_base64)
{
    // Under REG_UNREGISTERED the new key is only stored: the anonymous key and signature stay in
    // use until the state is switched back. The previous device key is wiped and freed on success,
    // so no pointer to it may be kept.
    return key_update(session, key_base64);
}

extern "C" DEZ_EXPORT int DEZedarurSetCredential(fv_session *session, const char *user,
                                                 const char *password, int upload)
{
    return login_set_credential(&session->login, user, password, upload);
}

extern "C" DEZ_EXPORT void DEZedarurCBStatus(fv_session *session, uint32_t value)
{
    // Only stores the word; no request or state change follows from it.
    session_set_cb_status(session, value);
}

extern "C" DEZ_EXPORT int DEZedarurLogin(fv_session *session, const uint8_t *ssid, int ssid_len,
                                         const char *bssid)
{
    // The two records are passed separately because code below connect/core does not know
    // fv_session.
    return login_run(&session->service, &session->login, ssid, ssid_len, bssid);
}

extern "C" DEZ_EXPORT int DEZedarurLogout(fv_session *session)
{
    return login_logout(&session->service, &session->login);
}

extern "C" DEZ_EXPORT int DEZedarurCanLogOut(fv_session *session)
{
    return login_can_log_out(&session->login);
}

extern "C" DEZ_EXPORT char *DEZedarurHotspotMessage(fv_session *session)
{
    // The one session export besides DEZedarurDeinit that takes none.
    return login_hotspot_message(session ? &session->login : nullptr);
}

/* ---- Diagnostics ---- */

extern "C" DEZ_EXPORT int DEZedarurUpdateConfig(fv_session *, const char *config, int length)
{
    // The session is ignored, so null will do; DEZedarurInit runs this same update.
    return config_update(config, length);
}

extern "C" DEZ_EXPORT int DEZedarurCoreLogClear(fv_session *)
{
    corelog_clear_log();
    // A fixed 0, which tells the host nothing about the clearing.
    return 0;
}

extern "C" DEZ_EXPORT int DEZedarurCoreLogUpload(fv_session *session)
{
    return corelog_upload(&session->service);
}

/* ---- Log, memory and identity material ---- */

extern "C" DEZ_EXPORT int DEZedarurLogLF(const char16_t *wide_text)
{
    return log_wide_line(wide_text);
}

extern "C" DEZ_EXPORT void DEZedarurSetLogHandler(void (*handler)(void *ctx, const char *line),
                                                  void *ctx)
{
    log_set_handler(handler, ctx);
}

extern "C" DEZ_EXPORT int FVDebugLevel(void)
{
    return 1;
}

extern "C" DEZ_EXPORT void Free(void *ptr)
{
    // Null is acceptable: registration_switch also hands fv_free null pointers on its way out.
    fv_free(ptr);
}

extern "C" DEZ_EXPORT int StrLen(const char *text)
{
    // Counts bytes, not characters: a two-byte UTF-8 letter gives 2. The text must be terminated
    // and not null.
    return static_cast<int>(strlen(text));
}

extern "C" DEZ_EXPORT int Internal(void)
{
    return 0;
}

extern "C" DEZ_EXPORT char *DEZedarurKeygen(void)
{
    return key_random_text();
}

extern "C" DEZ_EXPORT char *DEZedarurUUIDGen(const uint8_t *name_space, const uint8_t *name,
                                             int name_len)
{
    return uuid_name_text(name_space, name, name_len);
}

extern "C" DEZ_EXPORT char *fv_uuid_gen(void)
{
    return uuid_random_text();
}
