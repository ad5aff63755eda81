/*
 * Gives the program its entry point on each platform. Both entry points collect the arguments
 * without the program's name and pass them to endBeforeTheWindow; a value from there becomes the
 * exit code, and an empty result lets JUCE start. The creating function is registered before
 * JUCE's own main runs, because that main calls it to make the application object.
 */
#include "FirmwareUpdaterApp.h"
#include "startup/CommandLine.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#if JUCE_LINUX
#include "startup/StartRefusal.h"
#endif

// Defines juce_CreateApplication without a main function, which leaves room for the entry points
// below.
JUCE_CREATE_APPLICATION_DEFINE (FirmwareUpdaterApp)

namespace
{
/** An option, or a start that cannot open the window, ends before JUCE starts: no display is needed for
    them, and nothing is written. */
std::optional<int> endBeforeTheWindow (const std::string& program, const std::vector<std::string>& arguments)
{
    // An exit code of 0 ends the program too: the test is whether the optional holds a value, not
    // whether the code is non-zero.
    if (const auto exitCode = startup::runCommandLine (program, arguments, std::cout, std::cerr))
        return exitCode;

#if JUCE_LINUX
    if (const auto refusal = startup::whyItCannotStart())
    {
        std::cerr << *refusal << '\n';
        return 1;
    }
#endif

    return std::nullopt;
}
} // namespace

#if JUCE_WINDOWS
int __stdcall WinMain (struct HINSTANCE__*, struct HINSTANCE__*, char*, int)
{
    std::vector<std::string> arguments;

    for (const auto& argument : juce::JUCEApplicationBase::getCommandLineParameterArray())
        arguments.push_back (argument.toStdString());

    // WinMain gets no argv, so the name is taken from the executable's path.
    const auto program =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName().toStdString();

    if (const auto exitCode = endBeforeTheWindow (program, arguments))
        return *exitCode;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main();
}
#else
int main (int argc, char* argv[])
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);

    if (const auto exitCode =
            endBeforeTheWindow (std::filesystem::path (argv[0]).filename().string(), arguments))
        return *exitCode;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
#endif
