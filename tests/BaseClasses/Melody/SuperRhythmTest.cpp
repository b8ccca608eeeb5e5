// The combined rhythm generator: rows from presets, signatures and note
// lists kept at the rhythm's length, the operators that combine them, the
// expectedness mapping, the weighted pick, and the 'SupR' record.
#include "SuperRhythm.h"
#include "BufferSupport.h"
#include "ByteSupport.h"
#include "NoteListSupport.h"
#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::Bytes;
using cantivo_test::BytesOf;
using cantivo_test::Flattened;

namespace
{

// 80 % as the rows compute it, in single precision (not the float of 0.8).
const float kW80 = 80.0f * 0.01f;
// Rows compute a weight as percent times 0.01f. The constants repeat that arithmetic because the
// comparisons below are exact, and a decimal literal can round to a neighbouring float.
const float kW50 = 50.0f * 0.01f;
const float kOffBeat = 20.0f * 0.01f;

// The four note fields that the row tests compare. Start offset, rendered note and degree are left
// out, so a test that cares about those checks them on the event itself.
struct Rn
{
    int start;
    int length;
    int level;
    float weight;
    // Weights are compared with exact equality, so an expected weight must come from the same
    // single-precision steps as the one in the row.
    bool operator==(const Rn& o) const
    {
        return start == o.start && length == o.length && level == o.level && weight == o.weight;
    }
};

// Lets a failed comparison print the notes as readable values. It has to sit in the same namespace
// as Rn so that googletest finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const Rn& n)
{
    return out << "{" << n.start << ", " << n.length << ", " << n.level << ", " << n.weight << "}";
}

std::vector<Rn> Notes(const PhraseNoteList& list)
{
    std::vector<Rn> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, n.velocityLevel, n.expression});
    return out;
}

std::vector<int> Starts(const PhraseNoteList& list)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back(n.start);
    return out;
}

// A rhythm note of the rows' kind at start with a level and a weight.
PhraseNoteEvent RhythmNote(int start, int length, int level, float weight = 1.0f)
{
    PhraseNoteEvent note;
    note.Init(start, length);
    // The level is a signed char. The accent tests rely on that, since they pass -1 as a level and
    // expect it to stay negative.
    note.velocityLevel = static_cast<signed char>(level);
    note.expression = weight;
    return note;
}

// Builds a list from start positions alone. Each note goes in with length 0, and the lengths are
// set in one call after the loop, once the following starts are known.
PhraseNoteList RhythmOf(std::initializer_list<int> starts, int length, int level = 100)
{
    PhraseNoteList list(length);
    for (int s : starts)
        list.AddEvent(RhythmNote(s, 0, level));
    list.SetDefaultNoteLengths();
    return list;
}

Bytes Record(const SuperRhythm& r)
{
    return Flattened(r);
}

// The bytes of one note list on its own, as they appear inside a rhythm's record. The one-row
// record further down is put together from such pieces.
Bytes ListRecord(const PhraseNoteList& list)
{
    PBuffer buffer;
    list.FlattenBinary(buffer);
    return BytesOf(buffer);
}

// Hands back the result of Unflatten unchanged: 0 for a record that was taken, -1 for one that was
// refused.
int Read(SuperRhythm& r, const Bytes& bytes)
{
    PBuffer buffer;
    buffer.SetTo(bytes.data(), static_cast<int>(bytes.size()), 0);
    return r.Unflatten(buffer);
}

// A rhythm with all three kinds of rows: a preset, a note list and a
// signature, combined by union and difference.
SuperRhythm MixedRhythm()
{
    SuperRhythm r;
    // The first SetLength fills all three rows with default presets. Rows 1 and 2 are replaced
    // below, and row 0 stays the preset row.
    r.SetLength(2048);
    PhraseNoteList list(384);
    list.AddEvent(RhythmNote(0, 128, 110, 1.0f));
    list.AddEvent(RhythmNote(192, 64, 70, 0.3f));
    r.SetupRhythmFromNoteList(1, &list, 0);
    r.SetupRhythmFromSignature(2, Signature(3, 4), true, 0);
    r.rhythmOperators[0] = 1;
    r.accentOperators[0] = 1;
    r.rhythmOperators[1] = 2;
    r.accentOperators[1] = 2;
    // Setting up a row from a signature writes noteLimit as well (3/4 would leave 3), so the limit
    // has to be assigned after it.
    r.noteLimit = 7;
    r.expectedness = 0.8f;
    // Sixteen bytes with different neighbours, so that swapped words or a wrong byte order in the
    // record would show.
    r.rnd = rnd_context{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
    return r;
}

TEST(SuperRhythmRows, FirstLengthBuildsTheDefaultPresetRows)
{
    SuperRhythm r;
    r.SetLength(1024);
    // 1024 ticks hold eight eighths of 128. The first has level 120, the other quarter positions
    // 100 and the off-beats 90, with weights of 100, 80 and 50 percent.
    const std::vector<Rn> row0 = {
        {0, 128, 120, 1.0f},   {128, 128, 90, kW50}, {256, 128, 100, kW80}, {384, 128, 90, kW50},
        {512, 128, 100, kW80}, {640, 128, 90, kW50}, {768, 128, 100, kW80}, {896, 128, 90, kW50}};
    EXPECT_EQ(Notes(r.baseRhythms[0]), row0);
    // Truncated thirds of 512 ticks; the "4 in 3/4" row runs over its cycle.
    EXPECT_EQ(Starts(r.baseRhythms[1]), (std::vector<int>{0, 170, 340, 512, 682, 852}));
    EXPECT_EQ(Starts(r.baseRhythms[2]), (std::vector<int>{0, 192, 384, 576, 768, 960}));
    // The last start is 5 * 192 = 960, and the note is cut at the rhythm's end: 1024 - 960 = 64.
    EXPECT_EQ(r.baseRhythms[2].EventAt(5).length, 64);
    // Only the note at 0 of the whole rhythm is certain.
    EXPECT_EQ(r.baseRhythms[1].EventAt(3).expression, kW80);
    // Note 4 starts at 4 * 192 = 768, where the pattern's second cycle begins. It gets 80 percent
    // there and not the 1.0 of the note at 0.
    EXPECT_EQ(r.baseRhythms[2].EventAt(4).expression, kW80);
    for (const PhraseNoteList& base : r.baseRhythms)
        EXPECT_EQ(base.phraseLength, 1024);
}

TEST(SuperRhythmRows, LengthGrowsAndShrinksEveryRow)
{
    SuperRhythm r;
    r.SetLength(1024);
    r.SetLength(2048);
    // Twice the length gives 2048 / 128 = 16 notes, and the first eight must be the ones that were
    // there before.
    ASSERT_EQ(r.baseRhythms[0].CountEvents(), 16);
    EXPECT_EQ(Notes(r.baseRhythms[0])[7], (Rn{896, 128, 90, kW50}));
    // The accent pattern starts over at 1024, hence level 120, but the weight is 80 percent
    // because this is not the start of the whole rhythm.
    EXPECT_EQ(Notes(r.baseRhythms[0])[8], (Rn{1024, 128, 120, kW80}));
    EXPECT_EQ(Notes(r.baseRhythms[0])[15], (Rn{1920, 128, 90, kW50}));
    // The old last note of row 2 reaches the next start again.
    EXPECT_EQ(r.baseRhythms[2].EventAt(5).length, 192);

    // Shrinking drops the notes that start at or after 512, so row 1 loses its note at exactly
    // 512. The last note left is then trimmed: in row 2 the note at 384 keeps 128 of its 192
    // ticks.
    r.SetLength(512);
    EXPECT_EQ(Starts(r.baseRhythms[0]), (std::vector<int>{0, 128, 256, 384}));
    EXPECT_EQ(Starts(r.baseRhythms[1]), (std::vector<int>{0, 170, 340}));
    EXPECT_EQ(Starts(r.baseRhythms[2]), (std::vector<int>{0, 192, 384}));
    for (const PhraseNoteList& base : r.baseRhythms)
    {
        EXPECT_EQ(base.phraseLength, 512);
        // Whatever the pattern, the last note of a row ends on the rhythm's end after the cut.
        EXPECT_EQ(base.events.ItemAt(base.CountEvents() - 1).End(), 512);
    }

    // The same length again changes nothing.
    const Bytes before = Record(r);
    r.SetLength(512);
    cantivo_test::ExpectSameBytes(Record(r), before);
}

TEST(SuperRhythmRows, EveryPresetGrownInStepsEqualsOneBuild)
{
    // Cutting and growing must give the row a fresh build at that length
    // would have, for every entry of the table.
    for (int i = 0; i < kSuperRhythmPresetCount; i++)
    {
        SCOPED_TRACE(super_rhythm_presets[i].name);
        SuperRhythm fresh;
        // Here the preset is chosen by pointer and below by name, so both overloads are covered.
        // It is set before there is a length, and SetLength then builds the row in one go.
        fresh.SetupRhythmFromPreset(0, GetRhythmPreset(i), 0);
        fresh.SetLength(3000);
        SuperRhythm stepped;
        stepped.SetupRhythmFromPreset(0, super_rhythm_presets[i].name, 0);
        // Down and up through lengths that are no multiples of 64, so cuts fall inside notes. The
        // last length has to be the 3000 of the fresh build for the rows to be comparable.
        for (int length : {700, 1900, 333, 3000})
            stepped.SetLength(length);
        EXPECT_EQ(Notes(stepped.baseRhythms[0]), Notes(fresh.baseRhythms[0]));
        // The row keeps a pointer into the table through every change of length, which is what
        // lets it be continued later.
        EXPECT_EQ(stepped.presets[0], &super_rhythm_presets[i]);
    }
}

TEST(SuperRhythmRows, NoteListRowsRepeatThenContinueTheirSource)
{
    SuperRhythm r;
    r.SetLength(1024);
    // The list is 384 ticks long and the rhythm 1024, so copies begin at 0, 384 and 768. The third
    // copy still fits its two notes, at 768 and 768 + 192 = 960.
    PhraseNoteList list(384);
    list.AddEvent(RhythmNote(0, 128, 110, 1.0f));
    list.AddEvent(RhythmNote(192, 64, 70, 0.3f));
    r.SetupRhythmFromNoteList(0, &list, 0);
    // A row built from a list has no preset. The null pointer together with the stored source is
    // what marks its kind.
    EXPECT_EQ(r.presets[0], nullptr);
    EXPECT_EQ(r.sourceRhythms[0].CountEvents(), 2);
    // Built by copying the whole notes and repeating the beginning.
    const std::vector<Rn> built = {{0, 128, 110, 1.0f},   {192, 64, 70, 0.3f},
                                   {384, 128, 110, 1.0f}, {576, 64, 70, 0.3f},
                                   {768, 128, 110, 1.0f}, {960, 64, 70, 0.3f}};
    EXPECT_EQ(Notes(r.baseRhythms[0]), built);

    // Growing walks the source: new blank notes take the source's levels
    // and weights, and each note reaches the next start.
    r.SetLength(1600);
    const std::vector<Rn> grown = {
        {0, 128, 110, 1.0f},    {192, 64, 70, 0.3f},   {384, 128, 110, 1.0f},
        {576, 64, 70, 0.3f},    {768, 128, 110, 1.0f}, {960, 192, 70, 0.3f},
        {1152, 192, 110, 1.0f}, {1344, 192, 70, 0.3f}, {1536, 64, 110, 1.0f}};
    EXPECT_EQ(Notes(r.baseRhythms[0]), grown);
    // A list of the row's own source is not copied onto itself.
    r.SetupRhythmFromNoteList(0, &r.sourceRhythms[0], 0);
    // Passing the row's own source must not clear it while it is being read. The two notes have to
    // survive, and the base row is still the nine notes that fit 1600 ticks.
    EXPECT_EQ(r.sourceRhythms[0].CountEvents(), 2);
    EXPECT_EQ(r.baseRhythms[0].CountEvents(), 9);
}

TEST(SuperRhythmRows, SourcesThatCannotBeWalkedKeepTheRowWhenTheLengthGrows)
{
    SuperRhythm r;
    r.SetLength(1024);
    // Three sources that give no way forward: a list without notes, a list whose cycle is 0, and
    // no list at all.
    PhraseNoteList empty(512);
    r.SetupRhythmFromNoteList(0, &empty, 0);
    PhraseNoteList noCycle(0);
    noCycle.AddEvent(RhythmNote(0, 100, 100));
    noCycle.AddEvent(RhythmNote(300, 100, 100));
    r.SetupRhythmFromNoteList(1, &noCycle, 0);
    r.SetupRhythmFromNoteList(2, nullptr, 0);
    EXPECT_EQ(r.baseRhythms[0].CountEvents(), 0);
    // The notes of the list without a cycle are still copied once, since copying does not need the
    // cycle.
    EXPECT_EQ(Starts(r.baseRhythms[1]), (std::vector<int>{0, 300}));

    // With a cycle of 0, adding the cycle would not advance the position, so a walk up to this
    // length would not end. Returning quickly is part of what is tested.
    r.SetLength(1 << 30);
    EXPECT_EQ(r.baseRhythms[0].CountEvents(), 0);
    EXPECT_EQ(Starts(r.baseRhythms[1]), (std::vector<int>{0, 300}));
    EXPECT_EQ(r.baseRhythms[2].CountEvents(), 0);
    // The row's phrase length follows the rhythm even when no notes could be added.
    EXPECT_EQ(r.baseRhythms[1].phraseLength, 1 << 30);
}

TEST(SuperRhythmRows, HugeAndNegativeLengthsStayBounded)
{
    SuperRhythm r;
    // The preset is set while the rhythm has no length yet, so the notes come from the SetLength
    // that follows.
    r.SetupRhythmFromPreset(0, "1/16", 0);
    r.SetLength(1000000000);
    EXPECT_GT(r.baseRhythms[0].CountEvents(), 1000);
    // Sixteenths of 64 ticks would need 15,625,000 notes for this length. The row stops at 65,536
    // at the latest.
    EXPECT_LE(r.baseRhythms[0].CountEvents(), 1 << 16);
    // This reference points into the row's events, so it may be used only until the next SetLength
    // rebuilds them.
    const PhraseNoteEvent& last = r.baseRhythms[0].EventAt(r.baseRhythms[0].CountEvents() - 1);
    // Even when the number of notes is capped, the last note is stretched to the rhythm's end, so
    // the row leaves no silent tail.
    EXPECT_EQ(last.End(), 1000000000);
    r.SetLength(-1000000000);
    for (const PhraseNoteList& base : r.baseRhythms)
        EXPECT_EQ(base.CountEvents(), 0);
    // An emptied row still knows its preset and is built again from nothing: 1024 / 64 = 16 notes.
    r.SetLength(1024);
    EXPECT_EQ(r.baseRhythms[0].CountEvents(), 16);
}

TEST(SuperRhythmRows, UnknownPresetNamesTakeTheFirstEntry)
{
    SuperRhythm r;
    r.SetLength(512);
    r.SetupRhythmFromPreset(0, "no such rhythm", 0);
    EXPECT_EQ(r.presets[0], &super_rhythm_presets[0]);
    EXPECT_EQ(Starts(r.baseRhythms[0]), (std::vector<int>{0, 256}));
    // The cast picks the overload that takes a name. A plain nullptr would fit the preset pointer
    // just as well and would not compile.
    r.SetupRhythmFromPreset(1, static_cast<const char*>(nullptr), 0);
    EXPECT_EQ(r.presets[1], &super_rhythm_presets[0]);
    // Rows outside the three are ignored.
    r.SetupRhythmFromPreset(3, "1/8", 0);
    // Row numbers run from 0 to 2. These two calls just have to return without touching memory
    // outside the rows.
    r.SetupRhythmFromNoteList(-1, nullptr, 0);
}

TEST(SuperRhythmRows, SignatureRows)
{
    // One signature with the bar it should produce: the starts, the length of each note, the
    // length of the list, and the value that noteLimit takes.
    struct Case
    {
        int numerator, denominator;
        bool accents;
        std::vector<int> starts;
        int noteLength, listLength, count;
    };
    // In accented 4/4 each beat of 256 is split, giving eight notes of 128, yet the count stays 4
    // because it counts beats. 6/8, 12/8 and 10/4 are reduced to a group of 3, 4 and 5 beats,
    // while 7/4 and 11/8 keep all of theirs. The list length is beats times beat length, for
    // example 7 * 256 = 1792.
    const Case cases[] = {
        // A beat of 128 has no accents: three eighths of a group of three.
        {6, 8, true, {0, 128, 256}, 128, 384, 3},
        {4, 4, true, {0, 128, 256, 384, 512, 640, 768, 896}, 128, 1024, 4},
        {7, 4, false, {0, 256, 512, 768, 1024, 1280, 1536}, 256, 1792, 7},
        {12, 8, false, {0, 128, 256, 384}, 128, 512, 4},
        {10, 4, false, {0, 256, 512, 768, 1024}, 256, 1280, 5},
        {11, 8, false, {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1280}, 128, 1408, 11},
        // Outside the known signatures the beat is a quarter.
        {3, 3, false, {0, 256, 512}, 256, 768, 3},
        {0, 4, true, {}, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        SuperRhythm r;
        r.SetLength(2048);
        // A value that no case expects, so that a limit left untouched would be noticed, also in
        // the case that expects 0.
        r.noteLimit = 99;
        r.SetupRhythmFromSignature(
            1, Signature(static_cast<uint8_t>(c.numerator), static_cast<uint8_t>(c.denominator)),
            c.accents, 0);
        // The source holds a single bar, while the base row repeats it up to 2048 ticks, so the
        // bar is checked on the source.
        const PhraseNoteList& source = r.sourceRhythms[1];
        EXPECT_EQ(Starts(source), c.starts);
        EXPECT_EQ(source.phraseLength, c.listLength);
        EXPECT_EQ(r.noteLimit, c.count);
        EXPECT_EQ(r.presets[1], nullptr);
        for (const PhraseNoteEvent& n : source.events)
        {
            EXPECT_EQ(n.length, c.noteLength);
            EXPECT_EQ(n.renderedNote, 60);
        }
    }

    // The accented bar: strong first beat, medium beats, weak off-beats.
    SuperRhythm r;
    r.SetLength(2048);
    r.SetupRhythmFromSignature(0, Signature(4, 4), true, 0);
    // Beats are 256 apart with weight 1.0 on the first and 0.5 on the others. The halves between
    // them get level 90 and 20 percent.
    const std::vector<Rn> bar = {{0, 128, 120, 1.0f},   {128, 128, 90, kOffBeat},
                                 {256, 128, 100, 0.5f}, {384, 128, 90, kOffBeat},
                                 {512, 128, 100, 0.5f}, {640, 128, 90, kOffBeat},
                                 {768, 128, 100, 0.5f}, {896, 128, 90, kOffBeat}};
    EXPECT_EQ(Notes(r.sourceRhythms[0]), bar);
    // 20.0f * 0.01f comes out one float below 0.2f. A table written with 0.2f would therefore fail
    // the exact comparison above.
    EXPECT_EQ(kOffBeat, std::nextafter(0.2f, 0.0f));
    // The base row repeats the bar over the rhythm's length.
    ASSERT_EQ(r.baseRhythms[0].CountEvents(), 16);
    // The second bar keeps the weight 1.0 of its source. That differs from a preset row, where a
    // later cycle start drops to 80 percent.
    EXPECT_EQ(Notes(r.baseRhythms[0])[8], (Rn{1024, 128, 120, 1.0f}));
}

TEST(SuperRhythmOperators, OperatorsOnOverlappingRows)
{
    // The two rows share the starts 0 and 256. 512 and 768 are in the result alone, 128 and 384 in
    // the row alone, so each operator gives a different set.
    const PhraseNoteList result = RhythmOf({0, 256, 512, 768}, 1024);
    const PhraseNoteList row = RhythmOf({0, 128, 256, 384}, 1024);
    struct Case
    {
        SuperRhythm::RhythmOperator op;
        std::vector<int> starts;
    };
    // 0 keeps the result, 1 is union, 2 removes the row's starts, 3 keeps the shared ones and 4
    // keeps those found in just one of the two. The unknown value 9 acts like 0.
    const Case cases[] = {
        {0, {0, 256, 512, 768}}, {1, {0, 128, 256, 384, 512, 768}}, {2, {512, 768}},
        {3, {0, 256}},           {4, {128, 384, 512, 768}},         {9, {0, 256, 512, 768}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.op));
        // ApplyOperator changes its first argument in place, so each case starts from a fresh
        // copy.
        PhraseNoteList out = result;
        SuperRhythm::ApplyOperator(out, row, c.op, 0);
        EXPECT_EQ(Starts(out), c.starts);
        // Overlaps are resolved: no note reaches past the next start.
        for (int i = 0; i + 1 < out.CountEvents(); i++)
            EXPECT_LE(out.EventAt(i).End(), out.EventAt(i + 1).start);
    }

    // Identical rows: difference and symmetric difference empty the result,
    // intersection keeps it.
    for (SuperRhythm::RhythmOperator op : {2, 3, 4})
    {
        // The second argument is the untouched original, so the list being changed and the list
        // being read are separate objects.
        PhraseNoteList out = result;
        SuperRhythm::ApplyOperator(out, result, op, 0);
        EXPECT_EQ(out.CountEvents(), op == 3 ? 4 : 0);
    }
}

TEST(SuperRhythmOperators, AccentRulesOfAUnion)
{
    struct Case
    {
        SuperRhythm::AccentOperator accent;
        int level;
    };
    // At the shared start 0 the result has 120 and the row 100. Operator 0 keeps 120, 1 takes the
    // mean (120 + 100) / 2 = 110, and 2 takes the row's 100.
    const Case cases[] = {{0, 120}, {1, 110}, {2, 100}, {3, 120}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.accent));
        PhraseNoteList result = RhythmOf({0, 512}, 1024, 120);
        const PhraseNoteList row = RhythmOf({0, 256}, 1024, 100);
        SuperRhythm::ApplyOperator(result, row, 1, c.accent);
        ASSERT_EQ(Starts(result), (std::vector<int>{0, 256, 512}));
        EXPECT_EQ(result.EventAt(0).velocityLevel, c.level);
        // The accent rule applies where both have a note. The notes at 256 and 512 come from one
        // side each and keep their own level.
        EXPECT_EQ(result.EventAt(1).velocityLevel, 100);
        EXPECT_EQ(result.EventAt(2).velocityLevel, 120);
        // The row is an input: merging levels must not write back into it.
        EXPECT_EQ(row.EventAt(0).velocityLevel, 100);
    }
    // The mean is taken on the signed levels: stress -1 with 100 gives 49.
    PhraseNoteList stressed = RhythmOf({0}, 1024, -1);
    SuperRhythm::ApplyOperator(stressed, RhythmOf({0}, 1024, 100), 1, 1);
    // (-1 + 100) / 2 is 49.5, truncated to 49. Read as an unsigned byte, -1 would be 255 and the
    // mean 177.
    EXPECT_EQ(stressed.EventAt(0).velocityLevel, 49);
}

TEST(SuperRhythmOperators, CombinedRhythmRunsBothRowsAndTagsIndexes)
{
    // Row 0 is the starting result. The first operator joins row 1 to it and the second joins row
    // 2 to what came out, so the order of the two matters.
    SuperRhythm r;
    r.SetLength(1024);
    r.SetupRhythmFromPreset(0, "1/4", 0);
    r.SetupRhythmFromPreset(1, "1/8", 0);
    r.SetupRhythmFromPreset(2, "1/4 accented in 4/4", 0);
    r.rhythmOperators[0] = 1; // union: all eighths
    r.rhythmOperators[1] = 4; // without the quarters
    PhraseNoteList out;
    r.GenerateCombinedRhythm(out, false);
    // The union gives all eight eighths. The symmetric difference with the quarters then removes
    // 0, 256, 512 and 768.
    EXPECT_EQ(Starts(out), (std::vector<int>{128, 384, 640, 896}));
    EXPECT_EQ(out.phraseLength, 1024);
    // The notes carry their index in their own row.
    EXPECT_EQ(out.EventAt(0).noteClassDegree, 1);
    // 896 / 128 = 7, the note's place in the eighths row. Its place in the combined list is 3, so
    // the tag must be set before the rows are merged.
    EXPECT_EQ(out.EventAt(3).noteClassDegree, 7);
    EXPECT_FALSE(r.AreAllOperationsDisabled());
    r.rhythmOperators[0] = r.rhythmOperators[1] = 0;
    EXPECT_TRUE(r.AreAllOperationsDisabled());

    // Start offsets are folded into the start; notes pushed past the end go.
    PhraseNoteList list(1024);
    // The early note lands at 100 - 200 = -100 and is held at 0. The late one lands at 900 + 200 =
    // 1100, beyond 1024, and is dropped.
    PhraseNoteEvent early = RhythmNote(100, 100, 100);
    early.startOffset = -200;
    PhraseNoteEvent late = RhythmNote(900, 100, 100);
    late.startOffset = 200;
    list.AddEvent(early);
    list.AddEvent(RhythmNote(500, 100, 100));
    list.AddEvent(late);
    r.SetupRhythmFromNoteList(0, &list, 0);
    // Both operators are 0 by now, so the output comes from row 0 alone. The list is passed in
    // again with its old notes and must be replaced.
    r.GenerateCombinedRhythm(out, false);
    EXPECT_EQ(Starts(out), (std::vector<int>{0, 500}));
    // The offset is cleared once it is part of the start, otherwise it would count twice.
    EXPECT_EQ(out.EventAt(0).startOffset, 0);
}

TEST(SuperRhythmExpectedness, MappingOfWeights)
{
    // The fields are ordered e, x, m for reading. The function takes the weight first, then the
    // expectedness, then the mean.
    struct Case
    {
        float e, x, m, expected;
    };
    // At 0.5 a weight is unchanged, even 0.004. Towards 1.0 it moves to 1 from the mean upwards
    // and to 0 below it: at 0.75, 0.8 becomes 0.9 and 0.4 becomes 0.2. Towards 0.25 it moves to
    // the mean: at 0.375, 0.9 with mean 0.5 gives 0.7. Below 0.25 the order turns round: at 0.1,
    // 0.9 gives 0.4 * 0.6 = 0.24 and 0.3 gives 1 - 0.4 * 0.4 = 0.84. At either end a weight of 0
    // becomes 0.01.
    const Case cases[] = {
        {0.5f, 0.3f, 0.6f, 0.3f},   {0.5f, 0.004f, 0.6f, 0.004f}, {1.0f, 0.8f, 0.6f, 1.0f},
        {1.0f, 0.3f, 0.6f, 0.01f},  {1.0f, 0.6f, 0.6f, 1.0f},     {0.75f, 0.4f, 0.6f, 0.2f},
        {0.75f, 0.8f, 0.6f, 0.9f},  {0.25f, 0.9f, 0.6f, 0.6f},    {0.25f, 0.1f, 0.6f, 0.6f},
        {0.375f, 0.9f, 0.5f, 0.7f}, {0.1f, 0.9f, 0.6f, 0.24f},    {0.1f, 0.3f, 0.6f, 0.84f},
        {0.0f, 0.9f, 0.6f, 0.01f},  {0.0f, 0.3f, 0.6f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "e " << c.e << " x " << c.x << " m " << c.m);
        EXPECT_NEAR(map_expectedness(c.x, c.e, c.m), c.expected, 1e-6f);
    }
}

TEST(SuperRhythmExpectedness, AppliedToTheCombinedRhythm)
{
    SuperRhythm r;
    r.SetLength(1024);
    std::vector<float> raw;
    {
        PhraseNoteList out;
        r.GenerateCombinedRhythm(out, true); // 0.5: unchanged
        for (const PhraseNoteEvent& n : out.events)
            raw.push_back(n.expression);
        ASSERT_EQ(raw.size(), 8u);
    }
    float sum = 0.0f;
    for (float w : raw)
        sum += w;
    // The default row weighs 1.0 + 3 * 0.8 + 4 * 0.5 = 5.4, so the mean is 0.675. The four quarter
    // positions lie above it and the four off-beats below.
    const float mean = sum / 8.0f;
    for (float e : {1.0f, 0.5f, 0.25f, 0.1f})
    {
        SCOPED_TRACE(e);
        r.expectedness = e;
        PhraseNoteList out;
        r.GenerateCombinedRhythm(out, true);
        ASSERT_EQ(out.CountEvents(), 8);
        for (int i = 0; i < 8; i++)
        {
            const float w = out.EventAt(i).expression;
            const float x = raw[static_cast<size_t>(i)];
            // At 0.5 the weight must come back bit for bit. The other branches are recomputed
            // here, so they allow for rounding. At 0.1 the factor is 0.1 / 0.25 = 0.4, which gives
            // 0.27 for the quarters and 0.87 for the off-beats.
            if (e == 1.0f)
                EXPECT_FLOAT_EQ(w, x >= mean ? 1.0f : 0.01f);
            else if (e == 0.5f)
                EXPECT_EQ(w, x);
            else if (e == 0.25f)
                EXPECT_FLOAT_EQ(w, mean);
            else
                EXPECT_FLOAT_EQ(w, x >= mean ? 0.4f * mean : 1.0f - 0.4f * (1.0f - mean));
        }
        // Without the request the weights stay as built.
        r.GenerateCombinedRhythm(out, false);
        // Note 1 is an off-beat with raw weight 0.5, which every value in this loop except 0.5
        // would change.
        EXPECT_EQ(out.EventAt(1).expression, raw[1]);
    }
}

TEST(SuperRhythmGenerate, AllNotesLegatoWhenNothingIsCombinedOrLimited)
{
    SuperRhythm r;
    r.SetLength(1024);
    r.SetupRhythmFromPreset(0, "1/4 and 1/8 and 1/16", 0);
    r.rnd = rnd_context{1, 2};
    // A limit of 0 means no limit, 16 is exactly the number of notes, and the larger ones exceed
    // it. In none of these cases is there anything to choose.
    for (int budget : {0, 16, 17, 1000})
    {
        SCOPED_TRACE(budget);
        r.noteLimit = budget;
        PhraseNoteList out;
        // A leftover note that must be gone afterwards, since Generate replaces the contents of
        // the list.
        out.AddEvent(RhythmNote(5, 5, 5));
        r.Generate(out);
        EXPECT_EQ(out.phraseLength, 1024);
        ASSERT_EQ(out.CountEvents(), 16);
        for (int i = 0; i < 16; i++)
        {
            EXPECT_EQ(out.EventAt(i).start, i * 64);
            EXPECT_EQ(out.EventAt(i).length, 64);
        }
    }
    // A negative limit gives an empty list here, yet its phrase length is still set.
    r.noteLimit = -3;
    PhraseNoteList out;
    r.Generate(out);
    EXPECT_EQ(out.CountEvents(), 0);
    EXPECT_EQ(out.phraseLength, 1024);
}

TEST(SuperRhythmGenerate, WeightedPickKeepsTheBudgetAndRepeatsWithTheSeed)
{
    SuperRhythm r;
    // 4096 / 64 = 64 sixteenths stand against a limit of 24, so the weighted pick really has to
    // choose.
    r.SetLength(4096);
    r.SetupRhythmFromPreset(0, "1/4 and 1/8 and 1/16 accented in 4/4", 0);
    r.expectedness = 0.8f;
    r.noteLimit = 24;
    EXPECT_EQ(r.rnd.s0 | r.rnd.s1, 0u);
    PhraseNoteList first;
    r.Generate(first);
    // An unseeded context is seeded once, then kept.
    const rnd_context seed = r.rnd;
    EXPECT_NE(seed.s0 | seed.s1, 0u);
    ASSERT_EQ(first.CountEvents(), 24);
    EXPECT_EQ(first.EventAt(0).start, 0);
    for (int i = 0; i + 1 < 24; i++)
    {
        // Picked notes come out in order of time without repeats, and each is stretched to the
        // next, closing the gaps left by the notes not chosen.
        EXPECT_LT(first.EventAt(i).start, first.EventAt(i + 1).start);
        EXPECT_EQ(first.EventAt(i).End(), first.EventAt(i + 1).start);
    }
    EXPECT_EQ(first.EventAt(23).End(), 4096);

    PhraseNoteList again;
    r.Generate(again);
    EXPECT_EQ(Notes(again), Notes(first));
    // Generate draws from a copy of the context. If it advanced r.rnd itself, the second call
    // would pick other notes and playback would change on each run.
    EXPECT_EQ(r.rnd.s0, seed.s0);
    EXPECT_EQ(r.rnd.s1, seed.s1);

    // At expectedness 1.0 the notes above the mean (beats and eighths)
    // become certain and the sixteenths nearly impossible.
    r.expectedness = 1.0f;
    // 4096 / 128 = 32 notes lie on eighths, twice the new limit, so 16 can be found without a
    // single sixteenth.
    r.noteLimit = 16;
    r.Generate(again);
    ASSERT_EQ(again.CountEvents(), 16);
    for (const PhraseNoteEvent& n : again.events)
        EXPECT_EQ(n.start % 128, 0);
}

TEST(SuperRhythmGenerate, AnEmptyCombinationGivesOneNote)
{
    SuperRhythm r;
    r.SetLength(2048);
    r.SetupRhythmFromPreset(0, "1/4", 0);
    r.SetupRhythmFromPreset(1, "1/4", 0);
    // Quarters minus the same quarters leaves nothing to pick from.
    r.rhythmOperators[0] = 2;
    // The fallback note appears even for a limit of -1, unlike the uncombined case above, where a
    // negative limit gives an empty list.
    for (int budget : {0, 5, -1})
    {
        r.noteLimit = budget;
        PhraseNoteList out;
        r.Generate(out);
        ASSERT_EQ(out.CountEvents(), 1);
        EXPECT_EQ(out.EventAt(0).start, 0);
        EXPECT_EQ(out.EventAt(0).length, 2048);
        EXPECT_EQ(out.EventAt(0).renderedNote, 60);
        EXPECT_EQ(out.EventAt(0).velocityLevel, 100);
    }
}

TEST(SuperRhythmPresets, TableAndMenuGroups)
{
    std::vector<int> groupEnds;
    for (int i = 0; i < kSuperRhythmPresetCount; i++)
    {
        ASSERT_NE(GetRhythmPreset(i), nullptr);
        EXPECT_EQ(RhythmPresetIndex(GetRhythmPreset(i)), i);
        // Looking up by name must lead back to the same entry, which holds only as long as no two
        // presets share a name.
        EXPECT_EQ(GetRhythmPreset(super_rhythm_presets[i].name), GetRhythmPreset(i));
        if (RhythmPresetEndsGroup(i))
            groupEnds.push_back(i);
    }
    // The menu is divided after entries 16 and 22. Inserting a preset before them shifts these
    // indexes.
    EXPECT_EQ(groupEnds, (std::vector<int>{16, 22}));
    EXPECT_EQ(GetRhythmPreset(-1), nullptr);
    EXPECT_EQ(GetRhythmPreset(33), nullptr);
    // Index 33 holds an entry with cycle 0 behind the selectable ones. It can be read in the
    // table, but GetRhythmPreset does not hand it out.
    EXPECT_EQ(super_rhythm_presets[33].cycle, 0);
    EXPECT_EQ(RhythmPresetIndex(nullptr), -1);
    EXPECT_EQ(SuperRhythm::GetRhythmPreset("1/8"), GetRhythmPreset(10));
}

TEST(SuperRhythmRecord, RoundTripKeepsEveryRow)
{
    const SuperRhythm r = MixedRhythm();
    const Bytes bytes = Record(r);
    // Header: tag, version, length, count, expectedness, seed, 3 rows, ops.
    ASSERT_GT(bytes.size(), 38u);
    // The tag 'SupR' is stored with its lowest byte first, so it reads backwards in the record.
    EXPECT_EQ(cantivo_test::AsText(Bytes(bytes.begin(), bytes.begin() + 4)), "RpuS");
    EXPECT_EQ(bytes[4], 1);
    // 4 bytes of tag, 1 of version, 4 each for length, count and expectedness and 16 of seed put
    // the row count at offset 33. Four operator bytes follow, so the rows start at 38.
    EXPECT_EQ(bytes[33], 3);

    SuperRhythm back;
    ASSERT_EQ(Read(back, bytes), 0);
    EXPECT_EQ(back.length, 2048);
    EXPECT_EQ(back.noteLimit, 7);
    EXPECT_EQ(back.expectedness, 0.8f);
    EXPECT_EQ(back.rnd.s0, r.rnd.s0);
    EXPECT_EQ(back.rnd.s1, r.rnd.s1);
    EXPECT_EQ(back.rhythmOperators[0], 1);
    EXPECT_EQ(back.accentOperators[0], 1);
    EXPECT_EQ(back.rhythmOperators[1], 2);
    EXPECT_EQ(back.accentOperators[1], 2);
    // The record stores a preset by name, and reading turns the name back into the table's
    // pointer. An empty name stands for a row without one.
    EXPECT_EQ(back.presets[0], r.presets[0]);
    EXPECT_EQ(back.presets[1], nullptr);
    EXPECT_EQ(back.presets[2], nullptr);
    for (int row = 0; row < 3; row++)
    {
        EXPECT_EQ(Notes(back.baseRhythms[row]), Notes(r.baseRhythms[row]));
        EXPECT_EQ(Notes(back.sourceRhythms[row]), Notes(r.sourceRhythms[row]));
    }
    // Writing the restored object again also covers fields that the checks above do not name.
    cantivo_test::ExpectSameBytes(Record(back), bytes);

    // A restored note-list row grows from its source.
    back.SetLength(4096);
    SuperRhythm grown = r;
    grown.SetLength(4096);
    // The source has to be restored along with the base row. Without it, the added notes would
    // have nothing to be taken from.
    EXPECT_EQ(Notes(back.baseRhythms[1]), Notes(grown.baseRhythms[1]));

    // A header that ends after the seed sets those fields and keeps the rest.
    SuperRhythm shortOne = MixedRhythm();
    // Different from the 1 in the record, so an operator that was wrongly overwritten would show.
    shortOne.rhythmOperators[0] = 3;
    ASSERT_EQ(Read(shortOne, cantivo_test::Cut(bytes, 33)), 0);
    EXPECT_EQ(shortOne.rhythmOperators[0], 3);
}

TEST(SuperRhythmRecord, DamagedRecordsLeaveTheObjectAlone)
{
    const Bytes bytes = Record(MixedRhythm());
    SuperRhythm target;
    target.SetLength(1024);
    const Bytes before = Record(target);
    // Every cut: the header alone reads; without the head of the first base
    // rhythm (tag, version, length, count) the record fails. Cuts further on
    // depend on what the note list reader makes of a short note.
    const size_t firstBaseHead = 38 + 13;
    int refused = 0;
    for (size_t size = 0; size < bytes.size(); size++)
    {
        SCOPED_TRACE(size);
        // A cut that is accepted changes the object, so each size gets its own copy of the target.
        SuperRhythm r = target;
        const int result = Read(r, cantivo_test::Cut(bytes, size));
        // Fewer than 5 bytes lack the tag or version. Beyond 33 a row count is present, so the
        // first row must be there too. Sizes from 5 to 33 are not judged here.
        if (size < 5 || (size > 33 && size < firstBaseHead))
        {
            EXPECT_EQ(result, -1);
        }
        if (result != 0)
        {
            refused++;
            // A refusal may come after some rows have been read, so the reader must not store
            // anything in the object before the whole record is accepted.
            cantivo_test::ExpectSameBytes(Record(r), before);
        }
    }
    // Makes sure that the comparison above really ran for many sizes and not for the few header
    // cuts alone.
    EXPECT_GT(refused, 100);
    // Every byte flipped: a clear answer, and -1 changes nothing.
    for (size_t at = 0; at < bytes.size(); at++)
    {
        SCOPED_TRACE(at);
        Bytes flipped = bytes;
        flipped[at] ^= 0xFF;
        SuperRhythm r = target;
        const int result = Read(r, flipped);
        EXPECT_TRUE(result == 0 || result == -1);
        if (result != 0)
            cantivo_test::ExpectSameBytes(Record(r), before);
    }
    // Foreign tag and version.
    SuperRhythm r = target;
    EXPECT_EQ(Read(r, cantivo_test::Patched(bytes, 0, {'X'})), -1);
    EXPECT_EQ(Read(r, cantivo_test::Patched(bytes, 4, {2})), -1);
    cantivo_test::ExpectSameBytes(Record(r), before);
}

TEST(SuperRhythmRecord, RowCounts)
{
    const SuperRhythm mixed = MixedRhythm();
    const Bytes bytes = Record(mixed);
    struct Case
    {
        unsigned char rows;
        int result;
    };
    // The count is a signed byte: 0xFF is -1 and is treated like 0, while 4 and 127 exceed the
    // three rows and are refused.
    const Case cases[] = {{0, 0}, {0xFF, 0}, {4, -1}, {127, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.rows));
        SuperRhythm r;
        r.SetLength(1024);
        const Bytes before = Record(r);
        ASSERT_EQ(Read(r, cantivo_test::Patched(bytes, 33, {c.rows})), c.result);
        if (c.result != 0)
        {
            cantivo_test::ExpectSameBytes(Record(r), before);
            continue;
        }
        // No rows: the header fields are taken, rows and operators stay.
        EXPECT_EQ(r.length, 2048);
        EXPECT_EQ(r.rhythmOperators[0], 0);
        // Row 0 still has the 8 notes of 1024 ticks although length is now 2048, so a record
        // without rows does not rebuild the existing ones.
        EXPECT_EQ(r.baseRhythms[0].CountEvents(), 8);
    }

    // One row: only row 0 and no operators are read.
    Bytes one;
    {
        SuperRhythm single = mixed;
        PBuffer buffer;
        single.Flatten(buffer);
        one = BytesOf(buffer);
        one.resize(38);
        one[33] = 1;
        // A row is stored as its base list, the preset name with a closing zero byte, and the
        // source list, in that order. The operator bytes are removed first because a one-row
        // record has none.
        const Bytes base = ListRecord(mixed.baseRhythms[0]);
        one.erase(one.begin() + 34, one.end());
        one.insert(one.end(), base.begin(), base.end());
        const std::string name = "4 in 3/X"; // not in the table: entry 0
        one.insert(one.end(), name.begin(), name.end() + 1);
        const Bytes source = ListRecord(mixed.sourceRhythms[0]);
        one.insert(one.end(), source.begin(), source.end());
    }
    SuperRhythm r;
    ASSERT_EQ(Read(r, one), 0);
    EXPECT_EQ(r.presets[0], &super_rhythm_presets[0]);
    EXPECT_EQ(r.rhythmOperators[0], 0);
    // The notes are the stored eighths. The first table entry would give quarters, so the base row
    // is taken as recorded and not rebuilt from the preset.
    EXPECT_EQ(Notes(r.baseRhythms[0]), Notes(mixed.baseRhythms[0]));
    // Row 1 is not in the record and keeps the default preset that it got from SetLength.
    EXPECT_STREQ(r.presets[1]->name, "1/4T accented in 2/4");
}

// The Python reader and writer of the record, written from its layout:
// decoding our bytes and encoding them again gives the same bytes, and its
// summary agrees with the object.
TEST(SuperRhythmRecord, IndependentCodecReadsAndWritesOurBytes)
{
    cantivo_test::TempDir dir;
    const SuperRhythm r = MixedRhythm();
    const std::string ours = dir / "ours.supr";
    const std::string theirs = dir / "theirs.supr";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(ours, Record(r)));
    const auto result = cantivo_test::RunPython("BaseClasses/Melody/data/supr_codec.py",
                                                {"roundtrip", ours, theirs});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    cantivo_test::ExpectSameBytes(cantivo_test::ReadFileBytes(theirs), Record(r));

    std::ostringstream expected;
    char bits[16];
    // The float is compared through its bits in hexadecimal, so the two languages need not agree
    // on how to print a decimal.
    std::snprintf(bits, sizeof bits, "%08x", cantivo_test::FloatBits(r.expectedness));
    expected << "length " << r.length << " count " << r.noteLimit << " expectedness " << bits
             << " seed " << r.rnd.s0 << " " << r.rnd.s1 << " operators 1 1 2 2\n";
    for (int row = 0; row < 3; row++)
        expected << "row " << row << " base " << r.baseRhythms[row].CountEvents() << " preset '"
                 << (r.presets[row] ? r.presets[row]->name : "") << "' source "
                 << r.sourceRhythms[row].CountEvents() << "\n";
    EXPECT_EQ(result.output, expected.str());

    // A record the script writes from a description reads into our object.
    const auto written = cantivo_test::RunPython(
        "BaseClasses/Melody/data/supr_codec.py",
        {"encode",
         R"({"length": 768, "count": 2, "expectedness": 0.25, "seed": [5, 6],)"
         R"( "operators": [4, 1, 0, 7], "rows": [)"
         R"({"base": [[0, 384, 120, 1.0], [384, 384, 90, 0.5]], "preset": "", "source": []},)"
         R"({"base": [], "preset": "1/8", "source": []},)"
         R"({"base": [], "preset": "nothing", "source": [[0, 100, 70, 0.75]]}]})",
         theirs});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    SuperRhythm read;
    ASSERT_EQ(Read(read, cantivo_test::ReadFileBytes(theirs)), 0);
    EXPECT_EQ(read.length, 768);
    EXPECT_EQ(read.noteLimit, 2);
    EXPECT_EQ(read.expectedness, 0.25f);
    EXPECT_EQ(read.rnd.s0, 5u);
    EXPECT_EQ(read.rnd.s1, 6u);
    EXPECT_EQ(read.rhythmOperators[0], 4);
    EXPECT_EQ(read.accentOperators[0], 1);
    EXPECT_EQ(read.rhythmOperators[1], 0);
    // 7 lies outside the accent operators tried above, yet the reader stores it as it is.
    EXPECT_EQ(read.accentOperators[1], 7);
    EXPECT_EQ(Notes(read.baseRhythms[0]),
              (std::vector<Rn>{{0, 384, 120, 1.0f}, {384, 384, 90, 0.5f}}));
    EXPECT_EQ(read.presets[0], nullptr);
    EXPECT_STREQ(read.presets[1]->name, "1/8");
    // An unknown name falls back to the first entry, whereas the empty name of row 0 gives no
    // preset at all.
    EXPECT_EQ(read.presets[2], &super_rhythm_presets[0]);
    // The source list is kept even for a row that ends up with a preset.
    EXPECT_EQ(Notes(read.sourceRhythms[2]), (std::vector<Rn>{{0, 100, 70, 0.75f}}));
}

// The weighted pick against a reference written from the algorithm on the
// tests' xoroshiro128+ script: three seeds at expectedness 0.8.
TEST(SuperRhythmGenerate, MatchesTheIndependentReference)
{
    const rnd_context seeds[] = {{0x1ull, 0x2ull},
                                 {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull},
                                 {0xDEADBEEFCAFEBABEull, 0x0123456789ABCDEFull}};
    for (const rnd_context& seed : seeds)
    {
        SCOPED_TRACE(seed.s0);
        SuperRhythm r;
        r.SetLength(2048);
        // Certain notes at both bar starts, triplets and spread notes added.
        r.SetupRhythmFromSignature(0, Signature(4, 4), true, 0);
        r.SetupRhythmFromPreset(1, "1/8T accented in 1/4", 0);
        r.SetupRhythmFromPreset(2, "7 in 3/4", 0);
        r.rhythmOperators[0] = 1;
        r.accentOperators[0] = 1;
        r.rhythmOperators[1] = 1;
        r.accentOperators[1] = 2;
        r.expectedness = 0.8f;
        // The bars give 16 eighths. The triplets add 24 - 8 shared quarters = 16, and the sevens
        // add 19 - 3 shared starts = 16. The limit is set after the signature, which would
        // overwrite it with 4.
        r.noteLimit = 40; // of 48, so that accented beats are among them
        r.rnd = seed;
        PhraseNoteList out;
        r.Generate(out);
        std::ostringstream ours;
        for (const PhraseNoteEvent& n : out.events)
        {
            char bits[16];
            std::snprintf(bits, sizeof bits, "%08x", cantivo_test::FloatBits(n.expression));
            // The level is a signed char, which a stream would print as a character without the
            // cast.
            ours << n.start << " " << n.length << " " << static_cast<int>(n.velocityLevel) << " "
                 << bits << "\n";
        }
        // The arguments repeat the setup above in its order: length, limit, expectedness, row 0,
        // then rhythm operator, accent operator and preset for each further row. Changing one side
        // means changing the other.
        const auto reference = cantivo_test::RunPython(
            "BaseClasses/Melody/data/super_rhythm_ref.py",
            {std::to_string(seed.s0), std::to_string(seed.s1), "2048", "40", "0.8", "sig:4/4:1",
             "1", "1", "1/8T accented in 1/4", "1", "2", "7 in 3/4"});
        ASSERT_EQ(reference.exitCode, 0) << reference.output;
        EXPECT_EQ(ours.str(), reference.output);
        // The caller's seed is still in place after the pick, so the same call would give the same
        // notes again.
        EXPECT_EQ(r.rnd.s0, seed.s0);
        EXPECT_EQ(r.rnd.s1, seed.s1);
    }
}

} // namespace
