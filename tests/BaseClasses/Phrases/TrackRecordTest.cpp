// The track record 'trak' with its idea block 'trki' and routing rules
// 'ROUT': round trips, the display flags word, the read-time fallbacks,
// what each track type stores, phrase IDs and ghosts, the records of the
// independent codec, and damaged records.
#include "Track.h"

#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "Song.h"
#include "TestSupport.h"
#include "TrackRecordFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;
using trackrecord_test::Bytes;
using trackrecord_test::Catalogues;
using trackrecord_test::Difference;
using trackrecord_test::Flat;
using trackrecord_test::Read;

namespace
{
const char* const kCodec = "BaseClasses/Phrases/data/trak_codec.py";
const char* const kGolden = "BaseClasses/Phrases/data/golden.trak";

// Offsets in the record of a track with an empty name.
constexpr size_t kGainAt = 21;
// Four bytes of gain and one for the empty name: 21 + 4 + 1 = 26. A longer name would shift this
// offset and the ones after it, so tests that use them call SetName("") first.
constexpr size_t kHeightAt = 26;
constexpr size_t kFlagsAt = 38;
constexpr size_t kPortAt = 51; // after voicing kind, source and an empty text

// Reads four bytes in the machine's own byte order. The copy allows for odd offsets such as 21,
// where a cast pointer would be misaligned. Nothing checks the range here, so callers assert the
// record's size first.
uint32_t WordAt(const Bytes& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Overwrites in place, so the record keeps its length and later offsets stay valid.
void PutWord(Bytes& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Comparing bits instead of floats lets a NaN match itself and tells 0.0 from -0.0.
uint32_t Bits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The string is built from a range and so keeps embedded zero bytes; the search goes on past them,
// which a C string search would not do.
bool Contains(const Bytes& bytes, const char* text)
{
    const std::string haystack(bytes.begin(), bytes.end());
    return haystack.find(text) != std::string::npos;
}

// Returns a new instance for the caller to put into a list. The length 1024 is repeated in the
// instance, its definition and the note list, so change all three together. The second event ends
// in a negative argument, so a record that lost the sign would show up.
PhraseInstance* PlainPhrase(int id, int position, short pitch)
{
    auto* instance = new PhraseInstance(nullptr);
    instance->id = id;
    instance->position = position;
    instance->length = 1024;
    instance->def.name = "Riff";
    instance->def.length = 1024;
    instance->def.noteList.phraseLength = 1024;
    instance->def.noteList.AddEvent(PhraseNoteEvent(0, 256, pitch, 100));
    instance->def.noteList.AddEvent(PhraseNoteEvent(512, 256, pitch + 4, -2));
    return instance;
}

// A drum track with every stored member away from its default and every
// nested record present: phrases (one a ghost of another), variations, the
// local envelope, curves, the drum map, the guitar set-up, routing rules
// and idea lists.
void FillEveryStoredMember(Track& track, Catalogues& catalogues)
{
    track.SetTrackType(kTrackDrum);
    track.SetID(7);
    track.folderID = 3;
    track.SetName("{ch} Lead");
    track.gain = 0.75f;
    track.height = 120;
    track.noteColoring = 12;
    track.mute = true;
    track.extended = true;
    track.inComposite = true;
    track.displayFlagB = true;
    track.chordNotesShown = false;
    track.chordNotesEditable = true;
    track.noteShadingOption = 1;
    track.phraseShadingOption = 0;
    track.phraseNameDisplayed = 2;
    // 3 needs both stored bits, 18 for the 1 and 23 for the 2, which lie apart in the display
    // flags word.
    track.noteParametersShown = 3;
    track.cpeShown = true;
    track.allNoteNamesShown = true;
    track.displayFlagA = false;
    track.keyboardShown = false;
    track.cloneOption = true;
    track.voicingKind = 2;
    track.voicingSource = 0;
    track.voicingText = "D@0,1;0;0";
    // The number does not survive a round trip: the record carries the port's name, and a reader
    // ends up with port 0 and "Port B".
    track.midiPort = 2;
    track.SetAssignedMIDIPort("Port B");

    track.SetInstrumentButDontInstantiate(
        catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", "Bright Piano"));
    // Set after the instrument, so nothing that call does to the channel or the members below can
    // replace these values.
    track.midiChannel = 5;
    // The top bit is set, so a value that passed through a signed type on the codec's side would
    // not come out as 2147483649.
    track.controllerSet = 0x80000001u;
    track.articulationSet = 2;
    track.defaultArticulation = 3;
    track.articulationWord = 0x12345678;
    track.pitchBendRange = 12;
    track.program = 33;
    track.drumMap.SetName("Studio Kit");
    track.drumMap.AddEntry("Kick", 36, 1);
    track.drumMap.AddEntry("Snare", 38, 0);

    track.idea_flag = 0;
    track.idea_phrase_count = 4;
    // Negative on purpose, to show that the sign is kept.
    track.idea_arrangement = -3;
    track.idea_variation_density = 0.55f;
    // 129 does not fit a signed byte; read as one it would come back as -127. The same holds for
    // 0x81 below.
    track.idea_magnet_mode = 129;
    track.idea_arrangement_pattern = "AABA";
    track.idea_harmonize_rule_set = "Chorale";
    track.idea_harmonize_flags_b = 0x81;
    track.idea_consume_phrases = 1;
    track.idea_phrases.AddItem(PlainPhrase(90, 0, 60));
    auto* rhythm = new PhraseDef();
    rhythm->name = "Pulse";
    rhythm->length = 512;
    rhythm->noteList.phraseLength = 512;
    rhythm->noteList.AddEvent(PhraseNoteEvent(0, 128, 36, 100));
    track.idea_rhythms.AddItem(rhythm);
    track.idea_variations.AddItem(Catalogues::Variation("Swing"));

    PhraseInstance* first = PlainPhrase(11, 0, 60);
    PhraseInstance* ghost = PlainPhrase(12, 1024, 60);
    // The record holds the source's ID, 11, in place of the pointer, so the source needs an ID of
    // its own within this track.
    ghost->ghostSource = first;
    track.phrases.AddItem(first);
    track.phrases.AddItem(ghost);
    track.phrases.AddItem(PlainPhrase(13, 2048, 48));
    // Index -1 appends. A new track already holds "Expression", so "Swing" becomes the second
    // variation, at index 1.
    track.AddVariation(Catalogues::Variation("Swing"), -1);
    track.localEnvelope = true;

    track.editorNoteHeight = 12.5f;
    track.editorTopNote = 60;
    track.editorScrollOffset = 300;
    // Assigned straight over the pointer, so the track passed in must not own a curve list yet.
    track.curves = new MIDICCCurveList();
    MIDICCCurve* volume = track.curves->AddCC(7, 1, false, -1);
    volume->AddPoint(0, 0.25f, 1.0f, 0, false);
    volume->AddPoint(960, 0.75f, 1.0f, 0, false);
    track.dawHeight = 90;
    track.savedHeight = 200;
    track.savedNoteColoring = 4;
    track.color.hue = 100.0f;
    track.color.chroma = 0.1f;
    track.color.luminance = 0.5f;
    track.guitarSetup.from_fret = 1;
    track.guitarSetup.to_fret = 12;
    track.guitarOption = true;

    routing_condition range;
    range.type = routing_condition::kForwardRange;
    range.disabled = 1;
    range.value1 = 60;
    range.value2 = 64;
    range.value3 = 0.25f;
    // No track with ID 9 exists in these tests; the rule has to keep the bare number.
    range.targetTrackID = 9;
    range.random = rnd_context{1, 2};
    track.routingConditions.AddItem(range);
    // The other members stay at their defaults, which the codec test expects to find as value3 1.0
    // and target -1.
    routing_condition fold;
    fold.type = routing_condition::kFoldUp;
    fold.value1 = 48;
    track.routingConditions.AddItem(fold);
}

// Runs the codec; its output on failure.
std::string Codec(const std::vector<std::string>& args)
{
    const auto result = RunPython(kCodec, args);
    // Success is the empty string, so callers compare with "" and a failing check prints the
    // script's own output.
    return result.exitCode == 0 ? std::string() : "codec: " + result.output;
}

std::string CodecExpects(const Bytes& record, const std::string& json)
{
    // The folder has to live until the script has returned, since the script gets only a path. The
    // json may name just some of the fields, as the ghost track check does.
    TempDir folder;
    const std::string path = folder / "record.trak";
    EXPECT_TRUE(WriteFileBytes(path, record));
    return Codec({"expect", path, json});
}

// Lets the codec decode the record, change what json names and encode it again. A failed run does
// not stop the caller, because ASSERT macros cannot be used in a function that returns a value;
// callers for whom an empty result would be misleading check for it.
Bytes CodecPatch(const Bytes& record, const std::string& json)
{
    TempDir folder;
    const std::string in = folder / "in.trak";
    const std::string out = folder / "out.trak";
    EXPECT_TRUE(WriteFileBytes(in, record));
    EXPECT_EQ("", Codec({"patch", in, json, out})) << json;
    return ReadFileBytes(out);
}
} // namespace

// Each test gets a new fixture object, so the catalogues are installed before its body starts and
// outlive the tracks declared there.
class TrackRecord : public ::testing::Test
{
protected:
    Catalogues catalogues;
};

TEST_F(TrackRecord, EveryStoredMemberRoundTrips)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    FillEveryStoredMember(track, catalogues);
    const Bytes record = Flat(track);
    ASSERT_FALSE(record.empty());

    // Starts with another type and ID than the record holds, so a match has to come from reading.
    Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
    // Cleared so that the check for dirty further down proves that reading sets it.
    copy.dirty = false;
    int cursor = 0;
    ASSERT_EQ(0, Read(copy, record, &cursor));
    // The read must use up the record exactly, neither leaving bytes over nor counting past the
    // end.
    EXPECT_EQ(record.size(), static_cast<size_t>(cursor));
    EXPECT_EQ("", Difference(record, Flat(copy)));

    // Equal bytes cannot reveal a member that both writing and reading skip, so the members are
    // now checked one by one.
    EXPECT_STREQ("{ch} Lead", copy.NameOriginal()->String());
    EXPECT_EQ(kTrackDrum, copy.GetTrackType());
    EXPECT_EQ(5, copy.MIDIChannel()); // restored after the instrument is set
    EXPECT_STREQ("Bright Piano", copy.GetInstrument()->name.String());
    EXPECT_EQ(0u, copy.GetInstrument()->instrumentId); // the stored -1: no instance
    EXPECT_EQ(0u, catalogues.Instruments()
                      .FindInstrumentInGroup("GeneralMIDI", "Bright Piano")
                      ->instrumentId);
    // The writer had port 2, but only the name is in the record.
    EXPECT_EQ(0, copy.midiPort);
    EXPECT_STREQ("Port B", copy.AssignedMIDIPort());
    EXPECT_EQ(Bits(0.55f), Bits(copy.idea_variation_density));
    ASSERT_EQ(2, copy.drumMap.entries.CountItems());
    EXPECT_STREQ("Snare", copy.drumMap.entries.ItemAt(1)->name);

    // Instances belong to the copy, the ghost link is resolved within it.
    ASSERT_EQ(3, copy.CountPhrases());
    EXPECT_EQ(&copy, copy.PhraseAt(0)->GetTrack());
    EXPECT_EQ(copy.PhraseAt(0), copy.PhraseAt(1)->ghostSource);
    // Once the pointer is set the ID has done its work and is cleared; a leftover 11 would look
    // like a link still to be resolved.
    EXPECT_EQ(0, copy.PhraseAt(1)->ghostSourceId);
    ASSERT_EQ(1, copy.idea_phrases.CountItems());
    EXPECT_EQ(&copy, copy.idea_phrases.ItemAt(0)->GetTrack());
    // The stored pair replaces the variations the copy was created with; adding to them would give
    // more than two.
    EXPECT_EQ(2, copy.CountVariations());
    EXPECT_TRUE(copy.variationsChanged);
    EXPECT_TRUE(copy.localEnvelope);

    // Rules keep their target unresolved; the track is dirty as a whole.
    ASSERT_EQ(2, copy.routingConditions.CountItems());
    EXPECT_EQ(nullptr, copy.routingConditions.ItemAt(0).targetTrack);
    EXPECT_EQ(9, copy.routingConditions.ItemAt(0).targetTrackID);
    EXPECT_TRUE(copy.dirty);
    EXPECT_EQ(0, copy.dirtyStart);
    EXPECT_EQ(Track::kWholeTrackEnd, copy.dirtyEnd);
    EXPECT_TRUE(copy.phraseListChanged);

    // Read again over itself: the old phrases, lists and curves go.
    ASSERT_EQ(0, Read(copy, record));
    // The counts repeat those of the first read; lists that were appended to would now hold 6
    // phrases, 2 rhythms and 2 curves.
    EXPECT_EQ(3, copy.CountPhrases());
    EXPECT_EQ(1, copy.idea_rhythms.CountItems());
    EXPECT_EQ(1, copy.curves->CountCurves());
}

TEST_F(TrackRecord, DisplayFlagsWord)
{
    // One row sets one member on a new track. The getter returns int so that flags and numbered
    // options fit the same table.
    struct Case
    {
        const char* label;
        std::function<void(Track&)> set;
        // The whole expected word, not just the changed bit, so a setter that disturbs a neighbour
        // fails too.
        uint32_t word;
        std::function<int(const Track&)> get;
        // Differs from the value set where an option has no stored form of its own.
        int readBack;
    };
    // A new track: chord notes not editable (bit 11), shading 2 and 2 (1 in
    // bits 12 and 14), phrase name 1 (2 in bits 16-17), no counterpoint
    // envelope (bit 19), display flag A (bit 21).
    const uint32_t base = 0x800 | 0x1000 | 0x4000 | 0x20000 | 0x80000 | 0x200000;
    // The base word is 0x2A5800. Two-bit options are stored as 3 minus the value: note shading 2
    // gives 1, 0 gives 3, and 3 gives 0. A stored 0 does not read back as 3 but as a fixed choice:
    // 2 for note shading, 1 for phrase shading and 1 for phrase name. Bits 10, 11, 19 and 22 are
    // inverted, so there a set bit means hidden or not editable.
    const Case cases[] = {
        {"mute", [](Track& t) { t.mute = true; }, base | 1u << 0,
         [](const Track& t) { return int(t.mute); }, 1},
        {"solo", [](Track& t) { t.solo = true; }, base | 1u << 1,
         [](const Track& t) { return int(t.solo); }, 1},
        {"extended", [](Track& t) { t.extended = true; }, base | 1u << 3,
         [](const Track& t) { return int(t.extended); }, 1},
        {"selected", [](Track& t) { t.selected = true; }, base | 1u << 4,
         [](const Track& t) { return int(t.selected); }, 1},
        {"composite", [](Track& t) { t.inComposite = true; }, base | 1u << 5,
         [](const Track& t) { return int(t.inComposite); }, 1},
        {"flag B", [](Track& t) { t.displayFlagB = true; }, base | 1u << 8,
         [](const Track& t) { return int(t.displayFlagB); }, 1},
        {"chord notes hidden", [](Track& t) { t.chordNotesShown = false; }, base | 1u << 10,
         [](const Track& t) { return int(t.chordNotesShown); }, 0},
        {"chord notes editable", [](Track& t) { t.chordNotesEditable = true; }, base & ~(1u << 11),
         [](const Track& t) { return int(t.chordNotesEditable); }, 1},
        {"note shading 3", [](Track& t) { t.noteShadingOption = 3; }, base & ~(3u << 12),
         [](const Track& t) { return t.noteShadingOption; }, 2},
        {"note shading 0", [](Track& t) { t.noteShadingOption = 0; }, base | 3u << 12,
         [](const Track& t) { return t.noteShadingOption; }, 0},
        {"phrase shading 3", [](Track& t) { t.phraseShadingOption = 3; }, base & ~(3u << 14),
         [](const Track& t) { return t.phraseShadingOption; }, 1},
        {"phrase shading 1", [](Track& t) { t.phraseShadingOption = 1; },
         (base & ~(3u << 14)) | 2u << 14, [](const Track& t) { return t.phraseShadingOption; }, 1},
        {"phrase name 3", [](Track& t) { t.phraseNameDisplayed = 3; }, base & ~(3u << 16),
         [](const Track& t) { return t.phraseNameDisplayed; }, 1},
        {"phrase name 0", [](Track& t) { t.phraseNameDisplayed = 0; }, base | 3u << 16,
         [](const Track& t) { return t.phraseNameDisplayed; }, 0},
        {"note parameters 1", [](Track& t) { t.noteParametersShown = 1; }, base | 1u << 18,
         [](const Track& t) { return int(t.noteParametersShown); }, 1},
        {"note parameters 2", [](Track& t) { t.noteParametersShown = 2; }, base | 1u << 23,
         [](const Track& t) { return int(t.noteParametersShown); }, 2},
        {"envelope shown", [](Track& t) { t.cpeShown = true; }, base & ~(1u << 19),
         [](const Track& t) { return int(t.cpeShown); }, 1},
        {"all note names", [](Track& t) { t.allNoteNamesShown = true; }, base | 1u << 20,
         [](const Track& t) { return int(t.allNoteNamesShown); }, 1},
        {"flag A clear", [](Track& t) { t.displayFlagA = false; }, base & ~(1u << 21),
         [](const Track& t) { return int(t.displayFlagA); }, 0},
        {"keyboard hidden", [](Track& t) { t.keyboardShown = false; }, base | 1u << 22,
         [](const Track& t) { return int(t.keyboardShown); }, 0},
        {"clone option", [](Track& t) { t.cloneOption = true; }, base | 1u << 24,
         [](const Track& t) { return int(t.cloneOption); }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Track track(kTrackInstrument, 1, nullptr, nullptr, false);
        // The empty name puts the flags word at kFlagsAt.
        track.SetName("");
        c.set(track);
        const Bytes record = Flat(track);
        // Guards WordAt, which would otherwise read past the end of a short record.
        ASSERT_GT(record.size(), kFlagsAt + 4);
        EXPECT_EQ(c.word, WordAt(record, kFlagsAt));
        // A new reader for each row, so no flag is carried over from the row before.
        Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
        ASSERT_EQ(0, Read(copy, record));
        EXPECT_EQ(c.readBack, c.get(copy));
    }

    // All note names: a clear bit leaves the member as it was.
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    const Bytes record = Flat(track);
    Track reader(kTrackInstrument, 0, nullptr, nullptr, false);
    // The record was written with this flag off. Presetting it here is the only way to tell "left
    // alone" from "cleared", since a new reader would show false either way.
    reader.allNoteNamesShown = true;
    ASSERT_EQ(0, Read(reader, record));
    EXPECT_TRUE(reader.allNoteNamesShown);
}

TEST_F(TrackRecord, HeightGainAndPortFallbacks)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetName("");
    // A port name is set as well, so that the empty text in the record is due to the port number
    // and not to a missing name.
    track.midiPort = -1;
    track.SetAssignedMIDIPort("Port A");
    const Bytes record = Flat(track);
    ASSERT_GT(record.size(), kPortAt);
    EXPECT_EQ(0, record[kPortAt]); // port -1 stores ""

    // Heights from 8 to 4095 are kept and others become 64, so 7 and 4096 are the nearest misses
    // on each side. 0xFFFFFFFF is -1 when signed and huge when unsigned, and has to be turned down
    // under both readings.
    const struct
    {
        uint32_t height;
        int expected;
    } heights[] = {{5, 64},    {7, 64},    {8, 8},          {4095, 4095},
                   {4096, 64}, {5000, 64}, {0xFFFFFFFF, 64}};
    for (const auto& h : heights)
    {
        SCOPED_TRACE(h.height);
        // Patches a copy, so each height starts from the same valid record.
        Bytes patched = record;
        PutWord(patched, kHeightAt, h.height);
        Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
        ASSERT_EQ(0, Read(copy, patched));
        EXPECT_EQ(h.expected, copy.Height());
        // The writer's port was -1, yet the reader ends at 0: an empty name does not bring the -1
        // back.
        EXPECT_EQ(0, copy.midiPort);
        EXPECT_STREQ("", copy.AssignedMIDIPort());
    }

    Bytes silent = record;
    // Four zero bytes are the float 0.0. A stored gain of zero is read as full gain, 1.0, so
    // silence cannot be expressed through this field.
    PutWord(silent, kGainAt, 0);
    Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
    ASSERT_EQ(0, Read(copy, silent));
    EXPECT_EQ(1.0f, copy.GetGain());
}

TEST_F(TrackRecord, WhatEachTrackTypeStores)
{
    // The two flags say whether the record should contain the instrument block, idea lists
    // included, and the drum map. Only the drum track has both.
    const struct
    {
        TrackType type;
        bool instrumentBlock;
        bool drumMap;
    } types[] = {{kTrackInstrument, true, false}, {kTrackDrum, true, true},
                 {kTrackAudio, false, false},     {kTrackFolder, false, false},
                 {kTrackRhythm, true, false},     {kTrackGuitar, true, false}};
    for (const auto& t : types)
    {
        SCOPED_TRACE(static_cast<int>(t.type));
        Track track(t.type, 2, nullptr, nullptr, false);
        // Every type is given an instrument, even audio and folder tracks, so a missing name in
        // the record shows that the block was skipped and not that there was nothing to write.
        track.SetInstrumentButDontInstantiate(
            catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"));
        track.SetName("Lane");
        const Bytes record = Flat(track);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(t.instrumentBlock, Contains(record, "Acoustic Piano"));
        EXPECT_EQ(t.instrumentBlock, Contains(record, "trki"));
        // The tag 'drm0' is stored as a number with its lowest byte first and so appears reversed,
        // whereas trki is stored in reading order.
        EXPECT_EQ(t.drumMap, Contains(record, "0mrd"));

        Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
        ASSERT_EQ(0, Read(copy, record));
        EXPECT_EQ(t.type, copy.GetTrackType());
        // Leaves the loop early because this type does not get its stored instrument back, so
        // writing the copy again need not give the same bytes.
        if (t.type == kTrackRhythm)
        {
            // Not looked up: the slot keeps nothing of the stored instrument.
            EXPECT_EQ(kInstrumentRhythm, copy.GetInstrument()->kind);
            continue;
        }
        if (t.instrumentBlock)
        {
            EXPECT_STREQ("Acoustic Piano", copy.GetInstrument()->name.String());
        }
        // For the other types a second writing must reproduce the record, which also covers what
        // the text searches above cannot see.
        EXPECT_EQ(record, Flat(copy));
    }
}

TEST_F(TrackRecord, InstrumentLookupFallsBackToTheGroupThenTheDefault)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetInstrumentButDontInstantiate(
        catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", "Bright Piano"));
    // Only the name is changed, so the group still leads to GeneralMIDI and the lookup can settle
    // for another instrument there.
    track.GetInstrument()->name = "Gone Piano";
    Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
    ASSERT_EQ(0, Read(copy, Flat(track)));
    EXPECT_STREQ("Acoustic Piano", copy.GetInstrument()->name.String());

    // Without a database record the group is empty: the default instrument.
    Instrument orphan;
    orphan.name = "Orphan";
    track.SetInstrumentButDontInstantiate(&orphan);
    // Reads into the same copy, which already holds the piano from the first half; the new lookup
    // has to replace it.
    ASSERT_EQ(0, Read(copy, Flat(track)));
    EXPECT_EQ(catalogues.Instruments().GetDefaultInstrument()->name, copy.GetInstrument()->name);
}

TEST_F(TrackRecord, PhraseIDsAndGhostTracks)
{
    Song song;
    Track track(kTrackInstrument, 1, nullptr, &song, false);
    // The three IDs take three paths when read: -1000 drops the phrase, 0 asks the song for a new
    // ID, and 5 is kept.
    track.phrases.AddItem(PlainPhrase(-1000, 0, 60));
    track.phrases.AddItem(PlainPhrase(0, 1024, 62));
    track.phrases.AddItem(PlainPhrase(5, 2048, 64));
    const Bytes record = Flat(track);

    // Set after writing, so the number can only be handed out by the read.
    song.nextPhraseID = 40;
    Track copy(kTrackInstrument, 0, nullptr, &song, false);
    ASSERT_EQ(0, Read(copy, record));
    ASSERT_EQ(2, copy.CountPhrases());
    EXPECT_EQ(40, copy.PhraseAt(0)->id);
    EXPECT_EQ(5, copy.PhraseAt(1)->id);
    // Moved on by one, since only the phrase stored with ID 0 needed a number; the dropped one
    // used none up.
    EXPECT_EQ(41, song.nextPhraseID);

    // An ID given out as -1000 drops the instance too.
    song.nextPhraseID = -1000;
    ASSERT_EQ(0, Read(copy, record));
    ASSERT_EQ(1, copy.CountPhrases());
    EXPECT_EQ(5, copy.PhraseAt(0)->id);

    // A ghost track stores no phrases, only its source's ID.
    Track source(kTrackInstrument, 4, nullptr, nullptr, false);
    // The phrases stay in the track's list; only the link decides that they are left out of the
    // record.
    track.ghostSource = &source;
    const Bytes ghostRecord = Flat(track);
    EXPECT_LT(ghostRecord.size(), record.size());
    Track ghost(kTrackInstrument, 0, nullptr, nullptr, false);
    ASSERT_EQ(0, Read(ghost, ghostRecord));
    EXPECT_EQ(0, ghost.CountPhrases());
    EXPECT_EQ(4, ghost.ghostSourceID);
    // Reading one track cannot find another, so only the ID is filled in and the pointer stays
    // null.
    EXPECT_EQ(nullptr, ghost.ghostSource);
    EXPECT_EQ("", CodecExpects(ghostRecord, R"({"phrases": [], "sections": 125, "ghost": 4})"));
}

TEST_F(TrackRecord, IdeaBlockIsAlignedAndExact)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    // Leads of 0 to 7 cover each remainder of a division by four twice.
    for (int lead = 0; lead < 8; lead++)
    {
        SCOPED_TRACE(lead);
        PBuffer out;
        for (int i = 0; i < lead; i++)
            out += static_cast<uint8_t>(0xEE);
        ASSERT_EQ(0, track.FlattenIdeaParameters(&out));
        // Rounds up to the next multiple of four: 1 gives 4, 4 stays 4, and 5 gives 8.
        const int start = (lead + 3) & ~3;
        const Bytes bytes(out.Data(), out.Data() + out.WrittenSize());
        // Default parameters and empty lists: 8 header bytes, 127 of fields
        // and one padding byte.
        ASSERT_EQ(static_cast<size_t>(start + 136), bytes.size());
        // The block's length word counts its own header and padding but not the bytes skipped in
        // front of it.
        EXPECT_EQ(136u, WordAt(bytes, start));
        EXPECT_EQ(0, std::memcmp(bytes.data() + start + 4, "trki", 4));
        EXPECT_EQ(0x3F000000u, WordAt(bytes, start + 36)); // density 0.5

        Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
        // Neither the default nor the stored value, so finding 1 afterwards proves that the flag
        // was read.
        copy.idea_flag = 9;
        PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
        // Placed before the alignment gap, not at the block, so the reader must skip the same gap
        // the writer left.
        in.SetCursor(lead);
        ASSERT_EQ(0, copy.UnflattenIdeaParameters(&in));
        EXPECT_EQ(start + 136, in.Cursor());
        EXPECT_EQ(1, copy.idea_flag);
    }

    // The density is copied bit for bit, a NaN's payload included.
    const uint32_t odd = 0x7FC12345u;
    std::memcpy(&track.idea_variation_density, &odd, 4);
    PBuffer out;
    ASSERT_EQ(0, track.FlattenIdeaParameters(&out));
    Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
    // The buffer just written is used for reading, so its cursor is put back to the start of the
    // block.
    out.SetCursor(0);
    ASSERT_EQ(0, copy.UnflattenIdeaParameters(&out));
    EXPECT_EQ(odd, Bits(copy.idea_variation_density));
}

// Uses no fixture: a rule names its target by number and looks nothing up, so no catalogue is
// needed.
TEST(RoutingConditionRecord, VersionsAndDamage)
{
    routing_condition rule;
    rule.type = routing_condition::kForwardPitches;
    rule.disabled = 1;
    rule.value1 = 0x91;
    rule.value2 = -7;
    // A signalling NaN: the highest fraction bit is clear. Handling it as a float could set that
    // bit, so it is copied in as bytes.
    const uint32_t nan = 0x7FA00001u;
    std::memcpy(&rule.value3, &nan, 4);
    rule.targetTrackID = 12;
    rule.random = rnd_context{0x0123456789ABCDEFull, 42};
    PBuffer out;
    rule.Flatten(out);
    const Bytes v2(out.Data(), out.Data() + out.WrittenSize());
    ASSERT_EQ(41u, v2.size());
    // The tag is stored lowest byte first, so 'ROUT' reads backwards.
    EXPECT_EQ(0, std::memcmp(v2.data(), "TUOR", 4));

    // Version 1 has no disabled byte.
    Bytes v1 = v2;
    v1[4] = 1;
    // Byte 4 is the version and byte 6 the disabled flag; taking the flag out moves the later
    // fields down by one and leaves 40 bytes.
    v1.erase(v1.begin() + 6);
    Bytes v3 = v2;
    v3[4] = 3;
    Bytes wrongTag = v2;
    wrongTag[0] = 'X';

    // An expected disabled value of 5 is the reader's preset and stands for "not touched". The
    // last row shows that a record ending right after a known version is accepted, with disabled
    // read as 0.
    const struct
    {
        const char* label;
        Bytes bytes;
        int result;
        int disabled;
    } cases[] = {
        {"version 2", v2, 0, 1},
        {"version 1 reads as enabled", v1, 0, 0},
        {"version 3", v3, -1, 5},
        {"version 0", Bytes{'T', 'U', 'O', 'R', 0}, -1, 5},
        {"wrong tag", wrongTag, -1, 5},
        {"tag only", Bytes(v2.begin(), v2.begin() + 4), -1, 5},
        {"empty", Bytes{}, -1, 5},
        {"tag and version", Bytes(v2.begin(), v2.begin() + 5), 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        routing_condition read;
        read.disabled = 5;
        // A second marker: a refused rule must keep it.
        read.targetTrackID = 77;
        PBuffer in(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(c.result, read.Unflatten(in));
        EXPECT_EQ(c.disabled, read.disabled);
        if (c.result != 0)
        {
            // A refusal puts the cursor back to where the rule began, so the caller's position is
            // not lost.
            EXPECT_EQ(0, in.Cursor());
            EXPECT_EQ(77, read.targetTrackID);
            continue;
        }
        EXPECT_EQ(static_cast<int>(c.bytes.size()), in.Cursor());
        EXPECT_EQ(nullptr, read.targetTrack);
        // The five-byte record has no fields after its version, so there is nothing more to
        // compare.
        if (c.bytes.size() < 10)
            continue;
        // Runs for version 1 as well, which shows that its fields are found one byte earlier.
        EXPECT_EQ(rule.type, read.type);
        EXPECT_EQ(0x91, read.value1);
        EXPECT_EQ(-7, read.value2);
        EXPECT_EQ(nan, Bits(read.value3));
        EXPECT_EQ(12, read.targetTrackID);
        EXPECT_EQ(rule.random.s0, read.random.s0);
        EXPECT_EQ(42u, read.random.s1);
    }
}

// The codec reads every field of ours and writes the same bytes back; a
// record it writes with legacy controllers, the older colour word and a
// version-1 rule reads as the tables say.
TEST_F(TrackRecord, IndependentCodec)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    FillEveryStoredMember(track, catalogues);
    const Bytes record = Flat(track);
    // Decoding with separate code catches a mistake that our writer and reader share and that a
    // round trip would hide. Large values appear in decimal: 2147483649 is 0x80000001 and
    // 305419896 is 0x12345678. 0.550000012 is the float nearest to 0.55.
    EXPECT_EQ("", CodecExpects(record, R"({
        "id": 7, "folder_id": 3, "channel": 5, "type": 1, "gain": 0.75, "name": "{ch} Lead",
        "height": 120, "old_color": 0, "note_coloring": 12,
        "display": {"mute": 1, "solo": 0, "extended": 1, "in_composite": 1, "display_b": 1,
                    "chord_notes_shown": 0, "chord_notes_editable": 1, "note_shading": 1,
                    "phrase_shading": 0, "phrase_name": 2, "note_parameters": 3,
                    "cpe_shown": 1, "all_note_names": 1, "display_a": 0,
                    "keyboard_shown": 0, "clone": 1},
        "voicing_kind": 2, "voicing_source": 0, "voicing_text": "D@0,1;0;0", "port": "Port B",
        "instrument": {"group": "GeneralMIDI", "name": "Bright Piano", "plugin_id": -1,
                       "controller_set": 2147483649, "articulation_set": 2,
                       "default_articulation": 3, "articulation_word": 305419896,
                       "pitch_bend": 12, "program": 33,
                       "drum_map": {"name": "Studio Kit",
                                    "entries": [[36, 1, "Kick"], [38, 0, "Snare"]]},
                       "ideas": {"flag": 0, "phrase_count": 4, "arrangement": -3,
                                 "variation_density": 0.550000012, "magnet_mode": 129,
                                 "arrangement_pattern": "AABA",
                                 "harmonize_rule_set": "Chorale", "harmonize_flags_b": 129,
                                 "consume_phrases": 1,
                                 "phrases": [{"id": 90}], "rhythms": [{"name": "Pulse"}],
                                 "variations": [{"name": "Swing"}]}},
        "phrases": [{"id": 11, "position": 0}, {"id": 12, "ghost_id": 11},
                    {"id": 13, "position": 2048}],
        "variations": [{"name": "Expression"}, {"name": "Swing"}],
        "legacy": [], "envelope": {"name": "Track Phrase Envelope"}, "sections": 123,
        "editor_view": [12.5, 60, 300], "view_memory": [90, 200, 4],
        "color": [100.0, 0.100000001, 0.5],
        "guitar": {"string_count": 6, "from_fret": 1, "to_fret": 12, "bits": 1},
        "routing": [{"version": 2, "type": 5, "disabled": 1, "value1": 60, "value2": 64,
                     "value3": 0.25, "target": 9, "seed": [1, 2]},
                    {"version": 2, "type": 1, "value1": 48, "value3": 1.0, "target": -1}]
    })"));
    // An empty patch still makes the codec decode and encode everything, so equal bytes show that
    // it lost nothing.
    ASSERT_EQ("", Difference(record, CodecPatch(record, "{}")));

    // 4294901760 is 0xFFFF0000, the colour expected below.
    const Bytes theirs = CodecPatch(record, R"({
        "sections": 111, "old_color": 4294901760,
        "legacy": [{"controller": 7, "status": 176, "points": [[127.0, 0], [0.0, 256]]}],
        "routing": [{"version": 1, "type": 3, "value1": 50, "target": 2}]})");
    Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
    ASSERT_EQ(0, Read(copy, theirs));
    // Built from the older colour word; the hue 100 and luminance 0.5 that the track itself held
    // must not come through.
    const ui_hcl_color expected(ui_color(0xFFFF0000u));
    EXPECT_EQ(expected.hue, copy.color.hue);
    EXPECT_EQ(expected.luminance, copy.color.luminance);
    // The legacy curve comes first, the stored curve list is appended.
    ASSERT_NE(nullptr, copy.curves);
    ASSERT_EQ(2, copy.curves->CountCurves());
    const MIDICCCurve* legacy = copy.curves->CurveAt(0);
    EXPECT_EQ(7, legacy->Controller());
    ASSERT_EQ(2, legacy->CountPoints());
    // Legacy points run from 0 to 127 and are scaled to 0 to 1, so 127.0 becomes 1.0.
    EXPECT_EQ(1.0f, legacy->PointAt(0).value);
    EXPECT_EQ(256, legacy->PointAt(1).time);
    EXPECT_EQ(0.0f, legacy->PointAt(1).value);
    // Both curves are for controller 7, yet they stay separate and are not merged into one.
    EXPECT_EQ(7, copy.curves->CurveAt(1)->Controller());
    EXPECT_EQ(2, copy.curves->CurveAt(1)->CountPoints());
    ASSERT_EQ(1, copy.routingConditions.CountItems());
    // A version-1 rule has no such byte and must come out enabled.
    EXPECT_EQ(0, copy.routingConditions.ItemAt(0).disabled);
    EXPECT_EQ(50, copy.routingConditions.ItemAt(0).value1);
}

// The committed golden record, compared byte for byte with what we write
// and read by the codec; CANTIVO_UPDATE_GOLDEN=1 writes it anew.
TEST_F(TrackRecord, GoldenFile)
{
    // The catalogue's "Expression" seeds its rows from the clock: left out.
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    FillEveryStoredMember(track, catalogues);
    // RemoveItem only takes the variation out of the list, so it is deleted here. "Swing" moves up
    // to index 0, which the seed assignment below relies on.
    delete track.variations.RemoveItem(0);
    ASSERT_EQ(1, track.CountVariations());
    // So are the seeds controllers draw when they are made.
    track.variations.ItemAt(0)->rhythm_rnd = rnd_context{1, 2};
    // Every seed pair is different, so pairs that got swapped would change the bytes.
    track.idea_variations.ItemAt(0)->rhythm_rnd = rnd_context{3, 4};
    track.phraseEnvelope.rhythm_rnd = rnd_context{5, 6};
    const Bytes record = Flat(track);
    const std::string path = cantivo_test::DataPath(kGolden);
    // Only a value starting with 1 rewrites the file. The test then goes on and compares with what
    // it has just written, so an update run says nothing about whether the change was intended;
    // look at the new file before keeping it.
    if (const char* update = std::getenv("CANTIVO_UPDATE_GOLDEN"); update && update[0] == '1')
    {
        ASSERT_TRUE(WriteFileBytes(path, record));
    }
    const Bytes stored = ReadFileBytes(path);
    // Stops with the path in the message when the file is missing or empty.
    ASSERT_FALSE(stored.empty()) << path;
    EXPECT_EQ("", Difference(stored, record));
    EXPECT_EQ("", Codec({"dump", path}));

    Track copy(kTrackInstrument, 0, nullptr, nullptr, false);
    // Reads the stored bytes rather than the fresh ones, so a reader that can no longer take the
    // committed format fails here.
    ASSERT_EQ(0, Read(copy, stored));
    EXPECT_EQ("", Difference(stored, Flat(copy)));
}

// A count the bytes cannot hold, an unknown variation or a rule that does
// not read: -1 and the track as it was (no rule appended).
TEST_F(TrackRecord, BadRecordsLeaveTheTrackUnchanged)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    FillEveryStoredMember(track, catalogues);
    const Bytes record = Flat(track);
    // The counts probe different limits: 2147483647 is the largest int, -1 is negative, and
    // 268435456 is 2^28, which times 16 wraps to 0 in 32 bits. Each idea list holds one item, so
    // in [1, 1, 2] only the third count is one too high. In the last patch a good rule comes
    // before the bad one, and the good one must not stay behind.
    const char* const patches[] = {
        R"({"phrase_count": 2147483647})",
        R"({"phrase_count": -1})",
        R"({"variation_count": 268435456})",
        R"({"legacy_count": 2147483647})",
        R"({"routing_count": 2147483647})",
        R"({"instrument": {"ideas": {"counts": [2147483647, 0, 0]}}})",
        R"({"instrument": {"ideas": {"counts": [1, 1, 2]}}})",
        R"({"instrument": {"ideas": {"version": 2}}})",
        R"({"variations": [{"name": "No Such Variation"}]})",
        R"({"routing": [{"version": 3, "type": 1}]})",
        R"({"routing": [{"version": 2, "type": 1}, {"version": 0}]})",
    };
    Track target(kTrackInstrument, 3, nullptr, nullptr, false);
    // The target has a phrase and a rule of its own, so a read that cleared or replaced them
    // before failing would be noticed.
    target.phrases.AddItem(PlainPhrase(1, 0, 50));
    routing_condition kept;
    kept.value1 = 33;
    target.routingConditions.AddItem(kept);
    const Bytes before = Flat(target);
    for (const char* patch : patches)
    {
        SCOPED_TRACE(patch);
        const Bytes damaged = CodecPatch(record, patch);
        // Needed because empty input is refused as well: a codec run that failed would otherwise
        // pass for a refused patch.
        ASSERT_FALSE(damaged.empty());
        EXPECT_EQ(-1, Read(target, damaged));
        // The same target serves for all patches, so even a small change left by one would show up
        // here or in a later round.
        EXPECT_EQ(before, Flat(target));
        EXPECT_EQ(1, target.routingConditions.CountItems());
    }

    Bytes wrongVersion = record;
    // Byte 4 is the version, straight after the four-byte tag.
    wrongVersion[4] = 2;
    EXPECT_EQ(-1, Read(target, wrongVersion));
    // Four bytes are the tag alone, without a version.
    EXPECT_EQ(-1, Read(target, Bytes(record.begin(), record.begin() + 4)));
    EXPECT_EQ(-1, Read(target, Bytes{}));
    EXPECT_EQ(before, Flat(target));
}

// Every truncation and a flip of every byte of a record holding 'phrs',
// 'ctrl', 'mctr', 'MCCs', 'GUIT', 'drm0', 'trki' and 'ROUT': read or
// refused, and refused means unchanged. The sanitizer build proves no leak.
TEST_F(TrackRecord, TruncatedAndFlippedRecords)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    FillEveryStoredMember(track, catalogues);
    // A track of ours does not write legacy controllers, so the codec adds one to bring that part
    // of the format into the sweep.
    const Bytes record = CodecPatch(Flat(track),
                                    R"({"legacy": [{"controller": 200, "status": 224, "flags": 3,
                        "points": [[8192.0, 0], [0.0, 96]], "trailer": 1, "constant": 64.0}]})");
    Track probe(kTrackInstrument, 0, nullptr, nullptr, false);
    // The intact record must be readable; otherwise the loops below would only prove that a bad
    // record is refused.
    ASSERT_EQ(0, Read(probe, record));

    // Makes a new track for each round, because a read that succeeds changes its target. The
    // phrase gives it content that a refused read could lose.
    auto target = []
    {
        auto track = std::make_unique<Track>(kTrackInstrument, 3, nullptr, nullptr, false);
        track->phrases.AddItem(PlainPhrase(1, 0, 50));
        return track;
    };
    int refused = 0;
    // Stops one byte short of the full record, which the probe has already read.
    for (size_t size = 0; size < record.size(); size++)
    {
        const Bytes cut(record.begin(), record.begin() + size);
        auto reader = target();
        const Bytes before = Flat(*reader);
        // A cut is not always refused: a shorter record may still read, and then only its being
        // writable is checked.
        if (Read(*reader, cut) != 0)
        {
            ASSERT_EQ(before, Flat(*reader)) << "cut at " << size;
            refused++;
        }
        else
        {
            // What was read can be written again.
            ASSERT_FALSE(Flat(*reader).empty()) << "cut at " << size;
        }
    }
    // Makes sure the refusal branch ran at all, since the loop alone would also pass if every cut
    // were accepted.
    EXPECT_GT(refused, 0);

    for (size_t at = 0; at < record.size(); at++)
    {
        Bytes flipped = record;
        // Inverts all eight bits, so the byte is sure to change: 0x00 becomes 0xFF and 0x7F
        // becomes 0x80. In counts and lengths this yields both huge and negative values.
        flipped[at] ^= 0xFF;
        auto reader = target();
        const Bytes before = Flat(*reader);
        const int result = Read(*reader, flipped);
        // A flip in plain data, such as a letter of a name, can still give a valid record, so
        // success is allowed; any third result is not.
        ASSERT_TRUE(result == 0 || result == -1) << "flip at " << at;
        if (result != 0)
        {
            ASSERT_EQ(before, Flat(*reader)) << "flip at " << at;
        }
    }
}
