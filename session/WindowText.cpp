#include "session/WindowText.h"

#include "update/BuildCode.h"
#include "update/VersionBlock.h"

namespace WindowText
{
namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

juce::String versionText (std::uint16_t version)
{
    return fromUtf8 (soundVersionText (version));
}

juce::String buildText (const std::string& buildCode)
{
    return fromUtf8 (buildCodeDisplayText (buildCodeBytes (buildCode)));
}

juce::String percentOf (double fraction)
{
    return juce::String ((int) (fraction * 100.0)) + "%";
}
} // namespace

void wordDeviceLines (SessionLines& lines, const ModuleVersionState& module)
{
    lines.devFirmware = module.firmwareShown ? "Current Version: " + buildText (module.moduleBuildCode) + "." : juce::String();
    lines.devFirmwareValue = {};
    lines.devSoundVersion = module.soundVersionShown ? "Sound Dev Ver:" : "";
    lines.devSoundVersionValue = module.soundVersionShown ? versionText (module.moduleSoundDataVersion) : juce::String();
    lines.devSoundRom = module.soundRomShown ? fromUtf8 (moduleSoundRomLine (module.soundRomName, module.soundRomDigit).label)
                                             : juce::String();
    lines.devSoundRomValue = {};
}

void wordFileLines (SessionLines& lines, const FirmwareChoiceState& file, FileLine fileLine)
{
    switch (fileLine)
    {
        case FileLine::noFileSelected: lines.filePath = "No file selected"; break;
        case FileLine::empty:          lines.filePath = {}; break;
        case FileLine::named:          lines.filePath = file.rejectedShown ? "Please chose right file." : fromUtf8 (file.fileName); break;
    }
    lines.filePathTooltip = fromUtf8 (file.fileName);
    lines.hint = hintText (file.hint);

    lines.fileFirmware = file.fileFirmwareShown ? "Update Version: " + buildText (file.fileBuildCode) + "." : juce::String();
    lines.fileFirmwareValue = {};

    const auto& rom = file.soundRomLine;
    switch (rom.shows)
    {
        case FileSoundRomLine::Shows::nothing:
            lines.fileSoundRom = {};
            break;
        case FileSoundRomLine::Shows::rom:
            lines.fileSoundRom = fromUtf8 (fileSoundRomLine (rom.name, rom.headerDigit).value_or (std::string()));
            break;
        case FileSoundRomLine::Shows::notCompatible:
            lines.fileSoundRom = "Not Compatible, please use the firmware update for the[ " + fromUtf8 (rom.name) + " ] sound ROM.";
            break;
    }
    lines.fileSoundRomValue = {};

    lines.fileSoundVersion = file.fileSoundVersionShown ? "Sound Ver:" : "";
    lines.fileSoundVersionValue = file.fileSoundVersionShown ? versionText (file.fileSoundDataVersion) : juce::String();
}

juce::String hintText (Hint hint)
{
    switch (hint)
    {
        case Hint::none:                 return {};
        case Hint::over5Minutes:         return "Warning:Update time may be over 5 minutes!";
        case Hint::over20Minutes:        return "Warning:Update time may be over 20 minutes!";
        case Hint::over30Minutes:        return "Warning:Update time may be over 30 minutes.";
        case Hint::over2Hours:           return "Warning:Update time may be over 2 hours!";
        case Hint::romError:             return "Warning:Update rom is err.";
        case Hint::wrongHardwareVi8871r: return "Error: This firmware is not compatible with your module.Update rom should be QM2350-VI8871R-xxxxxxxx.";
        case Hint::wrongHardwareOther:   return "Error: This firmware is not compatible with your module.Update rom should be QM2350-xxxxxxxx.";
        case Hint::differentSound:       return "Warning:File sound version is different from kit version.";
        case Hint::notNewer:             return "Warning: this firmware is older or the same version as the firmware in your module.";
        case Hint::chooseVi8871rFile:    return "Please update rom with QM2350-VI8871R-xxxxxxxx.";
        case Hint::chooseOtherFile:      return "Please update rom with QM2350-xxxxxxxx.";
        case Hint::updated:
            return "Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. You can now quit this app. ";
    }
    return {};
}

juce::String statusText (bool moduleFound, bool logoPresent)
{
    if (moduleFound)
        return logoPresent ? "Module Connected" : "QXR connected!";
    return logoPresent ? "Connecting to Module" : "QXR is connecting";
}

juce::String writingText (double fraction)   { return "Writing...." + percentOf (fraction); }
juce::String erasingText()                   { return "Erasing..."; }
juce::String verifyingText (double fraction) { return "Verifying...." + percentOf (fraction); }
} // namespace WindowText
