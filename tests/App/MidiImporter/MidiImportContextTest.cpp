// The import context: loading a file, its texts and its option defaults.
#include "ImportFiles.h"
#include "midifile.h"

#include <gtest/gtest.h>

#include <string>

using namespace smf_test;

using namespace import_test;

TEST(MidiImportContext, MissingAndEmptyFilesCannotBeOpened)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    PString warnings;
    const std::string missing = dir / "missing.mid";
    EXPECT_STREQ("The requested MIDI file could not be opened.",
                 context.LoadMIDIFile(missing.c_str(), warnings).String());
    EXPECT_EQ(0, context.errors.Length());
    EXPECT_STREQ("The requested MIDI file could not be opened.",
                 Load(context, dir, {}).result.String());
    EXPECT_EQ(0, context.file_info.CountTracks());
}

TEST(MidiImportContext, NewContextHasDefaultOptions)
{
    MidiImportContext context(nullptr);
    EXPECT_STREQ("midiimporter", context.Name().String());
    EXPECT_EQ(0, context.trim_silence);
    EXPECT_EQ(1, context.auto_detect_phrases);
    EXPECT_EQ(4, context.lines_per_part);
    EXPECT_EQ(4, context.bars_per_line);
    EXPECT_EQ(3, context.use_instrument);
    EXPECT_EQ(0, context.channel_10_option);
    EXPECT_EQ(6, context.CountBindings());
}

TEST(MidiImportContext, TempoOnlyFileIsInvalid)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    const Bytes file = Cat({Header(0, 1, 96), Trk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})});
    EXPECT_STREQ("Invalid or empty MIDI file.", Load(context, dir, file).result.String());
    EXPECT_FLOAT_EQ(120.0f, context.file_info.tempo);
}
