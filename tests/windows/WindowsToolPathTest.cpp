#include "wrapper/FlashTool.h"
#include "wrapper/Subprocess.h"

#include <gtest/gtest.h>

#include <windows.h>

// The program runs as administrator: a tool it runs by a bare name would be looked for in the working
// folder first, which is the user's to fill.
TEST (WindowsToolPath, PowerShellIsNeverTheOneInTheWorkingFolder)
{
    const auto planted = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getSiblingFile ("planted-tool.exe");
    ASSERT_TRUE (planted.existsAsFile());

    const auto folder = juce::File::createTempFile ("planted");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (planted.copyFileTo (folder.getChildFile ("powershell.exe")));
    const auto before = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();

    const auto answer = runPowerShell ("Write-Output 1");

    before.setAsCurrentWorkingDirectory();
    folder.deleteRecursively();
    EXPECT_FALSE (answer.contains ("planted")) << answer;
}

// A user who installed esptool with pip has esptool.exe in a folder on the PATH: that one is run where none
// lies beside the program, and a relative PATH entry (the working folder) never counts.
TEST (WindowsToolPath, EsptoolIsTakenFromThePathWhereNoneIsBesideTheProgram)
{
    const auto app = juce::File::createTempFile ("app");
    const auto scripts = juce::File::createTempFile ("pip scripts");
    ASSERT_TRUE (app.createDirectory());
    ASSERT_TRUE (scripts.createDirectory());
    ASSERT_TRUE (scripts.getChildFile ("esptool.exe").create());
    ASSERT_TRUE (app.getChildFile ("esptool.exe").create()); // in the working folder below, not beside
    overrideAppDirectoryForTests (scripts.getChildFile ("no-such-folder"));
    const auto before = juce::File::getCurrentWorkingDirectory();
    app.setAsCurrentWorkingDirectory();
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::SetEnvironmentVariableW (
        L"PATH", (juce::String (".;") + scripts.getFullPathName() + ";" + path).toWideCharPointer());

    const auto found = flashtool::findEsptool();

    ::SetEnvironmentVariableW (L"PATH", path.toWideCharPointer());
    before.setAsCurrentWorkingDirectory();
    overrideAppDirectoryForTests (juce::File());
    app.deleteRecursively();
    scripts.deleteRecursively();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (*found, scripts.getChildFile ("esptool.exe").getFullPathName());
}
