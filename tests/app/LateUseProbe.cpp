// Logs, reads the current product and times a wait after the program's static objects are gone, as a task
// left running when the window closed may do while the process ends.
#include "Product.h"
#include "vl/Clock.h"
#include "vl/log/Logger.h"

namespace
{
// Made before everything else, the library's objects too (this file comes first on the link line and
// the others at their first use), so it is destroyed after all of them.
struct LateUse
{
    ~LateUse()
    {
        vl::clock::sleepUntil (vl::clock::now() + std::chrono::milliseconds (1));
        vl::log::logger().error ("late {} {}", product::current().slug, product::tovikStage().name);
    }
} lateUse;
} // namespace

int main()
{
    // Each is first used here, after lateUse was made: one that is destroyed at exit goes before it.
    vl::log::logger().error ("early {}", product::current().name);
    vl::clock::sleepFor (std::chrono::milliseconds (1));
    return 0;
}
