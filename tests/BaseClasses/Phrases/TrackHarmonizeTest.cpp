// The track's harmonization: the melody of a track over a section becomes
// chords under a chord parent, whose former children are replaced (and
// freed: the sanitizer build's leak check sees any that are not). The melody
// is an ABC tune converted by abc2midi at test time and read with
// PMIDIFileInfo.
#include "Track.h"

#include "../MIDIFiles/AbcTunes.h"
#include "../Theory/ScaleTestSupport.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// Eight bars of melody in C, no accompaniment.
const char* const kMelody = "X:1\nT:Harmonize Me\nM:4/4\nL:1/8\nQ:1/4=100\nK:C\n"
                            "E2 G2 c2 G2|A2 c2 f2 e2|d2 B2 G2 B2|c4 G4|"
                            "A2 c2 e2 c2|d2 f2 a2 f2|g2 d2 B2 G2|c8|\n";

using Note = abc_test::TuneNote;
using abc_test::TuneNotes;

// A song of one part holding one line of eight C major bars, and a melody
// track.
class Harmonize : public ::testing::Test
{
public:
    void SetUp() override { Build(); }

    void Build()
    {
        song = std::make_unique<Song>();
        SongFragment* root = song->TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        for (int bar = 0; bar < 8; bar++)
        {
            auto* chord = new SongFragment();
            chord->length = 1024;
            chord->chord.SetTo("Major", 0, 4, 7);
            line->AddChild(chord);
        }
        song->MakeStructureDirty();
        song->Consolidate();
        track = new Track(kTrackInstrument, 1, nullptr, song.get(), false);
        song->AddTrack(track);
    }

    // Notes [from, to) of the list, shifted to start at shift, as a plain
    // phrase at position.
    PhraseInstance* Place(const std::vector<Note>& notes, int position, int length, int from = 0,
                          int to = -1, int shift = 0)
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->SetLength(length);
        phrase->def.length = length;
        phrase->def.noteList.phraseLength = length;
        for (int i = from; i < (to < 0 ? static_cast<int>(notes.size()) : to); i++)
        {
            const auto& [start, noteLength, pitch] = notes[i];
            phrase->def.noteList.AddEvent(PhraseNoteEvent(start - shift, noteLength, pitch, 100));
        }
        EXPECT_TRUE(track->AddPhrase(phrase, position));
        return phrase;
    }

    // The chord parent holds one child over its span, holding chord
    // fragments that cover it without a gap; the song consolidates.
    void ExpectOneChildOfChords()
    {
        song->Consolidate();
        ASSERT_EQ(1, part->CountChildren());
        SongFragment* child = part->ChildAt(0);
        EXPECT_EQ(part->position, child->position);
        EXPECT_EQ(8192, child->length);
        ASSERT_GT(child->CountChildren(), 0);
        int64_t at = child->position;
        for (int i = 0; i < child->CountChildren(); i++)
        {
            SongFragment* chord = child->ChildAt(i);
            SCOPED_TRACE(testing::Message() << "chord " << i);
            EXPECT_EQ(SongFragment::kLevelChord, chord->level);
            EXPECT_EQ(at, chord->position);
            EXPECT_GT(chord->length, 0);
            at += chord->length;
        }
        EXPECT_EQ(at, child->position + child->length);
        EXPECT_EQ(8192, song->TopFragment()->length);
    }

    scale_test::FactoryDatabases databases;
    std::unique_ptr<Song> song;
    SongFragment* part = nullptr;
    Track* track = nullptr;
};

} // namespace

TEST_F(Harmonize, MelodyOverEightBarsGetsChordsUnderTheChordParent)
{
    const std::vector<Note> notes = TuneNotes(kMelody);
    ASSERT_EQ(27u, notes.size());
    // Two phrases of four bars, glued into one melody by the harmonization.
    Place(notes, 0, 4096, 0, 14);
    Place(notes, 4096, 4096, 14, -1, 4096);
    track->RenderPhrasesV5();

    PString errors;
    ASSERT_EQ(0, track->HarmonizeTrack(part, part, errors));
    EXPECT_EQ(PString(""), errors);
    ExpectOneChildOfChords();

    // Every chord holds the melody note sounding at its start, unless the
    // harmonizer chose a non-chord tone; the song renders the melody as it
    // was.
    Scale scale;
    scale.SetToCMajor();
    int inChord = 0;
    for (const auto& [start, length, pitch] : notes)
    {
        BasicChord* chord = song->ChordAt(start);
        ASSERT_NE(nullptr, chord);
        int16_t rendered[BasicChord::kMaxRenderedNotes];
        const int count = chord->RenderInto(&scale, rendered);
        for (int n = 0; n < count; n++)
        {
            if (rendered[n] % 12 == pitch % 12)
            {
                inChord++;
                break;
            }
        }
    }
    EXPECT_GT(inChord, 27 / 2);
    track->InvalidatePhrases(0, Track::kWholeTrackEnd, false);
    track->RenderPhrasesV5();
    std::vector<short> heard;
    for (int p = 0; p < track->CountPhrases(); p++)
        for (const PhraseNoteEvent& note : track->PhraseAt(p)->renderedNotes.events)
            heard.push_back(note.renderedNote);
    std::vector<short> expected;
    for (const auto& [start, length, pitch] : notes)
        expected.push_back(pitch);
    EXPECT_EQ(expected, heard);
}

TEST_F(Harmonize, SectionWithoutPhrasesOnlyAppendsItsMessage)
{
    SongFragment* line = part->ChildAt(0);
    SongFragment* first = line->ChildAt(0);
    PString errors("Earlier.\n");
    EXPECT_EQ(-1, track->HarmonizeTrack(part, part, errors));
    EXPECT_EQ(PString("Earlier.\nNo phrases found to harmonize in track '") + track->Name() +
                  "'!\n",
              errors);
    ASSERT_EQ(1, part->CountChildren());
    EXPECT_EQ(line, part->ChildAt(0));
    EXPECT_EQ(8, line->CountChildren());
    EXPECT_EQ(first, line->ChildAt(0));
}

TEST_F(Harmonize, BadMelodiesEndWithOneChildOfChords)
{
    struct Case
    {
        const char* what;
        int position;
        int length;
        std::vector<Note> notes;
    };
    const std::vector<Case> cases = {
        {"no notes", 0, 4096, {}},
        {"before the section", -512, 2048, {{0, 256, 60}, {512, 512, 64}, {1024, 256, 67}}},
        {"a million ticks", 1024, 1000000, {{0, 256, 60}, {256, 256, 62}, {999000, 256, 64}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Build();
        Place(c.notes, c.position, c.length);
        track->RenderPhrasesV5();
        PString errors;
        EXPECT_EQ(0, track->HarmonizeTrack(part, part, errors));
        ExpectOneChildOfChords();
    }
}
