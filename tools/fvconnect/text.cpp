// Texts from the registry, the directory or a server on the terminal, and
// the transport's numbers in words.
#include "fvconnect.h"

#include <stdio.h>

void fvc_print_escaped(FILE *out, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p == '\\')
            fputs("\\\\", out);
        else if (*p < 0x20 || *p == 0x7f)
            fprintf(out, "\\x%02x", *p);
        else
            fputc(*p, out);
    }
}

// The handset's internet client numbers that the transport gives (the
// platform's own values, so that a script may test them), and -1, the
// request layer's own shortage of memory.
static const struct {
    long number;
    const char *words;
} transport_words[] = {
    {-1, "out of memory"},
    {6, "invalid handle"},
    {8, "out of memory"},
    {31, "general failure"},
    {50, "not supported"},
    {87, "invalid parameter"},
    {122, "buffer too small"},
    {12002, "timed out"},
    {12004, "internal error"},
    {12005, "invalid URL"},
    {12006, "unrecognized scheme"},
    {12007, "name not resolved"},
    {12009, "invalid option"},
    {12019, "handle in the wrong state"},
    {12029, "cannot connect"},
    {12030, "connection aborted"},
    {12031, "connection reset"},
    {12037, "certificate expired or not yet valid"},
    {12038, "certificate name mismatch"},
    {12044, "certificate not valid"},
    {12045, "certificate not trusted"},
    {12057, "certificate revoked or revocation unknown"},
    {12150, "header not found"},
    {12152, "invalid server response"},
    {12156, "redirect failed"},
    {12175, "secure channel failure"},
};

const char *fvc_transport_words(long number)
{
    for (const auto &w : transport_words)
        if (w.number == number)
            return w.words;
    return "error";
}

char *fvc_transport_text(long number, char out[64])
{
    if (number == 0)
        snprintf(out, 64, "0");
    else
        snprintf(out, 64, "%ld %s", number, fvc_transport_words(number));
    return out;
}
