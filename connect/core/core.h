/*
 * core.h - internals of the core library frame shared with other folders.
 */
#ifndef FV_CORE_H
#define FV_CORE_H

#include "connect/core/dezedarur.h"
#include "connect/core/settings.h"

/* Debug log file and switch. */
#define DEBUGLOG_DIR_ROOT "\\TEMP"
#define DEBUGLOG_DIR "\\TEMP\\Ferravel"
#define DEBUGLOG_FILE "\\Ferravel\\fvdebug.txt"
#define DEBUGLOG_KEY "Software\\Ferravel\\Common"
#define DEBUGLOG_VALUE "fvdebug"

/* debuglog_reset - forgets the switch read, so that the next line reads the
 * registry again. Tests only. */
void debuglog_reset(void);

#endif /* FV_CORE_H */
