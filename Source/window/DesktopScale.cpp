#include "DesktopScale.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double baseDpi = 96.0;
constexpr int largestScale = 8;

std::optional<DesktopScale> fromDpi (double dpi, const char* source)
{
    // Quarter steps keep the pictures' pixels whole on the usual settings (120, 144, 192 dots per inch).
    // Below the base, the fonts get smaller but the window does not.
    const double factor = std::round (dpi / baseDpi * 4.0) / 4.0;

    if (factor > largestScale)
        return std::nullopt;

    return DesktopScale { std::max (1.0, factor), source };
}

std::optional<double> resourceDpi (const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();

        if (name == "Xft.dpi" && line.contains (":"))
        {
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

            if (value.containsOnly ("0123456789.") && value.isNotEmpty())
                return value.getDoubleValue();
        }
    }

    return std::nullopt;
}
} // namespace

std::optional<DesktopScale> chooseDesktopScale (const DesktopScaleSettings& settings)
{
    // GTK takes only a whole number here and ignores anything else.
    const auto gdk = settings.gdkScale.trim();

    if (gdk.isNotEmpty() && gdk.containsOnly ("0123456789") && gdk.length() <= 2)
    {
        const int factor = gdk.getIntValue();

        if (factor >= 1 && factor <= largestScale)
            return DesktopScale { (double) factor, "GDK_SCALE" };
    }

    if (settings.windowScalingFactor && *settings.windowScalingFactor >= 1 &&
        *settings.windowScalingFactor <= largestScale)
        return DesktopScale { (double) *settings.windowScalingFactor, "Gdk/WindowScalingFactor" };

    if (settings.xftDpiIn1024ths && *settings.xftDpiIn1024ths > 0)
        return fromDpi (*settings.xftDpiIn1024ths / 1024.0, "Xft/DPI");

    if (const auto dpi = resourceDpi (settings.resources))
        return fromDpi (*dpi, "Xft.dpi");

    return std::nullopt;
}
