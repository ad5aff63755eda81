#pragma once

#include "State.h"

#include <string>

struct ProductConfig;

/** Finds the running device by its control port and reads its versions into the log. */
class DeviceDetectState final : public ClonableState<DeviceDetectState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** Tells the running device to restart into its DFU boot loader. */
class EnterDfuState final : public ClonableState<EnterDfuState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** The button sequence that puts the device into DFU mode by hand. */
class ManualDfuState final : public ClonableState<ManualDfuState>
{
public:
    using ClonableState::ClonableState;

    /** The instructions for the model's buttons. */
    static std::string instructions (const ProductConfig& model);

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** A control port answered, but the model behind it is not one this updater knows. */
class WrongModelState final : public ClonableState<WrongModelState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};
