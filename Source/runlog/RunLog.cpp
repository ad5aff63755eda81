#include "runlog/RunLog.h"

#include "Product.h"
#include "vl/log/Logger.h"
#include "wrapper/DfuWrapper.h"
#include "wrapper/EspWrapper.h"

#include <fmt/format.h>

#include <cstdlib>

namespace runlog
{
namespace
{
/** "2027-01-05 07:12:13 +01:00": what the user's clock said, and how it maps onto any other ("+00:00"
    rather than ISO's "Z", which a reader may not know). */
std::string localTimeWithOffset (const juce::Time& time)
{
    const auto offset = time.getUTCOffsetSeconds();
    const auto minutes = std::abs (offset) / 60;
    return fmt::format ("{} {}{:02}:{:02}", time.formatted ("%Y-%m-%d %H:%M:%S").toStdString(),
                        offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}
} // namespace

void logStart (const juce::String& programName, const juce::String& version)
{
    vl::log::logger().info ("{} {} starting on {}, {}", programName.toStdString(), version.toStdString(),
                            localTimeWithOffset (juce::Time::getCurrentTime()), systemName());
}

void logPackageVersions()
{
    const auto& model = product::current();
    vl::log::logger().info ("Firmware package for the {}: main firmware {}, wireless module {}", model.name,
                            dfu::getVersionInfo().value_or ("missing"),
                            esp::getVersionInfo().value_or ("missing"));
}
} // namespace runlog
