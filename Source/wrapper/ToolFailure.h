#pragma once

#include "ProductConfig.h"

#include <juce_core/juce_core.h>

#include <string>

/** How the model is put into update mode by hand, as the part of a sentence the advice puts in parentheses.
 */
std::string updateModeProcedure (const ProductConfig& model);

/** What to tell the user about a failed flashing run of the model, chosen from everything the tool printed;
    empty when the output holds nothing known. */
juce::String describeToolFailure (const juce::String& output, const ProductConfig& model);
