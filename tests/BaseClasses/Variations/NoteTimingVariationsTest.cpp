// Staccato-Legato, Swing and Strumming on phrases and track ranges.
#include "NoteTimingVariations.h"
#include "TimingEchoFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace timing_echo_test;

namespace
{
std::unique_ptr<PhraseController> Staccato(float v)
{
    std::unique_ptr<PhraseController> c(CreateStaccatoLegatoPortamentoController());
    c->SetValue(0, v);
    return c;
}

std::unique_ptr<PhraseController> Swing(float division, float amount)
{
    std::unique_ptr<PhraseController> c(CreateSwingController());
    c->SetValue("division", division);
    c->SetValue("swing", amount);
    return c;
}

std::unique_ptr<PhraseController> Strum(float direction, float delayValue, float delta = 0,
                                        float first = 0, float rest = 0)
{
    std::unique_ptr<PhraseController> c(CreateStrummingController());
    c->SetValue("direction", direction);
    c->SetValue("strumming", delayValue);
    c->SetValue("deltavelo", delta);
    c->SetValue("firstvelo", first);
    c->SetValue("restvelo", rest);
    return c;
}

// 31.25 of the slider is a delay of 20 ticks.
constexpr float kDelay20 = 31.25f;

int StartOfPitch(const PhraseInstance& instance, int pitch)
{
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        if (instance.renderedNotes.EventAt(i).renderedNote == pitch)
            return instance.renderedNotes.EventAt(i).start;
    return -1;
}
} // namespace

TEST(NoteTimingVariations, SetUpFillsNameFlagsAndRows)
{
    std::unique_ptr<PhraseController> staccato(CreateStaccatoLegatoPortamentoController());
    EXPECT_STREQ(staccato->name.String(), "Staccato-Legato");
    EXPECT_STREQ(staccato->help.String(),
                 "Make notes shorter (staccato) or longer\n(legato) than the original length.");
    EXPECT_EQ(staccato->flags, 0x1u);
    EXPECT_EQ(staccato->category, 2);
    EXPECT_EQ(staccato->work, &staccato_legato_portamento_function);
    ExpectRows(*staccato,
               {{"staccatolegato", "Staccato-Legato", 0, "%.0f", -100, 110, 0, 0x1f01000001ull,
                 "STAC.", " ", "LEG.", 48,
                 "Make the notes shorter (staccato) or\nlonger until the next event "
                 "(legato).\nWhen using legato, notes that end\nafter the next event will be "
                 "shortened.\nUsing values >100 will make overlapped notes (max 1/16)."}});

    std::unique_ptr<PhraseController> swing(CreateSwingController());
    EXPECT_STREQ(swing->name.String(), "Swing");
    EXPECT_STREQ(swing->help.String(),
                 "Delays every 2nd and 4th interval specified\nby 'division' with the amount "
                 "specified.");
    EXPECT_EQ(swing->flags, 0x1u);
    EXPECT_EQ(swing->category, 2);
    EXPECT_EQ(swing->work, &swing_function);
    ExpectRows(
        *swing,
        {{"division", "Division|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T|1/64|1/64T", 3, "%.0f", 0,
          4, 0, 0x101000001ull, "", "", "", 48, "Specify swing division."},
         {"swing", "Swing", 0, "%.0f", -100, 100, 0, 0x1f01000001ull, "-100%", "0", "100%", 48,
          "Delays every 2nd and 4th interval\n(=division) with the amount "
          "specified.\nThe maximum delay is half the division."}});

    std::unique_ptr<PhraseController> strum(CreateStrummingController());
    EXPECT_STREQ(strum->name.String(), "Strumming");
    EXPECT_STREQ(strum->help.String(),
                 "Simulates guitar strumming by offseting\nnotes that begin at the same time.");
    EXPECT_EQ(strum->flags, 0u);
    EXPECT_EQ(strum->category, 2);
    EXPECT_EQ(strum->work, &strumming_function);
    ExpectRows(
        *strum,
        {{"direction",
          "Direction|Downstroke|Upstroke|Down-Up Alternating Stroke|Up-Down Alternating "
          "Stroke|Automatic",
          3, "", 0, 4, 0, 0x3901000001ull, "", "", "", 100,
          "Specify downstroke, upstroke or alternating stroke.\n'Automatic' means that short "
          "notes are strummed alternating\nbut it always begins with a downstroke."},
         {"strumming", "Strumming Delay", 0, "%.0f", 0, 100, 0, 0x1f01000001ull, "0", "", "MAX", 48,
          "Strumming delay between strings, max. 1/4th beat"},
         {"deltavelo", "Velocity Change", 0, "%.0f", -30, 30, 0, 0x1f01000001ull, "-30", "", "+30",
          48, "You can make the loudness ('note on' velocity) change for each string "},
         {"firstvelo", "First Note Velocity", 0, "%.0f", 0, 127, 0, 0x1f01000001ull, "0", "", "127",
          48,
          "(Optional) specify velocity of the first strum note.\nLeave it on zero to not "
          "change any velocities."},
         {"restvelo", "Unstrum Notes Velocity", 0, "%.0f", 0, 127, 0, 0x1f01000001ull, "0", "",
          "127", 48,
          "(Optional) specify velocity for unstrum notes.\nLeave it on zero to not change any "
          "velocities."}});

    // The set-up replaces rows of an earlier one.
    InitSwingController(swing.get());
    EXPECT_EQ(swing->CountRows(), 2);
}

TEST(NoteTimingVariations, StaccatoLegatoOnPhrase)
{
    // The first note overlaps the second: its next event is the first later
    // note starting at or after its end (512), not the overlapped one.
    const std::vector<Note> notes = {{0, 300}, {256, 32}, {512, 256}};
    struct Case
    {
        float v;
        std::vector<int> lengths;
    } cases[] = {
        {-100, {64, 64, 64}},                          // every note a sixteenth, short ones grow
        {-50, {182, 48, 160}},                         // halfway to 64
        {0, {300, 32, 256}},    {50, {406, 144, 384}}, // halfway to the next event / phrase end
        {100, {512, 256, 512}},                        // ends at the next event, the last at 1024
        {101, {306, 38, 262}}, // trunc(6.4) over the old length, not the legato length
        {110, {364, 96, 320}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.v);
        auto instance = MakeInstance(0, notes);
        RunOnPhrase(Staccato(k.v).get(), instance.get());
        EXPECT_EQ(Lengths(*instance), k.lengths);
        EXPECT_EQ(Starts(*instance), (std::vector<int>{0, 256, 512}));
    }

    // Positive values on one phrase only shorten a note running past the phrase end.
    auto past = MakeInstance(0, {{900, 400}});
    RunOnPhrase(Staccato(100).get(), past.get());
    EXPECT_EQ(Lengths(*past), (std::vector<int>{124}));

    auto empty = MakeInstance(0, {});
    RunOnPhrase(Staccato(100).get(), empty.get());
    EXPECT_EQ(empty->renderedNotes.CountEvents(), 0);
}

TEST(NoteTimingVariations, StaccatoLegatoReadsItsRowAtSongTicks)
{
    auto c = Staccato(0);
    SetEnvelope(c.get(), 0, {{0, 0.0f}, {4096, -100.0f}, {8192, -100.0f}});
    auto instance = MakeInstance(4096, {{0, 256}});
    RunOnPhrase(c.get(), instance.get());
    EXPECT_EQ(Lengths(*instance), (std::vector<int>{64}));
    auto atZero = MakeInstance(0, {{0, 256}});
    RunOnPhrase(c.get(), atZero.get());
    EXPECT_EQ(Lengths(*atZero), (std::vector<int>{256}));
}

TEST(NoteTimingVariations, StaccatoLegatoOnTrackRange)
{
    // Legato on a track looks into the next phrase and shortens overlaps.
    auto first = MakeInstance(0, {{0, 600}, {512, 128}, {768, 64}});
    auto second = MakeInstance(1024, {{0, 128, 62}});
    auto before = MakeInstance(-4096, {{0, 128}}); // ends before the range
    auto after = MakeInstance(8192, {{0, 128}});   // starts at the range end
    auto c = Staccato(100);
    RunOnRange(c.get(), {before.get(), first.get(), second.get(), after.get()}, 0, 8192);
    // 600 runs past 512: cut back to it; the last note of the first phrase
    // reaches the second phrase's first note.
    EXPECT_EQ(Lengths(*first), (std::vector<int>{512, 256, 256}));
    // The second phrase's note reaches the next phrase of the list, even
    // one beyond the range.
    EXPECT_EQ(Lengths(*second), (std::vector<int>{7168}));
    EXPECT_EQ(Lengths(*before), (std::vector<int>{128}));
    EXPECT_EQ(Lengths(*after), (std::vector<int>{128}));

    // Later notes count by their grid start: a note whose grid start is not
    // later is no next event, even when it sounds later.
    auto chord = MakeInstance(0, {{0, 64}, {10, 64, 64, 100, 10}, {256, 64}});
    RunOnRange(c.get(), {chord.get()}, 0, 4096);
    EXPECT_EQ(Lengths(*chord), (std::vector<int>{256, 246, 768}));

    // Staccato on a range as on a phrase.
    auto shortNotes = MakeInstance(0, {{0, 32}, {64, 512}});
    RunOnRange(Staccato(-100).get(), {shortNotes.get()}, 0, 4096);
    EXPECT_EQ(Lengths(*shortNotes), (std::vector<int>{64, 64}));
}

TEST(NoteTimingVariations, SwingDelaysOffBeatsByDivision)
{
    struct Case
    {
        float division;
        int start;
        int moved; // start after one run at amount 100
    } cases[] = {
        {0, 256, 384}, {0, 128, 128}, {1, 170, 255},  {1, 165, 165},  {2, 128, 192},    {2, 0, 0},
        {2, 256, 256}, {3, 85, 127},  {4, 64, 96},    {5, 42, 63},    {6, 32, 48},      {7, 21, 31},
        {8, 16, 24},   {9, 16, 16},   {-3, 256, 384}, {42, 256, 384}, {2.9f, 128, 192},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.division << " @" << k.start);
        auto instance = MakeInstance(0, {{k.start, 8}});
        RunOnPhrase(Swing(k.division, 100).get(), instance.get());
        EXPECT_EQ(Starts(*instance), (std::vector<int>{k.moved}));
    }

    // 1/8 at 100: 128 moves by 64, the beats stay; a second run moves it again.
    auto c = Swing(2, 100);
    auto instance = MakeInstance(0, {{0, 64, 60}, {128, 64, 62}, {256, 64, 64}, {384, 64, 65}});
    RunOnPhrase(c.get(), instance.get());
    EXPECT_EQ(Starts(*instance), (std::vector<int>{0, 192, 256, 448}));
    RunOnPhrase(c.get(), instance.get());
    EXPECT_EQ(Starts(*instance), (std::vector<int>{0, 256, 256, 512}));
    EXPECT_EQ(instance->renderedNotes.EventAt(1).NominalStart(), 128);

    // Negative amounts pull earlier; the instance position counts.
    auto pulled = MakeInstance(1024, {{128, 8}});
    RunOnPhrase(Swing(2, -50).get(), pulled.get());
    EXPECT_EQ(Starts(*pulled), (std::vector<int>{96}));
    auto shifted = MakeInstance(128, {{0, 8}, {128, 8}});
    RunOnPhrase(Swing(2, 100).get(), shifted.get());
    EXPECT_EQ(Starts(*shifted), (std::vector<int>{64, 128}));
}

TEST(NoteTimingVariations, SwingOnPhraseCleansOverlapsButNotOnRange)
{
    // The swung note runs into the next one: cut on a phrase only.
    auto phrase = MakeInstance(0, {{128, 128}, {256, 64}});
    RunOnPhrase(Swing(2, 100).get(), phrase.get());
    EXPECT_EQ(Lengths(*phrase), (std::vector<int>{64, 64}));

    auto inRange = MakeInstance(0, {{128, 128}, {256, 64}});
    auto outside = MakeInstance(4096, {{128, 128}});
    RunOnRange(Swing(2, 100).get(), {inRange.get(), outside.get()}, 0, 4096);
    EXPECT_EQ(Starts(*inRange), (std::vector<int>{192, 256}));
    EXPECT_EQ(Lengths(*inRange), (std::vector<int>{128, 64}));
    EXPECT_EQ(Starts(*outside), (std::vector<int>{128}));
}

TEST(NoteTimingVariations, StrummingStrokes)
{
    const std::vector<Note> chord = {{0, 256, 60}, {0, 256, 60}, {0, 256, 64}, {0, 256, 67}};
    // Downstroke: doubled Cs together (the earlier one then gives way), E 20, G 40.
    auto down = MakeInstance(0, chord);
    RunOnPhrase(Strum(0, kDelay20).get(), down.get());
    ASSERT_EQ(down->renderedNotes.CountEvents(), 3);
    EXPECT_EQ(StartOfPitch(*down, 60), 0);
    EXPECT_EQ(StartOfPitch(*down, 64), 20);
    EXPECT_EQ(StartOfPitch(*down, 67), 40);
    for (int i = 0; i < 3; i++) // grid starts stay
        EXPECT_EQ(down->renderedNotes.EventAt(i).NominalStart(), 0);

    // Upstroke: G 0, E 20, the Cs 40 and 60. Equal notes sort in no fixed
    // order: the earlier C of the list is cut when it sounds first, else
    // dropped.
    auto up = MakeInstance(0, chord);
    RunOnPhrase(Strum(1, kDelay20).get(), up.get());
    EXPECT_EQ(StartOfPitch(*up, 67), 0);
    EXPECT_EQ(StartOfPitch(*up, 64), 20);
    const PhraseNoteEvent& firstC = up->renderedNotes.EventAt(0);
    ASSERT_EQ(firstC.renderedNote, 60);
    EXPECT_EQ(firstC.start, 40);
    if (up->renderedNotes.CountEvents() == 4)
    {
        EXPECT_EQ(firstC.End(), 60);
        EXPECT_EQ(up->renderedNotes.EventAt(1).start, 60);
    }
    else
    {
        EXPECT_EQ(up->renderedNotes.CountEvents(), 3);
        EXPECT_EQ(firstC.length, 256);
    }

    // Groups alternate or follow the automatic rule; each group of two
    // notes shows its direction by which note comes first.
    auto chords = [](int gap3)
    {
        return MakeInstance(0,
                            {{0, 64, 60},
                             {0, 64, 64},
                             {128, 64, 60},
                             {128, 64, 64},
                             {256, 64, 60},
                             {256, 64, 64},
                             {gap3, 64, 60},
                             {gap3, 64, 64}},
                            4096);
    };
    auto lowFirst = [](const PhraseInstance& p, int g)
    { return p.renderedNotes.EventAt(2 * g).start < p.renderedNotes.EventAt(2 * g + 1).start; };
    struct Case
    {
        float direction;
        bool down[4];
    } cases[] = {
        {0, {true, true, true, true}},   {1, {false, false, false, false}},
        {2, {true, false, true, false}}, {3, {false, true, false, true}},
        {4, {true, false, true, true}}, // the fourth comes 768 ticks after the third
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.direction);
        auto p = chords(1024);
        RunOnPhrase(Strum(k.direction, kDelay20).get(), p.get());
        for (int g = 0; g < 4; g++)
            EXPECT_EQ(lowFirst(*p, g), k.down[g]) << g;
    }
    // Unknown directions move nothing.
    for (float direction : {5.0f, -1.0f})
    {
        auto p = chords(1024);
        RunOnPhrase(Strum(direction, kDelay20).get(), p.get());
        EXPECT_EQ(Starts(*p), (std::vector<int>{0, 0, 128, 128, 256, 256, 1024, 1024}));
    }
}

TEST(NoteTimingVariations, StrummingVelocities)
{
    const std::vector<Note> chord = {
        {0, 256, 60, -1}, {0, 256, 64, -2}, {0, 256, 67, -3}, {0, 256, 72, 50}};
    struct Case
    {
        float direction, delta, first, rest;
        std::vector<int> levels; // by list order
    } cases[] = {
        {0, -10, 100, 0, {100, 90, 80, 70}},   // first-note velocity ramps down
        {1, -10, 100, 0, {70, 80, 90, 100}},   // from the top on an upstroke
        {0, 10, 0, 0, {120, 110, 100, 80}},    // accents as 120, 100, 80
        {0, 30, 120, 0, {120, 127, 127, 127}}, // clamped
        {0, 0, 0, 0, {-1, -2, -3, 50}},        // velocities left alone
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.direction << " " << k.delta << " " << k.first);
        auto p = MakeInstance(0, chord);
        RunOnPhrase(Strum(k.direction, kDelay20, k.delta, k.first, k.rest).get(), p.get());
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(p->renderedNotes.EventAt(i).velocityLevel, k.levels[i]) << i;
    }

    // Unstrum velocity reaches notes outside groups only; single notes keep
    // start and velocity otherwise; a note outside 0..127 joins the run but
    // is neither moved nor given a velocity.
    auto p = MakeInstance(0, {{0, 64, 60}, {0, 64, -1000, 33}, {0, 64, 64}, {512, 64, 70, 40}});
    RunOnPhrase(Strum(0, kDelay20, 0, 90, 0).get(), p.get());
    EXPECT_EQ(Starts(*p), (std::vector<int>{0, 0, 20, 512}));
    EXPECT_EQ(p->renderedNotes.EventAt(1).velocityLevel, 33);
    EXPECT_EQ(p->renderedNotes.EventAt(3).velocityLevel, 40);
    auto rest = MakeInstance(0, {{0, 64, 60}, {0, 64, -1000, 33}, {0, 64, 64}, {512, 64, 70, 40}});
    RunOnPhrase(Strum(0, kDelay20, 0, 0, 55).get(), rest.get());
    EXPECT_EQ(rest->renderedNotes.EventAt(0).velocityLevel, 100);
    EXPECT_EQ(rest->renderedNotes.EventAt(1).velocityLevel, 55);
    EXPECT_EQ(rest->renderedNotes.EventAt(3).velocityLevel, 55);

    // Strumming value 0: nothing moves; a zero-length note of a group goes.
    auto still = MakeInstance(0, {{0, 64, 60}, {0, 64, 64}});
    RunOnPhrase(Strum(0, 0).get(), still.get());
    EXPECT_EQ(Starts(*still), (std::vector<int>{0, 0}));
    auto zero = MakeInstance(0, {{0, 64, 60}, {0, 0, 64}});
    RunOnPhrase(Strum(0, kDelay20).get(), zero.get());
    EXPECT_EQ(Starts(*zero), (std::vector<int>{0}));
}

TEST(NoteTimingVariations, StrummingRunLongerThanAGroup)
{
    // 200 notes on one grid start: the first 128 (pitches 0..127) are
    // strummed, the rest stay; strummed notes a later equal pitch starts
    // under are dropped.
    std::vector<Note> run;
    for (int i = 0; i < 200; i++)
        run.push_back({0, 1000, static_cast<short>(i % 128)});
    auto p = MakeInstance(0, run);
    RunOnPhrase(Strum(0, 1.5625f).get(), p.get()); // 1 tick per string
    ASSERT_EQ(p->renderedNotes.CountEvents(), 128);
    for (int i = 0; i < 128; i++)
    {
        const PhraseNoteEvent& note = p->renderedNotes.EventAt(i);
        EXPECT_EQ(note.start, note.renderedNote >= 72 ? note.renderedNote : 0) << i;
    }
}

TEST(NoteTimingVariations, StrumHelpers)
{
    unsigned entries[] = {(3u << 16) | 64, (1u << 16) | 60, (7u << 16) | 0xFFFF, (2u << 16) | 62};
    qsort(entries, 4, sizeof(unsigned), compare_indexes_notes_up);
    EXPECT_EQ(entries[0] & 0xFFFF, 60u);
    EXPECT_EQ(entries[3] & 0xFFFF, 0xFFFFu); // unsigned compare
    qsort(entries, 4, sizeof(unsigned), compare_indexes_notes_down);
    EXPECT_EQ(entries[0] >> 16, 7u);
    EXPECT_TRUE(uint32arraytop16bits_contains(4, entries, 2));
    EXPECT_FALSE(uint32arraytop16bits_contains(4, entries, 60));
    EXPECT_FALSE(uint32arraytop16bits_contains(0, entries, 2));
    EXPECT_FALSE(uint32arraytop16bits_contains(-1, entries, 2));
}

TEST(NoteTimingVariations, HostileRowValuesStaySafe)
{
    using Factory = PhraseController* (*)();
    for (Factory make : {&CreateStaccatoLegatoPortamentoController, &CreateSwingController,
                         &CreateStrummingController})
    {
        std::unique_ptr<PhraseController> probe(make());
        for (int row = 0; row < probe->CountRows(); row++)
            for (float v : HostileValues())
                for (bool envelope : {false, true})
                    for (const std::vector<Note>& notes : HostilePhrases())
                    {
                        std::unique_ptr<PhraseController> c(make());
                        for (int other = 0; other < c->CountRows(); other++)
                            c->SetValue(other, 50.0f);
                        if (envelope)
                            SetEnvelope(c.get(), row, {{0, v}, {512, v}});
                        else
                            c->SetValue(row, v);
                        auto p = MakeInstance(0, notes);
                        RunOnPhrase(c.get(), p.get());
                        auto q = MakeInstance(1000, notes);
                        RunOnRange(c.get(), {p.get(), q.get()}, -100000, 100000);
                        for (const PhraseInstance* instance : {p.get(), q.get()})
                            for (int i = 0; i < instance->renderedNotes.CountEvents(); i++)
                            {
                                EXPECT_GE(instance->renderedNotes.EventAt(i).velocityLevel, -3);
                            }
                    }
    }
}
