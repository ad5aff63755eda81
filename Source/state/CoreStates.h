#pragma once

#include "State.h"

/** The first screen: how to connect the device. */
class StartUpdateCoreState final : public ClonableState<StartUpdateCoreState>
{
public:
    using ClonableState::ClonableState;

    std::unique_ptr<State> handle (const Event& event) override;
};
