#pragma once

#include "state/FailureKind.h"

#include <optional>
#include <string>
#include <utility>

/** Something that can move the workflow on. Always handled through a std::unique_ptr and recognised by its
    dynamic type. */
struct Event
{
    virtual ~Event() = default;
};

/** The action button of the visible view was pressed; each screen has only one. */
struct ButtonClicked final : Event
{
};

/** A state's task has ended; message carries a failure text or marker, empty otherwise. */
struct TaskFinished final : Event
{
    TaskFinished (bool taskSucceeded, std::string taskMessage)
        : success (taskSucceeded), message (std::move (taskMessage))
    {
    }

    bool success;
    std::string message;
};

/** A preparation task has ended; version is empty when none could be read. */
struct PrepFinished final : Event
{
    explicit PrepFinished (std::optional<std::string> preparedVersion) : version (std::move (preparedVersion))
    {
    }

    std::optional<std::string> version;
};

/** The connected device is not a model this updater knows. */
struct WrongModelDetected final : Event
{
};

/** The device runs newer main firmware than the one this updater carries. */
struct DowngradeDetected final : Event
{
};

/** Before a write, or while preparing one, another model sat at the identified board's place, or two devices
    there could not be told apart. */
struct OtherModelAttached final : Event
{
};

/** Before a write, or while preparing one, nothing of the identified board was at its place as it was to be:
    unplugged, switched off, or out of the mode the write needs. A look later may find it again. */
struct BoardGone final : Event
{
};

/** The board shows only its DFU identity: an update that did not finish left it in its boot loader. */
struct DfuModeDetected final : Event
{
};

/** A tool or image that the update needs is not beside the program; nothing was written. The detail names
    the file and where it was looked for. */
struct FilesMissing final : Event
{
    FilesMissing (FailureKind failureKind, std::string what) : kind (failureKind), detail (std::move (what))
    {
    }

    FailureKind kind;
    std::string detail;
};

/** The wait for a board whose main firmware was just written has ended: how the board came back, and the
    versions it reported where they decide the outcome. */
struct BoardRestarted final : Event
{
    enum class Outcome
    {
        updated,        // running the package's main firmware and a module at least the package's
        moduleUnknown,  // running the package's main firmware; the module's version could not be told
        otherFirmware,  // running another main firmware than the one written
        moduleOlder,    // running a module older than the package's
        stillInDfuMode, // its DFU identity still there when the wait ended
        notBack         // nothing of it running at its place when the wait ended
    };

    explicit BoardRestarted (Outcome how, std::string reported = {}, std::string packaged = {})
        : outcome (how), found (std::move (reported)), expected (std::move (packaged))
    {
    }

    Outcome outcome;
    std::string found;    // the version the board reported, for otherFirmware and moduleOlder; what it
                          // reported of itself, for updated and moduleUnknown
    std::string expected; // the package's version it was held against
};

/** The DFU device's driver could not be made sure of before anything was written; the advice, when there
    is one, says what only the user can do. */
struct DriverNotReady final : Event
{
    explicit DriverNotReady (std::string a) : advice (std::move (a)) {}

    std::string advice;
};

/** The event as the kind, or nullptr when it is another. */
template <typename Kind>
const Kind* eventAs (const Event& event) noexcept
{
    return dynamic_cast<const Kind*> (&event);
}
