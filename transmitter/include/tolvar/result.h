#ifndef TOLVAR_RESULT_H
#define TOLVAR_RESULT_H

/*
 * Failure numbers of libtolvar. 0 is success. A positive number is the errno
 * value the system reported (13 is a missing permission, 16 a port another
 * program holds, 5 an adapter that went away); a negative one is the library's
 * own, listed here. Every failure also has a text description.
 */
enum tolvar_result {
    TOLVAR_OK = 0,
    TOLVAR_ERR_ARG = -1,       /* a NULL pointer or an argument out of range */
    TOLVAR_ERR_OVERFLOW = -2,  /* a number does not fit (a unit code beyond 16 bits) */
    TOLVAR_ERR_SUBSCRIPT = -3, /* a frame buffer lacks one of the bytes 0 to 4 */
    TOLVAR_ERR_NO_PORT = -4,   /* no serial port with that number on this computer */
    TOLVAR_ERR_SETTINGS = -5,  /* line settings text that is not "baud,parity,data,stop" */
    TOLVAR_ERR_PORT_OPEN = -6, /* the port number cannot change while the port is open */
    TOLVAR_ERR_FAIL = -7,      /* any other failure; the description says which */
    TOLVAR_ERR_SPACE = -8,     /* a caller's buffer is too small for the answer */
    TOLVAR_ERR_NOT_OPEN = -9   /* a send after the port was closed; since 1.3 */
};

#endif
