#include "wrapper/catalog/Catalog.h"

#include "support/Files.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <regex>

// The catalog held against tools that know nothing of this code: osslsigncode, which checks catalogs as
// Windows' Authenticode does; OpenSSL's PKCS #7 verifier; and the system's own hashing tools.
namespace
{
using der::Bytes;
using testsupport::TempFolder;

/** A key and self-signed code-signing certificate made with OpenSSL, as the Windows signer makes its own. */
class OpenSslSigner final : public usb::catalog::Signer
{
public:
    explicit OpenSslSigner (const char* commonName)
        : key (EVP_RSA_gen (2048), EVP_PKEY_free), x509 (X509_new(), X509_free)
    {
        X509_set_version (x509.get(), 2);
        ASN1_INTEGER_set (X509_get_serialNumber (x509.get()), 0x5E17A);
        X509_gmtime_adj (X509_getm_notBefore (x509.get()), -3600);
        X509_gmtime_adj (X509_getm_notAfter (x509.get()), 3600L * 24 * 365);
        X509_set_pubkey (x509.get(), key.get());
        auto* name = X509_get_subject_name (x509.get());
        X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*> (commonName), -1, -1, 0);
        X509_set_issuer_name (x509.get(), name);
        X509V3_CTX context;
        X509V3_set_ctx (&context, x509.get(), x509.get(), nullptr, nullptr, 0);
        auto* usage = X509V3_EXT_conf_nid (nullptr, &context, NID_ext_key_usage, "codeSigning");
        X509_add_ext (x509.get(), usage, -1);
        X509_EXTENSION_free (usage);
        X509_sign (x509.get(), key.get(), EVP_sha256());
    }

    Bytes certificate() const override
    {
        unsigned char* out = nullptr;
        const int length = i2d_X509 (x509.get(), &out);
        Bytes bytes (out, out + length);
        OPENSSL_free (out);
        return bytes;
    }

    Bytes sha1 (std::span<const std::uint8_t> data) const override { return digest (EVP_sha1(), data); }
    Bytes sha256 (std::span<const std::uint8_t> data) const override { return digest (EVP_sha256(), data); }

    std::optional<Bytes> sign (std::span<const std::uint8_t> data) override
    {
        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t length = 0;
        if (EVP_DigestSignInit (context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
            EVP_DigestSign (context.get(), nullptr, &length, data.data(), data.size()) != 1)
            return std::nullopt;
        Bytes signature (length);
        if (EVP_DigestSign (context.get(), signature.data(), &length, data.data(), data.size()) != 1)
            return std::nullopt;
        signature.resize (length);
        return signature;
    }

    void writePem (const std::filesystem::path& path) const
    {
        std::unique_ptr<FILE, decltype (&fclose)> file (fopen (path.c_str(), "wb"), fclose);
        PEM_write_X509 (file.get(), x509.get());
    }

private:
    static Bytes digest (const EVP_MD* kind, std::span<const std::uint8_t> data)
    {
        Bytes out (static_cast<std::size_t> (EVP_MD_get_size (kind)));
        EVP_Digest (data.data(), data.size(), out.data(), nullptr, kind, nullptr);
        return out;
    }

    std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key;
    std::unique_ptr<X509, decltype (&X509_free)> x509;
};

struct ToolRun
{
    int exitCode;
    std::string output;
};

ToolRun run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start " + command[0].toStdString() };
    const auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

std::string str (const std::filesystem::path& path)
{
    return path.string();
}

/** A package's INF, a catalog made for it, and the certificate that signed it, in a folder of their own. */
class CatalogFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::writeFile (
            inf, "[Version]\r\nSignature = \"$Windows NT$\"\r\nCatalogFile = deviceDrv.cat\r\n");
        const auto bytes = testsupport::readFile (inf);
        const usb::catalog::Member member {
            "deviceDrv.inf", { reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size() }
        };
        const auto made = usb::catalog::makeCatalog (member, { 1799140410, { 0x11, 0x22, 0x33 } }, signer);
        ASSERT_TRUE (made);
        testsupport::writeFile (catalog, { reinterpret_cast<const char*> (made->data()), made->size() });
        signer.writePem (certificate);
        other.writePem (otherCertificate);
    }

    ToolRun osslsigncodeVerify (const std::filesystem::path& trusted) const
    {
        return run ({ "osslsigncode", "verify", "-in", str (catalog), "-CAfile", str (trusted) });
    }

    /** OpenSSL's own parse of the catalog: every value, with the contents of strings in hexadecimal. */
    ToolRun asn1Dump() const
    {
        return run ({ "openssl", "asn1parse", "-inform", "DER", "-in", str (catalog), "-i" });
    }

    /** OpenSSL's PKCS #7 verifier checks the digest over a content given beside the message; the trust
        list is cut from the catalog where OpenSSL's parse says it lies. */
    ToolRun smimeVerify (const std::filesystem::path& trusted) const
    {
        const auto dump = asn1Dump();
        const std::regex ctlAt (
            R"(:1\.3\.6\.1\.4\.1\.311\.10\.1\s*\n\s*\d+:d=\d+\s+hl=\d+\s+l=\s*\d+\s+cons:\s+cont \[ 0 \]\s*\n\s*(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)\s+cons:\s+SEQUENCE)");
        std::smatch found;
        if (! std::regex_search (dump.output, found, ctlAt))
            return { -1, "no trust list in the catalog:\n" + dump.output };
        const auto whole = testsupport::readFile (catalog);
        const auto start = std::stoul (found[1]) + std::stoul (found[2]);
        testsupport::writeFile (ctlContents, std::string_view (whole).substr (start, std::stoul (found[3])));
        return run ({ "openssl", "smime", "-verify", "-binary", "-inform", "DER", "-in", str (catalog),
                      "-content", str (ctlContents), "-CAfile", str (trusted), "-purpose", "any", "-out",
                      "/dev/null" });
    }

    /** Whether the catalog's member is the INF as it is on disk now: its tag (UTF-16 text) and its indirect
        data's digest both name the hash that sha1sum gives. */
    bool memberMatchesInf() const
    {
        const auto sum = run ({ "sha1sum", str (inf) });
        EXPECT_EQ (sum.exitCode, 0) << sum.output;
        const auto hash = juce::String (sum.output.substr (0, 40)).toUpperCase().toStdString();
        std::string tagHex;
        for (const char c : hash)
            tagHex += juce::String::toHexString (static_cast<int> (c))
                          .paddedLeft ('0', 2)
                          .toUpperCase()
                          .toStdString() +
                      "00";
        tagHex += "0000";
        const auto dump = asn1Dump().output;
        return dump.find ("[HEX DUMP]:" + hash + "\n") != std::string::npos &&
               dump.find ("[HEX DUMP]:" + tagHex + "\n") != std::string::npos;
    }

    void cutCatalog() const
    {
        const auto whole = testsupport::readFile (catalog);
        testsupport::writeFile (catalog, std::string_view (whole).substr (0, whole.size() - 40));
    }

    /** Changes one byte of the trust list's member, the 'F' of the name "File". */
    void changeCatalogMember() const
    {
        auto whole = testsupport::readFile (catalog);
        const std::string file { '\0', 'F', '\0', 'i', '\0', 'l', '\0', 'e' };
        const auto at = whole.find (file);
        ASSERT_NE (at, std::string::npos);
        whole[at + 1] = 'G';
        testsupport::writeFile (catalog, whole);
    }

    TempFolder folder;
    const std::filesystem::path inf = folder.path() / "deviceDrv.inf";
    const std::filesystem::path catalog = folder.path() / "deviceDrv.cat";
    const std::filesystem::path certificate = folder.path() / "signer.pem";
    const std::filesystem::path otherCertificate = folder.path() / "other.pem";
    const std::filesystem::path ctlContents = folder.path() / "ctl.bin";
    OpenSslSigner signer { "Sentrox Firmware Updater test signer" };
    OpenSslSigner other { "Sentrox Firmware Updater test signer" };
};

TEST_F (CatalogFiles, PassesTheIndependentCheckersWithItsMemberTheInf)
{
    const auto authenticode = osslsigncodeVerify (certificate);
    EXPECT_EQ (authenticode.exitCode, 0) << authenticode.output;
    EXPECT_NE (authenticode.output.find ("Signature verification: ok"), std::string::npos)
        << authenticode.output;
    const auto pkcs7 = smimeVerify (certificate);
    EXPECT_EQ (pkcs7.exitCode, 0) << pkcs7.output;
    EXPECT_TRUE (memberMatchesInf()) << asn1Dump().output;
}

TEST_F (CatalogFiles, AChangedInfByteIsNoLongerItsMember)
{
    auto text = testsupport::readFile (inf);
    text[3] ^= 0x20;
    testsupport::writeFile (inf, text);
    EXPECT_FALSE (memberMatchesInf());
}

TEST_F (CatalogFiles, AnotherCertificateDoesNotVouchForIt)
{
    EXPECT_NE (osslsigncodeVerify (otherCertificate).exitCode, 0);
    EXPECT_NE (smimeVerify (otherCertificate).exitCode, 0);
}

TEST_F (CatalogFiles, ACutOrChangedCatalogIsRefused)
{
    changeCatalogMember();
    EXPECT_NE (osslsigncodeVerify (certificate).exitCode, 0);
    EXPECT_NE (smimeVerify (certificate).exitCode, 0);
    cutCatalog();
    EXPECT_NE (osslsigncodeVerify (certificate).exitCode, 0);
    EXPECT_NE (smimeVerify (certificate).exitCode, 0);
}
} // namespace
