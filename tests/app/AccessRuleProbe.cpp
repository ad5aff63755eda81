// The driver step's installation of the Sentrox 30's DFU access rule, exactly as the program runs it (the
// helper, pkexec's arguments and environment), for the test that answers it with the real polkit. Prints the
// log lines and the outcome.
//   access-rule-probe FOLDER    (the folder that holds the helper, in place of the program's own)
#include "wrapper/DriverInstaller.h"
#include "wrapper/Subprocess.h"

#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <chrono>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: access-rule-probe FOLDER\n";
        return 2;
    }

    overrideAppDirectoryForTests (juce::File (juce::String (argv[1])));
    testsupport::LogCapture log;
    // The checks after an installation wait by this clock; pkexec and the helper run in real time.
    const testsupport::VirtualClock clock (std::chrono::milliseconds (20));

    const usb::DeviceRecord device { 0x7B3E, 0x0504, std::nullopt, "probe", "" };
    std::string advice;
    const auto outcome = usb::driver::install (device, &advice);

    for (const auto& line : log.take())
        std::cout << line << "\n";

    std::cout << "outcome "
              << (outcome == usb::driver::Outcome::installed ? "installed"
                  : outcome == usb::driver::Outcome::failed  ? "failed"
                                                             : "failed for good")
              << "\n";
    overrideAppDirectoryForTests (juce::File());
    return 0;
}
