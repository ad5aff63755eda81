#pragma once

#include "vl/Result.h"

#include <filesystem>
#include <string>

/** A driver package's catalog, signed on this PC by a certificate made here for that one purpose. Windows
    installs a package only when its catalog is signed by a certificate it trusts; the certificate's key is
    destroyed once the catalog is signed, so the certificate can vouch for this catalog and nothing else.

    The calls are Windows' (windows/DriverCatalog_windows.cpp). They block, need administrator rights (the
    local machine's certificate stores) and log what they do; no key material is ever logged or stored. */
namespace usb::catalog
{
/** The step that stood in the way. A failed call places no certificate and leaves no catalog, not even a
    part of one; its key is destroyed, or, where that failed, its certificate is trusted nowhere. */
enum class Failure
{
    infUnreadable,      // the INF could not be read
    keyRefused,         // no fresh key could be made
    certificateRefused, // the certificate could not be made from the key
    signingFailed,      // the key did not sign
    keyNotDestroyed,    // the key outlived the signature, so its certificate must not be trusted
    catalogUnwritable,  // the .cat file could not be written
    storeRefused,       // a local machine store refused the certificate (no administrator rights?)
};

/** A short English text for the log and the failure screen's detail, naming the cause and what to do. */
std::string describe (Failure failure);

/** Writes the catalog for the INF at infPath to catalogPath (the file the INF's CatalogFile line names),
    its one member the INF tagged by its hash, signed by a fresh one-time code-signing certificate that is
    then placed in the local machine's Trusted Root and Trusted Publishers stores. Certificates an earlier
    call placed stay (each still vouches for its own catalog); removeOwnCertificates takes them all. */
vl::Result<void, Failure> signInf (const std::filesystem::path& infPath,
                                   const std::filesystem::path& catalogPath);

/** Removes from both local machine stores every certificate this program placed, and nothing else.
    True when none is left afterwards (also when there was none). */
bool removeOwnCertificates();

/** Whether a certificate this program placed is in the local machine's Trusted Root or Trusted Publishers
    store. */
bool ownCertificatePresent();
} // namespace usb::catalog
