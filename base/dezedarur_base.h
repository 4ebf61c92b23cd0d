/*
 * dezedarur_base.h - what the public header of the login library shares with
 * the library's own floors: the export and format macros, the session
 * handle's type and the registration states. Installed beside dezedarur.h,
 * which includes it; C and C++, nothing but <stdint.h>.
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

#ifdef __cplusplus
}
#endif

#endif /* DEZEDARUR_BASE_H */
