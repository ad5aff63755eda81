#pragma once

#include <optional>
#include <string>

namespace startup
{
/** Why the program cannot open its window here, as one line for standard error; empty when it can. Asked
    before anything is written, so that a refused start leaves nothing behind. */
std::optional<std::string> whyItCannotStart();
} // namespace startup
