#pragma once
// A phrase instance whose definition's generator is the one an initialiser
// sets up, run through the controller as the editor runs it; shared by the
// Clave, Euclidean and Modern Rhythm tests.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"

#include "RhythmRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace rhythm_fixture
{

using Note = cantivo_test::NoteRow;

inline std::vector<Note> Notes(const PhraseNoteList& list)
{
    return cantivo_test::Rows(list);
}

inline std::vector<int> Starts(const PhraseNoteList& list)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back(n.start);
    return out;
}

struct Phrase
{
    Phrase(void (*init)(PhraseDef*), int rhythmLength)
    {
        PhraseDef def;
        init(&def);
        def.length = 1024;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678};
    }
    void Run() { c->Apply2(inst.get(), nullptr); }
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    PhraseNoteList& Rhythm() { return inst->def.rhythmList; }
    // A rhythm length taken from the instance, which has none, and so from
    // the list's own length.
    void LengthFromList(int listLength)
    {
        c->rhythm_length = 0;
        inst->length = 0;
        inst->def.length = 0;
        inst->def.rhythmList.phraseLength = listLength;
    }
    std::vector<Note> Run(int length)
    {
        c->rhythm_length = length;
        Run();
        return Notes(Rhythm());
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// A note generator's phrase: its rhythm is set by hand, its notes come from
// the controller's work function. Shared by the Bass, Ostinato and melody
// generator tests.
struct NotePhrase
{
    NotePhrase() = default;
    NotePhrase(void (*init)(PhraseDef*), int length)
    {
        PhraseDef def;
        init(&def);
        Take(def, length);
    }
    // Puts def (set up by the caller) on a new instance of the given length.
    void Take(PhraseDef& def, int length)
    {
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
    }
    void Seed(uint64_t s0, uint64_t s1)
    {
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{s0, s1};
    }
    void SetRhythm(const std::vector<std::pair<int, int>>& notes)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        for (const auto& n : notes)
            r.AddEvent(PhraseNoteEvent(n.first, n.second, 60, rhythmLevel));
    }
    void SetEven(int count, int step)
    {
        std::vector<std::pair<int, int>> notes;
        for (int i = 0; i < count; i++)
            notes.push_back({i * step, step});
        SetRhythm(notes);
    }
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    void Run(controller_parameters* bag = nullptr) { c->Apply2(inst.get(), bag); }
    PhraseNoteList& Notes() { return inst->def.noteList; }

    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
    signed char rhythmLevel = -1; // the velocity level of SetRhythm's notes
};

// The row as the initialiser states it.
struct RowSpec
{
    const char* key;
    const char* label;
    int kind;
    float min;
    float max;
    float value;
    uint64_t flags;
};

inline void ExpectRows(PhraseController* c, const std::vector<RowSpec>& rows)
{
    ASSERT_EQ(c->CountRows(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& row = c->rows.ItemAt(static_cast<int>(i));
        EXPECT_STREQ(row.key.String(), rows[i].key);
        EXPECT_STREQ(row.label.String(), rows[i].label);
        EXPECT_EQ(row.kind, rows[i].kind);
        EXPECT_EQ(row.min, rows[i].min);
        EXPECT_EQ(row.max, rows[i].max);
        EXPECT_EQ(row.value, rows[i].value);
        EXPECT_EQ(row.flags, rows[i].flags);
        EXPECT_GT(row.tooltip.Length(), 0);
    }
}

// Every row through a hostile value (constant and envelope alike): the
// rhythm stays inside its length and in start order.
template <class Check> void ThroughBadValues(void (*init)(PhraseDef*), int length, Check check)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    PhraseDef probe;
    init(&probe);
    const int rows = probe.controller->CountRows();
    for (int r = 0; r < rows; r++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "row " << r << " value " << v
                                                << (envelope ? " envelope" : " constant"));
                Phrase p(init, length);
                phrase_control& row = p.c->rows.ItemAt(r);
                if (envelope)
                {
                    row.flags &= ~ROW_CONSTANT;
                    row.envelope.Clear();
                    p.c->AddControlPoint(r, 0, v);
                }
                else
                {
                    row.value = v;
                }
                p.Run();
                const PhraseNoteList& list = p.Rhythm();
                int last = 0;
                for (const PhraseNoteEvent& n : list.events)
                {
                    EXPECT_GE(n.start, last);
                    EXPECT_LT(n.start, length);
                    EXPECT_GT(n.length, 0);
                    last = n.start;
                }
                check(list);
            }
        }
    }
}

} // namespace rhythm_fixture
