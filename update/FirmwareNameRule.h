#pragma once

#include "update/ModelTable.h"

#include <string>

/** The part of a path after its last '/' or '\\' (the whole path when it has neither). */
std::string fileNameOf (const std::string& path);

/** How a file name fits the selected model. */
enum class NameVerdict
{
    acceptedForModel,     // "QM" prefix and the model's digits: hint by model
    acceptedAsVexar,      // a Vexar name of the selected Vexar model: hint by the 4 MiB rule
    rejectedWithName,     // the bare name is shown before the warning
    rejectedWithoutName   // a Vexar name of another model: the full path stays shown
};

/** Checks a file name against the model at modelIndex (-1 or out of range: no model).

    In order, the first rule that applies decides:
    1. QM4200: accepted only for "QM4200..." (prefix in either case), else rejected with the name;
    2. QM420 with character 5 '0' (a QM4200 file): rejected with the name;
    3. "QM" or "qm" (any mix of case) followed by characters 2 to 4 of the model text: accepted;
    4. a Vexar name ("?exar 6..." / "?exar65..." or prefix + 640 for Vexar 65, likewise
       35/470 and 85/930, tried in that order): accepted for that Vexar model only,
       otherwise rejected without the name;
    5. anything else: rejected with the name.
*/
NameVerdict checkFirmwareName (const std::string& name, int modelIndex);
