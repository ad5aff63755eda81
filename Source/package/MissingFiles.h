#pragma once

#include <optional>
#include <string>

/** What a stage needs from beside the program, looked for before anything is written: a missing tool or
    image would otherwise fail the write in the tool's own words, or read as a device that is not there. Each
    check logs what it misses at ERROR and answers the failure screen's detail: the file and where it was
    looked for. Empty when all is there. For the current product; blocking, any thread. */
namespace package
{
/** The ESP32 tool and the model's module image set with its version file. */
std::optional<std::string> missingForModule();

/** The DFU tool and the model's main firmware image with its version file. */
std::optional<std::string> missingForFirmware();
} // namespace package
