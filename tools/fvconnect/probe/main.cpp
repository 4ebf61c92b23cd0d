// fvconnect-probe - the probes of the sign-on library's internals, built
// from the internal library: fvconnect runs this program for them, with the
// arguments it was given. Run by itself it takes the same command lines.
#include "tools/fvconnect/fvconnect.h"

#include "base/settings.h"

#include <stdio.h>
#include <string.h>

static const struct fvc_command probes[] = {
    {"page", cmd_page, nullptr},
    {"fetch", cmd_fetch, nullptr},
    {"alive", cmd_alive, nullptr},
    {"directory", cmd_directory, nullptr},
    {"credentials", cmd_credentials, nullptr},
};

int main(int argc, char **argv)
{
    argc = fvc_strip_anonymous(argc, argv);
    if (argc >= 2)
        for (const auto &p : probes)
            if (strcmp(argv[1], p.name) == 0) {
                if (*settings()->invalid) {
                    fprintf(stderr, "fvconnect: %s\n", settings()->invalid);
                    return FVC_EXIT_FAILURE;
                }
                return fvc_output_end(p.run(argc - 2, argv + 2));
            }
    return fvc_usage_error("%s runs the probes page, fetch, alive, directory and credentials (see fvconnect "
                           "--help)",
                           FVC_PROBE_PROGRAM);
}
