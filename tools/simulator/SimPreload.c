/* Loaded before umockdev's preload in simulated worlds.
   umockdev backs a serial port with a PTY, and a PTY has no modem lines: the serial library asks for them
   when it opens a port and gives up on ENOTTY. This answers those requests as a USB serial port would, and
   only where the real call refused them.
   udev's rules directory is part of the simulated computer too: with SIM_UDEV_RULES_DIR set, paths below
   /etc/udev/rules.d lead there, so that a driver installed in a simulation never reaches the real udev. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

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

static const char rulesDirectory[] = "/etc/udev/rules.d";

/* The path to use instead of this one, in buffer, or the path itself. */
static const char* redirected (const char* path, char* buffer, size_t size)
{
    const char* target = getenv ("SIM_UDEV_RULES_DIR");
    const size_t length = sizeof rulesDirectory - 1;

    if (path == NULL || target == NULL || *target == '\0' || strncmp (path, rulesDirectory, length) != 0 ||
        (path[length] != '\0' && path[length] != '/'))
        return path;

    const int written = snprintf (buffer, size, "%s%s", target, path + length);
    return written > 0 && (size_t) written < size ? buffer : path;
}

#define NEXT(name, ...)                                                                                      \
    static __typeof__ (name)* next;                                                                          \
    if (next == NULL)                                                                                        \
        next = (__typeof__ (name)*) dlsym (RTLD_NEXT, #name);                                                \
    char buffer[PATH_MAX];                                                                                   \
    path = redirected (path, buffer, sizeof buffer);                                                         \
    return next (__VA_ARGS__)

/* open's mode argument is there only when it may make a file. */
static mode_t modeOf (int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg (args, mode_t) : 0;
}

int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    NEXT (open, path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    NEXT (open64, path, flags, mode);
}

int openat (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    NEXT (openat, directory, path, flags, mode);
}

int openat64 (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    NEXT (openat64, directory, path, flags, mode);
}

int __open_2 (const char* path, int flags)
{
    NEXT (__open_2, path, flags);
}

int __open64_2 (const char* path, int flags)
{
    NEXT (__open64_2, path, flags);
}

int stat (const char* path, struct stat* result)
{
    NEXT (stat, path, result);
}

int stat64 (const char* path, struct stat64* result)
{
    NEXT (stat64, path, result);
}

int lstat (const char* path, struct stat* result)
{
    NEXT (lstat, path, result);
}

int lstat64 (const char* path, struct stat64* result)
{
    NEXT (lstat64, path, result);
}

int fstatat (int directory, const char* path, struct stat* result, int flags)
{
    NEXT (fstatat, directory, path, result, flags);
}

int fstatat64 (int directory, const char* path, struct stat64* result, int flags)
{
    NEXT (fstatat64, directory, path, result, flags);
}
