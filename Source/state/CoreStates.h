#pragma once

#include "AttachedModel.h"
#include "State.h"
#include "TaskLink.h"

#include <optional>
#include <string>

/** The first screen: how to power on and connect the device. */
class StartUpdateCoreState final : public ClonableState<StartUpdateCoreState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Identifies the model, stops before anything is written when the device runs newer main firmware than the
    package carries, and finds the wireless module and the version of its image set. */
class PrepareUpdateCoreState final : public ClonableState<PrepareUpdateCoreState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** The device and the wireless module's version to install, with the button that starts the write. */
class WaitUpdateCoreState final : public VersionedState<WaitUpdateCoreState>
{
public:
    using VersionedState::VersionedState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Writes the wireless module's image set, showing the tool's progress. */
class UpdateCoreState final : public VersionedState<UpdateCoreState>
{
public:
    using VersionedState::VersionedState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Posts why the identified board cannot be written: another device at its place, or nothing there. */
void postNotInPlace (TaskLink& link, product::NotInPlace why);

/** The Sentrox wireless module's port, searched up to five times a second apart: its serial port may show
    up a moment after the device's other functions. Task thread. */
std::optional<std::string> getEspPortWithRetry();
