// The import context: loading a file, its texts and its option defaults.
#include "ImportFiles.h"
#include "midifile.h"

#include <gtest/gtest.h>

#include <string>

using namespace smf_test;

using namespace import_test;

// Loads small MIDI files into an import context and checks the returned text, the warnings and the
// groups that stay in file_info. An empty result means success. A failed load returns its message
// and can still leave behind what was read up to then. Most files are built from bytes and passed
// to Load, which writes them to the test's temporary directory first.
TEST(MidiImportContext, MissingAndEmptyFilesCannotBeOpened)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    PString warnings;
    const std::string missing = dir / "missing.mid";
    EXPECT_STREQ("The requested MIDI file could not be opened.",
                 context.LoadMIDIFile(missing.c_str(), warnings).String());
    EXPECT_EQ(0, context.errors.Length());
    // A file of zero bytes exists on disk, yet it gets the same message as a missing one.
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
    // The tempo event of 500,000 microseconds a quarter was read and kept, although the load as a
    // whole is refused for want of notes.
    EXPECT_FLOAT_EQ(120.0f, context.file_info.tempo);
}

TEST(MidiImportContext, LeadingGroupsWithoutNotesAreRemoved)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    Bytes notes;
    Note(notes, 0, 96, 1, 60);
    // Chunk 1: a program change only; chunk 2: notes.
    const Bytes file =
        Cat({Header(1, 2, 96), Trk({0x00, 0xC0, 0x05}), Trk(notes)});
    EXPECT_STREQ("", Load(context, dir, file).result.String());
    ASSERT_EQ(1, context.file_info.CountTracks());
    // The channel shows which group was dropped: the remaining one is the group with the note, now
    // at index 0.
    EXPECT_EQ(1, context.file_info.TrackAt(0)->channel);

    // A group without notes after one with notes stays.
    const Bytes later = Cat({Header(1, 2, 96), Trk(notes), Trk({0x00, 0xC2, 0x05})});
    EXPECT_STREQ("", Load(context, dir, later).result.String());
    EXPECT_EQ(2, context.file_info.CountTracks());
}

TEST(MidiImportContext, SecondProgramWarnsOnceWithTwoLineFeeds)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    // Programs 5, 5, 6, 7: repeating 5 is no change, 6 brings the warning, 7 adds no second one,
    // and the first program stays.
    Bytes ev = {0x00, 0xC0, 0x05, 0x00, 0xC0, 0x05, 0x00, 0xC0, 0x06, 0x00, 0xC0, 0x07};
    Note(ev, 0, 96, 0, 60);
    const Loaded loaded = Load(context, dir, Cat({Header(0, 1, 96), Trk(ev)}));
    EXPECT_STREQ("", loaded.result.String());
    EXPECT_STREQ("Multiple program changes in channel #0!\n\n", loaded.warnings.String());
    EXPECT_EQ(5, context.file_info.TrackAt(0)->program);
}

TEST(MidiImportContext, ReaderErrorKeepsTheNotesRead)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    Bytes ev;
    Note(ev, 0, 96, 0, 60);
    // A chunk that breaks off inside a note-on after the note.
    Bytes body = ev;
    body.insert(body.end(), {0x00, 0x90});
    Bytes file = Cat({Header(0, 1, 96), smf_test::Chunk("MTrk", body)});
    // The chunk claims more bytes than the file holds.
    file[21] = static_cast<unsigned char>(body.size() + 10);
    const Loaded loaded = Load(context, dir, file);
    EXPECT_GT(loaded.result.Length(), 0);
    EXPECT_EQ('\n', loaded.result.LastChar());
    EXPECT_STREQ(loaded.result.String(), context.errors.String());
    ASSERT_EQ(1, context.file_info.CountTracks());
    // The note was complete before the break, so it survives the error.
    EXPECT_EQ(1, context.file_info.TrackAt(0)->notes.CountItems());
}

TEST(MidiImportContext, ReadLeavesNoSlotIntoTheContext)
{
    cantivo_test::TempDir dir;
    {
        MidiImportContext context(nullptr);
        Bytes ev;
        Note(ev, 0, 96, 0, 60);
        Load(context, dir, Cat({Header(0, 1, 96), Trk(ev)}));
    }
    // The context is gone: a writer error now must not reach it.
    EXPECT_EQ(nullptr, Mf_error);
    // No expectation follows: the check is that the call returns.
    mf_write_midi_event(0, 0x90, 0, nullptr, 3);
}
