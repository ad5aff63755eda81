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
class WaitUpdateFwState final : public ClonableState<WaitUpdateFwState>
{
public:
    WaitUpdateFwState (MainComponent* owner, std::string versionToInstall)
        : ClonableState (owner), version (std::move (versionToInstall))
    {
    }

    const std::string& getVersion() const noexcept { return version; }

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;

private:
    std::string version;
};

/** Writes the main firmware image, showing the tool's progress. */
class UpdateFwState final : public ClonableState<UpdateFwState>
{
public:
    UpdateFwState (MainComponent* owner, std::string versionToInstall)
        : ClonableState (owner), version (std::move (versionToInstall))
    {
    }

    const std::string& getVersion() const noexcept { return version; }

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;

private:
    std::string version;
};
