// MIDI Echo on phrases and track ranges.
#include "MIDIEcho.h"
#include "NoteListSupport.h"
#include "TimingEchoFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

using namespace timing_echo_test;

namespace
{
// Rows: delay item, slider delay, repetitions, decay, swing.
std::unique_ptr<PhraseController> Echo(float item = 5, float reps = 4, float decay = 90,
                                       float swing = 0, float slider = 0.5f)
{
    auto c = std::make_unique<PhraseController>();
    InitMIDIEcho(c.get());
    c->SetValue("delay", item);
    c->SetValue("sdelay", slider);
    c->SetValue("numreps", reps);
    c->SetValue("decay", decay);
    c->SetValue("swing", swing);
    return c;
}

std::vector<float> Factors(const PhraseInstance& instance)
{
    std::vector<float> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        out.push_back(instance.renderedNotes.EventAt(i).expression);
    return out;
}

void ExpectFactors(const PhraseInstance& instance, int from, const std::vector<float>& want)
{
    const std::vector<float> got = Factors(instance);
    ASSERT_GE(got.size(), from + want.size());
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_FLOAT_EQ(got[from + k], want[k]) << k;
}
} // namespace

TEST(MIDIEcho, SetUpFillsNameFlagsAndRows)
{
    PhraseController c;
    InitMIDIEcho(&c);
    EXPECT_STREQ(c.name.String(), "MIDI Echo");
    EXPECT_STREQ(c.help.String(), "Repeat notes delayed");
    EXPECT_EQ(c.flags, 0x80000001u);
    EXPECT_EQ(c.category, 5);
    EXPECT_EQ(c.work, &midiecho_function);
    ExpectRows(c, {{"delay",
                    "Delay|2/4|3/8|1/4|3/16|2/3 Quarter Note|1/8|1/3 Quarter Note|1/16|1/5 "
                    "Quarter Note|1/6 Quarter Note|1/32|1/64|Use Slider:",
                    3, "%.0f", 0, 13, 5, 0x101000001ull, "", "", "", 48,
                    "Specify note delay. Delay can be expressed in beats or\narbitrary values "
                    "can be set by using the slider."},
                   {"sdelay", "Delay", 0, "%.3f", 0, 2, 0.5f, 0x1f01000001ull, "None", "1",
                    "2 Beats", 48, "Delay from 0 to 2 beats"},
                   {"numreps", "Repetitions", 0, "%.0f", 0, 16, 4, 0x1f01000001ull, "0", "", "16",
                    48, "Note repetition count."},
                   {"decay", "Decay", 0, "%.0f %%", 0, 200, 90, 0x1f01000001ull, "0", "", "200%",
                    48, "Change of note on velocity between each echo in percent."},
                   {"swing", "Swing", 0, "%.0f", 0, 100, 0, 0x1f01000001ull, "0", "+1/4", "+1/2",
                    48, "Delays every 2nd echo with the amount specified."}});
}

TEST(MIDIEcho, EchoesAPhrase)
{
    // Defaults: a quarter note becomes an eighth and four eighth-note echoes,
    // the last one keeping the full length.
    auto quarter = MakeInstance(0, {{0, 256}});
    RunOnPhrase(Echo().get(), quarter.get());
    EXPECT_EQ(Starts(*quarter), (std::vector<int>{0, 128, 256, 384, 512}));
    EXPECT_EQ(Lengths(*quarter), (std::vector<int>{128, 128, 128, 128, 256}));
    ExpectFactors(*quarter, 1, {0.9f, 0.81f, 0.729f, 0.6561f});
    EXPECT_EQ(quarter->renderedNotes.phraseLength, 1024);

    // Repetitions 0 and an empty phrase change nothing.
    auto none = MakeInstance(0, {{0, 256}, {256, 512, 64}});
    RunOnPhrase(Echo(5, 0).get(), none.get());
    EXPECT_EQ(Starts(*none), (std::vector<int>{0, 256}));
    EXPECT_EQ(Lengths(*none), (std::vector<int>{256, 512}));
    auto empty = MakeInstance(0, {});
    RunOnPhrase(Echo().get(), empty.get());
    EXPECT_EQ(empty->renderedNotes.CountEvents(), 0);

    // Swing 50 at 1/8 moves the first and third echoes 64 later.
    auto swung = MakeInstance(0, {{0, 64}});
    RunOnPhrase(Echo(5, 4, 90, 50).get(), swung.get());
    EXPECT_EQ(Starts(*swung), (std::vector<int>{0, 192, 256, 448, 512}));

    // Decay 200 grows without a cap on a phrase.
    auto louder = MakeInstance(0, {{0, 64}});
    RunOnPhrase(Echo(5, 3, 200).get(), louder.get());
    ExpectFactors(*louder, 1, {2.0f, 4.0f, 8.0f});
}

TEST(MIDIEcho, EchoCloseToASoundingEqualNoteIsDropped)
{
    struct Case
    {
        int second;
        std::vector<int> starts;
    } cases[] = {
        {100, {0, 100, 228}},    // the echo at 128 would leave 28 ticks: dropped
        {96, {0, 96, 128, 224}}, // 32 ticks are enough: the note is cut
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.second);
        auto p = MakeInstance(0, {{0, 256}, {k.second, 256}});
        RunOnPhrase(Echo(5, 1).get(), p.get());
        EXPECT_EQ(Starts(*p), k.starts);
    }
}

TEST(MIDIEcho, DelayItemsAndSlider)
{
    // The item is read at song tick 0; out-of-menu items are clamped into
    // the table or take the slider.
    const float nan = std::nanf("");
    struct Case
    {
        float item;
        int onPhrase, onRange;
    } cases[] = {
        {-5, 512, 512}, {0, 512, 512}, {4.7f, 170, 170}, {7, 64, 64},     {11, 16, 16},
        {12, 256, 256}, {13, 256, 0},  {1e9f, 256, 0},   {nan, 512, 512},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.item);
        auto c = Echo(k.item, 1, 100, 0, 1.0f);
        auto p = MakeInstance(0, {{0, 8}});
        RunOnPhrase(c.get(), p.get());
        EXPECT_EQ(Starts(*p), (std::vector<int>{0, k.onPhrase}));
        auto r = MakeInstance(0, {{0, 8}});
        RunOnRange(c.get(), {r.get()}, 0, 4096);
        EXPECT_EQ(Starts(*r), (std::vector<int>{0, k.onRange}));
    }
    EXPECT_EQ(MIDIEchoTableDelay(-1), 512);
    EXPECT_EQ(MIDIEchoTableDelay(INT_MAX), 16);

    auto c = Echo(0, 1);
    SetEnvelope(c.get(), 0, {{0, 7.0f}, {10000, 0.0f}});
    auto late = MakeInstance(10000, {{0, 8}});
    RunOnPhrase(c.get(), late.get());
    EXPECT_EQ(Starts(*late), (std::vector<int>{0, 64}));
}

TEST(MIDIEcho, EchoesATrackRange)
{
    // Only notes inside the range echo (6600 lies at 8100); factors keep the note's own and
    // stop at 1.0; the phrase grows by the last note's echoes.
    auto a = MakeInstance(1500, {{0, 256, 60}, {700, 256, 62}, {6600, 256, 64}});
    a->renderedNotes.EventAt(1).expression = 0.1f;
    auto b = MakeInstance(7000, {{1000, 64, 65}}); // its note lies at the range end
    auto skipped = MakeInstance(0, {{0, 64}});     // ends before the range
    auto c = Echo(5, 4, 200);
    RunOnRange(c.get(), {skipped.get(), a.get(), b.get()}, 2100, 8000);
    EXPECT_EQ(Starts(*a), (std::vector<int>{0, 700, 828, 956, 1084, 1212, 6600}));
    EXPECT_EQ(Lengths(*a), (std::vector<int>{256, 128, 128, 128, 128, 256, 256}));
    ExpectFactors(*a, 2, {0.2f, 0.4f, 0.8f, 1.0f});
    EXPECT_EQ(a->renderedNotes.phraseLength, 1024 + 512);
    // No note of b echoes, yet it grows by what the last echoed note added.
    EXPECT_EQ(Starts(*b), (std::vector<int>{1000}));
    EXPECT_EQ(b->renderedNotes.phraseLength, 1024 + 512);
    EXPECT_EQ(Starts(*skipped), (std::vector<int>{0}));
    EXPECT_EQ(skipped->renderedNotes.phraseLength, 1024);
}

// Pinned results on varied phrases (equal starts, overlapping and empty
// notes, notes of several kinds) at several delays, counts, decays and
// swings, on a phrase and over a track range.
TEST(MIDIEcho, VariedPhrasesGolden)
{
    struct Case
    {
        uint32_t seed;
        int count;
        float item;
        float reps;
        float swing;
        bool onRange;
        uint64_t digest;
    };
    const Case cases[] = {
        {1, 30, 5, 4, 0, false, 0x5690470b079a86f8ull},
        {2, 60, 7, 16, 0, false, 0x94fbdf73244c2954ull},
        {3, 60, 2, 3, 30, false, 0xeb68d2127f77d02eull},
        {4, 120, 10, 16, 50, false, 0x33fece58b10468d8ull},
        {5, 120, 12, 6, 0, false, 0x6dbff6d86946b819ull},
        {6, 200, 11, 16, 100, false, 0xd146cb244bacf6a3ull},
        {7, 60, 5, 4, 0, true, 0x983b15de6e41e4e2ull},
        {8, 150, 8, 16, 25, true, 0xe1f0088f6895fce3ull},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.seed);
        auto instance = std::make_unique<PhraseInstance>(nullptr);
        instance->renderedNotes = cantivo_test::VariedPhrase(k.seed, k.count, 32);
        instance->SetLength(instance->renderedNotes.phraseLength);
        auto c = Echo(k.item, k.reps, 80, k.swing, 0.3f);
        if (k.onRange)
            RunOnRange(c.get(), {instance.get()}, 64, instance->renderedNotes.phraseLength - 200);
        else
            RunOnPhrase(c.get(), instance.get());
        const uint64_t digest = cantivo_test::NotesDigest(instance->renderedNotes);
        EXPECT_EQ(digest, k.digest) << std::hex << "0x" << digest;
    }
}

TEST(MIDIEcho, TickSumsStayInsideInt)
{
    auto p = MakeInstance(0, {{2147483000, 100}});
    RunOnPhrase(Echo(0, 2).get(), p.get());
    EXPECT_EQ(Starts(*p), (std::vector<int>{2147483000, 2147483512, INT_MAX}));

    auto r = MakeInstance(0, {{0, 100}}, INT_MAX - 100);
    RunOnRange(Echo(0, 16).get(), {r.get()}, 0, 4096);
    EXPECT_EQ(r->renderedNotes.phraseLength, INT_MAX);
}

TEST(MIDIEcho, HostileRowValuesStaySafe)
{
    PhraseController probe;
    InitMIDIEcho(&probe);
    for (int row = 0; row < probe.CountRows(); row++)
        for (float v : HostileValues())
            for (bool envelope : {false, true})
                for (const std::vector<Note>& notes : HostilePhrases())
                {
                    SCOPED_TRACE(testing::Message() << row << " " << v << " " << envelope);
                    auto c = Echo(12, 16, 150, 50, 2.0f);
                    if (envelope)
                        SetEnvelope(c.get(), row, {{0, v}, {512, v}});
                    else
                        c->SetValue(row, v);
                    auto p = MakeInstance(0, notes);
                    RunOnPhrase(c.get(), p.get());
                    // At most 16 echoes of every note.
                    EXPECT_LE(p->renderedNotes.CountEvents(), 17 * static_cast<int>(notes.size()));
                    auto q = MakeInstance(1000, notes);
                    auto s = MakeInstance(-5000, notes);
                    RunOnRange(c.get(), {s.get(), q.get()}, INT_MIN, INT_MAX);
                    EXPECT_LE(q->renderedNotes.CountEvents(), 17 * static_cast<int>(notes.size()));
                    for (int i = 0; i < p->renderedNotes.CountEvents(); i++)
                    {
                        const float e = p->renderedNotes.EventAt(i).expression;
                        EXPECT_TRUE(std::isfinite(e) && e <= 65536.0f) << e;
                    }
                }
}

TEST(MIDIEcho, RowsAreReadAtTheInstanceOrNoteTick)
{
    // Repetitions 0 before tick 4096, 2 from there on.
    auto c = Echo(5, 0);
    SetEnvelope(c.get(), 2, {{0, 0.0f}, {4095, 0.0f}, {4096, 2.0f}, {100000, 2.0f}});
    // A phrase reads at its position: the note at 4096 inside it does not count.
    auto early = MakeInstance(0, {{0, 256}, {4096, 256, 62}}, 8192);
    RunOnPhrase(c.get(), early.get());
    EXPECT_EQ(Starts(*early), (std::vector<int>{0, 4096}));
    auto late = MakeInstance(4096, {{0, 256}});
    RunOnPhrase(c.get(), late.get());
    EXPECT_EQ(Starts(*late), (std::vector<int>{0, 128, 256}));
    // A range reads at every note's own tick.
    auto ranged = MakeInstance(0, {{0, 256}, {4096, 256, 62}}, 8192);
    RunOnRange(c.get(), {ranged.get()}, 0, 100000);
    EXPECT_EQ(Starts(*ranged), (std::vector<int>{0, 4096, 4224, 4352}));
    EXPECT_EQ(Lengths(*ranged), (std::vector<int>{256, 128, 128, 256}));
}
