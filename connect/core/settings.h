/*
 * settings.h - every setting of the library, read once per process from the
 * environment ("FV_..."), each with a built-in default. The README holds the
 * table of all of them.
 */
#ifndef FV_CORE_SETTINGS_H
#define FV_CORE_SETTINGS_H

struct fv_settings {
    const char *registry_file; /* FV_REGISTRY: the registry database */
    const char *temp_root;     /* FV_TEMP: where the handset's \TEMP lives */
};

/* settings - the process's settings, read from the environment on the first
 * call. Never none; the texts live until the process ends. */
const struct fv_settings *settings(void);

/* settings_reload - reads the environment again. For tests that change a
 * setting; not safe while another thread reads the settings. */
void settings_reload(void);

#endif /* FV_CORE_SETTINGS_H */
