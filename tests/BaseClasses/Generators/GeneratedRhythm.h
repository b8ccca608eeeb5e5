#pragma once
// A phrase instance whose definition's generator is the one an initialiser
// sets up, run through Apply2, and the notes it wrote as comparable rows.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace cantivo_test
{

struct RhythmNote
{
    int start;
    int length;
    int level;
    bool operator==(const RhythmNote& o) const
    {
        return start == o.start && length == o.length && level == o.level;
    }
};

inline std::ostream& operator<<(std::ostream& out, const RhythmNote& n)
{
    return out << "{" << n.start << ", " << n.length << ", " << n.level << "}";
}

inline std::vector<RhythmNote> RhythmNotes(const PhraseNoteList& list)
{
    std::vector<RhythmNote> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, n.velocityLevel});
    return out;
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
