/*
 * Pins down which advice describeToolFailure gives for the text a flashing tool printed. Expected
 * messages are built first as constants, then a table pairs sample outputs with them and one
 * parameterized test runs per row, with the Sentrox 30 as the model. A second test goes through
 * five models and checks that the update mode procedure in the advice changes with the model while
 * the rest stays the same. Messages are compared whole, so a change of wording in the advice has
 * to be made here too.
 */
#include "wrapper/ToolFailure.h"
#include "Product.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The compiler joins the pieces of the literal with nothing between them, so the blank at the end
// of a piece is part of the expected text.
const std::string busy =
    "Another program may be using the device. Close any other app that connects to it (for example the Tovik "
    "/ Marlo app), unplug and replug the USB cable, then try again. If it keeps happening, restart your "
    "computer and try once more.";

// The procedure lands inside the brackets as given, so callers pass it without a capital, brackets
// or a full stop.
std::string notDetectedFor (const std::string& procedure)
{
    return "The device was not detected. Use a known-good USB data cable connected directly to the computer "
           "(avoid USB hubs or docks), restart the device and re-enter update mode (" +
           procedure + "), then try again.";
}

std::string notInUpdateModeFor (const std::string& procedure)
{
    return "The device is not in update mode. Restart the device and re-enter update mode (" + procedure +
           "), then try again.";
}

// The table's own model: the Sentrox 30's way into update mode.
const std::string sentrox30Procedure = "power off the Sentrox 30, then power it on while holding the PAIR "
                                       "button on the rear panel until the Wi-Fi LED and Bluetooth LED blink "
                                       "white";
// Must stay below sentrox30Procedure: constants of one source file are constructed in the order
// they are defined, and this one reads that string while it is built.
const std::string notDetected = notDetectedFor (sentrox30Procedure);
const std::string notInUpdateMode = notInUpdateModeFor (sentrox30Procedure);

const std::string incomplete =
    "The update did not complete. Keep the device connected with a good data cable (directly, no USB hub), "
    "restart the device, re-enter update mode, and run the update again. If it still fails, restart your "
    "computer; if the problem persists, contact support with the log.";

// Expected where no known fragment is found: the answer is then an empty text, not a general
// message.
const std::string none;

struct FailureCase
{
    const char* output;
    // A reference, so the copies of a row that GoogleTest keeps still point at the string named in
    // the table. That string has to live until the tests run, as the constants above do.
    const std::string& message;
};

// GoogleTest finds this through the namespace of FailureCase, so it has to stay beside the type.
// The quotes keep the row with empty output visible in a report.
void PrintTo (const FailureCase& c, std::ostream* os)
{
    *os << '"' << c.output << '"';
}

// clang-format off
const FailureCase kFailureCases[] = {
    // Each fragment alone, amid other output.
    { "esptool: the port is busy\n",                                        busy },
    { "Could not open port /dev/ttyACM1",                                   busy },
    { "could not open port 'COM5': PermissionError(13, 'Access is denied.')", busy },
    { "[Errno 13] Permission denied: '/dev/ttyACM1'",                       busy },
    { "[Errno 16] Resource busy",                                           busy },
    { "Cannot open DFU device: LIBUSB_ERROR_ACCESS",                        busy },
    { "claim failed: LIBUSB_ERROR_BUSY",                                    busy },
    { "dfu-util: No DFU capable USB device available\n",                    notDetected },
    { "No serial data received.",                                           notDetected },
    { "Failed to connect to ESP32-S3",                                      notDetected },
    { "Cannot open DFU device 7b3e:0502",                                   notDetected },
    { "LIBUSB_ERROR_NO_DEVICE",                                             notDetected },
    { "device disconnected or multiple access on port?",                    notDetected },
    { "no device found",                                                    notDetected },
    { "Wrong boot mode detected (0x13)!",                                   notInUpdateMode },
    { "The chip needs to be in download mode.",                             notInUpdateMode },
    { "A fatal error occurred: Packet content transfer stopped",            incomplete },
    { "Error during download get_status",                                   incomplete },
    { "dfu-util: Warning: File too short for DFU suffix",                   incomplete },
    { "The chip stopped responding.",                                       incomplete },

    // The first row found decides, whatever stands first in the output.
    { "dfu-util: No DFU capable USB device available",                      notDetected },
    { "A fatal error occurred: Could not open /dev/ttyACM1",                busy },
    { "LIBUSB_ERROR_NO_DEVICE then LIBUSB_ERROR_BUSY",                      busy },
    { "Wrong boot mode, then Failed to connect",                            notDetected },
    { "dfu-util: Error during download; The chip needs to be in download mode", notInUpdateMode },

    // The DFU tool's own text for an image it cannot read (measured, docs/simulator.md): not the busy advice.
    { "dfu-util: Could not open file /app/Images/sentrox-30/mcu-fw.bin for reading: No such file or directory", incomplete },

    // Exact capitals only, and nothing known gives no advice.
    { "No device found",                                                    none },
    { "DFU-UTIL: could not OPEN",                                           none },
    { "File downloaded successfully",                                       none },
    { "",                                                                   none },
};
// clang-format on

class ToolFailureTest : public testing::TestWithParam<FailureCase>
{
};

// The mixed rows fix the precedence: busy, then not detected, then not in update mode, then
// incomplete. "LIBUSB_ERROR_NO_DEVICE then LIBUSB_ERROR_BUSY" holds fragments of the first two and
// must give the busy advice, although the other fragment comes earlier in the text.
TEST_P (ToolFailureTest, TheFirstKnownFragmentChoosesTheAdvice)
{
    EXPECT_EQ (describeToolFailure (GetParam().output, product::sentrox30()).toStdString(),
               GetParam().message);
}

// Test names end in the row's index, counted from 0, so a row inserted in the middle renames the
// tests after it.
INSTANTIATE_TEST_SUITE_P (ToolFailure, ToolFailureTest, testing::ValuesIn (kFailureCases));

// Each model's own way into update mode stands in the advice that asks for it; the other advice names none.
TEST (ToolFailure, EachModelsAdviceNamesItsOwnUpdateMode)
{
    struct ModelCase
    {
        const ProductConfig& model;
        // Written out by hand instead of being read from the model, so the test notices when a
        // model's procedure changes.
        std::string procedure;
    };

    const ModelCase models[] = {
        { product::sentrox30(), sentrox30Procedure },
        { product::sentrox60(),
          "power off the Sentrox 60, then power it on while holding the PAIR button on the "
          "rear panel until the Wi-Fi LED and Bluetooth LED blink white" },
        { product::tovikDuo(),
          "hold the power button and pair button of Tovik Duo until the power button blinks "
          "red" },
        { product::tovikRim(),
          "hold the power button and pair button of Tovik Rim until the power LED lights up "
          "white" },
        { product::tovikStage(), "hold the power button and pair button of Tovik Stage until the power LED "
                                 "lights up white" },
    };

    for (const auto& [model, procedure] : models)
    {
        // The same checks run for each model, so the name is added to a failure message to tell
        // which one failed.
        SCOPED_TRACE (model.name);
        EXPECT_EQ (describeToolFailure ("no device found", model).toStdString(), notDetectedFor (procedure));
        EXPECT_EQ (describeToolFailure ("Wrong boot mode", model).toStdString(),
                   notInUpdateModeFor (procedure));
        // Compared with the same constant for each model, so a procedure slipping into this advice
        // would fail here.
        EXPECT_EQ (describeToolFailure ("the port is busy", model).toStdString(), busy);
        EXPECT_EQ (describeToolFailure ("The chip stopped responding", model).toStdString(), incomplete);
    }
}
} // namespace
