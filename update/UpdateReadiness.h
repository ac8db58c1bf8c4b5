#pragma once

/** What decides whether an update may start now. */
struct UpdateReadiness
{
    bool fileAccepted = false;   // the file shown was checked, accepted and may be used for the connected module
    bool readoutEnded = false;   // the connected module's versions have been read (until it is searched for again)
    bool updateRunning = false;  // an update runs (from the UPDATE press until its job ends)
    bool stepsPending = false;   // a job holds steps (the readout, a driver search)
};

/** UPDATE is enabled, and a press acted on, only in this state: a file that was
    refused, a readout still running or a job holding steps would otherwise
    start an update on the wrong file, on an unknown module or in the middle of
    another job. */
inline bool updateMayStart (const UpdateReadiness& r) noexcept
{
    return r.fileAccepted && r.readoutEnded && ! r.updateRunning && ! r.stepsPending;
}
