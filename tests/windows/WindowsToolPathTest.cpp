#include "wrapper/Subprocess.h"

#include <gtest/gtest.h>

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
