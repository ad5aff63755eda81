#pragma once

#include "State.h"

#include <string_view>

/** The "Update Firmware" prompt that opens the main firmware's stage. */
class StartUpdateFwState final : public ClonableState<StartUpdateFwState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Waits for the device to show up in DFU mode and checks that the DFU tool can drive it. */
class CheckUsbDriverState final : public ClonableState<CheckUsbDriverState>
{
public:
    using ClonableState::ClonableState;

    /** The check's failure message when nothing showed up: the device is off or not connected. */
    static constexpr std::string_view notDetected = "NOT_DETECTED";

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Makes the DFU device drivable by the DFU tool. */
class InstallUsbDriverState final : public ClonableState<InstallUsbDriverState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};
