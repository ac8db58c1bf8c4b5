#pragma once

#include "cli/ModuleRun.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The model's name, "?" for none (an index below 0). */
juce::String modelNameOf (int modelIndex);

/** Of the files given to a bench, the one whose name fits the model (an
    index into firmwareModels); none when no file or several fit, or the
    model is not known, and whyNot says which. */
std::optional<ModuleFile> fileForModel (const juce::Array<juce::File>& files, int modelIndex, juce::String& whyNot);
