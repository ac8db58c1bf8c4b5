/*
 * Compares, fills and names the facts of an update session. The equality operators nest:
 * SessionState compares its module, file and progress, and those compare their identity and
 * versions, so a difference at any compared depth makes two states unequal. The two readVersionsOf
 * overloads bring the module's readout and the file's check into one common form, and the name
 * functions turn enum values into fixed words.
 */
#include "session/SessionState.h"

#include "update/FirmwareFileChoice.h"
#include "update/ModuleVersionReadout.h"

bool ModuleIdentity::operator== (const ModuleIdentity& o) const
{
    return card == o.card && usbPath == o.usbPath && serial == o.serial && device == o.device && cardName == o.cardName;
}

bool ReadVersions::operator== (const ReadVersions& o) const
{
    // Build codes are compared as raw bytes, and values count even while their read flag is false.
    return buildRead == o.buildRead && buildCode == o.buildCode && soundVersionRead == o.soundVersionRead
        && soundVersion == o.soundVersion && soundRom == o.soundRom && soundRomName == o.soundRomName
        && soundRomDigit == o.soundRomDigit;
}

// Copies each value along with its flag, read or not, so callers must look at the flag before
// relying on the value.
ReadVersions readVersionsOf (const ModuleVersionState& readout)
{
    ReadVersions v;
    v.buildRead = readout.buildCodeRead;
    v.buildCode = readout.moduleBuildCode;
    v.soundVersionRead = readout.soundVersionRead;
    v.soundVersion = readout.moduleSoundDataVersion;
    // The readout only knows read or not read, so notCompatible comes solely from the file's
    // check.
    v.soundRom = readout.soundRomRead ? ReadVersions::SoundRom::rom : ReadVersions::SoundRom::none;
    v.soundRomName = readout.soundRomName;
    v.soundRomDigit = readout.soundRomDigit;
    return v;
}

ReadVersions readVersionsOf (const FirmwareChoiceState& check)
{
    ReadVersions v;
    v.buildRead = check.buildCodeRead;
    v.buildCode = check.fileBuildCode;
    v.soundVersionRead = check.soundVersionRead;
    v.soundVersion = check.fileSoundDataVersion;
    // The kinds are mapped by name, so the two enums need not share an order or numbering.
    switch (check.soundRom.kind)
    {
        case FileSoundRom::Kind::none:          v.soundRom = ReadVersions::SoundRom::none; break;
        case FileSoundRom::Kind::rom:           v.soundRom = ReadVersions::SoundRom::rom; break;
        case FileSoundRom::Kind::notCompatible: v.soundRom = ReadVersions::SoundRom::notCompatible; break;
    }
    v.soundRomName = check.soundRom.name;
    v.soundRomDigit = check.soundRom.headerDigit;
    return v;
}

bool ModuleFacts::operator== (const ModuleFacts& o) const
{
    return connected == o.connected && found == o.found && read == o.read && bootMode == o.bootMode
        && inputPort == o.inputPort && outputPort == o.outputPort && identity == o.identity && model == o.model
        && build == o.build && soundVersion == o.soundVersion && soundRom == o.soundRom && versions == o.versions;
}

bool FileFacts::operator== (const FileFacts& o) const
{
    // File compares by path alone; new content under the same path shows up through the other
    // fields, such as size and sha256.
    return file == o.file && verdict == o.verdict && notNewer == o.notNewer && model == o.model && build == o.build
        && soundVersion == o.soundVersion && soundRom == o.soundRom && size == o.size && sha256 == o.sha256
        && scratchFolder == o.scratchFolder && bytesFree == o.bytesFree && bytesNeeded == o.bytesNeeded
        && hint == o.hint && versions == o.versions;
}

// A field added to SessionState must be added here as well, or two states that differ only in it
// would compare equal.
bool SessionState::operator== (const SessionState& o) const
{
    return phase == o.phase && task == o.task && module == o.module && file == o.file && progress == o.progress
        && outcome == o.outcome && warningCode == o.warningCode && firstDifference == o.firstDifference
        && flashTouched == o.flashTouched && handOverProgram == o.handOverProgram
        && updateMayStart == o.updateMayStart;
}

bool taskUnderWay (const SessionState& state)
{
    // findingDriver counts although the flash is not yet being erased or written: the task starts
    // there. ready and finished do not count.
    return state.phase == SessionPhase::findingDriver || state.phase == SessionPhase::erasing
        || state.phase == SessionPhase::writing || state.phase == SessionPhase::verifying;
}

ModuleIdentity moduleIdentity (const PortIdentity& port)
{
    // Trimming turns a text of blanks into an empty one, which identityText takes as not known.
    const auto text = [] (const std::string& t) { return juce::String::fromUTF8 (t.c_str()).trim(); };
    // The order must follow the members of ModuleIdentity: all five are strings, so a swapped pair
    // would still compile.
    return { text (port.card), text (port.usbPath), text (port.serial), text (port.device), text (port.cardName) };
}

juce::String identityText (const ModuleIdentity& m)
{
    // Without a card and a USB place, the long name wins over the device, and a serial number is
    // left out. If both names are empty too, so is the result.
    if (m.card.isEmpty() && m.usbPath.isEmpty())
        return m.cardName.isNotEmpty() ? m.cardName : m.device;

    juce::StringArray parts;
    if (m.card.isNotEmpty())
        parts.add (m.card);
    // The long name only stands in for a missing USB place: card "hw:1" with the name "Synth"
    // gives "hw:1 (Synth)", while a known place "1-1.3" gives "hw:1 usb 1-1.3".
    if (m.usbPath.isNotEmpty())
        parts.add ("usb " + m.usbPath);
    else if (m.cardName.isNotEmpty())
        parts.add ("(" + m.cardName + ")");
    if (m.serial.isNotEmpty())
        parts.add ("serial " + m.serial);
    return parts.joinIntoString (" ");
}

// The words are read by scripts, so changing one changes what they see. They are string literals:
// valid for the whole run, and not to be freed.
const char* phaseName (SessionPhase phase)
{
    switch (phase)
    {
        case SessionPhase::starting:      return "starting";
        case SessionPhase::searching:     return "searching";
        case SessionPhase::readingModule: return "readingModule";
        case SessionPhase::ready:         return "ready";
        case SessionPhase::findingDriver: return "findingDriver";
        case SessionPhase::erasing:       return "erasing";
        case SessionPhase::writing:       return "writing";
        case SessionPhase::verifying:     return "verifying";
        case SessionPhase::finished:      return "finished";
        case SessionPhase::ended:         return "ended";
    }
    // Reached only by a value outside the enum. With no default case above, a compiler can warn
    // when a new phase has no name.
    return "";
}

// An empty text means that nothing has ended yet, so callers can test for it instead of a word.
const char* outcomeName (SessionOutcome outcome)
{
    switch (outcome)
    {
        case SessionOutcome::none:        return "";
        case SessionOutcome::updated:     return "updated";
        case SessionOutcome::matches:     return "matches";
        case SessionOutcome::differs:     return "differs";
        case SessionOutcome::warning:     return "warning";
        case SessionOutcome::handedOver:  return "handedOver";
        case SessionOutcome::interrupted: return "interrupted";
    }
    return "";
}

// Each refusal keeps its own word, and noRoom and stopped stay apart from them, as they say
// nothing against the file itself.
const char* verdictName (FileVerdict verdict)
{
    switch (verdict)
    {
        case FileVerdict::none:           return "";
        case FileVerdict::usable:         return "usable";
        case FileVerdict::checkedOnly:    return "checkedOnly";
        case FileVerdict::refusedName:    return "refusedName";
        case FileVerdict::refusedContent: return "refusedContent";
        case FileVerdict::refusedSize:    return "refusedSize";
        case FileVerdict::noRoom:         return "noRoom";
        case FileVerdict::stopped:        return "stopped";
    }
    return "";
}
