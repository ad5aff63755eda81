#pragma once

#include "MessageLoop.h"
#include "Product.h"
#include "vl/log/Level.h"
#include "vl/log/SinkList.h"
#include "wrapper/Subprocess.h"
#include "wrapper/ToolRunGate.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace testsupport
{
/** What one test may change for the whole process and must put back: a test that passes only in a process
    of its own would pass under ctest and fail when the binary runs whole. */
struct ProcessState
{
    const ProductConfig* detected = nullptr;
    std::vector<std::string> sinks; // each sink's type and threshold
    bool loopStopped = false;
    std::string path;
    std::string workingDirectory;
    std::string appFolder;
    std::streambuf* errorStream = nullptr;
    bool toolRunsRefused = false;

    static ProcessState now()
    {
        ProcessState state;
        state.detected = product::detectedProduct.load();

        for (const auto& sink : vl::log::processSinkList().contents())
        {
            std::string levels;

            for (const auto level : { vl::log::Debug, vl::log::Info, vl::log::Warn, vl::log::Error })
                levels += sink->accepts (level) ? '+' : '-';

            state.sinks.push_back (std::string (typeid (*sink).name()) + levels);
        }

        state.loopStopped = juce::MessageManager::getInstance()->hasStopMessageBeenSent();
        const char* path = std::getenv ("PATH");
        state.path = path != nullptr ? path : "";
        std::error_code error;
        state.workingDirectory = std::filesystem::current_path (error).string();
        state.appFolder = appDirectory().getFullPathName().toStdString();
        state.errorStream = std::cerr.rdbuf();
        state.toolRunsRefused = toolRunGate().isClosed();
        return state;
    }

    /** What differs from the state given, one line each. */
    std::vector<std::string> differencesFrom (const ProcessState& before) const
    {
        std::vector<std::string> changed;
        const auto note = [&] (bool differs, const char* what)
        {
            if (differs)
                changed.emplace_back (what);
        };

        note (detected != before.detected, "the detected product");
        note (sinks != before.sinks, "the log sinks");
        note (loopStopped != before.loopStopped, "the message loop stopped");
        note (path != before.path, "PATH");
        note (workingDirectory != before.workingDirectory, "the working directory");
        note (appFolder != before.appFolder, "the application folder");
        note (errorStream != before.errorStream, "std::cerr's buffer");
        note (toolRunsRefused != before.toolRunsRefused, "the tool runs' gate");
        return changed;
    }
};

/** Fails the run for every test that leaves the process other than it found it, and puts back what it can
    so that one such test does not make the ones after it fail. */
class ProcessStateCheck final : public testing::EmptyTestEventListener
{
public:
    void OnTestStart (const testing::TestInfo&) override { before = ProcessState::now(); }

    void OnTestEnd (const testing::TestInfo& test) override
    {
        const auto changed = ProcessState::now().differencesFrom (before);

        for (const auto& what : changed)
            std::cout << "[ LEFTOVER ] " << test.test_suite_name() << "." << test.name() << " left " << what
                      << " changed\n";

        if (! changed.empty())
        {
            ++offenders;
            product::detectedProduct = before.detected;
            restartStoppedMessageLoop();
        }
    }

    int offenderCount() const noexcept { return offenders; }

private:
    ProcessState before;
    int offenders = 0;
};
} // namespace testsupport
