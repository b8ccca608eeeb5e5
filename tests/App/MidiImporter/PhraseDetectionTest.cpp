// Phrase detection of imported tracks: beat regions, bar grouping, short
// regions absorbed by a neighbour, naming and numbering; the note-set
// comparison and its helpers.
#include "MidiImportContext.h"

#include "../../BaseClasses/Song/SongCoreFixtures.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using songcore_test::Note;

struct Span
{
    int position;
    int length;
    bool operator==(const Span& other) const
    {
        return position == other.position && length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Span& span)
{
    return out << "{" << span.position << ", " << span.length << "}";
}

// A song of 16 bars in the given signature with one named track.
class PhraseDetection : public ::testing::Test
{
public:
    void Build(Signature signature = Signature(4, 4), const char* name = "Lead")
    {
        songcore_test::BuildLine(song, {16384});
        song.TopFragment()->signature = signature;
        song.MakeStructureDirty();
        song.Consolidate();
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
        track->SetName(name);
    }

    std::vector<Span> Spans() const
    {
        std::vector<Span> out;
        for (int i = 0; i < track->CountPhrases(); i++)
            out.push_back({track->PhraseAt(i)->position, track->PhraseAt(i)->Length()});
        return out;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < track->CountPhrases(); i++)
            out.push_back(track->PhraseAt(i)->def.name.String());
        return out;
    }

    Song song;
    Track* track = nullptr;
};

std::initializer_list<Note> FourQuarters()
{
    static const std::initializer_list<Note> notes = {
        {0, 256, 60}, {256, 256, 62}, {512, 256, 64}, {768, 256, 65}};
    return notes;
}

} // namespace

TEST_F(PhraseDetection, FourQuartersBecomeOneBarPhraseNamedAfterTheTrack)
{
    Build();
    songcore_test::AddPhrase(track, 0, FourQuarters(), 4096);
    AnalysePhrases(track, Signature(4, 4), 0, 4096);

    ASSERT_EQ((std::vector<Span>{{0, 1024}}), Spans());
    EXPECT_EQ((std::vector<std::string>{"Lead 1"}), Names());
    const PhraseInstance* phrase = track->PhraseAt(0);
    ASSERT_EQ(4, phrase->def.noteList.CountEvents());
    EXPECT_EQ(1024, phrase->def.length);
    EXPECT_EQ(1024, phrase->def.noteList.phraseLength);
    EXPECT_EQ(768, phrase->def.noteList.EventAt(3).start);
}

TEST_F(PhraseDetection, RegionsCutAtBeatsWithoutCrossingNotesAndGroupedByBar)
{
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::vector<Span> expected;
    };
    const Case cases[] = {
        // A half note crossing beat 2 and a quarter on beat 3: one bar.
        {"half and quarter", {{0, 512, 60}, {512, 256, 62}}, {{0, 768}}},
        // Notes that sound across beats one after the other keep the region
        // open to the beat after the last of them ends.
        {"chained crossings", {{0, 1100, 60}, {1000, 2000, 62}}, {{0, 3072}}},
        // Bar 0 full, one short note on beat 1 of bar 1, bar 2 full: the short
        // region follows the previous (gap 0) rather than the next (gap 896).
        {"short joins previous",
         {{0, 256, 60},
          {256, 256, 62},
          {512, 256, 64},
          {768, 256, 65},
          {1024, 128, 67},
          {2048, 256, 60},
          {2304, 256, 62},
          {2560, 256, 64},
          {2816, 256, 65}},
         {{0, 1280}, {2048, 1024}}},
        // The previous region ends at 768 and the short note comes at 1536:
        // the next region (gap 384) is nearer, so it joins the short one.
        {"next joins short",
         {{0, 256, 60},
          {256, 512, 62},
          {1536, 128, 67},
          {2048, 256, 60},
          {2304, 256, 62},
          {2560, 256, 64},
          {2816, 256, 65}},
         {{0, 768}, {1536, 1536}}},
        // A two-bar previous region takes no short neighbour: the next one is
        // merged into the short region.
        {"previous of two bars",
         {{0, 1280, 60},
          {1024, 1024, 62},
          {2560, 128, 67},
          {3072, 256, 60},
          {3328, 256, 62},
          {3584, 256, 64},
          {3840, 256, 65}},
         {{0, 2048}, {2560, 1536}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Song local;
        songcore_test::BuildLine(local, {16384});
        track = new Track(kTrackInstrument, 1, nullptr, &local, false);
        local.AddTrack(track);
        auto* instance = new PhraseInstance(nullptr);
        instance->length = 8192;
        instance->def.length = 8192;
        for (const Note& note : c.notes)
            instance->def.noteList.AddEvent(
                PhraseNoteEvent(note.start, note.length, note.pitch, 100));
        track->AddPhrase(instance, 0);
        AnalysePhrases(track, Signature(4, 4), 0, 8192);
        EXPECT_EQ(c.expected, Spans());
        int notes = 0;
        for (int i = 0; i < track->CountPhrases(); i++)
            notes += track->PhraseAt(i)->def.noteList.CountEvents();
        EXPECT_EQ(static_cast<int>(c.notes.size()), notes);
    }
}

TEST_F(PhraseDetection, InvalidSignatureTakesTheSongsSignature)
{
    // Six quarters: bars of 3/4 give two phrases; in 4/4 the 512-tick rest
    // of the second bar would be absorbed into one.
    Build(Signature(3, 4));
    songcore_test::AddPhrase(track, 0,
                             {{0, 256, 60},
                              {256, 256, 62},
                              {512, 256, 64},
                              {768, 256, 65},
                              {1024, 256, 67},
                              {1280, 256, 69}},
                             4096);
    AnalysePhrases(track, Signature(0, 4), 0, 4096);
    EXPECT_EQ((std::vector<Span>{{0, 768}, {768, 768}}), Spans());
}

TEST_F(PhraseDetection, EmptyNameGivesMidiAndNumbersFollowEarlierPhrases)
{
    Build(Signature(4, 4), "");
    songcore_test::AddPhrase(track, 0, FourQuarters(), 1024);
    songcore_test::AddPhrase(track, 2048, FourQuarters(), 1024);
    songcore_test::AddPhrase(track, 4096, FourQuarters(), 1024);
    AnalysePhrases(track, Signature(4, 4), 2048, 8192);

    EXPECT_EQ((std::vector<Span>{{0, 1024}, {2048, 1024}, {4096, 1024}}), Spans());
    // The phrase before from keeps its old name; the new ones count on.
    EXPECT_EQ("", Names()[0]);
    EXPECT_EQ("MIDI 2", Names()[1]);
    EXPECT_EQ("MIDI 3", Names()[2]);
}

TEST_F(PhraseDetection, FromSongRunsPerPartAndNothingWithoutSong)
{
    songcore_test::BuildParts(song, {{{1024}, {1024}}, {{1024}, {1024}}});
    track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    track->SetName("Bass");
    songcore_test::AddPhrase(track, 0, {{0, 256, 40}}, 2048);
    songcore_test::AddPhrase(track, 2048, {{0, 256, 43}, {256, 256, 45}}, 2048);
    ASSERT_EQ(2, track->CountPhrases());

    AnalysePhrasesFromSong(track, nullptr);
    ASSERT_EQ((std::vector<Span>{{0, 2048}, {2048, 2048}}), Spans());

    // Each part is cut on its own: the lone note of part 1 stays a phrase of
    // its own beat, and the two quarters of part 2 one phrase numbered 2.
    AnalysePhrasesFromSong(track, &song);
    EXPECT_EQ((std::vector<Span>{{0, 256}, {2048, 512}}), Spans());
    EXPECT_EQ((std::vector<std::string>{"Bass 1", "Bass 2"}), Names());
}

TEST(PhraseMatching, AtfedesIsOverlapOfHalfOpenSpans)
{
    struct Case
    {
        int a, b, c, d;
        bool expected;
    };
    const Case cases[] = {
        {0, 10, 5, 20, true},   {0, 10, 10, 20, false}, {5, 8, 0, 10, true},
        {10, 20, 0, 10, false}, {0, 0, 0, 5, true},     {3, 4, 0, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        EXPECT_EQ(c.expected, ATFEDES(c.a, c.b, c.c, c.d));
    }
}

TEST(PhraseMatching, SameNoteParametersCodes)
{
    const auto chord = [](int index, int steps, int semitones, int octave)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(0, 256, index, steps, semitones, octave);
        return note;
    };
    const auto scale = [](int degree, int semitones, int octave)
    {
        PhraseNoteEvent note;
        note.InitAsScaleNote(0, 256, degree, semitones, octave);
        return note;
    };
    const auto bass = [](int steps, int octave)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(0, 256, 0, steps, 0, octave);
        note.flags = kNoteBass;
        return note;
    };
    const auto absolute = [](short pitch) { return PhraseNoteEvent(0, 256, pitch, 100); };

    struct Case
    {
        const char* what;
        PhraseNoteEvent e1;
        PhraseNoteEvent e2;
        bool same;
        int code;
    };
    const Case cases[] = {
        {"chord equal", chord(1, 0, 0, 0), chord(1, 0, 0, 0), true, 0},
        {"chord other index", chord(1, 0, 0, 0), chord(2, 0, 0, 0), false, 4},
        {"chord against scale", chord(1, 0, 0, 0), scale(1, 0, 0), false, 4},
        {"chord steps", chord(1, 1, 0, 0), chord(1, 0, 0, 0), false, 1},
        {"chord semitones", chord(1, 0, 1, 0), chord(1, 0, 0, 0), false, 1},
        {"chord octave", chord(1, 0, 0, 1), chord(1, 0, 0, 0), false, 2},
        {"chord both", chord(1, 1, 0, 1), chord(1, 0, 0, 0), false, 3},
        {"scale equal", scale(3, 0, 0), scale(3, 0, 0), true, 0},
        {"scale octave", scale(3, 0, 1), scale(3, 0, 0), false, 2},
        {"scale against absolute", scale(3, 0, 0), absolute(64), false, 4},
        // A bass note ignores the index and sets bit 1 for an equal octave.
        {"bass equal", bass(0, 0), bass(0, 0), true, 0},
        {"bass steps, same octave", bass(1, 0), bass(0, 0), false, 3},
        {"bass octave only", bass(0, 1), bass(0, 0), false, 0},
        {"bass against chord", bass(0, 0), chord(0, 0, 0, 0), false, 4},
        {"absolute equal", absolute(64), absolute(64), true, 0},
        {"absolute other", absolute(64), absolute(65), false, 0},
        {"absolute against chord", absolute(64), chord(1, 0, 0, 0), false, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseNoteEvent e1 = c.e1;
        PhraseNoteEvent e2 = c.e2;
        int code = -1;
        EXPECT_EQ(c.same, SameNoteParameters(&e1, &e2, &code));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.same, SameNoteParameters(&e1, &e2, nullptr));
    }
}

TEST(PhraseMatching, MatchPhraseIdenticalSimilarAndDifferent)
{
    // Bar 0 and bar 1 hold the same four notes; bar 2 lengthens one note; bar
    // 3 holds other pitches at other times.
    PhraseDef def;
    const short pitches[4] = {60, 62, 64, 65};
    for (int bar = 0; bar < 4; bar++)
    {
        for (int i = 0; i < 4; i++)
        {
            short pitch = pitches[i];
            int start = bar * 1024 + i * 256;
            int length = 128;
            if (bar == 2 && i == 3)
                length = 200;
            if (bar == 3)
            {
                pitch = static_cast<short>(40 + i);
                start += 100;
            }
            def.noteList.AddEvent(PhraseNoteEvent(start, length, pitch, 100));
        }
    }
    const auto set = [](int bar)
    {
        TArray<int> out;
        for (int i = 0; i < 4; i++)
            out.AddItem(bar * 4 + i);
        return out;
    };
    TArray<int> a = set(0);
    TArray<int> self = set(0);
    EXPECT_EQ(1, MatchPhrase(&def, a, 0, self, 0));
    TArray<int> same = set(1);
    EXPECT_EQ(1, MatchPhrase(&def, a, 0, same, 1024));
    // The sets come back without marks.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(i, a.ItemAt(i));
    TArray<int> oneChanged = set(2);
    EXPECT_EQ(2, MatchPhrase(&def, a, 0, oneChanged, 2048));
    TArray<int> other = set(3);
    EXPECT_EQ(0, MatchPhrase(&def, a, 0, other, 3072));
    // Shifted by more than 15 ticks, the identical notes no longer match.
    TArray<int> shifted = set(1);
    EXPECT_EQ(0, MatchPhrase(&def, a, 0, shifted, 1000));
    // Indexes outside the list match nothing.
    TArray<int> outside;
    outside.AddItem(999);
    EXPECT_EQ(0, MatchPhrase(&def, a, 0, outside, 0));
}
