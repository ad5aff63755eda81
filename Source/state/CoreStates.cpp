#include "state/CoreStates.h"

#include "MainComponent.h"
#include "Product.h"

void StartUpdateCoreState::enter() const
{
    mc->refreshConnectImage();

    const auto& name = product::current().name;
    mc->showPrompt (DeviceImageKind::connect, {},
                    juce::String ("1. Plug in the power cord and turn on your " + name +
                                  ".\n2. Connect your " + name +
                                  " to this computer using a USB-C cable, then press \"Next.\""),
                    "Next");
}

std::unique_ptr<State> StartUpdateCoreState::handle (const Event&)
{
    return nullptr;
}
