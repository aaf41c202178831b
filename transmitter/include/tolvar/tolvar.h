#ifndef TOLVAR_H
#define TOLVAR_H

/**
 * @file tolvar.h
 * The C interface of libtolvar: send X10 RF commands (On, Off, Dim, Bright)
 * through a transmitter clocked by a serial port's DTR and RTS lines.
 *
 * Typical use:
 *   tolvar_control *c = tolvar_create("tolvar.controlcm");
 *   tolvar_set_comport(c, 1);   (or tolvar_set_device(c, "/dev/serial/by-id/..."))
 *   if (tolvar_init(c) != 0) fprintf(stderr, "%s\n", tolvar_last_error(c));
 *   if (tolvar_send_command(c, 'A', 3, TOLVAR_ON, 0) != 0)
 *       fprintf(stderr, "%s\n", tolvar_last_error(c));
 *   tolvar_destroy(c);
 *
 * Every function is safe to call with any arguments: a NULL where the
 * documentation says "must not be NULL" is refused with TOLVAR_ERR_ARG.
 * Results: 0 is success; a positive number is an errno value, a negative one
 * a TOLVAR_ERR_* of tolvar/result.h. No function lets a C++ exception out.
 * Thread notes: one object belongs to one thread at a time; a send blocks the
 * calling thread for about 640 ms per frame.
 */

#include <stddef.h>

#include "tolvar/command.h"
#include "tolvar/export.h"
#include "tolvar/result.h"

#ifdef __cplusplus
extern "C" {
#endif

/** One transmitter control object. */
typedef struct tolvar_control tolvar_control;

/**
 * Creates a control object.
 * @param[in] class_name Must be "tolvar.controlcm".
 * @return The object, or NULL for any other name, for NULL, or when out of memory.
 */
TOLVAR_API tolvar_control *tolvar_create(const char *class_name) TOLVAR_NOEXCEPT;

/**
 * Closes the object's port if it is open and frees the object.
 * @param[in] control The object, or NULL (which does nothing).
 */
TOLVAR_API void tolvar_destroy(tolvar_control *control) TOLVAR_NOEXCEPT;

/**
 * @param[in] control The object.
 * @return The port number last set, or 0 when control is NULL.
 */
TOLVAR_API short tolvar_get_comport(const tolvar_control *control) TOLVAR_NOEXCEPT;

/**
 * Sets the serial port number (1 is the first port) for the next tolvar_init().
 * @param[in] control The object; NULL does nothing.
 */
TOLVAR_API void tolvar_set_comport(tolvar_control *control, short newport) TOLVAR_NOEXCEPT;

/**
 * Chooses the port by its device path instead of its number, for the next
 * tolvar_init(): "/dev/ttyUSB0", or a stable link to the adapter such as
 * "/dev/serial/by-id/usb-...". The path itself is opened, so no other adapter
 * can be opened in its place. While a path is set the port number is not used;
 * "" goes back to the number.
 * @param[in] control The object. Must not be NULL.
 * @param[in] device The path, or "". Must not be NULL.
 * @return 0; TOLVAR_ERR_PORT_OPEN while the port is open; TOLVAR_ERR_ARG for NULL.
 */
TOLVAR_API int tolvar_set_device(tolvar_control *control, const char *device) TOLVAR_NOEXCEPT;

/**
 * Opens the port at 4800,N,8,1. Until it succeeds, tolvar_exec() sends nothing.
 * @param[in] control The object. Must not be NULL.
 * @return 0, or the failure's number; tolvar_last_error() describes it.
 */
TOLVAR_API short tolvar_init(tolvar_control *control) TOLVAR_NOEXCEPT;

/**
 * Sends one X10 command, as the original control object's Exec does: its
 * arguments are not checked, and what they do not name is sent all the same,
 * with 0 returned. A house text other than one letter A to P (either case)
 * commands house N ("q", "Z", "AB", ""); a unit text is read as a lenient
 * number whose low four bits count, so "17" is unit 1, and "0", "abc" or ""
 * unit 16; a Dim or Bright percent outside 1 to 100 sends only the
 * selection and leaves *brightness as it was. Hosts that take their input
 * from a person or a file should call tolvar_send_command(), which refuses
 * all of these. Does nothing before a successful tolvar_init();
 * after tolvar_reset_com() it sends nothing and returns TOLVAR_ERR_NOT_OPEN
 * (since 1.3; earlier versions returned 0) until tolvar_init() opens the port.
 * @param[in] control The object. Must not be NULL.
 * @param[in,out] housecode House letter A to P, NUL-terminated; upper-cased in
 *                place. Must not be NULL.
 * @param[in] devicecode Unit code 1 to 16 as text. Must not be NULL. For Dim and
 *                Bright, "" sends the steps without selecting a unit first.
 * @param[in] command TOLVAR_ON, TOLVAR_OFF, TOLVAR_DIM or TOLVAR_BRIGHT; any
 *                other value sends nothing.
 * @param[in,out] brightness For Dim and Bright, the percentage 1 to 100;
 *                replaced by the number of steps sent. NULL means omitted
 *                (no steps are sent).
 * @return 0, or the failure's number; tolvar_last_error() describes it.
 */
TOLVAR_API int tolvar_exec(tolvar_control *control, char *housecode, const char *devicecode,
                           short command, short *brightness) TOLVAR_NOEXCEPT;

/**
 * Sends one X10 command, checked before anything goes out. Since 1.4.1.
 * @param[in] control The object. Must not be NULL.
 * @param[in] house The house letter, 'A' to 'P' in either case.
 * @param[in] unit The unit, 1 to 16; for TOLVAR_DIM and TOLVAR_BRIGHT also 0,
 *                which sends the steps to the unit addressed last, without
 *                selecting one first.
 * @param[in] command TOLVAR_ON, TOLVAR_OFF, TOLVAR_DIM or TOLVAR_BRIGHT.
 * @param[in] percent For TOLVAR_DIM and TOLVAR_BRIGHT 1 to 100 (eighths of
 *                the range, at least one step); 0 for TOLVAR_ON and TOLVAR_OFF.
 * @return 0 once the command went out; TOLVAR_ERR_ARG for any argument out of
 *         its range, TOLVAR_ERR_NOT_OPEN unless tolvar_init() has opened the
 *         port, or the failure's number. tolvar_last_error() says why.
 */
TOLVAR_API int tolvar_send_command(tolvar_control *control, char house, int unit, short command,
                                   int percent) TOLVAR_NOEXCEPT;

/**
 * Clocks bytes 0 to 4 of a raw frame out twice, then pauses for 600 ms.
 * @param[in] control The object. Must not be NULL.
 * @param[in] buf The frame. With fewer than 5 bytes the send fails with
 *                TOLVAR_ERR_SUBSCRIPT at the first missing byte, after the
 *                bytes before it went out; NULL fails at once the same way.
 * @return 0, or the failure's number; TOLVAR_ERR_NOT_OPEN after
 *         tolvar_reset_com() (since 1.3).
 */
TOLVAR_API int tolvar_send(tolvar_control *control, const unsigned char *buf,
                           size_t length) TOLVAR_NOEXCEPT;

/**
 * Closes the port. Later sends return TOLVAR_ERR_NOT_OPEN until tolvar_init()
 * opens it again.
 * @param[in] control The object. Must not be NULL.
 * @return 0, or the failure's number.
 */
TOLVAR_API int tolvar_reset_com(tolvar_control *control) TOLVAR_NOEXCEPT;

/**
 * @param[in] control The object, or NULL.
 * @return 1 while the port is open (after a successful tolvar_init(), until
 *         tolvar_reset_com()), 0 otherwise and for NULL. Since 1.3.
 */
TOLVAR_API int tolvar_is_open(const tolvar_control *control) TOLVAR_NOEXCEPT;

/**
 * @param[in] control The object, or NULL.
 * @return The description of the object's last failure, "" if none. Owned by
 *         the object, valid until its next call; never NULL.
 */
TOLVAR_API const char *tolvar_last_error(const tolvar_control *control) TOLVAR_NOEXCEPT;

/**
 * Writes the device path that a port number stands for now ("/dev/ttyUSB0").
 * @param[in] port The port number, 1 for the first port.
 * @param[out] buf Receives the NUL-terminated path. Must not be NULL.
 * @param[in] size The size of buf.
 * @return 0; TOLVAR_ERR_NO_PORT when no such port is present,
 *         TOLVAR_ERR_SPACE when buf is too small, TOLVAR_ERR_ARG for NULL.
 */
TOLVAR_API int tolvar_port_name(short port, char *buf, size_t size) TOLVAR_NOEXCEPT;

/**
 * Finds the number a serial device has now, so that users can name their
 * adapter by a stable link (/dev/serial/by-id/...) instead of counting ports.
 * @param[in] device A device path such as "/dev/ttyUSB0", or a link to one.
 * @param[out] port Receives the port number, 1 for the first port.
 * @return 0; a positive errno value when the path cannot be followed (2: no
 *         such file); TOLVAR_ERR_NO_PORT when it leads to no serial port of
 *         this computer; TOLVAR_ERR_ARG for NULL.
 */
TOLVAR_API int tolvar_port_number(const char *device, short *port) TOLVAR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
