#include "wrapper/catalog/windows/OwnCertificates.h"

#include "vl/log/Logger.h"

#include <fmt/format.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace usb::catalog::own
{
namespace
{
constexpr std::string_view commonName = "Sentrox Firmware Updater driver signer (this PC only)";
constexpr const wchar_t* friendlyName = L"Sentrox Firmware Updater driver signer";
constexpr const wchar_t* storeNames[] = { L"Root", L"TrustedPublisher" };

struct StoreCloser
{
    void operator() (HCERTSTORE store) const { ::CertCloseStore (store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct ContextFreer
{
    void operator() (PCCERT_CONTEXT context) const { ::CertFreeCertificateContext (context); }
};
using Context = std::unique_ptr<const CERT_CONTEXT, ContextFreer>;

std::string storeName (const wchar_t* name)
{
    return { name, name + std::wcslen (name) };
}

/** The local machine's own store of that name in the registry, where an administrator's additions go: the
    system store that gathers it with others may not pass a deletion on. */
Store open (const wchar_t* name)
{
    Store store (
        ::CertOpenStore (CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, name));
    if (! store)
        vl::log::logger().error ("Certificate store {} could not be opened (error {})", storeName (name),
                                 ::GetLastError());
    return store;
}

bool sameBlob (const CERT_NAME_BLOB& blob, const der::Bytes& bytes)
{
    return blob.cbData == bytes.size() && std::equal (bytes.begin(), bytes.end(), blob.pbData);
}

bool isOwn (PCCERT_CONTEXT context)
{
    static const auto name = signerName();
    return sameBlob (context->pCertInfo->Subject, name) && sameBlob (context->pCertInfo->Issuer, name);
}

std::string thumbprint (PCCERT_CONTEXT context)
{
    BYTE hash[20] {};
    DWORD size = sizeof hash;
    if (! ::CertGetCertificateContextProperty (context, CERT_SHA1_HASH_PROP_ID, hash, &size))
        return "(unknown)";

    std::string text;
    for (DWORD i = 0; i < size; ++i)
        text += fmt::format ("{:02X}", hash[i]);
    return text;
}

std::vector<Context> picked (HCERTSTORE store, const std::function<bool (PCCERT_CONTEXT)>& pick)
{
    std::vector<Context> found;
    for (PCCERT_CONTEXT context = nullptr;
         (context = ::CertEnumCertificatesInStore (store, context)) != nullptr;)
        if (pick (context))
            found.emplace_back (::CertDuplicateCertificateContext (context));
    return found;
}

/** Deletes every certificate of the store that the test picks; true when, read again, the store holds none.
 */
bool removeFrom (const wchar_t* name, const std::function<bool (PCCERT_CONTEXT)>& pick)
{
    {
        const auto store = open (name);
        if (! store)
            return false;

        for (const auto& context : picked (store.get(), pick))
        {
            // Deleted through a context of the store's own finding: one from its walk may stay put.
            const auto print = thumbprint (context.get());
            const auto* found = ::CertFindCertificateInStore (store.get(), X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, context.get(), nullptr);
            if (found != nullptr && ::CertDeleteCertificateFromStore (found))
                vl::log::logger().info ("Driver certificate {} removed from {}", print, storeName (name));
            else
                vl::log::logger().error ("Driver certificate {} could not be removed from {} (error {})",
                                         print, storeName (name), ::GetLastError());
        }
    }

    const auto store = open (name);
    return store && picked (store.get(), pick).empty();
}
} // namespace

der::Bytes signerName()
{
    const auto text =
        std::span (reinterpret_cast<const std::uint8_t*> (commonName.data()), commonName.size());
    constexpr std::uint8_t utf8String = 0x0C;
    return der::sequence (
        { der::setOf ({ der::sequence ({ der::oid ("2.5.4.3"), der::tlv (utf8String, text) }) }) });
}

bool place (const der::Bytes& certificate)
{
    for (const auto* name : storeNames)
    {
        const auto store = open (name);
        PCCERT_CONTEXT added = nullptr;
        if (! store || ! ::CertAddEncodedCertificateToStore (
                           store.get(), X509_ASN_ENCODING, certificate.data(),
                           static_cast<DWORD> (certificate.size()), CERT_STORE_ADD_NEW, &added))
        {
            vl::log::logger().error ("Driver certificate: {} refused it (error {})", storeName (name),
                                     ::GetLastError());
            remove (certificate);
            return false;
        }

        const Context context (added);
        // The name a user sees in the certificate manager.
        CRYPT_DATA_BLOB friendly { static_cast<DWORD> ((std::wcslen (friendlyName) + 1) * sizeof (wchar_t)),
                                   reinterpret_cast<BYTE*> (const_cast<wchar_t*> (friendlyName)) };
        ::CertSetCertificateContextProperty (context.get(), CERT_FRIENDLY_NAME_PROP_ID, 0, &friendly);
        vl::log::logger().info ("Driver certificate {} placed in {}", thumbprint (context.get()),
                                storeName (name));
    }
    return true;
}

bool remove (const der::Bytes& certificate)
{
    bool allGone = true;
    for (const auto* name : storeNames)
        allGone = removeFrom (name,
                              [&] (PCCERT_CONTEXT context)
                              {
                                  return context->cbCertEncoded == certificate.size() &&
                                         std::equal (certificate.begin(), certificate.end(),
                                                     context->pbCertEncoded);
                              }) &&
                  allGone;
    return allGone;
}

bool removeAll()
{
    bool allGone = true;
    for (const auto* name : storeNames)
        allGone = removeFrom (name, isOwn) && allGone;
    return allGone;
}

bool anyPresent()
{
    for (const auto* name : storeNames)
    {
        const auto store = open (name);
        if (! store)
            continue;

        for (PCCERT_CONTEXT context = nullptr;
             (context = ::CertEnumCertificatesInStore (store.get(), context)) != nullptr;)
            if (isOwn (context))
            {
                ::CertFreeCertificateContext (context);
                return true;
            }
    }
    return false;
}
} // namespace usb::catalog::own
