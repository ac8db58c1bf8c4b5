/*
 * Builds the window's texts and control states from the session's facts and the window's own
 * memory. windowLines() starts from a fresh SessionLines, words the status line, passes the value
 * by reference to one helper for the module's lines and one for the file's, and sets the control
 * flags last. Nothing is kept between calls, so a changed fact shows only after a new call.
 */
#include "session/WindowLines.h"

#include "session/WindowText.h"
#include "update/BuildCode.h"
#include "update/VersionBlock.h"

namespace
{
// The text is read up to its first zero byte, so anything behind one is dropped.
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

juce::String versionText (std::uint16_t version)
{
    return fromUtf8 (soundVersionText (version));
}

juce::String buildText (const std::string& buildCode)
{
    return fromUtf8 (buildCodeDisplayText (buildCodeBytes (buildCode)));
}

// A value is worded only when its read flag is set; otherwise its line is empty, so a value that
// was not read does not reach the window. A module sound ROM marked notCompatible also gives an
// empty line, unlike in fileSoundRomText().
void wordDeviceLines (SessionLines& lines, const ReadVersions& module)
{
    lines.devFirmware = module.buildRead ? "Current Version: " + buildText (module.buildCode) + "." : juce::String();
    lines.devSoundVersion = module.soundVersionRead ? "Sound Dev Ver:" : "";
    lines.devSoundVersionValue = module.soundVersionRead ? versionText (module.soundVersion) : juce::String();
    lines.devSoundRom = module.soundRom == ReadVersions::SoundRom::rom
                          ? fromUtf8 (moduleSoundRomLine (module.soundRomName, module.soundRomDigit).label)
                          : juce::String();
}

juce::String fileSoundRomText (const ReadVersions& file)
{
    switch (file.soundRom)
    {
        case ReadVersions::SoundRom::none:
            return {};
        case ReadVersions::SoundRom::rom:
            // When fileSoundRomLine() has no line to give, the empty string leaves this one blank.
            return fromUtf8 (fileSoundRomLine (file.soundRomName, file.soundRomDigit).value_or (std::string()));
        case ReadVersions::SoundRom::notCompatible:
            return "Not Compatible, please use the firmware update for the[ " + fromUtf8 (file.soundRomName) + " ] sound ROM.";
    }
    return {};
}

void wordFileLines (SessionLines& lines, const FileFacts& file, const WindowMemory& memory)
{
    switch (memory.fileLine)
    {
        case WindowMemory::FileLine::noFileSelected: lines.filePath = "No file selected"; break;
        case WindowMemory::FileLine::empty:          lines.filePath = {}; break;
        case WindowMemory::FileLine::named:          lines.filePath = memory.fileName; break;
        case WindowMemory::FileLine::askForRightFile: lines.filePath = "Please chose right file."; break;
    }
    // Set whatever the file line shows: with askForRightFile the line holds only the request,
    // while the tooltip still names the refused file.
    lines.filePathTooltip = memory.fileName;
    lines.hint = WindowText::hintText (file.hint);

    const auto& v = file.versions;
    lines.fileFirmware = v.buildRead ? "Update Version: " + buildText (v.buildCode) + "." : juce::String();
    lines.fileSoundRom = fileSoundRomText (v);
    lines.fileSoundVersion = v.soundVersionRead ? "Sound Ver:" : "";
    lines.fileSoundVersionValue = v.soundVersionRead ? versionText (v.soundVersion) : juce::String();
}
} // namespace

SessionLines windowLines (const SessionState& state, const WindowMemory& memory)
{
    SessionLines lines;
    lines.status = WindowText::statusText (state.module.found, memory.logoPresent);
    wordDeviceLines (lines, state.module.versions);
    wordFileLines (lines, state.file, memory);

    // While a task runs nothing may be chosen: a new file or model would pull
    // the ground from under a half-written flash. After an update the model
    // list stays off, and BROWSE until the module is found again.
    const auto running = taskUnderWay (state);
    lines.controlsVisible = memory.controlsShown;
    lines.browseEnabled = ! running && ! memory.browseHeld;
    lines.modelEnabled = ! running && state.outcome != SessionOutcome::updated;
    // Passed on unchanged: a running task is not checked again here, so updateMayStart has to
    // allow for it already.
    lines.updateEnabled = state.updateMayStart;
    return lines;
}
