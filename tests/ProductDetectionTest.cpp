/*
 * Checks how USB ids seen at run time choose the product model. The detect functions set the
 * shared product::detectedProduct, where the first match wins and later calls just leave a debug
 * line. recordForDfuIdentity() is tested apart from that, as a plain lookup from a vendor and
 * product pair to a record.
 */
#include "ProductDetection.h"
#include "Product.h"

#include "support/DetectedProduct.h"
#include "support/LogCapture.h"
#include "support/Models.h"

#include <gtest/gtest.h>

#include <thread>

using Lines = std::vector<std::string>;

namespace
{
class ProductDetectionTest : public testing::Test
{
    // Keeps a model detected in one test from reaching the next, which expects to start with none.
    const testsupport::DetectionUndo undo;
};
} // namespace

TEST_F (ProductDetectionTest, BluetoothAudioPidsOfTheSentroxFamily)
{
    testsupport::LogCapture log;

    // 0x0231 is an audio PID of a Tovik model, so it must match nothing here and, as the log below
    // shows, leave no line.
    product::detectByBtAudioPid (0x0231);
    EXPECT_EQ (product::detectedProduct.load(), nullptr);

    product::detectByBtAudioPid (0x0503);
    EXPECT_EQ (product::detectedProduct.load(), &product::sentrox30());

    product::detectByBtAudioPid (0x0501);
    product::detectByTovikAudioId ({ 0x0D8C, 0x0033 });
    EXPECT_EQ (product::detectedProduct.load(), &product::sentrox30());

    EXPECT_EQ (log.take(), Lines ({ "[INFO ] Product detected by BT Audio PID: Sentrox 30 (PID=0x0503)",
                                    "[DEBUG] Product already detected, ignoring BT Audio PID=0x0501",
                                    "[DEBUG] Product already detected, ignoring Tovik Audio 0D8C:0033" }));
}

TEST_F (ProductDetectionTest, TovikAudioIdsNeedBothHalvesToMatch)
{
    testsupport::LogCapture log;

    // Each pair joins the vendor of one Tovik model with the product of another: 0D8C belongs with
    // 0033, and 7B3E with 0231.
    product::detectByTovikAudioId ({ 0x0D8C, 0x0231 });
    product::detectByTovikAudioId ({ 0x7B3E, 0x0033 });
    EXPECT_EQ (product::detectedProduct.load(), nullptr);

    product::detectByTovikAudioId ({ 0x7B3E, 0x0251 });
    EXPECT_EQ (product::detectedProduct.load(), &product::tovikRim());
    EXPECT_EQ (log.take(), Lines ({ "[INFO ] Product detected by Tovik USB Audio: Tovik Rim (7B3E:0251)" }));
}

TEST_F (ProductDetectionTest, RacingDetectionsSetTheModelOnce)
{
    testsupport::LogCapture log;

    std::thread sentrox ([] { product::detectByBtAudioPid (0x0501); });
    std::thread tovik ([] { product::detectByTovikAudioId ({ 0x0D8C, 0x0033 }); });
    sentrox.join();
    tovik.join();

    const auto* detected = product::detectedProduct.load();
    // Either thread may win, so both models are right, but no other value is.
    ASSERT_TRUE (detected == &product::sentrox60() || detected == &product::tovikStage());

    const auto lines = log.take();
    // The winner logs an info line and the loser a different one. Their order isn't fixed, so the
    // info lines are counted instead of compared by position.
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (
        std::count_if (lines.begin(), lines.end(), [] (const auto& l) { return l.starts_with ("[INFO ]"); }),
        1);
}

// Each model has a DFU identity of its own, although both Sentrox models accept both Sentrox DFU PIDs.
TEST (ProductDetection, EachModelsOwnDfuIdentityNamesIt)
{
    for (const auto* model : testsupport::allModels)
    {
        const auto* record = product::recordForDfuIdentity ({ testsupport::makerVid, model->dfuPid });
        ASSERT_NE (record, nullptr) << model->name;
        EXPECT_EQ (record->name, model->name);
    }

    // A running function's identity, or a DFU PID under another vendor, is no DFU identity.
    EXPECT_EQ (product::recordForDfuIdentity ({ testsupport::makerVid, 0x0503 }), nullptr);
    // The PID is the model's own, but the vendor is the one from its audio id.
    EXPECT_EQ (product::recordForDfuIdentity ({ 0x0D8C, testsupport::tovikStage.dfuPid }), nullptr);
}
