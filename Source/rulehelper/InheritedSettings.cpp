#include "rulehelper/InheritedSettings.h"

#include <csignal>
#include <initializer_list>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
/** Raises a limit to at least the value, the hard one too: root may. */
void raise (int resource, rlim_t atLeast)
{
    struct rlimit limit
    {
    };

    if (::getrlimit (resource, &limit) != 0)
        return;

    const auto below = [atLeast] (rlim_t value) { return value != RLIM_INFINITY && value < atLeast; };

    if (! below (limit.rlim_cur) && ! below (limit.rlim_max))
        return;

    if (below (limit.rlim_max))
        limit.rlim_max = atLeast;

    if (below (limit.rlim_cur))
        limit.rlim_cur = atLeast;

    ::setrlimit (resource, &limit);
}
} // namespace

void resetInheritedSettings()
{
    ::umask (022);

    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    // Numbers that are no signal, or that may not be changed, are refused one by one and stay as they are.
    for (int signal = 1; signal < NSIG; ++signal)
        std::signal (signal, SIG_DFL);

    // A limit that could not be lifted (a run without root's rights) makes a write fail with an error,
    // never end the run; nobody reading the answer any more is no reason to stop halfway either.
    std::signal (SIGXFSZ, SIG_IGN);
    std::signal (SIGPIPE, SIG_IGN);

    for (const auto resource :
         { RLIMIT_FSIZE, RLIMIT_CPU, RLIMIT_AS, RLIMIT_DATA, RLIMIT_RTTIME, RLIMIT_NPROC })
        raise (resource, RLIM_INFINITY);

    raise (RLIMIT_STACK, rlim_t { 8 } << 20);
    raise (RLIMIT_NOFILE, 1024);
}
