/*
 * Checks five note-variation controllers: two adjust lengths, one cuts rests, one makes notes
 * monophonic and one simplifies the rhythm. The behaviour tests fill a controller through its init
 * function, set rows where needed as constants or step envelopes, run the work function on notes
 * put straight into renderedNotes, and compare what is left there. The list is edited in place, so
 * each run gets a newly built phrase. Apply makes the phrase call, while RangeFixture::Run makes
 * the track call with a range as the argument. Times are in ticks, 256 to a quarter, and note
 * starts count from the phrase position.
 */
#include "LengthVariations.h"

#include "LengthFilterTestSupport.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

using namespace lengthfilter_test;

namespace
{
// Shared by the first row of both length controllers. It is compared as text, so the line breaks
// count too.
const char* const kLengthsTip = "Specify the note lengths in phrase or tracks.\nNotes can last "
                                "until the next event,\nor can have equal lengths.";

// The init function supplies the work function and the rows, so it has to run before a test sets a
// value, adds an envelope or calls Apply.
PhraseController Made(void (*init)(PhraseController*))
{
    PhraseController c;
    init(&c);
    return c;
}

// PCF_TRACK_CALL stays clear here, which goes with passing the phrase itself. A range needs
// RangeFixture::Run, which sets the flag around the call.
void Apply(PhraseController& c, PhraseInstance* phrase, controller_parameters* bag = nullptr)
{
    c.work(&c, phrase, bag);
}
} // namespace

TEST(LengthVariations, SetUpsFillNameFlagsCategoryAndRows)
{
    // One expected set-up. The order of rows matters, because the other tests address rows by
    // index.
    struct Entry
    {
        void (*init)(PhraseController*);
        controller_work_function work;
        const char* name;
        const char* help;
        uint32_t flags;
        int category;
        std::vector<RowSpec> rows;
    };
    const char* const lengthsHelp = "You have great control over note lengths using this variation";
    // The option text of a kind 3 row begins with its title, so value 0 picks the second piece: in
    // the older length controller "Sustain Notes" is 0 and "Equal Lengths - 1/64" is 12. That
    // row's maximum is 15, so values 13 to 15 are in range without naming an option.
    const std::vector<Entry> entries = {
        {InitAdjustNoteLengthsControllerV2,
         adjust_note_lengths_function_v2,
         "Adjust Note Lengths v2",
         lengthsHelp,
         0x1,
         2,
         {{"notelengths", "Note Lengths|Set Equal Lengths:|Change By Percentage:|Change By Offset:",
           3, "", 0, 2, 0, 0x3901000001ull, "", "", "", 100, kLengthsTip},
          {"parameter", "Length", 0, "", 0, 1, 0.5f, 0x301000001ull, "-", "", "+", 48,
           "Length or percentage depending on the note length option."}}},
        {InitAdjustNoteLengthsController,
         adjust_note_lengths_function,
         "Adjust Note Lengths",
         lengthsHelp,
         0x1,
         2,
         {{"notelengths",
           "Note Lengths|Sustain Notes|Sustain Notes - Maximum 4 Quarter Notes|Sustain Notes - "
           "Maximum 3/4|Sustain Notes - Maximum 2/4|Sustain Notes - Maximum 1/4|Equal Lengths - "
           "Shortest Division|Equal Lengths - 2/4|Equal Lengths - 3/8|Equal Lengths - 1/4|Equal "
           "Lengths - 1/8|Equal Lengths - 1/16|Equal Lengths - 1/32|Equal Lengths - 1/64",
           3, "", 0, 15, 0, 0x3901000001ull, "", "", "", 100, kLengthsTip}}},
        {InitRestsController,
         rests_function,
         "Rests",
         "You can add rests to a phrase or track using this variation",
         0x1,
         2,
         {{"start", "Start", 0, "+%8s", 0, 128, 0, 0x1f01000001ull, "+0", "", "+16", 48,
           "Start of the rest.\nFor phrases it is an offset from the phrase position.\nWhen "
           "applied to a track, this is an offset from each bar."},
          {"length", "Length", 0, "%8s", 0, 128, 8, 0x1f01000001ull, "0", "", "16", 48,
           "Length of the rest in beats."},
          {"restart", "Allow Notes To Restart After Rest", 2, "%.0f", 0, 1, 0, 0x3901000001ull, "",
           "", "", 100,
           "When a note to be removed ends after the rest,\nit can be removed or restarted."}}},
        {InitMakeMonophonicController,
         make_monophonic_function,
         "Make Monophonic",
         "Make notes shorter if they overlap in time to make monophonic phrases.",
         0x80000001u,
         1,
         {{"sametime", "Concurrent Notes|Use Lowest|Use Highest|Use Random", 3, "", 0, 2, 1,
           0x3901000001ull, "", "", "", 48,
           "Choose what to do with notes beginning at the same time. Only one note can remain, "
           "this can be the lowest, highest or random note."}}},
        {InitSimplifyPhrase,
         simplify_phrase_function,
         "Simplify Phrase",
         "The rhythm can be simplified with this variation by omitting short, or less important "
         "notes.\nEnter the number of simplification steps to execute.",
         0x80000000u,
         4,
         {{"steps", "Steps", 0, "%.0f", 0, 20, 1, 0x301000001ull, "0", "", "20", 48,
           "The number of simplification steps to execute."}}},
    };
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(e.name);
        PhraseController c = Made(e.init);
        EXPECT_STREQ(e.name, c.name.String());
        EXPECT_STREQ(e.help, c.help.String());
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_EQ(e.category, c.category);
        EXPECT_EQ(PhraseController::kDefaultColor, c.color);
        EXPECT_EQ(e.work, c.work);
        // A wrong row count is a fatal assertion, but it only leaves ExpectRows; the loop still
        // goes on to the next controller.
        ExpectRows(c, e.rows);
    }
}

// Mode 0 sets the length, mode 1 scales it and mode 2 shifts it. A parameter of 0.5 means 512
// ticks in mode 0 and no change in the other two. At 1.0 mode 1 multiplies by eight, so 8 becomes
// 64, and mode 2 adds 1024, so 100 becomes 1124.
TEST(LengthVariations, AdjustV2ModesOnOnePhrase)
{
    struct Case
    {
        float mode;
        float p;
        std::vector<int> lengths;
    };
    // Notes of 100 and 8 ticks: the second shows the 16-tick floor.
    const std::vector<Case> cases = {
        {0, 0.0f, {16, 16}},    {0, 0.5f, {512, 512}}, {0, 1.0f, {2048, 2048}},
        {0, 0.25f, {256, 256}}, {1, 0.5f, {100, 16}},  {1, 0.25f, {50, 16}},
        {1, 1.0f, {800, 64}},   {2, 0.5f, {100, 16}},  {2, 1.0f, {1124, 1032}},
        {2, 0.0f, {16, 16}},    {3, 1.0f, {100, 8}},   {-1, 1.0f, {100, 8}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " p " << k.p);
        PhraseController c = Made(InitAdjustNoteLengthsControllerV2);
        // Modes 3 and -1 name no option and must leave the notes alone. The floor is not applied
        // then either, so the 8-tick note stays at 8, whereas a neutral 0.5 in modes 1 and 2 still
        // raises it to 16.
        c.SetValue(0, k.mode);
        c.SetValue(1, k.p);
        auto phrase = MakePhrase(0, 4096, {{0, 100, 60}, {512, 8, 62}});
        Apply(c, phrase.get());
        EXPECT_EQ(k.lengths, Lengths(phrase->renderedNotes));
    }
}

TEST(LengthVariations, AdjustV2OnRangeReadsModeAtRangeStartAndParameterPerNote)
{
    PhraseController c = Made(InitAdjustNoteLengthsControllerV2);
    // Mode "Change By Offset" before the range, "Set Equal Lengths" from its start.
    StepEnvelope(c, 0, 2.0f, 2048, 0.0f);
    // Envelope ticks are absolute: 2304 is the second note of the phrase at 2048, since 2048 + 256
    // = 2304. The first note still reads 0.
    StepEnvelope(c, 1, 0.0f, 2304, 1.0f);
    RangeFixture f;
    PhraseInstance* before = f.Add(0, 1024, {{0, 100, 60}});
    PhraseInstance* inside = f.Add(2048, 1024, {{0, 100, 60}, {256, 100, 62}});
    // Starts exactly at the range end, which is exclusive, so this phrase must stay as it is.
    PhraseInstance* after = f.Add(4096, 1024, {{0, 100, 60}});
    f.Run(c, 2048, 4096);
    // With equal lengths, parameter 0 gives the floor of 16 and parameter 1 gives 2048. Had the
    // mode been read before the range start, the second note would be 100 + 1024 = 1124.
    EXPECT_EQ(std::vector<int>({16, 2048}), Lengths(inside->renderedNotes));
    EXPECT_EQ(std::vector<int>({100}), Lengths(before->renderedNotes));
    EXPECT_EQ(std::vector<int>({100}), Lengths(after->renderedNotes));
}

// Each note is held until the next one of the same pitch or the phrase end, then limited by the
// mode. Without a limit that gives 512, 768 and 512. Limits of 1024 and 768 in modes 1 and 2 cut
// nothing, 512 in mode 3 shortens only the D, and 256 in mode 4 shortens all three.
TEST(LengthVariations, AdjustSustainModesOnCDC)
{
    struct Case
    {
        float mode;
        std::vector<int> lengths;
    };
    // C D C in quarters over a bar: the first C reaches the second, the rest the bar end.
    const std::vector<Case> cases = {
        {0, {512, 768, 512}}, {1, {512, 768, 512}}, {2, {512, 768, 512}},
        {3, {512, 512, 512}}, {4, {256, 256, 256}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        PhraseController c = Made(InitAdjustNoteLengthsController);
        c.SetValue(0, k.mode);
        auto phrase = MakePhrase(0, 1024, {{0, 256, 60}, {256, 256, 62}, {512, 256, 60}});
        Apply(c, phrase.get());
        EXPECT_EQ(k.lengths, Lengths(phrase->renderedNotes));
    }
}

TEST(LengthVariations, AdjustEqualAndFixedLengths)
{
    struct Case
    {
        float mode;
        std::vector<NoteSpec> notes;
        std::vector<int> lengths;
    };
    // Mode 5 takes the smallest gap between distinct starts: 0, 128 and 384 have gaps of 128 and
    // 256, so all notes get 128. A gap of 8 is raised to 16. Modes 6 to 12 set a fixed length
    // whatever the notes are, and values outside the option list change nothing.
    const std::vector<Case> cases = {
        {5, {{0, 50, 60}, {128, 50, 62}, {384, 50, 64}}, {128, 128, 128}},
        // Fewer than two distinct starts: no division, the lengths stay.
        {5, {{0, 50, 60}}, {50}},
        {5, {{0, 50, 60}, {0, 70, 64}}, {50, 70}},
        {5, {{0, 50, 60}, {8, 50, 62}}, {16, 16}},
        {6, {{0, 50, 60}}, {512}},
        {7, {{0, 50, 60}}, {384}},
        {8, {{0, 50, 60}}, {256}},
        {9, {{0, 50, 60}}, {128}},
        {10, {{0, 50, 60}}, {64}},
        {11, {{0, 50, 60}}, {32}},
        {12, {{0, 50, 60}}, {16}},
        {13, {{0, 50, 60}}, {50}},
        {15, {{0, 50, 60}}, {50}},
        {-1, {{0, 50, 60}}, {50}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        PhraseController c = Made(InitAdjustNoteLengthsController);
        c.SetValue(0, k.mode);
        auto phrase = MakePhrase(0, 1024, k.notes);
        Apply(c, phrase.get());
        EXPECT_EQ(k.lengths, Lengths(phrase->renderedNotes));
    }
}

// On a range, the search for the next note of the same pitch crosses phrase borders, which a call
// on a single phrase cannot show.
TEST(LengthVariations, AdjustSustainOnRangeReachesIntoTheNextPhrase)
{
    PhraseController c = Made(InitAdjustNoteLengthsController);
    RangeFixture f;
    PhraseInstance* a = f.Add(0, 1024, {{0, 256, 60}});
    PhraseInstance* b = f.Add(1024, 1024, {{0, 256, 62}, {512, 256, 60}});
    f.Run(c, 0, 4096);
    // A's C lasts until B's C at 1536; B's notes until B's end.
    EXPECT_EQ(std::vector<int>({1536}), Lengths(a->renderedNotes));
    // The range runs on to 4096, yet B ends at 2048 and that is the limit: 2048 - 1024 = 1024 and
    // 2048 - 1536 = 512.
    EXPECT_EQ(std::vector<int>({1024, 512}), Lengths(b->renderedNotes));
}

TEST(LengthVariations, AdjustShortestDivisionOnRangeUsesEveryPhraseAndModeAtRangeStart)
{
    PhraseController c = Made(InitAdjustNoteLengthsController);
    // Mode 13 changes nothing, so a mode read before tick 4096 would leave the lengths at 10 and
    // fail the test.
    StepEnvelope(c, 0, 13.0f, 4096, 5.0f);
    RangeFixture f;
    // Outside the range, yet its 32-tick division counts.
    PhraseInstance* early = f.Add(0, 1024, {{0, 10, 60}, {32, 10, 62}});
    // The gaps inside the range are 64 and 256. A result of 64 would mean that the early phrase
    // had been left out of the division.
    PhraseInstance* one = f.Add(4096, 1024, {{0, 10, 60}, {64, 10, 62}});
    PhraseInstance* two = f.Add(5120, 1024, {{0, 10, 60}, {256, 10, 62}});
    f.Run(c, 4096, 8192);
    EXPECT_EQ(std::vector<int>({32, 32}), Lengths(one->renderedNotes));
    EXPECT_EQ(std::vector<int>({32, 32}), Lengths(two->renderedNotes));
    EXPECT_EQ(std::vector<int>({10, 10}), Lengths(early->renderedNotes));
}

TEST(LengthVariations, RestsOnOnePhrase)
{
    // Start and length count steps of 32 ticks, so 8 is one quarter. With restart at 0, a note
    // that begins inside the rest is dropped even if it lasts beyond it; with 1, the part after
    // the rest survives.
    struct Case
    {
        float start;
        float length;
        float restart;
        std::vector<NoteSpec> notes;
        std::vector<int> starts;
        std::vector<int> lengths;
    };
    const std::vector<Case> cases = {
        // Second beat: the first note is cut at 256, notes starting inside go.
        {8,
         8,
         0,
         {{0, 384, 60}, {256, 128, 62}, {384, 64, 64}, {512, 256, 65}},
         {0, 512},
         {256, 256}},
        // A half note restarts after a first-beat rest.
        {0, 8, 1, {{0, 512, 60}}, {256}, {256}},
        {0, 8, 0, {{0, 512, 60}}, {}, {}},
        {8, 0, 0, {{0, 512, 60}}, {0}, {512}},
        // 7.95 eighths count as 8 (floor of value + 0.1).
        {7.95f, 8, 0, {{0, 512, 60}}, {0}, {256}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.start << " " << k.length << " " << k.restart);
        PhraseController c = Made(InitRestsController);
        c.SetValue(0, k.start);
        c.SetValue(1, k.length);
        c.SetValue(2, k.restart);
        // Position 3000 falls on no beat. The expected starts therefore hold only if the rest is
        // counted from the phrase position and not from a bar.
        auto phrase = MakePhrase(3000, 1024, k.notes);
        Apply(c, phrase.get());
        EXPECT_EQ(k.starts, Starts(phrase->renderedNotes));
        EXPECT_EQ(k.lengths, Lengths(phrase->renderedNotes));
    }
}

// Rests are placed in absolute time and then mapped into the list by taking off the phrase
// position of 1536. With origin 512 a bar begins at 1536, its second beat covers 1792 to 2048, and
// so the note at list start 256 goes.
TEST(LengthVariations, RestsOnTrackRepeatInEveryBarFromTheBarOrigin)
{
    struct Case
    {
        Signature signature;
        int origin;
        float start;
        std::vector<int> starts;
        std::vector<int> lengths;
    };
    const std::vector<Case> cases = {
        // 4/4 from 512: bars at 1536 and 2560 lose their second beat (256, 1280).
        {{4, 4}, 512, 8, {0, 512, 768, 1024, 1536, 1792}, {256, 256, 256, 256, 256, 256}},
        // From 0 the bars fall at 1024 and 2048: only 768 lies in a second beat.
        {{4, 4}, 0, 8, {0, 256, 512, 1024, 1280, 1536, 1792}, {256, 256, 256, 256, 256, 256, 256}},
        // 3/4: bars of 768 from 0 at 1536, 2304 and 3072 (list 0, 768 and 1536).
        {{3, 4}, 0, 8, {0, 512, 768, 1280, 1536}, std::vector<int>(5, 256)},
        // A rest starting at the bar length or later is skipped.
        {{4, 4}, 0, 32, {0, 256, 512, 768, 1024, 1280, 1536, 1792}, std::vector<int>(8, 256)},
        // No valid signature: 256-tick bars counted from the origin itself, for
        // as many ticks as the instance is long, so only its first two beats.
        {{0, 4},
         0,
         4,
         {0, 256, 512, 768, 1024, 1280, 1536, 1792},
         {128, 128, 256, 256, 256, 256, 256, 256}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << int(k.signature.numerator) << "/" << int(k.signature.denominator)
                     << " origin " << k.origin << " start " << k.start);
        PhraseController c = Made(InitRestsController);
        c.SetValue(0, k.start);
        // The case without a valid signature has 256-tick bars, so start 4 and length 4 silence
        // the second half of each, 128 ticks. The other cases use a rest of a full quarter.
        c.SetValue(1, k.start == 4 ? 4.0f : 8.0f);
        controller_parameters bag;
        // The bar grid comes from these two fields. Rests on a single phrase need neither, which
        // is why Apply passes no bag there.
        bag.signature = k.signature;
        bag.signature_start = k.origin;
        RangeFixture f;
        std::vector<NoteSpec> quarters;
        for (int t = 0; t < 2048; t += 256)
            quarters.push_back({t, 256, 60});
        PhraseInstance* phrase = f.Add(1536, 2048, quarters);
        f.Run(c, 0, 8192, &bag);
        EXPECT_EQ(k.starts, Starts(phrase->renderedNotes));
        EXPECT_EQ(k.lengths, Lengths(phrase->renderedNotes));
    }
}

// One note survives at tick 0 and is cut to 128, where the next note begins. The last note has
// nothing after it and keeps its 256 ticks.
TEST(LengthVariations, MakeMonophonicKeepsLowestOrHighest)
{
    for (float mode : {0.0f, 1.0f})
    {
        SCOPED_TRACE(mode);
        PhraseController c = Made(InitMakeMonophonicController);
        c.SetValue(0, mode);
        auto phrase = MakePhrase(0, 1024, {{0, 256, 60}, {0, 256, 64}, {128, 256, 62}});
        Apply(c, phrase.get());
        EXPECT_EQ(std::vector<int>({mode == 0 ? 60 : 64, 62}), Pitches(phrase->renderedNotes));
        EXPECT_EQ(std::vector<int>({128, 256}), Lengths(phrase->renderedNotes));
    }
}

TEST(LengthVariations, MakeMonophonicRandomRepeatsAndNeverAdvancesTheSeed)
{
    PhraseController c = Made(InitMakeMonophonicController);
    c.SetValue(0, 2.0f);
    std::vector<NoteSpec> notes;
    // Sixteen starts with eight pitches each, so the choice is made sixteen times in one run.
    for (int t = 0; t < 4096; t += 256)
        for (short n = 60; n < 68; n++)
            notes.push_back({t, 256, n});
    auto first = MakePhrase(0, 4096, notes);
    Apply(c, first.get());
    // Read after the first run, as the state that later runs have to leave alone. Equal picks in
    // each repeat depend on starting from this same state.
    const rnd_context stored = c.rows.ItemAt(0).rnd;
    EXPECT_NE(0u, stored.s0);
    ASSERT_EQ(16, first->renderedNotes.CountEvents());
    std::set<int> picks;
    for (int p : Pitches(first->renderedNotes))
        picks.insert(p);
    EXPECT_GT(picks.size(), 1u) << "a random choice that always takes one pitch";
    for (int run = 0; run < 3; run++)
    {
        // The first run has already thinned its list to one note per start, so a repeat needs the
        // full chords again.
        auto again = MakePhrase(0, 4096, notes);
        Apply(c, again.get());
        EXPECT_EQ(Pitches(first->renderedNotes), Pitches(again->renderedNotes));
        EXPECT_EQ(stored.s0, c.rows.ItemAt(0).rnd.s0);
        EXPECT_EQ(stored.s1, c.rows.ItemAt(0).rnd.s1);
    }
}

TEST(LengthVariations, MakeMonophonicOnRangeEndsAtTheNextPhraseAndReadsModeAtRangeStart)
{
    PhraseController c = Made(InitMakeMonophonicController);
    // Highest before tick 1024 and lowest from there on, so keeping pitch 60 proves that the mode
    // was read at the range start.
    StepEnvelope(c, 0, 1.0f, 1024, 0.0f);
    RangeFixture f;
    // Both notes would last until 3072, past the start of B at 1536. The survivor is cut to 1536 -
    // 1024 = 512.
    PhraseInstance* a = f.Add(1024, 1024, {{0, 2048, 60}, {0, 2048, 64}});
    PhraseInstance* b = f.Add(1536, 1024, {{0, 256, 60}});
    f.Run(c, 1024, 4096);
    EXPECT_EQ(std::vector<int>({60}), Pitches(a->renderedNotes));
    EXPECT_EQ(std::vector<int>({512}), Lengths(a->renderedNotes));
    EXPECT_EQ(std::vector<int>({256}), Lengths(b->renderedNotes));
}

TEST(LengthVariations, SimplifyDropsAnOffBeatFirst)
{
    PhraseController c = Made(InitSimplifyPhrase);
    std::vector<NoteSpec> eighths;
    for (int t = 0; t < 1024; t += 128)
        eighths.push_back({t, 128, 60});
    auto phrase = MakePhrase(0, 1024, eighths);
    // The steps row still has its initial value of 1, so exactly one note is removed.
    Apply(c, phrase.get());
    // The earliest of the equally light off-beats goes and leaves a rest.
    EXPECT_EQ(std::vector<int>({0, 256, 384, 512, 640, 768, 896}), Starts(phrase->renderedNotes));
    // The note at 0 stays at 128 ticks and does not grow into the gap, unlike in the next test,
    // where the removed section is the last one.
    EXPECT_EQ(std::vector<int>(7, 128), Lengths(phrase->renderedNotes));

    // Four steps take the off-beats at 128, 384, 640 and 896 and leave the quarters.
    c.SetValue(0, 4.0f);
    auto four = MakePhrase(0, 1024, eighths);
    Apply(c, four.get());
    EXPECT_EQ(std::vector<int>({0, 256, 512, 768}), Starts(four->renderedNotes));
}

TEST(LengthVariations, SimplifyLengthensIntoARemovedLastSection)
{
    PhraseController c = Made(InitSimplifyPhrase);
    auto phrase = MakePhrase(0, 1024, {{0, 512, 60}, {512, 256, 62}, {768, 256, 64}});
    Apply(c, phrase.get());
    // Both notes ending in 512..768 take the removed span; only same pitches are cut back.
    EXPECT_EQ(std::vector<int>({0, 512}), Starts(phrase->renderedNotes));
    // The note at 768 is removed and its 256 ticks are added to both others: 512 becomes 768 and
    // 256 becomes 512. The first now overlaps the second, which is allowed because their pitches
    // differ.
    EXPECT_EQ(std::vector<int>({768, 512}), Lengths(phrase->renderedNotes));
}

TEST(LengthVariations, SimplifyWeighsRelativeNotesLighter)
{
    // Two off-beats: the chord note with a semitone offset goes before the absolute one.
    PhraseController c = Made(InitSimplifyPhrase);
    auto phrase = MakePhrase(0, 1024, {{0, 128, 60}, {128, 128, 62}, {256, 128, 60}});
    PhraseNoteEvent chordNote;
    chordNote.InitAsChordNote(384, 128, 1, 0, 1, 0);
    // The pitch is written by hand, since these phrases are made without a definition and get
    // their notes straight into the working list.
    chordNote.renderedNote = 65;
    phrase->renderedNotes.AddEvent(chordNote);
    phrase->renderedNotes.AddEvent(PhraseNoteEvent(512, 512, 60, 100));
    Apply(c, phrase.get());
    // With equal weights the earliest off-beat, at 128, would go. That it stays and 384 goes shows
    // that weight is compared before position.
    EXPECT_EQ(std::vector<int>({0, 128, 256, 512}), Starts(phrase->renderedNotes));
}

TEST(LengthVariations, SimplifyLeavesTinyListsAndEndsOnHugeSteps)
{
    PhraseController c = Made(InitSimplifyPhrase);
    c.SetValue(0, 20.0f);
    // An empty list, a single note and a chord on one start have at most one distinct start, so
    // even the row's maximum of 20 steps must remove nothing.
    for (const std::vector<NoteSpec>& notes :
         {std::vector<NoteSpec>{}, std::vector<NoteSpec>{{0, 128, 60}},
          std::vector<NoteSpec>{{0, 128, 60}, {0, 128, 64}, {0, 128, 67}}})
    {
        auto phrase = MakePhrase(0, 1024, notes);
        Apply(c, phrase.get());
        EXPECT_EQ(static_cast<int>(notes.size()), phrase->renderedNotes.CountEvents());
    }
    // Far more steps than there are notes. The work has to stop once a single note remains instead
    // of counting through all the steps.
    c.SetValue(0, 1.0e9f);
    std::vector<NoteSpec> sixteenths;
    for (int t = 0; t < 1024; t += 64)
        sixteenths.push_back({t, 64, 60});
    auto phrase = MakePhrase(0, 1024, sixteenths);
    Apply(c, phrase.get());
    EXPECT_EQ(1, phrase->renderedNotes.CountEvents());
}

TEST(LengthVariations, EmptyListsStayEmpty)
{
    // Rows keep their initial values here; extreme values on an empty list are covered by the next
    // test.
    for (auto init : {InitAdjustNoteLengthsControllerV2, InitAdjustNoteLengthsController,
                      InitRestsController, InitMakeMonophonicController, InitSimplifyPhrase})
    {
        PhraseController c = Made(init);
        SCOPED_TRACE(c.name.String());
        auto phrase = MakePhrase(0, 1024, {});
        Apply(c, phrase.get());
        EXPECT_TRUE(phrase->renderedNotes.IsEmpty());
    }
}

// Hostile row values, as constants and as envelopes, on empty lists, one note
// and a small overlapping phrase, on a phrase and on a range.
TEST(LengthVariations, HostileRowValuesNeitherCrashNorHang)
{
    // The last list has overlaps, a repeated pitch and a note from 900 to 2900 that runs far past
    // the phrase end at 1024.
    const std::vector<std::vector<NoteSpec>> lists = {
        {}, {{0, 256, 60}}, {{0, 512, 60}, {0, 128, 64}, {100, 300, 62}, {900, 2000, 60}}};
    controller_parameters oddBag;
    // Unusual signatures with origins at both ends of the int range put strain on the bar
    // arithmetic, where a plain difference between position and origin could overflow.
    oddBag.signature = Signature{200, 3};
    oddBag.signature_start = INT_MIN;
    controller_parameters farBag;
    farBag.signature = Signature{16, 16};
    farBag.signature_start = INT_MAX;
    for (auto init : {InitAdjustNoteLengthsControllerV2, InitAdjustNoteLengthsController,
                      InitRestsController, InitMakeMonophonicController, InitSimplifyPhrase})
    {
        const PhraseController model = Made(init);
        SCOPED_TRACE(model.name.String());
        // Only one row is hostile at a time while the others keep their initial values, so a
        // failure can be traced to a single row.
        for (int row = 0; row < model.CountRows(); row++)
            for (float v : HostileValues())
                for (bool envelope : {false, true})
                    for (const auto& notes : lists)
                    {
                        SCOPED_TRACE(testing::Message() << "row " << row << " value " << v
                                                        << " envelope " << envelope);
                        // Copying the untouched model keeps values, envelopes and random state of
                        // one pass out of the next.
                        PhraseController c = model;
                        // The envelope has the same value on both sides of tick 512. It adds no
                        // new value but sends the hostile one through the envelope reading instead
                        // of the constant.
                        if (envelope)
                            StepEnvelope(c, row, v, 512, v);
                        else
                            c.SetValue(row, v);
                        auto phrase = MakePhrase(0, 1024, notes);
                        Apply(c, phrase.get());
                        // No exact result is expected from such values, only that no length turns
                        // negative.
                        for (const PhraseNoteEvent& n : phrase->renderedNotes.events)
                            EXPECT_GE(n.length, 0);
                        // Controllers that do not take track calls are done after the phrase call;
                        // the loop moves on to the next list.
                        if ((c.flags & PCF_TRACK_CAPABLE) == 0)
                            continue;
                        for (controller_parameters* bag : {&oddBag, &farBag})
                        {
                            // Built again for each bag, because the first run has already changed
                            // the notes.
                            RangeFixture f;
                            f.Add(0, 1024, notes);
                            f.Add(1024, 1024, notes);
                            // Position plus length passes INT_MAX here, so the end of this
                            // instance does not fit in an int.
                            f.Add(INT_MAX - 100, 1024, notes);
                            f.Run(c, 0, INT_MAX, bag);
                        }
                    }
    }
}
