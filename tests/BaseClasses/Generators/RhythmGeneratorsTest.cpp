// Rhythm generators run as controllers on phrase instances (the work forms
// of Subdivision, Probabilistic and Modern Random), the length rule they
// share, the small generators, and rhythm generators held in controllers.
#include "ModernRandomRhythm.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "ProbabilisticRhythm.h"
#include "RhythmGenerator.h"
#include "RhythmGeneratorList.h"
#include "RhythmLength.h"
#include "SmallGenerators.h"
#include "SubdivisionRhythm.h"
#include "controller_parameters.h"

#include "RhythmRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

using cantivo_test::NoteRow;
using cantivo_test::Rows;

// A phrase instance whose definition's generator is the one init sets up,
// with the given rhythm length and a fixed seed in every row.
struct Phrase
{
    Phrase(void (*init)(PhraseDef*), int rhythmLength, int instanceLength = 1024)
    {
        PhraseDef def;
        init(&def);
        def.length = instanceLength;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678};
    }
    void Run(controller_parameters* bag = nullptr) { c->Apply2(inst.get(), bag); }
    PhraseNoteList& Rhythm() { return inst->def.rhythmList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

TEST(RhythmLength, RuleOfTicksInstanceAndBars)
{
    PhraseDef def;
    def.length = 0;
    PhraseInstance inst(&def);
    inst.length = 0;
    inst.def.rhythmList.phraseLength = 640;
    PhraseController c;
    controller_parameters sixEight;
    sixEight.signature = Signature(6, 8);
    controller_parameters broken;
    broken.signature = Signature(0, 4);
    controller_parameters oddDenominator;
    oddDenominator.signature = Signature(3, 3);

    struct Case
    {
        int r;
        controller_parameters* bag;
        int expected;
    };
    const Case cases[] = {
        {300, nullptr, 300},
        {-2, &sixEight, 1536},
        {-2, nullptr, 2048},
        {-1, &broken, 256},
        {-3, &oddDenominator, 768},
        {0, nullptr, 640},
        {-2147483647 - 1, nullptr, 2147483647},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.r);
        c.rhythm_length = k.r;
        EXPECT_EQ(CalculateRhythmLength(&c, &inst, k.bag), k.expected);
    }
    inst.length = 1536;
    c.rhythm_length = 0;
    EXPECT_EQ(CalculateRhythmLength(&c, &inst, nullptr), 1536);
}

TEST(SubdivisionWork, LevelsFlagsAndLength)
{
    Phrase p(InitializeSubdivisionGenerator, 96);
    p.c->SetValue("numsub", 1.0f);
    p.Run();
    // One cut of 96: a beat start is strong, 48 medium.
    EXPECT_EQ(Rows(p.Rhythm()), (std::vector<NoteRow>{{0, 48, -1}, {48, 48, -2}}));
    EXPECT_EQ(p.Rhythm().phraseLength, 96);
    for (const PhraseNoteEvent& n : p.Rhythm().events)
    {
        EXPECT_EQ(n.flags, 0x800u);
        EXPECT_EQ(n.noteValue, 0);
        EXPECT_EQ(n.renderedNote, 0);
        EXPECT_EQ(n.expression, 1.0f);
    }

    // A bar in successive cuts: four notes tiling it; the rows' seeds stay
    // and a second run repeats the rhythm.
    p.c->rhythm_length = 1024;
    p.c->SetValue("mode", 2.0f);
    p.c->SetValue("numsub", 3.0f);
    p.Run();
    const std::vector<NoteRow> first = Rows(p.Rhythm());
    ASSERT_EQ(first.size(), 4u);
    int end = 0;
    for (const NoteRow& n : first)
    {
        EXPECT_EQ(n.start, end);
        EXPECT_EQ(n.level, n.start % 256 == 0 ? -1 : -2);
        end += n.length;
    }
    EXPECT_EQ(end, 1024);
    p.Run();
    EXPECT_EQ(Rows(p.Rhythm()), first);
    EXPECT_EQ(p.c->rows.ItemAt(1).rnd.s0, 0x1235u);

    // A computed length of 0 leaves the rhythm list alone.
    p.c->rhythm_length = 0;
    p.inst->length = 0;
    p.inst->def.length = 0;
    p.Rhythm().phraseLength = 0;
    p.Run();
    EXPECT_EQ(Rows(p.Rhythm()), first);
}

TEST(SubdivisionWork, EnvelopeRowsAreReadAtThePhrasePosition)
{
    Phrase p(InitializeSubdivisionGenerator, 1024);
    // Cuts 1 before tick 4096, 5 from there on.
    phrase_control& row = p.c->rows.ItemAt(1);
    row.value = 1.0f;
    row.EnableEnvelope(true);
    p.c->AddControlPoint(1, 4096, 5.0f);
    p.c->AddControlPoint(1, 100000, 5.0f);
    p.Run();
    EXPECT_EQ(p.Rhythm().CountEvents(), 2);
    p.inst->SetPosition(8192);
    p.Run();
    EXPECT_EQ(p.Rhythm().CountEvents(), 6);
}

TEST(ProbabilisticWork, DensityLevelsAndLengths)
{
    // Density 0 on 16 eighths: floor(16 x 0.02) = 0, so one note, at 0.
    Phrase p(InitializeProbabilisticRhythmGenerator, 2048);
    p.c->SetValue("density", 0.0f);
    p.Run();
    EXPECT_EQ(Rows(p.Rhythm()), (std::vector<NoteRow>{{0, 2048, -1}}));

    // Full density with three stress levels: every slot, legato, levels
    // 255, 254, 253 only.
    p.c->SetValue("density", 1.0f);
    p.c->SetValue("stresslevels", 2.0f);
    p.Run();
    ASSERT_EQ(p.Rhythm().CountEvents(), 16);
    for (int i = 0; i < 16; i++)
    {
        const PhraseNoteEvent& n = p.Rhythm().EventAt(i);
        EXPECT_EQ(n.start, i * 128);
        EXPECT_EQ(n.length, 128);
        EXPECT_TRUE(n.velocityLevel == -1 || n.velocityLevel == -2 || n.velocityLevel == -3);
        EXPECT_EQ(n.flags, 0u);
    }
    EXPECT_EQ(p.Rhythm().EventAt(0).velocityLevel, -1);

    // Shorter than one slot: still one slot and one note at 0.
    p.c->rhythm_length = 40;
    p.Run();
    ASSERT_EQ(p.Rhythm().CountEvents(), 1);
    EXPECT_EQ(p.Rhythm().EventAt(0).start, 0);
}

TEST(ModernRandomWork, PatternRepeatsOverTheRhythmLength)
{
    Phrase p(InitializeModernRandomRhythmGenerator, 2048);
    p.c->SetValue("shuffle", 0.0f);
    p.c->SetValue("density", 0.0f);
    p.Run();
    // N = 4, R = 8, g = 2: note, rest, rest four times spans 1024, read twice.
    std::vector<NoteRow> expected;
    for (int t = 0; t < 2048; t += 256)
        expected.push_back({t, 96, -1});
    EXPECT_EQ(Rows(p.Rhythm()), expected);
    EXPECT_EQ(p.Rhythm().phraseLength, 2048);

    // Density 0.75: N = 7 and R = 2 < 7, so seven eighths and no rest; the
    // pattern repeats at 896, not at the bar line.
    p.c->SetValue("density", 0.75f);
    p.c->SetValue("shuffle", 2.0f);
    p.Run();
    expected.clear();
    for (int t = 0; t < 2048; t += 128)
        expected.push_back({t, 96, -1});
    EXPECT_EQ(Rows(p.Rhythm()), expected);

    // Full density of sixteenths in 8/4: 16 notes fill 32 cells exactly.
    p.c->SetValue("density", 1.0f);
    p.c->SetValue("complexity", 1.0f);
    p.c->SetValue("notes", 1.0f);
    p.Run();
    EXPECT_EQ(p.Rhythm().CountEvents(), 16);
    for (const PhraseNoteEvent& n : p.Rhythm().events)
        EXPECT_EQ(n.length, 64);
}

TEST(SmallGenerators, RestAndDummy)
{
    Phrase rest(InitializeRest, 0, 2048);
    EXPECT_EQ(rest.c->name, PString("Rest"));
    EXPECT_EQ(rest.c->flags, PCF_REST);
    EXPECT_EQ(rest.c->CountRows(), 0);
    rest.inst->def.noteList.AddEvent(PhraseNoteEvent(0, 10, 60, -1));
    rest.Run();
    EXPECT_TRUE(rest.inst->def.noteList.IsEmpty());
    EXPECT_EQ(rest.inst->def.noteList.phraseLength, 2048);

    PhraseController dummy;
    InitializeRandomNoteGenerator(nullptr);
    PhraseDef withRows;
    InitializeRandomNoteGenerator(&withRows);
    dummy = *withRows.controller;
    InitializeDummyGenerator(&dummy);
    EXPECT_EQ(dummy.name, PString("Dummy"));
    EXPECT_EQ(dummy.CountRows(), 0);
    PhraseInstance inst(nullptr);
    inst.def.rhythmList.phraseLength = 1024;
    for (int i = 0; i < 4; i++)
    {
        PhraseNoteEvent n;
        n.InitAsChordNote(i * 256, 100 + i, 2, 1, 1, 1);
        n.velocityLevel = static_cast<signed char>(-1 - i % 3);
        inst.def.rhythmList.AddEvent(n);
    }
    dummy.Apply2(&inst, nullptr);
    ASSERT_EQ(inst.def.noteList.CountEvents(), 4);
    EXPECT_EQ(inst.def.noteList.phraseLength, 1024);
    for (int i = 0; i < 4; i++)
    {
        const PhraseNoteEvent& n = inst.def.noteList.EventAt(i);
        EXPECT_EQ(n.start, i * 256);
        EXPECT_EQ(n.length, 100 + i);
        EXPECT_EQ(n.flags, 0x4010u);
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.scaleSteps + n.semitoneOffset + n.octave, 0);
    }
}

TEST(SmallGenerators, RandomNote)
{
    Phrase p(InitializeRandomNoteGenerator, 0, 1536);
    p.c->rows.ItemAt(0).rnd = rnd_context{0, 0}; // never seeded
    p.Run();
    ASSERT_EQ(p.inst->def.noteList.CountEvents(), 1);
    const PhraseNoteEvent n = p.inst->def.noteList.EventAt(0);
    EXPECT_EQ(n.start, 0);
    EXPECT_EQ(n.length, 1536);
    EXPECT_EQ(n.flags, 0x4000u);
    EXPECT_GE(n.noteValue, 0);
    EXPECT_GE(n.velocityLevel, 0);
    const rnd_context seed = p.c->rows.ItemAt(0).rnd;
    EXPECT_NE(seed.s0, 0u);
    p.Run();
    EXPECT_EQ(p.inst->def.noteList.EventAt(0).noteValue, n.noteValue);
    EXPECT_EQ(p.inst->def.noteList.EventAt(0).velocityLevel, n.velocityLevel);
    EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, seed.s0);

    p.c->SetValue(0, 60.0f);
    p.c->SetValue2(0, 60.0f);
    for (uint64_t s = 1; s <= 10; s++)
    {
        p.c->rows.ItemAt(0).rnd = rnd_context{s, s * 7};
        p.Run();
        EXPECT_EQ(p.inst->def.noteList.EventAt(0).noteValue, 60);
    }
}

TEST(SmallGenerators, ManualRhythmAndCreateNote)
{
    PhraseController c;
    c.flags = 0x1234;
    InitializeManualRhythmGenerator(&c, nullptr);
    EXPECT_EQ(c.name, PString("Manual Editing"));
    EXPECT_EQ(c.flags, 0x1234u);
    ASSERT_NE(c.rhythm, nullptr);
    EXPECT_TRUE(c.rhythm->IsEmpty());
    ASSERT_EQ(c.CountRows(), 1);
    EXPECT_EQ(c.rows.ItemAt(0).key, PString("snap"));
    EXPECT_EQ(c.rows.ItemAt(0).flags, 0x3900000041ull);

    PhraseInstance inst(nullptr);
    inst.def.rhythmList.AddEvent(PhraseNoteEvent(0, 5, 60, -1));
    c.Apply2(&inst, nullptr);
    EXPECT_TRUE(inst.def.rhythmList.IsEmpty());

    // With a rhythm and the definition's rhythm generator: the generator's
    // output length comes from this controller's rhythm length (2 bars).
    PhraseNoteList rhythm(512);
    rhythm.AddEvent(PhraseNoteEvent(0, 128, 60, -1));
    rhythm.AddEvent(PhraseNoteEvent(256, 128, 60, -2));
    InitializeManualRhythmGenerator(&c, &rhythm);
    c.rhythm_length = -2;
    inst.def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(nullptr);
    c.Apply2(&inst, nullptr);
    EXPECT_EQ(inst.def.rhythmGenerator->output_length, 2048);
    EXPECT_EQ(Rows(inst.def.rhythmList), (std::vector<NoteRow>{{0, 128, -1}, {256, 128, -2}}));
    EXPECT_EQ(inst.def.rhythmList.phraseLength, 512); // no own length: the end 384 rounded up

    EXPECT_EQ(CreateNote(512, 0, 256, kNoteScale, 3, -2, 1, -1).length, 256);
    const PhraseNoteEvent n = CreateNote(100, 64, 256, kNoteChord, 2, -3, -1, 1);
    EXPECT_EQ(n.start, 64);
    EXPECT_EQ(n.length, 100);
    EXPECT_EQ(n.flags, kNoteChord);
    EXPECT_EQ(n.noteValue, 2);
    EXPECT_EQ(n.velocityLevel, -3);
    EXPECT_EQ(n.octave, -1);
    EXPECT_EQ(n.semitoneOffset, 1);
    EXPECT_EQ(n.scaleSteps, 0);
    EXPECT_EQ(n.expression, 1.0f);
}

TEST(ControllerRhythm, CreateByName)
{
    PhraseDef registered;
    InitializeSubdivisionGenerator(&registered);
    registered.name = "Subdivision";
    registered.controller->SetValue("numsub", 9.0f);
    // Ahead of any "Subdivision" the registry may have put in the list.
    CreateRhythmGeneratorList()->AddItem(&registered, 0);

    const char* manualNames[] = {"manual editing", "MANUAL EDITING", "No Such Rhythm", nullptr};
    for (const char* name : manualNames)
    {
        SCOPED_TRACE(name != nullptr ? name : "null");
        std::unique_ptr<PhraseController> c(PhraseController::CreateRhythmGenerator(name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, PString("Manual Editing"));
        ASSERT_NE(c->rhythm, nullptr);
        EXPECT_TRUE(c->rhythm->IsEmpty());
    }
    std::unique_ptr<PhraseController> copy(PhraseController::CreateRhythmGenerator("SUBDIVISION"));
    EXPECT_EQ(copy->name, PString("Subdivision"));
    EXPECT_EQ(copy->GetValue(1), 9.0f);
    EXPECT_NE(copy.get(), registered.controller);
    copy->SetValue("numsub", 2.0f);
    EXPECT_EQ(registered.controller->GetValue(1), 9.0f);

    rhythm_generator_list->RemoveItem(&registered);
}

TEST(ControllerRhythm, PhraseToRhythm)
{
    PhraseController c;
    PhraseNoteList empty(0);
    c.ConvertPhraseToRhythm(&empty, 0);
    EXPECT_EQ(empty.phraseLength, 64);
    ASSERT_NE(c.rhythm, nullptr);
    EXPECT_EQ(Rows(*c.rhythm), (std::vector<NoteRow>{{0, 64, -1}}));
    EXPECT_EQ(c.rhythm_length, 64);

    // Onsets 0 and 128 of a 256-tick phrase repeated over 1024: all copies
    // of one onset before the next's. A chord (two notes at 128) is one onset.
    PhraseNoteList phrase(256);
    phrase.AddEvent(PhraseNoteEvent(0, 100, 60, -1));
    phrase.AddEvent(PhraseNoteEvent(128, 100, 64, -2));
    phrase.AddEvent(PhraseNoteEvent(128, 100, 67, -2));
    c.ConvertPhraseToRhythm(&phrase, 1024);
    std::vector<int> starts;
    for (const PhraseNoteEvent& n : c.rhythm->events)
        starts.push_back(n.start);
    EXPECT_EQ(starts, (std::vector<int>{0, 256, 512, 768, 128, 384, 640, 896}));
    EXPECT_EQ(c.rhythm_length, 1024);
    EXPECT_EQ(c.rhythm->EventAt(0).noteValue, 60);
    EXPECT_EQ(c.rhythm->EventAt(0).flags, 0x4010u);

    // Only pitch 64: its onset at 128 alone.
    c.ConvertPhraseToRhythmOnlySpecificNotes(&phrase, 0, 64);
    EXPECT_EQ(Rows(*c.rhythm), (std::vector<NoteRow>{{128, 100, -2}}));
    EXPECT_EQ(c.rhythm_length, 256);

    // A last note ending before 64 becomes 0..64.
    PhraseNoteList tiny(32);
    tiny.AddEvent(PhraseNoteEvent(8, 16, 60, -1));
    c.ConvertPhraseToRhythm(&tiny, 0);
    EXPECT_EQ(Rows(*c.rhythm), (std::vector<NoteRow>{{0, 64, -1}}));
}

TEST(ControllerRhythm, RhythmToPhrase)
{
    PhraseController c;
    PhraseNoteList list(999);
    list.AddEvent(PhraseNoteEvent(0, 5, 60, -1));
    // No stored rhythm: an empty list with the rhythm length.
    c.rhythm_length = 512;
    c.ConvertRhythmToPhrase(&list);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.phraseLength, 512);

    c.rhythm = std::make_unique<PhraseNoteList>(1024);
    PhraseNoteEvent stored;
    stored.InitAsChordNote(300, 400, 3, 2, 1, 1);
    stored.startOffset = 7;
    stored.expression = 0.5f;
    stored.velocityLevel = -2;
    c.rhythm->AddEvent(stored);
    c.rhythm->AddEvent(PhraseNoteEvent(0, 100, 64, -1));
    c.rhythm_length = 0;
    c.output_length = 0;
    c.ConvertRhythmToPhrase(&list);
    // Ends at 700: the length becomes 768; order as stored.
    EXPECT_EQ(list.phraseLength, 768);
    EXPECT_EQ(Rows(list), (std::vector<NoteRow>{{300, 400, -2}, {0, 100, -1}}));
    const PhraseNoteEvent& n = list.EventAt(0);
    EXPECT_EQ(n.startOffset, 0);
    EXPECT_EQ(n.noteValue + n.scaleSteps + n.semitoneOffset + n.octave, 0);
    EXPECT_EQ(n.expression, 1.0f);
    EXPECT_EQ(n.flags, 0x4010u);

    c.output_length = 4096;
    c.ConvertRhythmToPhrase(&list);
    EXPECT_EQ(list.phraseLength, 4096);
    c.output_length = 0;
    c.rhythm_length = -1; // a bar count is not a length here
    c.ConvertRhythmToPhrase(&list);
    EXPECT_EQ(list.phraseLength, 768);

    short notes[] = {64, -3, 60, 127, 60};
    std::qsort(notes, 5, sizeof(short), cmp_notes);
    EXPECT_EQ((std::vector<short>(notes, notes + 5)), (std::vector<short>{-3, 60, 60, 64, 127}));
}

} // namespace
