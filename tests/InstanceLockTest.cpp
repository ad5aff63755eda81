/*
 * Runs InstanceLock on real files and checks who gets the lock, where it lies, which access rights
 * it sets and what it says when it refuses. Each lock test works in a scratch folder of its own
 * and passes a path below it to the constructor, then reads the outcome and the matching details
 * from the object. The lock lasts as long as the object, so tests end it by destroying the object.
 * The last test instead sets environment variables for a moment and asks instanceLockFolder()
 * which folder it would choose.
 */
#include "instance/InstanceLock.h"

#include "support/Files.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempFolder;

namespace
{
using Outcome = InstanceLock::Outcome;

/** Sets or unsets an environment variable for as long as it lives, then puts it back. */
class ScopedVariable
{
public:
    // Only the pointer is kept for the name, so it must outlive the object; string literals do.
    ScopedVariable (const char* variableName, const char* value) : name (variableName)
    {
        // The old value is copied because setenv or unsetenv may invalidate the pointer from
        // getenv. An unset variable leaves previous without a value, while one set to "" leaves an
        // empty string, so the destructor can tell the two apart.
        if (const char* old = std::getenv (name))
            previous = old;

        // A null value removes the variable, which is a different case from setting it to "".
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

    // A copy would put the old value back a second time, possibly over a newer one.
    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

TEST (InstanceLock, OneHolderAtATimeUntilItLetsGo)
{
    const TempFolder folder;
    const auto lockFolder = folder.path() / "runtime" / "user";

    // The optional lets reset() destroy the lock in mid-test.
    std::optional<InstanceLock> first (std::in_place, lockFolder);
    EXPECT_EQ (first->outcome(), Outcome::held);
    EXPECT_EQ (first->place(), (lockFolder / "sentrox-firmware-updater.lock").string());

    // A later start learns which process holds it, to find that one's window.
    const InstanceLock second (lockFolder);
    EXPECT_EQ (second.outcome(), Outcome::heldElsewhere);
    // Both objects live in this process, so the lock must shut out a second object here as well as
    // another process.
    EXPECT_EQ (second.holder(), static_cast<long> (::getpid()));

    first.reset();
    // This temporary takes the free lock and drops it again at the end of the statement.
    EXPECT_EQ (InstanceLock (lockFolder).outcome(), Outcome::held);
}

// Another user can neither take the place of the lock nor stand in the way of the next start.
TEST (InstanceLock, MakesItsFolderForTheUserAlone)
{
    const TempFolder folder;
    const auto lockFolder = folder.path() / "cache" / "sentrox-firmware-updater";
    // With a umask of 0 the modes checked below are the ones the lock sets itself. The umask
    // belongs to the whole process, so it is put back before an assertion can leave the test.
    const auto previous = ::umask (0);
    const InstanceLock lock (lockFolder);
    ::umask (previous);

    ASSERT_EQ (lock.outcome(), Outcome::held) << lock.problem();
    struct stat status = {};
    ASSERT_EQ (::stat (lockFolder.c_str(), &status), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be 0700 exactly.
    EXPECT_EQ (status.st_mode & 07777, 0700u);
    ASSERT_EQ (::stat (lock.place().c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 07777, 0600u);
}

// A child started by the program must not hold the lock on once the program has ended.
TEST (InstanceLock, AChildStartedWhileItIsHeldDoesNotKeepIt)
{
    const TempFolder folder;
    const auto lockFolder = folder.path() / "runtime";
    std::optional<InstanceLock> lock (std::in_place, lockFolder);
    ASSERT_EQ (lock->outcome(), Outcome::held);

    // Once it has said so, the child runs its own program: the copy it had while forked is gone.
    juce::ChildProcess child;
    // exec turns the shell into sleep under the same process id, so kill() below ends the sleep
    // itself.
    ASSERT_TRUE (child.start (juce::StringArray { "sh", "-c", "echo started; exec sleep 30" },
                              juce::ChildProcess::wantStdOut));
    char said[8] = {};
    // Seven is the length of "started" without its line feed. The read waits for the shell's
    // output, so the child is past its fork and first exec when the lock is released.
    ASSERT_EQ (child.readProcessOutput (said, 7), 7);
    lock.reset();

    // The sleep is still running here; a lock descriptor inherited by it would make this
    // heldElsewhere.
    EXPECT_EQ (InstanceLock (lockFolder).outcome(), Outcome::held);
    child.kill();
}

TEST (InstanceLock, AFolderOrFileThatIsNotTheUsersOwnIsRefusedWithItsPathAndWhy)
{
    // A user no test runs as; only root can give it a file.
    constexpr uid_t otherUser = 65534;
    const bool asRoot = ::geteuid() == 0;
    using Place = std::filesystem::path;

    const struct
    {
        const char* name;
        bool needsRoot;
        // Gets paths that do not exist yet, below a scratch folder that does. The lambdas capture
        // nothing, so they convert to plain function pointers.
        void (*prepare) (const Place& folder, const Place& lockFile);
        const char* problem; // with {folder} and {lock} for the paths
    } cases[] = {
        { "a file where the folder should be", false,
          [] (const Place& folder, const Place&) { testsupport::writeFile (folder, ""); },
          "cannot make {folder}: it is there, but not a folder" },
        { "a folder that others may change", false,
          [] (const Place& folder, const Place&)
          {
              std::filesystem::create_directory (folder);
              // Set in a second step because the umask would cut the mode given at creation.
              std::filesystem::permissions (folder, std::filesystem::perms::all);
          },
          "the folder {folder} can be changed by other users; it must be yours alone" },
        // A link that another could have laid to a file of theirs is not followed.
        { "a link in the lock's place", false,
          [] (const Place& folder, const Place& lockFile)
          {
              std::filesystem::create_directory (folder);
              std::filesystem::permissions (folder, std::filesystem::perms::owner_all);
              // The link's target does not exist. Opening the lock file through the link with
              // creation allowed would make "elsewhere", which the end of the loop looks for.
              std::filesystem::create_symlink (folder / "elsewhere", lockFile);
          },
          "{lock} is a symbolic link, not a regular file; remove it and start again" },
        { "a folder in the lock's place", false,
          [] (const Place& folder, const Place& lockFile)
          {
              std::filesystem::create_directory (folder);
              std::filesystem::permissions (folder, std::filesystem::perms::owner_all);
              std::filesystem::create_directory (lockFile);
          },
          "{lock} is a folder, not a regular file; remove it and start again" },
        { "a FIFO in the lock's place", false,
          [] (const Place& folder, const Place& lockFile)
          {
              std::filesystem::create_directory (folder);
              std::filesystem::permissions (folder, std::filesystem::perms::owner_all);
              // No process has the other end open, so a blocking open for reading or for writing
              // alone would wait here without end.
              ASSERT_EQ (::mkfifo (lockFile.c_str(), 0600), 0);
          },
          "{lock} is not a regular file; remove it and start again" },
        { "another user's folder", true,
          [] (const Place& folder, const Place&)
          {
              std::filesystem::create_directory (folder);
              std::filesystem::permissions (folder, std::filesystem::perms::owner_all);
              ASSERT_EQ (::chown (folder.c_str(), otherUser, otherUser), 0);
          },
          "the folder {folder} belongs to nobody (uid 65534), not to you" },
        // As a start through sudo -E used to leave it in the user's runtime folder.
        { "another user's lock file", true,
          [] (const Place& folder, const Place& lockFile)
          {
              std::filesystem::create_directory (folder);
              std::filesystem::permissions (folder, std::filesystem::perms::owner_all);
              // The folder stays the user's own with mode 0700, so the file's owner is the one
              // thing wrong.
              testsupport::writeFile (lockFile, "");
              ASSERT_EQ (::chown (lockFile.c_str(), otherUser, otherUser), 0);
          },
          "{lock} belongs to nobody (uid 65534), not to you; remove it and start again" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.needsRoot && ! asRoot)
        {
            std::cout << "not run as this user, only as root: " << c.name << '\n';
            // Goes on to the next row, where GTEST_SKIP would leave the whole test.
            continue;
        }

        const TempFolder scratch;
        const auto folder = scratch.path() / "runtime";
        const auto lockFile = folder / "sentrox-firmware-updater.lock";
        c.prepare (folder, lockFile);
        auto expected = std::string (c.problem);

        // Puts the real paths into the message, replacing the first match of each placeholder:
        // "{lock} is a folder" starts with the full path of the lock file afterwards.
        for (const auto& [placeholder, path] :
             { std::pair { "{folder}", folder }, std::pair { "{lock}", lockFile } })
            if (const auto at = expected.find (placeholder); at != std::string::npos)
                expected.replace (at, std::string_view (placeholder).size(), path.string());

        // Declared after scratch, so it is destroyed before the folder it points into.
        const InstanceLock lock (folder);
        EXPECT_EQ (lock.outcome(), Outcome::unavailable);
        EXPECT_EQ (lock.problem(), expected);
        EXPECT_FALSE (std::filesystem::exists (folder / "elsewhere"));
    }
}

TEST (InstanceLock, LivesInTheUsersRuntimeFolderElseInTheirCache)
{
    // A null pointer stands for an unset variable. An absolute runtime folder is used as it is,
    // while the cache folder gets a subfolder of the program's name.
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

    for (const auto& c : cases)
    {
        // The three guards end with each row, so no row sees the variables of the one before.
        const ScopedVariable runtime ("XDG_RUNTIME_DIR", c.runtime);
        const ScopedVariable cache ("XDG_CACHE_HOME", c.cache);
        const ScopedVariable home ("HOME", c.home);

        EXPECT_EQ (instanceLockFolder(), std::filesystem::path (c.folder))
            << (c.runtime != nullptr ? c.runtime : "(unset)");
    }
}
} // namespace
