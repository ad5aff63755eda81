// desktop-standin [--panel-bottom HEIGHT] [--window-scale N] [--xft-dpi N] [--resource-dpi N]
// Plays the parts of a desktop beside its window manager that a program reads from the X server, each only
// when asked for:
// - --panel-bottom: a task bar along the bottom of the screen, a dock window that reserves its height
//   (_NET_WM_STRUT_PARTIAL), which the window manager takes out of its work area;
// - --window-scale, --xft-dpi: a settings daemon that owns _XSETTINGS_S0 and holds Gdk/WindowScalingFactor
//   and Xft/DPI (in 1024ths of a dot per inch, as the daemons give it);
// - --resource-dpi: "Xft.dpi" in the X resources (RESOURCE_MANAGER), as xrdb leaves it.
// Prints "ready" once all of it is on the server, then keeps it there until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
bool parseNumbers (const char* text, std::vector<long>& out, std::size_t count)
{
    out.clear();
    std::string rest (text);

    while (! rest.empty())
    {
        const auto comma = rest.find (',');
        const std::string item = rest.substr (0, comma);
        char* end = nullptr;
        const long value = std::strtol (item.c_str(), &end, 10);

        if (item.empty() || *end != '\0')
            return false;

        out.push_back (value);
        rest = comma == std::string::npos ? std::string() : rest.substr (comma + 1);
    }

    return out.size() == count;
}

void setCardinals (Display* display, Window window, const char* name, const std::vector<long>& values)
{
    XChangeProperty (display, window, XInternAtom (display, name, False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (values.data()),
                     static_cast<int> (values.size()));
}

void appendCard32 (std::vector<unsigned char>& out, std::uint32_t value)
{
    // Little-endian, as the blob's first byte declares.
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<unsigned char> (value >> (8 * i)));
}

void appendIntegerSetting (std::vector<unsigned char>& out, const std::string& name, std::int32_t value)
{
    out.push_back (0); // XSettingsTypeInteger
    out.push_back (0);
    out.push_back (static_cast<unsigned char> (name.size() & 0xff));
    out.push_back (static_cast<unsigned char> (name.size() >> 8));
    out.insert (out.end(), name.begin(), name.end());
    while (out.size() % 4 != 0)
        out.push_back (0);
    appendCard32 (out, 0); // last-change serial
    appendCard32 (out, static_cast<std::uint32_t> (value));
}

/** Becomes the settings daemon of screen 0, holding the given integer settings. */
bool ownSettings (Display* display, Window root, const std::vector<std::pair<std::string, long>>& settings)
{
    const Window owner = XCreateSimpleWindow (display, root, -10, -10, 1, 1, 0, 0, 0);
    std::vector<unsigned char> blob { 0, 0, 0, 0 }; // LSBFirst, then padding
    appendCard32 (blob, 1);                         // serial
    appendCard32 (blob, static_cast<std::uint32_t> (settings.size()));

    for (const auto& [name, value] : settings)
        appendIntegerSetting (blob, name, static_cast<std::int32_t> (value));

    const Atom settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    XChangeProperty (display, owner, settingsAtom, settingsAtom, 8, PropModeReplace, blob.data(),
                     static_cast<int> (blob.size()));

    const Atom selection = XInternAtom (display, "_XSETTINGS_S0", False);
    XSetSelectionOwner (display, selection, owner, CurrentTime);

    if (XGetSelectionOwner (display, selection) != owner)
        return false;

    XEvent manager {};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom (display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long> (selection);
    manager.xclient.data.l[2] = static_cast<long> (owner);
    XSendEvent (display, root, False, StructureNotifyMask, &manager);
    return true;
}

/** A dock along the bottom edge that keeps its height for itself, as a desktop's task bar does. */
void addPanel (Display* display, Window root, long height)
{
    const long width = DisplayWidth (display, DefaultScreen (display));
    const long screenHeight = DisplayHeight (display, DefaultScreen (display));
    const Window panel =
        XCreateSimpleWindow (display, root, 0, static_cast<int> (screenHeight - height),
                             static_cast<unsigned> (width), static_cast<unsigned> (height), 0, 0, 0x202020);
    const Atom dock = XInternAtom (display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*> (&dock), 1);
    // left, right, top, bottom, then the start and end of each along its edge
    setCardinals (display, panel, "_NET_WM_STRUT_PARTIAL",
                  { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1 });
    setCardinals (display, panel, "_NET_WM_STRUT", { 0, 0, 0, height });
    XMapWindow (display, panel);
}

int usage()
{
    std::fprintf (stderr, "usage: desktop-standin [--panel-bottom HEIGHT] [--window-scale N] [--xft-dpi N] "
                          "[--resource-dpi N]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    long panelHeight = 0;
    std::vector<std::pair<std::string, long>> settings;
    std::string resources;

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        std::vector<long> value;

        if (i + 1 >= argc)
            return usage();

        const char* text = argv[++i];

        if (option == "--panel-bottom" && parseNumbers (text, value, 1) && value[0] > 0)
        {
            panelHeight = value[0];
            continue;
        }
        if (option == "--window-scale" && parseNumbers (text, value, 1) && value[0] > 0)
        {
            settings.emplace_back ("Gdk/WindowScalingFactor", value[0]);
            continue;
        }
        if (option == "--xft-dpi" && parseNumbers (text, value, 1) && value[0] > 0)
        {
            settings.emplace_back ("Xft/DPI", value[0] * 1024);
            continue;
        }
        if (option == "--resource-dpi" && parseNumbers (text, value, 1) && value[0] > 0)
        {
            resources = "Xft.dpi:\t" + std::to_string (value[0]) + "\n";
            continue;
        }

        return usage();
    }

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "desktop-standin: cannot open the display\n");
        return 1;
    }

    const Window root = DefaultRootWindow (display);

    if (panelHeight > 0)
        addPanel (display, root, panelHeight);

    if (! resources.empty())
        XChangeProperty (display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (resources.data()),
                         static_cast<int> (resources.size()));

    if (! settings.empty() && ! ownSettings (display, root, settings))
    {
        std::fprintf (stderr, "desktop-standin: another settings daemon runs\n");
        return 1;
    }

    XSync (display, False);
    std::printf ("ready\n");
    std::fflush (stdout);

    for (;;)
    {
        XEvent event;
        XNextEvent (display, &event);
    }
}
