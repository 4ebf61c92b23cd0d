// fvconnect registry: a small editor of the device registry.
#include "fvconnect.h"

#include "base/hex.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Reports err together with the action, the key and, where there is one, the value name, and
// returns the exit status so that callers can return the call itself. With a null name the last
// two strings are empty, which gives "registry list KEY" without a trailing space.
static int reg_fail(const char *what, const char *key, const char *name, long err)
{
    char *text = nullptr;
    // After a failed asprintf the pointer's content cannot be relied on, so it is set to null: the
    // report then falls back to the bare word and free() has nothing to do.
    if (asprintf(&text, "registry %s %s%s%s", what, key, name ? " " : "", name ? name : "") < 0)
        text = nullptr;
    fvc_reg_report(text ? text : "registry", err);
    free(text);
    return FVC_EXIT_FAILURE;
}

// check_names - a usage error for a key path with a part, or a value name,
// longer than the registry keeps; 0 when both fit.
static int check_names(const char *verb, const char *key_path, const char *name)
{
    // Each pass measures one part up to the next backslash. For A\BC the first n is 1 and p moves
    // by 2, past the sign; the second n is 2 and p stops on the terminator, where no extra step is
    // added. Empty parts have length 0 and pass.
    for (const char *p = key_path; *p;) {
        size_t n = strcspn(p, "\\");
        if (n > REGISTRY_MAX_KEY_NAME)
            return fvc_usage_error("registry %s: a key name (between \"\\\" signs) is at most %d "
                                   "characters, not %zu",
                                   verb, REGISTRY_MAX_KEY_NAME, n);
        p += n + (p[n] != '\0');
    }
    if (name && strlen(name) > REGISTRY_MAX_VALUE_NAME)
        return fvc_usage_error("registry %s: a value name is at most %d characters, not %zu", verb,
                               REGISTRY_MAX_VALUE_NAME, strlen(name));
    return 0;
}

// Null for a type outside these three makes do_list print the type's number instead.
static const char *type_name(uint32_t type)
{
    switch (type) {
    case REGISTRY_SZ:
        return "REG_SZ";
    case REGISTRY_DWORD:
        return "REG_DWORD";
    case REGISTRY_BINARY:
        return "REG_BINARY";
    default:
        return nullptr;
    }
}

// print_value - the value as get and list print it.
static void print_value(FILE *out, uint32_t type, const uint8_t *data, uint32_t len)
{
    // A REGISTRY_DWORD of another length falls to the hex branch, so the copy never reads past the
    // data and the odd bytes are still shown.
    if (type == REGISTRY_DWORD && len == 4) {
        uint32_t v;
        memcpy(&v, data, 4);
        fprintf(out, "%u", v);
    } else if (type == REGISTRY_SZ) {
        char *text = reg_narrow(data, len);
        if (text)
            fvc_print_escaped(out, text);
        fv_free(text);
    } else {
        // Hex is written in pieces of at most 64 bytes, 128 digits and a terminator, so a long
        // value needs no buffer of its own size. A value of 150 bytes goes out as 64, 64 and 22;
        // an empty one prints nothing.
        char hex[2 * 64 + 1];
        for (uint32_t i = 0; i < len; i += 64) {
            uint32_t n = len - i < 64 ? len - i : 64;
            fputs(hex_encode(data + i, n, hex), out);
        }
    }
}

// Turns the argument into type, data and len first and touches the registry only afterwards, so a
// malformed value does not create the key. Whichever option is used, data ends up in memory for
// free(), and one release at the end serves all three.
static int do_set(int argc, char **argv)
{
    if (argc != 4)
        return fvc_usage_error("usage: registry set KEY NAME (--dword N | --string TEXT | --binary HEX)");
    const char *key_path = argv[0], *name = argv[1], *opt = argv[2], *arg = argv[3];
    uint8_t *data = nullptr;
    uint32_t len = 0, type;
    uint32_t dword;
    size_t n = 0;

    if (int bad = check_names("set", key_path, name))
        return bad;
    if (strcmp(opt, "--dword") == 0) {
        if (fvc_parse_u32(arg, &dword) != 0)
            return fvc_usage_error("--dword needs a decimal number from 0 to 4294967295, not '%s'", arg);
        type = REGISTRY_DWORD;
        data = static_cast<uint8_t *>(malloc(4));
        if (!data)
            return 1;
        memcpy(data, &dword, 4);
        len = 4;
    } else if (strcmp(opt, "--string") == 0) {
        type = REGISTRY_SZ;
        uint8_t *wide = reg_widen(arg, &len);
        if (!wide)
            return 1;
        // The widened text has to go back through fv_free, while the end of this function uses
        // free(), so the bytes are copied into a malloc buffer.
        data = static_cast<uint8_t *>(malloc(len));
        if (data)
            memcpy(data, wide, len);
        fv_free(wide);
        if (!data)
            return 1;
    } else if (strcmp(opt, "--binary") == 0) {
        type = REGISTRY_BINARY;
        if (fvc_parse_hex(arg, &data, &n) != 0)
            return fvc_usage_error("--binary needs hex digits in pairs, not '%s'", arg);
        len = static_cast<uint32_t>(n);
    } else {
        return fvc_usage_error("registry set: unknown type option '%s'", opt);
    }

    reg_key *key = nullptr;
    long err = reg_create_key(key_path, &key, nullptr);
    if (!err)
        err = reg_set_value(key, name, type, data, len);
    reg_close_key(key);
    free(data);
    return err ? reg_fail("set", key_path, name, err) : 0;
}

static int do_get(int argc, char **argv)
{
    if (argc != 2)
        return fvc_usage_error("usage: registry get KEY NAME");
    if (int bad = check_names("get", argv[0], argv[1]))
        return bad;
    reg_key *key = nullptr;
    uint8_t *data = nullptr;
    uint32_t type = 0, len = 0;
    long err = reg_open_key(argv[0], &key);
    if (!err)
        err = fvc_reg_read(key, argv[1], &type, &data, &len);
    // The key is closed before err is looked at, so the failure return does not leave it open.
    reg_close_key(key);
    if (err)
        return reg_fail("get", argv[0], argv[1], err);
    print_value(stdout, type, data, len);
    fputc('\n', stdout);
    free(data);
    return 0;
}

static int do_delete(int argc, char **argv)
{
    if (argc != 1 && argc != 2)
        return fvc_usage_error("usage: registry delete KEY [NAME]");
    if (int bad = check_names("delete", argv[0], argc == 2 ? argv[1] : nullptr))
        return bad;
    // Without NAME the whole key is deleted by its path and no handle is needed; with NAME the key
    // is opened and only that value goes.
    if (argc == 1) {
        long err = reg_delete_key(argv[0]);
        return err ? reg_fail("delete", argv[0], nullptr, err) : 0;
    }
    reg_key *key = nullptr;
    long err = reg_open_key(argv[0], &key);
    if (!err)
        err = reg_delete_value(key, argv[1]);
    reg_close_key(key);
    return err ? reg_fail("delete", argv[0], argv[1], err) : 0;
}

// Prints the values first, as name, type and data separated by tabs, then the subkeys, each with a
// trailing backslash. err carries the outcome through both loops; lines printed before an error
// stay printed, and the exit status tells that the list is incomplete.
static int do_list(int argc, char **argv)
{
    if (argc != 1)
        return fvc_usage_error("usage: registry list KEY");
    if (int bad = check_names("list", argv[0], nullptr))
        return bad;
    reg_key *key = nullptr;
    long err = reg_open_key(argv[0], &key);
    if (err)
        return reg_fail("list", argv[0], nullptr, err);

    for (uint32_t i = 0;; i++) {
        char name[16384];
        // Declared inside the loop so that each call starts with the full buffer size in name_len,
        // which the enumeration takes by pointer and may change.
        uint32_t name_len = sizeof(name), type = 0, size = 0;
        // Only the name is wanted here, so no data buffer is passed; the value is then read by
        // that name through fvc_reg_read, which hands back a buffer to free.
        err = reg_enum_value(key, i, name, &name_len, &type, nullptr, &size);
        if (err == REGISTRY_ERROR_NO_MORE_ITEMS) {
            // Running out of items is the normal end. Unless err returned to 0, the subkey loop
            // would be skipped and the command would report a failure.
            err = 0;
            break;
        }
        uint8_t *data = nullptr;
        uint32_t len = 0;
        if (!err)
            err = fvc_reg_read(key, name, &type, &data, &len);
        if (err)
            break;
        const char *tn = type_name(type);
        fvc_print_escaped(stdout, name);
        if (tn)
            printf("\t%s\t", tn);
        else
            printf("\t%u\t", type);
        print_value(stdout, type, data, len);
        putchar('\n');
        free(data);
    }
    // The condition on err skips the subkeys when the values ended in an error, and also stops
    // this loop after a failed enumeration.
    for (uint32_t i = 0; !err; i++) {
        char name[256];
        uint32_t name_len = sizeof(name);
        err = reg_enum_key(key, i, name, &name_len);
        if (err == REGISTRY_ERROR_NO_MORE_ITEMS) {
            err = 0;
            break;
        }
        if (!err)
            printf("%s\\\n", name);
    }
    reg_close_key(key);
    return err ? reg_fail("list", argv[0], nullptr, err) : 0;
}

// Hands on the arguments without the verb, so each handler counts from KEY: "set K N --dword 5"
// reaches do_set with argc 4.
int cmd_registry(int argc, char **argv)
{
    if (argc < 1)
        return fvc_usage_error("usage: registry (set|get|delete|list) KEY ...");
    const char *verb = argv[0];
    if (strcmp(verb, "set") == 0)
        return do_set(argc - 1, argv + 1);
    if (strcmp(verb, "get") == 0)
        return do_get(argc - 1, argv + 1);
    if (strcmp(verb, "delete") == 0)
        return do_delete(argc - 1, argv + 1);
    if (strcmp(verb, "list") == 0)
        return do_list(argc - 1, argv + 1);
    return fvc_usage_error("registry: unknown verb '%s'", verb);
}
