// Where a sound card's USB device is plugged in, read from small sysfs trees
// laid out as Linux lays them out (links and all) under a scratch folder.

#include "device/SysfsUsbPlace.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// sysfs, and links as its tree needs them, are Linux's.
#if defined(__linux__)

namespace fs = std::filesystem;

namespace
{
/** A sysfs tree of sound cards, each card's "device" link pointing where its
    device lives under devices/, as the kernel links them. */
struct FakeSysfs
{
    // The folder is only remembered here; addCard and write make what they need beneath it.
    explicit FakeSysfs (const juce::File& folder) : root (folder.getFullPathName().toStdString()) {}

    /** card<N>/device linked to devices/<devicePath>, made with its folders. */
    void addCard (int card, const std::string& devicePath)
    {
        // The target is made before the link, so the link that addCard leaves behind resolves to a
        // real folder.
        fs::create_directories (root / "devices" / devicePath);
        const auto cardFolder = root / "class" / "sound" / ("card" + std::to_string (card));
        fs::create_directories (cardFolder);
        // The link is relative, as in sysfs: card1/device becomes ../../../devices/ followed by
        // devicePath. Making it throws if the link is already there, so a card number can be added
        // once per tree.
        fs::create_directory_symlink (fs::relative (root / "devices" / devicePath, cardFolder), cardFolder / "device");
    }

    // The path counts from the root and so includes "devices/", unlike addCard's devicePath.
    // Binary mode keeps the text byte for byte, which the newline and control character cases rely
    // on.
    void write (const std::string& path, const std::string& text)
    {
        fs::create_directories ((root / path).parent_path());
        std::ofstream (root / path, std::ios::binary) << text;
    }

    fs::path root;
};

// The folder of the USB device itself. The cards of these cases link one level deeper, to the
// interface 1-1.3:1.0, so the reader has to climb to find both the port path and the serial.
const std::string hub = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3";
} // namespace

// Each case lays out its own tree and asks for card 1. Two empty strings mean no USB place at all;
// a path with an empty serial means the device was found but its serial is absent or not accepted.
TEST (SysfsUsbPlace, readsTheUsbDeviceAboveTheCardAndItsSerial)
{
    const struct
    {
        const char* what;
        // A std::function, because every lambda has a type of its own and the array needs one type
        // for them all.
        std::function<void (FakeSysfs&)> layOut;
        const char* path;
        const char* serial;
    } cases[] {
        { "a USB card with a serial number",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0");
                              // The file ends in a newline, as sysfs attributes do; the expected
                              // serial has none.
                              s.write (hub + "/serial", "QM42-00017\n"); },
          "1-1.3", "QM42-00017" },
        { "a USB card without one",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0"); },
          "1-1.3", "" },
        { "a USB card on the root hub's own port (a gadget on a dummy controller)",
          [] (FakeSysfs& s) { s.addCard (1, "platform/dummy_hcd.1/usb2/2-1/2-1:1.0"); s.write ("devices/platform/dummy_hcd.1/usb2/2-1/serial", "0123"); },
          "2-1", "0123" },
        { "a card that is not on USB",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:1f.3"); },
          "", "" },
        { "a card of a platform driver",
          [] (FakeSysfs& s) { s.addCard (1, "platform/snd_virmidi.0"); },
          "", "" },
        { "no such card",
          [] (FakeSysfs& s) { s.addCard (0, "pci0000:00/0000:00:1f.3"); },
          "", "" },
        { "a card without its device link",
          [] (FakeSysfs& s) { fs::create_directories (s.root / "class" / "sound" / "card1"); },
          "", "" },
        { "a device link that leads nowhere",
          [] (FakeSysfs& s) { fs::create_directories (s.root / "class" / "sound" / "card1");
                              // The three steps up lead from card1 to the root, where devices/gone
                              // was not made. The link's text names a plausible 1-1, so reading
                              // the text without resolving it would give a wrong path.
                              fs::create_directory_symlink ("../../../devices/gone/1-1/1-1:1.0", s.root / "class/sound/card1/device"); },
          "", "" },
        { "a device link out of the tree",
          [] (FakeSysfs& s) { fs::create_directories (s.root / "class" / "sound" / "card1");
                              // This target exists, unlike the one before, but lies outside the
                              // given root.
                              fs::create_directory_symlink ("/", s.root / "class/sound/card1/device"); },
          "", "" },
        { "a serial that is a folder",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0");
                              // A serial that cannot be read as a file costs the serial alone; the
                              // path is still expected.
                              fs::create_directories (s.root / hub / "serial"); },
          "1-1.3", "" },
        { "an empty serial",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0"); s.write (hub + "/serial", "\n"); },
          "1-1.3", "" },
        { "a serial with control characters",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0");
                              // The length is given because the text holds a NUL, at which a plain
                              // C string would end: seven bytes up to and including it, then C, D
                              // and the newline make 10.
                              s.write (hub + "/serial", std::string ("AB\x1b[2J\0CD\n", 10)); },
          "1-1.3", "" },
        { "a serial of the longest a USB string holds",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0");
                              // A USB string descriptor has at most 255 bytes, 2 of them header,
                              // which leaves room for 126 UTF-16 units. The newline comes on top
                              // and must not count towards the limit.
                              s.write (hub + "/serial", std::string (126, '7') + "\n"); },
          "1-1.3", "777777777777777777777777777777777777777777777777777777777777777"
                   "777777777777777777777777777777777777777777777777777777777777777" },
        { "an overlong serial",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0");
                              // One character over the limit: the serial is dropped whole, not cut
                              // to 126.
                              s.write (hub + "/serial", std::string (127, '7') + "\n"); },
          "1-1.3", "" },
        { "a huge serial file",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0");
                              // 1 << 20 is 1,048,576 bytes with no newline among them.
                              s.write (hub + "/serial", std::string (1 << 20, 'x')); },
          "1-1.3", "" },
        { "folders named almost like a USB device",
          [] (FakeSysfs& s) { s.addCard (1, "pci0000:00/usb1/1-/1-1./1-1.a/-1/1-1.3:1.0"); },
          "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made inside the loop, so that a case does not meet the card1 link of the case before it.
        TempFolder temp;
        FakeSysfs sysfs (temp.folder);
        c.layOut (sysfs);

        const auto place = readUsbPlace (sysfs.root.string(), 1);
        EXPECT_EQ (place.path, c.path);
        EXPECT_EQ (place.serial, c.serial);
    }
}

TEST (SysfsUsbPlace, aMissingRootOrANegativeCardGiveNothing)
{
    TempFolder temp;
    FakeSysfs sysfs (temp.folder);
    // Card 0 is a valid number, and its lookup below is the control: it shows that the tree can be
    // read, so the empty answers come from the changed argument.
    sysfs.addCard (0, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0");

    EXPECT_EQ (readUsbPlace (sysfs.root.string(), 0).path, "1-1");
    EXPECT_EQ (readUsbPlace (sysfs.root.string(), -1).path, "");
    // A root that does not exist has to give an empty place, not an exception, which would fail
    // the test.
    EXPECT_EQ (readUsbPlace ((sysfs.root / "no such folder").string(), 0).path, "");
    EXPECT_EQ (readUsbPlace ("", 0).path, "");
}

#endif
