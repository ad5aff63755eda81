#include "wrapper/PnpQueries.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include "wrapper/windows/PowerShellPnp.h"
#else
#include "wrapper/linux/UdevPnp.h"
#endif

#include <atomic>

namespace usb
{
namespace
{
std::atomic<const PnpQueries*> queriesForTests { nullptr };
} // namespace

void overridePnpForTests (const PnpQueries* queries)
{
    queriesForTests = queries;
}

const PnpQueries& pnp()
{
    if (const auto* replaced = queriesForTests.load())
        return *replaced;

        // Never destroyed: a task left running while the process ends may still ask.
#if JUCE_WINDOWS
    static const auto& queries = *new PowerShellPnp;
#else
    static const auto& queries = *new UdevPnp;
#endif
    return queries;
}
} // namespace usb
