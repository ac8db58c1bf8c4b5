#pragma once

// What the host program and the module players agree on: the driver in the
// working folder, the images that the updates write, what each module holds
// before them, and how many modules there are.

#include "sim/SampleFiles.h"

#include <cstdint>

namespace rig
{
/** A QXR571 board with 32 MiB of flash in 128 KiB sectors. */
inline SampleDriver driver()
{
    SampleDriver d;
    d.fileName = "QXR571_VM29F256.bin";
    d.boardId = "QXR571";
    d.chipId = "VM29F256";
    d.sectors = { { 128, 256 } };
    return d;
}

/** A 1 MiB QM4200 image, newer than the installed one. */
inline SampleFirmware firmware()
{
    SampleFirmware f;
    f.model = "QM4200";
    f.size = 0x100000;
    f.buildCode = "20240115";
    f.soundPage = 7;
    return f;
}

/** A later 1 MiB QM4200 image, which the command-line updater writes over
    the first one. */
inline SampleFirmware laterFirmware()
{
    auto f = firmware();
    f.buildCode = "20240301";
    return f;
}

/** The newest 1 MiB QM4200 image, which the command-line updater writes
    into every module at once, over either of the two before. */
inline SampleFirmware newestFirmware()
{
    auto f = firmware();
    f.buildCode = "20240401";
    return f;
}

/** The images the module player compares the flash with (verifyRequest). */
enum class Image : std::uint8_t
{
    first = 0,
    later = 1,
    newest = 2
};

inline SampleFirmware imageFirmware (Image image)
{
    switch (image)
    {
        case Image::later:  return laterFirmware();
        case Image::newest: return newestFirmware();
        case Image::first:  break;
    }
    return firmware();
}

/** The modules the test machine plugs in: one gadget each, all of one model
    and one USB name. */
inline constexpr int moduleCount = 2;

/** What --port takes to pick the second of two modules of one name: its
    ports are told apart by this suffix. */
inline constexpr const char* secondModulePortText = "#2";

/** The name fragment of the module's ports on the host side (the USB product
    name the gadget announces: a model and "LP46", as a current module shows). */
inline constexpr const char* hostPortFragment = "LP46";

/** The name of each gadget's own raw MIDI port (the module's side of the cable). */
inline constexpr const char* gadgetPortName = "f_midi";
} // namespace rig
