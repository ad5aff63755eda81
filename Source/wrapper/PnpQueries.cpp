#include "wrapper/PnpQueries.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include "wrapper/PowerShellPnp.h"
#else
#include "wrapper/UdevPnp.h"
#endif

namespace usb
{
const PnpQueries& pnp()
{
    // Never destroyed: a task left running while the process ends may still ask.
#if JUCE_WINDOWS
    static const auto& queries = *new PowerShellPnp;
#else
    static const auto& queries = *new UdevPnp;
#endif
    return queries;
}
} // namespace usb
