// JUCE's X11 layer, which it opens to code that needs the display it drives.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WorkArea.h"

#include <cstring>
#include <optional>

namespace
{
std::optional<long> cardinal (::Display* display, ::Window root, const char* name, long index)
{
    const auto* x = juce::X11Symbols::getInstance();
    const auto atom = x->xInternAtom (display, name, True);

    if (atom == None)
        return std::nullopt;

    const juce::XWindowSystemUtilities::GetXProperty property (display, root, atom, index, 1, false,
                                                               XA_CARDINAL);

    if (! property.success || property.actualFormat != 32 || property.numItems != 1)
        return std::nullopt;

    long value = 0;
    std::memcpy (&value, property.data, sizeof (value));
    return value;
}

/** The window manager's work area of the current desktop, in the X server's pixels. */
std::optional<juce::Rectangle<int>> windowManagersWorkArea()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return std::nullopt;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto* x = juce::X11Symbols::getInstance();
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    const long desktop = cardinal (display, root, "_NET_CURRENT_DESKTOP", 0).value_or (0);
    long area[4] {};

    for (long i = 0; i < 4; ++i)
    {
        const auto value = cardinal (display, root, "_NET_WORKAREA", desktop * 4 + i);

        if (! value)
            return std::nullopt;

        area[i] = *value;
    }

    return juce::Rectangle<int> ((int) area[0], (int) area[1], (int) area[2], (int) area[3]);
}
} // namespace

juce::Rectangle<int> workArea (const juce::Displays::Display& screen)
{
    // JUCE's X11 layer gives each screen's whole area as its user area: the panels are the window manager's.
    const auto area = windowManagersWorkArea();

    if (! area || area->isEmpty())
        return screen.userArea;

    const auto logical = juce::Desktop::getInstance().getDisplays().physicalToLogical (*area, &screen);
    const auto both = screen.userArea.getIntersection (logical);
    return both.isEmpty() ? screen.userArea : both;
}
