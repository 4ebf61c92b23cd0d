// What the log lines need: the platform's texts of error numbers and the
// printable form of an SSID.
#include "aerol/aerol_int.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// The system's texts of the error numbers that the service, the driver
// and the loader give here.
static const struct {
    // Searched from the top by aerol_format_message, so the order is free and the first entry with
    // a given code wins.
    uint32_t code;
    const wchar_t *text;
} messages[] = {
    {1, L"Incorrect function."},
    {WZC_ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {5, L"Access is denied."},
    {WZC_ERROR_NOT_ENOUGH_MEMORY, L"Not enough storage is available to process this command."},
    {WZC_ERROR_INVALID_DATA, L"The data is invalid."},
    {WZC_ERROR_GEN_FAILURE, L"A device attached to the system is not functioning."},
    {WZC_ERROR_NOT_SUPPORTED, L"The request is not supported."},
    {WZC_ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {WZC_ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {WZC_ERROR_MOD_NOT_FOUND, L"The specified module could not be found."},
    {WZC_ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found."},
    {WZC_ERROR_NO_MORE_ITEMS, L"No more data is available."},
    {WZC_ERROR_SERVICE_NOT_ACTIVE, L"The service has not been started."},
};

size_t aerol_format_message(uint32_t code, wchar_t *buf, size_t size)
{
    if (size == 0)
        return 0;
    // Terminated before the search, so a code without a text leaves an empty string and not old
    // contents.
    buf[0] = L'\0';
    for (const auto &m : messages) {
        if (m.code != code)
            continue;
        size_t n = wcslen(m.text);
        // A text that does not fit is cut to leave room for the terminator: with size 8, the 19
        // characters of the first message become 7, and 7 is returned.
        if (n >= size)
            n = size - 1;
        wmemcpy(buf, m.text, n);
        buf[n] = L'\0';
        return n;
    }
    return 0;
}

void print_windows_error(uint32_t code)
{
    enum { MESSAGE_CHARS = 512 };
    wchar_t *wide = static_cast<wchar_t *>(fv_calloc(MESSAGE_CHARS, sizeof(wchar_t)));
    char *text = static_cast<char *>(fv_calloc(MESSAGE_CHARS, 1));
    // If either buffer is missing the line is dropped; both pointers are still freed below.
    if (wide && text) {
        if (aerol_format_message(code, wide, MESSAGE_CHARS) == 0)
            wcscpy(wide, L"Unknown error.");
        // wcstombs fails on a character the current locale cannot express and may leave a partial
        // result, so the text is emptied and the number is logged alone.
        if (wcstombs(text, wide, MESSAGE_CHARS) == static_cast<size_t>(-1))
            text[0] = '\0';
        // wcstombs writes no terminator when the output fills the buffer exactly.
        text[MESSAGE_CHARS - 1] = '\0';
        eprintf("AEROL: print_windows_error: %s, error = %d\n", text, static_cast<int>(code));
    }
    fv_free(wide);
    fv_free(text);
}

const char *printable_ssid(const uint8_t *ssid, uint32_t len)
{
    // Shared by every call: a result holds only until the next one, so two SSIDs cannot be printed
    // from a single eprintf.
    static char printable[33];
    if (len > 32)
        return printable;
    // The bytes 'a', 7 and 200 come out as "a..", which keeps control characters and line breaks
    // out of the log.
    for (uint32_t i = 0; i < len; i++)
        printable[i] = ssid[i] < 32 || ssid[i] > 126 ? '.' : static_cast<char>(ssid[i]);
    printable[len] = '\0';
    return printable;
}
