/* The C interface, compiled as C: proves the header is valid C and that every
 * refusal comes back as a number and a message, never a crash. It opens no
 * port: port 0 is refused before any device is looked at. */

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tolvar/tolvar.h"

static int failures = 0;

#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

int main(void) {
    tolvar_control *c;
    char house[] = "c";
    char path[64];
    short brightness = 50;
    const unsigned char frame[] = {0xD5, 0xAA, 0x60, 0x00, 0xAD};

    CHECK(tolvar_create(NULL) == NULL);
    CHECK(tolvar_create("tolvar.other") == NULL);
    CHECK(tolvar_create("TOLVAR.CONTROLCM") == NULL);
    c = tolvar_create("tolvar.controlcm");
    CHECK(c != NULL);
    if (!c) return 1;

    CHECK(tolvar_get_comport(c) == 0);
    CHECK(strcmp(tolvar_last_error(c), "") == 0);

    /* Before a successful init nothing is sent and nothing changes. */
    CHECK(tolvar_exec(c, house, "1", TOLVAR_BRIGHT, &brightness) == TOLVAR_OK);
    CHECK(strcmp(house, "c") == 0);
    CHECK(brightness == 50);

    tolvar_set_comport(c, 0);
    CHECK(tolvar_get_comport(c) == 0);
    CHECK(tolvar_init(c) == TOLVAR_ERR_NO_PORT);
    CHECK(strcmp(tolvar_last_error(c), "no serial port 0 on this computer") == 0);
    CHECK(tolvar_exec(c, house, "1", TOLVAR_ON, NULL) == TOLVAR_OK);
    CHECK(strcmp(house, "c") == 0);

    /* NULLs are refused with a number and a message. */
    CHECK(tolvar_exec(c, NULL, "1", TOLVAR_ON, NULL) == TOLVAR_ERR_ARG);
    CHECK(strlen(tolvar_last_error(c)) > 0);
    CHECK(tolvar_exec(c, house, NULL, TOLVAR_ON, NULL) == TOLVAR_ERR_ARG);
    CHECK(tolvar_exec(NULL, house, "1", TOLVAR_ON, NULL) == TOLVAR_ERR_ARG);
    CHECK(tolvar_init(NULL) == TOLVAR_ERR_ARG);
    /* The checked entry refuses what tolvar_exec would send elsewhere. */
    CHECK(tolvar_send_command(c, 'A', 17, TOLVAR_ON, 0) == TOLVAR_ERR_ARG);
    CHECK(strcmp(tolvar_last_error(c), "Unit 17 is not a unit from 1 to 16.") == 0);
    CHECK(tolvar_send_command(c, 'A', 1, TOLVAR_ON, 0) == TOLVAR_ERR_NOT_OPEN);
    CHECK(tolvar_send_command(NULL, 'A', 1, TOLVAR_ON, 0) == TOLVAR_ERR_ARG);
    CHECK(tolvar_send(NULL, frame, sizeof frame) == TOLVAR_ERR_ARG);
    CHECK(tolvar_send(c, NULL, 5) == TOLVAR_ERR_SUBSCRIPT);
    CHECK(strstr(tolvar_last_error(c), "Subscript out of range") != NULL);
    CHECK(tolvar_reset_com(NULL) == TOLVAR_ERR_ARG);
    CHECK(tolvar_reset_com(c) == TOLVAR_OK);
    CHECK(tolvar_is_open(c) == 0);
    CHECK(tolvar_is_open(NULL) == 0);
    CHECK(strcmp(tolvar_last_error(NULL), "") == 0);
    CHECK(tolvar_get_comport(NULL) == 0);
    tolvar_set_comport(NULL, 1);

    /* By path, the real port opens exactly that path: one that is not there
       fails with ENOENT and its name, and touches no device. */
    CHECK(tolvar_set_device(c, "/nonexistent/serial/by-id/rotavue-smoke") == TOLVAR_OK);
    CHECK(tolvar_init(c) == ENOENT);
    CHECK(strstr(tolvar_last_error(c), "/nonexistent/serial/by-id/rotavue-smoke") != NULL);
    CHECK(tolvar_set_device(c, NULL) == TOLVAR_ERR_ARG);
    CHECK(tolvar_set_device(c, "") == TOLVAR_OK);

    CHECK(tolvar_port_name(0, path, sizeof path) == TOLVAR_ERR_NO_PORT);
    CHECK(tolvar_port_name(1, NULL, 10) == TOLVAR_ERR_ARG);
    CHECK(tolvar_port_name(32767, path, sizeof path) == TOLVAR_ERR_NO_PORT);

    tolvar_destroy(c);
    tolvar_destroy(NULL);

    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("capi_smoke: all checks passed\n");
    return 0;
}
