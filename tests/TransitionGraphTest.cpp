/*
 * Checks the updater's state machine one step at a time: a state is built, given one event through
 * handle, and the state it returns is compared with a table. One table, kRows, lists transitions
 * with the toast, version, failure data and screen texts they must produce; a second pair, kListed
 * and kProbes, checks that a state answers null to the kinds of event it does not list. The
 * fixture HeldEngineTest gives each test its own MainComponent with a blocked task thread, so a
 * result comes from the direct calls alone. Two things are shared by the whole process and have to
 * be put back after use: product::detectedProduct and the message manager's stop request. The
 * driver failure test stands apart, since it sets up logging as well.
 */
#include "LogSetup.h"
#include "MainComponent.h"
#include "Product.h"
#include "look/MessageToast.h"
#include "state/CdcStates.h"
#include "state/CoreStates.h"
#include "state/FwPrepStates.h"
#include "state/FwUpdateStates.h"
#include "state/OutcomeStates.h"
#include "vl/log/SinkList.h"

#include "support/Files.h"
#include "support/Gate.h"
#include "support/MessageLoop.h"
#include "support/Screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

using Texts = std::vector<std::string>;

namespace
{
using Record = const ProductConfig& (*) ();
using MakeState = std::unique_ptr<State> (*) (MainComponent*);

// The one version that travels through the tables: makeCarrying and the FW failure factory put it
// into a state, prepared puts it into an event, and versionOf must read it back from the state
// that follows. Like the other strings here it has to stay above kRows, because objects at
// namespace scope in one source file are initialised in the order they are defined.
const std::string carried = "1.0.7";
// Goes in as the message of a failed task and must come out unchanged as the failure's detail, for
// example in UpdateCore_Failed and UpdateFw_Failed.
const std::string toolText = "Tool text";
// Carried by the FilesMissing rows. The toast for those rows is a fixed sentence, while this text
// with its path must reach the failure's detail word for word.
const std::string missingText = "dfu-util was not found beside the updater (/opt/x/dfu-util).";
// The fixed middle part of a failure screen; failureScreen places it between the detail and the
// code line.
const std::string advice =
    "Please try again. If the error persists, please contact our support team from the help center below.";
// Expected as the detail of failures whose event brings no text of its own, such as BoardGone or a
// failed DeviceDetect. It is also what makeFailureRetryingStart passes in.
const std::string powerOnAdvice =
    "Make sure the device is powered on and connected to this computer with a USB cable, then try again.";

/** What the first screen stands for: a prompt that no event moves on. */
class IdleState final : public ClonableState<IdleState>
{
public:
    using ClonableState::ClonableState;

    // The component starts on this prompt, so its texts would show up in a screen comparison if
    // the state under test failed to replace them when entered.
    void enter() const override { mc->showPrompt (DeviceImageKind::normal, "Idle", {}, "Next"); }
    std::unique_ptr<State> handle (const Event&) override { return nullptr; }
};

// Each instantiation has the plain signature of MakeState, so the tables can store it as a
// function pointer, as in make<FinishState>. It fits states that can be built from the component
// alone.
template <typename S>
std::unique_ptr<State> make (MainComponent* mc)
{
    return std::make_unique<S> (mc);
}

// For states whose constructor also wants a version: the two Wait and the two Update states in the
// tables. The version is fixed to carried, so a row's .version and screen can be written against
// the same constant.
template <typename S>
std::unique_ptr<State> makeCarrying (MainComponent* mc)
{
    return std::make_unique<S> (mc, carried);
}

// The failure owns its retry state through the unique_ptr, and a click on its button must hand
// that state back. The row that uses this expects WaitUpdateFwState with version 1.0.7, which
// shows that the version survives the detour through the failure.
std::unique_ptr<State> makeFailureRetryingFw (MainComponent* mc)
{
    return std::make_unique<FailureState> (mc, std::make_unique<WaitUpdateFwState> (mc, carried),
                                           FailureKind::FwUpdateFailed, toolText);
}

// Same shape, but the retry state holds no version, so the row expects versionOf to give nullopt
// after the click.
std::unique_ptr<State> makeFailureRetryingStart (MainComponent* mc)
{
    return std::make_unique<FailureState> (mc, std::make_unique<StartUpdateCoreState> (mc),
                                           FailureKind::EspNotDetected, powerOnAdvice);
}

// A null retry state turns the failure's button into a quit: the row using this factory expects no
// next state and a stop request.
std::unique_ptr<State> makeFailureQuitting (MainComponent* mc)
{
    return std::make_unique<FailureState> (mc, nullptr, FailureKind::FirmwareTooNew, std::string());
}

// Maps the dynamic type of a state to its class name, so that rows can name states as text. It
// does not rely on type_info::name(), whose text depends on the compiler; the SENTROX_STATE macro
// takes both the type and its spelling from one argument. The match is on the exact type: a class
// derived from a listed state would not be found under its base's name.
std::string stateName (const State& state)
{
    // clang-format off
#define SENTROX_STATE(S) { &typeid (S), #S }
    // A state used as .next or .retry in a row has to be listed here, otherwise the comparison
    // fails even when the transition is right.
    const struct
    {
        // A pointer, because type_info objects cannot be copied. They live until the program ends,
        // so it stays valid.
        const std::type_info* type;
        const char* name;
    } known[] = {
        SENTROX_STATE (StartUpdateCoreState),  SENTROX_STATE (PrepareUpdateCoreState),
        SENTROX_STATE (WaitUpdateCoreState),   SENTROX_STATE (UpdateCoreState),
        SENTROX_STATE (StartUpdateFwState),    SENTROX_STATE (DeviceDetectState),
        SENTROX_STATE (EnterDfuState),         SENTROX_STATE (ManualDfuState),
        SENTROX_STATE (WrongModelState),       SENTROX_STATE (CheckUsbDriverState),
        SENTROX_STATE (InstallUsbDriverState), SENTROX_STATE (PrepareUpdateFwState),
        SENTROX_STATE (WaitUpdateFwState),     SENTROX_STATE (UpdateFwState),
        SENTROX_STATE (FinishState),           SENTROX_STATE (FailureState),
        SENTROX_STATE (UnfinishedUpdateState), SENTROX_STATE (RetryUpdateFwState),
        SENTROX_STATE (ConfirmUpdateState),
    };
#undef SENTROX_STATE
    // clang-format on

    for (const auto& entry : known)
        if (*entry.type == typeid (state))
            return entry.name;

    // A type that is not in the table still gives some text, so the expectation fails with a hint
    // of what was found.
    return typeid (state).name();
}

// Tries the four state types that carry a version and gives nullopt for others. A row that leaves
// .version out therefore expects nullopt, and fails if the next state is one of these four holding
// a version.
std::optional<std::string> versionOf (const State& state)
{
    if (const auto* s = dynamic_cast<const WaitUpdateCoreState*> (&state))
        return s->getVersion();
    if (const auto* s = dynamic_cast<const UpdateCoreState*> (&state))
        return s->getVersion();
    if (const auto* s = dynamic_cast<const WaitUpdateFwState*> (&state))
        return s->getVersion();
    if (const auto* s = dynamic_cast<const UpdateFwState*> (&state))
        return s->getVersion();
    // Reached by states without a version, for example FinishState or FailureState. A failure's
    // own version is looked up by passing its retry state here instead.
    return std::nullopt;
}

std::string toastOf (const MainComponent& mc)
{
    return testsupport::findChild<MessageToast> (mc)->getText().toStdString();
}

// The flag belongs to JUCE's one MessageManager, not to a component, so it outlives the fixture.
// The tests first make sure that it is clear, and the quit branch resets it after use.
bool quitRequested()
{
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

/** One MainComponent whose task thread is held by a first task, so that what the states under test queue
    never runs: it is dropped when the component goes. The gate opens only after that. */
template <typename Param>
class HeldEngineTest : public testing::TestWithParam<Param>
{
protected:
    // The first task occupies the task thread before a test queues anything. The lambda takes its
    // own shared_ptr to the gate and nothing else of the fixture, and the hour is only the limit
    // handed to wait; the gate is normally opened at teardown.
    HeldEngineTest()
    {
        mc.runTask ([gate = held.gate] { gate->wait (std::chrono::hours (1)); });
    }

    // Clears the global model so that the next test starts with none. A destructor's body runs
    // before the members are destroyed, so mc is torn down with the pointer already null.
    ~HeldEngineTest() override { product::detectedProduct = nullptr; }

    // Calls the record function and keeps the address of what it returns, so the function has to
    // return a reference to an object that outlives the test. A null record means no model: use
    // (nullptr) stores a null pointer and calls nothing.
    static void use (Record record) { product::detectedProduct = record != nullptr ? &record() : nullptr; }

private:
    // Opens the gate from a destructor, which ties the opening to the order in which members are
    // destroyed. Members go in reverse order of declaration: mc first, then this one. With the two
    // swapped, the gate would open while mc still exists and the queued tasks could start.
    struct OpenedLast
    {
        ~OpenedLast() { gate->open(); }
        // Shared with the waiting task, which may still be inside wait when this object goes away;
        // the task's own copy keeps the gate alive until it has returned.
        std::shared_ptr<testsupport::Gate> gate = std::make_shared<testsupport::Gate>();
    };

    OpenedLast held; // declared before mc, so destroyed after it

protected:
    // The factory gives the component IdleState as its first state. The state under test is never
    // installed here: the tests build it beside the component and call handle and enter on it
    // themselves.
    MainComponent mc { [] (MainComponent& owner) { return std::make_unique<IdleState> (&owner); } };
};

//==============================================================================
struct Failure
{
    // Compared as a number with failureKind(). It is independent of the toast: BoardGone in
    // PrepareUpdateCore and in UpdateFw raises the same toast but expects EspNotDetected in one
    // case and DfuNotDetected in the other.
    FailureKind kind;
    // Must equal failureDetail() in full. An empty string expects a failure without any detail, as
    // for the downgrade.
    std::string detail;
    const char* retry; // nullptr: the button quits
    // The version the retry state must hold; it is compared only when retry is not null.
    // UpdateCore_Failed expects 1.0.7 so that a retry offers the same version, while a retry that
    // starts at StartUpdateCoreState expects none.
    std::optional<std::string> retryVersion;
};

// One transition with everything it must produce. The members with a {} default can be left out of
// a row, but that does not switch their check off: an omitted toast or version must really be
// empty. An omitted failure skips the failure checks, and an omitted screen suits only quit rows,
// where the test returns before it looks at the screen. Designated initialisers have to follow the
// order of declaration here.
struct Row
{
    // Becomes part of the test's name, so it has to be unique within the table and made of
    // letters, digits and underscores.
    const char* name;
    Record product; // nullptr: no model detected
    MakeState from;
    // Shared rather than unique ownership, because GoogleTest copies the rows when it takes them
    // as parameters. The event is const, so the copies can point to the same object.
    std::shared_ptr<const Event> event;
    const char* next; // nullptr: no next state, a quit is requested
    std::optional<std::string> version {};
    std::string toast {};
    std::optional<Failure> failure {};
    Texts screen {};
    // Some transitions depend on this and not only on the event. Outcome::moduleUnknown leads to
    // FinishState when moduleUpToDate is set, but to PrepareUpdateCoreState when only
    // firmwareWritten is set.
    RunProgress done {}; // what the run has updated before the event
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it, a failure report would show the row as raw bytes.
void PrintTo (const Row& row, std::ostream* os)
{
    *os << row.name;
}

std::shared_ptr<const Event> button()
{
    return std::make_shared<ButtonClicked>();
}

// The message matters mostly for failures. It may be a tool's text that becomes the detail, or the
// marker NOT_DETECTED, which CheckUsbDriverState must match exactly: "not_detected" and
// "NOT_DETECTED " with a trailing blank lead to the driver installation instead.
std::shared_ptr<const Event> finished (bool success, std::string message = {})
{
    return std::make_shared<TaskFinished> (success, std::move (message));
}

// Passing nullopt stands for a preparation that ended without finding a version; both Prepare
// states must turn that into a failure.
std::shared_ptr<const Event> prepared (std::optional<std::string> version)
{
    return std::make_shared<PrepFinished> (std::move (version));
}

// Screen texts are compared as an ordered list, so these helpers fix the order as well as the
// wording. A text in square brackets stands for a button.
Texts busy (const std::string& status)
{
    return { status, "[Help Center]" };
}

// Builds the list for a screen with text and one main button. With a title it has four entries:
// title, body, "[Next]" and "[Help Center]".
Texts prompt (const std::string& title, const std::string& body, const std::string& buttonText)
{
    Texts texts;

    // A screen without a title has no entry for it at all, not an empty one. StartUpdateCoreState
    // is such a case: its row passes {} and expects three entries.
    if (! title.empty())
        texts.push_back (title);

    texts.insert (texts.end(), { body, "[" + buttonText + "]", "[Help Center]" });
    return texts;
}

// The body is one single text made of up to three paragraphs. With toolText and the E003 line it
// reads "Tool text", blank line, the advice, blank line, "E003: Failed to update wireless module".
// With an empty detail the first blank line goes too, so the body starts at the advice.
Texts failureScreen (const std::string& detail, const std::string& codeLine, const std::string& buttonText)
{
    return prompt ("Firmware Update Failed",
                   (detail.empty() ? "" : detail + "\n\n") + advice + "\n\n" + codeLine, buttonText);
}

// Two label and value pairs followed by the button, without a Help Center entry. The version shown
// is fixed to carried, so a row using this has to reach its state with that same version.
Texts ready (const std::string& device, const std::string& buttonText)
{
    return { "Device", device, "Version to install", carried, "[" + buttonText + "]" };
}

// While an update runs the button is still visible but disabled, and the list has no Help Center
// entry. The suffix " disabled" is part of the expected text, so an enabled button would fail the
// row.
Texts updating (const std::string& title, const std::string& subtitle)
{
    return { title, subtitle, "[Updating] disabled" };
}

// Unlike the other code lines, this one also tells the user what to do. The downgrade row needs
// that, as its detail is empty and its button quits instead of retrying.
const std::string e007 =
    "E007: Device firmware is newer than this updater. Please download the latest Firmware Updater";

// The name comes from the detected model. With no model the screen must fall back to the plain
// "Sentrox", as WrongModel_ButtonClicked expects.
Texts updateFirmwarePrompt (const std::string& name)
{
    return prompt ("Update Firmware", "Make sure your " + name + " is powered on and connected via USB-C.",
                   "Next");
}

// Only the body differs between models, so the rows spell it out: the Tovik Duo's power button
// blinks red, while the Rim and the Stage light a white LED.
Texts manualDfu (const std::string& body)
{
    return prompt ("Enter Firmware Update Mode", body, "Next");
}

// Shown when the first check already finds the device in DFU mode. The model's name occurs twice
// in the body, and both places have to follow the detected record.
Texts unfinished (const std::string& name)
{
    return prompt ("In Firmware Update Mode",
                   "Your " + name +
                       " is in firmware update mode, so its firmware will be written again. Keep your " +
                       name + " connected via USB-C, then press \"Next.\"",
                   "Next");
}

// The two versions are filled in only for the outcomes whose failure or log needs them. With
// otherFirmware, found "1.0.12" and expected "1.0.14" must appear in that order in the detail:
// restarted with the first, not the second that was written.
std::shared_ptr<const Event> restarted (BoardRestarted::Outcome outcome, std::string found = {},
                                        std::string expected = {})
{
    return std::make_shared<BoardRestarted> (outcome, std::move (found), std::move (expected));
}

std::shared_ptr<const Event> otherModel()
{
    return std::make_shared<OtherModelAttached>();
}

// The screen of ConfirmUpdateState. A successful UpdateFwState leads here, and so does a
// successful UpdateCoreState when the firmware had been written before it.
Texts restarting (const std::string& name)
{
    return busy ("Waiting for the " + name + " to restart ...");
}

/** The same, once the board's main firmware was written and the board has still to confirm it. */
std::string otherModelAfterTheWrite (const std::string& name)
{
    // Differs from otherModelDetail because a write has already happened by now: saying that
    // nothing was written would be untrue for the first device. ConfirmUpdate_OtherModelAttached
    // is the row that expects it.
    return "Another device was connected after the " + name +
           " was detected, so nothing more was written. The " + name + "'s firmware was written, but the " +
           name + " has not confirmed it. Quit the updater, then start it again with only the " + name +
           " connected.";
}

// Expected when another model turns up while the module is prepared or updated, or while the
// firmware is updated. These failures have no retry state, so the text asks the user to start
// again and the button reads "Quit".
std::string otherModelDetail (const std::string& name)
{
    return "Another device was connected after the " + name +
           " was detected, so nothing was written to it. Quit the updater, then start it again with the "
           "device "
           "you want to update connected.";
}

using Outcome = BoardRestarted::Outcome;

// Shared by the two rows that end in FinishState, so a confirmed update and one whose module
// version cannot be told must show the very same screen.
Texts firmwareUpdated()
{
    return prompt ("Firmware Updated",
                   "Firmware updated. You can now unplug the USB-C cable, then press \"Quit\" to exit.",
                   "Quit");
}

// Each element becomes a test of its own. The table is built during static initialisation, events
// included, so the strings and helpers it uses must be defined above it. When a state gains an
// event, add a row here and set the matching bit in kListed; otherwise the unlisted test fails for
// that state. A row with .next set to nullptr expects a quit, and its failure, version and screen
// are not looked at.
const Row kRows[] = {
    { .name = "StartUpdateCore_ButtonClicked",
      .product = product::sentrox30,
      .from = make<StartUpdateCoreState>,
      .event = button(),
      .next = "PrepareUpdateCoreState",
      .screen = busy ("Checking the Wireless Module ...") },
    { .name = "PrepareUpdateCore_Downgrade_NoToastNoRetry",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = std::make_shared<DowngradeDetected>(),
      .next = "FailureState",
      .failure = Failure { FailureKind::FirmwareTooNew, "", nullptr, std::nullopt },
      .screen = failureScreen ("", e007, "Quit") },
    { .name = "PrepareUpdateCore_PrepFinishedWithVersion",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = prepared (carried),
      .next = "WaitUpdateCoreState",
      .version = carried,
      .screen = ready ("Sentrox 30", "Update Wireless Module") },
    { .name = "PrepareUpdateCore_PrepFinishedWithoutVersion",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = prepared (std::nullopt),
      .next = "FailureState",
      .toast = "Cannot detect the device!",
      .failure = Failure { FailureKind::EspNotDetected, powerOnAdvice, "StartUpdateCoreState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E001: Cannot detect wireless module", "Retry") },
    // The DFU device's driver could not be made sure of before the module is written: the first stage again.
    { .name = "PrepareUpdateCore_DriverNotReady",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = std::make_shared<DriverNotReady> ("Log in at the computer's own screen."),
      .next = "FailureState",
      .toast = "Failed to install USB driver!",
      .failure = Failure { FailureKind::DriverInstallFailed, "Log in at the computer's own screen.",
                           "StartUpdateCoreState", std::nullopt },
      .screen = failureScreen ("Log in at the computer's own screen.", "E004: Failed to install USB driver",
                               "Retry") },
    { .name = "PrepareUpdateCore_BoardGone",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = std::make_shared<BoardGone>(),
      .next = "FailureState",
      .toast = "Cannot detect the device!",
      .failure = Failure { FailureKind::EspNotDetected, powerOnAdvice, "StartUpdateCoreState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E001: Cannot detect wireless module", "Retry") },
    { .name = "PrepareUpdateCore_FilesMissing",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = std::make_shared<FilesMissing> (FailureKind::DfuNotDetected, missingText),
      .next = "FailureState",
      .toast = "A file the updater needs is missing!",
      .failure = Failure { FailureKind::DfuNotDetected, missingText, "StartUpdateCoreState", std::nullopt },
      .screen = failureScreen (missingText, "E005: Cannot detect DFU device", "Retry") },
    { .name = "PrepareUpdateCore_DfuModeDetected_Unfinished",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = std::make_shared<DfuModeDetected>(),
      .next = "UnfinishedUpdateState",
      .screen = unfinished ("Sentrox 30") },
    { .name = "PrepareUpdateCore_OtherModelAttached",
      .product = product::sentrox30,
      .from = make<PrepareUpdateCoreState>,
      .event = otherModel(),
      .next = "FailureState",
      .toast = "Another device was connected!",
      .failure =
          Failure { FailureKind::EspNotDetected, otherModelDetail ("Sentrox 30"), nullptr, std::nullopt },
      .screen =
          failureScreen (otherModelDetail ("Sentrox 30"), "E001: Cannot detect wireless module", "Quit") },
    { .name = "UnfinishedUpdate_ButtonClicked",
      .product = product::tovikRim,
      .from = make<UnfinishedUpdateState>,
      .event = button(),
      .next = "CheckUsbDriverState",
      .screen = busy ("Checking the USB driver ...") },
    { .name = "RetryUpdateFw_DfuModeDetected",
      .product = product::sentrox30,
      .from = make<RetryUpdateFwState>,
      .event = std::make_shared<DfuModeDetected>(),
      .next = "CheckUsbDriverState",
      .screen = busy ("Checking the USB driver ...") },
    { .name = "RetryUpdateFw_NotInDfuMode",
      .product = product::sentrox30,
      .from = make<RetryUpdateFwState>,
      .event = finished (true),
      .next = "StartUpdateFwState",
      .screen = updateFirmwarePrompt ("Sentrox 30") },
    { .name = "WaitUpdateCore_ButtonClicked",
      .product = product::sentrox30,
      .from = makeCarrying<WaitUpdateCoreState>,
      .event = button(),
      .next = "UpdateCoreState",
      .version = carried,
      .screen =
          updating ("Updating the Wireless Module ...",
                    "Please do not disconnect the USB-C cable, or turn off Sentrox 30 or PC/Mac during the "
                    "update process.") },
    { .name = "UpdateCore_Succeeded",
      .product = product::sentrox30,
      .from = makeCarrying<UpdateCoreState>,
      .event = finished (true),
      .next = "StartUpdateFwState",
      .screen = updateFirmwarePrompt ("Sentrox 30") },
    { .name = "UpdateCore_Succeeded_AfterTheFirmware",
      .product = product::tovikDuo,
      .from = makeCarrying<UpdateCoreState>,
      .event = finished (true),
      .next = "ConfirmUpdateState",
      .screen = restarting ("Tovik Duo"),
      .done = { .firmwareWritten = true } },
    { .name = "UpdateCore_OtherModelAttached",
      .product = product::tovikDuo,
      .from = makeCarrying<UpdateCoreState>,
      .event = otherModel(),
      .next = "FailureState",
      .toast = "Another device was connected!",
      .failure =
          Failure { FailureKind::EspNotDetected, otherModelDetail ("Tovik Duo"), nullptr, std::nullopt },
      .screen =
          failureScreen (otherModelDetail ("Tovik Duo"), "E001: Cannot detect wireless module", "Quit") },
    { .name = "UpdateCore_BoardGone",
      .product = product::tovikDuo,
      .from = makeCarrying<UpdateCoreState>,
      .event = std::make_shared<BoardGone>(),
      .next = "FailureState",
      .toast = "Cannot detect the device!",
      .failure = Failure { FailureKind::EspNotDetected, powerOnAdvice, "StartUpdateCoreState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E001: Cannot detect wireless module", "Retry") },
    { .name = "UpdateCore_Failed",
      .product = product::sentrox30,
      .from = makeCarrying<UpdateCoreState>,
      .event = finished (false, toolText),
      .next = "FailureState",
      .toast = "Failed to update wireless module!",
      .failure = Failure { FailureKind::EspUpdateFailed, toolText, "WaitUpdateCoreState", carried },
      .screen = failureScreen (toolText, "E003: Failed to update wireless module", "Retry") },
    { .name = "StartUpdateFw_Sentrox_DeviceDetect",
      .product = product::sentrox30,
      .from = make<StartUpdateFwState>,
      .event = button(),
      .next = "DeviceDetectState",
      .screen = busy ("Detecting device ...") },
    { .name = "StartUpdateFw_NoModel_DeviceDetect",
      .product = nullptr,
      .from = make<StartUpdateFwState>,
      .event = button(),
      .next = "DeviceDetectState",
      .screen = busy ("Detecting device ...") },
    { .name = "StartUpdateFw_TovikDuo_ManualDfu",
      .product = product::tovikDuo,
      .from = make<StartUpdateFwState>,
      .event = button(),
      .next = "ManualDfuState",
      .screen = manualDfu (
          "Hold the power button and pair button of Tovik Duo until the power button blinks red.") },
    { .name = "StartUpdateFw_TovikRim_ManualDfu",
      .product = product::tovikRim,
      .from = make<StartUpdateFwState>,
      .event = button(),
      .next = "ManualDfuState",
      .screen = manualDfu (
          "Hold the power button and pair button of Tovik Rim until the power LED lights up white.") },
    { .name = "StartUpdateFw_TovikStage_ManualDfu",
      .product = product::tovikStage,
      .from = make<StartUpdateFwState>,
      .event = button(),
      .next = "ManualDfuState",
      .screen = manualDfu (
          "Hold the power button and pair button of Tovik Stage until the power LED lights up white.") },
    { .name = "DeviceDetect_WrongModel",
      .product = nullptr,
      .from = make<DeviceDetectState>,
      .event = std::make_shared<WrongModelDetected>(),
      .next = "WrongModelState",
      .screen =
          prompt ("Unsupported Device",
                  "The connected device is not a recognized Sentrox model. Please disconnect and reconnect "
                  "your device, then try again.",
                  "Retry") },
    { .name = "DeviceDetect_Succeeded",
      .product = product::sentrox30,
      .from = make<DeviceDetectState>,
      .event = finished (true),
      .next = "EnterDfuState",
      .screen = busy ("Entering firmware update mode ...") },
    { .name = "DeviceDetect_Failed",
      .product = product::sentrox30,
      .from = make<DeviceDetectState>,
      .event = finished (false),
      .next = "FailureState",
      .toast = "Cannot detect the device via USB!",
      .failure =
          Failure { FailureKind::DeviceNotDetected, powerOnAdvice, "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E002: Cannot detect the device via USB", "Retry") },
    { .name = "WrongModel_ButtonClicked",
      .product = nullptr,
      .from = make<WrongModelState>,
      .event = button(),
      .next = "StartUpdateFwState",
      .screen = updateFirmwarePrompt ("Sentrox") },
    { .name = "EnterDfu_Succeeded",
      .product = product::sentrox30,
      .from = make<EnterDfuState>,
      .event = finished (true),
      .next = "CheckUsbDriverState",
      .screen = busy ("Checking the USB driver ...") },
    { .name = "EnterDfu_Failed_SentroxManualDfu",
      .product = product::sentrox30,
      .from = make<EnterDfuState>,
      .event = finished (false),
      .next = "ManualDfuState",
      .toast = "Failed to automatically enter firmware update mode!",
      .screen =
          manualDfu ("Power off the Sentrox 30. Then power it on while holding the PAIR button on the rear "
                     "panel. Keep holding until the Wi-Fi LED and Bluetooth LED blink white, then release "
                     "the button and continue to the next step.") },
    { .name = "ManualDfu_ButtonClicked",
      .product = product::tovikDuo,
      .from = make<ManualDfuState>,
      .event = button(),
      .next = "CheckUsbDriverState",
      .screen = busy ("Checking the USB driver ...") },
    { .name = "CheckUsbDriver_Succeeded",
      .product = product::sentrox30,
      .from = make<CheckUsbDriverState>,
      .event = finished (true),
      .next = "PrepareUpdateFwState",
      .screen = busy ("Checking the firmware ...") },
    { .name = "CheckUsbDriver_NotDetected",
      .product = product::sentrox30,
      .from = make<CheckUsbDriverState>,
      .event = finished (false, "NOT_DETECTED"),
      .next = "FailureState",
      .toast = "Cannot detect the device!",
      .failure = Failure { FailureKind::DfuNotDetected, powerOnAdvice, "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E005: Cannot detect DFU device", "Retry") },
    { .name = "CheckUsbDriver_DriverMissing",
      .product = product::sentrox30,
      .from = make<CheckUsbDriverState>,
      .event = finished (false),
      .next = "InstallUsbDriverState",
      .screen = busy ("Installing the USB driver ...") },
    { .name = "CheckUsbDriver_LowerCaseMarker_IsNotTheMarker",
      .product = product::sentrox30,
      .from = make<CheckUsbDriverState>,
      .event = finished (false, "not_detected"),
      .next = "InstallUsbDriverState",
      .screen = busy ("Installing the USB driver ...") },
    { .name = "CheckUsbDriver_MarkerWithTrailingBlank_IsNotTheMarker",
      .product = product::sentrox30,
      .from = make<CheckUsbDriverState>,
      .event = finished (false, "NOT_DETECTED "),
      .next = "InstallUsbDriverState",
      .screen = busy ("Installing the USB driver ...") },
    { .name = "InstallUsbDriver_Succeeded",
      .product = product::sentrox30,
      .from = make<InstallUsbDriverState>,
      .event = finished (true),
      .next = "PrepareUpdateFwState",
      .screen = busy ("Checking the firmware ...") },
    { .name = "InstallUsbDriver_Failed",
      .product = product::sentrox30,
      .from = make<InstallUsbDriverState>,
      .event = finished (false),
      .next = "FailureState",
      .toast = "Failed to install USB driver!",
      .failure = Failure { FailureKind::DriverInstallFailed, "", "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen ("", "E004: Failed to install USB driver", "Retry") },
    // What only the user can do (the session is not the seat's) is the failure's detail.
    { .name = "InstallUsbDriver_FailedWithAdvice",
      .product = product::sentrox30,
      .from = make<InstallUsbDriverState>,
      .event = finished (false, "Log in at the computer's own screen."),
      .next = "FailureState",
      .toast = "Failed to install USB driver!",
      .failure = Failure { FailureKind::DriverInstallFailed, "Log in at the computer's own screen.",
                           "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen ("Log in at the computer's own screen.", "E004: Failed to install USB driver",
                               "Retry") },
    { .name = "PrepareUpdateFw_PrepFinishedWithVersion",
      .product = product::sentrox60,
      .from = make<PrepareUpdateFwState>,
      .event = prepared (carried),
      .next = "WaitUpdateFwState",
      .version = carried,
      .screen = ready ("Sentrox 60", "Update Firmware") },
    { .name = "PrepareUpdateFw_FilesMissing",
      .product = product::sentrox30,
      .from = make<PrepareUpdateFwState>,
      .event = std::make_shared<FilesMissing> (FailureKind::DfuNotDetected, missingText),
      .next = "FailureState",
      .toast = "A file the updater needs is missing!",
      .failure = Failure { FailureKind::DfuNotDetected, missingText, "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen (missingText, "E005: Cannot detect DFU device", "Retry") },
    { .name = "PrepareUpdateFw_PrepFinishedWithoutVersion",
      .product = product::sentrox60,
      .from = make<PrepareUpdateFwState>,
      .event = prepared (std::nullopt),
      .next = "FailureState",
      .toast = "Cannot detect the device!",
      .failure = Failure { FailureKind::DfuNotDetected, "", "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen ("", "E005: Cannot detect DFU device", "Retry") },
    { .name = "WaitUpdateFw_ButtonClicked",
      .product = product::tovikStage,
      .from = makeCarrying<WaitUpdateFwState>,
      .event = button(),
      .next = "UpdateFwState",
      .version = carried,
      .screen =
          updating ("Updating the firmware ...",
                    "Please do not disconnect the USB-C cable, or turn off Tovik Stage or PC/Mac during the "
                    "update process.") },
    // The tool's word alone is no success: the board has yet to run what was written.
    { .name = "UpdateFw_Succeeded",
      .product = product::sentrox60,
      .from = makeCarrying<UpdateFwState>,
      .event = finished (true),
      .next = "ConfirmUpdateState",
      .screen = restarting ("Sentrox 60"),
      .done = { .moduleUpToDate = true } },
    { .name = "UpdateFw_OtherModelAttached",
      .product = product::sentrox60,
      .from = makeCarrying<UpdateFwState>,
      .event = otherModel(),
      .next = "FailureState",
      .toast = "Another device was connected!",
      .failure =
          Failure { FailureKind::DfuNotDetected, otherModelDetail ("Sentrox 60"), nullptr, std::nullopt },
      .screen = failureScreen (otherModelDetail ("Sentrox 60"), "E005: Cannot detect DFU device", "Quit") },
    { .name = "ConfirmUpdate_Updated",
      .product = product::sentrox30,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::updated),
      .next = "FinishState",
      .screen = firmwareUpdated(),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    // A module whose version cannot be told after it was written: a warning in the log, and done.
    { .name = "ConfirmUpdate_ModuleUnknown_AfterTheModule",
      .product = product::tovikStage,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::moduleUnknown),
      .next = "FinishState",
      .screen = firmwareUpdated(),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    // Recovered from DFU mode: the module's stage is still to come.
    { .name = "ConfirmUpdate_ModuleUnknown_BeforeTheModule",
      .product = product::tovikStage,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::moduleUnknown),
      .next = "PrepareUpdateCoreState",
      .screen = busy ("Checking the Wireless Module ..."),
      .done = { .firmwareWritten = true } },
    { .name = "ConfirmUpdate_ModuleOlder_BeforeTheModule",
      .product = product::sentrox30,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::moduleOlder, "1.0.5", carried),
      .next = "PrepareUpdateCoreState",
      .screen = busy ("Checking the Wireless Module ..."),
      .done = { .firmwareWritten = true } },
    { .name = "ConfirmUpdate_ModuleOlder_AfterTheModule",
      .product = product::sentrox30,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::moduleOlder, "1.0.5", carried),
      .next = "FailureState",
      .toast = "Failed to update wireless module!",
      .failure = Failure { FailureKind::EspUpdateFailed,
                           "The Sentrox 30 restarted with wireless module version 1.0.5, older than version "
                           "1.0.7 that was written.",
                           "WaitUpdateCoreState", carried },
      .screen = failureScreen ("The Sentrox 30 restarted with wireless module version 1.0.5, older than "
                               "version 1.0.7 that was written.",
                               "E003: Failed to update wireless module", "Retry"),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    { .name = "ConfirmUpdate_OtherFirmware",
      .product = product::sentrox60,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::otherFirmware, "1.0.12", "1.0.14"),
      .next = "FailureState",
      .toast = "Failed to update firmware!",
      .failure = Failure { FailureKind::FwUpdateFailed,
                           "The Sentrox 60 restarted with firmware version 1.0.12, not version 1.0.14 that "
                           "was written.",
                           "StartUpdateFwState", std::nullopt },
      .screen = failureScreen ("The Sentrox 60 restarted with firmware version 1.0.12, not version 1.0.14 "
                               "that was written.",
                               "E006: Failed to update firmware", "Retry"),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    { .name = "ConfirmUpdate_StillInDfuMode",
      .product = product::tovikRim,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::stillInDfuMode),
      .next = "FailureState",
      .toast = "Failed to update firmware!",
      .failure = Failure { FailureKind::FwUpdateFailed,
                           "The Tovik Rim did not leave firmware update mode after its firmware was written.",
                           "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen ("The Tovik Rim did not leave firmware update mode after its firmware was "
                               "written.",
                               "E006: Failed to update firmware", "Retry"),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    // Nothing was written since the board went: "Retry" only looks again.
    { .name = "ConfirmUpdate_NotBack",
      .product = product::sentrox30,
      .from = make<ConfirmUpdateState>,
      .event = restarted (Outcome::notBack),
      .next = "FailureState",
      .toast = "Cannot detect the device via USB!",
      .failure =
          Failure { FailureKind::DeviceNotDetected, powerOnAdvice, "ConfirmUpdateState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E002: Cannot detect the device via USB", "Retry"),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    { .name = "ConfirmUpdate_OtherModelAttached",
      .product = product::sentrox30,
      .from = make<ConfirmUpdateState>,
      .event = otherModel(),
      .next = "FailureState",
      .toast = "Another device was connected!",
      .failure = Failure { FailureKind::DeviceNotDetected, otherModelAfterTheWrite ("Sentrox 30"), nullptr,
                           std::nullopt },
      .screen = failureScreen (otherModelAfterTheWrite ("Sentrox 30"),
                               "E002: Cannot detect the device via USB", "Quit"),
      .done = { .moduleUpToDate = true, .firmwareWritten = true } },
    { .name = "UpdateFw_BoardGone",
      .product = product::sentrox60,
      .from = makeCarrying<UpdateFwState>,
      .event = std::make_shared<BoardGone>(),
      .next = "FailureState",
      .toast = "Cannot detect the device!",
      .failure = Failure { FailureKind::DfuNotDetected, powerOnAdvice, "RetryUpdateFwState", std::nullopt },
      .screen = failureScreen (powerOnAdvice, "E005: Cannot detect DFU device", "Retry") },
    { .name = "UpdateFw_Failed",
      .product = product::sentrox60,
      .from = makeCarrying<UpdateFwState>,
      .event = finished (false, toolText),
      .next = "FailureState",
      .toast = "Failed to update firmware!",
      .failure = Failure { FailureKind::FwUpdateFailed, toolText, "WaitUpdateFwState", carried },
      .screen = failureScreen (toolText, "E006: Failed to update firmware", "Retry") },
    { .name = "Finish_ButtonClicked_Quits",
      .product = product::sentrox60,
      .from = make<FinishState>,
      .event = button(),
      .next = nullptr },
    { .name = "Failure_ButtonClicked_RetriesWaitUpdateFw",
      .product = product::sentrox60,
      .from = makeFailureRetryingFw,
      .event = button(),
      .next = "WaitUpdateFwState",
      .version = carried,
      .screen = ready ("Sentrox 60", "Update Firmware") },
    { .name = "Failure_ButtonClicked_RetriesStartUpdateCore",
      .product = product::sentrox30,
      .from = makeFailureRetryingStart,
      .event = button(),
      .next = "StartUpdateCoreState",
      .screen =
          prompt ({},
                  "1. Plug in the power cord and turn on your Sentrox 30.\n2. Connect your Sentrox 30 to "
                  "this computer using a USB-C cable, then press \"Next.\"",
                  "Next") },
    { .name = "Failure_ButtonClicked_WithoutRetry_Quits",
      .product = product::sentrox30,
      .from = makeFailureQuitting,
      .event = button(),
      .next = nullptr },
};

using TransitionGraphTest = HeldEngineTest<Row>;

// Follows the order of a real step: prepare the globals, let the old state handle the event, check
// what it returned, then enter the new state and check the screen.
TEST_P (TransitionGraphTest, RowLeadsToItsStateToastAndScreen)
{
    const auto& row = GetParam();
    // Has to come before the state is built and used, since the expected texts contain the model's
    // name.
    use (row.product);

    // Set on the component before handle is called, because ConfirmUpdateState and UpdateCoreState
    // choose their next state by it.
    mc.runProgress() = row.done;
    // Built but not entered: the test wants the reaction to the event alone, without the screen or
    // the work that entering would start.
    const auto from = row.from (&mc);
    // A stop request left over from an earlier test would let a quit row pass without a quit, so
    // the test ends here if one is pending.
    ASSERT_FALSE (quitRequested());
    const auto next = from->handle (*row.event);

    // Read before the next state is entered, so the toast must have been raised by handle itself.
    // Quit rows are checked too and expect an empty text.
    EXPECT_EQ (toastOf (mc), row.toast);

    // Quitting takes two signs together: handle returns null and a stop request was sent. Null
    // alone would mean only that the event was ignored.
    if (row.next == nullptr)
    {
        EXPECT_EQ (next, nullptr);
        EXPECT_TRUE (quitRequested());
        // Takes the stop request back. It would otherwise stay set for the whole process and end
        // the following tests at their first assertion.
        testsupport::restartStoppedMessageLoop();
        return;
    }

    // An ASSERT and not an EXPECT, because the lines after it dereference the pointer.
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (stateName (*next), row.next);
    // Compares two optionals, so a missing version and an unexpected one both fail.
    EXPECT_EQ (versionOf (*next), row.version);

    // Rows without failure data need no counterpart here: an unexpected FailureState has already
    // failed the comparison of names above.
    if (row.failure)
    {
        const auto* failure = dynamic_cast<const FailureState*> (next.get());
        ASSERT_NE (failure, nullptr);
        // Cast to int so that a mismatch is printed as two plain numbers.
        EXPECT_EQ (static_cast<int> (failure->failureKind()), static_cast<int> (row.failure->kind));
        EXPECT_EQ (failure->failureDetail(), row.failure->detail);

        // Tells a button that quits from one that retries. A retry state that appears where none
        // is expected is a failure of the row as well.
        if (row.failure->retry == nullptr)
        {
            EXPECT_EQ (failure->retry(), nullptr);
        }
        else
        {
            // Stops before the two lines below, which dereference the retry state.
            ASSERT_NE (failure->retry(), nullptr);
            EXPECT_EQ (stateName (*failure->retry()), row.failure->retry);
            // Checks the data inside the retry state and not only its type: losing the version
            // between a failed update and its retry would show up here.
            EXPECT_EQ (versionOf (*failure->retry()), row.failure->retryVersion);
        }
    }

    // Entered directly: nothing pumps the message loop, so no event moves anything on meanwhile.
    next->enter();
    // The order of the texts counts. The toast's own text is not part of row.screen, even in rows
    // that raise one; it was compared on its own above.
    EXPECT_EQ (testsupport::visibleTexts<MessageToast> (mc), row.screen);
    // Covers handle and enter together, as the flag was clear at the start and this path never
    // resets it.
    EXPECT_FALSE (quitRequested());
}

// The generator uses the row's name as the suffix of the test, so one transition can be picked
// with a filter such as *UpdateCore_Failed. Without it the tests would be numbered and would shift
// whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P (Rows, TransitionGraphTest, testing::ValuesIn (kRows),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
enum Handles : unsigned
{
    // Each value is a separate bit, so several can be joined in Listed::handles; a new kind takes
    // the next power of two. UpdateCore has tasks | otherModels | gones = 2 + 64 + 512 = 578. Its
    // test skips BoardGone, since 578 & 512 is not zero, and sends BoardRestarted, since 578 & 128
    // is zero.
    buttons = 1,
    tasks = 2,
    preps = 4,
    wrongModels = 8,
    downgrades = 16,
    dfuModes = 32,
    otherModels = 64,
    restarts = 128,
    driversNotReady = 256,
    gones = 512,
    missings = 1024,
};

// One state and the kinds of event it is expected to react to; everything else in kProbes must
// leave it where it is.
struct Listed
{
    const char* name;
    MakeState make;
    // A set bit only means that this test leaves the kind out. What the state does with such an
    // event is checked by the rows of kRows.
    unsigned handles;
};

// The same hook as for Row; GoogleTest picks it by the parameter's type, so each of the two needs
// its own.
void PrintTo (const Listed& listed, std::ostream* os)
{
    *os << listed.name;
}

// One event to send, together with the bit that decides which states are spared from it.
struct Probe
{
    const char* name;
    // The bit speaks for the whole event class, not for one content: a state that lists tasks is
    // sent none of the three TaskFinished probes.
    Handles kind;
    std::shared_ptr<const Event> event;
};

// Events whose content can change the reaction appear more than once: TaskFinished three times,
// PrepFinished and BoardRestarted twice each. That way a state cannot pass by ignoring one content
// and acting on another. The event objects are const and are reused by all tests of the suite. A
// new event class needs a bit in Handles and at least one probe here.
const Probe kProbes[] = {
    { "ButtonClicked", buttons, button() },
    { "TaskFinished(true)", tasks, finished (true) },
    { "TaskFinished(false)", tasks, finished (false) },
    { "TaskFinished(false, NOT_DETECTED)", tasks, finished (false, "NOT_DETECTED") },
    { "PrepFinished(1.0.0)", preps, prepared ("1.0.0") },
    { "PrepFinished(none)", preps, prepared (std::nullopt) },
    { "WrongModelDetected", wrongModels, std::make_shared<WrongModelDetected>() },
    { "DowngradeDetected", downgrades, std::make_shared<DowngradeDetected>() },
    { "DfuModeDetected", dfuModes, std::make_shared<DfuModeDetected>() },
    { "OtherModelAttached", otherModels, otherModel() },
    { "BoardRestarted(updated)", restarts, restarted (Outcome::updated) },
    { "BoardRestarted(notBack)", restarts, restarted (Outcome::notBack) },
    { "DriverNotReady", driversNotReady, std::make_shared<DriverNotReady> ("") },
    { "BoardGone", gones, std::make_shared<BoardGone>() },
    { "FilesMissing", missings, std::make_shared<FilesMissing> (FailureKind::EspNotDetected, "x") },
};

// The masks mirror the events that kRows uses for the same state. PrepareUpdateCore has the widest
// one: it leaves button, task, wrong-model and restart events, which makes 1 + 3 + 1 + 2 = 7
// probes to ignore. Finish lists only buttons and gets the other 14. The failure state is here
// twice, with and without a retry state, because its reaction to the button differs between the
// two.
const Listed kListed[] = {
    { "StartUpdateCore", make<StartUpdateCoreState>, buttons },
    { "PrepareUpdateCore", make<PrepareUpdateCoreState>,
      preps | downgrades | dfuModes | otherModels | driversNotReady | gones | missings },
    { "WaitUpdateCore", makeCarrying<WaitUpdateCoreState>, buttons },
    { "UpdateCore", makeCarrying<UpdateCoreState>, tasks | otherModels | gones },
    { "StartUpdateFw", make<StartUpdateFwState>, buttons },
    { "UnfinishedUpdate", make<UnfinishedUpdateState>, buttons },
    { "RetryUpdateFw", make<RetryUpdateFwState>, tasks | dfuModes },
    { "DeviceDetect", make<DeviceDetectState>, tasks | wrongModels },
    { "WrongModel", make<WrongModelState>, buttons },
    { "EnterDfu", make<EnterDfuState>, tasks },
    { "ManualDfu", make<ManualDfuState>, buttons },
    { "CheckUsbDriver", make<CheckUsbDriverState>, tasks },
    { "InstallUsbDriver", make<InstallUsbDriverState>, tasks },
    { "PrepareUpdateFw", make<PrepareUpdateFwState>, preps | missings },
    { "WaitUpdateFw", makeCarrying<WaitUpdateFwState>, buttons },
    { "UpdateFw", makeCarrying<UpdateFwState>, tasks | otherModels | gones },
    { "ConfirmUpdate", make<ConfirmUpdateState>, restarts | otherModels },
    { "Finish", make<FinishState>, buttons },
    { "FailureWithRetry", makeFailureRetryingFw, buttons },
    { "FailureWithoutRetry", makeFailureQuitting, buttons },
};

// An E004 whose installer gave no reason (the scans ran out) says where the log is.
class DriverFailureTest : public HeldEngineTest<int>
{
};

// The row InstallUsbDriver_Failed sends the same kind of event and expects an empty detail; here
// logging has been set up first, and the detail must then point to the log file. The int given to
// the fixture is not used, as a TEST_F reads no parameter.
TEST_F (DriverFailureTest, WithoutAReasonSaysWhereTheLogIs)
{
    // Declared first so that it outlives the other locals of the test, the log set up inside it
    // and the path compared at the end.
    const testsupport::TempFolder documents;
    // An ASSERT, because the sentence expected below makes sense only if logging really was set up
    // under this folder.
    ASSERT_TRUE (setupLoggingIn (documents.path())); // at start-up, before a model is detected
    use (product::sentrox30);
    // Used directly and never entered, so no driver installation is queued.
    InstallUsbDriverState installing (&mc);
    const auto next = installing.handle (TaskFinished (false, std::string()));
    // Puts the default sinks back before the checks below. An ASSERT that fails leaves the
    // function at once, and later tests would then run with this test's sinks.
    vl::log::setSinks (vl::log::defaultSinks());

    const auto* failure = dynamic_cast<const FailureState*> (next.get());
    // Covers two cases at once, since a dynamic_cast of a null pointer is null too: no next state,
    // or one of another type.
    ASSERT_NE (failure, nullptr);
    // The expected path is built with the path operators and string(), so its separators follow
    // the platform the test runs on.
    EXPECT_EQ (
        failure->failureDetail(),
        "The log has the details: " + (documents.path() / "Vantorel" / "sentrox-updater.log").string() + ".");
}

using TransitionGraphUnlistedTest = HeldEngineTest<Listed>;

// One state object receives its probes one after another, so the test also shows that an ignored
// event does not make the state accept a later one.
TEST_P (TransitionGraphUnlistedTest, LeaveTheStateUnchanged)
{
    const auto& listed = GetParam();
    // The same model for each state: what counts here is the kind of event, not the texts that
    // name a device.
    use (product::sentrox30);
    const auto state = listed.make (&mc);
    // Needed for the check at the end, which could not tell an old stop request from one caused by
    // a probe.
    ASSERT_FALSE (quitRequested());

    for (const auto& probe : kProbes)
    {
        // Skips the kinds the state reacts to; sending one could return a next state or, for
        // Finish, request a quit.
        if ((listed.handles & probe.kind) != 0)
            continue;

        // The loop fails on the same source line whichever probe is at fault, so the trace adds
        // the probe's name to the message. It ends with each pass of the loop.
        SCOPED_TRACE (probe.name);
        // An EXPECT, so one wrong reaction does not hide those of the remaining probes. Null is
        // how a state says that it stays.
        EXPECT_EQ (state->handle (*probe.event), nullptr);
    }

    // Looked at once after the loop: returning null is not enough, an ignored event must not raise
    // a toast or ask for a quit either.
    EXPECT_EQ (toastOf (mc), "");
    EXPECT_FALSE (quitRequested());
}

// Names each test after its state, so a failure reads as the state plus the traced probe.
INSTANTIATE_TEST_SUITE_P (States, TransitionGraphUnlistedTest, testing::ValuesIn (kListed),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
