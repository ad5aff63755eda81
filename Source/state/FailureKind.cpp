/*
 * Turns a failure kind into its code and description, both read from one table row picked by the
 * enum's number.
 */
#include "state/FailureKind.h"

#include <array>

namespace
{
struct CodeEntry
{
    std::string_view code;
    std::string_view description;
};

// Row order matters: the row at index n belongs to the kind numbered n, so FwUpdateFailed (5)
// gives E006.
constexpr std::array<CodeEntry, 7> codeTable { {
    { "E001", "Cannot detect wireless module" },
    { "E002", "Cannot detect the device via USB" },
    { "E003", "Failed to update wireless module" },
    { "E004", "Failed to install USB driver" },
    { "E005", "Cannot detect DFU device" },
    { "E006", "Failed to update firmware" },
    { "E007", "Device firmware is newer than this updater. Please download the latest Firmware Updater" },
} };

constexpr CodeEntry unknownEntry { "E000", "Unknown error" };

const CodeEntry& entryFor (FailureKind kind) noexcept
{
    // Compared as signed numbers, so a negative value fails the first test instead of wrapping to
    // a huge index; -1 and 7 both give E000.
    const auto index = static_cast<std::int32_t> (kind);
    return index >= 0 && index < static_cast<std::int32_t> (codeTable.size()) ? codeTable[(size_t) index]
                                                                              : unknownEntry;
}
} // namespace

std::string_view failureCode (FailureKind kind) noexcept
{
    return entryFor (kind).code;
}

std::string_view failureDescription (FailureKind kind) noexcept
{
    return entryFor (kind).description;
}
