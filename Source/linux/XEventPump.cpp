// JUCE's X11 layer, which it opens to code that needs the display it drives.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XEventPump.h"

namespace
{
::Display* jucesDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

unsigned long internWakeAtom()
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xInternAtom (display, "SENTROX_UPDATER_WAKE", False);
}
} // namespace

XEventPump::XEventPump (juce::Component& w)
    : window (w), wakeAtom (internWakeAtom()), refresh (&w, [this] { handOn(); })
{
}

void XEventPump::handOn()
{
    // Every tenth refresh: a close request waits a sixth of a second at most, for next to no work.
    if (++refreshes % refreshesPerLook != 0)
        return;

    auto* display = jucesDisplay();
    auto* peer = window.getPeer();

    if (display == nullptr || peer == nullptr || wakeAtom == 0)
        return;

    const auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what is queued already: reading the socket here would itself take events past JUCE's callback.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = reinterpret_cast<::Window> (peer->getNativeHandle());
    wake.xclient.message_type = wakeAtom;
    wake.xclient.format = 32;
    x->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
    x->xFlush (display);
}
