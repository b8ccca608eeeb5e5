// Preview songs: the skeleton every builder shares, the note tables of the
// phrase, instrument, progression, chord and scale previews, the caller's
// instance held (not owned) by the Melody Editor's playback song, and the
// bass range rule.
#include "SongPreviews.h"

#include "../Phrases/RegisteredGenerators.h"
#include "ChordProgression.h"
#include "ChordProgressionDB.h"
#include "DatabaseSetup.h"
#include "GuitarChordSearch.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Record2.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"
#include "Track.h"
#include "VariationDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// One expected note: (start, length, flags, note byte) and the three bytes
// beside the note byte.
struct Row
{
    int start;
    int length;
    uint32_t flags;
    int note;
    // Rows that don't name these three expect zeros, so {0, 1024, 0x0111, 0} states only start,
    // length, flags and note byte. The scale preview's rows fill them in to reach the 60 in the
    // semitone byte.
    int steps = 0;
    int semitones = 0;
    int octave = 0;
};

// Rows are matched to events by index, so they must stand in the order the list holds its notes,
// including notes that share a start. Callers that loop add their own trace, since a failure here
// reports only the note index.
void ExpectNotes(const PhraseNoteList& list, const std::vector<Row>& rows)
{
    // A fatal check, because the loop indexes rows by the list's count and would run past the
    // vector if the two differed. It ends only this helper; the calling test carries on.
    ASSERT_EQ(static_cast<int>(rows.size()), list.CountEvents());
    for (int i = 0; i < list.CountEvents(); ++i)
    {
        SCOPED_TRACE("note " + std::to_string(i));
        const PhraseNoteEvent& note = list.EventAt(i);
        const Row& row = rows[static_cast<size_t>(i)];
        EXPECT_EQ(row.start, note.start);
        EXPECT_EQ(row.length, note.length);
        EXPECT_EQ(row.flags, note.flags);
        EXPECT_EQ(row.note, note.noteValue);
        EXPECT_EQ(row.steps, note.scaleSteps);
        EXPECT_EQ(row.semitones, note.semitoneOffset);
        EXPECT_EQ(row.octave, note.octave);
        // The fields of a new note.
        EXPECT_EQ(0, note.startOffset);
        EXPECT_EQ(1.0f, note.expression);
        EXPECT_EQ(-1, note.velocityLevel);
    }
}

// Returning the positions as a vector lets one comparison check the number of phrases, their order
// and their spacing together.
std::vector<int> Positions(const Track* track)
{
    std::vector<int> positions;
    for (int i = 0; i < track->CountPhrases(); ++i)
        positions.push_back(track->PhraseAt(i)->Position());
    return positions;
}

// Names are copied into std::string so that comparing the vectors compares text and not pointers.
// The order is the song's track order, which the callers rely on.
std::vector<std::string> TrackNames(Song* song)
{
    std::vector<std::string> names;
    for (int i = 0; i < song->CountTracks(); ++i)
        names.push_back(song->TrackAt(i)->Name());
    return names;
}

// Takes only the first noteCount entries, so whatever lies behind them in the array plays no part
// in a comparison.
std::vector<short> ScaleNotes(const Scale& scale)
{
    return std::vector<short>(scale.notes, scale.notes + scale.noteCount);
}

// Offsets are semitones above the root: {0, 4, 7} with root 7 is a G major triad. The octave keeps
// its default of -1, which makes the chord relative; tests that want an absolute one set the
// octave afterwards. The name "Test" tells a copied chord from the default "Major" one.
BasicChord MakeChord(std::initializer_list<short> offsets, short root = 0)
{
    BasicChord chord;
    chord.name = "Test";
    chord.root = root;
    // noteCount serves as the write index and ends as the count, so the list must fit into the
    // chord's notes array.
    for (short n : offsets)
        chord.notes[chord.noteCount++] = n;
    return chord;
}

// Instruments are not copied: they are described in place.
void Describe(Instrument& instrument, const char* name, int32_t function = 0)
{
    // The name is what tests read back through a track's GetInstrument() to tell which instrument
    // it got, so two instruments in one test need different names.
    instrument.name = name;
    instrument.function = function;
}

void ExpectDefaultChord(const BasicChord& chord)
{
    // Serves as the reference for the fields the default chord leaves alone, so this helper
    // needn't know their values.
    const BasicChord empty;
    EXPECT_STREQ("Major", chord.name.String());
    ASSERT_EQ(3, chord.noteCount);
    EXPECT_EQ(0, chord.notes[0]);
    EXPECT_EQ(4, chord.notes[1]);
    EXPECT_EQ(7, chord.notes[2]);
    // Everything else as in the fragment's empty chord.
    EXPECT_STREQ(empty.shortNames.String(), chord.shortNames.String());
    EXPECT_EQ(empty.root, chord.root);
    EXPECT_EQ(empty.octave, chord.octave);
    EXPECT_EQ(empty.valid, chord.valid);
    // The first slot behind the triad: it shows that nothing was written past the three counted
    // notes.
    EXPECT_EQ(empty.notes[3], chord.notes[3]);
}

// Covers what the builders have in common: the title is also the root fragment's name, the metre
// is 4/4 and the root starts at 0. Length, scale and chord differ from builder to builder and are
// left to the caller.
void ExpectSkeleton(Song* song, const char* title, float tempo)
{
    EXPECT_STREQ(title, song->Title());
    SongFragment* root = song->TopFragment();
    EXPECT_STREQ(title, root->Name());
    EXPECT_EQ(tempo, root->tempo);
    EXPECT_EQ(Signature(4, 4), root->signature);
    EXPECT_EQ(0, root->position);
}

using SongPtr = std::unique_ptr<Song>;

// The three phrase builders over one kind of source.
enum class Source
{
    kNotes,
    kDefinition,
    kInstance
};

// Feeds the same single note to whichever builder is asked for, so one test body can loop over all
// sources. The note list, definition and instance are locals that die on return, so the song can
// only be used afterwards if it holds its own copies. Chord, scale and instrument belong to the
// caller, and the instrument has to outlive a song that shares it.
SongPtr BuildFrom(Source source, int length, float tempo, BasicChord* chord, Scale* scale,
                  Instrument* instrument, int repeats, bool guitar, int octaves)
{
    PhraseNoteList notes;
    notes.MakeEmpty(length);
    // One note at the start with pitch 60. The tests look for this 60 again to show that the
    // content reached each repeat.
    notes.AddEvent(PhraseNoteEvent(0, 128, 60, 100));
    switch (source)
    {
    case Source::kNotes:
        return SongPtr(CreateSongFromPhraseNoteList(&notes, tempo, chord, scale, instrument,
                                                    repeats, guitar, octaves));
    case Source::kDefinition:
    {
        // The length is set on the definition as well as on its note list; the two are separate
        // fields and both get the requested value.
        PhraseDef def;
        def.length = length;
        def.noteList = notes;
        return SongPtr(
            CreateSongFromPhrase(&def, tempo, chord, scale, instrument, repeats, guitar, octaves));
    }
    // The instance case is built below the switch, so the function ends in a return whatever value
    // it is given.
    case Source::kInstance:
        break;
    }
    PhraseDef def;
    def.length = length;
    def.noteList = notes;
    PhraseInstance instance(&def);
    return SongPtr(CreateSongFromPhraseInstance(&instance, tempo, chord, scale, instrument, repeats,
                                                guitar, octaves));
}

} // namespace

// ---- Phrase previews ----

TEST(PhrasePreview, DefaultsRepeatsAndTransposition)
{
    for (Source source : {Source::kNotes, Source::kDefinition, Source::kInstance})
    {
        SCOPED_TRACE(static_cast<int>(source));
        // The track name is the one result here that depends on the source; the remaining
        // expectations hold for all three builders.
        const char* trackName = source == Source::kInstance ? "PhIPreviewTrack" : "PhPreviewTrack";

        // No tempo, chord, scale or instrument: the defaults.
        SongPtr song = BuildFrom(source, 512, 0.0f, nullptr, nullptr, nullptr, 2, false, -1);
        // A tempo of 0 gives 120, as does the -3 further down, while 95.5 is taken as it stands.
        ExpectSkeleton(song.get(), "phrase", 120.0f);
        SongFragment* root = song->TopFragment();
        EXPECT_STREQ("Major", root->scale.name.String());
        EXPECT_EQ(0, root->scale.BaseNote());
        ExpectDefaultChord(root->chord);
        // Two repeats of 512 ticks.
        EXPECT_EQ(1024, root->length);
        ASSERT_EQ(1, song->CountTracks());
        Track* track = song->TrackAt(0);
        EXPECT_STREQ(trackName, track->Name());
        EXPECT_EQ(kTrackInstrument, track->GetTrackType());
        EXPECT_FALSE(track->sharedInstrument);
        EXPECT_FALSE(track->UsesGuitarVoicing());
        EXPECT_EQ((std::vector<int>{0, 512}), Positions(track));
        for (int i = 0; i < track->CountPhrases(); ++i)
        {
            // Octaves become semitones: -1 x 12 = -12 here, and 2 x 12 = 24 in the second song.
            EXPECT_EQ(-12, track->PhraseAt(i)->Transpose());
            EXPECT_EQ(kTransposeWholeOctaves, track->PhraseAt(i)->GetTransposeMode());
            // The transposition sits on the instance and is not worked into the notes, so the
            // stored pitch is still 60 and not 48.
            ASSERT_EQ(1, track->PhraseAt(i)->def.noteList.CountEvents());
            EXPECT_EQ(60, track->PhraseAt(i)->def.noteList.EventAt(0).noteValue);
        }

        // Everything given: copies of chord and scale, the instrument shared,
        // the guitar flag.
        BasicChord chord = MakeChord({0, 3, 7}, 2);
        Scale scale;
        scale.SetTo(5, true);
        Instrument instrument;
        Describe(instrument, "Given");
        // Three repeats of 256 give a length of 768 and phrases at 0, 256 and 512. The negative
        // tempo counts as none given.
        song = BuildFrom(source, 256, -3.0f, &chord, &scale, &instrument, 3, true, 2);
        root = song->TopFragment();
        EXPECT_EQ(120.0f, root->tempo);
        EXPECT_EQ(5, root->scale.BaseNote());
        EXPECT_EQ(ScaleNotes(scale), ScaleNotes(root->scale));
        EXPECT_STREQ("Test", root->chord.name.String());
        EXPECT_EQ(2, root->chord.root);
        EXPECT_EQ(768, root->length);
        track = song->TrackAt(0);
        // Set because an instrument was passed in; the first song, built without one, has it
        // false.
        EXPECT_TRUE(track->sharedInstrument);
        EXPECT_STREQ("Given", track->GetInstrument()->name.String());
        EXPECT_TRUE(track->UsesGuitarVoicing());
        EXPECT_EQ((std::vector<int>{0, 256, 512}), Positions(track));
        EXPECT_EQ(24, track->PhraseAt(2)->Transpose());

        // The assignment also deletes the song that shares the local instrument. That has to
        // happen inside the loop body, as song is declared before instrument and would otherwise
        // be destroyed after it.
        song = BuildFrom(source, 256, 95.5f, nullptr, nullptr, nullptr, 1, false, 0);
        EXPECT_EQ(95.5f, song->TopFragment()->tempo);
    }
}

// A phrase of length 0 is repeated in units of 1024; a note list's
// instances keep their definitions at length 0.
TEST(PhrasePreview, LengthZeroRepeatsInBars)
{
    for (Source source : {Source::kNotes, Source::kDefinition})
    {
        SCOPED_TRACE(static_cast<int>(source));
        SongPtr song = BuildFrom(source, 0, 120.0f, nullptr, nullptr, nullptr, 3, false, 0);
        // Three repeats at the substitute length: 3 x 1024 = 3072, although the phrase itself says
        // 0.
        EXPECT_EQ(3072, song->TopFragment()->length);
        Track* track = song->TrackAt(0);
        EXPECT_EQ((std::vector<int>{0, 1024, 2048}), Positions(track));
        if (source == Source::kNotes)
        {
            for (int i = 0; i < track->CountPhrases(); ++i)
                EXPECT_EQ(0, track->PhraseAt(i)->def.length);
        }
    }
}

// Each repeat is an instance of its own, never the caller's.
TEST(PhrasePreview, InstancesAreCopies)
{
    PhraseDef def;
    def.length = 512;
    def.noteList.MakeEmpty(512);
    def.noteList.AddEvent(PhraseNoteEvent(0, 128, 62, 100));
    PhraseInstance instance(&def);
    SongPtr song(
        CreateSongFromPhraseInstance(&instance, 120.0f, nullptr, nullptr, nullptr, 2, false, 0));
    Track* track = song->TrackAt(0);
    ASSERT_EQ(2, track->CountPhrases());
    // Copies must differ from the caller's instance and from each other, so that changing one
    // repeat can't change another.
    EXPECT_NE(&instance, track->PhraseAt(0));
    EXPECT_NE(track->PhraseAt(0), track->PhraseAt(1));
    // The caller's instance stays unattached. The reference builder tested further down does the
    // opposite and attaches it to its track.
    EXPECT_EQ(nullptr, instance.GetTrack());
    // Looks at the second repeat, to show that copies after the first carry the notes too.
    ASSERT_EQ(1, track->PhraseAt(1)->def.noteList.CountEvents());
    EXPECT_EQ(62, track->PhraseAt(1)->def.noteList.EventAt(0).noteValue);
}

// With no repeats or a negative count the song still has its track, only with no phrases and a
// length of 0. For the extreme octave counts 12 x octaves doesn't fit an int, so the test asks for
// one phrase of the right length and leaves the transposition value open.
TEST(PhrasePreview, BadRepeatsAndOctavesEndCleanly)
{
    struct Case
    {
        int repeats;
        int octaves;
        int rootLength;
        int phrases;
    } cases[] = {
        {0, 0, 0, 0},
        {-5, 0, 0, 0},
        {1, INT_MAX, 512, 1},
        {1, INT_MIN, 512, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.repeats);
        SongPtr song = BuildFrom(Source::kNotes, 512, 120.0f, nullptr, nullptr, nullptr, c.repeats,
                                 false, c.octaves);
        EXPECT_EQ(c.rootLength, song->TopFragment()->length);
        EXPECT_EQ(c.phrases, song->TrackAt(0)->CountPhrases());
    }
    // A huge count stops where tracks stop rendering, and no length wraps.
    SongPtr song =
        BuildFrom(Source::kNotes, 0x10000, 120.0f, nullptr, nullptr, nullptr, INT_MAX, false, 0);
    // 0x10000 x INT_MAX is far beyond an int, so a length above 0 shows that the product was not
    // simply taken and wrapped.
    EXPECT_GT(song->TopFragment()->length, 0);
    const Track* track = song->TrackAt(0);
    // The last phrase must start no more than one phrase length before the end of the track range,
    // so the repeats fill the range and don't stop early.
    EXPECT_GE(track->PhraseAt(track->CountPhrases() - 1)->Position(),
              Track::kWholeTrackEnd - 0x10000);
    // Starts at 0, 0x10000, 0x20000 and so on up to the end number at most end / 0x10000 + 1,
    // which bounds the count from above.
    EXPECT_LE(track->CountPhrases(), Track::kWholeTrackEnd / 0x10000 + 1);
}

// ---- The Melody Editor's playback song ----

namespace
{
// Holds the caller's side of the playback song: the fixture owns the instance, and songs made
// inside a test body are gone before the fixture's members. That order matters, since such a song
// points at the instance and does not copy it. Each test gets a fresh fixture, so a length set in
// one test doesn't reach the next.
class ReferencePreview : public ::testing::Test
{
protected:
    ReferencePreview()
    {
        def.length = 1024;
        def.noteList.MakeEmpty(1024);
        def.noteList.AddEvent(PhraseNoteEvent(0, 256, 64, 100));
        instance = std::make_unique<PhraseInstance>(&def);
    }

    // Two chords of their own lengths, 1024 ticks together.
    static std::unique_ptr<ChordProgression> TwoChords(int first, int second)
    {
        // The second chord starts where the first ends: 256 and 768 give chords at 0 and 256. The
        // caller keeps the progression alive while it builds the song.
        auto progression = std::make_unique<ChordProgression>();
        BasicChord c = MakeChord({0, 4, 7}, 0);
        BasicChord f = MakeChord({0, 4, 7}, 5);
        progression->AddChordAt(&c, 0, first);
        progression->AddChordAt(&f, first, second);
        return progression;
    }

    // Reads the lengths from the lowest level of the fragment tree, where the chords sit, in the
    // order the flattening delivers them. The fragments remain the song's; the list only points at
    // them.
    static std::vector<int> ChordLengths(Song* song)
    {
        std::vector<int> lengths;
        TList<SongFragment*> fragments;
        song->FlattenAllLowestLevelFragments(fragments, false, nullptr);
        for (SongFragment* fragment : fragments)
            lengths.push_back(fragment->length);
        return lengths;
    }

    PhraseDef def;
    // A pointer, because the instance is made from the definition and so has to wait until the
    // constructor body has filled that in.
    std::unique_ptr<PhraseInstance> instance;
};
} // namespace

TEST_F(ReferencePreview, StructureAndTheCallersInstanceAtEveryRepeat)
{
    BasicChord chord = MakeChord({0, 3, 7}, 9);
    Instrument instrument;
    Describe(instrument, "Lead");
    // A raw pointer, since the test deletes the song halfway through and then looks at what is
    // left of the instance.
    Song* song =
        CreateSongFromPhraseInstanceReference(instance.get(), 0.0f, &chord, nullptr, &instrument, 3,
                                              true, 7, nullptr, false, false, nullptr, 9);
    ExpectSkeleton(song, "phrase", 120.0f);
    SongFragment* root = song->TopFragment();
    EXPECT_STREQ("Major", root->scale.name.String());
    // The tree is root, "Part", line, chord fragment, with a single child at each level. The
    // counts are fatal checks because ChildAt(0) follows each of them.
    ASSERT_EQ(1, root->CountChildren());
    SongFragment* part = root->ChildAt(0);
    EXPECT_STREQ("Part", part->Name());
    ASSERT_EQ(1, part->CountChildren());
    SongFragment* line = part->ChildAt(0);
    ASSERT_EQ(1, line->CountChildren());
    SongFragment* chordFragment = line->ChildAt(0);
    EXPECT_STREQ("chd", chordFragment->Name());
    EXPECT_EQ(9, chordFragment->chord.root);
    // Every level spans all the repeats: 3 x 1024 = 3072.
    for (SongFragment* node : {root, part, line, chordFragment})
        EXPECT_EQ(3072, node->length);

    ASSERT_EQ(1, song->CountTracks());
    Track* track = song->TrackAt(0);
    EXPECT_STREQ("PhIRPreviewTrack", track->Name());
    EXPECT_TRUE(track->sharedInstrument);
    EXPECT_TRUE(track->UsesGuitarVoicing());
    ASSERT_EQ(3, track->CountPhrases());
    // The same pointer stands at all three places. An edit to the instance therefore reaches each
    // repeat at once, which copies would not allow.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(instance.get(), track->PhraseAt(i));
    // While the song lives, the instance knows the track it sits in; the deletion below has to
    // undo this link.
    EXPECT_EQ(track, instance->GetTrack());

    // The song renders with the borrowed instance, then goes without it.
    song->RenderMIDI(0, 1024, 0, true);
    // The track must let go of the instance without deleting it, because the fixture still owns it
    // and will destroy it itself.
    delete song;
    EXPECT_EQ(nullptr, instance->GetTrack());
    // The notes survive as well, so the instance can go into another song, as it does a few lines
    // on.
    EXPECT_EQ(1, instance->def.noteList.CountEvents());
    // Changing the instance later must not reach the deleted track.
    instance->SetTranspose(12, kTransposeWholeOctaves, true);

    // Without chord: the chord fragment gets the default chord.
    SongPtr again(CreateSongFromPhraseInstanceReference(instance.get(), 90.0f, nullptr, nullptr,
                                                        nullptr, 1, false, 0, nullptr, false, false,
                                                        nullptr, 0));
    EXPECT_EQ(90.0f, again->TopFragment()->tempo);
    // The three steps go through part and line to the chord fragment, which is where this builder
    // puts the chord.
    ExpectDefaultChord(again->TopFragment()->ChildAt(0)->ChildAt(0)->ChildAt(0)->chord);
    EXPECT_FALSE(again->TrackAt(0)->sharedInstrument);
}

// distribute = not playChords and the progression's length differs from the
// instance's own: only then are the chords spread over the line.
TEST_F(ReferencePreview, ProgressionKeepsItsLengthsOnlyWhenTheyMatch)
{
    struct Case
    {
        int instanceLength;
        std::vector<int> expected;
    } cases[] = {
        {1024, {256, 768}},   // same length: the chords' own lengths
        {2048, {1024, 1024}}, // other length: spread over the line
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.instanceLength);
        // The length has to be set before the song is built, since the builder compares it with
        // the progression's 256 + 768 = 1024.
        instance->SetLength(c.instanceLength);
        auto progression = TwoChords(256, 768);
        SongPtr song(CreateSongFromPhraseInstanceReference(instance.get(), 120.0f, nullptr, nullptr,
                                                           nullptr, 1, false, 0, progression.get(),
                                                           false, false, nullptr, 0));
        // At 1024 the lengths match and 256 and 768 stay. At 2048 they don't, and the two chords
        // share the line equally, 2048 / 2 = 1024 each.
        EXPECT_EQ(c.expected, ChordLengths(song.get()));
        // A progression alone only shapes the fragments; the chord track appears when playChords
        // is set.
        EXPECT_EQ(1, song->CountTracks());
    }
}

// playChords adds a chord track over the structure and keeps the chords'
// own lengths whatever the instance's length.
TEST_F(ReferencePreview, PlayChordsAddsAChordTrack)
{
    cantivo_test::RegisteredGenerators generators;
    // Declared ahead of the variation database, so the folder outlives the database that was
    // opened on it.
    cantivo_test::TempDir folder;
    VariationDB variations(folder.Path().c_str());
    // Published for the test only, also when an assertion ends it early.
    struct Publish
    {
        // Remembers the earlier global so that the destructor can put it back. The object is
        // declared after the database and is destroyed before it, so the global never points at a
        // database that is already gone.
        VariationDB* saved = variation_database;
        explicit Publish(VariationDB* db) { variation_database = db; }
        ~Publish() { variation_database = saved; }
    } publish(&variations);

    // Twice the progression's length, the case that is spread as 1024 and 1024 when playChords is
    // off. The 256 and 768 expected below therefore come from playChords.
    instance->SetLength(2048);
    Instrument lead;
    Describe(lead, "Lead");
    Instrument pad;
    Describe(pad, "Pad");
    struct Case
    {
        // Null makes the chord track fall back on the melody's instrument, hence "Lead" in the
        // second case.
        Instrument* chordInstrument;
        bool unlocked;
        const char* expected;
    } cases[] = {{&pad, false, "Pad"}, {nullptr, true, "Lead"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        auto progression = TwoChords(256, 768);
        SongPtr song(CreateSongFromPhraseInstanceReference(instance.get(), 120.0f, nullptr, nullptr,
                                                           &lead, 1, false, 0, progression.get(),
                                                           true, c.unlocked, c.chordInstrument, 0));
        const std::vector<int> lengths = ChordLengths(song.get());
        // Only a lower bound: the progression covers 1024 of the 2048 ticks, and the test leaves
        // open what fills the rest.
        ASSERT_GE(lengths.size(), 2u);
        EXPECT_EQ(256, lengths[0]);
        EXPECT_EQ(768, lengths[1]);
        EXPECT_EQ((std::vector<std::string>{"PhIRPreviewTrack", "ProgPreviewTrack"}),
                  TrackNames(song.get()));
        Track* chords = song->TrackAt(1);
        EXPECT_STREQ(c.expected, chords->GetInstrument()->name.String());
        EXPECT_TRUE(chords->sharedInstrument);
        EXPECT_NE(nullptr, chords->FindVariation("Join Notes"));
        ASSERT_EQ(1, chords->CountPhrases());
        const PhraseInstance* phrase = chords->PhraseAt(0);
        EXPECT_EQ(0, phrase->Position());
        // A single phrase covers the whole song, so the chord track doesn't get one phrase per
        // chord.
        EXPECT_EQ(song->TopFragment()->length, phrase->length);
        // The flag is inverted on its way: unlocked gives 0, otherwise the phrase is locked with
        // 1.
        EXPECT_EQ(c.unlocked ? 0 : 1, phrase->lockToScaleMode);
    }
}

// No repeats leave an empty line to fit onto; 300 chords crowd a short one.
TEST_F(ReferencePreview, ProgressionOnEmptyOrCrowdedLinesEndsCleanly)
{
    ChordProgression crowded;
    const BasicChord chord = MakeChord({0, 4, 7});
    // The index i is the current count, so every chord is appended.
    for (int i = 0; i < 300; ++i)
        crowded.AddChord(&chord, i);
    auto twoChords = TwoChords(256, 768);
    // The first two cases have a line of length 0 to spread the chords on. The other two put 300
    // chords on 1024 and 2048 ticks, which is less than 4 and less than 7 ticks a chord.
    struct Case
    {
        int repeats;
        ChordProgression* progression;
        bool playChords;
    } cases[] = {{0, twoChords.get(), false},
                 {-1, twoChords.get(), true},
                 {1, &crowded, false},
                 {2, &crowded, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.repeats);
        SongPtr song(CreateSongFromPhraseInstanceReference(
            instance.get(), 120.0f, nullptr, nullptr, nullptr, c.repeats, false, 0, c.progression,
            c.playChords, false, nullptr, 0));
        // A negative count gives as many phrases as 0 does, namely none.
        EXPECT_EQ(std::max(c.repeats, 0), song->TrackAt(0)->CountPhrases());
        // The range goes past the end of each of these songs; rendering has to finish for the
        // empty ones too. The song is destroyed at the end of the round, which frees the shared
        // instance for the next one.
        song->RenderMIDI(0, 4096, 0, true);
    }
}

TEST_F(ReferencePreview, NullInstanceGivesAnEmptyPlaybackSong)
{
    SongPtr song(CreateSongFromPhraseInstanceReference(nullptr, 120.0f, nullptr, nullptr, nullptr,
                                                       4, false, 0, nullptr, false, false, nullptr,
                                                       0));
    ASSERT_EQ(1, song->CountTracks());
    EXPECT_EQ(0, song->TrackAt(0)->CountPhrases());
    // Without an instance each repeat counts as 1024, so four repeats give 4096, although the
    // track has no phrase at all.
    EXPECT_EQ(4096, song->TopFragment()->length);
}

// ---- Instrument preview ----

TEST(InstrumentPreview, NotesByFunction)
{
    // Sixteen steps of 64 ticks fill the 1024 of the phrase exactly. The last step, at 960, has
    // note 0 where the alternation of 1 and 4 would have put another 4.
    const std::vector<Row> pattern = []
    {
        const int n[16] = {0, 3, 0, 3, 1, 4, 1, 4, 0, 3, 0, 3, 1, 4, 1, 0};
        std::vector<Row> rows;
        for (int k = 0; k < 16; ++k)
            rows.push_back({64 * k, 64, 0x0011, n[k]});
        return rows;
    }();
    struct Case
    {
        // A set of bits tested in a fixed order, which the mixed values pin down. 19 is 16 + 2 + 1
        // and gives the held six notes, so 2 beats 16; 8 | 4 | 16 gives the repeated note, so 8
        // beats both others; 17 shows 16 ahead of 1, and 4 | 32 | 1 shows 4 ahead of 32 and 1.
        // Value 1 gives the same three notes as 0.
        int32_t function;
        std::vector<Row> notes;
    } cases[] = {
        // Chord instruments come first, whatever else they are.
        {19,
         {{0, 1024, 0x0111, 0},
          {0, 1024, 0x0111, 1},
          {0, 1024, 0x0111, 2},
          {0, 1024, 0x0111, 3},
          {0, 1024, 0x0111, 4},
          {0, 1024, 0x0111, 5}}},
        {8 | 4 | 16,
         {{0, 128, 0x0111, 0},
          {256, 128, 0x0111, 0},
          {512, 128, 0x0111, 0},
          {768, 128, 0x0111, 0},
          {896, 128, 0x0111, 0},
          {1024, 128, 0x0111, 0},
          {1152, 128, 0x0111, 0}}},
        {17, pattern},
        {4 | 32 | 1,
         {{0, 256, 0x0190, 0, 0, -24, 0},
          {256, 256, 0x0190, 1, 0, -26, 0},
          {512, 256, 0x0190, 2, 0, -27, 0},
          {768, 256, 0x0190, 2, 0, -28, 0}}},
        {32, {{0, 1024, 0x0111, 0}}},
        {1, {{0, 128, 0x0111, 0}, {128, 128, 0x0111, 1}, {256, 768, 0x0111, 2}}},
        {0, {{0, 128, 0x0111, 0}, {128, 128, 0x0111, 1}, {256, 768, 0x0111, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        Instrument instrument;
        Describe(instrument, "Tested", c.function);
        SongPtr song(CreateInstrumentPreview(&instrument, nullptr));
        ASSERT_EQ(1, song->TrackAt(0)->CountPhrases());
        const PhraseInstance* phrase = song->TrackAt(0)->PhraseAt(0);
        EXPECT_EQ(0, phrase->Position());
        // The definition stays at 1024 for every function, even for the repeated note, whose last
        // two notes start at 1024 and 1152. The latter ends at 1280, which is the root length
        // checked in the next test.
        EXPECT_EQ(1024, phrase->def.length);
        ExpectNotes(phrase->def.noteList, c.notes);
    }
}

TEST(InstrumentPreview, SkeletonAndSilenceWithoutInstrument)
{
    // Four notes and root 7, so the copy on the root fragment can't be mistaken for the default
    // triad on 0.
    BasicChord chord = MakeChord({0, 4, 7, 10}, 7);
    SongPtr song(CreateInstrumentPreview(nullptr, &chord));
    ExpectSkeleton(song.get(), "scale", 120.0f);
    SongFragment* root = song->TopFragment();
    EXPECT_EQ(1280, root->length);
    EXPECT_EQ(7, root->chord.root);
    EXPECT_EQ(4, root->chord.noteCount);
    EXPECT_STREQ("Major", root->scale.name.String());
    Track* track = song->TrackAt(0);
    EXPECT_STREQ("InstPreviewTrack", track->Name());
    // Without an instrument the phrase is still there, only its note list is empty; code that asks
    // for the first phrase needs no special case.
    ASSERT_EQ(1, track->CountPhrases());
    EXPECT_EQ(0, track->PhraseAt(0)->def.noteList.CountEvents());

    // The instrument is never shared.
    Instrument instrument;
    Describe(instrument, "Piano", 2);
    song.reset(CreateInstrumentPreview(&instrument, nullptr));
    EXPECT_FALSE(song->TrackAt(0)->sharedInstrument);
    ExpectDefaultChord(song->TopFragment()->chord);
}

// ---- Progression previews ----

namespace
{
// Chords are appended in the order given. The name matters only to the database tests, where a
// progression is looked up by it.
std::unique_ptr<ChordProgression> ProgressionOf(std::initializer_list<BasicChord> chords,
                                                const char* name = "Test")
{
    auto progression = std::make_unique<ChordProgression>();
    progression->SetName(name);
    int i = 0;
    for (const BasicChord& chord : chords)
        progression->AddChord(&chord, i++);
    return progression;
}

// The note byte is an index into the sounding chord, not a pitch, so the same six rows fit any
// chord. With the guitar flag each note starts 10 ticks after the one before, 0 to 50, while the
// length stays 512; the last one thus ends at 562.
std::vector<Row> SixChordNotes(bool guitar)
{
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back({guitar ? 10 * i : 0, 512, 0x0111, i});
    return rows;
}
} // namespace

TEST(ProgressionPreview, ChordFragmentsAndChordNoteTrack)
{
    BasicChord relative = MakeChord({0, 4, 7}, 2);
    BasicChord absolute = MakeChord({0, 3, 7}, 9);
    // Setting an octave is what makes this chord absolute; the other one stays at -1.
    absolute.octave = 3;
    auto progression = ProgressionOf({relative, absolute, relative});
    Scale scale;
    scale.SetTo(2, false);
    Instrument instrument;
    Describe(instrument, "Keys");

    for (bool guitar : {false, true})
    {
        SCOPED_TRACE(guitar);
        // Mode 0 with chordNotes on: a single chord track holding index notes, and the given scale
        // on the root.
        SongPtr song(CreateProgressionPreviewSong2(progression.get(), nullptr, &instrument, nullptr,
                                                   0, 36, guitar, true, &scale));
        ExpectSkeleton(song.get(), "progression", 120.0f);
        SongFragment* root = song->TopFragment();
        EXPECT_EQ(2, root->scale.BaseNote());
        // Each chord gets 512 ticks, so three make 1536.
        EXPECT_EQ(1536, root->length);
        ASSERT_EQ(3, root->CountChildren());
        for (int i = 0; i < 3; ++i)
        {
            SongFragment* fragment = root->ChildAt(i);
            EXPECT_EQ(512, fragment->length);
            EXPECT_EQ(512 * i, fragment->position);
            EXPECT_STREQ("", fragment->scale.name.String());
            EXPECT_TRUE(fragment->chord.IsAbsolute());
        }
        // Made absolute only when it was not; the caller's chords untouched.
        EXPECT_EQ(5, root->ChildAt(0)->chord.octave);
        EXPECT_EQ(3, root->ChildAt(1)->chord.octave);
        // The octave was filled in on the fragment's copy only; the progression still holds a
        // relative chord.
        EXPECT_EQ(-1, progression->ChordAt(0)->octave);

        EXPECT_EQ((std::vector<std::string>{"ProgPreviewTrack"}), TrackNames(song.get()));
        Track* track = song->TrackAt(0);
        EXPECT_TRUE(track->sharedInstrument);
        EXPECT_EQ(guitar, track->UsesGuitarVoicing());
        EXPECT_EQ((std::vector<int>{0, 512, 1024}), Positions(track));
        for (int i = 0; i < track->CountPhrases(); ++i)
            ExpectNotes(track->PhraseAt(i)->def.noteList, SixChordNotes(guitar));
    }
}

// Without chordNotes each chord's own pitches are written, from 68 up an
// octave lower; mode 2 adds the bass moved into the bass range.
TEST(ProgressionPreview, PitchRulesAndBass)
{
    // In C, the notes sound from 60: 60 + 7 = 67 stays, 60 + 8 = 68 drops.
    BasicChord first = MakeChord({0, 7, 8});
    // The bass is set apart from the root, so the bass track has to follow the chord's own bass
    // rule and not just repeat the root.
    BasicChord second = MakeChord({0, 4, 7}, 9);
    second.bass = 4;
    auto progression = ProgressionOf({first, second});
    Instrument keys;
    Describe(keys, "Keys");
    Instrument bass;
    Describe(bass, "Bass");

    // Mode 2 makes both tracks, 40 is the low end of the bass range, and chordNotes is off, so
    // real pitches are written.
    SongPtr song(CreateProgressionPreviewSong2(progression.get(), nullptr, &keys, &bass, 2, 40,
                                               true, false, nullptr));
    EXPECT_EQ((std::vector<std::string>{"ProgPreviewTrack", "BassPreview"}),
              TrackNames(song.get()));
    Track* chords = song->TrackAt(0);
    ASSERT_EQ(2, chords->CountPhrases());
    SongFragment* root = song->TopFragment();
    // Starts 10 ticks apart because the guitar flag is on. The third note is 60 + 8 = 68, which
    // drops to 56 and so ends up below the first.
    ExpectNotes(chords->PhraseAt(0)->def.noteList,
                {{0, 512, 0x4010, 60}, {10, 512, 0x4010, 67}, {20, 512, 0x4010, 56}});
    std::vector<Row> expected;
    for (int h = 0; h < 3; ++h)
    {
        // Asks the fragment's own chord for the pitch, as that copy has been made absolute, and
        // applies only the drop from 68 here. The test thus checks the drop without repeating how
        // a chord finds its notes.
        int pitch = root->ChildAt(1)->chord.NoteAtAbsolute(h, &root->scale);
        expected.push_back({10 * h, 512, 0x4010, pitch >= 68 ? pitch - 12 : pitch});
    }
    ExpectNotes(chords->PhraseAt(1)->def.noteList, expected);

    Track* bassTrack = song->TrackAt(1);
    EXPECT_STREQ("Bass", bassTrack->GetInstrument()->name.String());
    // The guitar flag was passed as true, yet it reaches the chord track only.
    EXPECT_FALSE(bassTrack->UsesGuitarVoicing());
    EXPECT_EQ((std::vector<int>{0, 512}), Positions(bassTrack));
    for (int m = 0; m < 2; ++m)
    {
        SCOPED_TRACE(m);
        const short sounding = root->ChildAt(m)->chord.BassNoteAbsolute(&root->scale);
        // The expected pitch uses the same conversion and the same low end as the call above. The
        // range 40 to 51 is checked separately, so the two sides can't merely agree on a wrong
        // value.
        const short moved = ConvertToBassRange(sounding, 40);
        EXPECT_GE(moved, 40);
        EXPECT_LE(moved, 51);
        ExpectNotes(bassTrack->PhraseAt(m)->def.noteList, {{0, 512, 0x4010, moved}});
    }
}

TEST(ProgressionPreview, ModesOverTheSourcesSelectedTracks)
{
    auto progression = ProgressionOf({MakeChord({0, 4, 7}), MakeChord({0, 4, 7}, 7)});
    Song source;
    Instrument strings;
    Describe(strings, "Strings");
    Instrument brass;
    Describe(brass, "Brass");
    Instrument flute;
    Describe(flute, "Flute");
    source.AddTrack(&strings, true)->selected = true;
    // Left unselected between two selected tracks, so the result shows both the selection and the
    // order being kept.
    source.AddTrack(&flute, true);
    source.AddTrack(&brass, true)->selected = true;
    // Has a track but no selected one. It must behave like no source at all: mode 3 falls back on
    // a plain chord track and mode 4 makes nothing.
    Song unselected;
    unselected.AddTrack(&flute, true);

    struct Case
    {
        int mode;
        Song* source;
        std::vector<std::string> tracks;
    } cases[] = {
        {3, &source, {"ProgPreviewTrack3", "ProgPreviewTrack3"}},
        {4, &source, {"ProgPreviewTrack3", "ProgPreviewTrack3"}},
        {3, &unselected, {"ProgPreviewTrack"}},
        {3, nullptr, {"ProgPreviewTrack"}},
        {4, &unselected, {}},
        {4, nullptr, {}},
        {5, &source, {}},
        {-1, &source, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        SongPtr song(CreateProgressionPreviewSong2(progression.get(), c.source, nullptr, nullptr,
                                                   c.mode, 36, true, false, nullptr));
        // The chord fragments don't depend on the mode, so even the unknown modes 5 and -1 give a
        // song with its chords, only without tracks.
        EXPECT_EQ(2, song->TopFragment()->CountChildren());
        EXPECT_EQ(c.tracks, TrackNames(song.get()));
        // The checks below need the two tracks taken over from the source, which only modes 3 and
        // 4 with selected tracks produce.
        if (c.source != &source || c.mode < 3 || c.mode > 4)
            continue;
        // No instrument was passed in, so these names can only come from the source's selected
        // tracks.
        EXPECT_STREQ("Strings", song->TrackAt(0)->GetInstrument()->name.String());
        EXPECT_STREQ("Brass", song->TrackAt(1)->GetInstrument()->name.String());
        for (int t = 0; t < 2; ++t)
        {
            Track* track = song->TrackAt(t);
            EXPECT_TRUE(track->UsesGuitarVoicing());
            // Always the chord-index notes; mode 4 adds the bass phrases.
            const int expected = c.mode == 4 ? 4 : 2;
            // Two chords give two chord phrases, and mode 4 adds one bass phrase for each: 2 + 2 =
            // 4.
            ASSERT_EQ(expected, track->CountPhrases());
            int chordPhrases = 0;
            for (int i = 0; i < track->CountPhrases(); ++i)
            {
                const PhraseNoteList& notes = track->PhraseAt(i)->def.noteList;
                // Chord and bass phrases share a track and are told apart by their note count, six
                // against one. The order of the two kinds is left open.
                if (notes.CountEvents() == 6)
                {
                    ExpectNotes(notes, SixChordNotes(true));
                    ++chordPhrases;
                }
                else
                {
                    ASSERT_EQ(1, notes.CountEvents());
                    EXPECT_EQ(0x4010u, notes.EventAt(0).flags);
                    // The low end passed in is 36, so a bass note lies in 36 to 47.
                    EXPECT_GE(notes.EventAt(0).noteValue, 36);
                    EXPECT_LE(notes.EventAt(0).noteValue, 47);
                }
            }
            EXPECT_EQ(2, chordPhrases);
        }
    }
}

TEST(ProgressionPreview, EmptyNullAndLongProgressions)
{
    ChordProgression empty;
    // The cast gives both list elements the same type; a plain nullptr would leave the loop
    // without a type to deduce.
    for (ChordProgression* progression : {&empty, static_cast<ChordProgression*>(nullptr)})
    {
        SongPtr song(CreateProgressionPreviewSong2(progression, nullptr, nullptr, nullptr, 2, 36,
                                                   false, false, nullptr));
        EXPECT_EQ(0, song->TopFragment()->length);
        EXPECT_EQ(0, song->TopFragment()->CountChildren());
        // Mode 2 normally makes a chord and a bass track, but without chords neither is created.
        EXPECT_EQ(0, song->CountTracks());
    }

    ChordProgression longer;
    // Seven notes, one more than the six of the index table, so the count checked at the end must
    // come from the chord itself.
    const BasicChord chord = MakeChord({0, 4, 7, 11, 14, 17, 21});
    for (int i = 0; i < 300; ++i)
        longer.AddChord(&chord, i);
    SongPtr song(CreateProgressionPreviewSong2(&longer, nullptr, nullptr, nullptr, 2, 36, true,
                                               false, nullptr));
    // 300 chords of 512 ticks each, 153600 in all; neither the fragments nor the two tracks cut
    // the count short.
    EXPECT_EQ(300 * 512, song->TopFragment()->length);
    ASSERT_EQ(2, song->CountTracks());
    EXPECT_EQ(300, song->TrackAt(0)->CountPhrases());
    EXPECT_EQ(300, song->TrackAt(1)->CountPhrases());
    EXPECT_EQ(7, song->TrackAt(0)->PhraseAt(299)->def.noteList.CountEvents());
}

namespace
{
// A progression database in a temporary folder, published for the test.
class ProgressionDatabase : public ::testing::Test
{
protected:
    // The global is set only once the database member has been built, since members are
    // constructed before the constructor body runs.
    ProgressionDatabase() : db(dir.Path().c_str()) { chord_progression_database = &db; }
    // Clears the global while the database still exists; the members are destroyed after this
    // body.
    ~ProgressionDatabase() override { chord_progression_database = nullptr; }

    // Stored in the group; the database owns it.
    ChordProgression* Add(const char* name, const char* group, bool degrees)
    {
        BasicChord chord = MakeChord({0, 4, 7});
        chord.degreeForm = degrees ? 1 : 0;
        // Allocated with new and not kept in a smart pointer here, as the database takes it over.
        // The returned pointer is only for use while the database lives.
        auto* progression = new ChordProgression();
        progression->SetName(name);
        progression->AddChord(&chord, 0);
        progression->AddChord(&chord, 1);
        // EXPECT and not ASSERT, because a fatal check can't be used in a function that returns a
        // value.
        EXPECT_EQ(0, db.AddProgression(progression, group));
        return progression;
    }

    // Has to stand before the database, which is built from its path and must be gone before the
    // folder object is.
    cantivo_test::TempDir dir;
    ChordProgressionDB db;
};
} // namespace

TEST_F(ProgressionDatabase, ScaleFromGroupOrName)
{
    // The group is looked at first: "harmonic" changes nothing in a major group. In a minor group
    // the word in the name picks the scale, and a name without one, such as "Plain", still gives
    // major. All this applies to degree chords only.
    struct Case
    {
        const char* name;
        const char* group;
        bool degrees;
        const char* scale;
        std::vector<short> notes;
    } cases[] = {
        {"Cadence (harmonic)", "Major Cadences", true, "Major", {0, 2, 4, 5, 7, 9, 11}},
        {"Sad (natural)", "Minor Things", true, "Minor", {0, 2, 3, 5, 7, 8, 10}},
        {"Dark (harmonic)", "Minor Things", true, "Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
        {"Jazz (melodic)", "Minor Things", true, "Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
        {"Plain", "Minor Things", true, "Major", {0, 2, 4, 5, 7, 9, 11}},
        // Absolute chords: major whatever the name says.
        {"Fixed (natural)", "Minor Things", false, "Major", {0, 2, 4, 5, 7, 9, 11}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The stored object itself is passed on here; the next test covers a copy that must be
        // found by its name.
        ChordProgression* progression = Add(c.name, c.group, c.degrees);
        Instrument instrument;
        Describe(instrument, "Keys");
        SongPtr song(CreateProgressionPreviewSong(progression, &instrument, true));
        ASSERT_NE(nullptr, song);
        Scale& scale = song->TopFragment()->scale;
        EXPECT_STREQ(c.scale, scale.name.String());
        // The notes are compared along with the name, so a scale that is only labelled correctly
        // would fail.
        EXPECT_EQ(c.notes, ScaleNotes(scale));
        // Mode 1 with chord-index notes on the given instrument.
        EXPECT_EQ((std::vector<std::string>{"ProgPreviewTrack"}), TrackNames(song.get()));
        EXPECT_TRUE(song->TrackAt(0)->UsesGuitarVoicing());
        ExpectNotes(song->TrackAt(0)->PhraseAt(1)->def.noteList, SixChordNotes(true));
    }
}

TEST_F(ProgressionDatabase, FoundByNameOrNull)
{
    Add("Stored (natural)", "Minor Things", true);
    // A copy is not the stored object: its name finds the record.
    auto copy = ProgressionOf({MakeChord({0, 4, 7}), MakeChord({0, 4, 7})}, "Stored (natural)");
    // Needed because absolute chords always get the major scale, which would hide whether the
    // record was found. Setting it on the first chord alone is enough for the minor scale to come
    // back.
    copy->ChordAt(0)->degreeForm = 1;
    SongPtr song(CreateProgressionPreviewSong(copy.get(), nullptr, false));
    ASSERT_NE(nullptr, song);
    EXPECT_STREQ("Minor", song->TopFragment()->scale.name.String());

    auto unknown = ProgressionOf({MakeChord({0, 4, 7})}, "Unknown");
    // A progression the database doesn't hold gives no song at all, not a song in a default scale.
    EXPECT_EQ(nullptr, CreateProgressionPreviewSong(unknown.get(), nullptr, false));
    EXPECT_EQ(nullptr, CreateProgressionPreviewSong(nullptr, nullptr, false));
    // Simulates a program without a database; the fixture's destructor sets the same null again.
    chord_progression_database = nullptr;
    EXPECT_EQ(nullptr, CreateProgressionPreviewSong(copy.get(), nullptr, false));
}

// ---- Chord and scale previews ----

TEST(ChordPreview, BlockChord)
{
    BasicChord chord = MakeChord({0, 4, 7, 11}, 5);
    Instrument instrument;
    Describe(instrument, "Piano");
    SongPtr song(CreateChordPreviewSong(&chord, 99, &instrument));
    ExpectSkeleton(song.get(), "chord", 120.0f);
    SongFragment* root = song->TopFragment();
    EXPECT_EQ(1024, root->length);
    EXPECT_STREQ("Major", root->scale.name.String());
    EXPECT_EQ(5, root->chord.root);
    EXPECT_EQ(5, root->chord.octave); // made absolute
    // The octave was filled in on the song's copy; the caller's chord stays relative.
    EXPECT_EQ(-1, chord.octave);
    Track* track = song->TrackAt(0);
    EXPECT_STREQ("ChdPreviewTrack", track->Name());
    EXPECT_TRUE(track->sharedInstrument);
    ASSERT_EQ(1, track->CountPhrases());
    EXPECT_EQ(1024, track->PhraseAt(0)->def.length);
    // The notes stop at 896, 128 ticks before the phrase ends. There is one row per chord note,
    // unlike the fixed six of the progression preview.
    ExpectNotes(
        track->PhraseAt(0)->def.noteList,
        {{0, 896, 0x0011, 0}, {0, 896, 0x0011, 1}, {0, 896, 0x0011, 2}, {0, 896, 0x0011, 3}});

    // An absolute chord keeps its octave.
    chord.octave = 2;
    song.reset(CreateChordPreviewSong(&chord, 0, nullptr));
    EXPECT_EQ(2, song->TopFragment()->chord.octave);
    EXPECT_FALSE(song->TrackAt(0)->sharedInstrument);
}

TEST(ChordPreview, Ways)
{
    // Builds a chord of any size from whole steps 0, 2, 4 and so on. Only the count matters to
    // these tests, as the previews write chord indices and not pitches.
    auto chordOf = [](int n)
    {
        BasicChord chord;
        chord.name = "Wide";
        for (int i = 0; i < n; ++i)
            chord.notes[chord.noteCount++] = static_cast<short>(2 * i);
        return chord;
    };
    // Each triple is start, length and chord index; the flags are the same for all the ways.
    auto chordNotes = [](std::initializer_list<std::array<int, 3>> notes)
    {
        std::vector<Row> rows;
        for (const auto& n : notes)
            rows.push_back({n[0], n[1], 0x0001, n[2]});
        return rows;
    };
    struct Case
    {
        int notes;
        // An int, so that the cases 4 and -1 can stand for values outside the known ways.
        int way;
        // Way 1 starts notes 16 ticks apart and ends them together at 1024, so index 2 runs 32 +
        // 992. Way 2 starts them 128 apart and ends them at 2048. Way 3 first plays the 128-tick
        // steps up to 3 x 128 = 384, then starts the chord again there, 16 apart, with 768 for
        // every note.
        std::vector<Row> expected;
    } cases[] = {
        {3, 0, chordNotes({{0, 896, 0}, {0, 896, 1}, {0, 896, 2}})},
        {3, 1, chordNotes({{0, 1024, 0}, {16, 1008, 1}, {32, 992, 2}})},
        {2, 2, chordNotes({{0, 2048, 0}, {128, 1920, 1}})},
        {3, 3,
         chordNotes({{0, 384, 0},
                     {128, 256, 1},
                     {256, 128, 2},
                     {384, 768, 0},
                     {400, 768, 1},
                     {416, 768, 2}})},
        {3, 4, {}},
        {3, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.way);
        BasicChord chord = chordOf(c.notes);
        SongPtr song(CreateChordPreviewSong2(&chord, nullptr, static_cast<ChordPreviewWay>(c.way)));
        ExpectSkeleton(song.get(), "chord", 120.0f);
        EXPECT_EQ(2048, song->TopFragment()->length);
        EXPECT_STREQ("Chromatic", song->TopFragment()->scale.name.String());
        EXPECT_EQ(12, song->TopFragment()->scale.noteCount);
        EXPECT_STREQ("ChdPreviewTrack", song->TrackAt(0)->Name());
        // An unknown way still gets its track and phrase of 2048 ticks, only without notes.
        const PhraseInstance* phrase = song->TrackAt(0)->PhraseAt(0);
        EXPECT_EQ(2048, phrase->def.length);
        ExpectNotes(phrase->def.noteList, c.expected);
    }

    // The arpeggio's notes all end at 2048 up to 16 notes, at 128 x n above.
    for (auto [n, end] : {std::pair{8, 2048}, std::pair{16, 2048}, std::pair{20, 2560}})
    {
        SCOPED_TRACE(n);
        BasicChord chord = chordOf(n);
        SongPtr song(CreateChordPreviewSong2(&chord, nullptr, kChordPreviewArpeggio));
        const PhraseNoteList& notes = song->TrackAt(0)->PhraseAt(0)->def.noteList;
        ASSERT_EQ(n, notes.CountEvents());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(end, notes.EventAt(i).End());
    }
}

TEST(ScalePreview, RisingOctaveFalling)
{
    Scale scale;
    scale.SetTo(2, false); // D major
    Instrument instrument;
    Describe(instrument, "Flute");
    SongPtr song(CreateScalePreviewSong(&scale, 5, &instrument));
    ExpectSkeleton(song.get(), "scale", 120.0f);
    SongFragment* root = song->TopFragment();
    // Seven notes up, the octave and seven down make 15 steps of 128, which is 256 x 7 + 128 =
    // 1920.
    EXPECT_EQ(256 * 7 + 128, root->length);
    EXPECT_STREQ("Major", root->scale.name.String());
    // The root keeps the default scale on 0 and not the D major passed in; the given scale only
    // supplies the pitches of the notes.
    EXPECT_EQ(0, root->scale.BaseNote());
    ExpectDefaultChord(root->chord);
    Track* track = song->TrackAt(0);
    EXPECT_STREQ("SclPreviewTrack", track->Name());
    EXPECT_TRUE(track->sharedInstrument);
    const PhraseInstance* phrase = track->PhraseAt(0);
    EXPECT_EQ(256 * 7 + 128, phrase->def.length);
    // The note byte is the scale's pitch without its octave: 2 up to 13, then 14 = 2 + 12 at the
    // top. The 60 in the semitone byte lifts them to 62 to 74, as the sound test below hears them.
    const int pitches[15] = {2, 4, 6, 7, 9, 11, 13, 14, 13, 11, 9, 7, 6, 4, 2};
    std::vector<Row> expected;
    for (int k = 0; k < 15; ++k)
        expected.push_back({128 * k, 128, 0x0018, pitches[k], 0, 60, 0});
    ExpectNotes(phrase->def.noteList, expected);

    // An empty scale, or none: a silent phrase of 128 ticks.
    Scale empty;
    for (Scale* s : {&empty, static_cast<Scale*>(nullptr)})
    {
        song.reset(CreateScalePreviewSong(s, 0, nullptr));
        // The length rule with zero notes: 256 x 0 + 128 = 128.
        EXPECT_EQ(128, song->TopFragment()->length);
        EXPECT_EQ(0, song->TrackAt(0)->PhraseAt(0)->def.noteList.CountEvents());
        EXPECT_FALSE(song->TrackAt(0)->sharedInstrument);
    }
}

// ---- Bass range ----

TEST(BassRange, ConvertToBassRange)
{
    struct Case
    {
        // The note moves by whole octaves until it lies in low to low + 11. With low 40, 62 falls
        // to 50 and 39 rises to 51, while 41 stays. With low 36, 47 is the last note left alone
        // and 48 already goes to 36; 127 with low 0 is 10 x 12 + 7 and gives 7.
        short note, low, expected;
    } cases[] = {
        {62, 40, 50}, {41, 40, 41}, {40, 40, 40}, {39, 40, 51}, {0, 0, 0},
        {127, 0, 7},  {36, 36, 36}, {47, 36, 47}, {48, 36, 36},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ConvertToBassRange(c.note, c.low)) << c.note << " " << c.low;

    // Every note lands on its pitch class within low .. low + 11.
    for (short low = 0; low < 128; ++low)
    {
        for (short note = 0; note < 128; ++note)
        {
            const short result = ConvertToBassRange(note, low);
            ASSERT_GE(result, low);
            ASSERT_LE(result, low + 11);
            // Twelve neighbouring values hold each pitch class once, so the range and this
            // remainder together allow exactly one result.
            ASSERT_EQ(note % 12, result % 12);
        }
    }
}

// ---- What the previews sound like ----

namespace
{
// Note-on pitches in time order of the song's first track over [0, end).
std::vector<std::pair<int, int>> SoundingNotes(Song* song, int end)
{
    // Rendering comes first, as the event list read below is the one this call fills.
    song->RenderMIDI(0, end, 0, true);
    TAMIDIEventList* list = song->TrackAt(0)->CurrentEventList();
    std::vector<std::pair<int, int>> notes;
    for (int i = 0; i < list->CountEvents(); ++i)
    {
        const auto* event = list->EventAt(i);
        // The mask drops the channel from the status byte, leaving 0x90 for note-on. In MIDI a
        // note-on with velocity 0 ends a note, so it is not counted as sounding.
        if ((event->status & 0xF0) == 0x90 && event->data2 > 0)
            notes.emplace_back(event->time, event->data1);
    }
    // Nothing is sorted here; the comparisons rely on the order in which the event list holds
    // simultaneous notes.
    return notes;
}
} // namespace

// The note tables render to the pitches the previews are meant to play.
TEST(PreviewSound, ChordScaleAndArpeggioRender)
{
    using Notes = std::vector<std::pair<int, int>>;
    BasicChord major = MakeChord({0, 4, 7});
    SongPtr song(CreateChordPreviewSong(&major, 0, nullptr));
    // The chord indices 0, 1 and 2 come out as the real pitches of the triad on 60.
    EXPECT_EQ((Notes{{0, 60}, {0, 64}, {0, 67}}), SoundingNotes(song.get(), 1024));

    Scale scale;
    scale.SetTo(2, false); // D major from D4
    song.reset(CreateScalePreviewSong(&scale, 0, nullptr));
    // The table of the scale preview test with 60 added: 2 becomes 62 and 14 becomes 74.
    const int pitches[15] = {62, 64, 66, 67, 69, 71, 73, 74, 73, 71, 69, 67, 66, 64, 62};
    Notes expected;
    for (int k = 0; k < 15; ++k)
        expected.emplace_back(128 * k, pitches[k]);
    EXPECT_EQ(expected, SoundingNotes(song.get(), 2048));

    BasicChord seventh = MakeChord({0, 4, 7, 10}, 2);
    // Four notes a step of 128 apart take 512 ticks, which is where the strummed repeat begins.
    // Root 2 puts the chord on 62, so its offsets 0, 4, 7 and 10 sound as 62, 66, 69 and 72.
    song.reset(CreateChordPreviewSong2(&seventh, nullptr, kChordPreviewArpeggioThenStrummed));
    EXPECT_EQ(
        (Notes{
            {0, 62}, {128, 66}, {256, 69}, {384, 72}, {512, 62}, {528, 66}, {544, 69}, {560, 72}}),
        SoundingNotes(song.get(), 2048));
}

// The guitar flag makes each chord sound its fingering: exported as a MIDI
// file and read back by mido, every chord's notes are exactly the notes of
// the first fingering the set-up finds for it.
TEST(ProgressionPreview, GuitarFlagSoundsTheFingeredNotes)
{
    auto progression =
        ProgressionOf({MakeChord({0, 4, 7}), MakeChord({0, 4, 7}, 7), MakeChord({0, 3, 7}, 4)});
    Instrument instrument;
    Describe(instrument, "Keys");
    // Both the guitar flag and chordNotes are on: every phrase holds six index notes, and the
    // voicing decides which pitch each of them sounds.
    SongPtr song(CreateProgressionPreviewSong2(progression.get(), nullptr, &instrument, nullptr,
                                               0, 36, true, true, nullptr));
    cantivo_test::TempDir dir;
    const std::string path = dir.Path() + "/guitar.mid";
    ASSERT_EQ(0, song->ExportMIDI(path.c_str(), 0, -1, false, false));
    const cantivo_test::ProcessResult read =
        cantivo_test::RunPython("BaseClasses/MIDIFiles/data/smf_mido.py", {path});
    // The script reports a missing mido with exit code 77. That skips the test, while any other
    // code but 0 is a failure and shows the script's output.
    if (read.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(0, read.exitCode) << read.output;

    // Sounding notes per chord, in order: six notes a chord.
    std::vector<std::set<int>> heard;
    int count = 0;
    for (const std::string& line : cantivo_test::MidoTrackLines(read.output, 1))
    {
        // Lines without a note-on are passed over, as are those with velocity 0, which end a note
        // and would upset the counting in sixes.
        const size_t at = line.find(" note_on ");
        if (at == std::string::npos || line.find("velocity=0") != std::string::npos)
            continue;
        // Every sixth note opens a new set, so notes 0 to 5 belong to the first chord and 6 to 11
        // to the second. This works only as long as each phrase sounds all six of its notes.
        if (count++ % 6 == 0)
            heard.emplace_back();
        // Five characters skip "note=", and stoi stops at the first character that isn't a digit,
        // so the rest of the line does no harm.
        heard.back().insert(std::stoi(line.substr(line.find("note=") + 5)));
    }
    // Fatal, because the loop below takes one set for each of the three chords by index.
    ASSERT_EQ(3u, heard.size()) << read.output;

    const guitar_setup& setup = global_guitar_setup;
    SongFragment* root = song->TopFragment();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // A copy, since rendering the notes fills fields of the chord and the song's own fragment
        // should stay as it is.
        BasicChord chord = root->ChildAt(i)->chord;
        chord.RenderNotes(nullptr);
        TArray<int> notes;
        for (int n = 0; n < chord.renderedCount; n++)
            notes.Add(chord.renderedNotes[n]);
        TArray<guitar_fingering> found;
        // The limits all come from the global set-up, so the search runs under its settings; with
        // others the first fingering could be a different one.
        ASSERT_EQ(0, FindPossibleFingerings2(notes, found, setup, setup.from_fret, setup.to_fret,
                                             setup.max_frets_strech, setup.max_fingers_needed,
                                             setup.sorting, setup.minimum_note_count,
                                             setup.minimum_interval));
        std::set<int> fingered;
        const guitar_fingering& first = found.ItemAt(0);
        // A string with a negative fret is not played. For the others the pitch is the open string
        // plus the fret: a string tuned to 45 and held at fret 3 gives 48.
        for (int s = 0; s < first.count; s++)
            if (first.positions[s].fret >= 0)
                fingered.insert(setup.notes[s] + first.positions[s].fret);
        // Sets merge equal pitches, so six entries show that every string sounds and no two give
        // the same note. Without that, the comparison below could miss a doubled or lost note.
        ASSERT_EQ(6u, fingered.size()) << "a chord of six strings, one note a phrase note";
        EXPECT_EQ(fingered, heard[static_cast<size_t>(i)]);
    }
    // C major on the standard tuning: 0 3 2 0 1 0.
    EXPECT_EQ((std::set<int>{40, 48, 52, 55, 60, 64}), heard[0]);
}
