#pragma once

#include "wrapper/Subprocess.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** This process's own environment changed for the start of one child, which takes a copy of it as it is
    made, and put back as this goes. JUCE starts a child with this process's environment and has no way to
    give it another. Every start is made under this, so that no child takes another's variables along.
    Windows only. */
class StartEnvironment final
{
public:
    /** Sets the variables over this process's environment, waiting for any other start to end first. A clean
        environment is not set up: whether it was can be asked. */
    explicit StartEnvironment (const ChildEnvironment& environment);
    ~StartEnvironment();

    StartEnvironment (const StartEnvironment&) = delete;
    StartEnvironment& operator= (const StartEnvironment&) = delete;

    /** Whether the child would start with the environment asked for. */
    bool isSet() const noexcept { return set; }

private:
    std::unique_lock<std::mutex> lock;
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> previous;
    bool set = false;
};
