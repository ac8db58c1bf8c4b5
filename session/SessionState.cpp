#include "session/SessionState.h"

bool ModuleFacts::operator== (const ModuleFacts& o) const
{
    return connected == o.connected && read == o.read && bootMode == o.bootMode
        && inputPort == o.inputPort && outputPort == o.outputPort && model == o.model
        && build == o.build && soundVersion == o.soundVersion && soundRom == o.soundRom;
}

bool FileFacts::operator== (const FileFacts& o) const
{
    return file == o.file && verdict == o.verdict && notNewer == o.notNewer && model == o.model && build == o.build
        && soundVersion == o.soundVersion && soundRom == o.soundRom && size == o.size && sha256 == o.sha256;
}

bool SessionState::operator== (const SessionState& o) const
{
    return phase == o.phase && task == o.task && module == o.module && file == o.file && progress == o.progress
        && outcome == o.outcome && warningCode == o.warningCode && firstDifference == o.firstDifference
        && flashTouched == o.flashTouched && handOverProgram == o.handOverProgram;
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
        case FileVerdict::stopped:        return "stopped";
    }
    return "";
}
