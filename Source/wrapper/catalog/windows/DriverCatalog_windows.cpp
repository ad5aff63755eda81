#include "wrapper/catalog/Catalog.h"
#include "wrapper/catalog/DriverCatalog.h"
#include "wrapper/catalog/windows/OneTimeSigner.h"
#include "wrapper/catalog/windows/OwnCertificates.h"

#include "vl/log/Logger.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

namespace usb::catalog
{
namespace
{
std::optional<der::Bytes> readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return std::nullopt;
    der::Bytes bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    if (in.bad())
        return std::nullopt;
    return bytes;
}

/** The path as UTF-8: the narrow form of a path with a name outside the code page would throw. */
std::string text (const std::filesystem::path& path)
{
    const auto utf8 = path.u8string();
    return { utf8.begin(), utf8.end() };
}

/** Writes beside the target and renames, so that the target is either the whole catalog or untouched. */
bool writeWhole (const std::filesystem::path& path, const der::Bytes& bytes)
{
    auto partial = path;
    partial += ".partial";
    {
        std::ofstream out (partial, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
        out.close();
        if (! out)
        {
            std::error_code ignored;
            std::filesystem::remove (partial, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename (partial, path, error);
    if (error)
        std::filesystem::remove (partial, error);
    return ! error && std::filesystem::exists (path);
}
} // namespace

vl::Result<void, Failure> signInf (const std::filesystem::path& infPath,
                                   const std::filesystem::path& catalogPath)
{
    const auto inf = readFile (infPath);
    if (! inf)
    {
        vl::log::logger().error ("Catalog: {} could not be read", text (infPath));
        return Failure::infUnreadable;
    }

    auto made = OneTimeSigner::make();
    if (! made.hasValue())
        return made.error();
    auto signer = std::move (made).value();

    const auto listIdentifier = signer->randomIdentifier();
    if (! listIdentifier)
        return Failure::signingFailed;

    const auto now = std::chrono::duration_cast<std::chrono::seconds> (
        std::chrono::system_clock::now().time_since_epoch());
    const auto catalog =
        makeCatalog ({ text (infPath.filename()), *inf }, { now.count(), *listIdentifier }, *signer);
    const auto certificate = signer->certificate();

    // The certificate is trusted only once nothing can sign with its key any more.
    const bool keyGone = signer->destroyKey();
    signer.reset();

    if (! catalog)
        return Failure::signingFailed;
    if (! keyGone)
        return Failure::keyNotDestroyed;

    if (! writeWhole (catalogPath, *catalog))
    {
        vl::log::logger().error ("Catalog: {} could not be written", text (catalogPath));
        return Failure::catalogUnwritable;
    }

    if (! own::place (certificate))
    {
        std::error_code ignored;
        std::filesystem::remove (catalogPath, ignored);
        return Failure::storeRefused;
    }

    vl::log::logger().info ("Catalog {} signed for {}", text (catalogPath), text (infPath.filename()));
    return {};
}

bool removeOwnCertificates()
{
    return own::removeAll();
}

bool ownCertificatePresent()
{
    return own::anyPresent();
}
} // namespace usb::catalog
