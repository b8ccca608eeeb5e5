// "Chord Generator": its rows, the block chords and bass notes it writes on
// each rhythm event, rendering on a triad, and hostile rows and rhythms.
#include "ChordGenerator.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmGeneratorList.h"
#include "Scale.h"
#include "controller_parameters.h"

#include "../Phrases/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>

namespace
{

// A "Chord Generator" phrase of length ticks over a rhythm set by hand.
struct Phrase
{
    explicit Phrase(int length = 1024)
    {
        PhraseDef def;
        InitializeChordGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
    }
    void SetQuarters(int count)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        for (int i = 0; i < count; i++)
            r.AddEvent(PhraseNoteEvent(i * 256, 200 + i, 60, static_cast<signed char>(-1 - i % 3)));
    }
    void Run() { c->Apply2(inst.get(), nullptr); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

TEST(ChordGeneratorSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeChordGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Chord Generator");
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->work, &chord_generator_function);
    ASSERT_EQ(c->CountRows(), 2);
    const phrase_control& notes = c->rows.ItemAt(0);
    EXPECT_TRUE(notes.key == "notesel");
    EXPECT_TRUE(notes.label == "Notes to use:");
    EXPECT_TRUE(notes.tooltip == "Set which notes the phrase generator uses.\nBy default the "
                                 "[b]Chord Generator[/b] uses chord notes.");
    EXPECT_EQ(notes.kind, 32);
    EXPECT_TRUE(notes.format == "#1,#2,(#3),(#4),(#5),(#6),(#7)");
    const phrase_control& bass = c->rows.ItemAt(1);
    EXPECT_TRUE(bass.key == "addbass");
    EXPECT_TRUE(bass.label == "Add bass note|-1 Octave|-2 Octaves|-3 Octaves|-4 Octaves");
    EXPECT_TRUE(bass.tooltip == "You can add the bass note if necessary.\nWhen there is no slash "
                                "note provided, the chord root is used.");
    EXPECT_EQ(bass.kind, 17);
    EXPECT_TRUE(bass.format == "");
    for (const phrase_control& row : c->rows)
    {
        EXPECT_EQ(row.flags, 0x3900000001ull);
        EXPECT_EQ(row.min, 0.0f);
        EXPECT_EQ(row.max, 15.0f);
        EXPECT_EQ(row.value, 0.0f);
    }
}

TEST(ChordGeneratorWork, SevenTemplatesPerEventInRhythmOrder)
{
    Phrase p;
    p.SetQuarters(4);
    p.Notes().AddEvent(PhraseNoteEvent(0, 10, 60, -1)); // replaced
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 28);
    EXPECT_EQ(p.Notes().phraseLength, 1024);
    for (int i = 0; i < 28; i++)
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& n = p.Notes().EventAt(i);
        const int e = i / 7;
        EXPECT_EQ(n.start, e * 256);
        EXPECT_EQ(n.length, 200 + e);
        EXPECT_EQ(n.velocityLevel, -1 - e % 3);
        EXPECT_EQ(n.noteValue, i % 7);
        EXPECT_EQ(n.flags, (i % 7 < 2 ? 0x201u : 0x301u) | 0x800u);
        EXPECT_EQ(n.startOffset, 0);
        EXPECT_EQ(n.expression, 1.0f);
        EXPECT_EQ(n.octave, 0);
    }
}

TEST(ChordGeneratorWork, BassMaskAddsOctavesInBitOrder)
{
    struct Case
    {
        float mask;
        std::vector<int> octaves;
    };
    const Case cases[] = {
        {0, {}},
        {5, {-1, -3}},
        {15, {-1, -2, -3, -4}},
        {8.9f, {-4}},
        {-3, {}},
        {1e9f, {}},               // 0x3B9ACA00: none of the four bits
        {3e9f, {-1, -2, -3, -4}}, // saturates to INT32_MAX: all four
        {-1e9f, {}},
        {std::numeric_limits<float>::quiet_NaN(), {}},
    };
    for (const Case& k : cases)
    {
        for (bool envelope : {false, true})
        {
            SCOPED_TRACE(testing::Message() << k.mask << (envelope ? " envelope" : ""));
            Phrase p;
            p.SetQuarters(3);
            p.c->rows.ItemAt(0).format = "#1";
            if (envelope)
            {
                p.c->rows.ItemAt(1).flags &= ~ROW_CONSTANT;
                p.c->AddControlPoint(1, 0, k.mask);
            }
            else
            {
                p.c->SetValue(1, k.mask);
            }
            p.Run();
            const int per = 1 + static_cast<int>(k.octaves.size());
            ASSERT_EQ(p.Notes().CountEvents(), 3 * per);
            for (int i = 0; i < p.Notes().CountEvents(); i++)
            {
                const PhraseNoteEvent& n = p.Notes().EventAt(i);
                EXPECT_EQ(n.start, i / per * 256);
                EXPECT_EQ(n.length, 200 + i / per);
                if (i % per == 0)
                {
                    EXPECT_EQ(n.flags, 0xA01u);
                    continue;
                }
                EXPECT_EQ(n.flags, 0x890u);
                EXPECT_EQ(n.noteValue, 0);
                EXPECT_EQ(n.octave, k.octaves[i % per - 1]);
                EXPECT_EQ(n.velocityLevel, -1 - (i / per) % 3);
            }
        }
    }
}

TEST(ChordGeneratorWork, SelectionTextsAndRhythmSizes)
{
    // An empty text plays the root; garbage gives what the reader makes of
    // it, and a long list writes every entry.
    std::string longText;
    for (int i = 0; i < 300; i++)
        longText += (i ? ",#" : "#") + std::to_string(i % 7 + 1);
    struct Case
    {
        const char* text;
        int perEvent;
    };
    const Case cases[] = {{"", 1}, {"I,III,V", 3}, {"#1,B-1oct", 2}, {longText.c_str(), 300}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.text);
        Phrase p;
        p.SetQuarters(4);
        p.c->rows.ItemAt(0).format = k.text;
        p.Run();
        EXPECT_EQ(p.Notes().CountEvents(), 4 * k.perEvent);
        if (k.text[0] == 0)
        {
            for (const PhraseNoteEvent& n : p.Notes().events)
                EXPECT_TRUE(n.flags == 0xA01u && n.noteValue == 0);
        }
    }
    for (const char* garbage : {"%%%", ",,,", "#", "(#"})
    {
        SCOPED_TRACE(garbage);
        Phrase p;
        p.SetQuarters(2);
        p.c->rows.ItemAt(0).format = garbage;
        p.Run();
        EXPECT_LE(p.Notes().CountEvents(), 2 * 4);
    }
    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        Phrase p(count * 256 + 1);
        p.SetQuarters(count);
        p.c->SetValue(1, 15);
        p.Run();
        EXPECT_EQ(p.Notes().CountEvents(), count * 11);
    }
}

// The bag of the rendering tests: the chord C (in the renderer's reference
// octave) and the scale C major.
void AddCMajor(controller_parameters& bag)
{
    bag.AddChord(new BasicChord(render_test::MakeChord({0, 4, 7})));
    bag.AddScale(new Scale(render_test::CMajor()));
}

// The pitch classes that sound after rendering the instance's notes on
// the bag's chord and scale, and how many notes sound.
std::pair<std::set<int>, int> Sounding(PhraseInstance& inst, controller_parameters& bag)
{
    inst.RenderV2(0, inst.Length(), bag.GetChord(0), bag.GetScale(0), false, false, false);
    std::set<int> classes;
    int played = 0;
    for (const PhraseNoteEvent& n : inst.renderedNotes.events)
    {
        if (!n.HasValidRenderedNote())
            continue;
        played++;
        classes.insert(n.renderedNote % 12);
    }
    return {classes, played};
}

// A generated definition over a manual rhythm of four quarters, rendered
// with C and C major: only the root, third and fifth sound; the optional
// seventh to thirteenth render to no note.
TEST(ChordGeneratorRender, OnlyTheTriadSounds)
{
    PhraseDef def;
    InitializeChordGenerator(&def);
    def.name = def.controller->name;
    def.length = 1024;
    def.flags = kPDefGenerated | kPDefWithRhythmGenerator | kPDefRegenerate;
    PhraseNoteList rhythm(1024, 256);
    def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(&rhythm);
    def.rhythmGenerator->rhythm_length = 1024;
    PhraseInstance inst(&def);

    controller_parameters bag;
    AddCMajor(bag);
    inst.Generate(&bag);
    ASSERT_EQ(inst.def.rhythmList.CountEvents(), 4);
    ASSERT_EQ(inst.def.noteList.CountEvents(), 28);
    for (int i = 1; i < 28; i++)
        EXPECT_GE(inst.def.noteList.EventAt(i).start, inst.def.noteList.EventAt(i - 1).start);
    EXPECT_EQ(Sounding(inst, bag), std::make_pair(std::set<int>{0, 4, 7}, 12));

    // A bag without chords, and one whose scale is empty: the notes are the
    // same (the bag is not read) and rendering ends.
    controller_parameters empty;
    def.flags |= kPDefRegenerate;
    PhraseInstance again(&def);
    again.Generate(&empty);
    EXPECT_EQ(again.def.noteList.CountEvents(), 28);
    Sounding(again, empty);
    controller_parameters noScale;
    noScale.AddChord(new BasicChord(render_test::MakeChord({0, 4, 7})));
    noScale.AddScale(new Scale(render_test::MakeScale({})));
    again.def.flags |= kPDefRegenerate;
    again.Generate(&noScale);
    EXPECT_EQ(again.def.noteList.CountEvents(), 28);
    Sounding(again, noScale);
}

// The registered generator, from the phrase database with the rhythm
// generator it comes with, over 4 beats. The test's own rhythm generator
// list is dropped afterwards, as at start-up there is none.
TEST(ChordGeneratorRender, FromThePhraseDatabase)
{
    TList<PhraseDef*>* saved = rhythm_generator_list;
    rhythm_generator_list = nullptr;
    {
        PhraseDB db("", "Phrases.taPHRS");
        PhraseDef def;
        ASSERT_EQ(db.FindPhrase("Chord Generator", "Generators", &def), 0);
        ASSERT_NE(def.rhythmGenerator, nullptr);
        def.length = 1024;
        def.flags |= kPDefRegenerate;
        PhraseInstance inst(&def);
        controller_parameters bag;
        AddCMajor(bag);
        inst.Generate(&bag);
        EXPECT_EQ(inst.def.rhythmList.CountEvents(), 4);
        ASSERT_EQ(inst.def.noteList.CountEvents(), 28);
        for (int i = 0; i < 28; i++)
            EXPECT_EQ(inst.def.noteList.EventAt(i).start, inst.def.rhythmList.EventAt(i / 7).start);
        EXPECT_EQ(Sounding(inst, bag), std::make_pair(std::set<int>{0, 4, 7}, 12));
    }
    for (int i = 0; i < rhythm_generator_list->CountItems(); i++)
        delete rhythm_generator_list->ItemAt(i);
    delete rhythm_generator_list;
    rhythm_generator_list = saved;
}

} // namespace
