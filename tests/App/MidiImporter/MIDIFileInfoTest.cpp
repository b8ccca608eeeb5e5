// The file analysis: note pairing, controller filter, group choice, texts,
// signatures, keys and the group pre-analysis, fed through the real reader.
#include "ImportFiles.h"

#include <gtest/gtest.h>

using namespace import_test;
using smf_test::Cat;
using smf_test::Header;

namespace
{

// The member order matters: info refers into context, so context has to be declared, and thereby
// built, first. LoadFile passes on the result text, empty on success, and drops the warnings.
struct Fixture
{
    cantivo_test::TempDir dir;
    MidiImportContext context{nullptr};
    MIDIFileInfo& info = context.file_info;

    PString LoadFile(const Bytes& bytes) { return Load(context, dir, bytes).result; }
};

} // namespace

TEST(MIDIFileInfo, NotesPairOldestFirstWithMinimumLength)
{
    struct Case
    {
        const char* what;
        int division;
        Bytes events;
        std::vector<std::pair<int64_t, int32_t>> notes; // time, length
    };
    // Numbers between the events are deltas, not times. Closing the newest note first would give
    // lengths 30 and 10 in the queue case instead of 20 and 20. The minimum is a 256th of a
    // quarter rounded up to whole ticks, 1.875 to 2 at 480 and 0.375 to 1 at 96, so length 0
    // remains the mark of a note that was never closed.
    const Case cases[] = {
        // on C4 at 0, on C4 at 10, off at 20, off at 30: the oldest closes first
        {"queue", 96,
         {0x00, 0x90, 60, 100, 10, 0x90, 60, 100, 10, 0x80, 60, 0, 10, 0x80, 60, 0},
         {{0, 20}, {10, 20}}},
        // a velocity-0 note-on closes like a note-off
        {"velocity 0", 96, {0x00, 0x90, 60, 100, 48, 0x90, 60, 0}, {{0, 48}}},
        // same tick at 480: (480 + 255) / 256 = 2
        {"minimum", 480, {0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}, {{0, 2}}},
        // same tick at 96: one tick
        {"minimum 96", 96, {0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}, {{0, 1}}},
        // never closed: length 0; an off without an open note is ignored
        {"open", 96, {0x00, 0x90, 60, 100, 0x10, 0x80, 61, 0}, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fixture f;
        EXPECT_STREQ("", f.LoadFile(Cat({Header(0, 1, c.division), Trk(c.events)})).String());
        ASSERT_EQ(1, f.info.CountTracks());
        const MIDITrackInfo* group = f.info.TrackAt(0);
        // Fatal on purpose: the loop below indexes the group by the expected count.
        ASSERT_EQ(static_cast<int>(c.notes.size()), group->notes.CountItems());
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_EQ(c.notes[i].first, group->notes.ItemAt(static_cast<int>(i)).time);
            EXPECT_EQ(c.notes[i].second, group->notes.ItemAt(static_cast<int>(i)).length);
        }
    }
}

TEST(MIDIFileInfo, ControllerFilterAndPitchBend)
{
    Fixture f;
    Bytes ev;
    Note(ev, 0, 96, 0, 60);
    // Of these six, 7 and 64 are kept and 0, 32, 121 and 39 are dropped; with the pitch bend that
    // makes the three events expected below, in file order.
    for (int cc : {0, 32, 121, 7, 64, 39})
        Event(ev, 0, {0xB0, static_cast<unsigned char>(cc), 100});
    Event(ev, 5, {0xE0, 0x00, 0x40});
    EXPECT_STREQ("", f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)})).String());
    ASSERT_EQ(1, f.info.CountTracks());
    const auto& events = f.info.TrackAt(0)->controller_events;
    ASSERT_EQ(3, events.CountItems());
    EXPECT_EQ(7, events.ItemAt(0).data1);
    EXPECT_EQ(0xB0, events.ItemAt(0).status);
    EXPECT_EQ(64, events.ItemAt(1).data1);
    EXPECT_EQ(0xE0, events.ItemAt(2).status);
    EXPECT_EQ(0x40, events.ItemAt(2).data2);
    // The note ends at tick 96 and the controllers follow with delta 0, so the bend's delta of 5
    // puts it at 101.
    EXPECT_EQ(101, events.ItemAt(2).time);
}

TEST(MIDIFileInfo, IgnoredControllersCreateNoGroup)
{
    Fixture f;
    // Only filtered controllers on channel 2, notes on channel 1.
    Bytes ev = {0x00, 0xB1, 0x00, 5, 0x00, 0xB1, 121, 0};
    Note(ev, 0, 96, 0, 60);
    f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)}));
    ASSERT_EQ(1, f.info.CountTracks());
    // Channels are stored as on the wire, from 0. A group made by the dropped controllers would
    // have come first, with channel 1.
    EXPECT_EQ(0, f.info.TrackAt(0)->channel);
}

TEST(MIDIFileInfo, GroupsByChunkNameAndChannel)
{
    Fixture f;
    // Chunk 1 "Bass": channels 1 and 2 (0 and 1 on the wire).
    Bytes first = smf_test::TextMeta(3, "Bass");
    Note(first, 0, 10, 0, 40);
    Note(first, 0, 10, 1, 41);
    // Chunk 2 "Bass": channel 2 first (a new group), then channel 1 (joins
    // chunk 1's channel-1 group).
    Bytes second = smf_test::TextMeta(3, "Bass");
    Note(second, 0, 10, 1, 50);
    Note(second, 0, 10, 0, 51);
    EXPECT_STREQ("", f.LoadFile(Cat({Header(1, 2, 96), Trk(first), Trk(second)})).String());
    // Four pairs of chunk and channel give three groups, because one pair joins an existing group;
    // groups are listed in the order in which they were opened.
    ASSERT_EQ(3, f.info.CountTracks());
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ("Bass", f.info.TrackAt(i)->name.String());
    EXPECT_EQ(0, f.info.TrackAt(0)->channel);
    EXPECT_EQ(1, f.info.TrackAt(1)->channel);
    EXPECT_EQ(1, f.info.TrackAt(2)->channel);
    // Pitch 40 from the first chunk and 51 from the second, in reading order.
    ASSERT_EQ(2, f.info.TrackAt(0)->notes.CountItems());
    EXPECT_EQ(51, f.info.TrackAt(0)->notes.ItemAt(1).data1);
    EXPECT_EQ(1, f.info.TrackAt(2)->notes.CountItems());
}

TEST(MIDIFileInfo, LateInstrumentNameRenamesUnnamedGroup)
{
    Fixture f;
    Bytes ev;
    // The note opens the group while no name is known; the instrument name that follows must still
    // reach it.
    Note(ev, 0, 10, 0, 60);
    const Bytes name = smf_test::TextMeta(4, "Flute");
    ev.insert(ev.end(), name.begin(), name.end());
    f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)}));
    ASSERT_EQ(1, f.info.CountTracks());
    EXPECT_STREQ("Flute", f.info.TrackAt(0)->name.String());
}

TEST(MIDIFileInfo, LongNamesAreCutTo127Bytes)
{
    Fixture f;
    const std::string longName(300, 'n');
    // The length is a variable-length number: 0x82 0x2C is 2 * 128 + 44 = 300.
    Bytes ev = {0x00, 0xFF, 0x03, 0x82, 0x2C}; // track name, length 300
    ev.insert(ev.end(), longName.begin(), longName.end());
    Note(ev, 0, 10, 0, 60);
    f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)}));
    ASSERT_EQ(1, f.info.CountTracks());
    EXPECT_EQ(127, f.info.TrackAt(0)->name.Length());
}

TEST(MIDIFileInfo, MetaEventsTempoSignaturesAndKeys)
{
    Fixture f;
    // All these metas are at tick 0. The ignored ones follow valid ones of the same kind, so the
    // checks below also show that a bad value does not overwrite a good one.
    Bytes ev = {
        0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8,       // 3/4 at 0; division 0 becomes 960 first
        0x00, 0xFF, 0x51, 0x03, 0x04, 0x93, 0xE0,  // 300,000 us: 200 BPM
        0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,  // tempo 0: ignored
        0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,        // three flats, minor: C
        0x00, 0xFF, 0x59, 0x02, 0x64, 0x00,        // 100 sharps: ignored
    };
    // 960 ticks are one quarter once division 0 has become 960, so the next signature falls at
    // position 256: positions count 256 to the quarter.
    Note(ev, 0, 960, 0, 60);
    Event(ev, 0, {0xFF, 0x58, 0x04, 4, 0xFF, 24, 8}); // 4 / 2^255 at 960
    EXPECT_STREQ("", f.LoadFile(Cat({Header(0, 1, 0), Trk(ev)})).String());
    EXPECT_EQ(960, f.info.division);
    // 60,000,000 microseconds per minute / 300,000 per quarter = 200.
    EXPECT_FLOAT_EQ(200.0f, f.info.tempo);
    // Roots count semitones from C. 0xFD is -3 as a signed byte; three flats are E flat in major
    // (3), and the relative minor lies three semitones lower, at 0.
    EXPECT_EQ(0, f.info.key_root);
    EXPECT_EQ(1, f.info.key_minor);
    ASSERT_EQ(2, f.info.signatures.CountItems());
    EXPECT_EQ(3, f.info.signatures.ItemAt(0).numerator);
    // The file holds the denominator as a power of two: 2 stands for 4.
    EXPECT_EQ(4, f.info.signatures.ItemAt(0).denominator);
    EXPECT_EQ(256, f.info.signatures.ItemAt(1).position);
    EXPECT_EQ(0, f.info.signatures.ItemAt(1).denominator); // unrepresentable power

    // Three flats major: E flat.
    f.info.KeySignatureRead(-3, 0);
    // Each flat goes down a fifth, 7 semitones: -3 * 7 = -21, which is 3 modulo 12.
    EXPECT_EQ(3, f.info.key_root);
}

TEST(MIDIFileInfo, MajoritySignatureIsTheLongestLasting)
{
    Fixture f;
    Bytes ev = {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};
    Note(ev, 0, 96 * 3, 0, 60);                        // one bar of 3/4
    Event(ev, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});     // then 4/4 ...
    Note(ev, 0, 96 * 8, 0, 62);                        // ... for two bars
    f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)}));
    f.info.PreAnalyze();
    int numerator = 0;
    int denominator = 0;
    f.info.GetMajoritySignature(numerator, denominator);
    // 3/4 lasts 288 ticks, three quarters, and 4/4 the remaining 768, eight quarters. Time
    // decides, not which signature comes first.
    EXPECT_EQ(4, numerator);
    EXPECT_EQ(4, denominator);
    f.info.signatures.MakeEmpty();
    f.info.GetMajoritySignature(numerator, denominator);
    EXPECT_EQ(4, numerator);
}

TEST(MIDIFileInfo, GroupPreAnalysisKinds)
{
    struct Case
    {
        const char* what;
        int channel;
        Bytes events;
        uint32_t kind;
        const char* text;
        uint32_t chords;
    };
    // Overlaps of a full quarter at 96 (threshold 72).
    const Bytes twoOverlaps = {0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100, 0x00, 0x90, 67, 100,
                               0x60, 0x80, 60, 0, 0x00, 0x80, 64, 0, 0x00, 0x80, 67, 0};
    const Bytes oneOverlap = {0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100, 0x60, 0x80, 60, 0,
                              0x00, 0x80, 64, 0};
    const Bytes unclosed = {0x00, 0x90, 60, 100, 0x10, 0x90, 62, 100};
    // The kind is a set of bits: 1 for monophonic, 2 for polyphonic, 4 for notes without lengths.
    // Three notes held together make a group polyphonic, while two still count as monophonic.
    // Channel 9 makes the text "Percussion" whatever the bits say, and both percussion texts go
    // with chord analysis switched off.
    const Case cases[] = {
        {"polyphonic", 0, twoOverlaps, 2, "Polyphonic", 1},
        {"monophonic", 0, oneOverlap, 1, "Monophonic", 1},
        {"no lengths", 0, unclosed, 1 | 4, "Probably percussion", 0},
        {"no lengths on 10", 9, unclosed, 1 | 4, "Percussion", 0},
        {"drums", 9, oneOverlap, 1, "Percussion", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Through the reader so the times are real.
        Fixture f;
        Bytes ev = c.events;
        // Puts the case's channel into the note events. A byte from 0x80 to 0x9F behind a byte
        // below 0x80, the delta, is a note-on or note-off status; its high half stays and the low
        // half becomes the channel, so 0x90 turns into 0x99 for channel 9.
        for (size_t i = 0; i < ev.size(); ++i)
            if ((ev[i] & 0xE0) == 0x80 && i > 0 && ev[i - 1] < 0x80)
                ev[i] = static_cast<unsigned char>((ev[i] & 0xF0) | c.channel);
        f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)}));
        ASSERT_EQ(1, f.info.CountTracks());
        MIDITrackInfo* g = f.info.TrackAt(0);
        // Called on the group itself, which is why the division has to be passed in.
        g->PreAnalyze(96);
        EXPECT_EQ(c.kind, g->kind);
        EXPECT_STREQ(c.text, g->kind_text);
        EXPECT_EQ(c.chords, g->analysed_for_chords);
        EXPECT_EQ(static_cast<int>(c.chords), g->conversion);
        EXPECT_EQ(1u, g->selected);
    }
}

TEST(MIDIFileInfo, PreAnalysisMeasuresGroupsAndFile)
{
    Fixture f;
    Bytes ev;
    Note(ev, 100, 50, 0, 48);  // 100..150
    Note(ev, 0, 200, 0, 72);   // 150..350
    Note(ev, 0, 10, 0, 48);    // 350..360
    f.LoadFile(Cat({Header(0, 1, 96), Trk(ev)}));
    f.info.PreAnalyze();
    const MIDITrackInfo* g = f.info.TrackAt(0);
    EXPECT_EQ(48, g->lowest_note);
    EXPECT_EQ(72, g->highest_note);
    // Pitch 48 sounds twice but counts once.
    EXPECT_EQ(2, g->distinct_notes);
    // Lengths 50 + 200 + 10 = 260 ticks over three notes, expressed in quarters of 96 ticks.
    EXPECT_FLOAT_EQ(260.0f / 3 / 96, g->average_length);
    // Notes per quarter: 360 ticks are 3.75 quarters, so three notes give 0.8.
    EXPECT_FLOAT_EQ(96.0f * 3 / 360, g->onset_density);
    EXPECT_EQ(256, g->start_position); // 100 ticks: floor to the quarter at 96
    EXPECT_EQ(1024, g->end_position);  // 360 ticks = 3.75 quarters: ceiling
    // end_time is in ticks, unlike the positions beside it. With a single group, the file's range
    // equals the group's.
    EXPECT_EQ(360, f.info.end_time);
    EXPECT_EQ(256, f.info.start_position);
    EXPECT_EQ(1024, f.info.end_position);

    // A group without notes, built without a load: it comes out unselected, where the groups
    // loaded above are selected.
    MIDITrackInfo empty;
    empty.PreAnalyze(0); // division 0 is never a divisor
    EXPECT_EQ(0u, empty.selected);
    EXPECT_STREQ("Empty", empty.kind_text);
}

TEST(MIDIFileInfo, ClearNthSetBit)
{
    // The first argument counts set bits from the highest down, starting at 0. 11 is binary 1011:
    // bit 0 of that count is the 8, leaving 3, and bit 1 is the 2, leaving 9. A count past the
    // last set bit, such as 3 here, changes nothing.
    EXPECT_EQ(9u, ClearNthSetBit(1, 11));
    EXPECT_EQ(11u, ClearNthSetBit(3, 11));
    EXPECT_EQ(3u, ClearNthSetBit(0, 11));
    EXPECT_EQ(0x7FFFFFFFu, ClearNthSetBit(0, 0xFFFFFFFFu));
    EXPECT_EQ(0u, ClearNthSetBit(0, 0));
}
