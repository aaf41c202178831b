#ifndef TOLVAR_EXPORT_H
#define TOLVAR_EXPORT_H

/* Everything in libtolvar is hidden unless marked with TOLVAR_API. */
#if defined(__GNUC__)
#define TOLVAR_API __attribute__((visibility("default")))
#else
#define TOLVAR_API
#endif

/* The C functions let no exception out; C++ hosts may rely on that. */
#ifdef __cplusplus
#define TOLVAR_NOEXCEPT noexcept
#else
#define TOLVAR_NOEXCEPT
#endif

#endif
