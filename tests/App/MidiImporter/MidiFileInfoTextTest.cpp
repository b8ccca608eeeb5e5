// The one-line summary of a MIDI file: which endings are read, the text, and
// the list text colour at alpha 0xA0.
#include "MidiFileInfoText.h"
#include "PMIDIFileInfo.h"
#include "SMFBytes.h"
#include "TestSupport.h"
#include "UIColorManager.h"
#include "UIString.h"
#include "midifile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace smf_test;

// Writes the same valid file under different names and checks that GetFileInfo returns a summary
// for the accepted endings only, then that bad content, a missing file and a null path all return
// null. The caller owns the returned text, and Mf_error, a global of the MIDI reader, is cleared
// after the reads.
TEST(MidiFileInfoText, SummaryOfValidFilesWithAMIDIEnding)
{
    cantivo_test::TempDir dir;
    const Bytes track = Cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, // 120 BPM
                             {0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8},      // 6/8
                             {0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0}});
    // The second track chunk is empty and still counts, hence "2 tracks".
    const Bytes file = Cat({Header(1, 2, 96), Chunk("MTrk", track), Chunk("MTrk", {})});
    struct Case
    {
        const char* name;
        bool summary;
    };
    // Endings match in all lower or all upper case only, so "a.Mid" is refused, and "mid" without
    // a dot is no ending.
    for (const Case& c : {Case{"a.mid", true}, Case{"a.MID", true}, Case{"a.midi", true},
                          Case{"a.MIDI", true}, Case{"a.smf", true}, Case{"a.SMF", true},
                          Case{"a.Mid", false}, Case{"a.txt", false}, Case{"mid", false}})
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_TRUE(cantivo_test::WriteFileBytes(path, file));
        std::unique_ptr<UIString> text(GetFileInfo(path.c_str()));
        Mf_error = nullptr;
        ASSERT_EQ(text != nullptr, c.summary);
        if (!text)
            continue;
        EXPECT_STREQ(text->Text(), "MIDI 120.00 BPM, 6/8, 2 tracks");
        // The top byte is the alpha, and the lower three are compared with the palette colour.
        EXPECT_EQ(text->Color() >> 24, 0xA0u);
        EXPECT_EQ(text->Color() & 0xFFFFFF,
                  UIColorManager::Default()->GetRGBColor(0xF90000) & 0xFFFFFF);
        EXPECT_TRUE(text->IsButtonHeight());
    }
    // An invalid file and a missing one give no summary.
    const std::string bad = dir / "bad.mid";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(bad, {'R', 'I', 'F', 'F'}));
    EXPECT_EQ(GetFileInfo(bad.c_str()), nullptr);
    EXPECT_EQ(GetFileInfo((dir / "none.mid").c_str()), nullptr);
    EXPECT_EQ(GetFileInfo(nullptr), nullptr);
    Mf_error = nullptr;
}
