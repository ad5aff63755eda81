#include "wrapper/driverpackage/RemoveDriverOption.h"

#include "wrapper/driverpackage/DriverStore.h"

#include "vl/log/Logger.h"

namespace usb::driverpackage
{
bool asksToRemoveDriver (const juce::String& commandLine)
{
    return commandLine.trim() == "--remove-driver";
}

int removeDriver (const juce::String& applicationName)
{
    // JUCE's own lock for one instance: while it is held here, no update starts either.
    juce::InterProcessLock running ("juceAppLock_" + applicationName);

    if (! running.enter (0))
    {
        vl::log::logger().error ("--remove-driver: {} is running; close it and remove the driver again",
                                 applicationName.toStdString());
        return 1;
    }

    if (! driverstore::removeOwnPackages())
    {
        vl::log::logger().error ("--remove-driver: a driver package of this program's is still in the driver "
                                 "store");
        return 1;
    }

    vl::log::logger().info ("--remove-driver: no driver package of this program's is left");
    return 0;
}
} // namespace usb::driverpackage
