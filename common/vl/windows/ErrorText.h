#pragma once

#include <string>

namespace vl::windows
{
/** A Windows error code as the log shows it: Windows' own text and the code, "Access is denied. (5)". */
std::string errorText (unsigned long code);
} // namespace vl::windows
