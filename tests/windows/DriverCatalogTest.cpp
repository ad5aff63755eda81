/*
 * Signs a small INF through usb::catalog and then looks at the results with separate readers built
 * on CryptoAPI and the catalog functions, so the signer is not asked to vouch for itself. The
 * fixture writes the INF and records the key containers before each test, and takes the signer's
 * certificates out of the stores afterwards. Certificates are compared as encoded bytes
 * throughout: those read out of a finished catalog are looked up in the machine's Root and
 * TrustedPublisher stores. The stores and key containers are shared by the tests and outlast the
 * process, so the tests must not run side by side.
 */
#include "wrapper/catalog/DriverCatalog.h"

#include "support/Files.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mscat.h>
#include <wincrypt.h>

#include <fmt/format.h>

#include <set>

// The Windows signer under Wine, held against what Windows' own calls read back: the stores, the key
// containers, the catalog's member and certificate. Whether Windows accepts the catalog is not shown here
// (Wine's WinVerifyTrust accepts any); the catalog's bytes are held against independent checkers on Linux.
namespace
{
using Bytes = std::vector<std::uint8_t>;
using testsupport::TempFolder;

// The names of the key containers the provider lists, as a set, so that a snapshot from before a
// signing can be compared with one from after it whatever order they come in.
std::set<std::string> keyContainers()
{
    // CRYPT_VERIFYCONTEXT opens the provider without a named container, so taking the list adds
    // none to it. A provider that cannot be had gives a marker entry, which is not mistaken for an
    // empty list.
    std::set<std::string> names;
    HCRYPTPROV provider = 0;
    if (! ::CryptAcquireContextW (&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return { "(no provider)" };

    // The first call has to ask with CRYPT_FIRST and the later ones with CRYPT_NEXT; the end of
    // the list shows as a failed call.
    for (DWORD flag = CRYPT_FIRST;; flag = CRYPT_NEXT)
    {
        char name[1024] {};
        // Set anew on each pass, because the call overwrites it with the length of the name it
        // returned.
        DWORD size = sizeof name;
        if (! ::CryptGetProvParam (provider, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*> (name), &size, flag))
            break;
        names.insert (name);
    }
    ::CryptReleaseContext (provider, 0);
    return names;
}

/** The encoded certificates of a local machine store. */
std::vector<Bytes> storeCertificates (const wchar_t* name)
{
    std::vector<Bytes> found;
    auto* store = ::CertOpenStore (CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, name);
    if (store == nullptr)
        return found;
    // Each call frees the context passed in, and the last one returns null, so nothing is left to
    // free after the loop. The bytes must be copied out before the next call.
    for (PCCERT_CONTEXT context = nullptr;
         (context = ::CertEnumCertificatesInStore (store, context)) != nullptr;)
        found.emplace_back (context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    ::CertCloseStore (store, 0);
    return found;
}

// Looks for the very same encoding, not the same subject: two certificates of one name but
// different keys do not match. A store that does not open counts as not holding it.
bool inStore (const wchar_t* name, const Bytes& certificate)
{
    const auto all = storeCertificates (name);
    return std::find (all.begin(), all.end(), certificate) != all.end();
}

/** The certificates a signed message carries, as Windows' own decoder reads them. */
std::vector<Bytes> certificatesIn (const std::filesystem::path& catalog)
{
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    std::vector<Bytes> found;
    // The query gives out both a store of the message's certificates and the message itself, and
    // each needs its own close. A file that is not a binary PKCS #7 signed message gives an empty
    // list.
    if (! ::CryptQueryObject (CERT_QUERY_OBJECT_FILE, catalog.wstring().c_str(),
                              CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED, CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr,
                              nullptr, nullptr, &store, &message, nullptr))
        return found;
    for (PCCERT_CONTEXT context = nullptr;
         (context = ::CertEnumCertificatesInStore (store, context)) != nullptr;)
        found.emplace_back (context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    ::CryptMsgClose (message);
    ::CertCloseStore (store, 0);
    return found;
}

/** The tags of the catalog's members, as Windows' catalog reader lists them. */
std::vector<std::wstring> memberTags (const std::filesystem::path& catalog)
{
    std::vector<std::wstring> tags;
    // A copy that can be written to, since CryptCATOpen takes its file name as a non-const
    // pointer.
    auto path = catalog.wstring();
    const auto handle = ::CryptCATOpen (path.data(), CRYPTCAT_OPEN_EXISTING, 0, 0, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return tags;
    for (CRYPTCATMEMBER* member = nullptr; (member = ::CryptCATEnumerateMember (handle, member)) != nullptr;)
        tags.emplace_back (member->pwszReferenceTag);
    ::CryptCATClose (handle);
    return tags;
}

/** The file's hash as Windows computes it for a catalog, in upper-case hexadecimal. */
std::wstring windowsHash (const std::filesystem::path& file)
{
    const auto handle = ::CreateFileW (file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    BYTE hash[64] {};
    // Holds the buffer's room going in and the hash's length coming out, so the loop below writes
    // two digits for each byte of the hash: 20 bytes give 40 digits.
    DWORD size = sizeof hash;
    const bool hashed =
        handle != INVALID_HANDLE_VALUE && ::CryptCATAdminCalcHashFromFileHandle (handle, &size, hash, 0);
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle (handle);
    std::string text;
    for (DWORD i = 0; hashed && i < size; ++i)
        text += fmt::format ("{:02X}", hash[i]);
    // Widened character by character, which is exact here because the digits are plain ASCII. A
    // file that could not be opened or hashed gives an empty text.
    return { text.begin(), text.end() };
}

/** A certificate of someone else's in the Trusted Root store, with a key that is deleted at once. */
Bytes placeForeignCertificate()
{
    HCRYPTPROV provider = 0;
    // CRYPT_NEWKEYSET fails if a container of this name exists already, and the caller then gets
    // an empty result.
    const wchar_t* container = L"foreign test signer";
    if (! ::CryptAcquireContextW (&provider, container, nullptr, PROV_RSA_AES, CRYPT_NEWKEYSET))
        return {};
    HCRYPTKEY key = 0;
    ::CryptGenKey (provider, AT_SIGNATURE, 2048u << 16, &key);
    ::CryptDestroyKey (key);

    BYTE name[256];
    DWORD nameSize = sizeof name;
    ::CertStrToNameW (X509_ASN_ENCODING, L"CN=Sentrox Firmware Updater", CERT_X500_NAME_STR, nullptr, name,
                      &nameSize, nullptr);
    // A removal that went by this subject alone would take this certificate too.
    CERT_NAME_BLOB subject { nameSize, name };
    const auto* context =
        ::CertCreateSelfSignCertificate (provider, &subject, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    ::CryptReleaseContext (provider, 0);
    ::CryptAcquireContextW (&provider, container, nullptr, PROV_RSA_AES, CRYPT_DELETEKEYSET);
    // Looked at only after the container is deleted, so a failed creation leaves no key behind
    // either.
    if (context == nullptr)
        return {};

    Bytes bytes (context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    auto* store = ::CertOpenStore (CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ::CertAddCertificateContextToStore (store, context, CERT_STORE_ADD_NEW, nullptr);
    ::CertCloseStore (store, 0);
    ::CertFreeCertificateContext (context);
    return bytes;
}

class DriverCatalog : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::writeFile (
            inf, "[Version]\r\nSignature = \"$Windows NT$\"\r\nCatalogFile = deviceDrv.cat\r\n");
        containersBefore = keyContainers();
    }

    // What a test placed does not outlive it, whatever it found.
    void TearDown() override { usb::catalog::removeOwnCertificates(); }

    TempFolder folder;
    // Built from the folder, so both paths must stay declared after it: members are initialised in
    // the order of their declaration.
    const std::filesystem::path inf = folder.path() / "deviceDrv.inf";
    const std::filesystem::path catalog = folder.path() / "deviceDrv.cat";
    std::set<std::string> containersBefore;
    testsupport::LogCapture log;
};

TEST_F (DriverCatalog, SignsTheInfWithACertificateTrustedInBothStoresWhoseKeyIsGone)
{
    // A certificate left from earlier would make the later check for its presence pass without
    // this signing.
    ASSERT_FALSE (usb::catalog::ownCertificatePresent());

    const auto signedInf = usb::catalog::signInf (inf, catalog);
    ASSERT_TRUE (signedInf.hasValue()) << usb::catalog::describe (signedInf.error()) << "\n" << log.text();

    const auto tags = memberTags (catalog);
    ASSERT_EQ (tags.size(), 1u);
    const auto hash = windowsHash (inf);
    // Forty digits are a SHA-1 hash. This also rules out the empty text of a failed hashing.
    EXPECT_EQ (hash.size(), 40u);
    EXPECT_EQ (tags[0], hash);

    const auto carried = certificatesIn (catalog);
    ASSERT_EQ (carried.size(), 1u);
    EXPECT_TRUE (inStore (L"Root", carried[0]));
    EXPECT_TRUE (inStore (L"TrustedPublisher", carried[0]));
    EXPECT_TRUE (usb::catalog::ownCertificatePresent());

    // No key container stays behind, and the stores' certificate leads to no key.
    EXPECT_EQ (keyContainers(), containersBefore);
    const auto* context = ::CertCreateCertificateContext (X509_ASN_ENCODING, carried[0].data(),
                                                          static_cast<DWORD> (carried[0].size()));
    ASSERT_NE (context, nullptr);
    DWORD size = 0;
    EXPECT_FALSE (::CertGetCertificateContextProperty (context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    EXPECT_NE (::CertFindExtension (szOID_ENHANCED_KEY_USAGE, context->pCertInfo->cExtension,
                                    context->pCertInfo->rgExtension),
               nullptr);
    ::CertFreeCertificateContext (context);
}

TEST_F (DriverCatalog, TheUndoRemovesEveryCertificateItPlacedAndNoOther)
{
    const auto foreign = placeForeignCertificate();
    ASSERT_FALSE (foreign.empty());

    const auto otherCatalog = folder.path() / "other.cat";
    ASSERT_TRUE (usb::catalog::signInf (inf, catalog).hasValue());
    ASSERT_TRUE (usb::catalog::signInf (inf, otherCatalog).hasValue());
    // Read before the removal, since the catalogs are what tells which certificates the two
    // signings placed.
    const auto first = certificatesIn (catalog), second = certificatesIn (otherCatalog);
    ASSERT_EQ (first.size(), 1u);
    ASSERT_EQ (second.size(), 1u);
    EXPECT_NE (first, second) << "each catalog has a certificate of its own";

    // One call has to clear both signings, not just the latest.
    EXPECT_TRUE (usb::catalog::removeOwnCertificates());

    for (const auto* store : { L"Root", L"TrustedPublisher" })
    {
        EXPECT_FALSE (inStore (store, first[0]));
        EXPECT_FALSE (inStore (store, second[0]));
    }
    EXPECT_FALSE (usb::catalog::ownCertificatePresent());
    EXPECT_TRUE (inStore (L"Root", foreign));
    EXPECT_TRUE (usb::catalog::removeOwnCertificates()) << "none left is success too";
}

TEST_F (DriverCatalog, AFailedSigningLeavesNothingBehind)
{
    // The INF is there and only the catalog's folder is missing; the second case below turns this
    // round, so each failure has a single cause.
    const auto missingFolder = folder.path() / "missing" / "deviceDrv.cat";
    const auto unwritable = usb::catalog::signInf (inf, missingFolder);
    ASSERT_FALSE (unwritable.hasValue());
    EXPECT_EQ (unwritable.error(), usb::catalog::Failure::catalogUnwritable);

    const auto unreadable = usb::catalog::signInf (folder.path() / "none.inf", catalog);
    ASSERT_FALSE (unreadable.hasValue());
    EXPECT_EQ (unreadable.error(), usb::catalog::Failure::infUnreadable);

    // Checked after both failures, so a certificate, file or key container left by either one
    // shows. The signer must not create the missing folder either.
    EXPECT_FALSE (usb::catalog::ownCertificatePresent());
    EXPECT_FALSE (std::filesystem::exists (catalog));
    EXPECT_FALSE (std::filesystem::exists (folder.path() / "missing"));
    EXPECT_EQ (keyContainers(), containersBefore);
}
} // namespace
