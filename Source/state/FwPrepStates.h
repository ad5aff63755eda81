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

/** A board found in its DFU boot loader, by an update that did not finish or by the user's hands: says that
    it is in firmware update mode and that its firmware is written again from the driver check on. */
class UnfinishedUpdateState final : public ClonableState<UnfinishedUpdateState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Where a retry of the main firmware's stage begins: a board still in DFU mode goes straight to the driver
    check, since no control port can answer there; any other gets the "Update Firmware" prompt. */
class RetryUpdateFwState final : public ClonableState<RetryUpdateFwState>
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
