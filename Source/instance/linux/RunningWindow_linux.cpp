// JUCE's X11 layer, which it opens to code that needs the display it drives.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "instance/RunningWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace
{
struct WindowSearch
{
    ::Display* connection;
    const juce::X11Symbols* x;
    Atom processId;
};

/** The 32-bit items of a window's property, which Xlib hands over as longs; empty when it has none. */
std::vector<unsigned long> itemsOf (const WindowSearch& d, ::Window window, Atom property, Atom type,
                                    long most)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;

    if (d.x->xGetWindowProperty (d.connection, window, property, 0, most, False, type, &actualType, &format,
                                 &count, &remaining, &data) == Success &&
        data != nullptr)
    {
        if (format == 32)
        {
            const auto* first = reinterpret_cast<const unsigned long*> (data);
            items.assign (first, first + count);
        }

        d.x->xFree (data);
    }

    return items;
}

/** A top-level window of the process; popups and JUCE's hidden message window are none. */
bool isWindowOf (const WindowSearch& d, ::Window window, long id)
{
    const auto owner = itemsOf (d, window, d.processId, XA_CARDINAL, 1);
    XWindowAttributes attributes {};

    return owner.size() == 1 && owner.front() == static_cast<unsigned long> (id) &&
           d.x->xGetWindowAttributes (d.connection, window, &attributes) != 0 &&
           attributes.c_class == InputOutput && attributes.override_redirect == False;
}

/** Without a window manager's list: a child of the root window, or of a frame around it. */
::Window windowBelow (const WindowSearch& d, ::Window parent, long id, int depth)
{
    ::Window root = 0, parentsParent = 0, *children = nullptr;
    unsigned int count = 0;

    if (d.x->xQueryTree (d.connection, parent, &root, &parentsParent, &children, &count) == 0)
        return 0;

    ::Window found = 0;

    for (auto i = count; i-- > 0 && found == 0;)
    {
        if (isWindowOf (d, children[i], id))
            found = children[i];
        else if (depth > 0)
            found = windowBelow (d, children[i], id, depth - 1);
    }

    if (children != nullptr)
        d.x->xFree (children);

    return found;
}

::Window windowOf (const WindowSearch& d, ::Window root, long id)
{
    // A window manager lists the windows it manages, however deep in its frames it puts them.
    const auto clientList = d.x->xInternAtom (d.connection, "_NET_CLIENT_LIST", False);

    for (const auto client : itemsOf (d, root, clientList, XA_WINDOW, 1 << 16))
        if (isWindowOf (d, client, id))
            return client;

    return windowBelow (d, root, id, 1);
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
    const auto window = windowOf (d, root, processId);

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
