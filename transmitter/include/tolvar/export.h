#ifndef TOLVAR_EXPORT_H
#define TOLVAR_EXPORT_H

/* Everything in libtolvar is hidden unless marked with TOLVAR_API. */
#if defined(__GNUC__)
#define TOLVAR_API __attribute__((visibility("default")))
#else
#define TOLVAR_API
#endif

#endif
