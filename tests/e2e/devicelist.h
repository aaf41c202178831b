/* Whether `canonical` (a realpath) is one of the devices in `list`, paths
 * separated by ':', each named however it likes (a by-id link, say): the
 * one reading of the preloaded devices' environment lists. */

#ifndef DEVICELIST_H
#define DEVICELIST_H

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int in_device_list(const char *list, const char *canonical) {
    char copy[PATH_MAX * 4];
    snprintf(copy, sizeof copy, "%s", list);
    char *save = NULL;
    for (char *item = strtok_r(copy, ":", &save); item; item = strtok_r(NULL, ":", &save)) {
        char device[PATH_MAX];
        if (realpath(item, device) && strcmp(device, canonical) == 0) return 1;
    }
    return 0;
}

#endif
