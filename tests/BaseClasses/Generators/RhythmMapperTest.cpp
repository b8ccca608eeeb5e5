// "Rhythm Mapper": its rows, direct mapping with tiling, chords and cut
// notes, phrase-shape mapping, and sections or rows a stored phrase or an
// envelope may make degenerate.
#include "RhythmMapper.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

struct Placed
{
    int start;
    int length;
    int value;
    bool operator==(const Placed& o) const
    {
        return start == o.start && length == o.length && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& out, const Placed& n)
{
    return out << "{" << n.start << ", " << n.length << ", " << n.value << "}";
}

std::vector<Placed> Notes(const PhraseNoteList& list)
{
    std::vector<Placed> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, n.noteValue});
    return out;
}

PhraseNoteEvent Note(int start, int length, int value)
{
    PhraseNoteEvent n;
    n.start = start;
    n.length = length;
    n.noteValue = static_cast<signed char>(value);
    n.velocityLevel = -2;
    return n;
}

// n notes step apart, each length long, values 0, 1, 2, ...
PhraseNoteList Grid(int phraseLength, int step, int length, int n)
{
    PhraseNoteList list(phraseLength);
    for (int i = 0; i < n; i++)
        list.AddEvent(Note(i * step, length, i));
    return list;
}

// An instance of the mapper with the given original phrase, rhythm and
// instance length.
struct Mapper
{
    Mapper(const PhraseNoteList& original, const PhraseNoteList& rhythm, int length)
    {
        PhraseDef def;
        InitializeRhythmMapperGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        inst->SetLength(length);
        inst->mapperSourceNotes = original;
        inst->def.rhythmList = rhythm;
        c = inst->def.controller;
    }
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    const PhraseNoteList& Run()
    {
        c->Apply2(inst.get(), nullptr);
        return inst->def.noteList;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

TEST(RhythmMapper, SetUpRows)
{
    PhraseDef def;
    InitializeRhythmMapperGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Rhythm Mapper");
    EXPECT_EQ(c->flags, 0x10020000u);
    EXPECT_EQ(c->work, &rhythm_mapper_generator_function);
    struct Row
    {
        const char* key;
        const char* label;
        int kind;
        float max, value;
        uint64_t flags;
    };
    const Row rows[] = {
        {"mapping", "Rhythm mapping|Direct 1:1 mapping|Preserve phrase shape", 15, 1, 1,
         0x3900000001ull},
        {"opt",
         "Mapping options|Use rhythm note length (Direct 1:1 mapping)|Join notes before applying "
         "rhythm (Preserve phrase shape)|Remove unmatched notes (Preserve phrase shape)|Preserve "
         "original accents (Preserve phrase shape)",
         17, 31, 3, 0x3900000201ull},
        {"restore", "Restore original phrase", 28, 1, 0, 0x3900000001ull},
    };
    ASSERT_EQ(c->CountRows(), 3);
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_STREQ(r.key.String(), rows[i].key);
        EXPECT_STREQ(r.label.String(), rows[i].label);
        EXPECT_STREQ(r.format.String(), "");
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, 0.0f);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, rows[i].flags);
    }
    EXPECT_STREQ(c->rows.ItemAt(1).tooltip.String(), "Specify options for the rhythm mapping.");
    EXPECT_STREQ(c->rows.ItemAt(2).tooltip.String(),
                 "Restore original phrase which is stored internally in Rhythm Mapper");
}

TEST(RhythmMapper, DirectMappingTilesOrDropsEvents)
{
    // Four quarter events for eight 8th-note sections: the rhythm is tiled
    // once by the instance length, every section lands on its event, and
    // the phrase grows to the end of the last note.
    {
        Mapper m(Grid(1024, 128, 128, 8), Grid(1024, 256, 256, 4), 1024);
        m.Set(0, 0);
        std::vector<Placed> expected;
        for (int i = 0; i < 8; i++)
            expected.push_back({i * 256, 256, i});
        EXPECT_EQ(Notes(m.Run()), expected);
        EXPECT_EQ(m.inst->Length(), 2048);
        EXPECT_EQ(m.inst->def.noteList.phraseLength, 2048);
    }
    // Eight events for four sections: only the first four are used.
    {
        Mapper m(Grid(1024, 256, 256, 4), Grid(1024, 128, 128, 8), 1024);
        m.Set(0, 0);
        EXPECT_EQ(Notes(m.Run()),
                  (std::vector<Placed>{{0, 128, 0}, {128, 128, 1}, {256, 128, 2}, {384, 128, 3}}));
        EXPECT_EQ(m.inst->Length(), 512);
    }
}

TEST(RhythmMapper, ChordsLandTogetherAndOffsetsScale)
{
    // Section 0 holds a chord (0, 0) and a note 8 ticks late; its 512 ticks
    // map onto the 256 of event 0, so the late note moves to 4.
    PhraseNoteList original(1024);
    original.AddEvent(Note(0, 512, 1));
    original.AddEvent(Note(0, 512, 3));
    original.AddEvent(Note(8, 504, 5));
    original.AddEvent(Note(512, 512, 2));
    PhraseNoteList rhythm(1024);
    rhythm.AddEvent(Note(0, 200, 60));
    rhythm.AddEvent(Note(256, 200, 60));

    Mapper m(original, rhythm, 1024);
    m.Set(0, 0);
    // Rhythm lengths (option 0x1).
    EXPECT_EQ(Notes(m.Run()),
              (std::vector<Placed>{{0, 200, 1}, {0, 200, 3}, {4, 200, 5}, {256, 200, 2}}));
    EXPECT_EQ(m.inst->Length(), 512);

    // Original lengths, cut at the next event; the last event's span runs
    // to the instance length.
    Mapper cut(original, rhythm, 1024);
    cut.Set(0, 0);
    cut.Set(1, 0);
    EXPECT_EQ(Notes(cut.Run()),
              (std::vector<Placed>{{0, 256, 1}, {0, 256, 3}, {4, 252, 5}, {256, 512, 2}}));
    EXPECT_EQ(cut.inst->Length(), 768);
}

TEST(RhythmMapper, DegenerateSectionsAndEmptyInputs)
{
    // Notes at (and just after) the end of a 512-tick original make a
    // section of length 0; with a 256-tick phrase length the section is
    // negative. Either maps its notes to the event's start.
    for (int phraseLength : {512, 256})
    {
        PhraseNoteList original(phraseLength);
        original.AddEvent(Note(0, 256, 1));
        original.AddEvent(Note(512, 64, 2));
        original.AddEvent(Note(520, 64, 3));
        for (float options : {0.0f, 1.0f})
        {
            SCOPED_TRACE(testing::Message() << phraseLength << " " << options);
            Mapper m(original, Grid(1024, 256, 256, 4), 1024);
            m.Set(0, 0);
            m.Set(1, options);
            const int length = options != 0.0f ? 256 : 64;
            EXPECT_EQ(Notes(m.Run()),
                      (std::vector<Placed>{{0, 256, 1}, {256, length, 2}, {256, length, 3}}));
        }
    }

    // An empty rhythm empties the note list and keeps the lengths.
    {
        Mapper m(Grid(1024, 256, 256, 4), PhraseNoteList(1024), 1024);
        m.inst->def.noteList.AddEvent(Note(0, 10, 1));
        EXPECT_TRUE(m.Run().IsEmpty());
        EXPECT_EQ(m.inst->Length(), 1024);
    }
    // An empty original: nothing appended, no length changes.
    {
        Mapper m(PhraseNoteList(1024), Grid(1024, 256, 256, 4), 1536);
        m.Set(0, 0);
        EXPECT_TRUE(m.Run().IsEmpty());
        EXPECT_EQ(m.inst->Length(), 1536);
    }
}

TEST(RhythmMapper, PreservePhraseShapeCutsTheOriginal)
{
    // One long note over a bar of short quarter events: cut where the
    // rhythm's notes fall, its pitch kept, the lengths as they were.
    PhraseNoteList original(1024);
    original.AddEvent(Note(0, 1024, 7));
    Mapper m(original, Grid(1024, 256, 200, 4), 1024);
    const PhraseNoteList& out = m.Run();
    ASSERT_EQ(out.CountEvents(), 4);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(out.EventAt(i).start, i * 256);
        EXPECT_EQ(out.EventAt(i).noteValue, 7);
    }
    EXPECT_EQ(out.phraseLength, 1024);
    EXPECT_EQ(m.inst->Length(), 1024);
}

TEST(RhythmMapper, OutOfRangeRowsGiveABoundedMapping)
{
    const PhraseNoteList original = Grid(1024, 128, 128, 8);
    const PhraseNoteList rhythm = Grid(1024, 256, 256, 4);
    for (float mapping : {-1e9f, 1e9f, NAN})
    {
        for (float options : {-1e9f, 1e9f, NAN})
        {
            SCOPED_TRACE(testing::Message() << mapping << " " << options);
            Mapper m(original, rhythm, 1024);
            m.Set(0, mapping);
            m.Set(1, options);
            const PhraseNoteList& out = m.Run();
            EXPECT_LE(out.CountEvents(), 8);
            for (const PhraseNoteEvent& n : out.events)
            {
                EXPECT_GE(n.start, 0);
                EXPECT_LE(n.End(), 2048);
            }
            EXPECT_LE(m.inst->Length(), 2048);
        }
    }
}

} // namespace
