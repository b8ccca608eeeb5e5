// Overlap lanes on real phrases and tracks: the Melody Editor's single
// phrase (mode 2), track views (lanes by phrase), the slots, the dirty
// flags, and group merges, whose absorbed members join the surviving group
// (before, in mode 2, they kept a pointer to a group that leaked).
#include "PhraseEditorElement2.h"

#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{

struct Span
{
    int start, length;
    short pitch;
};

PhraseNoteEvent Note(const Span& s)
{
    PhraseNoteEvent n(s.start, s.length, s.pitch, -1);
    n.renderedNote = s.pitch;
    return n;
}

// A phrase whose working (mode 2) and rendered (track views) lists hold the spans.
PhraseInstance* MakePhrase(int position, int length, const std::vector<Span>& spans)
{
    auto* phrase = new PhraseInstance(nullptr);
    phrase->position = position;
    phrase->length = length;
    for (const Span& s : spans)
    {
        phrase->editingNotes.events.AddItem(Note(s));
        phrase->renderedNotes.events.AddItem(Note(s));
    }
    return phrase;
}

std::vector<int> Bytes(PhraseNoteList& list, int slot = 0)
{
    std::vector<int> bytes;
    for (const PhraseNoteEvent& n : list.events)
        bytes.push_back(slot == 0 ? n.overlapMarker : n.tabOverlapMarker);
    return bytes;
}

// The Melody Editor's element over one phrase.
struct MelodyRig
{
    explicit MelodyRig(const std::vector<Span>& spans) : phrase(MakePhrase(0, 4096, spans))
    {
        element.AddPhrase(phrase);
        element.SetOverlappingMode(2);
    }
    ~MelodyRig() { delete phrase; }
    std::vector<int> Recalc()
    {
        element.RecalcOverlappingNotesList();
        return Bytes(phrase->editingNotes);
    }
    PhraseEditorElement2 element{nullptr, 0x2016030074393ull, 2};
    PhraseInstance* phrase;
};

TEST(OverlappingNotes, MelodyEditorPhraseCases)
{
    struct Case
    {
        const char* what;
        std::vector<Span> spans;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {"two overlapping", {{0, 512, 60}, {256, 512, 60}}, {0x20, 0x21}},
        {"chain A-B-C", {{0, 300, 60}, {200, 300, 60}, {450, 300, 60}}, {0x30, 0x31, 0x32}},
        {"touching", {{0, 256, 60}, {256, 256, 60}}, {0, 0}},
        {"other pitch", {{0, 512, 60}, {0, 512, 61}}, {0, 0}},
        {"no rendered note", {{0, 512, 60}, {0, 512, -1000}, {100, 10, 60}}, {0x20, 0, 0x21}},
        {"zero length inside", {{0, 512, 60}, {100, 0, 60}}, {0, 0}},
        {"extreme spans", {{INT_MIN, INT_MAX, 60}, {INT_MAX, INT_MAX, 60}, {-5, 10, 60}},
         {0x20, 0, 0x21}},
    };
    for (const Case& c : cases)
    {
        MelodyRig rig(c.spans);
        EXPECT_EQ(rig.Recalc(), c.bytes) << c.what;
        for (const PhraseNoteEvent& n : rig.phrase->editingNotes.events)
            EXPECT_EQ(n.noteGroup, nullptr) << c.what;
    }
}

// A merge: A and A2 form one group, B and B2 another, then C overlaps both
// A and B. The absorbed group's members join: five lanes.
TEST(OverlappingNotes, MergedGroupsKeepEveryMemberInMode2)
{
    MelodyRig rig({{0, 100, 60}, {50, 10, 60}, {200, 100, 60}, {250, 10, 60}, {90, 120, 60}});
    // A joins first with A2 and C; B with B2 then meets C in A's group.
    const std::vector<int> bytes = rig.Recalc();
    std::vector<int> lanes;
    for (int b : bytes)
    {
        EXPECT_EQ(b >> 4, 5) << std::hex << b;
        lanes.push_back(b & 15);
    }
    std::vector<int> sorted = lanes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OverlappingNotes, LaneCountsAboveFifteenSaturate)
{
    std::vector<Span> spans;
    for (int i = 0; i < 40; i++)
        spans.push_back({i, 1000, 64});
    MelodyRig rig(spans);
    const std::vector<int> bytes = rig.Recalc();
    // 31 members at most: the first 31 notes, lanes 0..13 then 14.
    for (int i = 0; i < 40; i++)
    {
        if (i < 31)
        {
            EXPECT_EQ(bytes[i], 0xF0 | std::min(i, 14)) << i;
        }
        else
        {
            EXPECT_EQ(bytes[i], 0) << i;
        }
    }
}

TEST(OverlappingNotes, DirtyFlagsModeZeroAndSlots)
{
    MelodyRig rig({{0, 512, 60}, {256, 512, 60}});
    rig.element.SetOverlappingMode(0);
    EXPECT_EQ(rig.Recalc(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(rig.element.overlap_dirty[0]);

    rig.element.SetOverlappingMode(1);
    EXPECT_EQ(rig.Recalc(), (std::vector<int>{0x20, 0x21}));
    EXPECT_FALSE(rig.element.overlap_dirty[0]);
    // Clean: a changed note is not looked at until the lanes are invalidated.
    rig.phrase->editingNotes.events.ItemAt(1).start = 2000;
    EXPECT_EQ(rig.Recalc(), (std::vector<int>{0x20, 0x21}));
    rig.element.InvalidatePhrases();
    EXPECT_EQ(rig.Recalc(), (std::vector<int>{0, 0}));

    // The arrangement view uses slot 1 only.
    rig.phrase->editingNotes.events.ItemAt(1).start = 256;
    rig.element.edit_flags |= PE_ARRANGEMENT_VIEW;
    rig.element.InvalidatePhrases();
    rig.element.overlap_dirty[0] = true;
    rig.element.RecalcOverlappingNotesList();
    EXPECT_EQ(Bytes(rig.phrase->editingNotes, 1), (std::vector<int>{0x20, 0x21}));
    EXPECT_EQ(Bytes(rig.phrase->editingNotes, 0), (std::vector<int>{0, 0}));
    EXPECT_TRUE(rig.element.overlap_dirty[0]);
    EXPECT_FALSE(rig.element.overlap_dirty[1]);
}

TEST(OverlappingNotes, TrackViewLanesBelongToPhrases)
{
    Track melody(kTrackInstrument, 1, nullptr, nullptr, false);
    Track bass(kTrackInstrument, 2, nullptr, nullptr, false);
    // Two overlapping notes inside one phrase are not grouped outside mode 2.
    PhraseInstance* lone = MakePhrase(0, 1024, {{0, 512, 60}, {256, 512, 60}});
    // Notes of phrases on different tracks are: by phrase, in joining order.
    PhraseInstance* upper = MakePhrase(1024, 1024, {{0, 512, 50}, {600, 100, 70}});
    PhraseInstance* lower = MakePhrase(1280, 1024, {{0, 512, 50}, {100, 10, 50}});
    // A far phrase that must not be a candidate (starts after the end).
    PhraseInstance* later = MakePhrase(4096, 1024, {{0, 512, 50}});
    ASSERT_TRUE(melody.AddPhrase(lone, 0));
    ASSERT_TRUE(melody.AddPhrase(upper, 1024));
    ASSERT_TRUE(bass.AddPhrase(lower, 1280));
    ASSERT_TRUE(bass.AddPhrase(later, 4096));

    PhraseEditorElement2 element(nullptr, 0, 1);
    element.SetOverlappingMode(2);
    // Only the phrase list: nothing is analysed outside mode 2.
    element.AddPhrase(lone);
    element.RecalcOverlappingNotesList();
    EXPECT_EQ(Bytes(lone->renderedNotes), (std::vector<int>{0, 0}));
    element.Clear();

    element.AddTrack(&melody);
    element.AddTrack(&bass);
    element.RecalcOverlappingNotesList();
    EXPECT_EQ(Bytes(lone->renderedNotes), (std::vector<int>{0, 0}));
    EXPECT_EQ(Bytes(upper->renderedNotes), (std::vector<int>{0x20, 0}));
    EXPECT_EQ(Bytes(lower->renderedNotes), (std::vector<int>{0x21, 0x21}));
    EXPECT_EQ(Bytes(later->renderedNotes), (std::vector<int>{0}));

    EXPECT_EQ(element.FindSingleEditedPhrase(), lone);
    element.Clear();
    EXPECT_EQ(element.FindSingleEditedPhrase(), nullptr);
}

} // namespace
