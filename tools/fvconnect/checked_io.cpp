// Standard output of every command, checked: a script that reads what a
// command printed must be able to tell a lost line (a full disk, a closed
// pipe end) from success.
#include "fvconnect.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

int fvc_output_failed(void)
{
    return fflush(stdout) != 0 || ferror(stdout);
}

int fvc_output_end(int status)
{
    // A write that failed before leaves the error flag set; the flush
    // tries what is still buffered and gives the reason.
    errno = 0;
    int flushed = fflush(stdout);
    if (flushed == 0 && !ferror(stdout))
        return status;
    int err = errno ? errno : EIO;
    fprintf(stderr, "fvconnect: cannot write output: %s\n", strerror(err));
    return FVC_EXIT_FAILURE;
}
