#include "vl/log/Record.h"

namespace vl::log
{
const std::string& defaultChannel()
{
    static const std::string name;
    return name;
}
} // namespace vl::log
