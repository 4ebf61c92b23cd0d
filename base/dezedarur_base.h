/*
 * dezedarur_base.h - what the public header of the login library shares with
 * the library's own floors: the export and format macros, the session
 * handle's type, the registration states and the notice flags. Installed
 * beside dezedarur.h, which includes it; C and C++, nothing but <stdint.h>.
 */
#ifndef DEZEDARUR_BASE_H
#define DEZEDARUR_BASE_H

#include <stdint.h>

#if defined(_WIN32)
#define DEZ_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define DEZ_EXPORT __attribute__((visibility("default")))
#else
#define DEZ_EXPORT
#endif

#if defined(__GNUC__)
#define DEZ_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define DEZ_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The session behind the host's handle; opaque to the host. */
typedef struct fv_session fv_session;

/* Registration states (DEZedarurSetRegistration, DEZedarurRegister). Only
 * these are REG_ names; the registry's value types and results are
 * REGISTRY_ names (platform/registry/registry.h). */
#define REG_OK 150
#define REG_PENDING 151
#define REG_ERROR 152
#define REG_UNREGISTERED 153

/* Notice flags of DEZedarurNotifications: what the service wants the host
 * to do next; several may be set at once. */
#define FV_NOTICE_REGISTRATION 1       /* register again */
#define FV_NOTICE_PROFILE 2            /* synchronise the profile */
#define FV_NOTICE_MESSAGE 4            /* a message waits (DEZedarurMessage) */
#define FV_NOTICE_SOFTWARE 8           /* a software update is available */
#define FV_NOTICE_LOG 32               /* upload the core log (DEZedarurCoreLogUpload) */
#define FV_NOTICE_CONFIG 64            /* fetch the configuration */
#define FV_NOTICE_ADS 128
#define FV_NOTICE_FOOTPRINT 256
#define FV_NOTICE_CACHE 1024           /* fetch the login cache */
#define FV_NOTICE_LOCAL_TEMPLATES 2048 /* synchronise the local templates */

#ifdef __cplusplus
}
#endif

#endif /* DEZEDARUR_BASE_H */
