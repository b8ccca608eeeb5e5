// The font object: metrics measured on first use with the line gap raised to
// 2, null out-pointers, rescaling by ClearCachedValues, the markup codes of a
// style, the atomic reference count, and measuring while the engine lock is
// reserved to another thread (answers 0, caches nothing).
#include "PFont.h"
#include "PFontEngine.h"
#include "PLocker.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using cantivo_test::FontPtr;

// Test bodies end, and their FontPtr locals go out of scope, before TearDown gives the engine
// reference back, so fonts are let go while the engine is still held.
class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = cantivo_test::AcquireTextEngine();
        ASSERT_TRUE(engine->IsUsable());
        ASSERT_GT(engine->CountFaces(), 0);
    }
    void TearDown() override { PFontEngine::Release(); }

    // The size comes before the style here, but GetFont takes the style first; swapping the two
    // would still compile.
    FontPtr Font(const char* family, float size, int style = 0)
    {
        return FontPtr(engine->GetFont(family, style, size, 0));
    }

    PFontEngine* engine = nullptr;
};

using cantivo_test::OtherThread;

TEST_F(FontTest, MetricsComeFromTheFaceWithTheGapRaisedToTwo)
{
    // Records whether some face and size really had a gap of 0 or 1; without one, the loop would
    // pass even if the gap were never raised.
    bool sawSmallGap = false;
    bool sawLargeGap = false;
    for (const char* family : {"Roboto", "Rud Ezuve"})
    {
        for (float size : {9.0f, 11.0f, 12.0f, 13.5f, 17.0f, 24.0f, 48.0f, -20.0f})
        {
            SCOPED_TRACE(testing::Message() << family << " " << size);
            FontPtr font = Font(family, size);
            ASSERT_NE(font, nullptr);
            int ascent = 0;
            int descent = 0;
            int gap = 0;
            engine->GetHeightInfo(font.get(), &ascent, &descent, &gap);
            ASSERT_GT(ascent, 0);
            // Gaps of 0 and 1 become 2, larger ones stay. With ascent 11, descent 3 and gap 0 the
            // line height is 11 + 3 + 2 = 16.
            const int expectedGap = gap <= 1 ? 2 : gap;
            sawSmallGap |= gap <= 1;
            sawLargeGap |= gap > 2;

            EXPECT_EQ(font->Ascent(), ascent);
            EXPECT_EQ(font->Descent(), descent);
            // The ascent is positive and the expected gap at least 2, so a -1 left in a or g means
            // that out-pointer was not written.
            int a = -1;
            int d = -1;
            int g = -1;
            EXPECT_EQ(font->GetHeight(&a, &d, &g), ascent + descent + expectedGap);
            EXPECT_EQ(a, ascent);
            // GetHeight hands out the descent negated, while Descent() and GetHeightInfo give it
            // as a positive distance.
            EXPECT_EQ(d, -descent);
            EXPECT_EQ(g, expectedGap);
            // Null pointers still give the whole line height.
            EXPECT_EQ(font->GetHeight(nullptr, nullptr, nullptr), ascent + descent + expectedGap);
        }
    }
    EXPECT_TRUE(sawSmallGap) << "no face here has a gap of 0 or 1; the raise is untested";
    (void)sawLargeGap;
}

TEST_F(FontTest, ClearCachedValuesRescalesSizeAndWidth)
{
    // The rows with equal scales and a small delta are worked out from this 12, so a changed
    // system font height would make their expected values wrong.
    ASSERT_EQ(engine->GetSystemFontHeight(), 12);
    struct Case
    {
        int oldScale;
        int newScale;
        int delta;
        float size;
        float width;
        float expectedSize;
        float expectedWidth;
    };
    // Different scales multiply by new/old and ignore the delta: 1 to 3 with delta 5 turns 12 into
    // 36. Equal scales give (12 + delta) * scale whatever the old size, so 30 becomes 14, and 28
    // at scale 2; the width keeps its ratio, 9 * 14 / 12 = 10.5. Deltas of -100 and -500 change
    // nothing, while -99 still counts.
    const Case cases[] = {
        {1, 2, 0, 12, 0, 24, 0},          {1, 2, 0, 12, 9, 24, 18},   {2, 1, 0, 24, 18, 12, 9},
        {1, 3, 5, 12, 9, 36, 27},         {3, 2, 0, 12, 6, 8, 4},     {1, 1, 2, 12, 9, 14, 10.5f},
        {1, 1, 2, 30, 0, 14, 0},          {1, 1, 2, 9, 0, 14, 0},     {2, 2, 2, 12, 0, 28, 0},
        {1, 1, -99, 12, 9, -87, -65.25f}, {1, 1, -100, 12, 9, 12, 9}, {1, 1, -500, 40, 0, 40, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.oldScale << "->" << c.newScale << " delta " << c.delta
                                        << " size " << c.size);
        // Built directly with a null face, so the rescaling is checked on the numbers alone.
        PFont* font = new PFont("probe", 0, c.size, c.width, 0, nullptr, 0);
        font->ClearCachedValues(c.oldScale, c.newScale, c.delta);
        EXPECT_FLOAT_EQ(font->Size(), c.expectedSize);
        EXPECT_FLOAT_EQ(font->Width(), c.expectedWidth);
        font->Release();
    }
}

TEST_F(FontTest, ClearCachedValuesForgetsTheMetrics)
{
    // An odd size, so that no other holder shares this font.
    FontPtr font = Font("Roboto", 13.25f);
    ASSERT_NE(font, nullptr);
    // This read makes the font measure itself first; otherwise the rescale would have no old
    // metrics to forget.
    const int before = font->Ascent();
    font->ClearCachedValues(1, 2, 0);
    ASSERT_FLOAT_EQ(font->Size(), 26.5f);
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    engine->GetHeightInfo(font.get(), &ascent, &descent, &gap);
    EXPECT_GT(ascent, before);
    EXPECT_EQ(font->Ascent(), ascent);
    EXPECT_EQ(font->Descent(), descent);
}

TEST_F(FontTest, CodesForStyleFollowTheFixedOrder)
{
    struct Case
    {
        int style;
        const char* opening;
        const char* closing;
    };
    // Bits 0x10 and 0x40 have no code, so 0x7FF yields eight pairs from eleven bits. Closing codes
    // come in the same order as the opening ones, not reversed.
    const Case cases[] = {
        {0x1 | 0x4 | 0x100, "[b][m][u]", "[/b][/m][/u]"},
        {0x1 | 0x2, "[b][i]", "[/b][/i]"},
        {0x10 | 0x40, "", ""},
        {0, "", ""},
        {0x7FF, "[b][i][m][k][l][n][u][t]", "[/b][/i][/m][/k][/l][/n][/u][/t]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        // Filled beforehand to show that the results replace the old contents and are not
        // appended.
        PString opening("left over");
        PString closing("left over");
        PFont::GetCodesForStyle(c.style, opening, closing);
        EXPECT_EQ(opening, c.opening);
        EXPECT_EQ(closing, c.closing);
    }
}

TEST_F(FontTest, ReferenceCountSurvivesManyThreads)
{
    FontPtr font = Font("Roboto", 15.75f);
    ASSERT_NE(font, nullptr);
    const int before = font->ReferenceCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // Capturing by reference works because the threads are joined before font goes out of
        // scope.
        threads.emplace_back(
            [&font]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // The reference held by the test keeps the count above zero throughout, so
                    // none of the 160000 pairs can end the font. A lost update would show as a
                    // wrong final count.
                    font->Acquire();
                    font->Release();
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(font->ReferenceCount(), before);
    EXPECT_TRUE(font->TryAcquire());
    EXPECT_EQ(font->ReferenceCount(), before + 1);
    font->Release();
}

TEST_F(FontTest, LastReleaseLeavesTheCollection)
{
    const int before = engine->CountFontsInCollection();
    PFont* font = engine->GetFont("Roboto", 0x2, 31.5f, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(engine->CountFontsInCollection(), before + 1);
    // A second request with the same family, style and size returns the same object with one more
    // reference, so two Release calls are needed before the entry goes.
    EXPECT_EQ(engine->GetFont("Roboto", 0x2, 31.5f, 0), font);
    EXPECT_EQ(font->ReferenceCount(), 2);
    font->Release();
    EXPECT_EQ(engine->CountFontsInCollection(), before + 1);
    font->Release();
    EXPECT_EQ(engine->CountFontsInCollection(), before);
}

TEST_F(FontTest, MeasuringWhileTheEngineIsReservedAnswersZeroAndCachesNothing)
{
    FontPtr font = Font("Roboto", 19.5f);
    ASSERT_NE(font, nullptr);
    OtherThread other;
    engine->EngineLock()->AllowLockingForOneThread(other.Id());
    // Answers are stored and compared only after the reservation is lifted. This must be the
    // font's first measurement, since cached metrics would hide the refusal.
    const int reservedAscent = font->Ascent();
    int gap = -1;
    const int reservedHeight = font->GetHeight(nullptr, nullptr, &gap);
    // Passing 0 ends the reservation, so this thread can measure again below.
    engine->EngineLock()->AllowLockingForOneThread(0);

    EXPECT_EQ(reservedAscent, 0);
    EXPECT_EQ(reservedHeight, 0);
    // The raise to 2 does not apply to a refused measurement: the gap is 0 like the rest.
    EXPECT_EQ(gap, 0);
    // Measured now, not the zero from before.
    EXPECT_GT(font->Ascent(), 0);
    EXPECT_GT(font->GetHeight(nullptr, nullptr, nullptr), font->Ascent());
}

} // namespace
