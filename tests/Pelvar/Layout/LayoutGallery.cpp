// cantivo-gallery: every decoration and layout element in one window, for
// people to look at. Builds the tree in a headless window, lays it out,
// draws it and writes the window as PNG.
//
//   cantivo-gallery [out.png]     (default: cantivo-gallery.png)
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "UIBackground.h"
#include "UIBorder.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UILabelGroup.h"
#include "UILayoutContainers.h"
#include "UIResizeBar.h"
#include "UIRoundedBackground.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "X11Screenshot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Draws a fixed set of decorations, containers and scroll groups into one 1200 by 820 window and
// saves the picture as a PNG. Each helper builds a detached subtree and returns its top element;
// main stacks these under a vertical root and hands the root to the window. Layout runs once by
// hand while the view hierarchy is locked, and drawing follows after the unlock. The same tree
// goes through either the headless or the X11 backend. The font engine has to be set up before the
// tree is built and released after the window is gone.
constexpr float kWindowWidth = 1200;
constexpr float kWindowHeight = 820;

// Fixes an element's size.
template <class T> T* Sized(T* element, float w, float h)
{
    // Equal minimum and maximum leave the layout no room to stretch or shrink the element.
    // Returning T* rather than UIElement* lets callers go on to set fields of the concrete class,
    // such as hatchColour.
    element->SetSizeLimits(w, w, h, h, 0, 0);
    return element;
}

UIElement* Row(float spacing = 10)
{
    UIElement* row = new UIElement(HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(spacing);
    return row;
}

UIElement* Column(float spacing = 6)
{
    UIElement* column = new UIElement(VERTICAL, nullptr, 0, 0);
    column->SetMinimumViewDistance(spacing);
    return column;
}

// A filled box of fixed size.
UIElement* Swatch(uint32_t colour, float w, float h)
{
    return Sized(new UIBackground(colour), w, h);
}

// Content of a data-mode scroll group: a checkerboard in data coordinates,
// so scrolling shows a different part of it.
class Checkerboard : public UIElement
{
public:
    // The wide limits of 1 to 64000 leave the size to the surrounding scroll group.
    Checkerboard()
        : UIElement(PRect(0, 0, 100, 100), "checkerboard", UI_WILL_DRAW, 1, 64000, 1, 64000, 1, 0)
    {
    }
    void Render(PBufferWindow* bitmap) override
    {
        const PRect frame = Frame();
        const PPoint position = DataPosition();
        constexpr float cell = 20;
        // Starts on a cell edge in data coordinates, at least one cell before the frame. At
        // position 30, fmod gives 10 and x0 is left - 30, which is data coordinate 0. The extra
        // cell also covers a negative position, where fmod is negative and would otherwise start
        // the pattern inside the frame.
        const float x0 = frame.left - std::fmod(position.x, cell) - cell;
        const float y0 = frame.top - std::fmod(position.y, cell) - cell;
        for (float y = y0; y < frame.bottom; y += cell)
            for (float x = x0; x < frame.right; x += cell)
            {
                // The index counts cells from the data origin, not from the frame, so a cell keeps
                // its colour while it scrolls. floor rounds down below zero too, where a bare cast
                // would round toward zero.
                const int cx = static_cast<int>(std::floor((x - frame.left + position.x) / cell));
                const int cy = static_cast<int>(std::floor((y - frame.top + position.y) / cell));
                const uint32_t colour = ((cx + cy) & 1) ? 0xFF3A5F8Au : 0xFFD8E0EAu;
                // Cells start before the frame and may end after it, so each is cut to the frame
                // before it is filled.
                p_bufferfill_rectangle(bitmap, PRect(x, y, x + cell, y + cell) & frame, 0, colour);
            }
    }
};

UIElement* Backgrounds()
{
    UIElement* row = Row();
    row->AddElement(Swatch(0xFF2F5D8Au, 110, 60));
    // This box and the next differ only in the last flag, so both settings can be compared side by
    // side.
    row->AddElement(Sized(new UIBackground(0xFF8A2F2Fu, 0xFF2F8A4Fu, true), 110, 60));
    row->AddElement(Sized(new UIBackground(0xFF8A2F2Fu, 0xFF2F8A4Fu, false), 110, 60));
    row->AddElement(Sized(new UIBackground(0xFF405060u), 110, 60)->SetBottomLineColor(1));
    auto* hatched = Sized(new UIBackground(0xFF404040u), 110, 60);
    hatched->hatchColour = 0x40FFFFFFu;
    row->AddElement(hatched);
    auto* bevelled = new UIBackground(0xFF505A64u);
    // Not made with Sized, because this one may vary in width between 110 and 200 while its height
    // stays at 60.
    bevelled->SetSizeLimits(110, 200, 60, 60, 0, 0);
    bevelled->bevel = true;
    bevelled->resizeHandle = true;
    row->AddElement(bevelled);
    return row;
}

UIElement* RoundedAndBubbles()
{
    UIElement* row = Row();
    for (int style = 0; style < 3; style++)
    {
        auto* rounded = Sized(new UIRoundedBackground(0xFF3C4650u, 0), 90, 60);
        rounded->borderStyle = style;
        // Radii 4, 8 and 12 for border styles 0, 1 and 2.
        rounded->cornerRadius = 4 + 4 * style;
        row->AddElement(rounded);
    }
    for (int side = 0; side < 4; side++)
    {
        auto* bubble = Sized(new UIBubbleLayer(0xFF46505Au, 0), 100, 70);
        // Sides 0 and 2 get border style 1, sides 1 and 3 get style 2.
        bubble->borderStyle = 1 + side % 2;
        bubble->SetArrowPosition(static_cast<UISide>(side), 0.5f, 8);
        bubble->resizeGrip = side == 3;
        row->AddElement(bubble);
    }
    return row;
}

UIElement* Borders()
{
    UIElement* row = Row();
    auto* plain = new UIBorder(0xFFE0A040u, 2);
    plain->AddElement(Swatch(0xFF303840u, 80, 40));
    row->AddElement(plain);
    // Four different colours, so that exchanged edges would show in the picture.
    auto* sides = new UIBorder(3, 0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFF40u);
    sides->AddElement(Swatch(0xFF303840u, 80, 40));
    row->AddElement(sides);
    // One colour for each of the three pixels of border width; all four edges share the array.
    unsigned rings[3] = {0xFF202020u, 0xFF808080u, 0xFFE0E0E0u};
    auto* ringed = new UIBorder(3, rings, rings, rings, rings);
    ringed->AddElement(Swatch(0xFF303840u, 80, 40));
    row->AddElement(ringed);
    row->AddElement(new UIBorder(BORDER_SEPARATOR_VERTICAL, 40, 60));
    unsigned lines[4] = {0xFFFF8080u, 0xFF80FF80u, 0xFF8080FFu, 0xFFFFFFFFu};
    row->AddElement(Sized(new UIBorder(4, 0, lines, 4, 4, nullptr), 90, 20));
    auto* rounded = new UIBorder(6, 6, 2, 0xFFC0C0C0u, 8, 0xFF283038u, 0);
    rounded->AddElement(Swatch(0xFF506070u, 80, 40));
    row->AddElement(rounded);
    return row;
}

UIElement* LabelGroups()
{
    UIElement* column = Column();
    column->AddElement(new UILabelGroup("Melody Length:", -2.0f, Swatch(0xFF506070u, 120, 20)));
    column->AddElement(new UILabelGroup("Density:", -2.0f, Swatch(0xFF607050u, 120, 20)));
    // Passes a positive 60 where the other groups pass negative values, so both kinds appear in
    // one column.
    column->AddElement(new UILabelGroup("Steps/Leaps:", 60.0f, Swatch(0xFF705060u, 120, 20)));
    column->AddElement(new UILabelGroup("Caption above when narrow:", -1.0f,
                                        Swatch(0xFF706050u, 120, 20),
                                        kLabelGroupNarrowFallback | kLabelGroupFallbackAbove));
    return column;
}

UIElement* Containers()
{
    UIElement* row = Row(16);

    auto* wrapping = new UIHorizontalGroupWithVerticalExpansion(220, UIHGWVE_PAIRS);
    wrapping->SetMinimumViewDistance(6);
    // Widths cycle through 40, 55 and 70. The seven swatches add up to 370, plus six gaps of 6
    // makes 406, so they cannot fit on one line of 220. The colours alternate to tell pair
    // partners apart, and the odd count leaves the last one without a partner.
    for (int i = 0; i < 7; i++)
        wrapping->AddElement(Swatch(i % 2 ? 0xFF4A7A4Au : 0xFF7A4A4Au, 40 + (i % 3) * 15, 18));
    UIElement* wrapBox = Column(0);
    wrapBox->AddElement(wrapping);
    // The fixed size is put on the surrounding column, so the wrapping group's own limits are left
    // alone.
    row->AddElement(Sized(wrapBox, 220, 90));

    auto* tabs = new UITabulatorGroup();
    tabs->SetMinimumViewDistance(6);
    tabs->AddTabStop(0)->AddTabStop(70)->AddTabStop(140);
    for (int i = 0; i < 3; i++)
    {
        // Each step adds 0x10 to red and green, which stays within the channels for three cells.
        UIElement* cell = new UIBackground(0xFF3A5A7Au + 0x00101000u * i);
        cell->SetSizeLimits(20, 64000, 20, 20, 0, 0);
        tabs->AddElement(cell);
    }
    row->AddElement(Sized(tabs, 220, 20));

    auto* selector = new UISelectorGroup();
    // The two children differ in colour, so the picture tells which one is active.
    selector->AddElement(Swatch(0xFF8A6A2Au, 60, 40));
    selector->AddElement(Swatch(0xFF2A6A8Au, 60, 40));
    selector->SetActiveChild(1);
    row->AddElement(Sized(selector, 60, 40));
    // Empty: it paints the window background; framed to be seen.
    auto* emptyFrame = new UIBorder(0xFFA0A0A0u, 1);
    emptyFrame->AddElement(Sized(new UISelectorGroup(), 60, 40));
    row->AddElement(emptyFrame);

    auto* automatic = new UIAutoGroup(200);
    automatic->SetMinimumViewDistance(4);
    // Four swatches take 4 * 44 + 3 * 4 = 188 of the 200 available and a fifth would need 236, so
    // nine need three lines. With gaps of 4 between lines that is 56 high, inside the 60 given to
    // the box below.
    for (int i = 0; i < 9; i++)
        automatic->AddElement(Swatch(0xFF505050u + 0x00100800u * (i % 4), 44, 16));
    UIElement* autoBox = Column(0);
    autoBox->AddElement(automatic);
    row->AddElement(Sized(autoBox, 200, 60));
    return row;
}

UIElement* ResizeBarAndScrollGroups()
{
    UIElement* row = Row(16);

    UIElement* split = Row(0);
    split->AddElement(Swatch(0xFF4A5A6Au, 120, 80));
    split->AddElement(new ResizeBar(RESIZE_BAR_HORIZONTAL | RESIZE_BAR_HIGHLIGHT_ON_HOVER));
    split->AddElement(Swatch(0xFF6A5A4Au, 120, 80));
    // 120 + 120 for the swatches leaves 4 for the bar; the row has no spacing that would use it
    // up.
    row->AddElement(Sized(split, 244, 80));

    // Data mode: the content scrolls through its data position.
    auto* board = new Checkerboard();
    // The data area of 800 by 600 is larger than the 220 by 150 view, so there is something to
    // scroll in both directions.
    board->SetDataRectangle(PRect(0, 0, 800, 600), 1, 1, false);
    auto* data = new UIScrollGroup(UIScrollGroup::kBorderAll, "data", 2, 2, board, nullptr);
    row->AddElement(Sized(data, 220, 150));

    // Frame mode: a tall column moved as a whole.
    UIElement* column = Column();
    // Twelve rows of at least 16 with eleven gaps of 6 need 258 or more, which overflows the 150
    // high group.
    for (int i = 0; i < 12; i++)
        column->AddElement(
            new UILabelGroup("Row:", -2.0f, Swatch(0xFF405060u + 0x000A0000u * i, 100, 16)));
    auto* frame = new UIScrollGroup(UIScrollGroup::kFrameMode | UIScrollGroup::kBorderAll, "frame",
                                    0, 2, column, nullptr);
    row->AddElement(Sized(frame, 200, 150));

    // A zoom bar.
    auto* zoomBoard = new Checkerboard();
    zoomBoard->SetDataRectangle(PRect(0, 0, 1200, 100), 1, 1, false);
    auto* zoom = new UIScrollGroup(UIScrollGroup::kBorderAll, "zoom", 2, 0, zoomBoard, nullptr);
    // The bar is checked for null before use, and the flag is added to the existing behaviour bits
    // instead of replacing them.
    if (UIScrollbar* bar = zoom->Scrollbar(0))
        bar->SetBehaviour(bar->Behaviour() | UIScrollbar::kZoomBar);
    row->AddElement(Sized(zoom, 260, 80));
    return row;
}

} // namespace

int main(int argc, char** argv)
{
    // "--x11-shot FILE": shown in a real X11 window and read back from the
    // server; otherwise drawn headlessly.
    const bool x11 = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0;
    const char* path = x11 ? argv[2] : argc > 1 ? argv[1] : "cantivo-gallery.png";
    // Without a display the run ends with exit code 0, so it does not count as a failure. This
    // comes before anything is acquired or allocated, so there is nothing to release.
    if (x11 && !HasX11Display())
    {
        std::printf("no X server (DISPLAY is not set): nothing shown\n");
        return 0;
    }

    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));

    auto* backend = new UIHeadlessBackend;
    UIPlatformBackend* platform = backend;
    if (x11)
        platform = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(0, 0, kWindowWidth, kWindowHeight), "gallery",
                                      "Layout gallery", 1, 0, nullptr, nullptr, platform);
    // The window was given the X11 backend, so the headless one is not needed. From here on
    // backend dangles in X11 mode and may be used only in the headless branch below.
    if (x11)
        delete backend;

    auto* root = new UIBackground(0xFF24282Cu);
    root->SetGroupKind(VERTICAL);
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetMinimumViewDistance(18);
    root->AddElement(Backgrounds());
    root->AddElement(RoundedAndBubbles());
    root->AddElement(Borders());
    UIElement* middle = Row(40);
    middle->AddElement(LabelGroups());
    middle->AddElement(Containers());
    root->AddElement(middle);
    root->AddElement(ResizeBarAndScrollGroups());
    // Its limits let it grow, so it can take the height that the rows above leave over.
    root->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0)); // filler
    window->SetRootElement(root, false, true, false);

    int result = 0;
    // If the lock fails, nothing is laid out or written and the exit code is 1, but the cleanup at
    // the end still runs.
    if (window->LockViewHierarchy())
    {
        root->CalculateLayout(kWindowWidth, kWindowHeight);
        window->UnlockViewHierarchy();
        window->Invalidate();
        bool written;
        if (x11)
        {
            // The window has to be open before its content can be read back from the server.
            window->OpenWindow();
            written = WriteX11WindowPNG(window, path);
        }
        else
        {
            // Drawing must come first, as the PNG is written from the backend's bitmap.
            backend->PumpAndDraw();
            written = backend->WriteBitmapPNG(path);
        }
        if (!written)
        {
            std::fprintf(stderr, "cantivo-gallery: cannot write %s\n", path);
            result = 1;
        }
        else
        {
            std::printf("%s\n", path);
        }
    }
    else
    {
        result = 1;
    }
    // The window goes before the font engine, because its tree still holds elements that show
    // text.
    delete window;
    PFontEngine::Release();
    return result;
}
