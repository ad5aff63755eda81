#include "wrapper/catalog/Catalog.h"

#include <fmt/format.h>

namespace usb::catalog
{
namespace
{
using der::Bytes;

// Object identifiers of PKCS #7, X.509 and Windows' catalogs and Authenticode.
constexpr const char* signedDataOid = "1.2.840.113549.1.7.2";
constexpr const char* contentTypeOid = "1.2.840.113549.1.9.3";
constexpr const char* messageDigestOid = "1.2.840.113549.1.9.4";
constexpr const char* signingTimeOid = "1.2.840.113549.1.9.5";
constexpr const char* rsaEncryptionOid = "1.2.840.113549.1.1.1";
constexpr const char* sha1Oid = "1.3.14.3.2.26";
constexpr const char* sha256Oid = "2.16.840.1.101.3.4.2.1";
constexpr const char* ctlOid = "1.3.6.1.4.1.311.10.1";
constexpr const char* catalogListOid = "1.3.6.1.4.1.311.12.1.1";
constexpr const char* catalogListMemberOid = "1.3.6.1.4.1.311.12.1.2";
constexpr const char* catNameValueOid = "1.3.6.1.4.1.311.12.2.1";
constexpr const char* catMemberInfoOid = "1.3.6.1.4.1.311.12.2.2";
constexpr const char* spcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* spcCabDataOid = "1.3.6.1.4.1.311.2.1.25";
constexpr const char* spcSpOpusInfoOid = "1.3.6.1.4.1.311.2.1.12";

constexpr std::size_t sha1Size = 20, sha256Size = 32;

// The subject interface package of a plain file, by which Windows hashes an INF.
constexpr const char* flatFileSip = "{DE351A42-8E59-11D0-8C47-00C04FC295EE}";
constexpr int memberInfoVersion = 512;
// Authenticated, the value's and the name's texts ASCII.
constexpr std::int64_t nameValueFlags = 0x10010001;
// Windows 10 and 11, 64-bit.
constexpr const char* osAttribute = "2:10.0";

Bytes utf16LeWithNul (std::string_view ascii)
{
    Bytes out;
    for (const char c : ascii)
    {
        out.push_back (static_cast<std::uint8_t> (c));
        out.push_back (0);
    }
    out.insert (out.end(), { 0, 0 });
    return out;
}

Bytes algorithm (const char* oid)
{
    return der::sequence ({ der::oid (oid), der::null() });
}

Bytes attribute (const char* oid, Bytes value)
{
    return der::sequence ({ der::oid (oid), der::setOf ({ std::move (value) }) });
}

Bytes nameValue (std::string_view name, std::string_view value)
{
    return der::sequence (
        { der::bmpString (name), der::integer (nameValueFlags), der::octetString (utf16LeWithNul (value)) });
}

Bytes memberEntry (const Member& member, std::span<const std::uint8_t> sha1)
{
    // The file's hash as Authenticode's indirect data, with the link that plain files have in place of
    // one to their own data.
    const auto obsolete = der::bmpString ("<<<Obsolete>>>");
    const Bytes obsoleteLink = der::context (2, der::tlv (0x80, der::read (obsolete)->contents));
    const Bytes indirectData =
        der::sequence ({ der::sequence ({ der::oid (spcCabDataOid), obsoleteLink }),
                         der::sequence ({ algorithm (sha1Oid), der::octetString (sha1) }) });

    return der::sequence ({
        der::octetString (utf16LeWithNul (memberTag (sha1))),
        der::setOf ({
            attribute (catNameValueOid, nameValue ("File", member.fileName)),
            attribute (catNameValueOid, nameValue ("OSAttr", osAttribute)),
            attribute (catMemberInfoOid,
                       der::sequence ({ der::bmpString (flatFileSip), der::integer (memberInfoVersion) })),
            attribute (spcIndirectDataOid, indirectData),
        }),
    });
}

Bytes trustList (const Member& member, const Making& making, std::span<const std::uint8_t> sha1)
{
    const Bytes osExtension =
        der::sequence ({ der::oid (catNameValueOid), der::octetString (nameValue ("OSAttr", osAttribute)) });

    return der::sequence ({
        der::sequence ({ der::oid (catalogListOid) }),
        der::octetString (making.listIdentifier),
        der::utcTime (making.secondsSinceEpoch),
        algorithm (catalogListMemberOid),
        der::sequence ({ memberEntry (member, sha1) }),
        der::context (0, der::sequence ({ osExtension })),
    });
}
} // namespace

std::string memberTag (std::span<const std::uint8_t> sha1)
{
    std::string tag;
    for (const auto byte : sha1)
        tag += fmt::format ("{:02X}", byte);
    return tag;
}

std::optional<Bytes> makeCatalog (const Member& member, const Making& making, Signer& signer)
{
    const auto certificate = signer.certificate();
    const auto identity = der::issuerAndSerial (certificate);
    if (! identity)
        return std::nullopt;

    const auto memberHash = signer.sha1 (member.bytes);
    if (memberHash.size() != sha1Size)
        return std::nullopt;

    const auto ctl = trustList (member, making, memberHash);
    // A content other than plain data is digested without its own tag and length.
    const auto ctlContents = der::read (ctl)->contents;
    const auto ctlDigest = signer.sha256 (ctlContents);
    if (ctlDigest.size() != sha256Size)
        return std::nullopt;

    std::vector<Bytes> signedAttributes {
        attribute (contentTypeOid, der::oid (ctlOid)),
        attribute (signingTimeOid, der::utcTime (making.secondsSinceEpoch)),
        attribute (messageDigestOid, der::octetString (ctlDigest)),
        attribute (spcSpOpusInfoOid, der::sequence ({})),
    };
    // The signature covers the attributes as a SET OF; the signer information carries them as [0].
    const auto attributeSet = der::setOf (std::move (signedAttributes));
    const auto signature = signer.sign (attributeSet);
    if (! signature)
        return std::nullopt;

    const auto signerInfo = der::sequence ({
        der::integer (1),
        der::sequence ({ identity->issuer, identity->serial }),
        algorithm (sha256Oid),
        der::context (0, der::read (attributeSet)->contents),
        algorithm (rsaEncryptionOid),
        der::octetString (*signature),
    });

    const auto signedData = der::sequence ({
        der::integer (1),
        der::setOf ({ algorithm (sha256Oid) }),
        der::sequence ({ der::oid (ctlOid), der::context (0, ctl) }),
        der::context (0, certificate),
        der::setOf ({ signerInfo }),
    });

    return der::sequence ({ der::oid (signedDataOid), der::context (0, signedData) });
}
} // namespace usb::catalog
