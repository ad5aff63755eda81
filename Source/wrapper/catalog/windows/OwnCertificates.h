#pragma once

#include "wrapper/catalog/Der.h"

/** The certificates this program places in the local machine's Trusted Root and Trusted Publishers stores,
    told from every other by their subject and issuer: both are one name that only this program gives. */
namespace usb::catalog::own
{
/** The encoded X.500 name of every certificate this program makes. */
der::Bytes signerName();

/** Adds the certificate to both stores; on failure neither keeps it. */
bool place (const der::Bytes& certificate);

/** Removes the one certificate from both stores; true when neither holds it afterwards. */
bool remove (const der::Bytes& certificate);

/** Removes every certificate of this program from both stores; true when none is left. */
bool removeAll();

/** Whether either store holds a certificate of this program. */
bool anyPresent();
} // namespace usb::catalog::own
