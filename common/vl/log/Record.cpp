#include "vl/log/Record.h"

namespace vl::log
{
const std::string& defaultChannel()
{
    // Never destroyed, like the sink list: records may name it until the process is gone.
    static const auto& name = *new std::string();
    return name;
}
} // namespace vl::log
