// "Phrase Container": sections laid end to end by arrangement, letters
// mapped in order or drawn, the kept sections reused while seed and
// arrangement stay, and "Phrase Morpher" leaving the notes alone.
#include "PhraseContainer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// A plain phrase whose notes all last `mark` ticks, so a section shows
// which phrase it came from.
PhraseDef* MarkedPhrase(int length, int mark)
{
    auto* def = new PhraseDef();
    def->length = length;
    def->noteList.MakeEmpty(length);
    for (int t = 0; t < (length > 0 ? length : 1024); t += 256)
        def->noteList.AddEvent(PhraseNoteEvent(t, mark, 60, -1));
    return def;
}

struct Container
{
    explicit Container(int length)
    {
        PhraseDef def;
        InitializePhraseContainer(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rows.ItemAt(1).rnd = rnd_context{0x1234, 0x5678};
        c->subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
    }
    void Add(PhraseDef* def) { c->subphrase_defs->AddItem(def); }
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    void Run()
    {
        controller_parameters bag;
        bag.SetupAsDefault();
        c->Apply2(inst.get(), &bag);
    }
    // (start, length) of the first note of every 1024-tick section.
    std::vector<std::pair<int, int>> Sections(int sectionLength = 1024)
    {
        std::vector<std::pair<int, int>> out;
        for (const PhraseNoteEvent& n : inst->def.noteList.events)
            if (n.start % sectionLength == 0)
                out.push_back({n.start, n.length});
        return out;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

TEST(PhraseContainer, ArrangementLaysSectionsEndToEnd)
{
    Container box(4096);
    box.Add(MarkedPhrase(1024, 10));
    box.Add(MarkedPhrase(1024, 20));
    box.Set(0, 1); // two phrases
    box.Set(1, 2); // AABA
    box.Set(3, 1); // in order
    box.Run();
    EXPECT_EQ(box.Sections(),
              (std::vector<std::pair<int, int>>{{0, 10}, {1024, 10}, {2048, 20}, {3072, 10}}));
    EXPECT_EQ(box.c->subphrase_instances->CountItems(), 4);
    EXPECT_EQ(box.c->last_list_state[0], 2);
    EXPECT_EQ(box.c->last_list_state[1], 2);
    EXPECT_EQ(box.c->last_list_state[2], 1);
    EXPECT_EQ(box.c->last_list_state[3], 4096);
}

TEST(PhraseContainer, LettersBeyondTheListRepeatTheLastPhrase)
{
    Container box(3072);
    box.Add(MarkedPhrase(1024, 10));
    box.Add(MarkedPhrase(1024, 20));
    box.Set(0, 2); // three phrases
    box.Set(1, 6); // ABC
    box.Set(3, 1);
    box.Run();
    EXPECT_EQ(box.Sections(),
              (std::vector<std::pair<int, int>>{{0, 10}, {1024, 20}, {2048, 20}}));
}

TEST(PhraseContainer, ZeroLengthPhraseCountsAs1024)
{
    Container box(2048);
    box.Add(MarkedPhrase(0, 10));
    box.Set(0, 0);
    box.Run();
    EXPECT_EQ(box.c->subphrase_defs->ItemAt(0)->length, 1024);
    EXPECT_EQ(box.Sections(), (std::vector<std::pair<int, int>>{{0, 10}, {1024, 10}}));
    // A kept section whose definition lost its length still moves on.
    box.c->subphrase_instances->ItemAt(0)->def.length = 0;
    box.Run();
    EXPECT_EQ(box.Sections().size(), 2u);
}

TEST(PhraseContainer, SameSeedAndArrangementReuseTheSections)
{
    Container box(4096);
    for (int mark : {10, 20, 30, 40})
        box.Add(MarkedPhrase(1024, mark));
    box.Set(0, 3); // four phrases, drawn
    box.Set(1, 0); // ABCD
    box.Run();
    const auto first = box.Sections();
    ASSERT_EQ(first.size(), 4u);
    const PhraseInstance* kept = box.c->subphrase_instances->ItemAt(0);
    box.Run();
    EXPECT_EQ(box.Sections(), first);
    EXPECT_EQ(box.c->subphrase_instances->ItemAt(0), kept);

    // The same seed in a fresh container draws the same phrases.
    Container again(4096);
    for (int mark : {10, 20, 30, 40})
        again.Add(MarkedPhrase(1024, mark));
    again.Set(0, 3);
    again.Set(1, 0);
    again.Run();
    EXPECT_EQ(again.Sections(), first);

    // A new arrangement rebuilds.
    box.Set(1, 1); // ABACAD
    box.Run();
    EXPECT_EQ(box.Sections().size(), 4u);
    // The same draws map the letters: A keeps its phrase.
    EXPECT_EQ(box.Sections()[0].second, first[0].second);
    EXPECT_EQ(box.Sections()[2].second, first[0].second);
}

TEST(PhraseContainer, EmptyCasesGiveNoNotes)
{
    {
        Container box(4096);
        box.Run();
        EXPECT_TRUE(box.inst->def.noteList.IsEmpty());
    }
    {
        Container box(4096);
        box.c->subphrase_defs.reset();
        box.Run();
        EXPECT_TRUE(box.inst->def.noteList.IsEmpty());
    }
    {
        // A null entry ends the build at that section.
        Container box(4096);
        box.Add(MarkedPhrase(1024, 10));
        box.Add(nullptr);
        box.Set(0, 1);
        box.Set(1, 0); // AB
        box.Set(3, 1);
        box.Run();
        EXPECT_EQ(box.Sections(), (std::vector<std::pair<int, int>>{{0, 10}}));
    }
}

TEST(PhraseContainer, RowValuesOutsideTheMenusStayBounded)
{
    const float values[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN(), 11.0f, 3.0f};
    for (float v : values)
    {
        Container box(4096);
        box.Add(MarkedPhrase(512, 10));
        box.Add(MarkedPhrase(256, 20));
        for (int row = 0; row < 4; row++)
            box.Set(row, v);
        box.Run();
        EXPECT_FALSE(box.inst->def.noteList.IsEmpty());
    }
}

TEST(PhraseMorpher, RowsAndUnchangedNotes)
{
    PhraseDef def;
    InitializePhraseMorpher(&def);
    PhraseController* c = def.controller;
    ASSERT_EQ(c->CountRows(), 6);
    const phrase_control& src = c->rows.ItemAt(0);
    EXPECT_TRUE(src.key == "src");
    EXPECT_EQ(src.flags & ROW_CONSTANT, 0u);
    EXPECT_EQ(src.envelope.CountPoints(), 2);
    const char* keys[] = {"src", "hsnap", "vsnap", "pair", "chord2gether", "xpose"};
    const float values[] = {0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 6; i++)
    {
        EXPECT_TRUE(c->rows.ItemAt(i).key == keys[i]);
        EXPECT_EQ(c->rows.ItemAt(i).value, values[i]);
    }
    def.length = 1024;
    def.noteList.AddEvent(PhraseNoteEvent(0, 100, 60, -1));
    PhraseInstance inst(&def);
    inst.def.controller->Apply2(&inst, nullptr);
    EXPECT_EQ(inst.def.noteList.CountEvents(), 1);
}

} // namespace
