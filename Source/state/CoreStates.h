#pragma once

#include "State.h"

/** The first screen: how to power on and connect the device. */
class StartUpdateCoreState final : public ClonableState<StartUpdateCoreState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};
