#include "session/UpdateSession.h"

#include "device/SystemMidiBackend.h"
#include "session/CCustomMessage.h"
#include "session/HandOverNotice.h"
#include "platform/ProgramStart.h"
#include "platform/ScratchFiles.h"
#include "update/BuildCode.h"
#include "update/FirmwareNameRule.h"

namespace
{
MidiPortBackend& portsFor (const UpdateSessionOptions& options, std::unique_ptr<MidiPortBackend>& owned)
{
    if (options.ports != nullptr)
        return *options.ports;

    owned = createSystemMidiBackend();
    return *owned;
}

} // namespace

PlatformHooks UpdateSession::hooksFor (const UpdateSessionOptions& opts)
{
    // The hand-over programs are looked for in the working folder, and every
    // hand-over is reported, from whichever thread it is made.
    auto platform = opts.platform;
    platform.workingFolder = opts.workingFolder;
    platform.startProgram = [this, start = opts.platform.startProgram] (const juce::File& program)
    {
        postMessage (new HandOverNotice (program.getFileName()));
        return start ? start (program) : startProgramWithoutShell (program);
    };
    return platform;
}

bool SessionLines::operator== (const SessionLines& o) const
{
    return status == o.status && filePath == o.filePath && filePathTooltip == o.filePathTooltip && hint == o.hint
        && devFirmware == o.devFirmware && devFirmwareValue == o.devFirmwareValue
        && fileFirmware == o.fileFirmware && fileFirmwareValue == o.fileFirmwareValue
        && devSoundVersion == o.devSoundVersion && devSoundVersionValue == o.devSoundVersionValue
        && fileSoundVersion == o.fileSoundVersion && fileSoundVersionValue == o.fileSoundVersionValue
        && devSoundRom == o.devSoundRom && devSoundRomValue == o.devSoundRomValue
        && fileSoundRom == o.fileSoundRom && fileSoundRomValue == o.fileSoundRomValue
        && controlsVisible == o.controlsVisible && browseEnabled == o.browseEnabled
        && modelEnabled == o.modelEnabled && updateEnabled == o.updateEnabled;
}

UpdateSession::UpdateSession (UpdateSessionOptions opts)
    : options (std::move (opts)),
      jobQueue (portsFor (options, ownedPorts), workflow.shared, options.timing, hooksFor (options))
{
    options.platform = hooksFor (options);
    jobQueue.deviceLink.setListener (this);
    buildPaths();

    window.logoPresent = logoPath.exists();
    takeVersionFacts();
}

UpdateSession::~UpdateSession()
{
    listener = nullptr;
    workflow.closeReferenceFile();
    // jobQueue goes next, its device link first: the timer stops and the ports close.
}

void UpdateSession::start()
{
    if (! driversFolder.isDirectory())
    {
        publish();
        handleSelf (MessageCode::driversFolderMissing);
        return;
    }

    workflow.restartDriverIteration();
    jobQueue.deviceLink.scanPorts();
    window.controlsShown = false;
    state.phase = SessionPhase::searching;
    publish();
}

void UpdateSession::buildPaths()
{
    appFolder = options.workingFolder;
    driversFolder = appFolder.getChildFile ("Drivers");
    docFolder = appFolder.getChildFile ("QxrDoc");
    logoPath = docFolder.getChildFile ("Logo.PNG");
    flashProgrammerPath = docFolder.getChildFile ("flashpgm.bin");
    specialPath = docFolder.getChildFile ("Special.bin");
    special808Path = docFolder.getChildFile ("Special808.bin");
    special808_1600Path = docFolder.getChildFile ("Special808_1600.bin");
    boot2Path = docFolder.getChildFile ("boot2.bin");

    // The read-backs and the copy of the chosen file go into a folder of this
    // session's own, made afresh: another program in the same working folder,
    // or another user, can neither read its module's versions into this one's
    // nor aim its writes at a file of their choosing.
    auto parent = options.scratchFolder;
    if (parent == juce::File())
        parent = docFolder.isDirectory() ? docFolder : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The scratch folders of runs that were killed go first; a live run's
    // lock keeps its own.
    sweepScratchFolders (parent, "Scratch-");
    scratchParent = parent;
    scratch.folder = makePrivateFolder (parent, "Scratch-");
    scratch.lock = ScratchFolderLock (scratch.folder);
    const auto inScratch = [this] (const char* name)
    {
        return scratch.folder != juce::File() ? scratch.folder.getChildFile (name) : juce::File();
    };
    compareTempPath = inScratch ("Comparetemp.rom");
    versionTempPath = inScratch ("Versiontemp.rom");
    versionTempVoicePath = inScratch ("Versiontemp_voice.rom");
    imageCopyPath = inScratch ("Firmware.rom");

    const auto pathOf = [] (const juce::File& file) { return file.getFullPathName().toStdString(); };
    WorkflowFiles files;
    files.driversFolder = driversFolder;
    files.support.boot2Path = pathOf (boot2Path);
    files.support.flashProgrammerPath = pathOf (flashProgrammerPath);
    files.support.specialPath = pathOf (specialPath);
    files.support.special808Path = pathOf (special808Path);
    files.support.special808_1600Path = pathOf (special808_1600Path);
    files.support.compareTempPath = pathOf (compareTempPath);
    files.versionBlockPath = pathOf (versionTempPath);
    files.soundBlockPath = pathOf (versionTempVoicePath);
    workflow.setFiles (std::move (files));
}

//==============================================================================
void UpdateSession::publish()
{
    takeVersionFacts();
    if (listener == nullptr)
        return;

    listener->linesChanged (lines);
    listener->progressChanged (progress);
    publishState();
}

void UpdateSession::setProgress (SessionProgress newProgress)
{
    progress = std::move (newProgress);
    publish();
}

void UpdateSession::requestQuit()
{
    if (listener != nullptr)
        listener->quitRequested();

    options.platform.askToQuit();
}

void UpdateSession::keyPressed()
{
    if (workflow.updateFinished)
        requestQuit();
}

//==============================================================================
void UpdateSession::chooseModel (int newModelIndex)
{
    // The model list is off while an update runs. (After a warning that
    // ends the program the list still takes a choice while the quit takes
    // effect, as it always has: it only empties the file lines.)
    if (updateRunning)
        return;

    modelIndex = newModelIndex;
    clearFileChoice();

    if (modelIndex == qm2350ModelIndex)
    {
        const auto code = buildCodeBytes (moduleVersions.moduleBuildCode);
        const auto hardwareClass = classifyBuildCode (code.data());

        if (hardwareClass == 1)
            fileChoice.hint = Hint::chooseVi8871rFile;
        else if (hardwareClass == 2)
            fileChoice.hint = Hint::chooseOtherFile;
    }

    publish();
}

void UpdateSession::pressUpdate()
{
    if (beginWithCheckedFile())
        beginHistoryRecord();
}

void UpdateSession::startVerify()
{
    verifying = true;
    if (beginWithCheckedFile())
        beginHistoryRecord();
    else
        verifying = false;
}

bool UpdateSession::beginWithCheckedFile()
{
    if (! chosenFile.has_value())
    {
        handleSelf (MessageCode::noFileSelected);
        return false;
    }

    // A choice undone, or a name refused, names no file.
    if (*chosenFile == juce::File() || ! chosenFile->exists())
    {
        handleSelf (MessageCode::fileMissing);
        return false;
    }

    // A press while UPDATE cannot start (a refused file, a readout still
    // running, a job holding steps, no module) is ignored, as the disabled
    // button would.
    auto readiness = updateReadiness();
    if (verifying)
        readiness.fileAccepted = filePassed;
    if (! updateMayStart (readiness) || ! jobQueue.deviceLink.isConnected())
        return false;

    // What is written is what was checked: the file as it is now.
    const auto file = *chosenFile;
    if (! fileStillAsChecked (file))
        return false;

    // The controls stay as they are until the job ends: a new file or
    // model now would pull the ground from under a half-written flash.
    updateFile = file;
    updateImage = fileChoice.snapshot;
    updateRunning = true;
    state.updateMayStart = false;
    state.task = verifying ? SessionState::Task::verify : SessionState::Task::update;
    state.phase = SessionPhase::findingDriver;
    state.outcome = SessionOutcome::none;
    state.warningCode = 0;
    state.firstDifference = -1;
    state.flashTouched = false;
    state.progress = {};
    jobProgress.end();
    publish();
    postMessage (new CCustomMessage (MessageCode::continueJob, 1, 0));
    workflow.beginDriverSearch();
    return true;
}

UpdateReadiness UpdateSession::updateReadiness() const
{
    UpdateReadiness r;
    r.fileAccepted = fileAccepted;
    r.readoutEnded = workflow.readoutEnded();
    r.updateRunning = updateRunning;
    r.stepsPending = jobQueue.holdsSteps();
    return r;
}

void UpdateSession::refreshUpdateButton()
{
    state.updateMayStart = updateMayStart (updateReadiness());
    publish();
}
