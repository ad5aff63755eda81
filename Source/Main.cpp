/*
 * Generates the program's entry point, which runs FirmwareUpdaterApp under JUCE.
 */
#include "FirmwareUpdaterApp.h"

START_JUCE_APPLICATION (FirmwareUpdaterApp)
