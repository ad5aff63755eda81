// JUCE's X11 layer, which it opens to code that needs the display it drives.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "instance/RunningWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct WindowSearch
{
    ::Display* connection;
    const juce::X11Symbols* x;
    Atom processId;
};

long processOf (const WindowSearch& d, ::Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (d.x->xGetWindowProperty (d.connection, window, d.processId, 0, 1, False, XA_CARDINAL, &type, &format,
                                 &count, &remaining, &data) != Success ||
        data == nullptr)
        return 0;

    // Xlib hands 32-bit items over as longs.
    const long id = (format == 32 && count == 1) ? *reinterpret_cast<const long*> (data) : 0;
    d.x->xFree (data);
    return id;
}

/** A top-level window of the process below parent: a child of the root window, or of a window manager's
    frame around it. Popups and JUCE's hidden message window are no such window. */
::Window windowOf (const WindowSearch& d, ::Window parent, long id, int depth)
{
    ::Window root = 0, parentsParent = 0, *children = nullptr;
    unsigned int count = 0;

    if (d.x->xQueryTree (d.connection, parent, &root, &parentsParent, &children, &count) == 0)
        return 0;

    ::Window found = 0;

    for (auto i = count; i-- > 0 && found == 0;)
    {
        XWindowAttributes attributes {};

        if (d.x->xGetWindowAttributes (d.connection, children[i], &attributes) == 0)
            continue;

        if (processOf (d, children[i]) == id && attributes.c_class == InputOutput &&
            attributes.override_redirect == False)
            found = children[i];
        else if (depth > 0)
            found = windowOf (d, children[i], id, depth - 1);
    }

    if (children != nullptr)
        d.x->xFree (children);

    return found;
}
} // namespace

bool bringRunningWindowForward (long processId)
{
    auto* connection = juce::XWindowSystem::getInstance()->getDisplay();

    if (connection == nullptr || processId <= 0)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto* x = juce::X11Symbols::getInstance();
    const WindowSearch d { connection, x, x->xInternAtom (connection, "_NET_WM_PID", False) };
    const auto root = x->xDefaultRootWindow (connection);
    const auto window = windowOf (d, root, processId, 1);

    if (window == 0)
        return false;

    // A request as a pager makes it, which window managers grant without their focus-stealing guard.
    XEvent activate {};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = window;
    activate.xclient.message_type = x->xInternAtom (connection, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = 2;
    activate.xclient.data.l[1] = CurrentTime;
    x->xSendEvent (connection, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
    // Without a window manager, and for a minimised window, mapping it raised does the same.
    x->xMapRaised (connection, window);
    x->xSync (connection, False);
    return true;
}
