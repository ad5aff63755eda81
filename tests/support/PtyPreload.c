/* Loaded before umockdev's preload in simulated worlds. umockdev backs a serial port with a PTY, and a PTY
   has no modem lines: the serial library asks for them when it opens a port and gives up on ENOTTY. This
   answers those requests as a USB serial port would, and only where the real call refused them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>

static _Atomic int modemLines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;

int ioctl (int fd, unsigned long request, ...)
{
    static int (*next) (int, unsigned long, ...);

    if (next == NULL)
        next = (int (*) (int, unsigned long, ...)) dlsym (RTLD_NEXT, "ioctl");

    va_list args;
    va_start (args, request);
    void* argument = va_arg (args, void*);
    va_end (args);

    const int result = next (fd, request, argument);

    if (result != -1 || errno != ENOTTY || argument == NULL)
        return result;

    int* lines = (int*) argument;

    switch (request)
    {
        case TIOCMGET: *lines = modemLines; return 0;
        case TIOCMSET: modemLines = *lines; return 0;
        case TIOCMBIS: modemLines |= *lines; return 0;
        case TIOCMBIC: modemLines &= ~*lines; return 0;
        default: return result;
    }
}
