#pragma once

#include <filesystem>
#include <optional>
#include <string>

/** Start-up step of the log: the folder in the user's Documents folder, the one-backup rotation of an
    oversized file, and the file and standard-error sinks. Without the folder the built-in default
    (errors to standard error) stays in force. A start that finds the program already running keeps the
    file as it is (no rotation), since the running one writes to it. */
void setupLogging (bool rotateOversizedFile = true);

/** setupLogging with the Documents folder given; true when the sinks were installed. */
bool setupLoggingIn (const std::filesystem::path& documentsFolder, bool rotateOversizedFile = true);

/** The log file that records go to, for a message that tells the user where to look; empty while there is
    none (before set-up, or when its folder could not be made). */
std::optional<std::filesystem::path> logFileInUse();

/** "The log has the details: PATH.", or empty while there is no log file. */
std::string whereTheLogIs();
