#pragma once
// A phrase instance whose definition's generator is the one an initialiser
// sets up, run through Apply2, and the notes it wrote as comparable rows.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include "RhythmRows.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace cantivo_test
{

using RhythmNote = cantivo_test::NoteRow;

inline std::vector<RhythmNote> RhythmNotes(const PhraseNoteList& list)
{
    return cantivo_test::Rows(list);
}

// Every row gets a fixed seed derived from seed, so runs repeat.
struct GeneratedRhythm
{
    GeneratedRhythm(void (*init)(PhraseDef*), int rhythmLength, uint64_t seed = 0x1234)
    {
        PhraseDef def;
        init(&def);
        def.length = 1024;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
        Seed(seed);
    }
    void Seed(uint64_t seed)
    {
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{seed + static_cast<uint64_t>(i), 0x5678};
    }
    std::vector<RhythmNote> Run(controller_parameters* bag = nullptr)
    {
        c->Apply2(inst.get(), bag);
        return RhythmNotes(inst->def.rhythmList);
    }
    PhraseNoteList& Rhythm() { return inst->def.rhythmList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// Notes in start order, inside [0, limit), none of negative length: what a
// run on any row values must leave.
inline void ExpectBounded(const PhraseNoteList& list, int limit)
{
    int previous = 0;
    for (const PhraseNoteEvent& n : list.events)
    {
        EXPECT_GE(n.start, previous);
        EXPECT_LT(n.start, limit);
        EXPECT_GE(n.length, 0);
        previous = n.start;
    }
}

} // namespace cantivo_test
