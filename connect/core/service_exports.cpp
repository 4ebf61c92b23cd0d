// The exports of the cloud service client: thin entries over
// connect/service, each handing on the session's records in place of the
// session.
#include "connect/core/session.h"

extern "C" DEZ_EXPORT int DEZedarurRegister(fv_session *session, char **message)
{
    // The request reports a missing session itself, as it reports a
    // missing place for the message.
    return service_register(session ? &session->service : nullptr,
                            session ? &session->device : nullptr, message, nullptr);
}

extern "C" DEZ_EXPORT int DEZedarurRegisterUrl(fv_session *session, char **message, char **url)
{
    return service_register(session ? &session->service : nullptr,
                            session ? &session->device : nullptr, message, url);
}

extern "C" DEZ_EXPORT int DEZedarurNotifications(fv_session *session)
{
    return service_notify(&session->service);
}

extern "C" DEZ_EXPORT char *DEZedarurMessage(fv_session *session)
{
    return service_message(&session->service, MESSAGE_TEXT);
}

extern "C" DEZ_EXPORT char *DEZedarurUrlMessage(fv_session *session)
{
    return service_message(&session->service, MESSAGE_URL);
}

extern "C" DEZ_EXPORT uint8_t *DEZedarurGetData(fv_session *session, const char *name,
                                                int *length)
{
    return service_get_data(&session->service, name, length);
}

extern "C" DEZ_EXPORT int DEZedarurPutData(fv_session *session, const char *name,
                                           const uint8_t *data, int count, char **message)
{
    return service_put_data(&session->service, name, data, count, message);
}

extern "C" DEZ_EXPORT int DEZedarurPostLogin(fv_session *session)
{
    // The credentials live in the login state; the request takes them.
    const struct login_state *login = &session->login;
    return service_post_login(&session->service, &session->device, login->cred_user,
                              login->cred_password, login->cred_upload);
}
