/*
 * constants.h - numbers that several floors share, each written once.
 */
#ifndef FV_BASE_CONSTANTS_H
#define FV_BASE_CONSTANTS_H

/* FV_PAGE_CAPACITY - bytes of a session's page: every fetch reads into it,
 * so a body keeps at most FV_PAGE_CAPACITY - 1 bytes and the NUL. */
#define FV_PAGE_CAPACITY 131072

/* FV_VERSION_TEXT - the library's version text ("2.0.999"), defined by the
 * build from the project version in the top CMakeLists.txt. */
#ifndef FV_VERSION_TEXT
#error "FV_VERSION_TEXT comes from the build (project version in CMakeLists.txt)"
#endif

#endif /* FV_BASE_CONSTANTS_H */
