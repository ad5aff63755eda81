#pragma once

#include <filesystem>
#include <optional>
#include <string>

/** Whether a program may be run with administrator rights without handing them to someone else: neither
    it nor any folder above it may be changed by a user other than root and this process's own. Gives why
    not (which path, and who could change it), or nothing when it is safe. */
std::optional<std::string> whyNotTrusted (const std::filesystem::path& program);
