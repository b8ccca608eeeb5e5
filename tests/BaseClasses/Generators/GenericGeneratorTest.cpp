// "Generic Generator": its rows, the three steps on the event array, the
// notes its work function writes, bad row values, and an independent Python
// reference for three seeds.
#include "GenericGenerator.h"
#include "AllowedNotes.h"
#include "NoteListSupport.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// Handed to RunPython by the reference test, which compares the script's whole output with its own
// text, so the script and Describe have to agree on the line format.
constexpr const char* kReference = "BaseClasses/Generators/data/generic_generator_ref.py";

// A "Generic Generator" phrase of length ticks over a rhythm given as
// {start, length, level} notes; every row seeded with a fixed seed.
struct Phrase
{
    // The local def serves just to build the instance. From then on tests work through c, the
    // controller inside inst->def, so rows they change are the ones Run sees.
    explicit Phrase(int length = 4096)
    {
        PhraseDef def;
        InitializeGenericGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        // Adding the row index to the first word gives each row its own nonzero seed. A row whose
        // s0 is 0 counts as unseeded and would get a new seed on its first run, making results
        // differ between executions.
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{0x9E3779B97F4A7C15ull + i, 0x1234567u};
    }
    // Replaces the rhythm instead of adding to it, so a test can call it again between runs. Pitch
    // 60 is a filler. The level has to fit a signed char, which covers both the stress levels -1
    // to -3 and a plain 100.
    void SetRhythm(const std::vector<std::array<int, 3>>& notes)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        for (const auto& n : notes)
            r.AddEvent(PhraseNoteEvent(n[0], n[1], 60, static_cast<signed char>(n[2])));
    }
    // Notes on every 256 ticks, strong on the bar, weak elsewhere.
    void SetQuarters(int count)
    {
        // Nothing here clips to the phrase length. The default 4096 ticks hold 16 of these notes;
        // with a larger count the rest start at 4096 or later.
        std::vector<std::array<int, 3>> notes;
        for (int i = 0; i < count; i++)
            notes.push_back({i * 256, 256, i % 4 == 0 ? -1 : -3});
        SetRhythm(notes);
    }
    // The bag carries the chord. Without one the generator works as for a three-note chord, which
    // ChordSizeFromTheBag checks.
    void Run(controller_parameters* bag = nullptr) { c->Apply2(inst.get(), bag); }
    // A reference to the live output list, which the next Run rewrites. Tests that compare two
    // runs keep a Describe string instead of the reference.
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// One text line per note, flags in hex. The reference test compares this byte for byte with the
// script's output, so field order, spacing and number bases are part of the contract.
std::string Describe(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& n : list.events)
    {
        // Seven decimal fields of at most 11 characters, eight hex digits and eight separators
        // make 93 characters, 94 with the terminator, so no line is cut.
        char line[96];
        std::snprintf(line, sizeof line, "%d %d %d %x %d %d %d %d\n", n.start, n.length,
                      n.velocityLevel, n.flags, n.noteValue, n.scaleSteps, n.semitoneOffset,
                      n.octave);
        out += line;
    }
    return out;
}

// Builds the event array the work function would derive from a plain rhythm, so that each step can
// be tested alone. strongEvery is a divisor and must not be 0.
TArray<pg_event> MakeEvents(int count, int strongEvery = 4)
{
    TArray<pg_event> events;
    for (int i = 0; i < count; i++)
    {
        pg_event* e = events.AddItemDirect(-1);
        e->position = i * 256;
        e->length = 256;
        // -2 stands for undecided. generic_assign_polyphony replaces it on original events and
        // leaves it on repetitions, which lets tests tell the two apart afterwards.
        e->polyphony = -2;
        e->stress = i % strongEvery == 0 ? -1 : -3;
    }
    return events;
}

// A chord of three or four notes as the bag hands it out (not rendered).
BasicChord* MakeChord(int notes)
{
    // 255 fills the unused note slots. Any count above 3 gives the same four-note chord 0, 4, 7,
    // 10, and any other count the triad.
    auto* chord = new BasicChord();
    chord->SetTo("test", 0, 4, 7, notes > 3 ? 10 : 255, 255, 255, 255);
    return chord;
}

// Takes the field as a pointer to member, so one helper counts both repetition kinds and polyphony
// values.
int CountWith(TArray<pg_event>& events, int pg_event::*field, int value)
{
    int n = 0;
    for (const pg_event& e : events)
        n += e.*field == value ? 1 : 0;
    return n;
}

TEST(GenericGeneratorSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeGenericGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Generic Generator");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &generic_generator_function);
    struct Row
    {
        const char* key;
        const char* label;
        const char* format;
        int kind;
        float max;
        float value;
    };
    // The order matters beyond this test, because the others address rows by index: 0 chord share,
    // 1 partial share, 2 mask of partial sizes, 3 repetition shares, 4 and 5 the chord and other
    // note lists held in the format text.
    const Row rows[] = {
        {"chordscalenotes", "Note Usage", "%.0f", 5, 100, 88},
        {"partialpoly", "Partial Polyphony", "%.0f %%", 0, 100, 30},
        {"allowedpartialpoly", "Allowed Partial Polyphony|1|2|3|4", "", 17, 15, 2},
        {"noterepetition", "Note Repetition", "%.0f", 4, 100, 0},
        {"chdnotesel", "'Chord' Notes:", "#1,#2,#3,(#4),(#5),(#6),(#7)", 32, 15, 0},
        {"othnotesel", "'Other' Notes:", "I,II,III,IV,V,VI,VII", 32, 15, 0},
    };
    ASSERT_EQ(c->CountRows(), 6);
    for (int i = 0; i < 6; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_TRUE(r.key == rows[i].key);
        EXPECT_TRUE(r.label == rows[i].label);
        EXPECT_TRUE(r.format == rows[i].format);
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, 0.0f);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, 0x3900000001ull);
        // A fresh row is unseeded; the first run has to store a seed in it.
        EXPECT_EQ(r.rnd.s0, 0u);
        EXPECT_FALSE(r.tooltip == "");
    }
    const phrase_control& usage = c->rows.ItemAt(0);
    EXPECT_TRUE(usage.low_text == "Chord Notes: %.0f %%");
    EXPECT_TRUE(usage.mid_text == "Other Notes: %.0f %%");
    EXPECT_TRUE(c->rows.ItemAt(1).low_text == "NONE");
    EXPECT_TRUE(c->rows.ItemAt(1).high_text == "ALL");
    EXPECT_TRUE(
        c->rows.ItemAt(1).tooltip ==
        "Specify the percentage of using partial polyphony (a few chord notes but not all)");
    const phrase_control& rep = c->rows.ItemAt(3);
    // This row holds two shares: value is repeat-last, 0 by default, and value2 is second-last.
    // The 20 here is the 0.2f that the ten-event test passes to generic_assign_repetitions.
    EXPECT_EQ(rep.value2, 20.0f);
    EXPECT_EQ(rep.value3, 80.0f);
    EXPECT_TRUE(rep.text4 == "Repeat Last: %.0f %%");
    EXPECT_TRUE(rep.text5 == "Other");
    EXPECT_TRUE(rep.text6 == "Second Last: %.0f %%");
    EXPECT_TRUE(rep.text7 == "Other");
}

TEST(GenericGeneratorSteps, DefaultsOnTenEventsOfATriad)
{
    // 2 second-last repetitions, none of the other kind; of 8 originals 5
    // full chords, 1 other note and 2 partial chords of 2 notes.
    for (uint64_t seed : {1ull, 77ull, 123456789ull})
    {
        SCOPED_TRACE(seed);
        // The seed may move the marks to other events, but the counts below follow from the shares
        // and must be the same for each seed.
        rnd_context rnd{seed, 0xABCDEFu};
        TArray<pg_event> events = MakeEvents(10);
        // The last two arguments are the repeat-last and second-last shares. Eight of the ten
        // events have a second-last event, and 8 * 0.2 = 1.6 rounds to 2.
        generic_assign_repetitions(&rnd, events, 0, 0.0f, 0.2f);
        EXPECT_EQ(CountWith(events, &pg_event::repetition, -2), 2);
        EXPECT_EQ(CountWith(events, &pg_event::repetition, -1), 0);
        // The first two events have nothing two places before them, so they must stay original
        // whatever is drawn.
        EXPECT_EQ(events.ItemAt(0).repetition, 0);
        EXPECT_EQ(events.ItemAt(1).repetition, 0);
        // The shares apply to the 8 originals. Full chords: 0.7 * 0.88 = 0.616, times 8 is 4.93,
        // so 5. Other notes: 0.12 * 8 = 0.96, so 1. The 2 left over become partial chords, and
        // mask 2 gives them two notes.
        generic_assign_polyphony(&rnd, events, 0, (1.0f - 0.3f) * 0.88f, 1.0f - 0.88f, 2, 3);
        EXPECT_EQ(CountWith(events, &pg_event::polyphony, 100), 5);
        EXPECT_EQ(CountWith(events, &pg_event::polyphony, 0), 1);
        EXPECT_EQ(CountWith(events, &pg_event::polyphony, 2), 2);
        // Repetitions keep their undecided polyphony.
        EXPECT_EQ(CountWith(events, &pg_event::polyphony, -2), 2);
    }
}

TEST(GenericGeneratorSteps, RepetitionsMarkEveryCandidateAtFullShare)
{
    // At 100 % each draw finds a free event (above the drawn one or, when
    // none is left there, the highest below), so all candidates get marked.
    rnd_context rnd{5, 6};
    TArray<pg_event> events = MakeEvents(50);
    generic_assign_repetitions(&rnd, events, 0, 0.0f, 1.0f);
    // 50 less the first two events, which have no second-last event.
    EXPECT_EQ(CountWith(events, &pg_event::repetition, -2), 48);
    events = MakeEvents(50);
    generic_assign_repetitions(&rnd, events, 0, 1.0f, 0.0f);
    // Here just the first event is excluded, since the second already has one to repeat.
    EXPECT_EQ(CountWith(events, &pg_event::repetition, -1), 49);
    // With both, the repeat-last pass takes only what stayed original.
    events = MakeEvents(50);
    // The second-last pass goes first and takes half of its 48 candidates, 24. Of the 49 events
    // that have a predecessor, 25 are then still original, and the full repeat-last share marks
    // them all.
    generic_assign_repetitions(&rnd, events, 0, 1.0f, 0.5f);
    EXPECT_EQ(CountWith(events, &pg_event::repetition, -2), 24);
    EXPECT_EQ(CountWith(events, &pg_event::repetition, -1), 25);
    // Too few events for either kind.
    for (int n : {0, 1, 2})
    {
        events = MakeEvents(n);
        const rnd_context before = rnd;
        // With two events the second could repeat the first, so the repeat-last share drops to 0
        // for n = 2. That leaves the second-last kind, which needs three events.
        generic_assign_repetitions(&rnd, events, 0, n > 1 ? 0.0f : 1.0f, 1.0f);
        EXPECT_EQ(CountWith(events, &pg_event::repetition, 0), n);
        // An unchanged state shows that no number was drawn. A needless draw would shift the
        // results of the steps that follow on the same generator.
        EXPECT_EQ(rnd.s0, before.s0);
    }
}

TEST(GenericGeneratorSteps, PolyphonyByMask)
{
    // Every original event partial: the polyphonies seen over many events
    // are exactly those the mask allows, limited to the chord size.
    struct Case
    {
        int mask;
        int chordSize;
        std::set<int> allowed;
    };
    // Bit k of the mask allows k + 1 notes: 5 is bits 0 and 2, so 1 or 3 notes. Mask 0 falls back
    // to one note, a size above the chord is cut to the chord (8 on a triad gives 3), and bits
    // above the lowest four are ignored, so 0x1F2 acts as 2 and -1 as 15.
    const Case cases[] = {
        {0, 4, {1}},     {1, 4, {1}},        {2, 4, {2}},        {3, 4, {1, 2}},
        {4, 4, {3}},     {5, 4, {1, 3}},     {6, 4, {2, 3}},     {7, 4, {1, 2, 3}},
        {8, 4, {4}},     {9, 4, {1, 4}},     {10, 4, {2, 4}},    {11, 4, {1, 2, 4}},
        {12, 4, {3, 4}}, {13, 4, {1, 3, 4}}, {14, 4, {2, 3, 4}}, {15, 4, {1, 2, 3, 4}},
        {8, 3, {3}},     {15, 2, {1, 2}},    {0x1F2, 4, {2}},    {-1, 4, {1, 2, 3, 4}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mask);
        SCOPED_TRACE(k.chordSize);
        rnd_context rnd{0x51u + static_cast<uint64_t>(k.mask & 15), 0x77u};
        TArray<pg_event> events = MakeEvents(300);
        // Shares of 0 for full chords and other notes leave all 300 events to the mask.
        generic_assign_polyphony(&rnd, events, 0, 0.0f, 0.0f, k.mask, k.chordSize);
        std::set<int> seen;
        for (const pg_event& e : events)
            seen.insert(e.polyphony);
        // Comparing whole sets checks both directions: no size outside the mask appears, and each
        // allowed size turns up at least once, which is why so many events are used.
        EXPECT_EQ(seen, k.allowed);
    }
}

TEST(GenericGeneratorSteps, PolyphonyFavoursStrongEventsAndSkipsRepetitions)
{
    rnd_context rnd{0x1111, 0x2222};
    // Strong events sit on the even indices, 20 in all. The repetitions set below fall on 3, 13,
    // 23 and 33, all weak, so every strong event stays among the 36 originals.
    TArray<pg_event> events = MakeEvents(40, 2);
    for (int i = 3; i < 40; i += 10)
        events.ItemAt(i).repetition = -1;
    // Full chords for a quarter of the 36 originals: strong events (half of
    // them) win nearly all, repetitions never.
    generic_assign_polyphony(&rnd, events, 0, 0.25f, 0.25f, 1, 3);
    int strongFull = 0;
    for (const pg_event& e : events)
    {
        if (e.repetition != 0)
        {
            EXPECT_EQ(e.polyphony, -2);
        }
        if (e.polyphony == 100 && e.stress == -1)
            strongFull++;
    }
    // 36 * 0.25 = 9 full chords and as many other notes. The remaining 18 become partial chords of
    // one note through mask 1.
    EXPECT_EQ(CountWith(events, &pg_event::polyphony, 100), 9);
    EXPECT_EQ(CountWith(events, &pg_event::polyphony, 0), 9);
    EXPECT_EQ(CountWith(events, &pg_event::polyphony, 1), 18);
    // Stress weights the draw but does not decide it, so this asks for 7 of the 9 full chords on
    // strong events and not for all of them.
    EXPECT_GE(strongFull, 7);
}

TEST(GenericGeneratorSteps, OptionalChordNotesSkippedOnTriads)
{
    TArray<PhraseNoteEvent> chord;
    TArray<PhraseNoteEvent> other;
    // Parentheses mark an entry as optional. It gets flags 0x301 instead of 0x201 and can join a
    // partial chord only if the chord is large enough.
    ASSERT_TRUE(InitializeAllowedNotes(chord, PString("#1,#2,#3,(#4)")));
    ASSERT_TRUE(InitializeAllowedNotes(other, PString("I,V")));
    for (int chordSize : {3, 4, 13})
    {
        SCOPED_TRACE(chordSize);
        // Large words: a small seed's first draw is exactly 0, and a value
        // of 0 never wins.
        rnd_context rnd{0xC0FFEE0123456789ull, 0xBEEF00000000BEEFull};
        TArray<pg_event> events = MakeEvents(60);
        // Four notes are wanted from four entries, so the fourth has to be taken wherever it is
        // allowed, and the event ends with three notes where it is not.
        for (pg_event& e : events)
            e.polyphony = 4;
        generic_assign_notes(&rnd, events, 0, chord, other, chordSize);
        bool fourthSeen = false;
        for (const pg_event& e : events)
        {
            // The limit is the chord size below 13, else 3.
            const bool fourthAllowed = chordSize == 4;
            EXPECT_EQ(e.note_count, fourthAllowed ? 4 : 3);
            for (int j = 0; j < e.note_count; j++)
            {
                EXPECT_NE(e.note_flags[j] & 0x800, 0);
                if (e.note_index[j] == 3)
                {
                    fourthSeen = true;
                    EXPECT_EQ(e.note_flags[j], 0x301 | 0x800);
                }
            }
        }
        EXPECT_EQ(fourthSeen, chordSize == 4);
    }
}

TEST(GenericGeneratorSteps, FullChordsOtherNotesAndRepetitionsGetNoDraws)
{
    TArray<PhraseNoteEvent> chord;
    TArray<PhraseNoteEvent> other;
    InitializeAllowedNotes(chord, PString("#1,#2,#3,(#4),(#5)"));
    InitializeAllowedNotes(other, PString("I,II,III,IV,V,VI,VII"));
    TArray<pg_event> events = MakeEvents(4);
    // 100 marks a full chord and is not a note count. It takes each listed entry, the optional
    // ones too, even though the chord size passed below is 3.
    events.ItemAt(0).polyphony = 100;
    events.ItemAt(1).polyphony = 0;
    events.ItemAt(2).repetition = -1;
    events.ItemAt(3).repetition = -2;
    rnd_context rnd{42, 43};
    // A copy of the generator, advanced by one draw, predicts both the other note picked and the
    // state the step must leave behind.
    rnd_context expected = rnd;
    const float r = expected.GetFloat();
    generic_assign_notes(&rnd, events, 0, chord, other, 3);
    // One draw only: the other note's.
    EXPECT_EQ(rnd.s0, expected.s0);
    EXPECT_EQ(rnd.s1, expected.s1);
    const pg_event& full = events.ItemAt(0);
    ASSERT_EQ(full.note_count, 5);
    for (int j = 0; j < 5; j++)
    {
        EXPECT_EQ(full.note_index[j], j);
        EXPECT_EQ(full.note_flags[j], (j < 3 ? 0x201 : 0x301) | 0x800);
    }
    const pg_event& single = events.ItemAt(1);
    ASSERT_EQ(single.note_count, 1);
    // The single note has no 0x800 here, while the chord notes above already carry it. In the work
    // function's output other notes read 0x802, so the bit is added when they are written.
    EXPECT_EQ(single.note_flags[0], 0x2);
    // The draw is scaled to the seven entries and truncated: 0.5 gives 3.5, index 3, the entry IV.
    EXPECT_EQ(single.note_index[0], static_cast<int>(r * 7.0f));
    // Repetitions leave this step without notes of their own. The work function later gives them
    // the notes of the event they repeat.
    EXPECT_EQ(events.ItemAt(2).note_count, 0);
    EXPECT_EQ(events.ItemAt(3).note_count, 0);
}

TEST(GenericGeneratorSteps, AnEventTakesAtMost128Notes)
{
    std::string text;
    // The numbers run from 1 to 100 and start over, giving 300 entries without parentheses. None
    // is optional, so the chord size holds none of them back.
    for (int i = 0; i < 300; i++)
        text += (i ? ",#" : "#") + std::to_string(i % 100 + 1);
    TArray<PhraseNoteEvent> chord;
    TArray<PhraseNoteEvent> other;
    ASSERT_TRUE(InitializeAllowedNotes(chord, PString(text.c_str())));
    ASSERT_EQ(chord.CountItems(), 300);
    InitializeAllowedNotes(other, PString(""));
    TArray<pg_event> events = MakeEvents(3);
    events.ItemAt(0).polyphony = 100;
    // 99 is the largest value here that still means a number of notes, as 100 is the full chord
    // mark. It lies below both the list size and the cap, so exactly 99 are taken.
    events.ItemAt(1).polyphony = 99;
    events.ItemAt(2).polyphony = 0;
    rnd_context rnd{3, 4};
    generic_assign_notes(&rnd, events, 0, chord, other, 200);
    EXPECT_EQ(events.ItemAt(0).note_count, pg_event::kMaxNotes);
    EXPECT_EQ(events.ItemAt(1).note_count, 99);
    EXPECT_EQ(events.ItemAt(2).note_count, 1);

    Phrase p;
    p.SetQuarters(4);
    p.c->rows.ItemAt(4).format = text.c_str();
    p.c->SetValue(0, 100.0f);
    p.c->SetValue(1, 0.0f);
    p.Run();
    // All four events are full chords cut to 128 notes, 512 in total. A repetition would write its
    // source's 128 notes, so the default repetition share cannot change the count.
    EXPECT_EQ(p.Notes().CountEvents(), 4 * pg_event::kMaxNotes);
}

TEST(GenericGeneratorWork, StackedNotesFormOneEventAndEmptyRhythm)
{
    Phrase p(2048);
    p.c->SetValue(0, 0.0f); // other notes only: one note per event
    // Switches off the default 20 % of second-last repetitions, so each event draws a note of its
    // own.
    p.c->SetValue2(3, 0.0f);
    p.SetRhythm({{0, 512, -1},
                 {0, 256, -2},
                 {0, 128, -3},
                 {512, 256, -2},
                 {512, 64, -1},
                 {1024, 1024, -3}});
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 3);
    const int starts[] = {0, 512, 1024};
    const int lengths[] = {512, 256, 1024};
    // An event takes the level of the first note listed at its start. The one at 512 stays at -2
    // although a stronger -1 is stacked on it.
    const int levels[] = {-1, -2, -3};
    for (int i = 0; i < 3; i++)
    {
        const PhraseNoteEvent& n = p.Notes().events.ItemAt(i);
        EXPECT_EQ(n.start, starts[i]);
        EXPECT_EQ(n.length, lengths[i]);
        EXPECT_EQ(n.velocityLevel, levels[i]);
        EXPECT_EQ(n.flags, 0x802u);
        EXPECT_EQ(n.startOffset, 0);
        EXPECT_EQ(n.expression, 1.0f);
    }
    EXPECT_EQ(p.Notes().phraseLength, 2048);

    p.SetRhythm({});
    // The planted note shows that an empty rhythm clears old output. Without it, a run that
    // returned early could pass too.
    p.Notes().AddEvent(PhraseNoteEvent(0, 10, 60, -1));
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 0);
    EXPECT_EQ(p.Notes().phraseLength, 2048);
}

TEST(GenericGeneratorWork, ChordShareExtremes)
{
    Phrase p;
    p.SetQuarters(16);
    // No repetitions, so the counts and flags below come from the shares alone.
    p.c->SetValue2(3, 0.0f);
    p.c->SetValue(0, 100.0f);
    p.c->SetValue(1, 0.0f);
    p.Run();
    // Every event a full chord of the seven entries.
    ASSERT_EQ(p.Notes().CountEvents(), 16 * 7);
    // Notes come out event by event in list order, so i / 7 is the event and i % 7 the entry. Note
    // 9, for example, is entry 2 of event 1, at tick 256. Entries 0 to 2 are required, 3 to 6
    // optional.
    for (int i = 0; i < 16 * 7; i++)
    {
        const PhraseNoteEvent& n = p.Notes().events.ItemAt(i);
        EXPECT_EQ(n.start, i / 7 * 256);
        EXPECT_EQ(n.noteValue, i % 7);
        EXPECT_EQ(n.flags, (i % 7 < 3 ? 0x201u : 0x301u) | 0x800u);
    }
    // The other-note share is 1 less the chord share, so now it covers everything and each event
    // shrinks to one note.
    p.c->SetValue(0, 0.0f);
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 16);
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.flags, 0x802u);
        EXPECT_GE(n.noteValue, 0);
        EXPECT_LE(n.noteValue, 6);
    }
}

TEST(GenericGeneratorWork, RepetitionChainsResolveToOriginals)
{
    // Every event from the second on repeats the one before it, so the whole
    // phrase plays the first event's notes on its own starts, lengths and
    // levels.
    Phrase p;
    p.SetRhythm({{0, 128, -1}, {256, 64, -2}, {512, 32, -3}, {768, 16, 100}});
    p.c->SetValue(3, 100.0f);
    p.c->SetValue2(3, 0.0f);
    p.c->SetValue(0, 100.0f);
    p.c->SetValue(1, 0.0f);
    // Note values count from 0, so these entries give 0, 2 and 4, which is the (i % 3) * 2 checked
    // below.
    p.c->rows.ItemAt(4).format = "#1,#3,(#5)";
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 12);
    const int lengths[] = {128, 64, 32, 16};
    // The plain level 100 checks that a level which is not a stress level is carried through
    // unchanged as well.
    const int levels[] = {-1, -2, -3, 100};
    for (int i = 0; i < 12; i++)
    {
        const PhraseNoteEvent& n = p.Notes().events.ItemAt(i);
        EXPECT_EQ(n.start, i / 3 * 256);
        EXPECT_EQ(n.length, lengths[i / 3]);
        EXPECT_EQ(n.velocityLevel, levels[i / 3]);
        EXPECT_EQ(n.noteValue, (i % 3) * 2);
    }
    // Second-last repetitions throughout: events alternate between the
    // first two originals' notes.
    p.c->SetValue(3, 0.0f);
    // The first two events stay original and the other seven point two back. Event 8 resolves
    // through 6, 4 and 2 to event 0, hence the comparison with i % 2.
    p.c->SetValue2(3, 100.0f);
    p.c->SetValue(0, 0.0f);
    p.c->rows.ItemAt(5).format = "I,II,III,IV,V,VI,VII";
    p.SetQuarters(9);
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 9);
    for (int i = 2; i < 9; i++)
        EXPECT_EQ(p.Notes().events.ItemAt(i).noteValue, p.Notes().events.ItemAt(i % 2).noteValue);
}

// Pinned notes for long rhythms with stacked notes and both repetition
// kinds at several shares (long chains of repetitions among them).
TEST(GenericGeneratorWork, LongRhythmsGolden)
{
    struct Case
    {
        int events;
        float last;
        float secondLast;
        float chordShare;
        uint64_t seed;
        uint64_t digest;
    };
    // The digests depend on the order and number of random draws as well as on the rules. In the
    // 90/95 case about 378 of 398 candidates (378.1) become second-last repetitions, so most notes
    // are reached through chains.
    const Case cases[] = {
        {50, 20, 80, 88, 1, 0xa5d4b76e2c06db4bull},  {200, 50, 50, 60, 2, 0x3118eb591e1f5238ull},
        {400, 90, 95, 30, 3, 0xa76cb46b0e150d2eull}, {400, 0, 100, 100, 4, 0xd6cc7a5beaccf8d4ull},
        {300, 100, 0, 0, 5, 0xe938329965a81f5bull},  {1000, 35, 70, 88, 6, 0x37c487a3da434a14ull},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.events);
        Phrase p(k.events * 64);
        std::vector<std::array<int, 3>> rhythm;
        for (int i = 0; i < k.events; i++)
        {
            // Lengths cycle through 64, 48 and 32 ticks, so a repetition that copied its source's
            // length instead of keeping its own would change the digest.
            rhythm.push_back({i * 64, 64 - (i % 3) * 16, i % 8 == 0 ? -1 : -3});
            if (i % 7 == 3)
                rhythm.push_back({i * 64, 32, -2}); // stacked: adds no event
        }
        p.SetRhythm(rhythm);
        // Seeding row 0 is enough, as the steps draw from that row's generator.
        p.c->rows.ItemAt(0).rnd = rnd_context{0x9E3779B97F4A7C15ull * k.seed, 0x1234567u + k.seed};
        p.c->SetValue(0, k.chordShare);
        p.c->SetValue(3, k.last);
        p.c->SetValue2(3, k.secondLast);
        p.Run();
        const uint64_t digest = cantivo_test::NotesDigest(p.Notes());
        EXPECT_EQ(digest, k.digest) << std::hex << "0x" << digest;
    }
}

TEST(GenericGeneratorWork, ChordSizeFromTheBag)
{
    // "(#4)" is a possible partial-chord note on a four-note chord only.
    Phrase p(64 * 256);
    p.SetQuarters(64);
    // Full chord share (1 - 1) * 1 = 0 and other-note share 1 - 1 = 0, so each event becomes a
    // partial chord and the mask alone sets its size.
    p.c->SetValue(0, 100.0f);
    p.c->SetValue(1, 100.0f);
    p.c->SetValue(2, 8.0f); // four notes wanted
    p.c->SetValue2(3, 0.0f);
    // Returns the total note count and how many notes are the fourth chord entry, whose note value
    // is 3.
    auto fourthNotes = [&](controller_parameters* bag)
    {
        p.Run(bag);
        int n = 0;
        for (const PhraseNoteEvent& e : p.Notes().events)
            n += e.noteValue == 3 ? 1 : 0;
        return std::make_pair(p.Notes().CountEvents(), n);
    };
    EXPECT_EQ(fourthNotes(nullptr), std::make_pair(64 * 3, 0));
    controller_parameters seventh;
    seventh.AddChord(MakeChord(4));
    // Four notes on each of 64 events, the fourth entry among them every time: entries 5 to 7 lie
    // beyond a four-note chord, so the first four are the sole choice.
    EXPECT_EQ(fourthNotes(&seventh), std::make_pair(64 * 4, 64));
    controller_parameters triad;
    triad.AddChord(MakeChord(3));
    EXPECT_EQ(fourthNotes(&triad), std::make_pair(64 * 3, 0));
}

TEST(GenericGeneratorWork, SameSeedSameNotesAndTheSeedStays)
{
    Phrase p;
    p.SetQuarters(32);
    p.c->SetValue(3, 30.0f);
    p.c->SetValue(2, 15.0f);
    // Saved before the first run to show that a run leaves the row seeds alone. If it advanced
    // them, the second run would give other notes.
    std::vector<rnd_context> seeds;
    for (const phrase_control& r : p.c->rows)
        seeds.push_back(r.rnd);
    p.Run();
    const std::string first = Describe(p.Notes());
    p.Run();
    EXPECT_EQ(Describe(p.Notes()), first);
    for (int i = 0; i < p.c->CountRows(); i++)
    {
        EXPECT_EQ(p.c->rows.ItemAt(i).rnd.s0, seeds[i].s0);
        EXPECT_EQ(p.c->rows.ItemAt(i).rnd.s1, seeds[i].s1);
    }
    // Another seed of row 0 changes the result; an unseeded row is seeded
    // once and then repeats.
    p.c->rows.ItemAt(0).rnd = rnd_context{0, 0};
    p.Run();
    const rnd_context seeded = p.c->rows.ItemAt(0).rnd;
    EXPECT_NE(seeded.s0, 0u);
    const std::string fresh = Describe(p.Notes());
    EXPECT_NE(fresh, first);
    p.Run();
    EXPECT_EQ(Describe(p.Notes()), fresh);
    EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, seeded.s0);
}

TEST(GenericGeneratorWork, HugeAndNaNRowValuesGiveBoundedResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[] = {-1e9f, 1e9f, nan};
    // Rows 0 to 3 hold numbers; 4 and 5 hold note lists as text. value2 is set along with value
    // because row 3 keeps its second share there.
    for (int row = 0; row < 4; row++)
    {
        for (float v : bad)
        {
            SCOPED_TRACE(row);
            SCOPED_TRACE(v);
            Phrase p;
            p.SetQuarters(40);
            p.c->SetValue(row, v);
            p.c->SetValue2(row, v);
            p.Run();
            // No event can exceed the seven entries of the default chord list, so 280 notes is the
            // upper bound for any share.
            EXPECT_LE(p.Notes().CountEvents(), 40 * 7);
            for (const PhraseNoteEvent& n : p.Notes().events)
                EXPECT_NE(n.flags & 0x800, 0u);
        }
    }
    // The mask row read through an envelope.
    for (float v : bad)
    {
        Phrase p;
        p.SetQuarters(40);
        // A partial share of 100 % makes the full chord share 0, so the chord events take their
        // size from the mask under test.
        p.c->SetValue(1, 100.0f);
        phrase_control& mask = p.c->rows.ItemAt(2);
        mask.EnableEnvelope(true);
        p.c->AddControlPoint(2, 0, v);
        p.Run();
        EXPECT_LE(p.Notes().CountEvents(), 40 * 7);
    }
    // Steps given out-of-range shares directly.
    for (float v : bad)
    {
        rnd_context rnd{9, 10};
        TArray<pg_event> events = MakeEvents(30);
        generic_assign_repetitions(&rnd, events, 0, v, v);
        // v == v is false for NaN, which is replaced by 0 because converting NaN to int is
        // undefined. The values of 1e9 in size fit a 32-bit int.
        generic_assign_polyphony(&rnd, events, 0, v, v, static_cast<int>(v == v ? v : 0), 3);
        for (const pg_event& e : events)
        {
            if (e.repetition == 0)
            {
                EXPECT_TRUE(e.polyphony == 0 || e.polyphony == 100 ||
                            (e.polyphony >= 1 && e.polyphony <= 3));
            }
        }
    }
}

// The three steps through the work function and alone, against the Python
// reference written from the generator's description, for three seeds.
TEST(GenericGeneratorReference, MatchesPythonForThreeSeeds)
{
    struct Case
    {
        uint64_t s0, s1;
        float usage, partial, mask, last, second;
        int chordSize;
        const char* chordText;
        const char* otherText;
    };
    // Mask 15 on a four-note chord allows 1 to 4 notes. Mask 13 allows 1, 3 or 4, and the triad
    // cuts 4 to 3. The last chord list also makes its first entry optional, so the required
    // entries do not come first.
    const Case cases[] = {
        {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull, 88, 30, 2, 0, 20, 3,
         "#1,#2,#3,(#4),(#5),(#6),(#7)", "I,II,III,IV,V,VI,VII"},
        {0x1ull, 0x2ull, 60, 50, 15, 25, 25, 4, "#1,#2,#3,(#4)", "I,III,V"},
        {0xDEADBEEFCAFEF00Dull, 0x1234ull, 75, 80, 13, 40, 10, 3, "(#1),#2,#3,(#4),(#5)",
         "II,IV,VI,VII"},
    };
    // Stacked notes, every stress level and uneven gaps.
    std::vector<std::array<int, 3>> rhythm;
    for (int i = 0; i < 48; i++)
    {
        // Every fifth start moves 64 ticks later, so gaps are 128, 192 or 256 ticks. Starts still
        // rise, and a stacked note directly follows its partner, which the duplicate check further
        // down depends on.
        const int start = i * 192 + (i % 5 == 0 ? 64 : 0);
        rhythm.push_back({start, 160 + i, i % 3 == 0 ? -1 : (i % 3 == 1 ? -2 : -3)});
        if (i % 7 == 3)
            rhythm.push_back({start, 40, -1});
    }
    // Comma-separated start:length:level triples. The first is 64:160:-1.
    std::string rhythmArg;
    for (const auto& n : rhythm)
        rhythmArg += (rhythmArg.empty() ? "" : ",") + std::to_string(n[0]) + ":" +
                     std::to_string(n[1]) + ":" + std::to_string(n[2]);

    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.s0);
        Phrase p(48 * 192);
        p.SetRhythm(rhythm);
        p.c->rows.ItemAt(0).rnd = rnd_context{k.s0, k.s1};
        p.c->SetValue(0, k.usage);
        p.c->SetValue(1, k.partial);
        p.c->SetValue(2, k.mask);
        p.c->SetValue(3, k.last);
        p.c->SetValue2(3, k.second);
        p.c->rows.ItemAt(4).format = k.chordText;
        p.c->rows.ItemAt(5).format = k.otherText;
        controller_parameters bag;
        bag.AddChord(MakeChord(k.chordSize));
        p.Run(&bag);
        std::string ours = Describe(p.Notes());

        // The steps alone, on the events the work function makes, leave
        // the generator in the state the reference reports.
        TArray<pg_event> events;
        // No start is negative, so the first note always opens an event.
        int previous = -1;
        for (const auto& n : rhythm)
        {
            if (n[0] == previous)
                continue;
            previous = n[0];
            pg_event* e = events.AddItemDirect(-1);
            e->position = n[0];
            e->length = n[1];
            e->stress = n[2];
            e->polyphony = -2;
        }
        TArray<PhraseNoteEvent> chord;
        TArray<PhraseNoteEvent> other;
        InitializeAllowedNotes(chord, PString(k.chordText));
        InitializeAllowedNotes(other, PString(k.otherText));
        // The same seed as row 0 above, so the separate steps replay the draws of the work
        // function.
        rnd_context rnd{k.s0, k.s1};
        // The three steps share one generator and must run in this order: polyphony skips the
        // events marked as repetitions, and the note step reads both results.
        generic_assign_repetitions(&rnd, events, 0, k.last / 100.0f, k.second / 100.0f);
        // With usage 60 and partial 50 this gives 0.5 * 0.6 = 0.3 full chords and 0.4 other notes,
        // leaving 0.3 for partial chords.
        generic_assign_polyphony(&rnd, events, 0, (1.0f - k.partial / 100.0f) * (k.usage / 100.0f),
                                 1.0f - k.usage / 100.0f, static_cast<int>(k.mask), k.chordSize);
        generic_assign_notes(&rnd, events, 0, chord, other, k.chordSize);
        char state[64];
        std::snprintf(state, sizeof state, "state %016llx %016llx\n",
                      static_cast<unsigned long long>(rnd.s0),
                      static_cast<unsigned long long>(rnd.s1));
        ours += state;

        char s0[32], s1[32];
        std::snprintf(s0, sizeof s0, "0x%llx", static_cast<unsigned long long>(k.s0));
        std::snprintf(s1, sizeof s1, "0x%llx", static_cast<unsigned long long>(k.s1));
        // Arguments are positional. The float shares arrive with six decimals, such as 88.000000,
        // and the mask as a plain integer.
        const auto expected = cantivo_test::RunPython(
            kReference, {s0, s1, std::to_string(k.usage), std::to_string(k.partial),
                         std::to_string(static_cast<int>(k.mask)), std::to_string(k.last),
                         std::to_string(k.second), std::to_string(k.chordSize), k.chordText,
                         k.otherText, rhythmArg});
        // Checked first, so that a script failure shows its own output and not a confusing text
        // mismatch.
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        // More notes than the 48 events means that chords were really written, so the comparison
        // below covers more than single notes.
        EXPECT_GT(p.Notes().CountEvents(), 48);
        EXPECT_EQ(ours, expected.output);
    }
}

} // namespace
