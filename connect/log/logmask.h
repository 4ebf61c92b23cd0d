/*
 * logmask.h - secrets kept out of the debug log and the core log. While a
 * login runs, the credentials in use (a password, never the user name) are
 * registered here; eprintf hands every formatted line to logmask_apply
 * before either sink sees it, which writes "****" over each registered
 * secret in every form a line may carry it: as it is, and URL-escaped (a
 * space as "+" or "%20", other bytes as "%" and two hex digits in upper or
 * lower case). The password of a URL's user information is masked in
 * every line, registered or not ("http://user:****@host/"). The masking
 * lives in the log, so no caller can forget it.
 *
 * Process-wide and thread-safe; nothing here logs.
 */
#ifndef FV_LOGMASK_H
#define FV_LOGMASK_H

#include <stddef.h>

#define LOGMASK_TEXT "****"

/* logmask_register - masks secret (copied) from now until as many
 * logmask_unregister calls of it as registrations were made. 0, or -1 when
 * memory runs out (the secret is then not masked: the caller must not go
 * on to use it). An empty or absent secret is ignored (0). */
int logmask_register(const char *secret);

/* logmask_unregister - ends one registration of secret; its copies are
 * wiped once the last one ends. Unknown secrets are ignored. */
void logmask_unregister(const char *secret);

/* logmask_clear - forgets every secret. Tests only. */
void logmask_clear(void);

/* logmask_active - 1 while any secret is registered. */
int logmask_active(void);

/* logmask_apply - masks the line text of len bytes: 0 when it holds
 * nothing to mask (*masked none); 1 with *masked a new NUL-terminated text
 * of *masked_len bytes (released with fv_free); -1 when memory ran out, and
 * the line must then be dropped. */
int logmask_apply(const char *text, size_t len, char **masked, size_t *masked_len);

#endif /* FV_LOGMASK_H */
