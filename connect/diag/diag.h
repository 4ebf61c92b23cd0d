/*
 * diag.h - diagnostics: the in-memory core log that mirrors the debug log.
 */
#ifndef FV_DIAG_H
#define FV_DIAG_H

/* corelog_mirror_line - appends one debug line (its stamp, then its text) to
 * the core log while the core log is on and no upload runs. Called by
 * eprintf under its line lock. Returns 0, or -1 when the core log is on but
 * its buffer does not exist. */
int corelog_mirror_line(const char *stamp, const char *text);

#endif /* FV_DIAG_H */
