/*
 * Builds the main component, posts no event, and checks the texts and buttons it shows at once, in
 * the order visibleTexts lists them.
 */
#include "MainComponent.h"

#include "support/Screen.h"

#include <gtest/gtest.h>

using testsupport::visibleTexts;
using Texts = std::vector<std::string>;

TEST (CoreStatesTest, TheAppOpensOnTheConnectScreen)
{
    MainComponent mc;
    EXPECT_EQ (
        visibleTexts (mc),
        Texts (
            { "1. Plug in the power cord and turn on your Sentrox.\n2. Connect your Sentrox to this computer "
              "using a USB-C cable, then press \"Next.\"",
              "[Next]", "[Help Center]" }));
}
