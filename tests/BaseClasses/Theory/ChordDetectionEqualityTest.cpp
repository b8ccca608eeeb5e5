// Chord detection passes over runs of identical bars (empty ones, and bars a
// held note crosses without any note starting or ending there) instead of
// cutting every bar. These tests hold it to the bar-by-bar reference: every
// chord, position and length the same, in the same order, over hand-made
// note sets and random ones with gaps and long held notes.
#include "ChordDetection.h"
#include "ChordDetectionReference.h"
#include "ChordTestSupport.h"
#include "Signature.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace
{

// Everything a chord's dump shows but its address.
std::string Contents(BasicChord* chord)
{
    const std::string dump = chord->Dump().String();
    const size_t at = dump.find(')');
    return at == std::string::npos ? dump : dump.substr(at + 1);
}

std::string Describe(TList<BasicChord*>& chords)
{
    std::string text;
    for (BasicChord* c : chords)
        text += std::to_string(c->position) + "+" + std::to_string(c->length) + Contents(c) + "\n";
    return text;
}

// Both detections over the same input give the same list.
void ExpectSameAsReference(TArray<noteinfo>& notes, int start, int end, Signature signature,
                           chord_detection_options options, long long* totals)
{
    TArray<noteinfo> copy = notes;
    TObjectList<BasicChord*> expected;
    chord_reference::DetectChords(copy, start, end, expected, signature, options, totals);
    TObjectList<BasicChord*> got;
    BasicChord::DetectChords(notes, start, end, got, signature, options, totals);
    ASSERT_EQ(Describe(expected), Describe(got))
        << "start " << start << " end " << end << " signature " << int(signature.numerator) << "/"
        << int(signature.denominator) << " options " << options;
}

const Signature kSignatures[] = {Signature(4, 4), Signature(3, 4), Signature(6, 8),
                                 Signature(1, 4), Signature(2, 2), Signature(0, 4)};
const chord_detection_options kOptions[] = {0, 1, 2, 3, 5, 7, 0x08, 0x0D, 0x10, 0x15, 0x1F};

void ExpectSameForAllSettings(TArray<noteinfo>& notes, long long* totals)
{
    for (Signature signature : kSignatures)
        for (chord_detection_options options : kOptions)
            for (int end : {0, -1})
                ExpectSameAsReference(notes, 0, end, signature, options, totals);
}

class ChordDetectionEqualityTest : public chord_test::FactoryChordsTest
{
};

TEST_F(ChordDetectionEqualityTest, HandMadeInputsGiveTheReferenceChords)
{
    // Pitches per bar (a bar of 1024 ticks, notes entering 20 ticks apart);
    // a negative entry holds the note on for that many more bars.
    struct Case
    {
        const char* label;
        std::vector<noteinfo> notes;
    };
    auto held = [](int from, int bars, std::vector<int> pitches) {
        std::vector<noteinfo> out;
        int offset = 0;
        for (int p : pitches)
        {
            out.push_back(noteinfo{from + offset, from + bars * 1024 - 1, p});
            offset += 20;
        }
        return out;
    };
    auto join = [](std::vector<std::vector<noteinfo>> parts) {
        std::vector<noteinfo> out;
        for (auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Case cases[] = {
        {"empty bar between triads",
         join({held(0, 1, {60, 64, 67}), held(2048, 1, {65, 69, 72})})},
        {"long gap between triads",
         join({held(0, 1, {60, 64, 67}), held(40 * 1024, 1, {65, 69, 72})})},
        {"empty bars first", held(9 * 1024, 1, {60, 64, 67})},
        {"thin bars and gaps",
         join({held(0, 1, {60, 64}), held(3 * 1024, 1, {67, 72}), held(9 * 1024, 2, {57})})},
        {"triad held long", held(0, 300, {60, 64, 67})},
        {"seventh held long", held(100, 200, {60, 64, 67, 70})},
        {"cluster held long", held(0, 120, {60, 61, 62, 63, 64})},
        {"held note under changing bars",
         join({held(0, 50, {48}), held(1024, 1, {64, 67}), held(5 * 1024, 1, {65, 69}),
               held(30 * 1024, 3, {62, 65, 69})})},
        {"two notes far apart", {{0, 255, 60}, {500000, 500255, 64}}},
        {"negative and reversed ticks",
         {{-3000, -1, 71}, {-2980, -1, 62}, {-2960, -1, 65}, {500, 100, 64}, {4000, 9000, 67}}},
        {"pitches outside the range", {{0, 1023, -13}, {0, 1023, 200}, {30, 4000, 60}}},
    };
    long long totals[12] = {5, 0, 3, 0, 7, 1, 0, 9, 0, 2, 4, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        TArray<noteinfo> notes;
        for (const noteinfo& n : c.notes)
            notes.AddItem(n);
        ExpectSameForAllSettings(notes, nullptr);
        ExpectSameForAllSettings(notes, totals);
        ExpectSameAsReference(notes, 512, 0, Signature(4, 4), 5, totals);
        ExpectSameAsReference(notes, -4096, 20000, Signature(3, 4), 1, totals);
        ExpectSameAsReference(notes, 3000, 7000, Signature(4, 4), 1, nullptr);
    }
}

// 65,536 bars, absorbed one by one: the reference takes long, so fewer settings.
TEST_F(ChordDetectionEqualityTest, TheLargestBarCountGivesTheReferenceChords)
{
    long long totals[12] = {5, 0, 3, 0, 7, 1, 0, 9, 0, 2, 4, 0};
    TArray<noteinfo> far;
    for (const noteinfo& n : {noteinfo{0, INT_MAX - 5, 60}, noteinfo{0, 1023, 64},
                              noteinfo{20, 1023, 67}, noteinfo{5000000, 5000255, 62}})
        far.AddItem(n);
    for (chord_detection_options options : {1u, 5u})
        ExpectSameAsReference(far, 0, 0, Signature(4, 4), options, totals);
}

// Random bars: most empty or crossed by a held note only, some with notes
// starting in them, notes held from a few ticks to many bars.
TEST_F(ChordDetectionEqualityTest, RandomNotesWithGapsAndHeldNotesGiveTheReferenceChords)
{
    std::mt19937 random(74);
    const int pitchSets[][4] = {{60, 64, 67, -1}, {57, 60, 64, 67}, {62, 65, 69, 72},
                                {55, 59, 62, 65}, {60, 67, -1, -1}, {61, 63, 66, 70}};
    for (int round = 0; round < 160; round++)
    {
        SCOPED_TRACE(round);
        TArray<noteinfo> notes;
        const int bars = 4 + int(random() % 60);
        for (int b = 0; b < bars; b++)
        {
            const unsigned kind = random() % 10;
            if (kind < 5)
                continue; // an empty bar, or one a held note crosses
            const int* set = pitchSets[random() % 6];
            const int at = b * 1024 + int(random() % 4) * 256;
            for (int k = 0; k < 4 && set[k] >= 0; k++)
            {
                if (random() % 4 == 0)
                    continue;
                int length;
                switch (random() % 4)
                {
                case 0: length = 1 + int(random() % 300); break;
                case 1: length = 1024; break;
                case 2: length = 1024 * (2 + int(random() % 12)); break;
                default: length = int(random() % 5000) + 1; break;
                }
                const int start = at + k * int(random() % 30);
                notes.AddItem(noteinfo{start, start + length - 1, set[k] + 12 * int(random() % 2)});
            }
        }
        if (random() % 3 == 0)
        {
            const int start = int(random() % 4096);
            notes.AddItem(noteinfo{start, start + 1024 * (10 + int(random() % 200)) - 1,
                                   36 + int(random() % 24)});
        }
        long long totals[12] = {};
        for (const noteinfo& n : notes)
            totals[n.note % 12] += int64_t(n.end) - n.start + 1;
        const Signature signature = kSignatures[random() % 6];
        for (chord_detection_options options : kOptions)
        {
            ExpectSameAsReference(notes, 0, 0, signature, options, totals);
            if (HasFatalFailure())
                return;
        }
        ExpectSameAsReference(notes, 1024 * int(random() % 4), 1024 * int(random() % 40), signature,
                              5, nullptr);
    }
}

} // namespace
