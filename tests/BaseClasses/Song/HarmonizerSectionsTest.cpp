// Note sections of the melody harmonizer: cutting a melody into measures,
// reshaping (splits, merges), weighting and thinning.
#include "HarmonizerTestSupport.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace harm_test;

namespace
{
Scale CMajor()
{
    Scale scale;
    scale.SetToCMajor();
    return scale;
}

// Keeps the order of the list, so comparing against an expected vector checks the sequence of the
// records as well as which pitches remain.
std::vector<short> Pitches(const note_section_harm* s)
{
    std::vector<short> out;
    for (note_desc* d : s->notes)
        out.push_back(d->note);
    return out;
}
} // namespace

TEST(HarmonizerSectionsTest, CutsWholeMeasuresFromTheMeasureHoldingTheStart)
{
    // Starts on beat 2 of measure 3; a whole note crosses the next barline.
    auto melody = Melody(2048 + 256, 1792, {{0, 256, 60}, {256, 1024, 64}, {1280, 256, 200}});
    Sections s;
    ConvertPhraseToList(melody.get(), &s.list, Signature(4, 4), 0);
    // Measures are 1024 ticks, counted from tick 0: 2304 / 1024 gives 2 whole measures, so cutting
    // begins at 2048. The melody ends at 2304 + 1792 = 4096, and a section starting exactly there
    // still counts, hence 2048, 3072 and 4096.
    ASSERT_EQ(3, s.Count());
    EXPECT_EQ(2048, s[0]->start);
    EXPECT_EQ(1024, s[0]->length);
    ASSERT_EQ(2, s[0]->notes.CountItems());
    const note_desc* whole = s[0]->notes.ItemAt(1);
    EXPECT_EQ(64, whole->note);
    EXPECT_EQ(2560, whole->start);
    EXPECT_EQ(1024, whole->length); // runs on into the next measure
    // The share is note length over section length, 1024 / 1024. It uses the full length to the
    // end of the note, not the part inside this measure, which would be 512 ticks.
    EXPECT_FLOAT_EQ(1.0f, whole->percent);
    EXPECT_EQ(1, whole->event_index);
    // In the second measure the same note starts at the barline; the
    // unrenderable pitch 200 is skipped.
    ASSERT_EQ(1, s[1]->notes.CountItems());
    const note_desc* held = s[1]->notes.ItemAt(0);
    // A held note's record carries two positions: start and length describe what is left from the
    // barline on (3584 - 3072 = 512), while note_start and note_length keep the note as it was
    // played.
    EXPECT_EQ(3072, held->start);
    EXPECT_EQ(512, held->length);
    EXPECT_EQ(2560, held->note_start);
    EXPECT_EQ(1024, held->note_length);
    // The melody ends exactly at 4096: a last section without notes.
    EXPECT_EQ(4096, s[2]->start);
    EXPECT_TRUE(s[2]->notes.IsEmpty());

    Scale scale = CMajor();
    SimplifyNoteList(&s.list, 0, &scale, Signature(4, 4));
    ASSERT_EQ(2, s.Count());
    EXPECT_EQ(3072, s[1]->start);
    // The empty section at 4096 is merged into the one before it and adds its 1024 ticks, so the
    // section ends at 5120 while the melody ends at 4096.
    EXPECT_EQ(2048, s[1]->length); // one measure longer than the melody
}

TEST(HarmonizerSectionsTest, BadSignaturesStillEnd)
{
    auto melody = Melody(0, 4096, {{0, 256, 60}});
    struct Row
    {
        Signature signature;
        // Expected ticks per measure, numerator times beat. A numerator of 0 counts as 4, and the
        // denominators 0, 3 and 255 give a beat of 256 ticks, so 255/255 comes to 65280. With the
        // valid 6/8 the beat is 128 and the measure 768. A measure of 0 would keep the cutting
        // from ever moving forward.
        int measure;
    } rows[] = {{Signature(0, 4), 1024},
                {Signature(4, 3), 1024},
                {Signature(255, 255), 255 * 256},
                {Signature(0, 0), 1024},
                {Signature(6, 8), 768}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.measure);
        EXPECT_EQ(row.measure, HarmonizerMeasure(row.signature));
        Sections s;
        ConvertPhraseToList(melody.get(), &s.list, row.signature, 0);
        ASSERT_GE(s.Count(), 1);
        EXPECT_EQ(row.measure, s[0]->length);
    }
}

TEST(HarmonizerSectionsTest, ModeTwoHalvesByNumerator)
{
    struct Row
    {
        Signature signature;
        // An odd numerator gives the extra beat to the first half: 5/4 splits 3 + 2 beats (768 and
        // 512), 7/8 splits 4 + 3 beats of 128 (512 and 384). A 3/4 measure stays whole.
        std::vector<int> lengths;
    } rows[] = {{Signature(4, 4), {512, 512}},
                {Signature(5, 4), {768, 512}},
                {Signature(6, 8), {384, 384}},
                {Signature(7, 8), {512, 384}},
                {Signature(9, 8), {640, 512}},
                {Signature(12, 8), {768, 768}},
                {Signature(3, 4), {768}}};
    Scale scale = CMajor();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.signature.numerator);
        const int beat = HarmonizerBeat(row.signature);
        const int measure = HarmonizerMeasure(row.signature);
        // The length is one tick short of the measure because a melody ending right on the barline
        // would get a further empty section. The note on the last beat keeps the second half
        // filled; an empty half would be merged away and spoil the count. In 3/4 the last two
        // notes fall on the same beat.
        auto melody = Melody(
            0, measure - 1,
            {{0, beat, 60}, {beat, beat, 62}, {2 * beat, beat, 64}, {measure - beat, beat, 65}});
        Sections s;
        ConvertPhraseToList(melody.get(), &s.list, row.signature, 0);
        SimplifyNoteList(&s.list, 2, &scale, row.signature);
        ASSERT_EQ(static_cast<int>(row.lengths.size()), s.Count());
        int start = 0;
        for (int i = 0; i < s.Count(); i++)
        {
            // Starts are summed from the lengths, so this also checks that the halves follow each
            // other without gap or overlap.
            EXPECT_EQ(start, s[i]->start);
            EXPECT_EQ(row.lengths[i], s[i]->length);
            start += s[i]->length;
        }
    }
}

TEST(HarmonizerSectionsTest, ModeTwoCutsANoteAcrossTheSplit)
{
    // E held over the half of a 4/4 measure is cut: 256 ticks before, 256
    // after. D ends exactly on the split and leaves a copy of length 0,
    // which the weak-note pass then drops.
    Scale scale = CMajor();
    auto melody = Melody(0, 1023, {{0, 256, 60}, {256, 256, 62}, {256, 512, 64}, {768, 256, 67}});
    Sections s;
    ConvertPhraseToList(melody.get(), &s.list, Signature(4, 4), 0);
    SimplifyNoteList(&s.list, 2, &scale, Signature(4, 4));
    ASSERT_EQ(2, s.Count());
    // C, D and the first part of E, which is cut from 512 to 256 ticks at the split.
    ASSERT_EQ(3, s[0]->notes.CountItems());
    for (note_desc* d : s[0]->notes)
        EXPECT_EQ(256, d->length);
    EXPECT_EQ((std::vector<short>{64, 67}), Pitches(s[1]));
    EXPECT_EQ(512, s[1]->notes.ItemAt(0)->start);
    // The second part of E starts at the split, but note_start still names the played start. Its
    // share is taken against the half, 256 / 512 = 0.5, not against the old measure of 1024.
    EXPECT_EQ(256, s[1]->notes.ItemAt(0)->note_start);
    EXPECT_FLOAT_EQ(0.5f, s[1]->notes.ItemAt(0)->percent);
}

TEST(HarmonizerSectionsTest, ModeOneSplitsOnlyWhenEachHalfHasItsOwnClass)
{
    Scale scale = CMajor();
    struct Row
    {
        // Pitches of the four beats, two per half. C E against G B splits, as the halves share no
        // class. C E against C G stays whole, although E is found just in the first half and G
        // just in the second: one differing class on either side is not enough.
        short a1, a2, b1, b2;
        int sections;
    } rows[] = {{60, 64, 60, 64, 1}, {60, 64, 67, 71, 2}, {60, 64, 60, 67, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.b2);
        auto melody =
            Melody(0, 1023,
                   {{0, 256, row.a1}, {256, 256, row.a2}, {512, 256, row.b1}, {768, 256, row.b2}});
        Sections s;
        ConvertPhraseToList(melody.get(), &s.list, Signature(4, 4), 0);
        SimplifyNoteList(&s.list, 1, &scale, Signature(4, 4));
        ASSERT_EQ(row.sections, s.Count());
        EXPECT_EQ(row.sections == 2 ? 512 : 1024, s[0]->length);
        // Without a split the four beat records stay separate, even where a pitch returns in the
        // second half.
        EXPECT_EQ(row.sections == 2 ? 2u : 4u, Pitches(s[0]).size());
    }
}

TEST(HarmonizerSectionsTest, ModeThreeJoinsBeatsWithoutANewNote)
{
    // Beats: C held over beats 1-2, E on beat 3, nothing on beat 4 and a
    // last empty section at the end of the melody.
    Scale scale = CMajor();
    auto melody = Melody(0, 1024, {{0, 512, 60}, {512, 256, 64}});
    Sections s;
    // A 1/4 signature makes one beat the measure, so the cutting yields sections of 256 ticks: 0,
    // 256, 512, 768 and, right on the end of the melody, 1024.
    Signature beats(1, 4);
    ConvertPhraseToList(melody.get(), &s.list, beats, 0);
    ASSERT_EQ(5, s.Count());
    SimplifyNoteList(&s.list, 3, &scale, beats);
    ASSERT_EQ(2, s.Count());
    EXPECT_EQ(0, s[0]->start);
    EXPECT_EQ(512, s[0]->length);
    EXPECT_EQ(512, s[1]->start);
    // E's beat takes in the silent beat 4 and the section at 1024, three times 256 ticks, and so
    // reaches 1280, past the end of the melody at 1024.
    EXPECT_EQ(768, s[1]->length);
    // The held C was listed in two beats: both records stay, joined once.
    EXPECT_EQ(2, s[0]->notes.CountItems());
    ASSERT_EQ(1, s[0]->joined_notes.CountItems());
    // Held C fills the whole joined section, 512 of 512 ticks. The shares of its two records must
    // therefore refer to the new length; left at 256 / 256 each, they would add up to 2.
    EXPECT_FLOAT_EQ(1.0f, s[0]->joined_notes.ItemAt(0)->percent);
}

TEST(HarmonizerSectionsTest, WeakAndOutOfScaleNotesGo)
{
    // All notes start together, so only the lengths weigh.
    Scale scale = CMajor();
    struct Row
    {
        // Note lengths in ticks, adding up to 1000 in each row. The limit is not one fixed share:
        // 200 goes beside 800 but stays beside 500 and 300.
        std::vector<int> lengths;
        std::vector<short> kept;
    } rows[] = {
        {{800, 200}, {60}},
        {{750, 250}, {60, 62}}, // exactly a quarter of the time stays
        {{600, 250, 150}, {60, 62}},
        {{500, 300, 200}, {60, 62, 64}},
        {{700, 100, 100, 100}, {60}},
        {{400, 200, 200, 100, 100}, {60, 62, 64}},
        // Two neighbours outside C major (C#, D#) both go.
        {{400, 300, 300}, {60}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.lengths.size());
        // The out-of-scale row is recognised by its shape, three lengths starting with 400.
        // Changing that row, or adding another of this shape, changes which pitches are used.
        const bool outside = row.lengths.size() == 3 && row.lengths[0] == 400;
        const short pitches[] = {60, 62, 64, 65, 67};
        const short outsidePitches[] = {60, 61, 63};
        auto melody = Melody(0, 1023, {});
        for (size_t i = 0; i < row.lengths.size(); i++)
            melody->renderedNotes.AddEvent(
                PhraseNoteEvent(0, row.lengths[i], outside ? outsidePitches[i] : pitches[i], 100));
        Sections s;
        ConvertPhraseToList(melody.get(), &s.list, Signature(4, 4), 0);
        SimplifyNoteList(&s.list, 0, &scale, Signature(4, 4));
        ASSERT_EQ(1, s.Count());
        EXPECT_EQ(row.kept, Pitches(s[0]));
    }
}

TEST(HarmonizerSectionsTest, SectionsLeftEmptyMergeAndTheFirstGivesItsTime)
{
    // Measure 1 holds only C#, measure 3 only D#: both empty after the scale.
    Scale scale = CMajor();
    auto melody = Melody(0, 3071, {{0, 512, 61}, {1024, 512, 60}, {2048, 512, 63}});
    Sections s;
    ConvertPhraseToList(melody.get(), &s.list, Signature(4, 4), 0);
    SimplifyNoteList(&s.list, 0, &scale, Signature(4, 4));
    ASSERT_EQ(1, s.Count());
    EXPECT_EQ(0, s[0]->start);
    // The empty first measure is joined to the one after it and the empty third to the one before.
    // The section therefore starts at 0 although its remaining note C begins at 1024.
    EXPECT_EQ(3072, s[0]->length);

    // A scale without notes empties everything: one section stays.
    Scale empty("tmp", 0, nullptr);
    empty.noteCount = 0;
    Sections none;
    ConvertPhraseToList(melody.get(), &none.list, Signature(4, 4), 0);
    SimplifyNoteList(&none.list, 2, &empty, Signature(4, 4));
    // Merging stops at one section, so the list does not become empty even when no note survives,
    // and the caller can still read its first entry.
    ASSERT_EQ(1, none.Count());
    EXPECT_TRUE(none[0]->notes.IsEmpty());
}

TEST(HarmonizerSectionsTest, ApplyWeightsFactorsByGridPosition)
{
    struct Row
    {
        int lengthClass;
        int start;
        // The four quarter points of the length class give 1.4, 0.9, 1.3 and 1.0. Start 1280 is
        // 256 into the next 1024 and weighs like 256, while 64 lies off the grid and falls to
        // about 0.4. In the 256 class, 20, 70 and 120 weigh like the nearby points 0, 64 and 128.
        float factor;
    } rows[] = {
        {1024, 0, 1.4f},    {1024, 256, 0.9f},       {1024, 512, 1.3f}, {1024, 768, 1.0f},
        {1024, 1280, 0.9f}, {1024, 64, 0.39999998f}, {512, 128, 0.9f},  {512, 64, 0.39999998f},
        {256, 70, 0.9f},    {256, 120, 1.3f},        {256, 20, 1.4f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.start);
        // The weighed note lies between the two extremes (C3 and C6).
        std::unique_ptr<note_section_harm> s(Section(
            0, row.lengthClass, {{48, 0, 10, 0.5f}, {64, row.start, 10, 0.5f}, {84, 0, 10, 0.5f}}));
        s->ApplyWeights(row.lengthClass);
        EXPECT_FLOAT_EQ(0.5f * row.factor, s->notes.ItemAt(1)->percent);
        // The outer notes start at 0 and are lowest and highest, so 0.5 * 1.4 * 1.2 = 0.84. The
        // middle note gets the grid factor alone.
        EXPECT_FLOAT_EQ(0.5f * 1.4f * 1.2f, s->notes.ItemAt(0)->percent);
        EXPECT_FLOAT_EQ(0.5f * 1.4f * 1.2f, s->notes.ItemAt(2)->percent);
    }
    // One note is lowest and highest: 1.2 once.
    std::unique_ptr<note_section_harm> single(Section(0, 1024, {{60, 0, 10, 0.5f}}));
    single->ApplyWeights(1024);
    EXPECT_FLOAT_EQ(0.5f * 1.4f * 1.2f, single->notes.ItemAt(0)->percent);
}

TEST(HarmonizerSectionsTest, DropIrrelevantNotesRemovesTheWeakestClassesByExactNote)
{
    // G3 is the first G record, so the weakest class names G3: the G3
    // records go, G4 stays; then F goes.
    std::unique_ptr<note_section_harm> s(Section(0, 1024,
                                                 {{55, 0, 10, 0.02f},
                                                  {60, 0, 10, 0.3f},
                                                  {62, 0, 10, 0.3f},
                                                  {64, 0, 10, 0.3f},
                                                  {65, 0, 10, 0.05f},
                                                  {67, 0, 10, 0.02f},
                                                  {55, 0, 10, 0.02f}}));
    s->DropIrrelevantNotes();
    // Shares add up by class, G to 0.06 and F to 0.05 against 0.3 for C, D and E, but records are
    // removed by exact pitch. That is why 67 outlives both 55 records and class G is still counted
    // below.
    EXPECT_EQ((std::vector<short>{60, 62, 64, 67}), Pitches(s.get()));
    EXPECT_EQ(4, s->CountUniqueNotes(nullptr));
}

TEST(HarmonizerSectionsTest, JoinedListsAndClassCounts)
{
    std::unique_ptr<note_section_harm> s(Section(
        0, 1024,
        {{60, 0, 100, 0.1f}, {64, 100, 300, 0.3f}, {72, 400, 200, 0.2f}, {60, 600, 250, 0.25f}}));
    short histogram[12];
    // Counts pitch classes, so 60 and 72 are one. The histogram needs no clearing beforehand and
    // holds records per class: three for C, one for E.
    EXPECT_EQ(2, s->CountUniqueNotes(histogram));
    EXPECT_EQ(3, histogram[0]);
    EXPECT_EQ(1, histogram[4]);

    s->GenerateJoinedNotesList();
    // This list joins by exact pitch: the two 60 records become 0.1 + 0.25 = 0.35 and 100 + 250 =
    // 350 ticks, and 72 keeps an entry of its own.
    ASSERT_EQ(3, s->joined_notes.CountItems());
    EXPECT_EQ(60, s->joined_notes.ItemAt(0)->note); // 0.35
    EXPECT_FLOAT_EQ(0.35f, s->joined_notes.ItemAt(0)->percent);
    EXPECT_EQ(350, s->joined_notes.ItemAt(0)->length);
    EXPECT_EQ(64, s->joined_notes.ItemAt(1)->note);

    // Joined by class, 72 is added to C as well: 0.1 + 0.2 + 0.25 = 0.55. Unlike joined_notes,
    // this list is handed to the caller, who has to free it.
    TList<note_desc*>* classes = s->GenerateJoinedNotesListMod12();
    ASSERT_EQ(2, classes->CountItems());
    EXPECT_EQ(60, classes->ItemAt(0)->note); // first record of class C
    EXPECT_EQ(0, classes->ItemAt(0)->start);
    EXPECT_FLOAT_EQ(0.55f, classes->ItemAt(0)->percent);
    EXPECT_EQ(550, classes->ItemAt(0)->length);
    DeleteNoteList(classes);

    std::unique_ptr<note_section_harm> other(
        Section(0, 1024, {{62, 0, 10, 1.0f}, {72, 0, 10, 1.0f}}));
    int here = -1;
    int there = -1;
    // The sections hold C E and D C, with 72 counting as C. E is missing there and D is missing
    // here, one on either side, and the result is their sum. Starting both counters at -1 shows
    // that they are written; either may be left out with a null pointer.
    EXPECT_EQ(2, s->CountDifferentUniqueNotes(other.get(), &here, &there));
    EXPECT_EQ(1, here);
    EXPECT_EQ(1, there);
    EXPECT_EQ(2, s->CountDifferentUniqueNotes(other.get(), nullptr, nullptr));
}

TEST(HarmonizerSectionsTest, WeightOrderTiesToTheThousandthGoToTheEarlierStart)
{
    std::unique_ptr<note_section_harm> s(
        Section(0, 1024, {{60, 300, 10, 0.5004f}, {62, 100, 10, 0.5001f}, {64, 0, 10, 0.6f}}));
    // The comparison functions take pointers to the list entries and return a sign, as for qsort,
    // while Sort wants a yes or no for "comes before". Testing for below zero makes equal entries
    // answer no both ways.
    s->notes.Sort([](note_desc* a, note_desc* b) { return sort_note_desc_by_percent(&a, &b) < 0; });
    // Heaviest first: 0.6 leads. 0.5004 and 0.5001 are equal to the thousandth, so 62 at tick 100
    // goes before 60 at tick 300.
    EXPECT_EQ((std::vector<short>{64, 62, 60}), Pitches(s.get()));
    s->notes.Sort([](note_desc* a, note_desc* b)
                  { return sort_note_desc_by_position(&a, &b) < 0; });
    // The notes come out from low to high pitch; their starts are 300, 100 and 0, so this order
    // does not run by ascending start.
    EXPECT_EQ((std::vector<short>{60, 62, 64}), Pitches(s.get()));
}

TEST(HarmonizerSectionsTest, AssignedSectionsOwnTheirRecords)
{
    // Each section deletes its records: an assignment must not share them.
    note_section_harm* source = Section(0, 1024, {{60, 0, 10, 0.5f}, {64, 0, 10, 0.5f}});
    source->GenerateJoinedNotesList();
    note_section_harm target(512, 256);
    // A record already in the target must be replaced, not kept: the count after the assignment is
    // 2, not 3.
    target.notes.AddItem(new note_desc());
    target = *source;
    // Deleted before the checks, so the target's lists are read when the source's records are
    // gone.
    delete source;
    ASSERT_EQ(2, target.notes.CountItems());
    EXPECT_EQ(64, target.notes.ItemAt(1)->note);
    EXPECT_EQ(2, target.joined_notes.CountItems());
    EXPECT_EQ(0, target.start);
    EXPECT_EQ(1024, target.length);
}

TEST(HarmonizerSectionsTest, TheMainNoteIsWeighedOnce)
{
    // A second visit must not multiply the weights again.
    std::unique_ptr<note_section_harm> s(
        Section(0, 1024, {{60, 64, 10, 0.6f}, {64, 0, 10, 0.4f}, {67, 512, 10, 0.1f}}));
    // The grid and the outer-note factor overturn the raw shares: C has 0.6 * 0.4 * 1.2 = 0.288, E
    // has 0.4 * 1.4 = 0.56 and G has 0.1 * 1.3 * 1.2 = 0.156.
    EXPECT_EQ(64, s->MainNote());
    const float once = s->notes.ItemAt(0)->percent;
    EXPECT_EQ(64, s->MainNote());
    // The returned note could not reveal a second weighing, since E would win again, so the share
    // itself is compared.
    EXPECT_FLOAT_EQ(once, s->notes.ItemAt(0)->percent);
    std::unique_ptr<note_section_harm> empty(Section(0, 1024, {}));
    EXPECT_EQ(-1, empty->MainNote());
    std::unique_ptr<note_section_harm> one(Section(0, 1024, {{71, 64, 10, 0.1f}}));
    EXPECT_EQ(71, one->MainNote());
    // A lone note is returned without weighing; otherwise its share would have dropped to 0.1 *
    // 0.4 * 1.2 = 0.048.
    EXPECT_FLOAT_EQ(0.1f, one->notes.ItemAt(0)->percent);
}

namespace
{
// The cutting as it was first written: every measure walks the notes from
// the first. The one-walk cutting must give exactly its records.
std::vector<std::vector<note_desc>> CutMeasureByMeasure(PhraseInstance* melody,
                                                         Signature signature, int startTick)
{
    std::vector<std::vector<note_desc>> out;
    const int64_t measure = HarmonizerMeasure(signature);
    const int64_t position = melody->Position();
    int64_t sectionStart = startTick;
    // Moves on by whole measures from the start tick, so the grid stays tied to it: position 1536
    // with start tick 256 and measure 768 gives 256 + 768 = 1024.
    if (position > sectionStart)
        sectionStart += (position - sectionStart) / measure * measure;
    const int64_t end = position + melody->Length();
    const PhraseNoteList& list = melody->renderedNotes;
    // The end is included, so even a melody of length 0 gets one section.
    for (; sectionStart <= end; sectionStart += measure)
    {
        std::vector<note_desc>& section = out.emplace_back();
        for (int i = 0; i < list.CountEvents(); i++)
        {
            const PhraseNoteEvent& event = list.EventAt(i);
            // Must come before the break below: an unplayable note is passed over and cannot end
            // the walk.
            if (event.renderedNote < 0 || event.renderedNote > 127)
                continue;
            const int64_t absStart = position + event.start;
            // The first playable note at or past the section's end stops the walk, whatever
            // follows it in the list. With notes out of start order this decides which records
            // exist, so the other cutting has to act alike.
            if (absStart >= sectionStart + measure)
                break;
            const int64_t noteEnd = absStart + event.length;
            // A note of length 0 on a barline lands in no section: 1024 stops the walk in the
            // measure before and is skipped here in its own. A note at 5000 with length -40 ends
            // at 4960, after 4096, and so is kept with a negative length and share.
            if (noteEnd <= sectionStart)
                continue;
            note_desc d;
            d.note = event.renderedNote;
            d.velocity = event.velocityLevel;
            const int64_t from = std::max(absStart, sectionStart);
            d.start = static_cast<int32_t>(from);
            d.length = static_cast<int32_t>(noteEnd - from);
            d.note_start = static_cast<int32_t>(absStart);
            d.note_length = event.length;
            // Can exceed 1 for notes held over barlines: 8192 ticks from the start of a 1024
            // measure give 8.
            d.percent = static_cast<float>(d.length) / static_cast<float>(measure);
            // The index in the melody's own list, so skipped notes count too.
            d.event_index = i;
            section.push_back(d);
        }
    }
    return out;
}
} // namespace

TEST(HarmonizerSectionsTest, OneWalkCutsAsEveryMeasureFromTheStart)
{
    // Long notes over many barlines beside short ones, unplayable pitches,
    // a note out of start order, notes of no or negative length, a melody
    // that starts mid-measure after the start tick.
    struct Row
    {
        int position;
        int length;
        Signature signature;
        int startTick;
        std::vector<N> notes;
    } rows[] = {
        {0, 8192, Signature(4, 4), 0, {{0, 8192, 60}, {0, 256, 64}, {1000, 3000, 67},
                                       {1024, 0, 62}, {2048, 300, 200}, {2100, 900, 65},
                                       {5000, -40, 71}, {6000, 2500, 72}}},
        {1536, 6000, Signature(3, 4), 256, {{0, 5000, 48}, {700, 256, -3}, {700, 256, 52},
                                           {400, 2000, 55}, {3000, 3000, 57}, {2900, 10, 59}}},
        {0, 4096, Signature(6, 8), 0, {{0, 100, 60}, {4000, 500, 61}, {4096, 10, 62}}},
        {300, 0, Signature(4, 4), 0, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.position);
        auto melody = Melody(row.position, row.length, {});
        for (const N& n : row.notes)
        {
            PhraseNoteEvent event(n.start, n.length, n.pitch, 90);
            // Both cuttings are to see the raw pitch, including -3 and 200, so it is set directly
            // on the event.
            event.renderedNote = n.pitch;
            melody->renderedNotes.AddEvent(event);
        }
        const auto expected = CutMeasureByMeasure(melody.get(), row.signature, row.startTick);
        Sections s;
        ConvertPhraseToList(melody.get(), &s.list, row.signature, row.startTick);
        ASSERT_EQ(static_cast<int>(expected.size()), s.Count());
        for (int k = 0; k < s.Count(); k++)
        {
            SCOPED_TRACE(k);
            ASSERT_EQ(static_cast<int>(expected[k].size()), s[k]->notes.CountItems());
            for (size_t r = 0; r < expected[k].size(); r++)
            {
                const note_desc& e = expected[k][r];
                const note_desc* d = s[k]->notes.ItemAt(static_cast<int>(r));
                EXPECT_EQ(e.note, d->note);
                EXPECT_EQ(e.velocity, d->velocity);
                EXPECT_EQ(e.start, d->start);
                EXPECT_EQ(e.length, d->length);
                EXPECT_EQ(e.note_start, d->note_start);
                EXPECT_EQ(e.note_length, d->note_length);
                // Compared exactly, without the tolerance used elsewhere, so both cuttings must
                // compute the share in the same way.
                EXPECT_EQ(e.percent, d->percent);
                EXPECT_EQ(e.event_index, d->event_index);
            }
        }
    }
}
