#pragma once

#include "session/SessionState.h"

#include <juce_core/juce_core.h>

/** The lines and controls of the window, with the window's exact texts: the
    window copies them into its labels and buttons. Other faces word the
    session's facts (SessionState) themselves.
*/
struct SessionLines
{
    juce::String status;
    juce::String filePath, filePathTooltip;   // the file line: the path (or a rejection text) and its tooltip
    juce::String hint;

    juce::String devFirmware, devFirmwareValue, fileFirmware, fileFirmwareValue;
    juce::String devSoundVersion, devSoundVersionValue, fileSoundVersion, fileSoundVersionValue;
    juce::String devSoundRom, devSoundRomValue, fileSoundRom, fileSoundRomValue;

    bool controlsVisible = true;    // the file line, the model list and the two buttons
    bool browseEnabled = true;
    bool modelEnabled = true;
    bool updateEnabled = false;

    bool operator== (const SessionLines& other) const;
    bool operator!= (const SessionLines& other) const { return ! operator== (other); }
};

/** The progress bar: whether it shows, how full it is and its text. */
struct SessionProgress
{
    enum class Phase { none, erasing, writing, verifying };

    bool visible = false;
    double fraction = 0.0;          // 0 to 1
    juce::String text;              // shown instead of the percentage when not empty
    bool showsPercentage = true;
    Phase phase = Phase::none;      // erasing draws the bar red

    bool operator== (const SessionProgress& other) const
    {
        return visible == other.visible && fraction == other.fraction && text == other.text
            && showsPercentage == other.showsPercentage && phase == other.phase;
    }
    bool operator!= (const SessionProgress& other) const { return ! operator== (other); }
};

/** A warning as the warning table has it, with the code and parameters it came with. */
struct SessionWarning
{
    int code = 0, param1 = 0, param2 = 0;
    juce::String title, text;
    bool endsProgram = false;
};

/** What an update session reports, always on the message thread. Every
    function has an empty default, so a face takes only what it shows.
*/
struct UpdateSessionListener
{
    virtual ~UpdateSessionListener() = default;

    /** The facts, whenever they change: the phase, the module, the file,
        the progress of the job under way and how it ended. */
    virtual void stateChanged (const SessionState&) {}

    /** The window's lines and controls, and its progress bar, as they stand after an
        event or a command: reported whole, whether they changed or not. */
    virtual void linesChanged (const SessionLines&) {}
    virtual void progressChanged (const SessionProgress&) {}

    /** To be shown before anything else happens: the window shows its modal
        dialog here. A warning that ends the program is followed by quitRequested(). */
    virtual void warningRaised (const SessionWarning&) {}

    /** The module's versions have been read (after the driver was uploaded and started). */
    virtual void readoutFinished (const SessionLines&) {}

    /** The update is written and verified. */
    virtual void updateCompleted() {}

    /** A verification has ended: the flash holds the image, or it first
        differs at this flash address (-1 when it cannot be told). */
    virtual void verifyFinished (bool matches, juce::int64 firstDifferingAddress) { juce::ignoreUnused (matches, firstDifferingAddress); }

    /** The update history could not be written (said once an update, though
        both its lines fail). It changes nothing of the update's outcome. */
    virtual void historyNotWritten (const juce::String& error) { juce::ignoreUnused (error); }

    /** A module in boot mode, or on a port without "LP46", is handed to the
        separate updater program of this name. */
    virtual void handOverRequested (const juce::String& programName) { juce::ignoreUnused (programName); }

    /** The session asks for the end of the program (after a warning that ends it, or a key after the update). */
    virtual void quitRequested() {}
};
