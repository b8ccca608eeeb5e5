// Post-processing of recorded phrases: the beat-distance score, aligning the
// notes to the beat and fitting the recording's tempo.
#include "NoteListFields.h"
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
PhraseNoteList ListAt(const std::vector<int>& starts, int length = 100, int selectedMask = 0)
{
    PhraseNoteList list(4096);
    for (size_t i = 0; i < starts.size(); i++)
    {
        PhraseNoteEvent note(starts[i], length, 60, -1);
        if (selectedMask & (1 << i))
            note.flags |= kNoteSelected;
        list.AddEvent(note);
    }
    return list;
}

} // namespace

TEST(PhraseNoteListRecorded, DistanceFromWholeBeats)
{
    struct Case
    {
        std::vector<int> starts;
        int shift;
        float distance;
    };
    const Case cases[] = {
        {{0, 256, -512}, 0, 0.0f}, {{64}, 0, 4096.0f},  // band edge after the beat
        {{192}, 0, 4096.0f},                            // band edge before the beat
        {{128}, 0, 1024.0f},                            // half beat
        {{63}, 0, 3969.0f},                             // 63 squared
        {{100}, 0, 1612.0f},                            // 1024 + (3 * 784) / 4
        {{0, 128}, 0, 512.0f},     {{-200}, -56, 0.0f}, // the low byte of a negative position
        {{5}, -5, 0.0f},           {{}, 0, 10000000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.starts));
        EXPECT_EQ(ListAt(c.starts).GetDistanceFromWholeBeats(c.shift, false), c.distance);
    }
    // Only the selected notes count; none selected scores as no notes.
    PhraseNoteList list = ListAt({0, 64}, 100, 0b10);
    EXPECT_EQ(list.GetDistanceFromWholeBeats(0, true), 4096.0f);
    EXPECT_EQ(ListAt({0, 64}).GetDistanceFromWholeBeats(0, true), 10000000.0f);
}

TEST(PhraseNoteListRecorded, AdjustNotePositions)
{
    struct Case
    {
        const char* name;
        std::vector<int> starts;
        std::vector<int> result;
        int correction;
    };
    const Case cases[] = {
        {"on whole beats", {0, 256, 512}, {0, 256, 512}, 0},
        {"5 ticks late", {5}, {0}, 0},
        {"a beat and 10 ticks late", {266}, {0}, 256},
        {"before the phrase", {-200}, {0}, -256},
        {"slightly early notes", {-6, 250, 506}, {0, 256, 512}, 0},
        // Only the two ends of the trial range, 128 and -127, reach the beat.
        {"on the half beat", {128}, {0}, 256},
        {"127 ticks late", {127}, {0}, 0},
        // The beat correction is made once, not until the note is in the first beat.
        {"two beats late", {600}, {256}, 256},
        {"empty", {}, {}, 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = ListAt(c.starts);
        EXPECT_EQ(list.PostProcessAbsolutePhrase_AdjustNotePositions(false), c.correction);
        EXPECT_EQ(Starts(list), c.result);
    }
}

TEST(PhraseNoteListRecorded, AdjustNotePositionsOfSelectedNotes)
{
    // Shifts -8 and -7 both score 6.5, truncated 6: the first wins. The
    // unselected note stays and no beat correction is made.
    PhraseNoteList list = ListAt({5, 300, 266}, 100, 0b101);
    EXPECT_EQ(list.PostProcessAbsolutePhrase_AdjustNotePositions(true), 0);
    EXPECT_EQ(Starts(list), (std::vector<int>{-3, 300, 258}));

    PhraseNoteList none = ListAt({5, 300});
    EXPECT_EQ(none.PostProcessAbsolutePhrase_AdjustNotePositions(true), 0);
    EXPECT_EQ(Starts(none), (std::vector<int>{5, 300}));
    PhraseNoteList empty;
    EXPECT_EQ(empty.PostProcessAbsolutePhrase_AdjustNotePositions(true), 0);
}

TEST(PhraseNoteListRecorded, ConvertBPM)
{
    std::vector<int> capped = {0, 300, 600};
    for (int interval : {70, 110, 150, 190, 230, 370, 410, 450, 490, 530, 570, 610, 650})
        capped.push_back(capped.back() + interval);
    std::vector<int> cappedResult = {0, 256, 512};
    // Four more beats of 1000 would win if the onsets were not capped at 16.
    for (int i = 0; i < 4; i++)
        capped.push_back(capped.back() + 1000);

    struct Case
    {
        const char* name;
        std::vector<int> starts;
        std::vector<int> result; // only the leading notes are compared
        int length;
    };
    const Case cases[] = {
        {"intervals of 300", {0, 300, 600, 900}, {0, 256, 512, 768}, 85},
        {"short beat doubled", {0, 100, 200, 300}, {0, 128, 256, 384}, 128},
        {"near intervals cluster", {0, 300, 631}, {0, 243, 512}, 81},
        {"grace notes are no onsets", {0, 30, 300, 330, 600}, {0, 25, 256, 281, 512}, 85},
        {"long beat halved twice", {1000, 2100, 3200}, {1000, 2024, 3048}, 93},
        {"two notes", {0, 300}, {0, 300}, 100},
        // 332 lies exactly 32 above the mean of 300: a cluster of its own.
        {"intervals too different", {0, 300, 632}, {0, 300, 632}, 100},
        {"intervals too different below", {0, 300, 568}, {0, 300, 568}, 100},
        // Beat lengths of 512 and 128 are already in range.
        {"beat of 512 kept", {0, 512, 1024}, {0, 256, 512}, 50},
        {"beat of 128 kept", {0, 128, 256}, {0, 256, 512}, 200},
        {"exactly 64 apart", {0, 64, 128, 192}, {0, 64, 128, 192}, 100},
        // Clusters of 300 and 150 both hold two intervals: the earlier wins.
        {"tie goes to the earlier cluster", {0, 300, 600, 750, 900}, {0, 256, 512, 640, 768}, 85},
        {"all within 64 of the previous", {0, 50, 100, 150, 200}, {0, 50, 100, 150, 200}, 100},
        {"onsets capped at 16", capped, cappedResult, 85},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = ListAt(c.starts);
        list.EventAt(0).startOffset = 30;
        list.PostProcessAbsolutePhrase_ConvertBPM(false);
        std::vector<int> starts = Starts(list);
        starts.resize(c.result.size());
        EXPECT_EQ(starts, c.result);
        EXPECT_EQ(list.EventAt(1).length, c.length);
        EXPECT_EQ(list.phraseLength, 4096);
        if (c.length != 100)
        {
            EXPECT_EQ(list.EventAt(0).startOffset, static_cast<int>(30.0f * (c.length / 100.0f)))
                << "offsets scale like lengths";
        }
    }
}

TEST(PhraseNoteListRecorded, ConvertBPMOfSelectedNotes)
{
    // The first selected note anchors the scaling; unselected notes neither
    // count nor move.
    PhraseNoteList list = ListAt({0, 100, 200, 400, 700}, 300, 0b11010);
    list.PostProcessAbsolutePhrase_ConvertBPM(true);
    EXPECT_EQ(Starts(list), (std::vector<int>{0, 100, 200, 356, 612}));
    EXPECT_EQ(list.EventAt(0).length, 300);
    EXPECT_EQ(list.EventAt(2).length, 300);
    EXPECT_EQ(list.EventAt(1).length, 256);
    EXPECT_EQ(list.EventAt(4).length, 256);

    // Fewer than three selected notes: nothing happens.
    PhraseNoteList two = ListAt({0, 300, 600, 900}, 300, 0b0011);
    two.PostProcessAbsolutePhrase_ConvertBPM(true);
    EXPECT_EQ(Starts(two), (std::vector<int>{0, 300, 600, 900}));
    EXPECT_EQ(two.EventAt(0).length, 300);
}

TEST(PhraseNoteListRecorded, ConvertBPMOfUnsortedNotesEnds)
{
    // Distances of 0 or less (only from an unsorted list) give no beat
    // length; doubling one would never end.
    PhraseNoteList list = ListAt({1000, 100, 1000, 100, 1000, 100});
    list.PostProcessAbsolutePhrase_ConvertBPM(false);
    EXPECT_EQ(Starts(list), (std::vector<int>{1000, 100, 1000, 100, 1000, 100}));
}
