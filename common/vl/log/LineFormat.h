#pragma once

#include "vl/log/Record.h"

#include <string>
#include <string_view>

namespace vl::log
{
/** Level, channel and location fields of a line, e.g. "[WARN ]{F:297}". */
std::string formatPrefix (const Record& record);

/** The whole line for a record: prefix, one space, the message unchanged, a line feed. */
std::string formatLine (const Record& record, std::string_view message);
} // namespace vl::log
