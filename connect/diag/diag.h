/*
 * diag.h - the log configuration that the service sends: which core-log
 * buffers to keep and whether the core log is on.
 */
#ifndef FV_DIAG_H
#define FV_DIAG_H

#include <stddef.h>

/* config_apply - applies a log configuration document of length bytes
 * (none: the defaults). */
void config_apply(const char *document, size_t length);

/* config_update - config_apply with the host's length (DEZedarurUpdateConfig):
 * a negative length counts as 0. Returns 0. */
int config_update(const char *document, int length);

#endif /* FV_DIAG_H */
