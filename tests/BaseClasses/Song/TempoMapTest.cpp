// The tempo map: building stretches from the structure, the tick/sample
// conversions against an independent reference, the BeatAt cursor, bars and
// beats, change markers and the audio-clip update after a tempo change.
#include "TempoMap.h"

#include "AudioEngine.h"
#include "InstrumentDB.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Restores the host tempo and plug-in mode a test changes.
class GlobalsGuard
{
public:
    GlobalsGuard() : m_tempo(global_vst_tempo.load()), m_vst(vst_mode.load()) {}
    ~GlobalsGuard()
    {
        global_vst_tempo = m_tempo;
        vst_mode = m_vst;
    }

private:
    float m_tempo;
    bool m_vst;
};

// A structure tree laid out from its lengths: children follow each other
// from their parent's position and a parent spans its children.
class Tree
{
public:
    Tree() { root.tempo = 120.0f; }

    static SongFragment* Add(SongFragment* parent, int length, float tempo = 0.0f,
                             Signature signature = Signature(0, 0))
    {
        SongFragment* node = new SongFragment();
        node->length = length;
        node->tempo = tempo;
        node->signature = signature;
        parent->AddChild(node);
        return node;
    }
    SongFragment* Part(int length, float tempo = 0.0f, Signature signature = Signature(0, 0))
    {
        return Add(&root, length, tempo, signature);
    }
    // One part holding one line holding one chord fragment per length.
    SongFragment* Line(const std::vector<int>& chords, float tempo = 0.0f,
                       Signature signature = Signature(0, 0))
    {
        SongFragment* part = Part(0);
        SongFragment* line = Add(part, 0, tempo, signature);
        for (int length : chords)
            Add(line, length);
        return line;
    }
    void Layout() { Layout(&root, 0); }
    bool Generate(TempoMap& map, int32_t rate)
    {
        Layout();
        return map.Generate(&root, rate);
    }

    SongFragment root;

private:
    static int Layout(SongFragment* node, int position)
    {
        node->position = position;
        if (node->CountChildren() == 0)
            return node->length;
        int total = 0;
        for (int i = 0; i < node->CountChildren(); ++i)
            total += Layout(node->ChildAt(i), position + total);
        node->length = total;
        return total;
    }
};

float FloatFromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct Expect
{
    Signature signature;
    int32_t bar;
    int32_t beat;
    int32_t result;
};
} // namespace

// Every tick-to-sample and sample-to-tick conversion of a grid of two-stretch
// maps (tempos, base rates, multipliers, distances inside, before and after
// the map) matches the reference bit for bit. BeatAt keeps its cursor across
// the whole sequence, so the cursor's paths are taken as well.
TEST(TempoMapTest, ConversionsMatchTheReferenceBitForBit)
{
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("BaseClasses/Song/data/tempo_ref.py", {});
    ASSERT_EQ(0, run.exitCode) << run.output;

    std::istringstream lines(run.output);
    std::string kind;
    TempoMap map;
    std::unique_ptr<Tree> tree;
    int maps = 0;
    int checks = 0;
    std::string context;
    while (lines >> kind)
    {
        if (kind == "map")
        {
            std::string t1, t2;
            int split, end, base, multiplier, rate;
            lines >> t1 >> t2 >> split >> end >> base >> multiplier >> rate;
            tree = std::make_unique<Tree>();
            tree->Part(split, FloatFromBits(static_cast<uint32_t>(std::stoul(t1, nullptr, 16))));
            tree->Part(end - split,
                       FloatFromBits(static_cast<uint32_t>(std::stoul(t2, nullptr, 16))));
            map.SetTempoMultiplier(multiplier);
            ASSERT_TRUE(tree->Generate(map, base));
            ASSERT_EQ(2, map.CountEntries());
            ASSERT_EQ(rate, map.TempoMapSampleRate());
            ASSERT_EQ(rate, TempoMap::EffectiveSampleRate(base, multiplier));
            context = "map " + t1 + " " + t2 + " base " + std::to_string(base) + " multiplier " +
                      std::to_string(multiplier);
            ++maps;
        }
        else if (kind == "s")
        {
            int64_t tick, sample;
            lines >> tick >> sample;
            ASSERT_EQ(sample, map.SampleAt(static_cast<int32_t>(tick)))
                << context << " tick " << tick;
            ++checks;
        }
        else if (kind == "b")
        {
            int64_t sample, tick;
            lines >> sample >> tick;
            ASSERT_EQ(tick, map.BeatAt(sample)) << context << " sample " << sample;
            ++checks;
        }
        else
        {
            FAIL() << "unexpected reference line " << kind;
        }
    }
    EXPECT_EQ(6 * 6 * 8, maps);
    EXPECT_GT(checks, maps * 20);
}

TEST(TempoMapTest, ConversionsAt120And48000)
{
    Tree tree;
    tree.Line({4096});
    TempoMap map;
    ASSERT_TRUE(tree.Generate(map, 48000));
    EXPECT_EQ(24000, map.SampleAt(256));
    EXPECT_EQ(93, map.SampleAt(1)); // 93.75 cut toward zero
    EXPECT_EQ(-93, map.SampleAt(-1));
    EXPECT_EQ(256, map.BeatAt(24000));
    EXPECT_EQ(1, map.BeatAt(94)); // 1.0027 rounded
    EXPECT_EQ(1, map.BeatAt(47)); // 0.5013 rounded up
    EXPECT_EQ(0, map.BeatAt(-1));
    EXPECT_EQ(-1, map.Cursor());
    // Past the end: extrapolated with the last stretch.
    EXPECT_EQ(4096 * 375 / 4 + 24000, map.SampleAt(4096 + 256));
    EXPECT_EQ(4096 + 256, map.BeatAt(4096 * 375 / 4 + 24000));
    EXPECT_TRUE(map.IsSampleBetween(24000, 256, 257));
    EXPECT_FALSE(map.IsSampleBetween(24093, 256, 257));
}

// The multiplier scales the rate; 0 and a rate of 0 leave every conversion
// defined (the sanitizer build proves no division by zero).
TEST(TempoMapTest, MultiplierAndZeroRates)
{
    struct Case
    {
        int32_t base;
        int32_t multiplier;
        int32_t rate;
        int64_t sampleOf256;
    };
    const Case cases[] = {
        {48000, 1, 48000, 24000},
        {48000, 2, 24000, 12000},
        {48000, -2, 96000, 48000},
        {48000, 3, 16000, 8000},
        {48000, 0, 0, 0},
        {0, 1, 0, 0},
        {0, -4, 0, 0},
        {2000000000, -2, 2147483647, 1073741823},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.base << " x " << c.multiplier);
        Tree tree;
        tree.Line({1024, 1024}, 120.0f);
        TempoMap map;
        map.SetTempoMultiplier(c.multiplier);
        ASSERT_TRUE(tree.Generate(map, c.base));
        EXPECT_EQ(c.rate, map.TempoMapSampleRate());
        EXPECT_EQ(c.sampleOf256, map.SampleAt(256));
        if (c.rate == 0)
        {
            // Every stretch is 0 samples long: all samples lie at or after
            // the end and answer the last stretch's start.
            EXPECT_EQ(0, map.BeatAt(1000));
            EXPECT_EQ(0, map.SampleAt(1.5));
        }
        else
        {
            EXPECT_EQ(256, map.BeatAt(c.sampleOf256));
        }
    }
    EXPECT_EQ(0, TempoMap::TicksForSamples(1000, 120.0f, 0));
    EXPECT_EQ(0, TempoMap::SamplesForTicks(1000, 0.0f, 48000));
    EXPECT_EQ(0, TempoMap::TicksForSamples(1000, std::nanf(""), 48000));
}

TEST(TempoMapTest, BaseRateFollowsPluginModeTracksAndTheAudioEngine)
{
    GlobalsGuard guard;
    vst_mode = false;
    EXPECT_EQ(TempoMap::kMidiOnlyBaseRate, TempoMap::BaseRate(true));
    EXPECT_EQ(48000, TempoMap::BaseRate(false)); // no engine registered
    {
        RTAudioEngine engine;
        engine.sampleRate = 44100;
        EXPECT_EQ(44100, TempoMap::BaseRate(false));
        vst_mode = true;
        EXPECT_EQ(44100, TempoMap::BaseRate(true));
        TempoMap empty;
        EXPECT_EQ(44100, empty.TempoMapSampleRate());

        Song song;
        Tree::Add(song.TopFragment(), 1024, 120.0f);
        song.CalculateFragmentLengths(nullptr);
        TempoMap map;
        map.SetTempoMultiplier(-2);
        ASSERT_TRUE(map.Generate(song, true));
        EXPECT_EQ(88200, map.TempoMapSampleRate());

        vst_mode = false;
        ASSERT_TRUE(map.Generate(song, true));
        EXPECT_EQ(2000000, map.TempoMapSampleRate());
        // The player times the map at its own rate.
        map.CalculateTempoMapSamples(nullptr, 44100);
        EXPECT_EQ(88200, map.TempoMapSampleRate());
        EXPECT_EQ(44100, map.SampleAt(256));
    }
    TempoMap empty;
    EXPECT_EQ(48000, empty.TempoMapSampleRate()); // the engine is gone
}

TEST(TempoMapTest, SongReservedToAnotherThreadIsNotRegenerated)
{
    Song song;
    Tree::Add(song.TopFragment(), 1024, 90.0f);
    song.CalculateFragmentLengths(nullptr);
    TempoMap map;
    pthread_t other{};
    std::thread thread([&other] { other = pthread_self(); });
    thread.join();
    song.Locker()->AllowLockingForOneThread(other);
    EXPECT_FALSE(map.Generate(song, true));
    EXPECT_FALSE(map.TempoChanged(song, true));
    EXPECT_EQ(0, map.CountEntries());
    song.Locker()->AllowLockingForOneThread(0);
    EXPECT_TRUE(map.Generate(song, true));
    EXPECT_EQ(1, map.CountEntries());
}

// Stretches: a change of tempo, or of signature at an equal tempo, starts
// one; entries at the same tick merge into the later one; lengths run to the
// next start and the last to the song's end.
TEST(TempoMapTest, EntriesMergeAtTheSameTickAndMeasure)
{
    Tree tree;
    // The part, its first line and first chord fragment set 100: one entry.
    SongFragment* part = tree.Part(0, 100.0f);
    SongFragment* line = Tree::Add(part, 0, 100.0f);
    Tree::Add(line, 512)->tempo = 100.0f;
    // Same tempo, new signature: an entry.
    Tree::Add(line, 512, 0.0f, Signature(3, 4));
    // Two fragments at one tick with different tempos: the later wins.
    SongFragment* line2 = Tree::Add(part, 0, 90.0f);
    SongFragment* chord = Tree::Add(line2, 768, 140.0f);
    // Back to the line's tempo, then an unset chord that inherits it.
    Tree::Add(line2, 256);
    TempoMap map;
    ASSERT_TRUE(tree.Generate(map, 48000));

    struct Row
    {
        int32_t start;
        int32_t length;
        float tempo;
        Signature signature;
    };
    const Row rows[] = {
        {0, 512, 100.0f, Signature(4, 4)},
        {512, 512, 100.0f, Signature(3, 4)},
        {1024, 768, 140.0f, Signature(4, 4)},
        {1792, 256, 90.0f, Signature(4, 4)},
    };
    ASSERT_EQ(4, map.CountEntries());
    int64_t running = 0;
    for (int i = 0; i < 4; ++i)
    {
        const tempomapentry* entry = map.EntryAt(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].start, entry->start);
        EXPECT_EQ(rows[i].length, entry->length);
        EXPECT_EQ(rows[i].tempo, entry->tempo);
        EXPECT_EQ(rows[i].signature, entry->signature);
        EXPECT_EQ(running, entry->sampleStart);
        EXPECT_EQ(TempoMap::SamplesForTicks(rows[i].length, rows[i].tempo, 48000),
                  entry->sampleLength);
        running += entry->sampleLength;
    }
    EXPECT_EQ(chord, map.EntryAt(2)->fragment);
    EXPECT_EQ(100.0f, map.TempoAt(-5));
    EXPECT_EQ(140.0f, map.TempoAt(1791));
    EXPECT_EQ(90.0f, map.TempoAt(100000));
    EXPECT_EQ(Signature(3, 4), map.SignatureAt(1023));
    EXPECT_EQ(Signature(4, 4), map.SignatureAt(1024));

    // Regenerating replaces the entries; a song without parts keeps one.
    Tree empty;
    empty.root.length = 0;
    ASSERT_TRUE(map.Generate(&empty.root, 48000));
    ASSERT_EQ(1, map.CountEntries());
    EXPECT_EQ(&empty.root, map.EntryAt(0)->fragment);
    EXPECT_FALSE(map.Generate(static_cast<SongFragment*>(nullptr), 48000));
    EXPECT_EQ(1, map.CountEntries());
}

TEST(TempoMapTest, EmptyMapAnswers)
{
    TempoMap map;
    int32_t bar = 7, beat = 7, start = 7;
    Signature signature;
    EXPECT_EQ(0, map.SampleAt(1000));
    EXPECT_EQ(0, map.SampleAt(1.0));
    EXPECT_EQ(0, map.BeatAt(1000));
    EXPECT_EQ(0.0f, map.TempoAt(0));
    EXPECT_EQ(Signature(4, 4), map.SignatureAt(0));
    EXPECT_EQ(0, map.GetFirstSignaturePosition(5000));
    // 11 beats of 3/4.
    EXPECT_EQ(3,
              map.GetBarAndBeat(3 * 768 + 512, &bar, &beat, &signature, &start, Signature(3, 4)));
    EXPECT_EQ(3, bar);
    EXPECT_EQ(2, beat);
    EXPECT_EQ(Signature(3, 4), signature);
    EXPECT_EQ(0, start);
    // A root signature that is not valid must not be divided by.
    for (Signature invalid : {Signature(0, 0), Signature(0, 255), Signature(17, 4)})
    {
        bar = beat = 7;
        EXPECT_EQ(0, map.GetBarAndBeat(5000, &bar, &beat, &signature, &start, invalid));
        EXPECT_EQ(0, bar);
        EXPECT_EQ(0, beat);
    }
}

namespace
{
// Four stretches of 1024 ticks at 120, 60, 240 and 90 BPM, at 48 kHz.
void FourTempos(Tree& tree, TempoMap& map)
{
    SongFragment* part = tree.Part(0);
    for (float tempo : {120.0f, 60.0f, 240.0f, 90.0f})
        Tree::Add(Tree::Add(part, 0, tempo), 1024);
    ASSERT_TRUE(tree.Generate(map, 48000));
}
} // namespace

// The cursor follows consecutive positions to the neighbouring stretch,
// falls back to a search on jumps and a stale or out-of-range value, and
// settles on -1 before the map and on the last entry after it.
TEST(TempoMapTest, BeatAtCursor)
{
    Tree tree;
    TempoMap map;
    ASSERT_NO_FATAL_FAILURE(FourTempos(tree, map));
    ASSERT_EQ(4, map.CountEntries());
    auto startOf = [&](int i) { return map.EntryAt(i)->sampleStart; };

    struct Step
    {
        int64_t sample;
        int32_t tick;
        int32_t cursor;
    };
    const Step steps[] = {
        {0, 0, 0},
        {startOf(1), 1024, 1},                    // one on
        {startOf(1) + 1, 1024, 1},                // same stretch
        {startOf(1) - 1, 1024, 0},                // one back (rounds to the boundary)
        {startOf(3) + 24000, 3072 + 192, 3},      // a jump forward: searched
        {startOf(0) + 48000, 512, 0},             // a jump back: searched from the start
        {startOf(3) + 10000000, 3072 + 80000, 3}, // after the end, 10^7 samples at 90
        {-1, 0, -1},                              // before the map
        {startOf(2), 2048, 2},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.sample);
        EXPECT_EQ(step.tick, map.BeatAt(step.sample));
        EXPECT_EQ(step.cursor, map.Cursor());
    }
    // A cursor naming no entry (a map regenerated shorter) is searched past.
    map.SetCursor(99);
    EXPECT_EQ(1024, map.BeatAt(startOf(1)));
    EXPECT_EQ(1, map.Cursor());
    map.SetCursor(-7);
    EXPECT_EQ(2048, map.BeatAt(startOf(2)));
    EXPECT_EQ(2, map.Cursor());
}

// The audio thread and a playhead on the window's thread look up samples of
// one map at once: the shared cursor is only a hint, never a wrong answer.
TEST(TempoMapTest, BeatAtFromTwoThreads)
{
    Tree tree;
    TempoMap map;
    ASSERT_NO_FATAL_FAILURE(FourTempos(tree, map));
    const int64_t end = map.EntryAt(3)->sampleStart + 200000;
    std::vector<int32_t> expected;
    for (int64_t sample = 0; sample < end; sample += 997)
        expected.push_back(map.BeatAt(sample));

    // Forwards on one thread, backwards on the other: the cursor keeps moving.
    int wrong[2] = {0, 0};
    auto walk = [&](int which)
    {
        for (int pass = 0; pass < 20; ++pass)
            for (size_t i = 0; i < expected.size(); ++i)
            {
                const size_t at = which == 0 ? i : expected.size() - 1 - i;
                if (map.BeatAt(static_cast<int64_t>(at) * 997) != expected[at])
                    ++wrong[which];
            }
    };
    std::thread other(walk, 1);
    walk(0);
    other.join();
    EXPECT_EQ(0, wrong[0]);
    EXPECT_EQ(0, wrong[1]);
}

// A host position in quarter notes scales by the first signature's
// denominator and is timed with the entry it falls into.
TEST(TempoMapTest, SampleAtHostPosition)
{
    Tree fourFour;
    fourFour.Line({2048, 2048}, 100.0f, Signature(4, 4));
    TempoMap reference;
    ASSERT_TRUE(fourFour.Generate(reference, 48000));

    // The scale reads the first entry's denominator, whatever the
    // structure accepts.
    Tree sixEight;
    sixEight.Line({2048, 2048}, 100.0f, Signature(6, 8));
    TempoMap map;
    ASSERT_TRUE(sixEight.Generate(map, 48000));
    struct Case
    {
        uint8_t denominator;
        double scale;
    };
    const Case cases[] = {{1, 0.25}, {2, 0.5}, {4, 1.0}, {8, 2.0}, {16, 4.0}, {32, 8.0}, {3, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.denominator));
        map.Entries()->ItemAt(0)->signature = Signature(6, c.denominator);
        EXPECT_EQ(reference.SampleAt(static_cast<int32_t>(256 * c.scale)), map.SampleAt(1.0));
    }

    // Inside, before and after, at 100 quarter notes per minute.
    EXPECT_EQ(static_cast<int64_t>(1.5 * 48000 * 60 / 100.0), reference.SampleAt(1.5));
    EXPECT_EQ(-static_cast<int64_t>(2.25 * 48000 * 60 / 100.0), reference.SampleAt(-2.25));
    const tempomapentry* last = reference.EntryAt(reference.CountEntries() - 1);
    EXPECT_EQ(last->sampleStart + last->sampleLength +
                  static_cast<int64_t>(3.0 * 48000 * 60 / 100.0),
              reference.SampleAt(16.0 + 3.0));
    // A position far outside any range saturates instead of overflowing.
    EXPECT_GT(reference.SampleAt(1e300), 0);
    EXPECT_EQ(0, reference.SampleAt(std::nan("")));
}

TEST(TempoMapTest, BarsAndBeats)
{
    Tree tree;
    SongFragment* part = tree.Part(0, 120.0f);
    // 6 beats of 4/4, the last one at another tempo, then two bars of 3/4
    // and four of 6/8 (128-tick beats).
    Tree::Add(Tree::Add(part, 0, 0.0f, Signature(4, 4)), 1280);
    Tree::Add(Tree::Add(part, 0, 60.0f), 256);
    Tree::Add(Tree::Add(part, 0, 0.0f, Signature(3, 4)), 768 * 2);
    Tree::Add(Tree::Add(part, 0, 0.0f, Signature(6, 8)), 768 * 4);
    TempoMap map;
    ASSERT_TRUE(tree.Generate(map, 48000));
    ASSERT_EQ(4, map.CountEntries());

    struct Case
    {
        int32_t tick;
        Expect expect;
        int32_t signatureStart;
    };
    const Case cases[] = {
        {1024, {Signature(4, 4), 1, 0, 1}, 0},
        {-256, {Signature(4, 4), -1, 3, -1}, 0},
        {-1, {Signature(4, 4), 0, 0, 0}, 0}, // rounds toward zero like the original
        {-1024 * 101, {Signature(4, 4), -101, 0, -101}, 0},
        {1280, {Signature(4, 4), 1, 1, 1}, 0}, // the tempo change does not restart bars
        {1535, {Signature(4, 4), 1, 1, 1}, 0},
        // 6 beats of 4/4: the broken bar counts whole, 2 bars.
        {1536, {Signature(3, 4), 2, 0, 0}, 1536},
        {1536 + 768 + 256, {Signature(3, 4), 3, 1, 1}, 1536},
        {3072, {Signature(6, 8), 4, 0, 0}, 3072},
        {3072 + 6 * 128 + 5 * 128, {Signature(6, 8), 5, 5, 1}, 3072},
        {100000,
         {Signature(6, 8), 4 + (100000 - 3072) / 768, ((100000 - 3072) / 128) % 6,
          (100000 - 3072) / 768},
         3072},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tick);
        int32_t bar = -99, beat = -99, start = -99;
        Signature signature(0, 0);
        EXPECT_EQ(c.expect.result, map.GetBarAndBeat(c.tick, &bar, &beat, &signature, &start));
        EXPECT_EQ(c.expect.bar, bar);
        EXPECT_EQ(c.expect.beat, beat);
        EXPECT_EQ(c.expect.signature, signature);
        EXPECT_EQ(c.signatureStart, start);
        EXPECT_EQ(c.tick < 0 ? 0 : c.signatureStart, map.GetFirstSignaturePosition(c.tick));
    }
    // Out-parameters are optional.
    EXPECT_EQ(1, map.GetBarAndBeat(1024, nullptr, nullptr, nullptr, nullptr));
}

// The fault: a structure that follows a host reporting no tempo (0 or less)
// times the song at 120 instead of dividing by zero.
TEST(TempoMapTest, HostFollowWithoutHostTempoPlaysAt120)
{
    GlobalsGuard guard;
    for (float host : {0.0f, -3.0f, std::nanf("")})
    {
        SCOPED_TRACE(host);
        global_vst_tempo = host;
        Tree tree;
        tree.Line({1024}, SongFragment::kTempoFollowHost);
        TempoMap map;
        ASSERT_TRUE(tree.Generate(map, 48000));
        EXPECT_EQ(120.0f, map.TempoAt(0));
        EXPECT_EQ(24000, map.SampleAt(256));
        EXPECT_EQ(256, map.BeatAt(24000));
    }
    global_vst_tempo = 90.0f;
    Tree tree;
    tree.Line({1024}, SongFragment::kTempoFollowHost);
    TempoMap map;
    ASSERT_TRUE(tree.Generate(map, 48000));
    EXPECT_EQ(90.0f, map.TempoAt(0));
}

// Markers: the first chord fragment carries all three; later ones mark a new
// source only when the value differs from the previous chord fragment's.
TEST(TempoMapTest, ChangeMarkers)
{
    Tree tree;
    tree.root.scale = Scale("Major", 0, nullptr);
    SongFragment* part = tree.Part(0, 120.0f, Signature(4, 4));
    SongFragment* line1 = Tree::Add(part, 0);
    SongFragment* a = Tree::Add(line1, 1024);
    SongFragment* b = Tree::Add(line1, 1024, 90.0f);                 // new tempo
    SongFragment* c = Tree::Add(line1, 1024, 90.0f);                 // same value, other source
    SongFragment* line2 = Tree::Add(part, 0, 0.0f, Signature(3, 4)); // new signature
    SongFragment* d = Tree::Add(line2, 768);
    SongFragment* e = Tree::Add(line2, 768);
    e->scale = Scale("Minor", 9, nullptr);                          // new scale
    SongFragment* f = Tree::Add(line2, 768, 0.0f, Signature(3, 4)); // same signature
    tree.Layout();
    // Stale markers are cleared.
    f->tempoChange = true;
    f->tempoChangeSource = a;

    TempoMap::RegenerateScaleTempoSignatureChanges(&tree.root);

    struct Row
    {
        SongFragment* fragment;
        bool scale;
        SongFragment* scaleSource;
        bool tempo;
        SongFragment* tempoSource;
        bool signature;
        SongFragment* signatureSource;
    };
    const Row rows[] = {
        {a, true, &tree.root, true, part, true, part},
        {b, false, nullptr, true, b, false, nullptr},
        {c, false, nullptr, false, nullptr, false, nullptr},
        {d, false, nullptr, true, part, true, line2}, // back to the part's 120
        {e, true, e, false, nullptr, false, nullptr},
        {f, true, &tree.root, false, nullptr, false, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.fragment->position);
        EXPECT_EQ(row.scale, row.fragment->scaleChange);
        EXPECT_EQ(row.scaleSource, row.fragment->scaleChangeSource);
        EXPECT_EQ(row.tempo, row.fragment->tempoChange);
        EXPECT_EQ(row.tempoSource, row.fragment->tempoChangeSource);
        EXPECT_EQ(row.signature, row.fragment->signatureChange);
        EXPECT_EQ(row.signatureSource, row.fragment->signatureChangeSource);
    }
    // No chord fragments: nothing to do.
    Tree bare;
    bare.Part(100);
    TempoMap::RegenerateScaleTempoSignatureChanges(&bare.root);
    TempoMap::RegenerateScaleTempoSignatureChanges(nullptr);
}

// After a tempo change an audio clip keeps its duration in samples: its
// length in ticks follows the new tempo. Other tracks are left alone.
TEST(TempoMapTest, TempoChangedRefitsAudioClips)
{
    GlobalsGuard guard;
    vst_mode = false;
    Song song;
    SongFragment* part = Tree::Add(song.TopFragment(), 8192, 120.0f);
    song.CalculateFragmentLengths(nullptr);
    TempoMap map;

    Track* midi = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.tracks.AddItem(midi);
    PhraseInstance* notes = new PhraseInstance(nullptr);
    midi->AddPhrase(notes, 0);
    EXPECT_FALSE(map.TempoChanged(song, false));
    EXPECT_EQ(1, map.CountEntries());

    Track* audio = new Track(kTrackAudio, 2, nullptr, &song, false);
    song.tracks.AddItem(audio);
    PhraseInstance* clip = new PhraseInstance(nullptr);
    clip->def.audioFrames = 48000; // one second
    audio->AddPhrase(clip, 512);
    ASSERT_EQ(512, clip->position);
    EXPECT_TRUE(map.TempoChanged(song, false));
    EXPECT_EQ(512, clip->length); // 2 quarter notes at 120
    EXPECT_EQ(512, clip->def.length);

    part->tempo = 60.0f;
    EXPECT_TRUE(map.TempoChanged(song, false));
    EXPECT_EQ(60.0f, map.TempoAt(0));
    EXPECT_EQ(256, clip->length);
    EXPECT_EQ(256, clip->def.length);
    EXPECT_EQ(1024, notes->length); // not a clip
    EXPECT_TRUE(map.SampleRateChanged(song, false));
}

// Regeneration without allocating reuses what earlier generations left: a
// map never generated has nothing to reuse (false, still empty); after one,
// a structure with fewer stretches fits, and growing back to the old size
// fits too, each giving the same map as a generation that may allocate.
TEST(TempoMapTest, GenerationInPlaceReusesEarlierStorage)
{
    Tree tree;
    SongFragment* line = tree.Line({512, 512, 512, 512});
    TempoMap map;
    tree.Layout();
    EXPECT_FALSE(map.Generate(&tree.root, 48000, false));
    EXPECT_EQ(0, map.CountEntries());

    const float tempos[][4] = {
        {0.0f, 90.0f, 0.0f, 140.0f},  // three stretches, grown with allocation
        {0.0f, 0.0f, 0.0f, 0.0f},     // one
        {0.0f, 90.0f, 0.0f, 140.0f},  // three again
        {100.0f, 90.0f, 80.0f, 70.0f} // four: more than the storage holds
    };
    const bool fits[] = {true, true, true, false};
    for (int run = 0; run < 4; ++run)
    {
        SCOPED_TRACE(run);
        for (int c = 0; c < 4; ++c)
            line->ChildAt(c)->tempo = tempos[run][c];
        TempoMap fresh;
        ASSERT_TRUE(fresh.Generate(&tree.root, 48000));
        const int before = map.CountEntries();
        const int64_t beforeEnd = map.SampleAt(2048);
        EXPECT_EQ(fits[run], map.Generate(&tree.root, 48000, run == 0));
        if (!fits[run])
        {
            EXPECT_EQ(before, map.CountEntries()); // the old map stays
            EXPECT_EQ(beforeEnd, map.SampleAt(2048));
            continue;
        }
        ASSERT_EQ(fresh.CountEntries(), map.CountEntries());
        for (int32_t tick : {-100, 0, 511, 512, 1500, 2047, 2048, 5000})
        {
            EXPECT_EQ(fresh.SampleAt(tick), map.SampleAt(tick)) << tick;
            EXPECT_EQ(fresh.TempoAt(tick), map.TempoAt(tick)) << tick;
        }
        for (int64_t sample : {int64_t{0}, int64_t{30000}, int64_t{90000}, int64_t{200000}})
            EXPECT_EQ(fresh.BeatAt(sample), map.BeatAt(sample)) << sample;
    }
}
