#include "session/SessionState.h"

bool ModuleIdentity::operator== (const ModuleIdentity& o) const
{
    return card == o.card && usbPath == o.usbPath && serial == o.serial && device == o.device && cardName == o.cardName;
}

bool ModuleFacts::operator== (const ModuleFacts& o) const
{
    return connected == o.connected && read == o.read && bootMode == o.bootMode
        && inputPort == o.inputPort && outputPort == o.outputPort && identity == o.identity && model == o.model
        && build == o.build && soundVersion == o.soundVersion && soundRom == o.soundRom;
}

bool FileFacts::operator== (const FileFacts& o) const
{
    return file == o.file && verdict == o.verdict && notNewer == o.notNewer && model == o.model && build == o.build
        && soundVersion == o.soundVersion && soundRom == o.soundRom && size == o.size && sha256 == o.sha256
        && scratchFolder == o.scratchFolder && bytesFree == o.bytesFree && bytesNeeded == o.bytesNeeded;
}

bool SessionState::operator== (const SessionState& o) const
{
    return phase == o.phase && task == o.task && module == o.module && file == o.file && progress == o.progress
        && outcome == o.outcome && warningCode == o.warningCode && firstDifference == o.firstDifference
        && flashTouched == o.flashTouched && handOverProgram == o.handOverProgram;
}

ModuleIdentity moduleIdentity (const PortIdentity& port)
{
    const auto text = [] (const std::string& t) { return juce::String::fromUTF8 (t.c_str()).trim(); };
    return { text (port.card), text (port.usbPath), text (port.serial), text (port.device), text (port.cardName) };
}

juce::String identityText (const ModuleIdentity& m)
{
    if (m.card.isEmpty() && m.usbPath.isEmpty())
        return m.cardName.isNotEmpty() ? m.cardName : m.device;

    juce::StringArray parts;
    if (m.card.isNotEmpty())
        parts.add (m.card);
    if (m.usbPath.isNotEmpty())
        parts.add ("usb " + m.usbPath);
    else if (m.cardName.isNotEmpty())
        parts.add ("(" + m.cardName + ")");
    if (m.serial.isNotEmpty())
        parts.add ("serial " + m.serial);
    return parts.joinIntoString (" ");
}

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
    return "";
}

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
