// Editing an instance's working copy and committing it, and the instance
// steps of recorded-phrase post-processing.
#include "PhraseInstance.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

using Span = std::pair<int, int>; // start, length

PhraseNoteEvent Note(int start, int length, short pitch = 60)
{
    PhraseNoteEvent note;
    note.InitAsAbsoluteNote(start, length, pitch, -1);
    return note;
}

void Fill(PhraseNoteList& list, int length, const std::vector<Span>& spans)
{
    list.MakeEmpty(length);
    for (const Span& span : spans)
        list.AddEvent(Note(span.first, span.second));
}

std::vector<Span> Spans(const PhraseNoteList& list)
{
    std::vector<Span> out;
    for (const PhraseNoteEvent& note : list.events)
        out.emplace_back(note.start, note.length);
    return out;
}

// A plain instance at position with the definition notes given.
struct Plain
{
    explicit Plain(int length, int at = 0) : instance(nullptr)
    {
        instance.SetLength(length);
        instance.position = at;
    }
    PhraseInstance instance;
};

// Restores the process-wide analysis tolerance.
class Imprecision
{
public:
    explicit Imprecision(int ticks) : m_saved(midi_analysis_allowed_imprecision)
    {
        midi_analysis_allowed_imprecision = ticks;
    }
    ~Imprecision() { midi_analysis_allowed_imprecision = m_saved; }

private:
    int m_saved;
};

} // namespace

TEST(PhraseInstanceEdit, CommitWithoutKeepingPositionMovesByWholeBeats)
{
    Plain p(1024, 2048);
    PhraseInstance& pi = p.instance;
    pi.StartEditing();
    Fill(pi.editingNotes, 1024, {{300, 200}, {700, 200}}); // 300 .. 900

    PhraseNoteList* committed = pi.ApplyEditing(false);

    ASSERT_EQ(committed, &pi.def.noteList);
    EXPECT_EQ(pi.position, 2048 + 256);
    EXPECT_EQ(pi.length, 768);
    EXPECT_EQ(pi.def.length, 768);
    EXPECT_EQ(pi.temporaryLength, 0);
    EXPECT_EQ(Spans(pi.def.noteList), (std::vector<Span>{{44, 200}, {444, 200}}));
    EXPECT_EQ(pi.def.noteList.phraseLength, 768);
}

TEST(PhraseInstanceEdit, KeepingPositionOnlyGrowsWhenAsked)
{
    struct Case
    {
        int length;
        bool onlyGrow;
        int editingLength;
        int wantLength;
    } const cases[] = {
        // SnapCeil(512 - 256, 256) = 256 is not larger than 512: stays.
        {512, true, 512, 512},
        // SnapCeil(1024 - 256, 256) = 768 grows a 512-tick editing list.
        {1024, true, 512, 768},
        // Without onlyGrow the editing length is taken as it is.
        {1024, false, 512, 512},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        Plain p(c.length, 512);
        PhraseInstance& pi = p.instance;
        Fill(pi.editingNotes, c.editingLength, {{300, 100}});
        pi.AdjustPositionAndLengthOnEditedDef(true, c.onlyGrow);
        EXPECT_EQ(pi.position, 512);
        EXPECT_EQ(pi.length, c.wantLength);
        EXPECT_EQ(pi.def.length, c.wantLength);
        EXPECT_EQ(Spans(pi.editingNotes), (std::vector<Span>{{300, 100}}));
    }
}

TEST(PhraseInstanceEdit, NoEditingNotesChangeNothing)
{
    Plain p(1024, 256);
    PhraseInstance& pi = p.instance;
    pi.editingNotes.MakeEmpty(4096);
    pi.AdjustPositionAndLengthOnEditedDef(false, false);
    EXPECT_EQ(pi.position, 256);
    EXPECT_EQ(pi.length, 1024);
}

TEST(PhraseInstanceEdit, GeneratedDefinitionIsMarkedNotMoved)
{
    Plain p(1024, 2048);
    PhraseInstance& pi = p.instance;
    pi.def.flags = kPDefGenerated;
    Fill(pi.editingNotes, 1024, {{300, 600}});
    pi.ApplyEditing(false);
    EXPECT_EQ(pi.def.flags, kPDefGenerated | kPDefEditedByHand);
    EXPECT_EQ(pi.position, 2048);
    EXPECT_EQ(pi.length, 1024);
    EXPECT_EQ(Spans(pi.def.noteList), (std::vector<Span>{{300, 600}}));
}

TEST(PhraseInstanceEdit, OpenNotesGetAPositiveLengthForEditing)
{
    Plain p(1024);
    PhraseInstance& pi = p.instance;
    // An open note ends at the next later start; a chord partner at the same
    // start does not end it; the last ends at the list's end; one past the
    // end still gets a positive length.
    Fill(pi.def.noteList, 1024, {{0, -1}, {0, 100}, {256, -1}, {768, -1}, {1100, -1}});
    pi.StartEditing();
    EXPECT_EQ(Spans(pi.editingNotes),
              (std::vector<Span>{{0, 256}, {0, 100}, {256, 512}, {768, 256}, {1100, 256}}));
    // The definition itself is left as it was.
    EXPECT_EQ(pi.def.noteList.EventAt(0).length, -1);
    for (const PhraseNoteEvent& note : pi.editingNotes.events)
        EXPECT_GT(note.length, 0);
}

TEST(PhraseInstanceEdit, ExtendOrCutNotes)
{
    Plain p(1024);
    PhraseInstance& pi = p.instance;
    Fill(pi.def.noteList, 1024,
         {{-100, 60}, {-100, 300}, {100, 100}, {900, 300}, {1024, 10}, {1500, 10}});
    EXPECT_TRUE(pi.ExtendOrCutNotes());
    EXPECT_EQ(Spans(pi.def.noteList), (std::vector<Span>{{0, 200}, {100, 100}, {900, 124}}));

    EXPECT_FALSE(pi.ExtendOrCutNotes()); // nothing left to change

    pi.def.flags = kPDefGenerated;
    pi.def.noteList.AddEvent(Note(2000, 10));
    EXPECT_FALSE(pi.ExtendOrCutNotes());
    EXPECT_EQ(pi.def.noteList.CountEvents(), 4);
}

TEST(PhraseInstanceEdit, SetOffsetsForNotesJustBeforeABeat)
{
    Imprecision window(16);
    Plain p(2048, 512);
    PhraseInstance& pi = p.instance;
    // Places within the beat in the song: 250, 240, 241, 0; the last note
    // lies before the song's start (-6 is place 250).
    Fill(pi.def.noteList, 2048, {{250, 10}, {496, 10}, {497, 10}, {768, 10}, {-518, 10}});
    for (PhraseNoteEvent& note : pi.def.noteList.events)
        note.startOffset = 7;
    pi.PostProcessAbsolutePhrase_SetOffsets();
    std::vector<int> offsets;
    for (const PhraseNoteEvent& note : pi.def.noteList.events)
        offsets.push_back(note.startOffset);
    EXPECT_EQ(offsets, (std::vector<int>{-6, 7, -15, 7, -6}));
}

TEST(PhraseInstanceEdit, OffsetEditingNotesWithBeatShiftAndClamp)
{
    struct Case
    {
        const char* what;
        int shift;
        bool byBeat, clamp;
        std::vector<Span> want;
    } const cases[] = {
        {"clamp only", -105, false, true, {{0, 10}, {250, 10}}},
        {"negative, by beat", -105, true, true, {{251, 10}, {506, 10}}},
        {"negative, untouched", -105, false, false, {{-5, 10}, {250, 10}}},
        {"late, by beat", 200, true, false, {{44, 10}, {299, 10}}},
        {"late, untouched", 200, false, false, {{300, 10}, {555, 10}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Plain p(1024, 1024);
        PhraseInstance& pi = p.instance;
        Fill(pi.editingNotes, 1024, {{100, 10}, {355, 10}});
        pi.OffsetPhraseNotesOnEditedDef(c.shift, c.byBeat, c.clamp);
        EXPECT_EQ(Spans(pi.editingNotes), c.want);
        EXPECT_EQ(pi.position, 1024);
    }
}

TEST(PhraseInstanceEdit, BeatAlignmentOfEditingNotesKeepsThePosition)
{
    Plain p(2048, 1024);
    PhraseInstance& pi = p.instance;
    // Every note 10 ticks late: the best trial shift is -10.
    Fill(pi.editingNotes, 2048, {{10, 100}, {266, 100}, {522, 100}});
    pi.PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(false, false);
    EXPECT_EQ(Spans(pi.editingNotes), (std::vector<Span>{{0, 100}, {256, 100}, {512, 100}}));
    EXPECT_EQ(pi.position, 1024);

    // Aligned to the beat before 0 (-256, 0): the beat shift brings the
    // notes a beat later; without it the clamp puts the first at 0.
    Fill(pi.editingNotes, 2048, {{-250, 100}, {6, 100}});
    pi.PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(true, true);
    EXPECT_EQ(Spans(pi.editingNotes), (std::vector<Span>{{0, 100}, {256, 100}}));

    Fill(pi.editingNotes, 2048, {{-250, 100}, {6, 100}});
    pi.PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(false, true);
    EXPECT_EQ(Spans(pi.editingNotes), (std::vector<Span>{{0, 100}, {0, 100}}));

    // Aligned past the first beat (256, 512): back by a beat when asked.
    Fill(pi.editingNotes, 2048, {{300, 100}, {556, 100}});
    pi.PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(true, false);
    EXPECT_EQ(Spans(pi.editingNotes), (std::vector<Span>{{0, 100}, {256, 100}}));
    EXPECT_EQ(pi.position, 1024);
}

TEST(PhraseInstanceEdit, BeatAlignmentOfTheDefinitionMovesTheInstance)
{
    // The notes keep their place in the song: when alignment leaves the
    // first note a beat off, the notes move by a beat and the instance the
    // other way.
    struct Case
    {
        std::vector<Span> notes;
        int wantPosition;
        std::vector<Span> want;
    } const cases[] = {
        {{{-250, 100}, {6, 100}, {262, 100}}, 1024 - 256, {{0, 100}, {256, 100}, {512, 100}}},
        {{{300, 100}, {556, 100}}, 1024 + 256, {{0, 100}, {256, 100}}},
        {{{0, 100}, {256, 100}}, 1024, {{0, 100}, {256, 100}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wantPosition);
        Plain p(2048, 1024);
        Fill(p.instance.def.noteList, 2048, c.notes);
        p.instance.PostProcessAbsolutePhrase_AdjustNotePositions();
        EXPECT_EQ(p.instance.position, c.wantPosition);
        EXPECT_EQ(Spans(p.instance.def.noteList), c.want);
    }
}

TEST(PhraseInstanceEdit, ConvertBPMCutsLeadingSpaceIntoThePosition)
{
    Plain p(4096, 1024);
    PhraseInstance& pi = p.instance;
    // Notes a beat apart at the recording's tempo: the tempo stays, the
    // empty first two beats move into the position.
    Fill(pi.def.noteList, 4096, {{512, 200}, {768, 200}, {1024, 200}, {1280, 200}});
    PhraseNoteList expected = pi.def.noteList;
    expected.PostProcessAbsolutePhrase_ConvertBPM(false);
    const int shift = expected.RemoveEmptySpaceFromBeginningAndEnd();

    pi.PostProcessAbsolutePhrase_ConvertBPM();
    EXPECT_EQ(pi.position, 1024 + shift);
    EXPECT_EQ(pi.length, expected.phraseLength);
    EXPECT_EQ(pi.def.length, expected.phraseLength);
    EXPECT_EQ(Spans(pi.def.noteList), Spans(expected));
    EXPECT_GT(shift, 0);

    Plain q(4096, 1024);
    Fill(q.instance.editingNotes, 4096, {{512, 200}, {768, 200}, {1024, 200}, {1280, 200}});
    q.instance.PostProcessAbsolutePhrase_ConvertBPM_OnEditedDef();
    EXPECT_EQ(q.instance.position, 1024 + shift);
    EXPECT_EQ(q.instance.length, expected.phraseLength);
    EXPECT_EQ(Spans(q.instance.editingNotes), Spans(expected));
}
