/* Loaded before umockdev's preload in simulated worlds.
   umockdev backs a serial port with a PTY, and a PTY has no modem lines: the serial library asks for them
   when it opens a port and gives up on ENOTTY. This answers those requests as a USB serial port would, and
   only where the real call refused them.
   The system's files that installing a driver touches are part of the simulated computer too, and never
   the real ones: paths below /etc/udev/rules.d lead to SIM_UDEV_RULES_DIR, those below /run/udev/rules.d to
   SIM_UDEV_RUNTIME_RULES_DIR, those below /usr/lib/udev/rules.d and /lib/udev/rules.d (where a package puts
   its rules) to SIM_UDEV_SYSTEM_RULES_DIR, the access-rule helper's lock /run/sentrox-access-rule.lock to
   a file beside the simulated rules directory (its path and ".lock"), and the programs /usr/bin/pkexec,
   /usr/bin/udevadm and /bin/udevadm to SIM_PKEXEC and SIM_UDEVADM (stand-ins); where one is not set, its path
   leads nowhere. With SIM_UDEV_RULES_READ_ONLY set, this process may read the rules directory but not write
   it, as a desktop user; root's view (a stand-in pkexec's) goes without it. The simulation is the computer's,
   not the environment's: a program started with an environment of its own (env -i, as pkexec is) still finds
   the simulated system programs, and those programs are started in the simulated world whatever environment
   they were given. */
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
#include <unistd.h>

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

struct Mapping
{
    const char* path;
    const char* variable;
    int below;          /* paths below it too, as for a folder */
    const char* suffix; /* added to the variable's path */
};

static const struct Mapping mappings[] = {
    { "/etc/udev/rules.d", "SIM_UDEV_RULES_DIR", 1, NULL },
    { "/run/udev/rules.d", "SIM_UDEV_RUNTIME_RULES_DIR", 1, NULL },
    { "/usr/lib/udev/rules.d", "SIM_UDEV_SYSTEM_RULES_DIR", 1, NULL },
    { "/lib/udev/rules.d", "SIM_UDEV_SYSTEM_RULES_DIR", 1, NULL },
    { "/usr/bin/pkexec", "SIM_PKEXEC", 0, NULL },
    { "/usr/bin/udevadm", "SIM_UDEVADM", 0, NULL },
    { "/bin/udevadm", "SIM_UDEVADM", 0, NULL },
    { "/run/sentrox-access-rule.lock", "SIM_UDEV_RULES_DIR", 0, ".lock" },
};

/* What makes the simulated world, as this process found it when it was loaded. */
static const char* const worldVariables[] = { "LD_PRELOAD",
                                              "UMOCKDEV_DIR",
                                              "SIM_UDEV_RULES_DIR",
                                              "SIM_UDEV_RUNTIME_RULES_DIR",
                                              "SIM_UDEV_SYSTEM_RULES_DIR",
                                              "SIM_UDEVADM",
                                              "SIM_PKEXEC" };
enum
{
    worldVariableCount = sizeof worldVariables / sizeof worldVariables[0]
};
static char* worldAtLoad[worldVariableCount];

__attribute__ ((constructor)) static void keepTheWorld (void)
{
    for (size_t i = 0; i < worldVariableCount; ++i)
    {
        const char* value = getenv (worldVariables[i]);
        worldAtLoad[i] = value != NULL ? strdup (value) : NULL;
    }
}

/* A variable of the world: as this process has it now, or else as it had it when it was loaded. */
static const char* worldVariable (const char* name)
{
    const char* value = getenv (name);

    for (size_t i = 0; value == NULL && i < worldVariableCount; ++i)
        if (strcmp (name, worldVariables[i]) == 0)
            value = worldAtLoad[i];

    return value;
}

static const char nowhere[] = "/nonexistent/sentrox-simulation";

/* The mapping the path falls under, or none. */
static const struct Mapping* mappingOf (const char* path)
{
    if (path == NULL)
        return NULL;

    for (size_t i = 0; i < sizeof mappings / sizeof mappings[0]; ++i)
    {
        const size_t length = strlen (mappings[i].path);

        if (strncmp (path, mappings[i].path, length) == 0 &&
            (path[length] == '\0' || (mappings[i].below && path[length] == '/')))
            return &mappings[i];
    }

    return NULL;
}

/* The path to use instead of this one, in buffer, or the path itself. */
static const char* redirected (const char* path, char* buffer, size_t size)
{
    const struct Mapping* mapping = mappingOf (path);

    if (mapping == NULL)
        return path;

    const char* target = worldVariable (mapping->variable);

    if (target == NULL || *target == '\0')
        target = nowhere;

    const int written =
        snprintf (buffer, size, "%s%s%s", target, mapping->suffix != NULL ? mapping->suffix : "",
                  path + strlen (mapping->path));
    return written > 0 && (size_t) written < size ? buffer : nowhere;
}

/* Whether this process is the desktop user who may not change the rules directory. */
static int refusesWrite (const char* path, int writing)
{
    const struct Mapping* mapping = mappingOf (path);
    const char* readOnly = getenv ("SIM_UDEV_RULES_READ_ONLY");
    return writing && mapping == &mappings[0] && readOnly != NULL && *readOnly != '\0';
}

static int opensForWriting (int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

#define NEXT(name, ...)                                                                                      \
    static __typeof__ (name)* next;                                                                          \
    if (next == NULL)                                                                                        \
        next = (__typeof__ (name)*) dlsym (RTLD_NEXT, #name);                                                \
    char buffer[PATH_MAX];                                                                                   \
    path = redirected (path, buffer, sizeof buffer);                                                         \
    return next (__VA_ARGS__)

#define REFUSE_WRITE(original, writing)                                                                      \
    if (refusesWrite (original, writing))                                                                    \
    {                                                                                                        \
        errno = EACCES;                                                                                      \
        return -1;                                                                                           \
    }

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
    REFUSE_WRITE (path, opensForWriting (flags));
    NEXT (open, path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    REFUSE_WRITE (path, opensForWriting (flags));
    NEXT (open64, path, flags, mode);
}

int openat (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    REFUSE_WRITE (path, opensForWriting (flags));
    NEXT (openat, directory, path, flags, mode);
}

int openat64 (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeOf (flags, args);
    va_end (args);
    REFUSE_WRITE (path, opensForWriting (flags));
    NEXT (openat64, directory, path, flags, mode);
}

int __open_2 (const char* path, int flags)
{
    REFUSE_WRITE (path, opensForWriting (flags));
    NEXT (__open_2, path, flags);
}

int __open64_2 (const char* path, int flags)
{
    REFUSE_WRITE (path, opensForWriting (flags));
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

int access (const char* path, int mode)
{
    REFUSE_WRITE (path, mode & W_OK);
    NEXT (access, path, mode);
}

int faccessat (int directory, const char* path, int mode, int flags)
{
    REFUSE_WRITE (path, mode & W_OK);
    NEXT (faccessat, directory, path, mode, flags);
}

int euidaccess (const char* path, int mode)
{
    REFUSE_WRITE (path, mode & W_OK);
    NEXT (euidaccess, path, mode);
}

int eaccess (const char* path, int mode)
{
    REFUSE_WRITE (path, mode & W_OK);
    NEXT (eaccess, path, mode);
}

/* Whether the program is one of the simulated system programs. */
static int isSimulatedProgram (const char* path)
{
    const struct Mapping* mapping = mappingOf (path);
    return mapping != NULL && ! mapping->below && mapping->suffix == NULL;
}

/* The environment with the world's variables added where it lacks them, in storage that the exec either
   replaces or, when it fails, leaves for the caller's next try: it is small and never freed. */
static char* const* withTheWorld (char* const envp[])
{
    size_t given = 0;

    while (envp != NULL && envp[given] != NULL)
        ++given;

    char** result = calloc (given + worldVariableCount + 1, sizeof (char*));

    if (result == NULL)
        return envp;

    size_t count = 0;

    for (; count < given; ++count)
        result[count] = envp[count];

    for (size_t i = 0; i < worldVariableCount; ++i)
    {
        const size_t length = strlen (worldVariables[i]);
        const char* value = worldVariable (worldVariables[i]);
        int present = 0;

        for (size_t j = 0; j < given && ! present; ++j)
            present = strncmp (envp[j], worldVariables[i], length) == 0 && envp[j][length] == '=';

        if (present || value == NULL)
            continue;

        char* entry = malloc (length + strlen (value) + 2);

        if (entry == NULL)
            continue;

        sprintf (entry, "%s=%s", worldVariables[i], value);
        result[count++] = entry;
    }

    return result;
}

/* The programs the updater and its helper start: through JUCE's child process (execvp), env (execvp) and
   the helper's own execve. */
int execve (const char* path, char* const argv[], char* const envp[])
{
    if (isSimulatedProgram (path))
        envp = withTheWorld (envp);

    NEXT (execve, path, argv, envp);
}

int execv (const char* path, char* const argv[])
{
    if (isSimulatedProgram (path))
        return execve (path, argv, environ);

    NEXT (execv, path, argv);
}

int execvp (const char* path, char* const argv[])
{
    // A simulated program's path is a full one: no search on the PATH to do.
    if (isSimulatedProgram (path))
        return execve (path, argv, environ);

    NEXT (execvp, path, argv);
}
