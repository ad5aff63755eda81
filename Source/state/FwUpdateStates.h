#pragma once

#include "State.h"

#include <string>

/** Waits until the DFU tool lists the device and reads the version of the firmware image to install. */
class PrepareUpdateFwState final : public ClonableState<PrepareUpdateFwState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** The device and the firmware version to install, with the button that starts the write. */
class WaitUpdateFwState final : public VersionedState<WaitUpdateFwState>
{
public:
    using VersionedState::VersionedState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Writes the main firmware image, showing the tool's progress. */
class UpdateFwState final : public VersionedState<UpdateFwState>
{
public:
    using VersionedState::VersionedState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Waits for the board whose main firmware was just written to run again at its place, and asks it what it
    runs: the update has only succeeded once the board says so. */
class ConfirmUpdateState final : public ClonableState<ConfirmUpdateState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};
