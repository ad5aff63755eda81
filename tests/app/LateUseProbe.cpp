// Logs and reads the current product from an exit handler that runs after the program's static objects
// are gone, as a task left running when the window closed may do while the process ends.
#include "Product.h"
#include "vl/log/Logger.h"

#include <cstdlib>

int main()
{
    // Registered before the log and the product records first exist, so it runs after their destruction.
    std::atexit (
        [] { vl::log::logger().error ("late {} {}", product::current().slug, product::tovikStage().name); });

    vl::log::logger().error ("early {}", product::current().name);
    return 0;
}
