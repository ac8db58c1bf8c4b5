#pragma once

// What the whole-update tests share: the completion text, the sample driver
// of a QXR571 board and the model list's index of a model.

#include "sim/SampleFiles.h"
#include "update/FirmwareNameRule.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>

inline const juce::String completionText = "Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. You can now quit this app. ";

/** A QXR571 board with 32 MiB of flash in 128 KiB sectors. */
inline SampleDriver qxr571Driver()
{
    SampleDriver d;
    d.fileName = "flash.bin";
    d.boardId = "QXR571";
    d.chipId = "VM29F256";
    d.sectors = { { 128, 256 } };
    return d;
}

