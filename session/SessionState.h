#pragma once

#include "device/PortIdentity.h"
#include "update/FileHint.h"

#include <juce_core/juce_core.h>

/** Where an update session stands. */
enum class SessionPhase
{
    starting,        // not looking yet (or the driver folder is missing)
    searching,       // looking for the module
    readingModule,   // the driver is being uploaded and the versions read
    ready,           // the module is read: a file may be chosen, an update started
    findingDriver,   // UPDATE (or a verification): the flash driver is being uploaded
    erasing,         // the flash is being erased, ahead of the write
    writing,         // blocks are being written
    verifying,       // blocks are being read back and compared
    finished,        // the update or the verification has ended (see the outcome)
    ended            // a warning that ends the program, or a stop: nothing else happens
};

/** Where the module's input port sits on this computer, as the port layer
    listed it: what tells apart modules whose ports share one name. Empty
    texts are not known. */
struct ModuleIdentity
{
    juce::String card;               // its sound card, "hw:1"
    juce::String usbPath;            // its USB device's place, bus then ports: "1-1.3"
    juce::String serial;             // its USB device's serial number
    juce::String device;             // the system's name for the port: "hw:1,0,0", JUCE's identifier elsewhere
    juce::String cardName;           // the card's long name

    bool operator== (const ModuleIdentity&) const;
    bool operator!= (const ModuleIdentity& o) const { return ! operator== (o); }
};

/** Version values as the module's readout or the file's check holds them,
    each with whether it was read. A value a later readout or check could not
    read may stay as it was, unread. Build codes are their 8 raw bytes, names
    UTF-8. */
struct ReadVersions
{
    enum class SoundRom
    {
        none,            // no sound ROM read
        rom,             // soundRomName, with soundRomDigit (its header's first digit, which picks a pack)
        notCompatible    // the file's: not the module's pack, whose name soundRomName holds
    };

    bool buildRead = false;
    std::string buildCode;
    bool soundVersionRead = false;
    std::uint16_t soundVersion = 0;
    SoundRom soundRom = SoundRom::none;
    std::string soundRomName;
    std::uint8_t soundRomDigit = 0;

    bool operator== (const ReadVersions&) const;
};

struct ModuleVersionState;
struct FirmwareChoiceState;

/** What the module's readout holds, and what the file's check holds. */
ReadVersions readVersionsOf (const ModuleVersionState& readout);
ReadVersions readVersionsOf (const FirmwareChoiceState& check);

/** The module as it answered and as its versions read. Empty texts are not known. */
struct ModuleFacts
{
    bool connected = false;          // it answers on the current pair of ports
    bool found = false;              // the link's last word: it found the module, or is looking for it
    bool read = false;               // its versions have been read since it was found
    bool bootMode = false;           // it answered in boot mode (and was handed over)
    juce::String inputPort, outputPort;
    ModuleIdentity identity;         // of the input port
    juce::String model;              // the model its port names, when it names one
    juce::String build;              // the firmware's build code, e.g. "20231101"
    juce::String soundVersion;       // e.g. "V4.7"
    juce::String soundRom;           // the sound ROM's name as the module stores it
    ReadVersions versions;           // the readout's values (the build code counts unread while the module is looked for)

    bool operator== (const ModuleFacts&) const;
};

/** What the check of the chosen file found. */
enum class FileVerdict
{
    none,            // no file chosen, or the choice was undone (another model, another module)
    usable,          // checked: it may be written to this module
    checkedOnly,     // passed the checks, but may not be written now (e.g. not newer): it may be verified
    refusedName,     // the name is not one of the chosen model's
    refusedContent,  // no boot marker, unreadable, or changed since it was checked
    refusedSize,     // larger than any flash
    noRoom,          // no room for its private copy on the scratch disk: the file may be sound
    stopped          // its reading was stopped: the program is being interrupted
};

/** The chosen file, as checked. */
struct FileFacts
{
    juce::File file;                 // the user's file (none when nothing is chosen)
    FileVerdict verdict = FileVerdict::none;
    bool notNewer = false;           // checkedOnly because it is no newer than the module's firmware (its model's rule)
    juce::String model;              // the model it was checked against
    juce::String build;              // its build code, when it has one
    juce::String soundVersion, soundRom;
    juce::int64 size = 0;            // of the copy that was checked (0 until it was read)
    juce::String sha256;             // of that copy, 64 lowercase hex digits
    juce::File scratchFolder;        // noRoom: where the copy was to go,
    juce::int64 bytesFree = -1;      // the room its disk has (-1: unknown),
    juce::int64 bytesNeeded = 0;     // and the room the copy needs
    Hint hint = Hint::none;          // what to tell about the file or the model chosen (also after the update: updated)
    ReadVersions versions;           // the check's values, kept from earlier checks where this one read none

    bool operator== (const FileFacts&) const;
};

/** How far the job under way is: one fraction over its steps, each step
    weighted by its kind and size, and the bytes of its main kind of work. */
struct ProgressFacts
{
    double fraction = 0.0;           // 0 to 1, never going back within a job
    juce::int64 bytesDone = 0, bytesTotal = 0;

    bool operator== (const ProgressFacts& o) const
    {
        return fraction == o.fraction && bytesDone == o.bytesDone && bytesTotal == o.bytesTotal;
    }
};

/** How an update or a verification ended. */
enum class SessionOutcome
{
    none,            // nothing has ended yet
    updated,         // written and verified
    matches,         // a verification: the flash holds the image
    differs,         // a verification: it first differs at firstDifference
    warning,         // ended with warningCode
    handedOver,      // handed to another updater program
    interrupted      // stopped by the user (or a program that gave up)
};

/** What the session knows, as facts: each face words them its own way. */
struct SessionState
{
    enum class Task { none, update, verify };

    SessionPhase phase = SessionPhase::starting;
    Task task = Task::none;          // the job UPDATE or a verification started
    ModuleFacts module;
    FileFacts file;
    ProgressFacts progress;
    SessionOutcome outcome = SessionOutcome::none;
    int warningCode = 0;             // the last warning raised (0: none)
    juce::int64 firstDifference = -1;   // a verification that differs: where, when it can be told
    bool flashTouched = false;       // the task has begun to erase or write the flash
    juce::String handOverProgram;    // the program the module was handed to
    bool updateMayStart = false;     // UPDATE would start now: a usable file, the module read, no job under way

    bool operator== (const SessionState&) const;
    bool operator!= (const SessionState& other) const { return ! operator== (other); }
};

/** The port layer's identity as the session keeps it. */
ModuleIdentity moduleIdentity (const PortIdentity& port);

/** The identity in one line, as the history records it and the command line
    shows it: "hw:1 usb 1-1.3 serial ABC123", each part where known; a card
    not on USB with its long name in brackets; where there is no card, the
    port's device; empty when nothing is known. */
juce::String identityText (const ModuleIdentity& identity);

/** A task (an update or a verification) is under way: from UPDATE until it ends. */
bool taskUnderWay (const SessionState& state);

/** "searching", "writing", ... as scripts read them. */
const char* phaseName (SessionPhase phase);
/** "updated", "matches", ... as scripts read them ("" for none). */
const char* outcomeName (SessionOutcome outcome);
/** "usable", "refusedName", ... ("" for none). */
const char* verdictName (FileVerdict verdict);
