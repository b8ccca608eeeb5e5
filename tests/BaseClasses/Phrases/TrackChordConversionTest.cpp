// An imported phrase becomes chords in the song's structure and notes
// relative to them. The input is an ABC tune with chord symbols, turned into
// a Standard MIDI File by abc2midi at test time and read with PMIDIFileInfo:
// the melody and abc2midi's block chords together form one absolute phrase.
// Whatever chords the analysis writes, the converted phrase must sound as
// the imported one did, note for note.
#include "Track.h"

#include "../Song/SongCoreFixtures.h"
#include "../MIDIFiles/AbcTunes.h"
#include "../Theory/ScaleTestSupport.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// Eight bars in C with one chord a bar (block chords from abc2midi's "c4").
const char* const kEightBars = "X:1\nT:Eight Bars\nM:4/4\nL:1/8\nQ:1/4=100\nK:C\n"
                               "%%MIDI gchord c4\n"
                               "\"C\"E2 G2 c2 G2|\"F\"A2 c2 f2 c2|\"G7\"B2 d2 f2 d2|"
                               "\"C\"c2 G2 E2 C2|\"Am\"A2 c2 e2 c2|\"Dm\"d2 f2 a2 f2|"
                               "\"G\"g2 d2 B2 G2|\"C\"c8|\n";
// Root pitch class of each bar's symbol.
const int kEightBarRoots[] = {0, 5, 7, 0, 9, 2, 7, 0};

using Note = abc_test::TuneNote;

std::vector<Note> TuneNotes(const char* tune)
{
    std::vector<Note> notes = abc_test::TuneNotes(tune);
    std::sort(notes.begin(), notes.end());
    // abc2midi plays the first chord of its accompaniment twice over; the
    // renderer sounds a pitch once at a time, so the copies are dropped.
    notes.erase(std::unique(notes.begin(), notes.end(),
                            [](const Note& a, const Note& b) {
                                return std::get<0>(a) == std::get<0>(b) &&
                                       std::get<2>(a) == std::get<2>(b);
                            }),
                notes.end());
    return notes;
}

PhraseInstance* MakePhrase(const std::vector<Note>& notes, int length)
{
    auto* phrase = new PhraseInstance(nullptr);
    phrase->SetLength(length);
    phrase->def.length = length;
    phrase->def.noteList.phraseLength = length;
    for (const auto& [start, noteLength, pitch] : notes)
        phrase->def.noteList.AddEvent(PhraseNoteEvent(start, noteLength, pitch, 100));
    return phrase;
}

// The song of the imported phrase: one line of C major bars under the
// signature.
class ChordConversion : public ::testing::Test
{
public:
    // A fresh song of bars bars of the signature.
    void Build(int bars, Signature signature = Signature(4, 4))
    {
        song = std::make_unique<Song>();
        const int bar = signature.numerator * (1024 / signature.denominator);
        songcore_test::BuildLine(*song, {bars * bar});
        song->TopFragment()->signature = signature;
        song->MakeStructureDirty();
        song->Consolidate();
        track = new Track(kTrackInstrument, 1, nullptr, song.get(), false);
        song->AddTrack(track);
    }

    PhraseInstance* Place(const std::vector<Note>& notes, int position, int length)
    {
        PhraseInstance* phrase = MakePhrase(notes, length);
        EXPECT_TRUE(track->AddPhrase(phrase, position));
        return phrase;
    }

    // The chord fragments of the song's only line.
    std::vector<SongFragment*> ChordFragments()
    {
        song->Consolidate();
        std::vector<SongFragment*> out;
        SongFragment* line = song->TopFragment()->ChildAt(0)->ChildAt(0);
        for (int i = 0; i < line->CountChildren(); i++)
            out.push_back(line->ChildAt(i));
        return out;
    }

    // Each definition note rendered against the song, and the track's own
    // render: both must give the imported pitches in order.
    void ExpectSoundsAs(PhraseInstance* phrase, const std::vector<Note>& notes)
    {
        ASSERT_EQ(notes.size(), static_cast<size_t>(phrase->def.noteList.CountEvents()));
        for (int i = 0; i < phrase->def.noteList.CountEvents(); i++)
        {
            PhraseNoteEvent& note = phrase->def.noteList.EventAt(i);
            SCOPED_TRACE(testing::Message() << "note " << i << " at " << note.start);
            EXPECT_EQ(0u, note.flags & kNoteAbsolute);
            EXPECT_EQ(std::get<2>(notes[i]), phrase->RenderSingleEvent(&note, false));
        }
        track->InvalidatePhrases(0, Track::kWholeTrackEnd, false);
        track->RenderPhrasesV5();
        std::vector<std::pair<int, short>> heard, expected;
        for (const PhraseNoteEvent& note : phrase->renderedNotes.events)
            heard.emplace_back(note.start, note.renderedNote);
        for (const auto& [start, length, pitch] : notes)
            expected.emplace_back(start, pitch);
        std::sort(heard.begin(), heard.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, heard);
    }

    scale_test::FactoryDatabases databases;
    std::unique_ptr<Song> song;
    Track* track = nullptr;
};

} // namespace

TEST_F(ChordConversion, ImportedTuneBecomesChordsAndRelativeNotes)
{
    const std::vector<Note> notes = TuneNotes(kEightBars);
    // 29 melody notes, seven triads and one four-note G7.
    ASSERT_EQ(29u + 7 * 3 + 4, notes.size());
    Build(8);
    PhraseInstance* phrase = Place(notes, 0, 8 * 1024);
    ASSERT_EQ(0, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                     kRelativeChordScaleSteps, phrase, 0, &databases.Chords()));

    // One chord a bar, each with its symbol's root, where one C major
    // fragment stood.
    const std::vector<SongFragment*> chords = ChordFragments();
    ASSERT_EQ(8u, chords.size());
    for (int bar = 0; bar < 8; bar++)
    {
        SCOPED_TRACE(testing::Message() << "bar " << bar);
        EXPECT_EQ(bar * 1024, chords[bar]->position);
        EXPECT_EQ(1024, chords[bar]->length);
        EXPECT_EQ(kEightBarRoots[bar], chords[bar]->chord.root % 12);
    }
    EXPECT_EQ(0, phrase->Transpose());
    EXPECT_EQ(0, phrase->position);
    ExpectSoundsAs(phrase, notes);
}

TEST_F(ChordConversion, PhraseOffTheBarStartsItsChordsWhereItStands)
{
    // The same tune from beat 3 of a bar, so that its chords change in the
    // middle of the song's bars, and from between two beats: the chords move
    // with the phrase and the notes still sound as imported.
    const std::vector<Note> notes = TuneNotes(kEightBars);
    for (int position : {512, 1024 + 160})
    {
        SCOPED_TRACE(position);
        Build(12);
        PhraseInstance* phrase = Place(notes, position, 8 * 1024);
        ASSERT_EQ(0, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                         kRelativeChordScaleSteps, phrase, 0, &databases.Chords()));
        EXPECT_EQ(position, phrase->position);
        // The F of the second four beats is in force under its notes.
        const BasicChord* second = song->ChordAt(position + 1024 + 128);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(5, second->root % 12);
        EXPECT_GT(ChordFragments().size(), 1u);
        ExpectSoundsAs(phrase, notes);
    }
}

TEST_F(ChordConversion, EighthNoteBarsPlaceTheChordsOnTheirBeat)
{
    // A 6/8 tune whose three-eighth pickup fills the end of the song's
    // first bar: its chords change on the song's barlines.
    const char* const tune = "X:1\nT:Six Eight\nM:6/8\nL:1/8\nQ:3/8=60\nK:C\n"
                             "%%MIDI gchord c6\n"
                             "CEG|\"C\"c2e g2e|\"F\"f2a c'2a|\"G\"g2b d'2b|\"C\"c'3 z3|"
                             "\"Am\"a2c' e'2c'|\"Dm\"d2f a2f|\"G\"g2B d2B|\"C\"c6|\n";
    const std::vector<Note> notes = TuneNotes(tune);
    Build(9, Signature(6, 8));
    PhraseInstance* phrase = Place(notes, 384, 384 + 8 * 768);
    ASSERT_EQ(0, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                     kRelativeChordScaleSteps, phrase, 0, &databases.Chords()));
    for (int bar = 1; bar <= 8; bar++)
    {
        SCOPED_TRACE(testing::Message() << "bar " << bar);
        for (int tick : {bar * 768 + 64, bar * 768 + 768 - 64})
        {
            const BasicChord* chord = song->ChordAt(tick);
            ASSERT_NE(nullptr, chord);
            EXPECT_EQ(kEightBarRoots[bar - 1], chord->root % 12) << "at " << tick;
        }
    }
    ExpectSoundsAs(phrase, notes);
}

TEST_F(ChordConversion, SongConversionMatchesTheTrackConversion)
{
    const std::vector<Note> notes = TuneNotes(kEightBars);
    PhraseInstance* source = MakePhrase(notes, 8 * 1024);
    source->def.name = "Imported";
    PhraseDef converted;
    Song::ConvertAbsolutePhraseToRelative(&source->def, &converted, true);

    // The track conversion in a song like the one the song conversion
    // builds for itself: C major, 4/4, one fragment as long as the phrase.
    Build(8);
    PhraseInstance* placed = Place(notes, 0, 8 * 1024);
    ASSERT_EQ(0, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                     kRelativeChordScaleSteps, placed, 0, &databases.Chords()));

    EXPECT_STREQ("Imported", converted.name.String());
    ASSERT_EQ(placed->def.noteList.CountEvents(), converted.noteList.CountEvents());
    for (int i = 0; i < converted.noteList.CountEvents(); i++)
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& got = converted.noteList.EventAt(i);
        const PhraseNoteEvent& want = placed->def.noteList.EventAt(i);
        EXPECT_EQ(want.flags, got.flags);
        EXPECT_EQ(0u, got.flags & kNoteAbsolute);
        EXPECT_EQ(want.noteValue, got.noteValue);
        EXPECT_EQ(want.octave, got.octave);
        EXPECT_EQ(want.scaleSteps, got.scaleSteps);
        EXPECT_EQ(want.semitoneOffset, got.semitoneOffset);
        EXPECT_EQ(want.originalNote, got.originalNote);
    }
    // The source is left absolute.
    EXPECT_EQ(kNoteAbsolute, source->def.noteList.EventAt(0).flags & kNoteAbsolute);
    delete source;
}

TEST_F(ChordConversion, BadPhrasesEndBounded)
{
    // Each case: the call returns, the song keeps a chord over its whole
    // length, and every note the song covers sounds as before.
    struct Case
    {
        const char* what;
        int position;
        int length;
        std::vector<Note> notes;
    };
    const Case cases[] = {
        {"no notes", 0, 1024, {}},
        {"before the song", -2048, 4096, {{0, 256, 60}, {1024, 256, 64}, {2304, 512, 67}}},
        {"a million ticks",
         0,
         1000000,
         {{0, 256, 60}, {256, 256, 64}, {512, 256, 67}, {999000, 512, 65}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Build(4);
        PhraseInstance* phrase = Place(c.notes, c.position, c.length);
        EXPECT_EQ(0, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                         kRelativeChordScaleSteps, phrase, 0, &databases.Chords()));
        song->Consolidate();
        EXPECT_EQ(4 * 1024, song->TopFragment()->length);
        for (int i = 0; i < phrase->def.noteList.CountEvents(); i++)
        {
            PhraseNoteEvent& note = phrase->def.noteList.EventAt(i);
            const int64_t time = static_cast<int64_t>(c.position) + note.start;
            if (time < 0 || time >= 4 * 1024)
                continue;
            SCOPED_TRACE(i);
            EXPECT_EQ(std::get<2>(c.notes[i]), phrase->RenderSingleEvent(&note, false));
        }
    }
    // Without a chord database nothing changes.
    Build(1);
    PhraseInstance* phrase = Place({{0, 256, 64}}, 0, 1024);
    EXPECT_EQ(-1, track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                      kRelativeChordScaleSteps, phrase, 0, nullptr));
    EXPECT_EQ(kNoteAbsolute, phrase->def.noteList.EventAt(0).flags & kNoteAbsolute);
}
