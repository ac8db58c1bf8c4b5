/*
 * Turns a warning code or a file check's outcome into advice for the command line's user.
 * warningHint() picks by message code, and for a refused file hands over to refusedFileHint(),
 * which picks again by the verdict in the session state. The functions keep no state and send
 * nothing themselves: they return text, empty where there is no advice. The remaining functions
 * serve moments without a warning code, such as no module found or a first Ctrl-C.
 */
#include "cli/ErrorHints.h"

#include "cli/CliOutput.h"
#include "cli/StopRequests.h"

#include "device/LinkMessages.h"
#include "session/WindowText.h"
#include "update/FirmwareNameRule.h"
#include "update/ModelTable.h"

namespace
{
/** The models whose files may carry this name, as "QM310" or "QM310 or QM420". */
juce::String modelsNamedBy (const juce::File& file)
{
    juce::StringArray models;
    const auto name = file.getFileName().toStdString();
    // The index is what checkFirmwareName() takes as the model, so every model is tried against
    // the name; both accepting verdicts count. A name that fits no model gives an empty string,
    // which the caller uses to leave its clause out.
    for (int i = 0; i < (int) firmwareModels.size(); ++i)
    {
        const auto verdict = checkFirmwareName (name, i);
        if (verdict == NameVerdict::acceptedForModel || verdict == NameVerdict::acceptedAsVexar)
            models.add (firmwareModels[(size_t) i]);
    }
    return models.joinIntoString (" or ");
}

juce::String refusedFileHint (const SessionState& state)
{
    const auto& file = state.file;
    // The file's model and the module's model are separate facts and either may be empty. With
    // both "QM420" and a file named for a QM310, the text reads: not a QM420 file's (it names a
    // QM310 file); the module is a QM420.
    const auto checkedAs = file.model.isNotEmpty() ? file.model : juce::String ("no model");
    switch (file.verdict)
    {
        case FileVerdict::refusedName:
        {
            const auto fileModels = modelsNamedBy (file.file);
            // Without a model from the port the closing advice also asks for --model, since the
            // right file cannot be told from the port alone.
            return "The file's name is not a " + checkedAs + " file's"
                 + (fileModels.isNotEmpty() ? " (it names a " + fileModels + " file)" : juce::String())
                 + "; the module is " + (state.module.model.isNotEmpty() ? "a " + state.module.model : juce::String ("of a model its port does not name"))
                 + ". Give the module's own file" + (state.module.model.isEmpty() ? ", and --model for its model." : ".");
        }
        case FileVerdict::refusedContent:
            return "The file is not a firmware image this updater can check (no boot marker where one belongs), "
                   "could not be read whole, or changed since it was checked. Download it again.";
        case FileVerdict::refusedSize:
            return "The file is larger than any module's flash: it is no firmware image.";
        case FileVerdict::noRoom:
        {
            // A default-constructed File means that no scratch folder is recorded, so the text
            // falls back to a general name instead of an empty path.
            const auto folder = file.scratchFolder != juce::File() ? file.scratchFolder.getFullPathName() : juce::String ("the scratch folder");
            return "No room for the file's working copy: it needs " + CliOutput::amountText (file.bytesNeeded)
                 + " on the disk of " + folder
                 + (file.bytesFree >= 0 ? ", which has " + CliOutput::amountText (file.bytesFree) + " free" : juce::String())
                 + ". Nothing was sent to the module. Make room there, or work in a folder on another disk (--folder).";
        }
        // Other verdicts give no text, so a warning about a file may still come without a hint.
        default:
            break;
    }
    return {};
}
} // namespace

juce::String warningHint (int code, const SessionState& state)
{
    switch (code)
    {
        case MessageCode::severalModules:
            return "Several modules answer on the MIDI ports: give --port NAME to pick one (see 'list'), "
                   "or --all to update or verify each of them.";
        case MessageCode::noResponse:
            return "The module stopped answering: check its USB cable and its power, then run the command again.";
        // Both codes lead to the same function because the verdict, not the code, decides the
        // text: state.file must still describe the refused file when this is called.
        case MessageCode::fileIncorrect:
        case MessageCode::noRoomForCopy:
            return refusedFileHint (state);
        case MessageCode::versionTempFileError:
            return "What the module sent could not be stored in the scratch folder: is its disk full? "
                   "Make room there, or work in a folder on another disk (--folder), and run again.";
        default:
            break;
    }
    return {};
}

juce::String fileRefusalHint (const FileFacts& file)
{
    return WindowText::hintText (file.hint).trim();
}

juce::String noModuleHint()
{
   #if JUCE_LINUX
    // amidi and the 'audio' group belong to Linux's ALSA setup, so this advice is compiled in
    // there alone.
    return "Check the module's USB cable and that it is switched on; 'amidi -l' lists the MIDI ports the system "
           "sees (none of the module's: see the cable; permission denied: add your user to the 'audio' group).";
   #else
    return "Check the module's USB cable and that it is switched on, and that no other program holds its MIDI ports.";
   #endif
}

juce::String ctrlCWarning (const juce::StringArray& ports)
{
    // An empty list counts as one module, which keeps "it" in step with "The module is". Two ports
    // "A" and "B" give "A, B are being written", then "them" and "they".
    const auto one = ports.size() <= 1;
    const auto which = ports.isEmpty() ? juce::String ("The module is") : ports.joinIntoString (", ") + (one ? " is" : " are");
    return which + " being written: a stop now leaves " + (one ? "it" : "them") + " half-written, and "
         + (one ? "it" : "they") + " may not start. Press Ctrl-C again within "
         + juce::String ((int) StopRequests::confirmSeconds) + " s to stop; otherwise the update goes on.";
}
