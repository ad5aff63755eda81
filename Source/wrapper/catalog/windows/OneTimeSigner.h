#pragma once

#include "wrapper/catalog/Catalog.h"
#include "wrapper/catalog/DriverCatalog.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <string>

namespace usb::catalog
{
/** A fresh RSA key in a key container of its own, and a self-signed code-signing certificate for it, both
    made for one catalog. The key cannot be exported; destroyKey (or the destructor) deletes its container,
    after which nothing can sign with it again. */
class OneTimeSigner final : public Signer
{
public:
    /** The signer, or what stood in the way (keyRefused, certificateRefused). */
    static vl::Result<std::unique_ptr<OneTimeSigner>, Failure> make();

    ~OneTimeSigner() override;

    der::Bytes certificate() const override;
    der::Bytes sha1 (std::span<const std::uint8_t> data) const override;
    der::Bytes sha256 (std::span<const std::uint8_t> data) const override;
    std::optional<der::Bytes> sign (std::span<const std::uint8_t> data) override;

    /** Random bytes from the system's generator. */
    std::optional<std::array<std::uint8_t, 16>> randomIdentifier() const;

    /** Deletes the key's container; true once it is gone. Signing fails afterwards. */
    bool destroyKey();

    OneTimeSigner (const OneTimeSigner&) = delete;
    OneTimeSigner& operator= (const OneTimeSigner&) = delete;

private:
    OneTimeSigner() = default;
    der::Bytes hash (ALG_ID algorithm, std::span<const std::uint8_t> data) const;

    std::wstring container;
    HCRYPTPROV provider = 0; // holds the key
    HCRYPTPROV hashing = 0;  // holds no key: hashes and random bytes, also once the key is gone
    der::Bytes certificateBytes;
};
} // namespace usb::catalog
