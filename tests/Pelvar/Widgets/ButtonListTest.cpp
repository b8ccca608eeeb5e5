// The button row: which items are drawn and which one stands for the rest
// when the height runs out, the colours of its states, and the hit test.
#include "../../RenderingKit/TextTestSupport.h"

#include "ButtonList.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kBackground = 0xFF204060;
constexpr float kX0 = 10;
constexpr float kY0 = 5;
constexpr int kW = 100;
constexpr int kH = 20;
constexpr int kS = 2;

class ButtonListTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }

    PBufferWindow* Blank()
    {
        bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, 160, 140), 4);
        p_bufferfill_rectangle(bitmap.get(), PRect(0, 0, 160, 140), 0, kBackground);
        return bitmap.get();
    }
    uint32_t At(float x, float y) const { return bitmap->GetPixel(x, y); }
    // Where no label reaches: the right end of a button's body.
    uint32_t Body(int row) const { return At(kX0 + kW - 4, kY0 + row * (kH + kS) + kH - 3); }

    // Whether the inside of a button is its fill with the label drawn at
    // (x0 + 2, top + 1), cut at the button's right edge.
    bool InsideMatches(int row, const char* text, uint32_t textColour, uint32_t fill) const
    {
        PBufferWindow expected(PRect(0, 0, 160, 140), 4);
        const float top = kY0 + row * (kH + kS);
        p_bufferfill_rectangle(&expected, PRect(kX0 + 1, top + 1, kX0 + kW - 1, top + kH - 1), 0,
                               fill);
        expected.clip.right = kX0 + kW;
        PText2 label(text, nullptr, textColour);
        label.Render(&expected, PPoint(kX0 + 2, top + 1));
        int differing = 0;
        for (int y = int(top) + 1; y < int(top) + kH - 1; y++)
            for (int x = int(kX0) + 1; x < int(kX0) + kW - 1; x++)
                differing += At(x, y) != expected.GetPixel(x, y);
        return differing == 0;
    }

    std::unique_ptr<PBufferWindow> bitmap;
    char names[5][8] = {"Bass", "Drums", "Keys", "Lead", "Pad"};
};

// The outline is black at alpha 0x40 over the background.
uint32_t Outlined(uint32_t under)
{
    PBufferWindow pixel(PRect(0, 0, 1, 1), 4);
    p_bufferfill_rectangle(&pixel, PRect(0, 0, 1, 1), 0, under);
    p_bufferfill_rectangle(&pixel, PRect(0, 0, 1, 1), 1, 0x40000000);
    return pixel.GetPixel(0, 0);
}

TEST_F(ButtonListTest, TheLastButtonThatFitsStandsForTheRest)
{
    ButtonList list(kW, kH, kS);
    for (int i = 0; i < 5; i++)
        list.AddItem(names[i], &names[i], 0xFF00A000u + unsigned(i), false, false);
    list.Render(Blank(), PPoint(kX0, kY0), 70);
    EXPECT_EQ(list.CurrentHeight(), 70.0f);
    // 0 and 1 drawn, 2 ends at 64 but a fourth would end at 86.
    EXPECT_EQ(list.MoreIndex(), 2);
    EXPECT_TRUE(list.IsIndexTheMoreButton(2));
    EXPECT_FALSE(list.IsIndexTheMoreButton(1));
    EXPECT_EQ(Body(0), 0xFF00A000u);
    EXPECT_EQ(Body(1), 0xFF00A001u);
    EXPECT_EQ(Body(2), 0xFFAAAAAAu);
    EXPECT_EQ(Body(3), kBackground);
    // One-point edges, the corners left out.
    EXPECT_EQ(At(kX0, kY0 + 5), Outlined(kBackground));
    EXPECT_EQ(At(kX0 + 50, kY0), Outlined(kBackground));
    EXPECT_EQ(At(kX0 + kW - 1, kY0 + 5), Outlined(kBackground));
    EXPECT_EQ(At(kX0 + 50, kY0 + kH - 1), Outlined(kBackground));
    EXPECT_EQ(At(kX0, kY0), kBackground);
    EXPECT_EQ(At(kX0 + kW - 1, kY0 + kH - 1), kBackground);

    // The more button's label counts the items from it to the end, in white.
    EXPECT_TRUE(InsideMatches(2, "3 more tracks...", 0xFFFFFFFF, 0xFFAAAAAA));
    EXPECT_TRUE(InsideMatches(1, "Drums", 0xFF000000, 0xFF00A001u));

    // Room for all: no more button, all five drawn.
    list.Render(Blank(), PPoint(kX0, kY0), 5 * kH + 4 * kS);
    EXPECT_EQ(list.MoreIndex(), -1);
    EXPECT_EQ(Body(4), 0xFF00A004u);
    // Room for none: nothing drawn.
    list.Render(Blank(), PPoint(kX0, kY0), kH - 1);
    EXPECT_EQ(list.MoreIndex(), -1);
    EXPECT_EQ(Body(0), kBackground);
}

TEST_F(ButtonListTest, StatesAndColourPointers)
{
    ButtonList list(kW, kH, kS);
    uint32_t live = 0xFF112233;
    list.AddItem(names[0], nullptr, 0xFF00A000u, true, true);  // selected, disabled
    list.AddItem(names[1], nullptr, &live, false, false);      // read at every Render
    list.AddItem(names[2], nullptr, 0xFFE0E0E0u, true, false); // selected
    PBufferWindow* window = Blank();
    const PRect clip = window->clip;
    list.Render(window, PPoint(kX0, kY0), 200);
    EXPECT_EQ(window->clip, clip);
    EXPECT_EQ(Body(0), 0xFF000000u);
    EXPECT_EQ(Body(1), 0xFF112233u);
    EXPECT_EQ(Body(2), 0xFF000000u);
    // Labels: grey when disabled (even when selected), white when selected.
    EXPECT_TRUE(InsideMatches(0, "Bass", 0xFF9B9B9B, 0xFF000000));
    EXPECT_TRUE(InsideMatches(1, "Drums", 0xFF000000, 0xFF112233));
    EXPECT_TRUE(InsideMatches(2, "Keys", 0xFFFFFFFF, 0xFF000000));

    live = 0xFF445566;
    list.SelectItem(0, false);
    list.DeselectAll();
    EXPECT_FALSE(list.IsSelected(2));
    list.Render(Blank(), PPoint(kX0, kY0), 200);
    EXPECT_EQ(Body(0), 0xFF00A000u);
    EXPECT_EQ(Body(1), 0xFF445566u);
    EXPECT_EQ(Body(2), 0xFFE0E0E0u);

    list.SelectItem(1, true);
    list.SelectItem(7, true); // out of range: nothing
    EXPECT_TRUE(list.IsSelected(1));
    EXPECT_FALSE(list.IsSelected(-1));
    list.Reset();
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.ItemAt(0), nullptr);
}

TEST_F(ButtonListTest, HitTestUsesTruncatedRowsAndTheButtonWidth)
{
    ButtonList list(kW, kH, kS);
    for (int i = 0; i < 3; i++)
        list.AddItem(names[i], &names[i], 0xFF00A000u, false, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        float x;
        float y;
        int item;     // FindItem
        int dataItem; // FindItemData, which ignores x
    };
    const Row rows[] = {
        {5, 0, 0, 0},       {5, 19.9f, 0, 0},    {5, 20, -1, -1},  // spacing
        {5, 21.5f, -1, -1}, {5, 22, 1, 1},       {5, 70, -1, -1},  // below the last
        {5, -0.5f, 0, 0},   {5, -3, -1, -1},     {-500, 5, 0, 0},  // no lower bound on x
        {99.9f, 5, 0, 0},   {100, 5, -1, 0},     {5, nan, -1, -1}, // NaN hits nothing
        {5, 1e30f, -1, -1}, {5, -1e30f, -1, -1}, {nan, 5, -1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(list.FindItem(PPoint(row.x, row.y)), row.item);
        EXPECT_EQ(list.FindItemData(PPoint(row.x, row.y)),
                  row.dataItem >= 0 ? static_cast<void*>(&names[row.dataItem]) : nullptr);
    }
    EXPECT_EQ(list.FindItemData(1), &names[1]);
    EXPECT_EQ(list.FindItemData(3), nullptr);
    // A new size moves the rows: 10 high with spacing 2.
    list.SetButtonSize(50, 10);
    EXPECT_EQ(list.FindItem(PPoint(5, 12)), 1);
    EXPECT_EQ(list.FindItem(PPoint(60, 12)), -1);

    // Buttons without height or spacing hit nothing instead of dividing by 0.
    ButtonList flat(kW, 0, 0);
    flat.AddItem(names[0], nullptr, 0u, false, false);
    EXPECT_EQ(flat.FindItem(PPoint(5, 0)), -1);
    flat.Render(Blank(), PPoint(kX0, kY0), 50);
}

TEST_F(ButtonListTest, LabelsStayInsideTheirButtonAndTheOwnersClip)
{
    // A long label, one that is not UTF-8, and an owner clip narrower than
    // the button: nothing lands to the right of either edge.
    std::string longLabel(5000, 'M');
    char invalid[] = "\xC3\x28\xFF\xFE\xE2\x82";
    ButtonList list(40, kH, kS);
    list.AddItem(longLabel.data(), nullptr, 0xFFFFFFFFu, false, false);
    list.AddItem(invalid, nullptr, 0xFFFFFFFFu, false, false);
    PBufferWindow* window = Blank();
    list.Render(window, PPoint(kX0, kY0), 200);
    for (int y = 0; y < 140; y++)
        for (int x = int(kX0) + 40; x < 160; x++)
            ASSERT_EQ(At(x, y), kBackground) << x << "," << y;
    window = Blank();
    window->clip.right = kX0 + 20;
    list.Render(window, PPoint(kX0, kY0), 200);
    EXPECT_EQ(window->clip.right, kX0 + 20);
    for (int y = 0; y < 140; y++)
        for (int x = int(kX0) + 20; x < 160; x++)
            ASSERT_EQ(At(x, y), kBackground) << x << "," << y;
}

} // namespace
