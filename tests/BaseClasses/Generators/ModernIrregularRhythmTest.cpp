// "Modern Irregular Rhythm": drawn lengths tiling the rhythm, the long note
// at the beginning, middle or end, the note-length settings, and row values
// that no menu offers.
#include "ModernIrregularRhythm.h"
#include "GeneratedRhythm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cantivo_test::GeneratedRhythm;
using cantivo_test::RhythmNote;

namespace
{

using Notes = std::vector<RhythmNote>;

TEST(ModernIrregularRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeModernIrregularRhythmGenerator(&def);
    PhraseController* c = def.controller;
    EXPECT_EQ(c->name, PString("Modern Irregular Rhythm"));
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, modern_irregular_rhythm_generator_function);
    struct Row
    {
        const char* key;
        int kind;
        uint64_t flags;
        float min, max, value;
    };
    const Row rows[] = {{"division", 15, 0x3b00000001ull, 0, 3, 1},
                        {"divused", 17, 0x3900000001ull, 0, 255, 30},
                        {"longnote", 15, 0x3900000001ull, 0, 3, 0},
                        {"longlen", 0, 0x104000001ull, 1, 128, 8},
                        {"lengths", 16, 0x3900000001ull, 0, 9, 2}};
    ASSERT_EQ(c->CountRows(), 5);
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_EQ(r.key, PString(rows[i].key));
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.flags, rows[i].flags);
        EXPECT_EQ(r.min, rows[i].min);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
    }
    EXPECT_EQ(c->rows.ItemAt(4).label,
              PString("Note length|Random setting|Random for each note|Until next note|1|<=2|"
                      "<=3|<=4|<=5|<=6|<=7|<=8"));
    EXPECT_EQ(c->rows.ItemAt(3).format, PString("%.0f"));
    EXPECT_EQ(c->rows.ItemAt(3).low_text, PString("1"));
    EXPECT_EQ(c->rows.ItemAt(3).high_text, PString("128"));
}

TEST(ModernIrregularRhythm, DefaultsTileOneBarWithDrawnLengths)
{
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        SCOPED_TRACE(seed);
        GeneratedRhythm g(InitializeModernIrregularRhythmGenerator, 1024, seed);
        const Notes notes = g.Run();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(g.Rhythm().phraseLength, 1024);
        // Each note lasts until the next; the steps are 2..5 sixteenths.
        for (size_t i = 0; i < notes.size(); i++)
        {
            EXPECT_EQ(notes[i].level, -1);
            const int end = i + 1 < notes.size() ? notes[i + 1].start : 1024;
            EXPECT_EQ(notes[i].start + notes[i].length, end);
            if (i + 1 < notes.size())
            {
                EXPECT_GE(notes[i].length, 128);
                EXPECT_LE(notes[i].length, 320);
                EXPECT_EQ(notes[i].length % 64, 0);
            }
        }
        EXPECT_EQ(notes[0].start, 0);
        EXPECT_EQ(g.Run(), notes);
        EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s0, seed);
    }
}

Notes Sixteenths(int from, int to)
{
    Notes out;
    for (int t = from; t < to; t += 64)
        out.push_back({t, 64, -1});
    return out;
}

TEST(ModernIrregularRhythm, LongNotePlacement)
{
    // divused 0: a straight 1/16 sequence, so only the long note's place varies.
    GeneratedRhythm g(InitializeModernIrregularRhythmGenerator, 1024);
    g.c->SetValue("divused", 0.0f);
    EXPECT_EQ(g.Run(), Sixteenths(0, 1024));

    // End: 16 x 64 + 512 is too long, so the first eight sixteenths go.
    g.c->SetValue("longnote", 3.0f);
    Notes end = Sixteenths(0, 512);
    end.push_back({512, 512, -1});
    EXPECT_EQ(g.Run(), end);

    // End with a long note longer than the rhythm empties it.
    g.c->SetValue("longlen", 17.0f);
    EXPECT_TRUE(g.Run().empty());
    EXPECT_EQ(g.Rhythm().phraseLength, 1024);

    // Beginning: the long note first, the sequence after it up to the end.
    g.c->SetValue("longlen", 8.0f);
    g.c->SetValue("longnote", 1.0f);
    Notes beginning{{0, 512, -1}};
    for (const RhythmNote& n : Sixteenths(512, 1024))
        beginning.push_back(n);
    EXPECT_EQ(g.Run(), beginning);

    // Middle: nine leading lengths fit beside it, so it goes after 1..7 of them.
    g.c->SetValue("longnote", 2.0f);
    for (uint64_t seed = 1; seed <= 30; seed++)
    {
        SCOPED_TRACE(seed);
        g.Seed(seed);
        const Notes middle = g.Run();
        ASSERT_EQ(middle.size(), 9u);
        int longAt = -1;
        int end = 0;
        for (size_t i = 0; i < middle.size(); i++)
        {
            EXPECT_EQ(middle[i].start, end);
            if (middle[i].length == 512)
                longAt = static_cast<int>(i);
            else
                EXPECT_EQ(middle[i].length, 64);
            end += middle[i].length;
        }
        EXPECT_GE(longAt, 1);
        EXPECT_LE(longAt, 7);
        EXPECT_EQ(end, 1024);
    }
}

TEST(ModernIrregularRhythm, LongNoteOfNoLengthIsLeftOut)
{
    GeneratedRhythm plain(InitializeModernIrregularRhythmGenerator, 2048, 77);
    const Notes expected = plain.Run();
    const float lengths[] = {0.0f, -3.0f, -1e9f};
    for (int where = 1; where <= 3; where++)
    {
        for (float length : lengths)
        {
            SCOPED_TRACE(testing::Message() << where << " " << length);
            GeneratedRhythm g(InitializeModernIrregularRhythmGenerator, 2048, 77);
            g.c->SetValue("longnote", static_cast<float>(where));
            g.c->SetValue("longlen", length);
            EXPECT_EQ(g.Run(), expected);
        }
    }
}

TEST(ModernIrregularRhythm, NoteLengthSettings)
{
    GeneratedRhythm g(InitializeModernIrregularRhythmGenerator, 2048, 5);
    const Notes legato = g.Run();
    // "1": one sixteenth each; "<=8" (outside the row's range, still offered):
    // up to eight, never past the next note.
    g.c->SetValue("lengths", 3.0f);
    const Notes one = g.Run();
    ASSERT_EQ(one.size(), legato.size());
    for (size_t i = 0; i < one.size(); i++)
        EXPECT_EQ(one[i], (RhythmNote{legato[i].start, 64, -1}));
    g.c->SetValue("lengths", 10.0f);
    EXPECT_EQ(g.Run(), legato); // every step is at most 5 sixteenths

    // Random for each note: whole sixteenths from one up to the gap.
    g.c->SetValue("lengths", 1.0f);
    const Notes random = g.Run();
    ASSERT_EQ(random.size(), legato.size());
    for (size_t i = 0; i < random.size(); i++)
    {
        EXPECT_EQ(random[i].length % 64, 0);
        EXPECT_GE(random[i].length, 64);
        EXPECT_LE(random[i].length, legato[i].length);
    }
    EXPECT_EQ(g.Run(), random);

    // Random setting picks one of settings 1..5 for the whole rhythm.
    g.c->SetValue("lengths", 0.0f);
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        g.Seed(seed);
        for (const RhythmNote& n : g.Run())
            EXPECT_LE(n.length, 320);
    }
}

TEST(ModernIrregularRhythm, EmptyAndUnusualRowValues)
{
    GeneratedRhythm g(InitializeModernIrregularRhythmGenerator, 1024);
    g.inst->length = 0;
    g.inst->def.length = 0;
    g.Rhythm().phraseLength = 0;
    g.c->rhythm_length = 0;
    g.c->SetValue("longnote", 3.0f);
    EXPECT_TRUE(g.Run().empty());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* keys[] = {"division", "divused", "longnote", "longlen", "lengths"};
    for (const char* key : keys)
    {
        for (float v : {-1e9f, 1e9f, nan})
        {
            SCOPED_TRACE(testing::Message() << key << " " << v);
            GeneratedRhythm bad(InitializeModernIrregularRhythmGenerator, 4096);
            bad.c->SetValue("longnote", 2.0f);
            bad.c->SetValue(key, v);
            bad.Run();
            EXPECT_LE(bad.Rhythm().CountEvents(), 4096 / 32);
            cantivo_test::ExpectBounded(bad.Rhythm(), 4096);
        }
    }
}

} // namespace
