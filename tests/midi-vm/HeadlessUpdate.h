#pragma once

#include "device/JobQueue.h"
#include "update/FirmwareFileChoice.h"
#include "update/FlashDriverFile.h"
#include "update/ModuleVersionReadout.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The updater's device link without a window, driven the way the main
    component drives it: discovery, the flash driver's upload and start, the
    version readout, the check of the chosen image, and the QXR571 update job
    with read-back and compare, all through the job queue and the builders
    of update/.

    The working folder is laid out as the program expects it (Drivers/,
    QxrDoc/). Message thread only; every call pumps the message loop until
    its step has ended or its time is up.
*/
class HeadlessUpdate : private juce::MessageListener,
                       private LinkListener
{
public:
    HeadlessUpdate (MidiPortBackend& ports, const juce::File& workingFolder);
    ~HeadlessUpdate() override;

    bool connect (int timeoutMs);
    bool startDriver (int timeoutMs);
    bool readVersions (int timeoutMs);
    bool checkFirmware (const juce::File& image, const std::string& model);
    bool update (const juce::File& image, int timeoutMs);

    const ModuleVersionState& getVersions() const { return versions; }
    const FlashDriverInfo& getDriver() const { return driver; }

    /** The code that ended the last job, or -1. */
    int getFailureCode() const { return failure; }

private:
    void handleMessage (const juce::Message& message) override;
    void linkMessage (int code, int param1, int param2) override;
    bool runJob (const StepList& steps, int timeoutMs);
    bool readBlock (const juce::File& target, int page, int timeoutMs);
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

    const juce::File folder, docFolder;
    WorkflowState workflow;
    FlashDriverInfo driver;
    ModuleVersionState versions;
    FirmwareChoiceState choice;

    bool connected = false;
    bool jobEnded = false;
    int failure = -1;

    std::unique_ptr<JobQueue> queue;   // last: destroyed first
};
