#include "BasicChord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

#include "PString.h"
#include "Scale.h"
#include "TArray.h"

namespace
{

const short kMajorOffsets[7] = {0, 2, 4, 5, 7, 9, 11};

TArray<short> List(std::initializer_list<int> notes)
{
    TArray<short> out;
    for (int n : notes)
        out.AddItem(static_cast<short>(n));
    return out;
}

// The movement measure exactly as defined: every choice of positions of the
// longer list in lexicographic order, with its replacement rule. The pruned
// search must agree with it on every input.
int ReferenceDifference(const std::vector<int>& a, const std::vector<int>& b, int* signedSum)
{
    if (a.size() == b.size())
    {
        int total = 0, sum = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            total += std::abs(b[i] - a[i]);
            sum += b[i] - a[i];
        }
        *signedSum = sum;
        return total;
    }
    const std::vector<int>& s = a.size() < b.size() ? a : b;
    const std::vector<int>& l = a.size() < b.size() ? b : a;
    const size_t k = s.size(), m = l.size();
    if (k == 0)
    {
        *signedSum = 0;
        return 0;
    }
    int bestTotal = 1 << 30, bestSigned = 1 << 30;
    std::vector<size_t> c(k);
    for (size_t j = 0; j < k; ++j)
        c[j] = j;
    for (;;)
    {
        int total = 0, sum = 0;
        for (size_t j = 0; j < k; ++j)
        {
            total += std::abs(l[c[j]] - s[j]);
            sum += l[c[j]] - s[j];
        }
        if (total <= bestTotal && std::abs(sum) < std::abs(bestSigned))
        {
            bestTotal = total;
            bestSigned = sum;
        }
        // Next choice in lexicographic order.
        size_t j = k;
        while (j > 0 && c[j - 1] == m - k + (j - 1))
            --j;
        if (j == 0)
            break;
        ++c[j - 1];
        for (size_t i = j; i < k; ++i)
            c[i] = c[i - 1] + 1;
    }
    *signedSum = bestSigned;
    return bestTotal;
}

class VoiceLeadingTest : public ::testing::Test
{
protected:
    void SetUp() override { m_slash = use_slash_note_for_voicings; }
    void TearDown() override { use_slash_note_for_voicings = m_slash; }

    static BasicChord Triad(int root, bool minor = false)
    {
        BasicChord chord;
        chord.SetTo(static_cast<short>(root), minor);
        return chord;
    }
    static std::vector<int> Voiced(const BasicChord& chord)
    {
        return std::vector<int>(chord.voicedNotes, chord.voicedNotes + chord.voicedCount);
    }

    Scale m_cMajor{"Major", 7, kMajorOffsets};

private:
    int m_slash = 1;
};

TEST_F(VoiceLeadingTest, DifferenceBetweenLists)
{
    struct Case
    {
        std::initializer_list<int> a;
        std::initializer_list<int> b;
        int total;
        int signedSum;
    };
    const Case cases[] = {
        {{60, 64, 67}, {62, 65, 69}, 5, 5},
        {{62, 65, 69}, {60, 64, 67}, 5, -5},
        {{60, 64, 67}, {60, 64, 67, 71}, 0, 0},
        {{60, 64, 67, 71}, {60, 64, 67}, 0, 0},
        {{60, 64, 67}, {}, 0, 0},
        {{}, {60}, 0, 0},
        {{}, {}, 0, 0},
        // Signed sums are longer minus shorter, whichever list is longer.
        {{61}, {60, 70}, 1, -1},
        {{60, 70}, {61}, 1, -1},
        // A later choice with the same total but a signed sum no closer to 0
        // does not replace the first (61 stays, 59 does not win).
        {{60}, {61, 59}, 1, 1},
        // Once the signed sum is 0 nothing replaces it, not even a smaller
        // total (55 and 63 give 6).
        {{60, 64}, {55, 69, 63}, 10, 0},
    };
    for (const Case& c : cases)
    {
        TArray<short> a = List(c.a);
        TArray<short> b = List(c.b);
        int signedSum = 12345;
        EXPECT_EQ(CalculateDifferenceBetweenLists(a, b, &signedSum), c.total);
        EXPECT_EQ(signedSum, c.signedSum);
        EXPECT_EQ(CalculateDifferenceBetweenLists(a, b, nullptr), c.total);
    }
}

TEST_F(VoiceLeadingTest, PrunedSearchMatchesTheDefinition)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round)
    {
        const int k = static_cast<int>(random() % 7);
        const int m = k + 1 + static_cast<int>(random() % 7);
        std::vector<int> s(static_cast<size_t>(k)), l(static_cast<size_t>(m));
        // Narrow ranges make many ties; wide ones many distinct totals.
        const int range = round % 2 ? 5 : 40;
        for (int& v : s)
            v = 50 + static_cast<int>(random() % range);
        for (int& v : l)
            v = 50 + static_cast<int>(random() % range);
        const bool shortFirst = random() % 2 == 0;
        const std::vector<int>& a = shortFirst ? s : l;
        const std::vector<int>& b = shortFirst ? l : s;
        TArray<short> ta, tb;
        for (int v : a)
            ta.AddItem(static_cast<short>(v));
        for (int v : b)
            tb.AddItem(static_cast<short>(v));
        int expectedSigned = 0;
        const int expected = ReferenceDifference(a, b, &expectedSigned);
        int signedSum = 0;
        ASSERT_EQ(CalculateDifferenceBetweenLists(ta, tb, &signedSum), expected) << round;
        ASSERT_EQ(signedSum, expectedSigned) << round;
    }
}

TEST_F(VoiceLeadingTest, ChordDistanceUsesVoicedNotes)
{
    BasicChord c = Triad(0);
    BasicChord f = Triad(5);
    c.RenderNotes(&m_cMajor);
    f.SetUniversalVoicing(PString("2ND INV@1;1;0"));
    f.octave = 4;
    f.RenderNotes(&m_cMajor); // 60 65 69
    int signedSum = 0;
    EXPECT_EQ(BasicChord::GetChordDistance(&c, &f, &signedSum), 3);
    EXPECT_EQ(signedSum, 3);
    BasicChord empty;
    EXPECT_EQ(BasicChord::GetChordDistance(&c, &empty, &signedSum), 0);
    EXPECT_EQ(signedSum, 0);
    EXPECT_EQ(BasicChord::GetChordDistance(nullptr, &c, nullptr), 0);
}

TEST_F(VoiceLeadingTest, PlainInversions)
{
    struct Case
    {
        int number;
        std::vector<int> voiced;
        const char* name;
    };
    const Case cases[] = {
        {0, {60, 64, 67}, ""},        {1, {64, 67, 72}, "1ST INV"}, {2, {67, 72, 76}, "2ND INV"},
        {3, {72, 76, 79}, "3RD INV"}, {6, {60, 64, 67}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        BasicChord chord = Triad(0);
        chord.octave = 3;
        chord.SetInversion(c.number, &m_cMajor);
        EXPECT_EQ(chord.octave, -1);
        EXPECT_EQ(Voiced(chord), c.voiced);
        EXPECT_EQ(BasicChord::GetInversionName(chord.voicingText), PString(c.name));
    }
    // The fourth inversion of a seventh chord uses the text whose first piece
    // is for three notes.
    BasicChord seventh;
    seventh.SetTo("7th", 0, 4, 7, 10);
    seventh.SetInversion(4, &m_cMajor);
    EXPECT_EQ(Voiced(seventh), (std::vector<int>{72, 76, 79, 82}));
}

TEST_F(VoiceLeadingTest, HighestNoteTargetAndTies)
{
    BasicChord chord = Triad(0);
    chord.SetInversionToHighestNote(76, &m_cMajor);
    EXPECT_EQ(chord.octave, 5);
    EXPECT_EQ(BasicChord::GetInversionName(chord.voicingText), PString("2ND INV"));
    chord.RenderNotes(&m_cMajor);
    EXPECT_EQ(Voiced(chord), (std::vector<int>{67, 72, 76}));

    // 74 is 2 from both 72 (1ST INV) and 76 (2ND INV) in octave 5: the
    // candidate met first stays.
    BasicChord tie = Triad(0);
    tie.SetInversionToHighestNote(74, &m_cMajor);
    EXPECT_EQ(tie.octave, 5);
    EXPECT_EQ(BasicChord::GetInversionName(tie.voicingText), PString("1ST INV"));

    // The best candidate is applied in single form, with the doubled-notes
    // list (one record per entry, none doubled).
    EXPECT_EQ(tie.inversion[0], 1);
    const signed char records[7] = {0, 0, 1, 0, 2, 0, 127};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tie.duplicatedNotes[i], records[i]) << i;
}

TEST_F(VoiceLeadingTest, MinimizeStrategies)
{
    BasicChord previous = Triad(0); // 60 64 67 once rendered

    BasicChord f = Triad(5);
    f.SetInversionMinimizeBassMovement(&previous, &m_cMajor);
    EXPECT_EQ(f.octave, 4);
    EXPECT_EQ(BasicChord::GetInversionName(f.voicingText), PString("2ND INV")); // F/C
    f.RenderNotes(&m_cMajor);
    EXPECT_EQ(Voiced(f), (std::vector<int>{60, 65, 69}));

    BasicChord g = Triad(7);
    g.SetInversionMinimizeHighestNoteMovement(&previous, &m_cMajor);
    EXPECT_EQ(g.octave, 4);
    EXPECT_EQ(BasicChord::GetInversionName(g.voicingText), PString("1ST INV")); // top G
    g.RenderNotes(&m_cMajor);
    EXPECT_EQ(Voiced(g), (std::vector<int>{59, 62, 67}));

    BasicChord f2 = Triad(5);
    f2.SetInversionMinimizeNoteDistances(&previous, &m_cMajor);
    f2.RenderNotes(&m_cMajor);
    EXPECT_EQ(BasicChord::GetChordDistance(&previous, &f2, nullptr), 3);
    EXPECT_EQ(Voiced(f2), (std::vector<int>{60, 65, 69}));

    // Every candidate leaves 48..72 (a span of 30): no octave, no inversion.
    BasicChord wide;
    wide.SetTo("wide", 0, 30);
    wide.SetUniversalVoicing(PString("X@1;0"));
    wide.SetInversionMinimizeBassMovement(&previous, &m_cMajor);
    EXPECT_EQ(wide.octave, -1);
    EXPECT_EQ(wide.inversion[0], 0);
    EXPECT_EQ(wide.voicingText, PString(""));

    // Without a previous chord nothing changes.
    BasicChord untouched = Triad(2);
    untouched.octave = 2;
    untouched.SetInversionMinimizeNoteDistances(nullptr, &m_cMajor);
    EXPECT_EQ(untouched.octave, 2);
}

TEST_F(VoiceLeadingTest, MagnetSavesAndRestores)
{
    BasicChord previous = Triad(0);
    previous.RenderNotes(&m_cMajor);
    BasicChord chord = Triad(5);
    chord.octave = 6;
    chord.SetUniversalVoicing(PString("3RD UP@0;1;0"));

    chord.ActivateMagnet(false, &previous, &m_cMajor); // off while off: nothing
    EXPECT_EQ(chord.octave, 6);
    EXPECT_EQ(chord.savedOctave, BasicChord::kMagnetOff);

    chord.ActivateMagnet(true, &previous, &m_cMajor);
    EXPECT_EQ(chord.savedOctave, 6);
    EXPECT_EQ(chord.savedVoicingText, PString("3RD UP@0;1;0"));
    EXPECT_EQ(chord.octave, 4);
    EXPECT_EQ(BasicChord::GetInversionName(chord.voicingText), PString("2ND INV"));

    // A second switch-on does not search again.
    chord.octave = 2;
    chord.ActivateMagnet(true, &previous, &m_cMajor);
    EXPECT_EQ(chord.octave, 2);
    EXPECT_EQ(chord.savedOctave, 6);

    // A copy carries the saved state.
    BasicChord copy(chord);
    EXPECT_EQ(copy.savedOctave, 6);

    chord.ActivateMagnet(false, &previous, &m_cMajor);
    EXPECT_EQ(chord.octave, 6);
    EXPECT_EQ(chord.savedOctave, BasicChord::kMagnetOff);
    EXPECT_EQ(chord.voicingText, PString("3RD UP@0;1;0"));
    EXPECT_EQ(chord.inversion[0], 1);
}

TEST_F(VoiceLeadingTest, BassFromVoicing)
{
    BasicChord second = Triad(0);
    second.SetUniversalVoicing(PString("2ND INV@1;1;0"));
    second.AutoSetBassNoteAfterVoicingChange(&m_cMajor);
    EXPECT_EQ(second.bass, 7); // G below C and E
    EXPECT_EQ(Voiced(second), (std::vector<int>{67, 72, 76}));

    BasicChord root = Triad(0);
    root.bass = 4;
    root.AutoSetBassNoteAfterVoicingChange(&m_cMajor);
    EXPECT_EQ(root.bass, -1);

    // An inversion without a voicing text is kept as a Custom voicing.
    BasicChord custom = Triad(0);
    BasicChord::ConvertTextToInversion("1;0;0", custom.inversion);
    custom.AutoSetBassNoteAfterVoicingChange(&m_cMajor);
    EXPECT_EQ(custom.voicingText, PString("Custom@1;0;0"));
    EXPECT_EQ(custom.bass, 4);

    // Degree form: the bass becomes the degree of the lowest note.
    BasicChord degree = Triad(0);
    degree.degreeForm = 1;
    degree.SetUniversalVoicing(PString("1ST INV@1;0;0"));
    degree.AutoSetBassNoteAfterVoicingChange(&m_cMajor);
    EXPECT_EQ(degree.bass, 2);
    EXPECT_EQ(degree.bassAlteration, 0);

    use_slash_note_for_voicings = 0;
    BasicChord off = Triad(0);
    off.SetUniversalVoicing(PString("2ND INV@1;1;0"));
    off.AutoSetBassNoteAfterVoicingChange(&m_cMajor);
    EXPECT_EQ(off.bass, -1);
    EXPECT_EQ(off.voicedCount, 0); // not even rendered
}

} // namespace
