// The ruler's host view without a window: its frames with and without the
// element over the ruler, the keyboard column K (7.14 units under a drum
// map whatever the width set), the data width and the editor moved by the
// view's scroll, fitting under view flag 0x1, and which events reach the
// ruler and the keyboard element.
#include "UITimelineView.h"

#include "PBufferWindow.h"
#include "PhraseEditorElement2.h"
#include "UITimeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Counts what reaches the keyboard column's element.
class KeyColumn : public UIElement
{
public:
    KeyColumn() : UIElement(UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0) {}
    void Render(PBufferWindow*) override { renders++; }
    void MouseDown(PPoint, int, int, int) override { downs++; }
    void MouseWheel(PPoint, float, int) override { wheels++; }
    int renders = 0, downs = 0, wheels = 0;
};

// A 1000 x 300 view at (10, 0) with a 20-point header over the ruler and
// the editor 40 points down; S..E 0..8192 at W 20.
struct ViewRig
{
    UITimelineView* view = new UITimelineView(0, 0);
    PhraseEditorElement2* editor = new PhraseEditorElement2(nullptr, PE_BORDER, 2);
    UIElement* header = new UIElement(UI_WILL_DRAW, 1, 64000, 20, 20, 0, 0);
    KeyColumn* keys = new KeyColumn;
    PBufferWindow bitmap{PRect(0, 0, 1100, 300), 4};

    explicit ViewRig(int flags = 0)
    {
        if (flags != 0)
        {
            delete view;
            view = new UITimelineView(flags, 0);
        }
        view->SetFrame(PRect(10, 0, 1010, 300));
        view->AssignElementOverTimeline(header);
        header->SetFrame(PRect(10, 0, 1010, 20));
        view->AddElement(editor);
        editor->SetFrame(PRect(10, 40, 1010, 300));
        editor->SetStartEndTime(0, 8192);
        editor->one_beat_width = 20.0f;
        editor->margin = 1.0f;
        view->AttachToEditor(editor);
        view->SetKeyboardElement(keys);
    }
    ~ViewRig() { delete view; }
};

TEST(UITimelineView, FramesAndTheKeyboardColumn)
{
    ViewRig rig;
    EXPECT_EQ(rig.view->Timeline()->TimelineZeroOffset(), 33.0f);
    EXPECT_EQ(rig.view->GetKeyboardWidth(), 32.0f);
    rig.view->SetKeyboardWidth(40.0f);
    EXPECT_EQ(rig.view->GetKeyboardWidth(), 40.0f);
    EXPECT_EQ(rig.view->Timeline()->zero_offset, 41.0f);
    EXPECT_EQ(rig.view->Timeline()->clip_inset, 41.0f);

    const PRect keys = rig.view->KeyboardFrame();
    EXPECT_EQ(keys, PRect(10, 20 + UIElement::Unit(2.1f), 50, 300));
    EXPECT_EQ(rig.view->TimelineFrame(), PRect(10, 20, 1010, 40));
    EXPECT_TRUE(rig.view->IsInTimelineRectangle(PPoint(500, 30)));
    EXPECT_FALSE(rig.view->IsInTimelineRectangle(PPoint(500, 10))); // the header
    EXPECT_TRUE(rig.view->IsInKeyboardRectangle(PPoint(20, 200)));

    // A drum map: 7.14 units, whatever the width set.
    rig.editor->edit_flags |= PE_DRUM_MAP;
    EXPECT_FLOAT_EQ(rig.view->GetKeyboardWidth(), 7.14_unit);
    rig.view->SetKeyboardWidth(90.0f);
    EXPECT_FLOAT_EQ(rig.view->GetKeyboardWidth(), 7.14_unit);
    EXPECT_FLOAT_EQ(rig.view->Timeline()->zero_offset, 7.14_unit + 1);
}

TEST(UITimelineView, RenderSizesAndScrollsTheEditor)
{
    ViewRig rig;
    // c = floor(8192 x 20 / 256 + 0.5) + K + 6 = 640 + 38.
    rig.view->SetDataPosition(PPoint(0, 0), false);
    rig.view->Render(&rig.bitmap);
    EXPECT_EQ(rig.view->DataRectangle().Width(), 678.0f);
    EXPECT_EQ(rig.editor->Frame().Width(), 678.0f);
    EXPECT_EQ(rig.editor->Frame().left, 10.0f);
    EXPECT_EQ(rig.editor->Frame().top, 40.0f);
    EXPECT_EQ(rig.editor->Frame().Height(), 260.0f);
    EXPECT_EQ(rig.keys->renders, 1);
    EXPECT_EQ(rig.keys->Frame(), rig.view->KeyboardFrame());
    EXPECT_EQ(rig.view->Timeline()->Frame(), rig.view->TimelineFrame());

    // Wider than the view: its scroll moves the editor left.
    rig.editor->one_beat_width = 60.0f;
    rig.view->Render(&rig.bitmap);
    EXPECT_EQ(rig.view->DataRectangle().Width(), 1920.0f + 38.0f);
    rig.view->SetDataPosition(PPoint(300, 0), false);
    rig.view->Render(&rig.bitmap);
    EXPECT_EQ(rig.editor->Frame().left, 10.0f - 300.0f);
    EXPECT_EQ(rig.view->TimelineFrame().left, -290.0f);
}

TEST(UITimelineView, FlagOneFitsTheZoomToTheWidth)
{
    ViewRig rig(0x1);
    // W = (1000 - 32 - 2 - 6) / 32 beats = 30; width 2 + 960 + 32 + 6.
    rig.view->Render(&rig.bitmap);
    EXPECT_FLOAT_EQ(rig.editor->one_beat_width, 30.0f);
    EXPECT_EQ(rig.editor->Frame().Width(), 1000.0f);
    // The ruler's zoom gestures are off under this flag.
    EXPECT_TRUE(rig.view->Timeline()->flags & 0x2);
}

TEST(UITimelineView, EventsReachTheRulerOrTheKeyboardElement)
{
    ViewRig rig;
    rig.view->Render(&rig.bitmap);
    rig.editor->one_beat_width = 60.0f;
    rig.view->Render(&rig.bitmap);
    // The wheel over the ruler scrolls the view (the ruler's container).
    rig.view->MouseWheel(PPoint(500, 30), 1.0f, 0);
    EXPECT_EQ(rig.view->DataPosition().x, 128.0f);
    EXPECT_EQ(rig.keys->wheels, 0);
    rig.view->MouseWheel(PPoint(20, 200), 1.0f, 0);
    EXPECT_EQ(rig.keys->wheels, 1);
    rig.view->MouseDown(PPoint(20, 200), 1, 1, 0);
    EXPECT_EQ(rig.keys->downs, 1);
    // Outside both (the header; the editor below the ruler): nothing.
    const float x = rig.view->DataPosition().x;
    rig.view->MouseDown(PPoint(500, 10), 1, 1, 0);
    rig.view->MouseWheel(PPoint(500, 200), 1.0f, 0);
    EXPECT_EQ(rig.keys->downs, 1);
    EXPECT_EQ(rig.keys->wheels, 1);
    EXPECT_EQ(rig.view->DataPosition().x, x);
}
} // namespace
