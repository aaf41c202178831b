#ifndef TOLVAR_EXPORT_H
#define TOLVAR_EXPORT_H

/* Everything in libtolvar is hidden unless marked with TOLVAR_API; the
 * private members of an exported class are hidden again with TOLVAR_LOCAL. */
#if defined(__GNUC__)
#define TOLVAR_API __attribute__((visibility("default")))
#define TOLVAR_LOCAL __attribute__((visibility("hidden")))
#else
#define TOLVAR_API
#define TOLVAR_LOCAL
#endif

/* The C functions let no exception out; C++ hosts may rely on that. */
#ifdef __cplusplus
#define TOLVAR_NOEXCEPT noexcept
#else
#define TOLVAR_NOEXCEPT
#endif

#endif
