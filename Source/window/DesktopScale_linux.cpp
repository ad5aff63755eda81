// JUCE's X11 layer, which it opens to code that needs the display it drives.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DesktopScale.h"

#include "vl/log/Logger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
std::optional<int> integerSetting (const juce::XWindowSystemUtilities::XSettings* settings, const char* name)
{
    if (settings == nullptr)
        return std::nullopt;

    const auto setting = settings->getSetting (name);

    if (setting.type != juce::XWindowSystemUtilities::XSetting::Type::integer)
        return std::nullopt;

    return setting.integerValue;
}

juce::String xResources (::Display* display)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto* x = juce::X11Symbols::getInstance();
    const auto atom = x->xInternAtom (display, "RESOURCE_MANAGER", True);

    if (atom == None)
        return {};

    const juce::XWindowSystemUtilities::GetXProperty property (
        display, x->xRootWindow (display, x->xDefaultScreen (display)), atom, 0, 1 << 16, false, XA_STRING);

    if (! property.success || property.actualFormat != 8 || property.data == nullptr)
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (property.data), (int) property.numItems);
}

DesktopScaleSettings readSettings()
{
    DesktopScaleSettings settings;
    const char* gdkScale = std::getenv ("GDK_SCALE");
    settings.gdkScale = gdkScale != nullptr ? juce::String::fromUTF8 (gdkScale) : juce::String();

    auto* windowSystem = juce::XWindowSystem::getInstance();

    if (auto* display = windowSystem->getDisplay())
    {
        const auto* daemon = windowSystem->getXSettings();
        settings.windowScalingFactor = integerSetting (daemon, "Gdk/WindowScalingFactor");
        settings.xftDpiIn1024ths = integerSetting (daemon, "Xft/DPI");
        settings.resources = xResources (display);
    }

    return settings;
}
} // namespace

void applyDesktopScale()
{
    const auto wanted = chooseDesktopScale (readSettings());

    if (! wanted)
        return;

    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const double already = primary != nullptr ? primary->scale : 1.0;
    vl::log::logger().info ("Desktop scale {} (from {}); JUCE scales by {}", wanted->factor,
                            wanted->source.toStdString(), already);

    if (! juce::approximatelyEqual (wanted->factor, already) && already > 0.0)
        juce::Desktop::getInstance().setGlobalScaleFactor ((float) (wanted->factor / already));
}
