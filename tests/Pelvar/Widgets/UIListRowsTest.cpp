// The text, image and check-box rows: line metrics against FreeType's own
// Roboto metrics, one- and two-line and two-column rows, help only for
// cut-off text, stripes, image rows (owned and copied pictures, the drag
// image and its grab offset), check-box rows, and names that are not UTF-8.
#include "ListSelectionTestSupport.h"

#include "PColorSpace.h"
#include "PMessage.h"
#include "PText2.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIImageItem.h"
#include "UIKitWindow.h"
#include "UIStringItem.h"
#include "UIWindowBase.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace listtest;
using cantivo_test::FontPtr;

namespace
{

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00C000;

bool Dark(uint32_t p)
{
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return p != kWhite && r == g && g == b;
}
bool Reddish(uint32_t p)
{
    return int((p >> 16) & 0xFF) - int((p >> 8) & 0xFF) > 40;
}
bool Greenish(uint32_t p)
{
    return int((p >> 8) & 0xFF) - int((p >> 16) & 0xFF) > 40;
}

// The bounding box of the pixels that match.
PRect InkBox(const PBufferWindow& bitmap, const std::function<bool(uint32_t)>& match)
{
    PRect box(1e9f, 1e9f, -1e9f, -1e9f);
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            if (match(bitmap.GetPixel(x, y)))
                box = PRect(std::min(box.left, float(x)), std::min(box.top, float(y)),
                            std::max(box.right, float(x + 1)), std::max(box.bottom, float(y + 1)));
    return box;
}

// Where a text drawn by itself at the point leaves ink, on white, in the
// colour and by the test the row's drawing is looked at with.
PRect ReferenceInk(const char* text, PFont* font, PPoint at, uint32_t colour = kBlack,
                   const std::function<bool(uint32_t)>& match = Dark)
{
    PBufferWindow bitmap(PRect(0, 0, 400, 200), 4);
    p_bufferfill_rectangle(&bitmap, bitmap.FrameRectangle(), 0, kWhite);
    PText2 reference(text, font, colour);
    reference.Render(&bitmap, at);
    return InkBox(bitmap, match);
}

// A picture over malloc'ed memory that the bitmap does not free.
PBufferWindow* Picture(int width, int height, uint32_t colour)
{
    auto* pixels = static_cast<uint32_t*>(std::malloc(size_t(width) * height * 4));
    for (int i = 0; i < width * height; i++)
        pixels[i] = colour;
    return new PBufferWindow(PRect(0, 0, float(width), float(height)), 4, pixels);
}

void FreePicture(PBufferWindow* picture)
{
    std::free(picture->pixels);
    delete picture;
}

int FontLineHeight(PFont* font)
{
    return font->GetHeight(nullptr, nullptr, nullptr);
}

class Rows : public ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        MakeList(0);
        list->SetOffsets(12, 10, 2);
    }

    // The row drawn alone into a white bitmap of the window's size.
    PBufferWindow* Draw(UIListItem* row)
    {
        m_bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, 200, 200), 4);
        p_bufferfill_rectangle(m_bitmap.get(), m_bitmap->FrameRectangle(), 0, kWhite);
        row->Render(m_bitmap.get());
        return m_bitmap.get();
    }

    float Top(PFont* font) { return std::floor(0.2f * float(FontLineHeight(font))) + 1; }

    std::unique_ptr<PBufferWindow> m_bitmap;
};

} // namespace

// ---- Line metrics ----

// The row's height and text top come from the font's line height, which
// the font engine takes from FreeType's size metrics (its leading at least
// two pixels): checked here against FreeType itself.
TEST_F(Rows, LineMetricsFollowFreeTypesRobotoMetrics)
{
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, CANTIVO_ROBOTO_FILE, 0, &face), 0);
    PFontEngine* engine = PFontEngine::Default();
    for (float size : {0.0f, 20.0f, 31.0f})
    {
        SCOPED_TRACE(size);
        FontPtr font(engine->GetFont("Roboto", 0, size));
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(font->Size() * 64), 72, 72), 0);
        const FT_Size_Metrics& m = face->size->metrics;
        const int ascent = int(m.ascender >> 6);
        const int descent = -int(m.descender >> 6);
        int gap = int(m.height >> 6) - ascent - descent;
        if (gap <= 1)
            gap = 2;
        const int g = ascent + descent + gap;

        UIStringItem row("Hxg", font.get());
        row.CalculatePreferredSize();
        int h = 0;
        row.TextObject()->GetTransformedExtents(nullptr, &h);
        float pw = 0, ph = 0;
        row.GetPreferredSize(&pw, &ph);
        EXPECT_EQ(ph, std::floor(0.4f * g) + h + 1);
        EXPECT_EQ(row.TextTop(), std::floor(0.2f * g) + 1);
        EXPECT_EQ(pw, float(row.TextObject()->Width())) << "outside a list: the text's width";
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        row.GetSizeLimits(&minW, &maxW, &minH, &maxH);
        EXPECT_EQ(minH, ph);
        EXPECT_EQ(minW, pw);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// ---- Text rows ----

TEST_F(Rows, TheListsTextRowFormAddsAStringItem)
{
    UIStringItem* row = list->AddItem("Bravo");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(list->ItemAt(0), row);
    EXPECT_EQ(row->List(), list);
    EXPECT_STREQ(row->Text(), "Bravo");
    UIStringItem* child = list->AddItem("Charlie", -1, row);
    EXPECT_EQ(child->ParentItem(), row);
    EXPECT_EQ(child->OutlineLevel(), 1);
    // In a list a row is as wide as the list's data.
    list->RecalculateList(true);
    row->CalculatePreferredSize();
    float pw = 0, ph = 0;
    row->GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, list->DataRectangle().Width());
}

// SetText2: offset 0 stacks the second line (overlapping the first line's
// bottom margin by 6), a positive offset puts it to the right, a negative
// one puts it first with the first text that far right. Ink positions are
// compared with the texts drawn alone where they belong.
TEST_F(Rows, SecondTextPlacement)
{
    FontPtr small(PFontEngine::Default()->GetFont("Roboto", 0, 11));
    struct Case
    {
        float offset;
        float firstDx, secondDx;
        bool stacked;
    };
    for (const Case& c : {Case{0, 0, 0, true}, Case{90, 0, 90, false}, Case{-60, 60, 0, false}})
    {
        SCOPED_TRACE(c.offset);
        list->MakeEmpty();
        auto* row = new UIStringItem("First");
        row->SetText2(c.offset, "Second", small.get());
        list->AddItem(row);
        row->SetColors(kBlack, kBlack);
        row->SetColors2ndLine(kRed, 0);
        row->SetBackgroundColors(kWhite, kWhite);
        list->RecalculateList(true);

        PFont* font = row->TextObject()->Font();
        const float l1 = std::floor(0.4f * FontLineHeight(font)) + row->TextObject()->Height() + 1;
        const float l2 =
            std::floor(0.4f * FontLineHeight(small.get())) + row->SecondTextObject()->Height() + 1;
        float pw = 0, ph = 0;
        row->CalculatePreferredSize();
        row->GetPreferredSize(&pw, &ph);
        EXPECT_EQ(row->Frame().Height(), ph);
        const float top2 = c.stacked ? l1 + Top(small.get()) - 6 : Top(small.get());
        EXPECT_EQ(ph, c.stacked ? l1 + l2 - 6 : std::max(l1, l2));
        EXPECT_EQ(row->SecondTextTop(), top2);

        const PRect f = row->Frame();
        const float x = 12; // xOffset at level 0
        PBufferWindow* bitmap = Draw(row);
        EXPECT_EQ(InkBox(*bitmap, Dark),
                  ReferenceInk("First", font, PPoint(f.left + x + c.firstDx, f.top + Top(font))));
        PRect red = InkBox(*bitmap, Reddish);
        PRect expected = ReferenceInk("Second", small.get(),
                                      PPoint(f.left + x + c.secondDx, f.top + top2), kRed, Reddish);
        EXPECT_EQ(red, expected);
    }
}

// Outside a list the preferred width follows the placement of the texts.
TEST_F(Rows, SecondTextWidthOutsideAList)
{
    struct Case
    {
        float offset;
        std::function<float(float, float)> width;
    };
    const Case cases[] = {
        {0, [](float w1, float w2) { return std::max(w1, w2); }},
        {70, [](float, float w2) { return 70 + w2; }},
        {-40, [](float w1, float) { return w1 + 40; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        UIStringItem row("A", nullptr);
        row.SetText2(c.offset, "A much longer second text", nullptr);
        row.CalculatePreferredSize();
        float pw = 0, ph = 0;
        row.GetPreferredSize(&pw, &ph);
        EXPECT_EQ(
            pw, c.width(float(row.TextObject()->Width()), float(row.SecondTextObject()->Width())));
    }
}

TEST_F(Rows, SettersKeepWhatTheyShouldKeep)
{
    FontPtr big(PFontEngine::Default()->GetFont("Roboto", 0, 24));
    UIStringItem* row = list->AddItem("Apple");
    // A second SetText2 changes only the string.
    row->SetText2(0, "one", big.get());
    // Added to a row already in a list, the second line still goes under
    // the first (its top follows the texts even though the row keeps its
    // size).
    const float l1 = std::floor(0.4f * FontLineHeight(row->TextObject()->Font())) +
                     row->TextObject()->Height() + 1;
    EXPECT_EQ(row->SecondTextTop(), l1 + Top(big.get()) - 6);
    row->SetText2(0, "two", nullptr);
    EXPECT_EQ(row->SecondTextObject()->Font(), big.get());
    EXPECT_STREQ(row->SecondTextObject()->Text(), "two");
    // SetText changes the display but not what the filter matches.
    row->SetText("Pear");
    EXPECT_STREQ(row->Text(), "Pear");
    EXPECT_FALSE(row->IsFilteredOut("apple"));
    EXPECT_TRUE(row->IsFilteredOut("pear"));

    // SetColors2ndLine(0, c) keeps the normal second colour.
    row->SetText2(100, "Second", nullptr);
    row->SetColors(kRed, kBlack);
    row->SetColors2ndLine(0, kGreen);
    row->SetBackgroundColors(kWhite, kWhite);
    list->RecalculateList(true);
    // Whether the second text (right of x = 112) shows in the colour.
    auto secondInk = [&](const std::function<bool(uint32_t)>& match)
    {
        PBufferWindow* bitmap = Draw(row);
        for (int y = 0; y < bitmap->height; y++)
            for (int x = 112; x < bitmap->width; x++)
                if (match(bitmap->GetPixel(x, y)))
                    return true;
        return false;
    };
    EXPECT_TRUE(secondInk(Reddish));
    EXPECT_TRUE(InkBox(*Draw(row), Reddish).left < 112) << "the first text is red too";
    row->Select();
    EXPECT_TRUE(secondInk(Greenish));
    EXPECT_FALSE(InkBox(*Draw(row), Reddish).IsValid());
}

// A row with UI_ALLOW_H_RESIZE takes its text's width; one that is not in a
// list does so too and does not reach for a list.
TEST_F(Rows, TextSettersResizeRowsThatAllowIt)
{
    UIStringItem loose("A", nullptr);
    loose.SetFlags(loose.Flags() | UI_ALLOW_H_RESIZE);
    loose.SetText("A longer text");
    EXPECT_EQ(loose.Frame().Width(), float(loose.TextObject()->Width()));

    UIStringItem* row = list->AddItem("B");
    list->RecalculateList(true);
    const float height = row->Frame().Height();
    row->SetFlags(row->Flags() | UI_ALLOW_V_RESIZE);
    row->SetText("C");
    EXPECT_EQ(row->Frame().Height(), float(row->TextObject()->Height()));
    EXPECT_NE(row->Frame().Height(), height);
}

// A text row explains itself only when its text is cut off.
TEST_F(Rows, HelpOnlyForCutOffText)
{
    UIStringItem* fits = list->AddItem("Short");
    UIStringItem* cut = list->AddItem("A name far too long to fit into a list of this width");
    auto* element = new UIStringAndElementItem(
        "Another name far too long to fit into a list of this width", nullptr, kBlack);
    list->AddItem(element);
    list->RecalculateList(true);
    fits->SetHelpText("stale help");
    fits->HelpWillShow(fits->Frame().LeftTop());
    EXPECT_EQ(fits->HelpText(), nullptr);
    cut->HelpWillShow(cut->Frame().LeftTop());
    EXPECT_STREQ(cut->HelpText(), cut->Text());
    element->HelpWillShow(element->Frame().LeftTop());
    EXPECT_STREQ(element->HelpText(), element->Text());

    // Through the window's help search: the row carries the help flag.
    EXPECT_EQ(w->window->FindElementForHelpText(cut->Frame().LeftTop() + PPoint(5, 5)), cut);

    // A plain row's help is plain too, an own row's keeps its markup.
    EXPECT_FALSE(cut->IsHelpTextPlain());
    UIStringItem* name = list->AddPlainItem("[b]A file name far too long to fit into a list[/b]");
    list->RecalculateList(true);
    name->HelpWillShow(name->Frame().LeftTop());
    EXPECT_STREQ(name->HelpText(), name->Text());
    EXPECT_TRUE(name->IsHelpTextPlain());
}

// Every second visible row of a striped list blends its background with
// grey; a selected row keeps the plain selected colour.
TEST_F(Rows, StripedRows)
{
    list->SetListFlags(UI_LIST_STRIPES);
    std::vector<UIStringItem*> rows;
    for (const char* name : {"R0", "R1", "R2"})
    {
        rows.push_back(list->AddItem(name));
        rows.back()->SetBackgroundColors(0xFF4080C0, 0xFF202020);
    }
    list->RecalculateList(true);
    const uint32_t blended = OverlayColor(0xFF4080C0, 0x20808080);
    auto background = [&](UIStringItem* row)
    { return Draw(row)->GetPixel(195, int(row->Frame().top) + 2); };
    EXPECT_EQ(background(rows[0]), 0xFF4080C0u);
    EXPECT_EQ(background(rows[1]), blended);
    EXPECT_EQ(background(rows[2]), 0xFF4080C0u);
    rows[1]->Select();
    EXPECT_EQ(background(rows[1]), 0xFF202020u);
}

TEST_F(Rows, TextAndElementRow)
{
    auto* row = new UIStringAndElementItem("Caption", nullptr, kBlack);
    list->AddItem(row);
    auto* element = new windowtest::Paint(PRect(0, 0, 50, 30), 0xFF00FF00, "el", nullptr);
    element->SetSizeLimits(50, 50, 30, 30);
    row->AssignElement(element, false, 0.25f);
    EXPECT_EQ(element->Parent(), row);
    EXPECT_FALSE(row->AssignedFlag());
    EXPECT_EQ(row->AssignedValue(), 0.25f);
    list->RecalculateList(true);
    row->CalculatePreferredSize();
    const float line = row->TextLineHeight();
    EXPECT_EQ(line, std::floor(0.4f * FontLineHeight(row->TextObject()->Font())) +
                        row->TextObject()->Height() + 1);
    float pw = 0, ph = 0;
    row->GetPreferredSize(&pw, &ph);
    EXPECT_EQ(ph, line + 30);
    EXPECT_EQ(element->Frame().LeftTop(), row->Frame().LeftTop() + PPoint(12, line));
    // Only text rows of the standard kind carry a filter text.
    EXPECT_TRUE(row->IsFilteredOut("cap"));
    row->AssignElement(nullptr, true, -1);
    EXPECT_EQ(element->Parent(), row) << "an assigned element stays a child";
}

// Column below 1 stacks the texts (the second line taken as high as the
// first); otherwise the second text sits that far right on the first line.
TEST_F(Rows, DoubleStringRows)
{
    for (float column : {0.5f, 120.0f})
    {
        SCOPED_TRACE(column);
        list->MakeEmpty();
        auto* row = new UIDoubleStringItem("Left", "Right", column);
        list->AddItem(row);
        row->SetColors(kBlack, kRed, kGreen);
        row->SetBackgroundColors(0, 0);
        list->RecalculateList(true);
        PFont* font = row->TextObject()->Font();
        const int h1 = row->TextObject()->Height();
        const float l1 = std::floor(0.4f * FontLineHeight(font)) + h1 + 1;
        float pw = 0, ph = 0;
        row->CalculatePreferredSize();
        row->GetPreferredSize(&pw, &ph);
        EXPECT_EQ(ph, column < 1 ? l1 + h1 : l1);
        EXPECT_EQ(row->Frame().Height(), ph);
        const PRect f = row->Frame();
        const PPoint second = column < 1 ? PPoint(f.left + 12, f.top + l1 - 2)
                                         : PPoint(f.left + 12 + 120, f.top + Top(font));
        PBufferWindow* bitmap = Draw(row);
        EXPECT_EQ(InkBox(*bitmap, Reddish), ReferenceInk("Right", font, second, kRed, Reddish));
        // Background 0: what was there shows through (here white).
        EXPECT_EQ(bitmap->GetPixel(195, int(f.top) + 1), kWhite);
        row->Select();
        EXPECT_EQ(Draw(row)->GetPixel(195, int(f.top) + 1), kWhite);
        EXPECT_TRUE(row->IsFilteredOut("left"));
    }
}

// ---- Image rows ----

TEST_F(Rows, ImageRowHeightAndPicturePlacement)
{
    // The text line alone.
    auto* plain = new UIImageItem("Text", nullptr, false, 0);
    list->AddItem(plain);
    float pw = 0, line = 0;
    plain->CalculatePreferredSize();
    plain->GetPreferredSize(&pw, &line);
    EXPECT_EQ(line, std::floor(0.4f * FontLineHeight(plain->TextObject()->Font())) +
                        plain->TextObject()->Height() + 1);
    ASSERT_GT(line, 12);

    struct Case
    {
        int pictureHeight;
        float alignment;
        float rowHeight, pictureTop;
    };
    const int shorter = int(line) - 10;
    const Case cases[] = {
        {32, 0.5f, 34, 1},         // taller picture: row = picture + 2
        {shorter, 1.0f, line, 10}, // row 10 taller than the picture
        {shorter, 0.0f, line, 1},  // at least one point down
        {shorter, 0.5f, line, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.pictureHeight) + " at " + std::to_string(c.alignment));
        list->MakeEmpty();
        auto* row = new UIImageItem("Text", Picture(16, c.pictureHeight, kRed), true, c.alignment);
        list->AddItem(row);
        list->RecalculateList(true);
        EXPECT_EQ(row->Frame().Height(), c.rowHeight);
        const PRect red = InkBox(*Draw(row), [](uint32_t p) { return p == kRed; });
        EXPECT_EQ(red, PRect(12, row->Frame().top + c.pictureTop, 28,
                             row->Frame().top + c.pictureTop + float(c.pictureHeight)));
    }
}

// The text starts the picture's width + 10 right of the picture; selection
// switches the text colour each time.
TEST_F(Rows, ImageRowTextAndSelectionColours)
{
    auto* row = new UIImageItem("Label", Picture(16, 16, kRed), true, 0.5f);
    list->AddItem(row);
    row->SetColors(kBlack, kGreen, kWhite, kWhite);
    list->RecalculateList(true);
    const PRect f = row->Frame();
    PBufferWindow* bitmap = Draw(row);
    EXPECT_EQ(InkBox(*bitmap, Dark),
              ReferenceInk("Label", row->TextObject()->Font(),
                           PPoint(f.left + 12 + 26, f.top + row->TextTop())));
    auto shows = [&](const std::function<bool(uint32_t)>& match)
    { return InkBox(*Draw(row), match).IsValid(); };
    for (int i = 0; i < 2; i++)
    {
        row->Select();
        EXPECT_TRUE(shows(Greenish));
        EXPECT_FALSE(shows(Dark));
        row->Deselect();
        EXPECT_TRUE(shows(Dark));
        EXPECT_FALSE(shows(Greenish));
    }
}

// Pressing on the picture grabs it where it was pressed; pressing on the
// text grabs its centre. The drag image is a view of the picture.
TEST_F(Rows, ImageRowDragBitmapAndGrabOffset)
{
    PBufferWindow* picture = Picture(16, 16, kRed);
    auto* row = new UIImageItem("Label", picture, true, 0);
    list->AddItem(row);
    list->RecalculateList(true);
    const PPoint corner = row->Frame().LeftTop() + PPoint(12, 1);
    struct Case
    {
        PPoint press;
        PPoint grab;
    };
    for (const Case& c :
         {Case{corner + PPoint(5, 3), PPoint(5, 3)}, Case{corner + PPoint(60, 3), PPoint(8, 8)}})
    {
        PBufferWindow image(PRect(0, 0, 200, 20), 4, nullptr);
        bool freePixels = true;
        PPoint grab(-1, -1);
        row->PrepareDragBitmap(&image, &freePixels, &grab, c.press);
        EXPECT_EQ(grab, c.grab);
        EXPECT_FALSE(freePixels);
        EXPECT_EQ(image.pixels, picture->pixels);
        EXPECT_EQ(image.width, 16);
        EXPECT_FALSE(image.ownsPixels);
    }
    // Without a picture the default image is left to the drag.
    UIImageItem bare("Label", nullptr, false, 0);
    PBufferWindow image(PRect(0, 0, 200, 20), 4, nullptr);
    bool freePixels = false;
    PPoint grab(3, 4);
    bare.PrepareDragBitmap(&image, &freePixels, &grab, PPoint(0, 0));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(grab, PPoint(3, 4));
}

// Through a real drag the picture is what is dragged, and the window's
// treatment of the image leaves the row's own picture untouched.
TEST_F(Rows, DraggingAnImageRowShowsItsPicture)
{
    list->SetListFlags(UI_LIST_DRAG_ROWS);
    PBufferWindow* picture = Picture(16, 16, kRed);
    auto* row = new UIImageItem("Label", picture, true, 0);
    list->AddItem(row);
    list->RecalculateList(true);
    const PPoint p = row->Frame().LeftTop() + PPoint(20, 5);
    w->backend->UseVirtualClock(1000000);
    w->backend->SetMouse(p, p, 1);
    w->backend->ScriptPointer(
        {UIPointerEvent{1010000, p + PPoint(30, 0), 1, UIPointerEvent::kStateOnly}});
    w->window->HandleMouseDown(int(p.x), int(p.y), 0, 1, 1);
    if (w->backend->IsNativeDragOpen())
        w->backend->EndNativeDrag();
    const UIKitDragImage image = CustomVisageApplicationWindow::DragImage();
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.pixels[8 * 16 + 8], kRed);
    for (int i = 0; i < 16 * 16; i++)
        ASSERT_EQ(picture->GetPixel(i % 16, i / 16), kRed) << i;
    EXPECT_EQ(w->window->OutgoingDragMessage()->FindPointer("itemptr"), row);
}

// The row owns what it is given to own and copies what it is lent (ASan
// checks the freeing and any use of freed pictures).
TEST_F(Rows, OwnedAndCopiedPictures)
{
    auto* row = new UIImageItem(nullptr, Picture(8, 8, kRed), true, 0);
    list->AddItem(row);
    EXPECT_STREQ(row->Text(), "");

    // Lent: the caller frees its picture at once; the row draws its copy.
    PBufferWindow* lent = Picture(8, 8, kGreen);
    row->SetImage(lent, false, 0.5f);
    bool owned = false;
    float alignment = 0;
    PBufferWindow* kept = row->Image(&owned, &alignment);
    EXPECT_NE(kept, lent);
    EXPECT_TRUE(owned);
    EXPECT_EQ(alignment, 0.5f);
    FreePicture(lent);
    list->RecalculateList(true);
    EXPECT_TRUE(InkBox(*Draw(row), [](uint32_t p) { return p == kGreen; }).IsValid());

    // Handing the row its own picture again keeps it alive.
    row->SetImage(kept, true, 0);
    EXPECT_EQ(row->Image(nullptr, nullptr), kept);
    EXPECT_TRUE(InkBox(*Draw(row), [](uint32_t p) { return p == kGreen; }).IsValid());
    row->SetImage(kept, false, 0);
    EXPECT_NE(row->Image(nullptr, nullptr), kept);
    EXPECT_TRUE(InkBox(*Draw(row), [](uint32_t p) { return p == kGreen; }).IsValid());

    // A picture the row does not own outlives it.
    PBufferWindow* shared = Picture(4, 4, kRed);
    delete new UIImageItem("x", shared, false, 0);
    EXPECT_EQ(shared->GetPixel(0, 0), kRed);
    FreePicture(shared);
}

// ---- Check-box rows ----

TEST_F(Rows, CheckBoxRowsPlaceBoxButtonAndText)
{
    PFontEngine* engine = PFontEngine::Default();
    float textOffset = 0;
    const float b = engine->GetStandardButtonHeight(&textOffset, nullptr);
    struct Case
    {
        bool box, button;
    };
    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, false}})
    {
        SCOPED_TRACE(std::string(c.box ? "box " : "") + (c.button ? "button" : ""));
        list->MakeEmpty();
        auto* box = c.box ? new UICheckBox("", 0x61626364u) : nullptr;
        auto* button = c.button ? new UIButton("Go", 0x65666768u) : nullptr;
        auto* row = new UIStringCheckBoxItem("Option", box, button);
        list->AddItem(row);
        row->SetColors(kBlack, kBlack, kWhite, kWhite);
        list->RecalculateList(true);
        EXPECT_GE(row->Frame().Height(), b) << "never shorter than a standard button";
        EXPECT_EQ(row->TextTop(), textOffset);
        float buttonWidth = 0, h = 0;
        if (button != nullptr)
            button->GetPreferredSize(&buttonWidth, &h);
        const float x = 12 + (c.box ? b : 0) + buttonWidth;
        const PRect f = row->Frame();
        PBufferWindow bitmap(PRect(0, 0, 200, 200), 4);
        p_bufferfill_rectangle(&bitmap, bitmap.FrameRectangle(), 0, kWhite);
        row->Render(&bitmap);
        EXPECT_EQ(InkBox(bitmap, Dark), ReferenceInk("Option", row->TextObject()->Font(),
                                                     PPoint(f.left + x, f.top + textOffset)));
        if (box != nullptr)
        {
            EXPECT_EQ(box->Parent(), row);
            EXPECT_EQ(box->Frame().LeftTop(), PPoint(12, f.top));
        }
        if (button != nullptr)
        {
            EXPECT_EQ(button->Frame().LeftTop(), PPoint(12 + b, f.top));
        }
        EXPECT_EQ(row->GetEndOfStringOffset(), float(row->TextObject()->Width()) + 2 * b + 10);
    }
}

// ---- Bad input ----

// Names that are not UTF-8 are measured, drawn, filtered and shown as help
// without reading past their end (the sanitizer build checks).
TEST_F(Rows, NamesThatAreNotUtf8)
{
    const char* names[] = {"\xff\xfe",          "abc\xc3",      "\xe2\x82",
                           "\x80\x80\x80 tail", "\xf0\x9f\x98", "ok\xed\xa0\x80"};
    for (const char* name : names)
    {
        UIStringItem* row = list->AddItem(name);
        ASSERT_NE(row, nullptr);
        row->SetText2(10, name, nullptr);
        row->HelpWillShow(PPoint(0, 0));
        EXPECT_FALSE(row->IsFilteredOut(name));
        list->AddItem(new UIImageItem(name, nullptr, false, 0));
        list->AddItem(new UIDoubleStringItem(name, name, 0));
    }
    list->FilteringChanged("\xc3");
    list->FilteringChanged("");
    list->RecalculateList(true);
    for (int i = 0; i < list->CountItems(); i++)
        Draw(list->ItemAt(i));
    EXPECT_EQ(list->CountItems(), 18);
}
