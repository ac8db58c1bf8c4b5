#pragma once

#include <array>
#include <cstddef>
#include <string>

/** How the hint line is chosen for a file accepted under its model's name. */
enum class ModelHint
{
    none,
    over5MinutesFrom8MiB,        // "...over 5 minutes!" from 8 MiB on
    over20MinutesFrom8MiB,       // "...over 20 minutes!" from 8 MiB on
    over30MinutesFrom8MiB,       // "...over 30 minutes." from 8 MiB on
    over2HoursFrom64MiB,         // below 64 MiB the file is refused ("Update rom is err.")
    byHardwareClass              // decided by the build codes of file and module
};

/** One model of the model list, with everything the program knows about it. */
struct FirmwareModel
{
    const char* name;             // as the model list shows it
    const char* vexarDigits;      // the digits a Vexar model's files may carry after "QM"; null for the others
    ModelHint hint;
    /** Fragments of the output port names of the model's modules; a port named
        with none of these (or "LP46") is not probed. */
    std::array<const char*, 2> portNames;
};

/** The model list, in its order (the combo box item id is index + 1).

    A file name fits a model by "QM" and characters 2 to 4 of the model's name
    (checkFirmwareName); a Vexar model also by its Vexar name or its digits. */
inline constexpr std::array<FirmwareModel, 13> modelTable {{
    { "QM310",    nullptr, ModelHint::over5MinutesFrom8MiB,  {} },
    { "QM420",    nullptr, ModelHint::over5MinutesFrom8MiB,  {} },
    { "Vexar 35", "470",   ModelHint::over5MinutesFrom8MiB,  {} },
    { "QM530",    nullptr, ModelHint::over5MinutesFrom8MiB,  {} },
    { "QM580",    nullptr, ModelHint::over5MinutesFrom8MiB,  {} },
    { "Vexar 65", "640",   ModelHint::over5MinutesFrom8MiB,  { "Vexar 65", "QM640" } },
    { "QM750",    nullptr, ModelHint::over2HoursFrom64MiB,   { "QM750" } },
    { "QM790",    nullptr, ModelHint::over2HoursFrom64MiB,   { "QM790" } },
    { "QM860",    nullptr, ModelHint::over20MinutesFrom8MiB, { "QM860" } },
    { "Vexar 85", "930",   ModelHint::none,                  { "Vexar 85", "QM930" } },
    { "QM2300",   nullptr, ModelHint::over30MinutesFrom8MiB, { "QM2300" } },
    { "QM2350",   nullptr, ModelHint::byHardwareClass,       { "QM2350" } },
    { "QM4200",   nullptr, ModelHint::over30MinutesFrom8MiB, { "QM4200" } },
}};

namespace detail
{
    constexpr std::array<const char*, modelTable.size()> modelNames()
    {
        std::array<const char*, modelTable.size()> names {};
        for (std::size_t i = 0; i < modelTable.size(); ++i)
            names[i] = modelTable[i].name;
        return names;
    }
}

/** The names of the model list, by index. */
inline constexpr std::array<const char*, modelTable.size()> firmwareModels = detail::modelNames();

/** Index of "QM2350" in the model list. */
constexpr int qm2350ModelIndex = 11;

/** The index of the model with this name, or -1. */
int modelIndexOf (const std::string& name);

/** The fragment in the port names of a module this updater serves itself; a
    module whose output port is named after a model without it is handed over
    to the separate updater program. */
inline constexpr const char* ownInterfaceFragment = "LP46";

/** True when an output port of this name belongs to a module the updater
    talks to: a model's port-name fragment, or ownInterfaceFragment. */
bool isModelOutputName (const std::string& portName);

/** The model a module names itself after in its port name: the model whose
    name or port-name fragment the name holds, the longest one when several
    do ("QM4200 LP46" is a QM4200, not a QM420); -1 when none. */
int modelIndexForPortName (const std::string& portName);
