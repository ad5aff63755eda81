#include "wrapper/driverpackage/DriverStore.h"

#include "wrapper/catalog/DriverCatalog.h"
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

/** A folder of its own for one package while it is made; it goes with the object. */
class PackageFolder
{
public:
    PackageFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("sentrox-driver-package", {}, false))
    {
        created = folder.createDirectory().wasOk();
    }

    ~PackageFolder() { folder.deleteRecursively(); }

    bool exists() const { return created; }

    std::filesystem::path file (const char* name) const
    {
        return std::filesystem::path (folder.getChildFile (name).getFullPathName().toWideCharPointer());
    }

private:
    juce::File folder;
    bool created = false;

    JUCE_DECLARE_NON_COPYABLE (PackageFolder)
};

bool writeFile (const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return ! out.fail();
}
} // namespace

std::optional<std::filesystem::path> packageFor (std::uint16_t vid, std::uint16_t pid)
{
    for (const auto& stored : ownStored())
        if (driverpackage::binds (stored.text, vid, pid))
            return stored.inf;

    return std::nullopt;
}

vl::Result<std::filesystem::path, Refusal> addPackage (std::uint16_t vid, std::span<const std::uint16_t> pids)
{
    const PackageFolder folder;

    if (! folder.exists())
        return Refusal { "the driver package's folder cannot be made in the temporary folder" };

    const auto inf = folder.file (driverpackage::infName);

    if (! writeFile (inf, driverpackage::infText (vid, pids)))
        return Refusal { fmt::format ("{} cannot be written", narrowPath (inf)) };

    if (const auto signedInf = catalog::signInf (inf, folder.file (driverpackage::catalogName));
        ! signedInf.hasValue())
        return Refusal { catalog::describe (signedInf.error()) };

    wchar_t published[MAX_PATH] {};

    if (! ::SetupCopyOEMInfW (inf.c_str(), nullptr, SPOST_PATH, 0, published, MAX_PATH, nullptr, nullptr))
    {
        const auto error = ::GetLastError();

        // Its certificate vouches for nothing now; those of packages in the store stay.
        if (ownStored().empty())
            catalog::removeOwnCertificates();

        return Refusal { fmt::format ("Windows did not take the driver package into its store: {}",
                                      vl::windows::errorText (error)) };
    }

    vl::log::logger().info ("Driver package for {:04X} added to the driver store as {}", vid,
                            vl::windows::narrow (published));
    return std::filesystem::path (published);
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
