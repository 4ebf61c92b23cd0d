// The core log. Until the service switches it on it stays off, and every
// debug line passes it by.
#include "connect/diag/diag.h"

int corelog_mirror_line(const char *, const char *)
{
    // The core log is off: nothing is kept.
    return 0;
}
