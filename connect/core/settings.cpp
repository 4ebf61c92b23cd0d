// Settings from the environment, each read once, with built-in defaults.
#include "connect/core/settings.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The texts are kept in fixed storage: settings are read before anything
// else may allocate, and they must outlive every session.
struct settings_store {
    struct fv_settings values;
    char registry_file[4096];
    char temp_root[4096];
};

static settings_store store;
static pthread_once_t settings_once = PTHREAD_ONCE_INIT;

// env_text - the variable's value when it is set and not empty, else none.
static const char *env_text(const char *name)
{
    const char *value = getenv(name);
    return value && *value ? value : nullptr;
}

static void copy_text(char *dst, size_t dst_size, const char *src)
{
    snprintf(dst, dst_size, "%s", src);
}

static void default_registry_file(char *dst, size_t dst_size)
{
    const char *state = env_text("XDG_STATE_HOME");
    if (state) {
        snprintf(dst, dst_size, "%s/DEZedarur/registry.db", state);
        return;
    }
    const char *home = env_text("HOME");
    snprintf(dst, dst_size, "%s/.local/state/DEZedarur/registry.db", home ? home : ".");
}

static void settings_read(void)
{
    settings_store *s = &store;
    const char *v;

    if ((v = env_text("FV_REGISTRY")))
        copy_text(s->registry_file, sizeof(s->registry_file), v);
    else
        default_registry_file(s->registry_file, sizeof(s->registry_file));

    if ((v = env_text("FV_TEMP")) || (v = env_text("TMPDIR")))
        copy_text(s->temp_root, sizeof(s->temp_root), v);
    else
        copy_text(s->temp_root, sizeof(s->temp_root), "/tmp");
    // "/tmp/" and "/tmp" name the same root; paths are joined with "/".
    size_t n = strlen(s->temp_root);
    while (n > 1 && s->temp_root[n - 1] == '/')
        s->temp_root[--n] = '\0';

    s->values.registry_file = s->registry_file;
    s->values.temp_root = s->temp_root;
}

const struct fv_settings *settings(void)
{
    pthread_once(&settings_once, settings_read);
    return &store.values;
}

void settings_reload(void)
{
    pthread_once(&settings_once, settings_read);
    settings_read();
}
