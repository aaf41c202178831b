/*
 * A resolver that never answers for one name: preloaded into a program, it
 * makes getaddrinfo() for the name in STALLED_HOST wait for ever, as a DNS
 * server that is gone or a broken mDNS would. Every other name resolves as
 * usual.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                struct addrinfo **res) {
    static int (*real)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    const char *stalled = getenv("STALLED_HOST");
    if (node && stalled && strcmp(node, stalled) == 0) {
        for (;;) pause();
    }
    if (!real) *(void **)&real = dlsym(RTLD_NEXT, "getaddrinfo");
    return real(node, service, hints, res);
}
