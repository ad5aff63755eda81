// JUCE's X11 layer, which it opens to code that needs the display it drives.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowHints.h"

#include "WindowIconData.h"

#include <cmath>

namespace windowhints
{
void giveLeastSize (juce::ComponentPeer& peer, juce::Point<int> leastSize)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = reinterpret_cast<::Window> (peer.getNativeHandle());

    if (display == nullptr || window == 0)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* shownOn = displays.getDisplayForRect (peer.getBounds());
    const double scale = shownOn != nullptr ? shownOn->scale : 1.0;
    const auto bounds = displays.logicalToPhysical (peer.getBounds());

    const auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x->xAllocSizeHints();

    if (hints == nullptr)
        return;

    // The position and size as JUCE gave them, so that the window manager keeps them.
    hints->flags = USPosition | USSize | PMinSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = bounds.getWidth();
    hints->height = bounds.getHeight();
    hints->min_width = (int) std::ceil (leastSize.x * scale);
    hints->min_height = (int) std::ceil (leastSize.y * scale);
    x->xSetWMNormalHints (display, window, hints);
    x->xFree (hints);
}

void giveIcon (juce::ComponentPeer& peer)
{
    peer.setIcon (
        juce::ImageCache::getFromMemory (WindowIconData::icon256_png, WindowIconData::icon256_pngSize));
}
} // namespace windowhints
