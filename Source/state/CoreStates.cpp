#include "state/CoreStates.h"

std::unique_ptr<State> StartUpdateCoreState::handle (const Event&)
{
    return nullptr;
}
