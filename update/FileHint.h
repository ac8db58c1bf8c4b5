#pragma once

/** What the hint line says, as the file check and the session choose it.
    The faces word it. */
enum class Hint
{
    none,
    over5Minutes, over20Minutes, over30Minutes, over2Hours,   // how long the update may take
    romError,                   // the file is too small for the model
    wrongHardwareVi8871r,       // a QM2350 file for other hardware than the module's (a VI8871R one)
    wrongHardwareOther,         // ... (another one)
    differentSound,             // the file's sound version differs from its kit's
    notNewer,                   // QM2350: no newer than the module's firmware
    chooseVi8871rFile,          // QM2350 chosen: which file the module takes (a VI8871R one)
    chooseOtherFile,            // ... (another one)
    updated                     // the update has ended: what to do now
};
