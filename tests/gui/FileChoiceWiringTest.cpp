// BROWSE and the version readout as the main component runs them: the chooser
// seam, the labels they fill, the warning for a file that does not fit.

#include "TestHelpers.h"
#include "UpdateTestFiles.h"

#include "session/CCustomMessage.h"

#include <gtest/gtest.h>

namespace
{
using updatetest::ImageBuilder;

// Holds a main component over a temporary folder and virtual ports, with the file chooser replaced
// by a plain member. The component is declared last, so it is destroyed first, while the folder,
// the ports and the quit counter it was given still exist.
struct FileChoiceFixture : public ::testing::Test
{
    TempFolder temp;
    VirtualMidiBackend ports;
    int quitRequests = 0;
    juce::File chosen;
    std::unique_ptr<MainComponent> component;

    void SetUp() override
    {
        temp.drivers().createDirectory();
        temp.doc().createDirectory();
        auto options = testOptions (ports, temp.folder, quitRequests);
        // Reads the member at the moment of the click, so a test can pick its file long after the
        // component was built.
        options.chooseFile = [this] { return chosen; };
        component = std::make_unique<MainComponent> (options);
        pumpFor (30); // the start-up model choice
    }

    // The builder is taken by value, so the caller's image stays as it was. The name counts as
    // much as the bytes, because a file can be turned down for its name alone.
    juce::File writeImage (const juce::String& name, ImageBuilder image)
    {
        const auto file = temp.folder.getChildFile (name);
        image.writeToPath (file.getFullPathName().toStdString());
        return file;
    }

    // Sets the model before the click, since the file is judged against the selected model. The
    // selection sends no notification, so nothing that listens to the box runs and the click is
    // the only event under test.
    void choose (const juce::File& file, int modelIndex)
    {
        component->modelComboBox->setSelectedItemIndex (modelIndex, juce::dontSendNotification);
        chosen = file;
        component->buttonClicked (component->browseButton.get());
    }
};

ImageBuilder goodImage (std::uint64_t size)
{
    ImageBuilder image (size);
    image.bootMarker (0xFFF8).buildCode ("20240115").soundInfo (2, '1', '3', "Studio Kit");
    return image;
}
} // namespace

TEST_F (FileChoiceFixture, anAcceptedFileFillsThePathVersionLinesAndEnablesUpdate)
{
    const auto file = writeImage ("QM310_new.bin", goodImage (0x80000).soundDataVersion (2, 1, 3));
    // The header version matches the '1', '3' that goodImage writes. The module's state is put in
    // by hand before the file is chosen, so no simulated module has to answer.
    moduleVersionsOf (*component).moduleSoundHeaderVersion = " V1.3 "; // the module runs the same sound header
    workflowOf (*component).connectStage = ConnectStage::readoutStarted;  // and its readout has ended
    workflowOf (*component).readoutHasEnded();
    WarningCatcher catcher;
    choose (file, 0);

    EXPECT_TRUE (catcher.seen.empty());
    EXPECT_EQ (component->filePathLabel->getText(), file.getFullPathName());
    EXPECT_EQ (component->filePathLabel->getTooltip(), file.getFullPathName());
    EXPECT_EQ (component->fileFirmwareLabel->getText(), "Update Version: 20240115.");
    EXPECT_EQ (component->fileSoundRomLabel->getText(), "Update Sound ROM: Studio Kit.");
    EXPECT_EQ (component->fileSoundVersionLabel->getText(), "Sound Ver:");
    EXPECT_EQ (component->hintLabel->getText(), "");
    EXPECT_TRUE (component->updateButton->isEnabled());
    EXPECT_EQ (workflowOf (*component).shared.referenceFileSize.load(), 0x80000);
    EXPECT_EQ (workflowOf (*component).shared.fullImageSelected.load(), 0);
}

TEST_F (FileChoiceFixture, aFileThatDoesNotFitIsWarnedAboutAndCannotBeUsed)
{
    // A null text or tooltip means the full path is expected there. The second case mixes the two:
    // the label shows the request to choose again while the tooltip keeps the whole path.
    struct Case { const char* name; int model; bool bootMarker; const char* shown; const char* tooltip; };
    const Case cases[] = {
        { "QM530_new.bin", 0, true, "Please chose right file.", "QM530_new.bin" },   // another model's name
        { "Vexar 65 kit.bin", 2, true, "Please chose right file.", nullptr },        // another Vexar: full path kept
        { "QM310_nomarker.bin", 0, false, nullptr, nullptr },                       // no "BD": path stays shown
    };

    // The cases share one component, so each starts from the labels the one before it left behind.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        ImageBuilder image (0x80000);
        if (k.bootMarker)
            image.bootMarker (0x3FFF8);
        const auto file = writeImage (k.name, image);

        WarningCatcher catcher;
        choose (file, k.model);

        // The texts are read right after the click without pumping, so the warning must have been
        // shown and closed within it. The comparison of whole lists also rules out a second
        // warning.
        EXPECT_EQ (catcher.texts(), std::vector<std::string> { "The file you selected is incorrect!" });
        EXPECT_EQ (component->filePathLabel->getText(), k.shown != nullptr ? juce::String (k.shown) : file.getFullPathName());
        EXPECT_EQ (component->filePathLabel->getTooltip(), k.tooltip != nullptr ? juce::String (k.tooltip) : file.getFullPathName());
        EXPECT_FALSE (component->updateButton->isEnabled());
    }

    EXPECT_EQ (quitRequests, 0);

    // UPDATE after a rejected name: the text names no file.
    WarningCatcher catcher;
    // Calling buttonClicked directly gets past the disabled button, so the update's own check of
    // the path is what answers. One catcher spans both clicks and therefore holds both texts, in
    // order.
    choose (writeImage ("QM530_new.bin", ImageBuilder (0x80000).bootMarker (0x3FFF8)), 0);
    component->buttonClicked (component->updateButton.get());
    EXPECT_EQ (catcher.texts(), (std::vector<std::string> { "The file you selected is incorrect!",
                                                            "The file you selected is not existed!" }));
}

TEST_F (FileChoiceFixture, cancellingTheChooserChangesNothing)
{
    // Both labels get a text beforehand, so that leaving them alone can be told from clearing
    // them. An empty juce::File stands for a cancelled chooser.
    component->filePathLabel->setText ("/earlier/QM310.bin", juce::dontSendNotification);
    component->hintLabel->setText ("earlier hint", juce::dontSendNotification);
    choose (juce::File(), 0);
    EXPECT_EQ (component->filePathLabel->getText(), "/earlier/QM310.bin");
    EXPECT_EQ (component->hintLabel->getText(), "earlier hint");
}

TEST_F (FileChoiceFixture, readoutShowsTheModuleVersionsFromTheReadBackFiles)
{
    ImageBuilder block (0x1000);
    // The files stand in for what a readout would have fetched. The build code 01230901 must be
    // shown as 20230901, with 20 in place of the leading 01, and the sound name must come out as
    // the display name, not as the stored text.
    block.buildCode ("01230901", 0).soundInfo (3, '2', '0', "Vexar 65 Drums", 0);
    block.writeToPath (UpdateSessionProbe::versionTempPath (*component->session).getFullPathName().toStdString());
    ImageBuilder voice (0x1000);
    // The last two bytes of the 0x1000-byte block, at 0xFFE and 0xFFF, carry the version. 4 and 7
    // are shown as V4.7 and kept as 4 * 256 + 7 = 1031.
    voice.at (0xFFE, { 4, 7 });
    voice.writeToPath (UpdateSessionProbe::versionTempVoicePath (*component->session).getFullPathName().toStdString());

    UpdateSessionProbe::readFirmwareVersion (*component->session);
    EXPECT_EQ (component->devFirmwareLabel->getText(), "Current Version: 20230901.");
    EXPECT_EQ (component->devSoundRomLabel->getText(), "Current Sound ROM: Soul-n-Funk Vexar.");
    EXPECT_EQ (moduleVersionsOf (*component).soundPage, 3);

    UpdateSessionProbe::readSoundVersion (*component->session);
    EXPECT_EQ (component->devSoundVersionLabel->getText(), "Sound Dev Ver:");
    EXPECT_EQ (component->devSoundVersionValueLabel->getText(), "V4.7");
    EXPECT_EQ (moduleVersionsOf (*component).moduleSoundDataVersion, 4 * 256 + 7);
}
