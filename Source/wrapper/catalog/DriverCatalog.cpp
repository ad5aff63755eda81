#include "wrapper/catalog/DriverCatalog.h"

namespace usb::catalog
{
std::string describe (Failure failure)
{
    switch (failure)
    {
        case Failure::infUnreadable:
            return "The driver package's INF file could not be read. Check that the updater's folder can be "
                   "written, "
                   "then try again.";
        case Failure::keyRefused:
            return "Windows refused to make a key for signing the driver package. Restart the PC and try "
                   "again.";
        case Failure::certificateRefused:
            return "Windows refused to make the certificate for the driver package. Restart the PC and try "
                   "again.";
        case Failure::signingFailed:
            return "Windows could not sign the driver package. Restart the PC and try again.";
        case Failure::keyNotDestroyed:
            return "The key that signed the driver package could not be destroyed, so its certificate was "
                   "not "
                   "trusted. Restart the PC and try again.";
        case Failure::catalogUnwritable:
            return "The driver package's catalog could not be written. Check that the updater's folder can "
                   "be "
                   "written, then try again.";
        case Failure::storeRefused:
            return "Windows did not let the driver package's certificate into its stores. Run the updater as "
                   "administrator and try again.";
    }
    return "The driver package could not be signed.";
}
} // namespace usb::catalog
