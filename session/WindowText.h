#pragma once

#include "session/SessionReports.h"
#include "update/FirmwareFileChoice.h"
#include "update/ModuleVersionReadout.h"

/** The window's texts, made from the session's facts in this one place, as
    the window has always shown them (their spelling included). */
namespace WindowText
{
/** What the file line shows. */
enum class FileLine
{
    noFileSelected,   // nothing chosen since the start
    empty,            // the choice was undone (another model)
    named             // the file checked last (or the request for the right one)
};

/** The device lines (firmware, sound version, sound ROM) and their values. */
void wordDeviceLines (SessionLines& lines, const ModuleVersionState& module);

/** The file line and its tooltip, the hint and the file's version lines. */
void wordFileLines (SessionLines& lines, const FirmwareChoiceState& file, FileLine fileLine);

juce::String hintText (Hint hint);

/** The status line: looking for the module, or found (with the program's logo, or without). */
juce::String statusText (bool moduleFound, bool logoPresent);

/** The progress bar's texts: its fraction in whole per cent. */
juce::String writingText (double fraction);
juce::String erasingText();
juce::String verifyingText (double fraction);
} // namespace WindowText
