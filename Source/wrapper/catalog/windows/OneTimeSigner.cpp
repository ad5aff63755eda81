#include "wrapper/catalog/windows/OneTimeSigner.h"
#include "wrapper/catalog/windows/OwnCertificates.h"

#include "vl/log/Logger.h"

#include <fmt/format.h>

#include <algorithm>

namespace usb::catalog
{
namespace
{
constexpr DWORD keyBits = 2048;
// Windows checks a stored package's signature again when it installs it on a device later; with no time
// stamp, against the certificate's validity at that moment.
constexpr int validYears = 20;

std::wstring containerName (const std::array<std::uint8_t, 16>& random)
{
    std::string name = "Sentrox driver signer ";
    for (const auto byte : random)
        name += fmt::format ("{:02x}", byte);
    return { name.begin(), name.end() };
}

SYSTEMTIME yearsFrom (SYSTEMTIME time, int years)
{
    time.wYear = static_cast<WORD> (time.wYear + years);
    // 29 February does not come every year.
    if (time.wMonth == 2 && time.wDay == 29)
        time.wDay = 28;
    return time;
}
} // namespace

vl::Result<std::unique_ptr<OneTimeSigner>, Failure> OneTimeSigner::make()
{
    std::unique_ptr<OneTimeSigner> signer (new OneTimeSigner());

    if (! ::CryptAcquireContextW (&signer->hashing, nullptr, nullptr, PROV_RSA_AES,
                                  CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    {
        vl::log::logger().error ("Signing key: no cryptographic provider (error {})", ::GetLastError());
        signer->hashing = 0;
        return Failure::keyRefused;
    }

    const auto random = signer->randomIdentifier();
    if (! random)
        return Failure::keyRefused;

    signer->container = containerName (*random);

    if (! ::CryptAcquireContextW (&signer->provider, signer->container.c_str(), nullptr, PROV_RSA_AES,
                                  CRYPT_NEWKEYSET | CRYPT_SILENT))
    {
        vl::log::logger().error ("Signing key: no key container (error {})", ::GetLastError());
        signer->provider = 0;
        signer->container.clear();
        return Failure::keyRefused;
    }

    HCRYPTKEY key = 0;
    // Not exportable: the key never leaves its container, which is deleted once the catalog is signed.
    if (! ::CryptGenKey (signer->provider, AT_SIGNATURE, keyBits << 16, &key))
    {
        vl::log::logger().error ("Signing key: not made (error {})", ::GetLastError());
        return Failure::keyRefused;
    }
    ::CryptDestroyKey (key);

    auto name = own::signerName();
    CERT_NAME_BLOB subject { static_cast<DWORD> (name.size()), name.data() };

    CRYPT_KEY_PROV_INFO keyInfo {};
    keyInfo.pwszContainerName = signer->container.data();
    keyInfo.dwProvType = PROV_RSA_AES;
    keyInfo.dwKeySpec = AT_SIGNATURE;

    char usageOid[] = szOID_PKIX_KP_CODE_SIGNING;
    LPSTR usages[] { usageOid };
    CERT_ENHKEY_USAGE usage { 1, usages };
    BYTE* usageBytes = nullptr;
    DWORD usageSize = 0;
    if (! ::CryptEncodeObjectEx (X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, &usage, CRYPT_ENCODE_ALLOC_FLAG,
                                 nullptr, &usageBytes, &usageSize))
    {
        vl::log::logger().error ("Signing certificate: its key usage not encoded (error {})",
                                 ::GetLastError());
        return Failure::certificateRefused;
    }
    char usageExtensionOid[] = szOID_ENHANCED_KEY_USAGE;
    CERT_EXTENSION extension { usageExtensionOid, FALSE, { usageSize, usageBytes } };
    CERT_EXTENSIONS extensions { 1, &extension };

    char algorithmOid[] = szOID_RSA_SHA256RSA;
    CRYPT_ALGORITHM_IDENTIFIER algorithm { algorithmOid, {} };

    SYSTEMTIME now {};
    ::GetSystemTime (&now);
    // A day's grace for a clock set back a little.
    FILETIME nowFile {};
    ::SystemTimeToFileTime (&now, &nowFile);
    ULARGE_INTEGER start { { nowFile.dwLowDateTime, nowFile.dwHighDateTime } };
    start.QuadPart -= 24ull * 3600 * 10'000'000;
    const FILETIME startFile { start.LowPart, start.HighPart };
    SYSTEMTIME startTime {};
    ::FileTimeToSystemTime (&startFile, &startTime);
    SYSTEMTIME endTime = yearsFrom (now, validYears);

    const auto* context = ::CertCreateSelfSignCertificate (signer->provider, &subject, 0, &keyInfo,
                                                           &algorithm, &startTime, &endTime, &extensions);
    const auto error = ::GetLastError();
    ::LocalFree (usageBytes);

    if (context == nullptr)
    {
        vl::log::logger().error ("Signing certificate: not made (error {})", error);
        return Failure::certificateRefused;
    }

    signer->certificateBytes.assign (context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    ::CertFreeCertificateContext (context);
    return signer;
}

OneTimeSigner::~OneTimeSigner()
{
    destroyKey();

    if (hashing != 0)
        ::CryptReleaseContext (hashing, 0);
}

der::Bytes OneTimeSigner::certificate() const
{
    return certificateBytes;
}

der::Bytes OneTimeSigner::hash (ALG_ID algorithm, std::span<const std::uint8_t> data) const
{
    HCRYPTHASH handle = 0;
    der::Bytes value (algorithm == CALG_SHA1 ? 20 : 32);
    DWORD size = static_cast<DWORD> (value.size());

    const bool hashed = ::CryptCreateHash (hashing, algorithm, 0, 0, &handle) &&
                        ::CryptHashData (handle, data.data(), static_cast<DWORD> (data.size()), 0) &&
                        ::CryptGetHashParam (handle, HP_HASHVAL, value.data(), &size, 0) &&
                        size == value.size();
    if (handle != 0)
        ::CryptDestroyHash (handle);

    // The catalog is not written without its hashes: an empty one makes the signature fail below.
    if (! hashed)
    {
        vl::log::logger().error ("Catalog: hashing failed (error {})", ::GetLastError());
        return {};
    }
    return value;
}

der::Bytes OneTimeSigner::sha1 (std::span<const std::uint8_t> data) const
{
    return hash (CALG_SHA1, data);
}

der::Bytes OneTimeSigner::sha256 (std::span<const std::uint8_t> data) const
{
    return hash (CALG_SHA_256, data);
}

std::optional<der::Bytes> OneTimeSigner::sign (std::span<const std::uint8_t> data)
{
    if (provider == 0)
        return std::nullopt;

    HCRYPTHASH handle = 0;
    DWORD size = 0;
    der::Bytes signature;

    bool signedOk = ::CryptCreateHash (provider, CALG_SHA_256, 0, 0, &handle) &&
                    ::CryptHashData (handle, data.data(), static_cast<DWORD> (data.size()), 0) &&
                    ::CryptSignHashW (handle, AT_SIGNATURE, nullptr, 0, nullptr, &size);
    if (signedOk)
    {
        signature.resize (size);
        signedOk = ::CryptSignHashW (handle, AT_SIGNATURE, nullptr, 0, signature.data(), &size);
        signature.resize (size);
    }
    const auto error = ::GetLastError();
    if (handle != 0)
        ::CryptDestroyHash (handle);

    if (! signedOk)
    {
        vl::log::logger().error ("Catalog: not signed (error {})", error);
        return std::nullopt;
    }

    // CryptoAPI gives the signature least significant byte first.
    std::reverse (signature.begin(), signature.end());
    return signature;
}

std::optional<std::array<std::uint8_t, 16>> OneTimeSigner::randomIdentifier() const
{
    std::array<std::uint8_t, 16> bytes {};
    if (! ::CryptGenRandom (hashing, static_cast<DWORD> (bytes.size()), bytes.data()))
    {
        vl::log::logger().error ("Catalog: no random bytes (error {})", ::GetLastError());
        return std::nullopt;
    }
    return bytes;
}

bool OneTimeSigner::destroyKey()
{
    if (container.empty())
        return true;

    if (provider != 0)
        ::CryptReleaseContext (provider, 0);
    provider = 0;

    HCRYPTPROV deleted = 0;
    if (! ::CryptAcquireContextW (&deleted, container.c_str(), nullptr, PROV_RSA_AES,
                                  CRYPT_DELETEKEYSET | CRYPT_SILENT))
    {
        vl::log::logger().error ("Signing key: its container could not be deleted (error {})",
                                 ::GetLastError());
        return false;
    }

    container.clear();
    vl::log::logger().info ("Signing key destroyed");
    return true;
}
} // namespace usb::catalog
