#pragma once

#include <optional>
#include <string>

/** Puts the text into the directory under the name in one step: a reader sees the old file or the new
    one, never a part. Nothing is written through a link: the directory, a file left at the temporary
    name and the file at the name itself must be what they seem (a directory, regular files), or the
    directory is left as it was. Gives why it was not written, or nothing. */
std::optional<std::string> writeRuleFile (const char* directory, const std::string& name,
                                          const std::string& text);
