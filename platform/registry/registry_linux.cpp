// Linux backend of the registry: one SQLite database file for
// HKEY_LOCAL_MACHINE.
//
// Keys form a tree of rows (the root is the row with no parent); values
// belong to a key and carry a sequence number that fixes the enumeration
// order. Every write is one IMMEDIATE transaction, so two processes that
// write at once wait for each other instead of losing a write. A file that
// is not such a database is reported, never replaced.
#include "platform/registry/registry.h"

#include "base/settings.h"
#include "platform/system/system.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct reg_key {
    sqlite3_int64 id;
};

#define REGISTRY_BUSY_TIMEOUT_MS 30000

static pthread_mutex_t db_lock = PTHREAD_MUTEX_INITIALIZER;
static sqlite3 *db;
static sqlite3_int64 root_id;

static const char schema_sql[] =
    "CREATE TABLE reg_keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES reg_keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE reg_values("
    " key INTEGER NOT NULL REFERENCES reg_keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " seq INTEGER NOT NULL,"
    " PRIMARY KEY(key, name));"
    "CREATE INDEX reg_values_order ON reg_values(key, seq);"
    "INSERT INTO reg_keys(id, parent, name) VALUES(1, NULL, '');";

// map_error - the handset's error number for an SQLite result.
static long map_error(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return REGISTRY_ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return REGISTRY_ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return REGISTRY_ERROR_ACCESS_DENIED;
    case SQLITE_READONLY:
        return REGISTRY_ERROR_WRITE_PROTECT;
    case SQLITE_FULL:
        return REGISTRY_ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return REGISTRY_ERROR_NOT_ENOUGH_MEMORY;
    default:
        return REGISTRY_ERROR_BADDB;
    }
}

static void db_close(void)
{
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
    root_id = 0;
}

// run_sql - one statement without results.
static int run_sql(const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// check_schema - the root key's id when the file holds our tables; creates
// them in an empty database. A database with other content is corrupt for
// us: it is left as it is.
static long check_schema(void)
{
    sqlite3_stmt *st = nullptr;
    long ret = REGISTRY_ERROR_REGISTRY_CORRUPT;
    int tables = 0, ours = 0;

    int rc = sqlite3_prepare_v2(db,
                                "SELECT name FROM sqlite_master WHERE type = 'table'", -1,
                                &st, nullptr);
    if (rc != SQLITE_OK)
        return map_error(rc);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        tables++;
        if (name && (strcmp(name, "reg_keys") == 0 || strcmp(name, "reg_values") == 0))
            ours++;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return map_error(rc);

    if (tables == 0) {
        // A new file: make the tables, unless another process did first.
        rc = run_sql("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return map_error(rc);
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0) {
            sqlite3_finalize(st);
            st = nullptr;
            rc = run_sql(schema_sql);
        }
        sqlite3_finalize(st);
        if (rc == SQLITE_OK)
            rc = run_sql("COMMIT");
        if (rc != SQLITE_OK) {
            run_sql("ROLLBACK");
            return map_error(rc);
        }
        return check_schema();
    }
    if (ours != 2 || tables != 2)
        return ret;

    rc = sqlite3_prepare_v2(db, "SELECT id FROM reg_keys WHERE parent IS NULL", -1, &st,
                            nullptr);
    if (rc != SQLITE_OK)
        return map_error(rc);
    if (sqlite3_step(st) == SQLITE_ROW) {
        root_id = sqlite3_column_int64(st, 0);
        ret = REGISTRY_ERROR_SUCCESS;
    }
    sqlite3_finalize(st);
    return ret;
}

// db_open - opens the database of the settings once; called with db_lock
// held. A failure is not remembered: the next call tries again.
static long db_open(void)
{
    if (db)
        return REGISTRY_ERROR_SUCCESS;

    const char *path = settings()->registry_file;
    struct stat st;
    int flags = SQLITE_OPEN_READWRITE;
    if (!*path)
        return REGISTRY_ERROR_ACCESS_DENIED; // the setting was not valid
    sys_make_private_dirs(path);
    // Made here, not by SQLite, so that it is private from the start. A
    // file that may only be read is read: only writes fail, read-only. No
    // open waits (a FIFO), and only a regular file is a database.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        flags = SQLITE_OPEN_READONLY;
    }
    if (fd < 0)
        return errno == ENOENT ? REGISTRY_ERROR_FILE_NOT_FOUND : REGISTRY_ERROR_ACCESS_DENIED;
    int regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular)
        return REGISTRY_ERROR_ACCESS_DENIED;

    int rc = sqlite3_open_v2(path, &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        long err = map_error(rc);
        db_close();
        return err;
    }
    sqlite3_busy_timeout(db, REGISTRY_BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(db, 0);
    long err = check_schema();
    if (err != REGISTRY_ERROR_SUCCESS)
        db_close();
    return err;
}

void reg_reset(void)
{
    pthread_mutex_lock(&db_lock);
    db_close();
    pthread_mutex_unlock(&db_lock);
}

static int prepare(sqlite3_stmt **st, const char *sql)
{
    return sqlite3_prepare_v2(db, sql, -1, st, nullptr);
}

// key_exists - 0 when the key row is there, else REGISTRY_ERROR_KEY_DELETED.
static long key_exists(sqlite3_int64 id)
{
    sqlite3_stmt *st = nullptr;
    int rc = prepare(&st, "SELECT 1 FROM reg_keys WHERE id = ?");
    if (rc != SQLITE_OK)
        return map_error(rc);
    sqlite3_bind_int64(st, 1, id);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc == SQLITE_ROW)
        return REGISTRY_ERROR_SUCCESS;
    return rc == SQLITE_DONE ? REGISTRY_ERROR_KEY_DELETED : map_error(rc);
}

// prepare_child - a statement whose ?1 is a parent key and ?2 a name.
static int prepare_child(sqlite3_stmt **st, const char *sql, sqlite3_int64 parent,
                         const char *name, size_t name_len)
{
    int rc = prepare(st, sql);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int64(*st, 1, parent);
    sqlite3_bind_text(*st, 2, name, static_cast<int>(name_len), SQLITE_STATIC);
    return SQLITE_OK;
}

// find_child - the id of parent's subkey of that name, 0 when absent.
static long find_child(sqlite3_int64 parent, const char *name, size_t name_len,
                       sqlite3_int64 *id)
{
    sqlite3_stmt *st = nullptr;
    int rc = prepare_child(&st, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2", parent,
                           name, name_len);
    if (rc != SQLITE_OK)
        return map_error(rc);
    rc = sqlite3_step(st);
    *id = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? REGISTRY_ERROR_SUCCESS : map_error(rc);
}

static long add_child(sqlite3_int64 parent, const char *name, size_t name_len,
                      sqlite3_int64 *id)
{
    sqlite3_stmt *st = nullptr;
    int rc = prepare_child(&st, "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)", parent, name,
                           name_len);
    if (rc != SQLITE_OK)
        return map_error(rc);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return map_error(rc);
    *id = sqlite3_last_insert_rowid(db);
    return REGISTRY_ERROR_SUCCESS;
}

// walk_path - follows subkey from the root segment by segment ("\" between
// names; empty segments are skipped). With create, missing keys are added
// and *created tells whether any was. *id is 0 when a key is missing.
static long walk_path(const char *subkey, int create, sqlite3_int64 *id, int *created)
{
    sqlite3_int64 cur = root_id;
    const char *p = subkey ? subkey : "";
    if (created)
        *created = 0;

    while (*p) {
        while (*p == '\\')
            p++;
        if (!*p)
            break;
        const char *end = strchr(p, '\\');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len > REGISTRY_MAX_KEY_NAME)
            return REGISTRY_ERROR_INVALID_PARAMETER;
        sqlite3_int64 next = 0;
        long err = find_child(cur, p, len, &next);
        if (err)
            return err;
        if (!next) {
            if (!create) {
                *id = 0;
                return REGISTRY_ERROR_SUCCESS;
            }
            err = add_child(cur, p, len, &next);
            if (err)
                return err;
            if (created)
                *created = 1;
        }
        cur = next;
        p += len;
    }
    *id = cur;
    return REGISTRY_ERROR_SUCCESS;
}

// begin, finish - one write transaction; finish commits when err is 0 and
// rolls back otherwise, and gives the result.
static long begin(void)
{
    return map_error(run_sql("BEGIN IMMEDIATE"));
}

static long finish(long err)
{
    if (err == REGISTRY_ERROR_SUCCESS) {
        int rc = run_sql("COMMIT");
        if (rc == SQLITE_OK)
            return REGISTRY_ERROR_SUCCESS;
        err = map_error(rc);
    }
    run_sql("ROLLBACK");
    return err;
}

static long open_or_create(const char *subkey, int create, reg_key **out, uint32_t *disposition)
{
    if (!out)
        return REGISTRY_ERROR_INVALID_PARAMETER;
    *out = nullptr;
    reg_key *key = static_cast<reg_key *>(fv_malloc(sizeof(*key)));
    if (!key)
        return REGISTRY_ERROR_NOT_ENOUGH_MEMORY;

    pthread_mutex_lock(&db_lock);
    sqlite3_int64 id = 0;
    int created = 0;
    long err = db_open();
    if (err == REGISTRY_ERROR_SUCCESS) {
        // A key that is there needs no write (and so opens on a read-only
        // file); a missing one is made in one transaction.
        err = walk_path(subkey, 0, &id, nullptr);
        if (create && err == REGISTRY_ERROR_SUCCESS && !id) {
            err = begin();
            if (err == REGISTRY_ERROR_SUCCESS)
                err = finish(walk_path(subkey, 1, &id, &created));
        }
        if (err == REGISTRY_ERROR_SUCCESS && !id)
            err = REGISTRY_ERROR_FILE_NOT_FOUND;
    }
    pthread_mutex_unlock(&db_lock);

    if (err != REGISTRY_ERROR_SUCCESS) {
        fv_free(key);
        return err;
    }
    key->id = id;
    if (disposition)
        *disposition = created ? REGISTRY_CREATED_NEW_KEY : REGISTRY_OPENED_EXISTING_KEY;
    *out = key;
    return REGISTRY_ERROR_SUCCESS;
}

long reg_open_key(const char *subkey, reg_key **out)
{
    return open_or_create(subkey, 0, out, nullptr);
}

long reg_create_key(const char *subkey, reg_key **out, uint32_t *disposition)
{
    return open_or_create(subkey, 1, out, disposition);
}

// copy_out - the value's bytes into the caller's buffer, with the sizes
// rules of the handset: the size when data is none, MORE_DATA when short.
static long copy_out(const void *blob, uint32_t size, void *data, uint32_t *data_len)
{
    if (!data) {
        if (data_len)
            *data_len = size;
        return REGISTRY_ERROR_SUCCESS;
    }
    uint32_t room = *data_len;
    *data_len = size;
    if (room < size)
        return REGISTRY_ERROR_MORE_DATA;
    if (size)
        memcpy(data, blob, size);
    return REGISTRY_ERROR_SUCCESS;
}

long reg_query_value(reg_key *key, const char *name, uint32_t *type, void *data,
                     uint32_t *data_len)
{
    if (!key || (data && !data_len))
        return REGISTRY_ERROR_INVALID_PARAMETER;
    sqlite3_stmt *st = nullptr;
    long err;

    pthread_mutex_lock(&db_lock);
    err = db_open();
    if (err)
        goto out;
    err = map_error(prepare(&st, "SELECT type, data FROM reg_values WHERE key = ? AND name = ?"));
    if (err)
        goto out;
    sqlite3_bind_int64(st, 1, key->id);
    sqlite3_bind_text(st, 2, name ? name : "", -1, SQLITE_STATIC);
    switch (int rc = sqlite3_step(st)) {
    case SQLITE_ROW:
        if (type)
            *type = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
        err = copy_out(sqlite3_column_blob(st, 1),
                       static_cast<uint32_t>(sqlite3_column_bytes(st, 1)), data, data_len);
        break;
    case SQLITE_DONE:
        err = key_exists(key->id);
        if (err == REGISTRY_ERROR_SUCCESS)
            err = REGISTRY_ERROR_FILE_NOT_FOUND;
        break;
    default:
        err = map_error(rc);
    }
out:
    sqlite3_finalize(st);
    pthread_mutex_unlock(&db_lock);
    return err;
}

// value_write - one write of a value of key in its own transaction: sql has
// the key as ?1 and the value's name as ?2; bind (may be none) binds the
// rest. Called with db_lock held. Returns the statement's outcome, and
// REGISTRY_ERROR_FILE_NOT_FOUND when missing_is_error and no row changed.
static long value_write(reg_key *key, const char *name, const char *sql,
                        void (*bind)(sqlite3_stmt *st, const void *ctx), const void *ctx,
                        int missing_is_error)
{
    sqlite3_stmt *st = nullptr;
    const char *n = name ? name : "";
    long err = db_open();
    if (err)
        return err;
    err = begin();
    if (err)
        return err;
    err = key_exists(key->id);
    if (err == REGISTRY_ERROR_SUCCESS)
        err = map_error(prepare_child(&st, sql, key->id, n, strlen(n)));
    if (err == REGISTRY_ERROR_SUCCESS) {
        if (bind)
            bind(st, ctx);
        err = map_error(sqlite3_step(st));
        if (err == REGISTRY_ERROR_SUCCESS && missing_is_error && sqlite3_changes(db) == 0)
            err = REGISTRY_ERROR_FILE_NOT_FOUND;
    }
    sqlite3_finalize(st);
    return finish(err);
}

struct value_data {
    uint32_t type;
    const void *data;
    uint32_t len;
};

static void bind_value(sqlite3_stmt *st, const void *ctx)
{
    static const uint8_t nothing = 0;
    const value_data *v = static_cast<const value_data *>(ctx);
    sqlite3_bind_int64(st, 3, v->type);
    sqlite3_bind_blob(st, 4, v->data ? v->data : &nothing, static_cast<int>(v->len),
                      SQLITE_STATIC);
}

long reg_set_value(reg_key *key, const char *name, uint32_t type, const void *data,
                   uint32_t data_len)
{
    // A name that the enumeration could not hand out is never stored.
    if (!key || (!data && data_len) || (name && strlen(name) > REGISTRY_MAX_VALUE_NAME))
        return REGISTRY_ERROR_INVALID_PARAMETER;
    value_data v = {type, data, data_len};
    pthread_mutex_lock(&db_lock);
    long err = value_write(key, name,
                           "INSERT INTO reg_values(key, name, type, data, seq)"
                           " VALUES(?1, ?2, ?3, ?4,"
                           "  (SELECT coalesce(max(seq), 0) + 1 FROM reg_values"
                           "   WHERE key = ?1))"
                           " ON CONFLICT(key, name) DO UPDATE"
                           " SET type = excluded.type, data = excluded.data",
                           bind_value, &v, 0);
    pthread_mutex_unlock(&db_lock);
    return err;
}

// copy_name - the name into the caller's buffer of *name_len bytes.
static long copy_name(const char *text, char *name, uint32_t *name_len)
{
    size_t len = strlen(text);
    uint32_t room = *name_len;
    *name_len = static_cast<uint32_t>(len);
    if (!name || room < len + 1)
        return REGISTRY_ERROR_MORE_DATA;
    memcpy(name, text, len + 1);
    return REGISTRY_ERROR_SUCCESS;
}

// step_indexed - runs an enumeration query of key (bound to ?1) at index
// (?2), with db_lock held: 0 with *st on its row, REGISTRY_ERROR_NO_MORE_ITEMS
// past the end, or an error. The caller finalizes *st.
static long step_indexed(reg_key *key, uint32_t index, const char *sql, sqlite3_stmt **st)
{
    long err = db_open();
    if (err)
        return err;
    err = map_error(prepare(st, sql));
    if (err)
        return err;
    sqlite3_bind_int64(*st, 1, key->id);
    sqlite3_bind_int64(*st, 2, index);
    int rc = sqlite3_step(*st);
    if (rc == SQLITE_ROW)
        return REGISTRY_ERROR_SUCCESS;
    if (rc != SQLITE_DONE)
        return map_error(rc);
    err = key_exists(key->id);
    return err ? err : REGISTRY_ERROR_NO_MORE_ITEMS;
}

static const char *column_text(sqlite3_stmt *st, int col)
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return text ? text : "";
}

long reg_enum_value(reg_key *key, uint32_t index, char *name, uint32_t *name_len,
                    uint32_t *type, void *data, uint32_t *data_len)
{
    if (!key || !name_len || (data && !data_len))
        return REGISTRY_ERROR_INVALID_PARAMETER;
    sqlite3_stmt *st = nullptr;

    pthread_mutex_lock(&db_lock);
    long err = step_indexed(key, index,
                            "SELECT name, type, data FROM reg_values WHERE key = ?1"
                            " ORDER BY seq LIMIT 1 OFFSET ?2",
                            &st);
    if (err == REGISTRY_ERROR_SUCCESS) {
        long name_err = copy_name(column_text(st, 0), name, name_len);
        if (type)
            *type = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
        err = copy_out(sqlite3_column_blob(st, 2),
                       static_cast<uint32_t>(sqlite3_column_bytes(st, 2)), data, data_len);
        if (name_err)
            err = name_err;
    }
    sqlite3_finalize(st);
    pthread_mutex_unlock(&db_lock);
    return err;
}

long reg_enum_key(reg_key *key, uint32_t index, char *name, uint32_t *name_len)
{
    if (!key || !name_len)
        return REGISTRY_ERROR_INVALID_PARAMETER;
    sqlite3_stmt *st = nullptr;

    pthread_mutex_lock(&db_lock);
    long err = step_indexed(key, index,
                            "SELECT name FROM reg_keys WHERE parent = ?1"
                            " ORDER BY name COLLATE NOCASE, id LIMIT 1 OFFSET ?2",
                            &st);
    if (err == REGISTRY_ERROR_SUCCESS)
        err = copy_name(column_text(st, 0), name, name_len);
    sqlite3_finalize(st);
    pthread_mutex_unlock(&db_lock);
    return err;
}

long reg_delete_value(reg_key *key, const char *name)
{
    if (!key)
        return REGISTRY_ERROR_INVALID_PARAMETER;
    pthread_mutex_lock(&db_lock);
    long err = value_write(key, name, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2",
                           nullptr, nullptr, 1);
    pthread_mutex_unlock(&db_lock);
    return err;
}

long reg_delete_key(const char *subkey)
{
    static const char tree_sql[] =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
        " SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id)";
    char sql[512];
    long err;
    sqlite3_int64 id = 0;

    pthread_mutex_lock(&db_lock);
    err = db_open();
    if (err)
        goto out;
    err = begin();
    if (err)
        goto out;
    err = walk_path(subkey, 0, &id, nullptr);
    if (err == REGISTRY_ERROR_SUCCESS && !id)
        err = REGISTRY_ERROR_FILE_NOT_FOUND;
    if (err == REGISTRY_ERROR_SUCCESS && id == root_id)
        err = REGISTRY_ERROR_ACCESS_DENIED;
    // Values first, then the keys, of the whole subtree.
    for (int pass = 0; pass < 2 && err == REGISTRY_ERROR_SUCCESS; pass++) {
        sqlite3_stmt *st = nullptr;
        snprintf(sql, sizeof(sql), "%s DELETE FROM %s WHERE %s IN (SELECT id FROM tree)",
                 tree_sql, pass == 0 ? "reg_values" : "reg_keys", pass == 0 ? "key" : "id");
        err = map_error(prepare(&st, sql));
        if (err == REGISTRY_ERROR_SUCCESS) {
            sqlite3_bind_int64(st, 1, id);
            err = map_error(sqlite3_step(st));
        }
        sqlite3_finalize(st);
    }
    err = finish(err);
out:
    pthread_mutex_unlock(&db_lock);
    return err;
}

long reg_close_key(reg_key *key)
{
    fv_free(key);
    return REGISTRY_ERROR_SUCCESS;
}
