// Track phrase conversions: absolute notes made relative to the song's
// chords and scales, horizontal splits, joins, phrase containers broken up,
// copies of another track's phrases, drum-map switches and the temporary
// mute.
#include "Track.h"

#include "../Song/SongCoreFixtures.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <vector>

namespace
{

using songcore_test::Note;

// A song of C major chord fragments with one instrument track.
class ConversionSong : public ::testing::Test
{
public:
    // Has to run before Place, because track stays null until then. Each length becomes one chord
    // fragment, so {1024, 1024} gives a song that ends at tick 2048.
    void Build(std::initializer_list<int> lengths)
    {
        songcore_test::BuildLine(song, lengths);
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
    }

    PhraseInstance* Place(int tick, std::initializer_list<Note> notes, int length = 1024)
    {
        PhraseInstance* phrase = songcore_test::AddPhrase(track, tick, notes, length);
        // No rendering runs here, so the rendered list is filled by hand with a copy of the
        // definition's notes. Operations that read what a phrase plays then find the same notes.
        phrase->renderedNotes = phrase->def.noteList;
        return phrase;
    }

    // The pitch a definition note plays now against the song.
    short Sounding(PhraseInstance* phrase, int index)
    {
        return phrase->RenderSingleEvent(&phrase->def.noteList.EventAt(index), false);
    }

    Song song;
    Track* track = nullptr;
};

// Reads the positions in the track's stored order without sorting them, so a comparison also shows
// where in the list a phrase was put.
std::vector<int> Positions(const Track* track)
{
    std::vector<int> out;
    for (int i = 0; i < track->CountPhrases(); i++)
        out.push_back(track->PhraseAt(i)->position);
    return out;
}

} // namespace

// A scale-relative note stores one signed step count from the root at pitch 60, seven steps to the
// octave, and leaves octave and scaleSteps at zero. Pitch 76 is 16 semitones up: one octave (7
// steps) plus E (2 steps), which gives 9. Pitch 59 is one step below the root, so -1.
TEST_F(ConversionSong, ScaleRelativeFoldsOctavesIntoTheNoteValue)
{
    Build({1024, 1024});
    struct Case
    {
        short pitch;
        int noteValue;
    };
    const Case cases[] = {{60, 0}, {62, 1}, {76, 9}, {72, 7}, {48, -7}, {59, -1}, {86, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        PhraseInstance* phrase = Place(0, {{0, 256, c.pitch}});
        // The conversion has to swap the absolute flag for the scale flag without wiping the
        // note's other bits, so two unrelated ones are set first.
        phrase->def.noteList.EventAt(0).flags |= kNoteSelected | kNoteLocked;
        track->ConvertPhraseToScaleRelativeAndApplyOctaveOffset(phrase);
        const PhraseNoteEvent& note = phrase->def.noteList.EventAt(0);
        EXPECT_EQ(c.noteValue, note.noteValue);
        EXPECT_EQ(0, note.octave);
        EXPECT_EQ(0, note.scaleSteps);
        EXPECT_EQ(kNoteScale, note.flags & (kNoteScale | kNoteAbsolute));
        EXPECT_EQ(kNoteSelected | kNoteLocked | kNoteOriginalKept,
                  note.flags & (kNoteSelected | kNoteLocked | kNoteOriginalKept));
        EXPECT_EQ(c.pitch, note.originalNote);
        EXPECT_EQ(c.pitch, Sounding(phrase, 0));
    }
}

TEST_F(ConversionSong, NotesOutsideTheStructure)
{
    Build({1024, 1024});
    // The second note lies past the song's end (2048).
    PhraseInstance* relative = Place(1024, {{0, 256, 64}, {1536, 256, 67}}, 2048);
    // The second note plays at 1024 + 1536 = 2560, beyond both fragments, so there is no chord to
    // relate it to. It keeps its pitch and its absolute flag, while the first note is converted.
    track->ConvertPhraseToRelative(kRelativeChordScaleSteps, relative);
    EXPECT_EQ(0, relative->def.noteList.EventAt(0).flags & kNoteAbsolute);
    EXPECT_EQ(kNoteAbsolute, relative->def.noteList.EventAt(1).flags & kNoteAbsolute);
    EXPECT_EQ(67, relative->def.noteList.EventAt(1).noteValue);

    // The scale conversion uses the nearest fragment instead.
    PhraseInstance* scale = Place(1024, {{0, 256, 64}, {1536, 256, 67}}, 2048);
    track->ConvertPhraseToScaleRelativeAndApplyOctaveOffset(scale);
    EXPECT_EQ(kNoteScale, scale->def.noteList.EventAt(1).flags & (kNoteScale | kNoteAbsolute));
    // G is the fifth note of C major and steps count from zero, so 67 becomes 4.
    EXPECT_EQ(4, scale->def.noteList.EventAt(1).noteValue);
}

// The conversion works the transposition into the notes and then clears it. If the phrase kept its
// +2, the shift would be counted a second time.
TEST_F(ConversionSong, RelativeNotesSoundAsBeforeAndTheTranspositionGoes)
{
    Build({1024, 1024});
    // Absolute notes sound with the transposition: 62 + 2, 65 + 2.
    PhraseInstance* phrase = Place(0, {{0, 256, 62}, {1024, 256, 65}}, 2048);
    phrase->SetTranspose(2, kTransposeInversion, false);
    track->ConvertPhraseToRelative(kRelativeChordScaleSteps, phrase);
    EXPECT_EQ(0, phrase->Transpose());
    EXPECT_EQ(kTransposeSorted, phrase->GetTransposeMode());
    const short expected[] = {64, 67};
    for (int i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& note = phrase->def.noteList.EventAt(i);
        EXPECT_EQ(kNoteChord, note.flags & (kNoteChord | kNoteAbsolute));
        EXPECT_NE(0u, note.flags & kNoteOriginalKept);
        // originalNote holds the pitch that was heard, 62 + 2 = 64, not the 62 written in the
        // definition.
        EXPECT_EQ(expected[i], note.originalNote);
        EXPECT_EQ(expected[i], Sounding(phrase, i));
    }
    EXPECT_EQ(1, phrase->def.noteList.EventAt(0).noteValue); // E of C major
    EXPECT_EQ(2, phrase->def.noteList.EventAt(1).noteValue); // G

    // A generator phrase is left alone.
    PhraseInstance* generated = Place(0, {{0, 256, 62}});
    generated->def.flags |= kPDefGenerated;
    generated->SetTranspose(2, kTransposeInversion, false);
    track->ConvertPhraseToRelative(kRelativeChordScaleSteps, generated);
    EXPECT_EQ(kNoteAbsolute, generated->def.noteList.EventAt(0).flags & kNoteAbsolute);
    EXPECT_EQ(2, generated->Transpose());
}

// With no chord in the second fragment, the notes at 1024 and 1536 have nothing to be relative to
// and stay absolute, while the note at 0 lies in the first fragment and is converted.
TEST_F(ConversionSong, AFragmentWithoutChordStopsTheConversion)
{
    Build({1024, 1024});
    SongFragment* second = song.LocateFragmentByTime(1024, -1);
    ASSERT_NE(nullptr, second);
    second->chord = BasicChord();
    PhraseInstance* phrase = Place(0, {{0, 256, 64}, {1024, 256, 67}, {1536, 256, 60}}, 2048);
    phrase->SetTranspose(3, kTransposeInversion, false);
    track->ConvertPhraseToRelative(kRelativeChordScaleSteps, phrase);
    EXPECT_EQ(0, phrase->def.noteList.EventAt(0).flags & kNoteAbsolute);
    EXPECT_EQ(kNoteAbsolute, phrase->def.noteList.EventAt(1).flags & kNoteAbsolute);
    EXPECT_EQ(kNoteAbsolute, phrase->def.noteList.EventAt(2).flags & kNoteAbsolute);
    // A conversion that stops early also leaves the transposition in place, where a complete one
    // resets it to 0.
    EXPECT_EQ(3, phrase->Transpose());
}

// The signature is corrected in place before the beat is worked out: a numerator of 0 or above 16,
// or a denominator that is no note value, turns both into 4/4. The beat length is then 1024
// divided by the denominator, and the result is the tick's beat number modulo the numerator.
TEST(TrackConversions, ChordAnalysisBeatFollowsTheSignature)
{
    struct Case
    {
        int numerator, denominator, tick;
        int numeratorAfter, denominatorAfter, beatLength, beatInBar;
    };
    // For 7/8 at 1024 a beat is 1024 / 8 = 128 ticks, so the tick is beat 8, and 8 modulo 7 is 1.
    // At -256 in 3/4 the beat is -1, which has to wrap to 2; the plain C++ remainder would stay at
    // -1.
    const Case cases[] = {
        {7, 8, 1024, 7, 8, 128, 1},    // eighth-note beats: bar of 7
        {5, 3, 1024, 4, 4, 256, 0},    // denominator 3 is not a note value
        {0, 4, 512, 4, 4, 256, 2},     //
        {17, 16, 0, 4, 4, 256, 0},     // numerator past 16
        {3, 4, 1024, 3, 4, 256, 1},    //
        {16, 16, 1088, 16, 16, 64, 1}, // 17th sixteenth
        {3, 4, -256, 3, 4, 256, 2},    // before the start: still a beat of a bar
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " at " << c.tick);
        int num = c.numerator;
        int den = c.denominator;
        int beat = 0;
        EXPECT_EQ(c.beatInBar, Track::BeatInBarForSignature(c.tick, &num, &den, &beat));
        EXPECT_EQ(c.numeratorAfter, num);
        EXPECT_EQ(c.denominatorAfter, den);
        EXPECT_EQ(c.beatLength, beat);
    }
}

// Called with a null last argument, the conversion returns -1 and changes neither side: the note
// stays absolute, and the song's chord structure keeps its single entry at the level checked
// below.
TEST_F(ConversionSong, ReplacingMasterTrackChordsIsRefusedWithoutChordAnalysis)
{
    Build({1024});
    PhraseInstance* phrase = Place(0, {{0, 256, 64}});
    EXPECT_EQ(-1, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                      kRelativeChordScaleSteps, phrase, 0, nullptr));
    EXPECT_EQ(kNoteAbsolute, phrase->def.noteList.EventAt(0).flags & kNoteAbsolute);
    EXPECT_EQ(1, song.TopFragment()->ChildAt(0)->ChildAt(0)->CountChildren());
}

// The joined phrase runs from the earliest start to the latest end. Here a covers 512 to 1536 and
// b covers 2048 to 2560, so the length is 2560 - 512 = 2048, and the gap between them becomes
// silence inside the phrase.
TEST_F(ConversionSong, JoinGluesIntoOnePhraseAndDeletesTheOthers)
{
    Build({4096});
    PhraseInstance* a = Place(512, {{0, 256, 60}});
    PhraseInstance* b = Place(2048, {{128, 256, 67}}, 512);
    a->def.flags |= kPDefGenerated; // made plain first
    TList<PhraseInstance*> one;
    one.AddItem(a);
    EXPECT_EQ(nullptr, track->JoinPhrases(one));

    TList<PhraseInstance*> list;
    // The later phrase comes first in the list, so the start and the note order have to come from
    // the positions, not from the order of the list.
    list.AddItem(b);
    list.AddItem(a);
    PhraseInstance* joined = track->JoinPhrases(list);
    ASSERT_NE(nullptr, joined);
    ASSERT_EQ(1, track->CountPhrases());
    EXPECT_EQ(joined, track->PhraseAt(0));
    EXPECT_EQ(512, joined->position);
    EXPECT_EQ(2048, joined->Length());
    EXPECT_EQ(2048, joined->def.noteList.phraseLength);
    EXPECT_EQ("Glued", std::string(joined->def.name.String()));
    EXPECT_EQ(0u, joined->def.flags & kPDefGenerated);
    ASSERT_EQ(2, joined->def.noteList.CountEvents());
    EXPECT_EQ(0, joined->def.noteList.EventAt(0).start);
    EXPECT_EQ(60, joined->def.noteList.EventAt(0).noteValue);
    // A note is shifted by the distance from the joined start to its old phrase, 2048 - 512 =
    // 1536, on top of its own start of 128.
    EXPECT_EQ(1536 + 128, joined->def.noteList.EventAt(1).start);
    EXPECT_EQ(67, joined->def.noteList.EventAt(1).noteValue);
    EXPECT_EQ(kNoteAbsolute, joined->def.noteList.EventAt(1).flags & kNoteAbsolute);
}

// The search for the earliest start must not begin from a fixed cap such as one million, or the
// cap would win over both phrases. The end is 2001024 + 1024 = 2002048, which makes the length
// 2048.
TEST_F(ConversionSong, JoinFindsTheStartPastAMillionTicks)
{
    Build({2100000});
    PhraseInstance* a = Place(2000000, {{0, 256, 60}});
    PhraseInstance* b = Place(2001024, {{0, 256, 62}});
    TList<PhraseInstance*> list;
    list.AddItem(a);
    list.AddItem(b);
    PhraseInstance* joined = track->JoinPhrases(list);
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ(2000000, joined->position);
    EXPECT_EQ(2048, joined->Length());
}

// Phrases with different relative modes are joined without turning their notes back into absolute
// ones. The result has a single mode, and the pitches must come out unchanged under it.
TEST_F(ConversionSong, JoinOfRelativePhrasesStaysRelative)
{
    Build({1024, 1024});
    PhraseInstance* a = Place(0, {{0, 256, 64}});
    PhraseInstance* b = Place(1024, {{0, 256, 67}});
    a->relativeMode = kRelativeChordSemitones;
    track->ConvertPhraseToRelative(kRelativeChordSemitones, a);
    b->relativeMode = kRelativeChord;
    track->ConvertPhraseToRelative(kRelativeChord, b);
    TList<PhraseInstance*> list;
    list.AddItem(a);
    list.AddItem(b);
    PhraseInstance* joined = track->JoinPhrases(list);
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ(kRelativeChord, joined->relativeMode); // the last relative phrase's
    ASSERT_EQ(2, joined->def.noteList.CountEvents());
    for (int i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, joined->def.noteList.EventAt(i).flags & kNoteAbsolute);
    }
    EXPECT_EQ(64, Sounding(joined, 0));
    EXPECT_EQ(67, Sounding(joined, 1));
}

// Notes above the cut move to a new phrase at the same position and the original keeps the rest: a
// cut at 66 sends 72 up and leaves 60. The two phrases overlap, which is why 1024 shows up twice.
TEST_F(ConversionSong, HorizontalSplitAddsTheUpperPart)
{
    Build({2048});
    PhraseInstance* phrase = Place(1024, {{0, 256, 60}, {256, 256, 72}});
    PhraseInstance* upper = track->SplitPhraseHorizontally(phrase, 66);
    ASSERT_NE(nullptr, upper);
    EXPECT_EQ((std::vector<int>{1024, 1024}), Positions(track));
    EXPECT_TRUE(track->HasPhrase(upper));
    ASSERT_EQ(1, upper->def.noteList.CountEvents());
    EXPECT_EQ(72, upper->def.noteList.EventAt(0).renderedNote);
    ASSERT_EQ(1, phrase->def.noteList.CountEvents());
    EXPECT_EQ(60, phrase->def.noteList.EventAt(0).renderedNote);

    // Routing phrases are never split; nor is a cut at the lowest note.
    PhraseInstance* routed = Place(0, {{0, 256, 60}, {256, 256, 72}});
    routed->def.flags |= kPDefRouting;
    EXPECT_EQ(nullptr, track->SplitPhraseHorizontally(routed, 66));
    // After the first split this phrase holds just the note 60. A cut there would leave nothing
    // below it, so the call returns null and adds no phrase.
    EXPECT_EQ(nullptr, track->SplitPhraseHorizontally(phrase, 60));
    EXPECT_EQ(3, track->CountPhrases());
}

TEST_F(ConversionSong, ContainerSectionsMoveOntoTheTrack)
{
    Build({4096});
    PhraseInstance* container = Place(2048, {{0, 256, 60}});
    PhraseInstance* plain = Place(0, {{0, 256, 60}});
    auto* generator = new PhraseController();
    generator->flags = PCF_CONTAINER;
    generator->subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
    generator->subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
    for (int at : {0, 512})
    {
        auto* section = new PhraseInstance(nullptr);
        section->position = at;
        generator->subphrase_instances->AddItem(section);
    }
    container->def.controller = generator;

    track->BreakUpPhraseContainer(plain); // not a container: stays
    EXPECT_EQ(2, track->CountPhrases());
    track->BreakUpPhraseContainer(container);
    EXPECT_FALSE(track->HasPhrase(container));
    // The section positions are used as they stand: 0 and 512 are not shifted by the container's
    // 2048. The other 0 belongs to plain, which stays.
    EXPECT_EQ((std::vector<int>{0, 0, 512}), Positions(track));
    for (int i = 0; i < track->CountPhrases(); i++)
        EXPECT_EQ(track, track->PhraseAt(i)->GetTrack());
}

TEST_F(ConversionSong, ClonePhrasesAppendsCopiesInSourceOrder)
{
    Build({8192});
    auto* source = new Track(kTrackInstrument, 2, nullptr, &song, false);
    song.AddTrack(source);
    PhraseInstance* first = songcore_test::AddPhrase(source, 0, {{0, 256, 60}});
    PhraseInstance* second = songcore_test::AddPhrase(source, 2048, {{0, 256, 62}});
    first->renderedNotes = first->def.noteList;
    // The rendered note now differs from the definition, 70 against 60, so the value found in a
    // copy tells which list it came from.
    first->renderedNotes.EventAt(0).noteValue = 70; // rendered differently
    second->renderedNotes = second->def.noteList;
    Place(4096, {{0, 256, 50}});

    track->ClonePhrases(source);
    // Appended, not sorted.
    EXPECT_EQ((std::vector<int>{4096, 0, 2048}), Positions(track));
    EXPECT_EQ(track, track->PhraseAt(1)->GetTrack());
    EXPECT_NE(first, track->PhraseAt(1));
    EXPECT_EQ(60, track->PhraseAt(1)->def.noteList.EventAt(0).noteValue);

    // From a ghost track the copies take what the source's phrases play.
    auto* other = new Track(kTrackInstrument, 3, nullptr, &song, false);
    song.AddTrack(other);
    source->ghostSource = track;
    // Because source now has a ghostSource, the copy's definition is filled from the rendered
    // notes and holds 70 instead of 60.
    other->ClonePhrases(source);
    ASSERT_EQ(2, other->CountPhrases());
    EXPECT_EQ(70, other->PhraseAt(0)->def.noteList.EventAt(0).noteValue);
}

TEST_F(ConversionSong, SelectedPhrasesWithOrWithoutLinkedOnes)
{
    Build({8192});
    PhraseInstance* a = Place(0, {{0, 256, 60}});
    PhraseInstance* b = Place(1024, {{0, 256, 60}});
    Place(2048, {{0, 256, 60}});
    a->selected = true;
    b->selected = true;
    // A phrase with a ghostSource counts as linked, and the second argument of
    // GetAllSelectedPhrases decides whether it is reported. The third phrase is not selected and
    // stays out of both lists.
    b->ghostSource = a;
    TList<PhraseInstance*> all;
    track->GetAllSelectedPhrases(&all, true);
    EXPECT_EQ(2, all.CountItems());
    TList<PhraseInstance*> originals;
    track->GetAllSelectedPhrases(&originals, false);
    ASSERT_EQ(1, originals.CountItems());
    EXPECT_EQ(a, originals.ItemAt(0));
}

// Both maps name the same drum but on different notes, 38 and 40. With the global switch on,
// changing the map rewrites the phrase's note so that it still hits that drum; with it off, the
// note stays 38.
TEST_F(ConversionSong, DrumMapSwitchConvertsPhrasesOnlyWhenAsked)
{
    Build({4096});
    drummap oldMap;
    oldMap.AddEntry("Snare Drum", 38, 1);
    drummap newMap;
    newMap.SetName("New Kit");
    newMap.AddEntry("Snare Drum", 40, 1);

    for (bool convert : {false, true})
    {
        SCOPED_TRACE(convert);
        // The previous round left the new map on the track, so the old one has to be put back, or
        // the second switch would have no old map to convert from.
        track->drumMap = oldMap;
        PhraseInstance* phrase = Place(0, {{0, 128, 38}});
        // The switch is global, so it is set right before the call and cleared right after; left
        // on, it would carry over into other tests.
        track_convert_phrases_for_drummap_change = convert;
        track->SetDrumMap(&newMap);
        track_convert_phrases_for_drummap_change = false;
        EXPECT_EQ(convert ? 40 : 38, phrase->def.noteList.EventAt(0).noteValue);
        EXPECT_STREQ("New Kit", track->drumMap.name);
        ASSERT_EQ(1, track->drumMap.entries.CountItems());
        EXPECT_EQ(newMap.entries.ItemAt(0), track->drumMap.entries.ItemAt(0)); // shared
        EXPECT_EQ(0, track->drumMap.NoteToShownIndex(40));
    }
}

// Saving records whether the track was silent, then mutes it and drops its solo. Restoring has to
// bring back both flags as they were, in whatever combination.
TEST(TrackConversions, MuteAndSoloAreSavedAndRestored)
{
    struct Case
    {
        const char* what;
        int id;
        bool mute, solo, otherSolo;
        // True when the track was muted itself or silenced by another track's solo. The metronome
        // is exempt from the second rule but not from the first.
        bool wasSilent;
    };
    const Case cases[] = {
        {"soloed", 1, false, true, false, false},
        {"muted", 1, true, false, false, true},
        {"another soloed", 1, false, false, true, true},
        {"metronome, another soloed", Track::kMetronomeID, false, false, true, false},
        {"muted metronome, another soloed", Track::kMetronomeID, true, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Song song;
        auto* track = new Track(kTrackInstrument, c.id, nullptr, &song, false);
        auto* other = new Track(kTrackInstrument, 7, nullptr, &song, false);
        // Both tracks have to be in the song's list, since the solo of the other one can only be
        // found through the song.
        song.tracks.AddItem(track);
        song.tracks.AddItem(other);
        track->mute = c.mute;
        track->solo = c.solo;
        other->solo = c.otherSolo;

        track->SaveMuteSoloAndMuteTrack();
        EXPECT_EQ(c.wasSilent, track->savedWasSilent);
        EXPECT_TRUE(track->IsMutedWhenNotInSolo());
        EXPECT_FALSE(track->IsSolo());
        track->RestoreSavedMuteSolo();
        EXPECT_EQ(c.mute, track->IsMutedWhenNotInSolo());
        EXPECT_EQ(c.solo, track->IsSolo());
    }
}
