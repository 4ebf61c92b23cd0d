// The exports of the local store: thin entries over connect/store, with the
// identity of the session in use for the directory's credential lookups.
#include "connect/core/session.h"

#include "connect/store/store.h"

extern "C" DEZ_EXPORT int DEZedarurUpdateLoginCache(fv_session *session, const char *document,
                                                    int length)
{
    // Only the host's bytes are logged: the document need not be terminated.
    eprintf("update login cache:\n%.*s\n", document && length > 0 ? length : 0,
            document ? document : "");
    return update_login_cache(session->service.active_uuid, session->service.active_key, document, length,
                              nullptr);
}

extern "C" DEZ_EXPORT int DEZedarurClearLocalTemplates(void)
{
    clear_scripts();
    return 0;
}
