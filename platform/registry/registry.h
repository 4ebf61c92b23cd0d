/*
 * registry.h - the device registry below HKEY_LOCAL_MACHINE, shaped like the
 * handset's registry calls so that the stores above it read as they would
 * there.
 *
 * Keys are paths with "\" between names ("Software\Ferravel\Common");
 * paths and value names compare without regard to ASCII case and keep the
 * case they were created with. Value data are raw bytes as the platform
 * stores them: REGISTRY_SZ is UTF-16LE with its terminator, REGISTRY_DWORD
 * four bytes in host order, REGISTRY_BINARY any bytes. Values enumerate in
 * the order they were first set. Results are the handset's error numbers.
 *
 * The names are REGISTRY_ so that they cannot be taken for the library's
 * registration states (REG_OK to REG_UNREGISTERED, base/dezedarur_base.h).
 *
 * The registry code never logs: the debug log reads its switch from here.
 */
#ifndef FV_PLATFORM_REGISTRY_H
#define FV_PLATFORM_REGISTRY_H

#include <stddef.h>
#include <stdint.h>

/* Value types. */
#define REGISTRY_NONE 0
#define REGISTRY_SZ 1
#define REGISTRY_BINARY 3
#define REGISTRY_DWORD 4

/* Results. */
#define REGISTRY_ERROR_SUCCESS 0
#define REGISTRY_ERROR_FILE_NOT_FOUND 2      /* no such key or value */
#define REGISTRY_ERROR_ACCESS_DENIED 5       /* database file cannot be opened */
#define REGISTRY_ERROR_NOT_ENOUGH_MEMORY 8
#define REGISTRY_ERROR_WRITE_PROTECT 19      /* a write to a read-only database file */
#define REGISTRY_ERROR_INVALID_PARAMETER 87
#define REGISTRY_ERROR_NOT_SUPPORTED 50      /* the "none" backend */
#define REGISTRY_ERROR_DISK_FULL 112         /* no room for a write */
#define REGISTRY_ERROR_MORE_DATA 234         /* a buffer is too small */
#define REGISTRY_ERROR_NO_MORE_ITEMS 259     /* enumeration past the end */
#define REGISTRY_ERROR_BADDB 1009            /* database could not be used */
#define REGISTRY_ERROR_REGISTRY_CORRUPT 1015 /* the file is not a registry database */
#define REGISTRY_ERROR_KEY_DELETED 1018      /* the key was deleted while open */

/* The longest key name (one part of a path) and value name, in
 * characters; longer ones are refused with REGISTRY_ERROR_INVALID_PARAMETER. */
#define REGISTRY_MAX_KEY_NAME 255
#define REGISTRY_MAX_VALUE_NAME 16383

/* Dispositions of reg_create_key. */
#define REGISTRY_CREATED_NEW_KEY 1
#define REGISTRY_OPENED_EXISTING_KEY 2

/* An open key; closed with reg_close_key. */
typedef struct reg_key reg_key;

/* reg_open_key - opens an existing key below HKEY_LOCAL_MACHINE; the empty
 * path opens the root. *out receives the new handle, or none on failure.
 * Returns 0 or REGISTRY_ERROR_FILE_NOT_FOUND, or a database error. */
long reg_open_key(const char *subkey, reg_key **out);

/* reg_create_key - opens a key, creating it and every missing key above it.
 * disposition (may be none) tells whether it was created. A key that is
 * there is opened without a write, so this works on a read-only file. */
long reg_create_key(const char *subkey, reg_key **out, uint32_t *disposition);

/* reg_query_value - reads a value. type (may be none) receives its type.
 * With data none, *data_len receives the size. With a buffer smaller than
 * the value, the result is REGISTRY_ERROR_MORE_DATA and *data_len the size
 * needed. data_len may be none only when data is none. */
long reg_query_value(reg_key *key, const char *name, uint32_t *type, void *data,
                     uint32_t *data_len);

/* reg_set_value - creates or replaces a value in one transaction. A value
 * that is replaced keeps its place in the enumeration order. */
long reg_set_value(reg_key *key, const char *name, uint32_t type, const void *data,
                   uint32_t data_len);

/* reg_enum_value - the value at index (0 first). name receives its name and
 * *name_len, on entry the size of name in bytes, the length without the
 * NUL. type, data and data_len as in reg_query_value (each may be none).
 * Returns REGISTRY_ERROR_NO_MORE_ITEMS past the last value, REGISTRY_ERROR_MORE_DATA
 * when the name or the data do not fit (with the sizes needed). */
long reg_enum_value(reg_key *key, uint32_t index, char *name, uint32_t *name_len,
                    uint32_t *type, void *data, uint32_t *data_len);

/* reg_enum_key - the name of the direct subkey at index, in name order,
 * with *name_len as in reg_enum_value. */
long reg_enum_key(reg_key *key, uint32_t index, char *name, uint32_t *name_len);

/* reg_delete_value - removes one value; REGISTRY_ERROR_FILE_NOT_FOUND when absent. */
long reg_delete_value(reg_key *key, const char *name);

/* reg_delete_key - removes a key with every key and value below it, in one
 * transaction. REGISTRY_ERROR_FILE_NOT_FOUND when absent; the root cannot be
 * deleted (REGISTRY_ERROR_ACCESS_DENIED). */
long reg_delete_key(const char *subkey);

/* reg_close_key - releases a handle; none is ignored. */
long reg_close_key(reg_key *key);

/* reg_widen - the 8-bit text widened byte by byte to UTF-16LE with its
 * terminator, as the handset writes REGISTRY_SZ data from 8-bit text. Returns a
 * new buffer and its size in bytes in *len, or none. */
uint8_t *reg_widen(const char *text, uint32_t *len);

/* reg_narrow - REGISTRY_SZ data narrowed to the low byte of each UTF-16 unit, up
 * to the first U+0000 or the end of the data. Returns a new text or none. */
char *reg_narrow(const void *data, uint32_t len);

/* reg_reset - closes the database connection, so that the next call opens
 * the file that the settings name now. Tests only. */
void reg_reset(void);

#endif /* FV_PLATFORM_REGISTRY_H */
