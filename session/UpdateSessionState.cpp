// The session's facts: the module, the file, the phase and progress of the
// job under way, and how it ended, kept as the events arrive and reported
// whenever they change. Every face words them itself.

#include "session/UpdateSession.h"

#include "update/ModelTable.h"
#include "update/VersionBlock.h"

#include <algorithm>

namespace
{
// The result is trimmed, so a name or code padded with blanks is held as its bare text, and one of
// blanks alone as an empty string.
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str()).trim();
}

juce::String soundVersionOf (std::uint16_t version)
{
    return soundVersionText (version);
}

// Erasing and the writing kinds, zeros included, count as changes; uploading, starting, reading
// back and comparing do not. followJob() sets the flash-touched flag by this answer, so a new step
// kind that alters the flash has to be added here.
bool changesFlash (JobStepKind kind)
{
    return kind == JobStepKind::eraseOnly || kind == JobStepKind::writeRegion
        || kind == JobStepKind::writeRegionNoErase || kind == JobStepKind::writeZeros;
}
} // namespace

// The versions and the hint go into the state first, because the lines are worded from the state.
void UpdateSession::takeVersionFacts()
{
    state.module.versions = readVersionsOf (moduleVersions);
    state.file.versions = readVersionsOf (fileChoice);
    state.file.hint = fileChoice.hint;

    lines = windowLines (state, window);
}

// Reports only a state that differs from the last one reported, so callers may publish freely
// after any event.
void UpdateSession::publishState()
{
    takeVersionFacts();
    if (listener == nullptr || state == publishedState)
        return;

    // Stored ahead of the call, so that a publish made from within the listener compares against
    // the state now being reported.
    publishedState = state;
    listener->stateChanged (state);
}

// While no port is connected, the port names, identity and model keep the values of the last
// connection; the build and sound facts are taken afresh either way.
void UpdateSession::takeModuleFacts()
{
    auto& m = state.module;
    m.connected = jobQueue.deviceLink.isConnected();
    const auto ports = jobQueue.deviceLink.connectedPortNames();
    if (m.connected)
    {
        m.inputPort = juce::String (ports.first);
        m.outputPort = juce::String (ports.second);
        m.identity = moduleIdentity (jobQueue.deviceLink.connectedPortIdentity());
        // The model follows from the output port's name; a negative index means the name matches
        // no model, and the model is left empty.
        const auto named = modelIndexForPortName (ports.second);
        m.model = named >= 0 ? juce::String (firmwareModels[(size_t) named]) : juce::String();
    }
    m.build = fromUtf8 (moduleVersions.moduleBuildCode);
    m.soundVersion = moduleVersions.soundVersionRead ? soundVersionOf (moduleVersions.moduleSoundDataVersion) : juce::String();
    m.soundRom = fromUtf8 (moduleVersions.moduleSoundPackName);
}

void UpdateSession::takeFileFacts (FirmwareChoiceOutcome outcome, const juce::File& file)
{
    auto& f = state.file;
    // Everything about the previous file goes first, so a refused file cannot show the build, size
    // or digest of the one before it.
    f = {};
    f.file = file;
    if (juce::isPositiveAndBelow (modelIndex, (int) firmwareModels.size()))
        f.model = firmwareModels[(size_t) modelIndex];

    switch (outcome)
    {
        // An accepted outcome alone does not make the file usable: without fileAccepted it is only
        // checked, which the notNewer test below relies on.
        case FirmwareChoiceOutcome::accepted:            f.verdict = fileAccepted ? FileVerdict::usable : FileVerdict::checkedOnly; break;
        case FirmwareChoiceOutcome::rejectedWithName:
        case FirmwareChoiceOutcome::rejectedWithoutName: f.verdict = FileVerdict::refusedName; break;
        case FirmwareChoiceOutcome::noBootMarker:        f.verdict = FileVerdict::refusedContent; break;
        case FirmwareChoiceOutcome::tooLarge:            f.verdict = FileVerdict::refusedSize; break;
        case FirmwareChoiceOutcome::noRoomForCopy:       f.verdict = FileVerdict::noRoom; break;
        case FirmwareChoiceOutcome::stopped:             f.verdict = FileVerdict::stopped; break;
    }

    f.notNewer = f.verdict == FileVerdict::checkedOnly && fileChoice.hint == Hint::notNewer;

    if (f.verdict == FileVerdict::noRoom)
    {
        f.scratchFolder = copyRoom.folder;
        f.bytesFree = copyRoom.bytesFree;
        f.bytesNeeded = copyRoom.bytesNeeded;
    }

    // This tests the outcome, not the verdict, so a file that was only checked shows its build,
    // size and digest too.
    if (outcome == FirmwareChoiceOutcome::accepted)
    {
        f.build = fromUtf8 (fileChoice.fileBuildCode);
        f.soundVersion = fileChoice.soundVersionRead ? soundVersionOf (fileChoice.fileSoundDataVersion) : juce::String();
        f.size = (juce::int64) fileChoice.snapshot.fingerprint.size;
        f.sha256 = juce::String (fileChoice.snapshot.sha256);
    }
}

// Derives the phase and the overall figures from the step the queue is on. It runs after each
// finished step and on progress within a step, so all it does must bear repeating.
void UpdateSession::followJob()
{
    if (! updateRunning)
        return;

    const auto phase = workflow.updatePhase();
    const auto kind = jobQueue.getCurrent().kind;
    const auto driverStage = phase == UpdatePhase::findingDriver || phase == UpdatePhase::driverStarted
                          || phase == UpdatePhase::readingVersions;

    // The driver goes up again ahead of each later job (the write after an
    // erase, the next run of blocks): once the flash is being changed, that
    // is part of the phase under way.
    if (driverStage || kind == JobStepKind::upload || kind == JobStepKind::start)
    {
        // For example, the upload ahead of a write that follows an erase leaves the phase at
        // erasing, not back at finding the driver.
        if (! state.flashTouched)
            state.phase = SessionPhase::findingDriver;
        return;
    }

    // The erase is tested first because changesFlash() is true for it as well and would report it
    // as writing.
    if (kind == JobStepKind::eraseOnly)
        state.phase = SessionPhase::erasing;
    else if (changesFlash (kind))
        state.phase = SessionPhase::writing;
    else if (kind == JobStepKind::readBack || kind == JobStepKind::compare)
        state.phase = SessionPhase::verifying;

    if (! verifying && changesFlash (kind))
    {
        // The flag is set at every such step, but the history's begin line is written once, as
        // recordWritingBegun() checks for itself.
        state.flashTouched = true;
        recordWritingBegun();
    }

    // A job ended, or cut short by a failed compare: its figures stay.
    if (! jobQueue.holdsSteps())
        return;

    // The step running now is the one before the queue's index.
    const auto index = jobQueue.getIndex();
    const auto running = kind != JobStepKind::none;
    // With the index at 3 and a step running, that step is the third, so 2 have ended; with none
    // running, all 3 have. The lower bound keeps an index of 0 from turning into a huge unsigned
    // count.
    jobProgress.stepsEnded ((std::size_t) std::max (0, running ? index - 1 : index));

    const auto& figures = jobProgress.figures();
    state.progress.fraction = figures.fraction;
    state.progress.bytesDone = figures.bytesDone;
    state.progress.bytesTotal = figures.bytesTotal;
}

void UpdateSession::stop()
{
    if (ending)
        return;

    // Copied now because finishJob() clears updateRunning, and the outcome below still depends on
    // it.
    const auto taskUnderWay = updateRunning;
    if (updateRunning)
        recordInterruption();

    // Set before finishJob(), which would otherwise scan the ports again just ahead of the link's
    // shutdown; from here on handleMessage() also drops the codes that still arrive.
    ending = true;
    verifying = false;
    finishJob();
    jobQueue.deviceLink.shutDown();

    state.phase = SessionPhase::ended;
    // With no task under way, an outcome already reached, such as a finished update, is kept.
    if (taskUnderWay || state.outcome == SessionOutcome::none)
        state.outcome = SessionOutcome::interrupted;
    publish();
}
