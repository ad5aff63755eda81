#pragma once

#include <cstdint>
#include <string_view>

/** What went wrong, as the failure screen names it. The numbers are fixed: the codes follow them. */
enum class FailureKind : std::int32_t
{
    EspNotDetected = 0,
    DeviceNotDetected = 1,
    EspUpdateFailed = 2,
    DriverInstallFailed = 3,
    DfuNotDetected = 4,
    FwUpdateFailed = 5,
    FirmwareTooNew = 6,
};

/** "E001" to "E007", or "E000" for a value outside the table. */
std::string_view failureCode (FailureKind kind) noexcept;

/** The one-line description shown beside the code; "Unknown error" outside the table. */
std::string_view failureDescription (FailureKind kind) noexcept;
