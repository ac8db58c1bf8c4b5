#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the handler shows for a warning code: the dialog title, the text, and whether the program ends after it. */
struct WarningEntry
{
    juce::String title;
    juce::String text;
    bool quitAfter = false;
};

/** The warning for a message code, or nothing when the code is not a warning.

    Codes 10 and 52 append a folder path to their text: driversFolder and
    appFolder respectively. Code 55 names the program that did not start
    (param1 says which) and appFolder.
*/
std::optional<WarningEntry> findWarning (int code, const juce::String& driversFolder, const juce::String& appFolder,
                                         int param1 = 0);
