#pragma once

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

/** Before a write, or while preparing one, the identified board was not at its place any more: another model
    sits there, or nothing of the board does. */
struct OtherModelAttached final : Event
{
};

/** The board shows only its DFU identity: an update that did not finish left it in its boot loader. */
struct DfuModeDetected final : Event
{
};

/** The wireless module already runs the package's version, so its stage is not needed. */
struct ModuleUpToDate final : Event
{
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
