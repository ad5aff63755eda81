// JUCE's X11 layer: the display is tried the way JUCE will open it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "startup/StartRefusal.h"

#include "BuildInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace startup
{
namespace
{
std::string_view variable (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

/** The tool that started the program with another user's rights than those of the session it came from
    (sudo, sudo -E, pkexec): under them, its log, its folders and its lock would be that user's, left in the
    way of the session's own next start. */
std::optional<std::string_view> elevatingTool()
{
    const struct
    {
        const char* variable;
        std::string_view tool;
    } tools[] = { { "SUDO_UID", "sudo" }, { "PKEXEC_UID", "pkexec" } };

    for (const auto& [name, tool] : tools)
    {
        const char* value = std::getenv (name);

        if (value == nullptr || *value == '\0')
            continue;

        char* end = nullptr;
        errno = 0;
        const auto uid = std::strtoul (value, &end, 10);

        if (errno != 0 || *end != '\0' || uid != static_cast<unsigned long> (::geteuid()))
            return tool;
    }

    return std::nullopt;
}

bool displayOpens (const std::string& name)
{
    auto* x = juce::X11Symbols::getInstance();

    if (! x->loadAllSymbols())
        return false;

    // As JUCE does: some servers refuse the first attempt.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (auto* display = x->xOpenDisplay (name.c_str()))
        {
            x->xCloseDisplay (display);
            return true;
        }
    }

    return false;
}

std::optional<std::string> displayProblem()
{
    const auto display = std::string (variable ("DISPLAY"));
    // JUCE's own choice where DISPLAY is not set.
    const bool opens = displayOpens (display.empty() ? ":0.0" : display);
    juce::X11Symbols::deleteInstance();

    if (opens)
        return std::nullopt;

    const auto prefix = std::string (buildinfo::name) + " needs an X display";

    if (! variable ("WAYLAND_DISPLAY").empty() || variable ("XDG_SESSION_TYPE") == "wayland")
        return prefix + ", which this Wayland session does not offer: turn on XWayland, then start it again.";

    if (display.empty())
        return prefix + ": DISPLAY is not set, and no X server answers at :0.";

    return prefix + ": no X server answers at DISPLAY=" + display + ".";
}
} // namespace

std::optional<std::string> whyItCannotStart()
{
    if (const auto tool = elevatingTool())
        return std::string (buildinfo::name) + " does not run through " + std::string (*tool) +
               ": start it as yourself; it asks for administrator rights itself where a device needs them.";

    return displayProblem();
}
} // namespace startup
