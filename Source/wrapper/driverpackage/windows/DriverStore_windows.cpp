#include "wrapper/driverpackage/DriverStore.h"

#include "wrapper/driverpackage/DriverPackage.h"

#include "vl/log/Logger.h"
#include "vl/windows/DeviceTree.h"
#include "vl/windows/ErrorText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <setupapi.h>

#include <juce_core/juce_core.h>

#include <fstream>
#include <sstream>
#include <system_error>

// Windows keeps each package it was given as a published INF, oemN.inf, in its own INF folder; the package
// is ours when that INF is one this program wrote.
namespace usb::driverstore
{
namespace
{
std::filesystem::path infFolder()
{
    wchar_t folder[MAX_PATH] {};
    const auto length = ::GetWindowsDirectoryW (folder, MAX_PATH);

    if (length == 0 || length >= MAX_PATH)
        return {};

    return std::filesystem::path (folder) / L"INF";
}

std::optional<std::string> readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return std::nullopt;

    std::ostringstream text;
    text << in.rdbuf();
    return in.bad() ? std::nullopt : std::optional (text.str());
}

struct Stored
{
    std::filesystem::path inf;
    std::string text;
};

std::vector<Stored> ownStored()
{
    std::vector<Stored> found;
    const auto folder = infFolder();
    std::error_code error;

    if (folder.empty())
        return found;

    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
    {
        const auto name = juce::String (entry.path().filename().wstring().c_str());

        if (! name.startsWithIgnoreCase ("oem") || ! name.endsWithIgnoreCase (".inf"))
            continue;

        if (auto text = readFile (entry.path()); text && driverpackage::isOurs (*text))
            found.push_back ({ entry.path(), std::move (*text) });
    }

    return found;
}

std::string narrowPath (const std::filesystem::path& path)
{
    return vl::windows::narrow (path.wstring());
}

} // namespace

std::optional<std::filesystem::path> packageFor (std::uint16_t vid, std::uint16_t pid)
{
    for (const auto& stored : ownStored())
        if (driverpackage::binds (stored.text, vid, pid))
            return stored.inf;

    return std::nullopt;
}

bool removeOwnPackages()
{
    bool allGone = true;

    for (const auto& stored : ownStored())
    {
        const auto name = stored.inf.filename();

        // Forced: the uninstaller removes what the program added, also while a device uses it.
        if (::SetupUninstallOEMInfW (name.c_str(), SUOI_FORCEDELETE, nullptr))
        {
            vl::log::logger().info ("Driver package {} removed from the driver store", narrowPath (name));
            continue;
        }

        const auto error = ::GetLastError();
        vl::log::logger().error ("Cannot remove driver package {} from the driver store: {}",
                                 narrowPath (name), vl::windows::errorText (error));
        allGone = false;
    }

    return allGone;
}
} // namespace usb::driverstore
