#include "wrapper/driverpackage/RemoveDriverOption.h"

#include "instance/InstanceLock.h"
#include "wrapper/catalog/DriverCatalog.h"
#include "wrapper/driverpackage/DriverStore.h"

#include "vl/log/Logger.h"

namespace usb::driverpackage
{
int removeDriver (std::string_view applicationName)
{
    // The program's one-instance lock: while it is held here, no update starts either.
    const InstanceLock running;

    if (running.outcome() != InstanceLock::Outcome::held)
    {
        vl::log::logger().error ("--remove-driver: {} is running; close it and remove the driver again",
                                 applicationName);
        return 1;
    }

    // The packages first: a certificate gone while its package stays would leave a package nobody vouches
    // for.
    if (! driverstore::removeOwnPackages())
    {
        vl::log::logger().error ("--remove-driver: a driver package of this program's is still in the driver "
                                 "store; its certificate stays");
        return 1;
    }

    if (! catalog::removeOwnCertificates())
    {
        vl::log::logger().error ("--remove-driver: a certificate this program placed is still in the local "
                                 "machine's stores");
        return 1;
    }

    vl::log::logger().info ("--remove-driver: no driver package or certificate of this program's is left");
    return 0;
}
} // namespace usb::driverpackage
