/*
 * Checks that a lock on a folder has one holder at a time, is let go when its object is destroyed,
 * and reports a reason when it cannot be taken. Each attempt is a new lock object whose outcome
 * tells held, held elsewhere or unavailable. The last test takes no lock and only checks which
 * folder the environment leads to.
 */
#include "linux/InstanceLock.h"

#include "support/Files.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

using testsupport::TempFolder;

namespace
{
using Outcome = InstanceLock::Outcome;

/** Sets or unsets an environment variable for as long as it lives, then puts it back. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const char* value) : name (variableName)
    {
        // Copied into a string before the change below, as setenv may invalidate the pointer that
        // getenv gave.
        if (const char* old = std::getenv (name))
            previous = old;

        // Null unsets the variable, while an empty string sets it to empty; the folder cases below
        // use both.
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* name;
    // No value means the variable was unset, which the destructor restores as unset rather than as
    // empty.
    std::optional<std::string> previous;
};

TEST (InstanceLock, OneHolderAtATimeUntilItLetsGo)
{
    const TempFolder folder;
    // The test makes neither of these two folders, so a held lock also shows that they are created
    // on demand.
    const auto lockFolder = folder.path() / "runtime" / "user";

    std::optional<InstanceLock> first (std::in_place, lockFolder);
    EXPECT_EQ (first->outcome(), Outcome::held);
    EXPECT_EQ (first->path(), lockFolder / "sentrox-firmware-updater.lock");

    // The rival is in the same process, so the lock has to exclude other objects as well as other
    // processes.
    EXPECT_EQ (InstanceLock (lockFolder).outcome(), Outcome::heldElsewhere);

    first.reset();
    EXPECT_EQ (InstanceLock (lockFolder).outcome(), Outcome::held);
}

// A flasher started by the program must not hold the lock on once the program has ended.
TEST (InstanceLock, AChildStartedWhileItIsHeldDoesNotKeepIt)
{
    const TempFolder folder;
    std::optional<InstanceLock> lock (std::in_place, folder.path());
    ASSERT_EQ (lock->outcome(), Outcome::held);

    // Once it has said so, the child runs its own program: the copy it had while forked is gone.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "sh", "-c", "echo started; exec sleep 30" },
                              juce::ChildProcess::wantStdOut));
    // "started" has seven letters; the eighth byte stays zero.
    char said[8] = {};
    ASSERT_EQ (child.readProcessOutput (said, 7), 7);
    lock.reset();

    // The child is still sleeping here, so a lock it had inherited would show as held elsewhere.
    // It is killed only afterwards.
    EXPECT_EQ (InstanceLock (folder.path()).outcome(), Outcome::held);
    child.kill();
}

TEST (InstanceLock, AFolderOrFileThatCannotBeUsedIsUnavailableAndSaysWhy)
{
    const TempFolder folder;
    // A plain file as the parent makes it impossible to create the folder below it.
    testsupport::writeFile (folder.path() / "file", "");
    const InstanceLock underAFile (folder.path() / "file" / "runtime");
    EXPECT_EQ (underAFile.outcome(), Outcome::unavailable);
    EXPECT_NE (underAFile.problem().find ("cannot make " + (folder.path() / "file" / "runtime").string()),
               std::string::npos)
        << underAFile.problem();

    // A link in the lock's place, which another could have laid to a file of theirs, is not followed.
    std::filesystem::create_symlink (folder.path() / "elsewhere",
                                     folder.path() / "sentrox-firmware-updater.lock");
    const InstanceLock throughALink (folder.path());
    EXPECT_EQ (throughALink.outcome(), Outcome::unavailable);
    EXPECT_NE (throughALink.problem().find ("cannot open"), std::string::npos) << throughALink.problem();
    // The link's target does not exist, so opening through the link in order to create the lock
    // file would have made it.
    EXPECT_FALSE (std::filesystem::exists (folder.path() / "elsewhere"));
}

TEST (InstanceLock, LivesInTheUsersRuntimeFolderElseInTheirCache)
{
    const struct
    {
        const char* runtime;
        const char* cache;
        const char* home;
        const char* folder;
    } cases[] = {
        { "/run/user/1000", "/home/u/.cache", "/home/u", "/run/user/1000" },
        { nullptr, "/home/u/.cache", "/home/u", "/home/u/.cache/sentrox-firmware-updater" },
        { "run/user/1000", nullptr, "/home/u",
          "/home/u/.cache/sentrox-firmware-updater" }, // relative: ignored
        { "", "", "/home/u", "/home/u/.cache/sentrox-firmware-updater" },
    };

    // An absolute runtime folder is used as it is; a cache folder gets a subfolder of the
    // program's own. Empty counts as unset, so the last case falls through to .cache under the
    // home folder.
    for (const auto& c : cases)
    {
        // The guards end with each pass, so no case sees the variables of the one before.
        const ScopedVariable runtime ("XDG_RUNTIME_DIR", c.runtime);
        const ScopedVariable cache ("XDG_CACHE_HOME", c.cache);
        const ScopedVariable home ("HOME", c.home);

        EXPECT_EQ (instanceLockFolder(), std::filesystem::path (c.folder))
            << (c.runtime != nullptr ? c.runtime : "(unset)");
    }
}
} // namespace
