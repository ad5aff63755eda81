#pragma once

#include "wrapper/catalog/Der.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

/** The bytes of a signed catalog for one file, on any platform: a PKCS #7 SignedData over a certificate
    trust list whose one member is the file, tagged by its hash, with the attributes Windows' catalog tools
    give a driver package's INF. The hashes and the signature come from the signer. */
namespace usb::catalog
{
/** The key and certificate that sign, and the hashes they sign with. */
class Signer
{
public:
    virtual ~Signer() = default;

    /** The signing certificate, DER. */
    virtual der::Bytes certificate() const = 0;
    virtual der::Bytes sha1 (std::span<const std::uint8_t> data) const = 0;
    virtual der::Bytes sha256 (std::span<const std::uint8_t> data) const = 0;
    /** An RSA PKCS #1 v1.5 signature over the data's SHA-256, most significant byte first; empty when the
        key refuses. */
    virtual std::optional<der::Bytes> sign (std::span<const std::uint8_t> data) = 0;
};

struct Member
{
    std::string fileName; // as the package names it, ASCII
    std::span<const std::uint8_t> bytes;
};

struct Making
{
    std::int64_t secondsSinceEpoch = 0;             // the catalog's and the signature's time
    std::array<std::uint8_t, 16> listIdentifier {}; // random: tells this catalog from any other
};

/** The member's tag: its SHA-1 in upper-case hexadecimal, as Windows looks a file up in a catalog. */
std::string memberTag (std::span<const std::uint8_t> sha1);

/** The catalog, or nothing when the signer's certificate cannot be read, a hash is missing or the key
    refuses. */
std::optional<der::Bytes> makeCatalog (const Member& member, const Making& making, Signer& signer);
} // namespace usb::catalog
