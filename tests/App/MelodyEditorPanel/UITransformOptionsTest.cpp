// A section's variation controls and its variation list on a real Melody
// Editor context, headless, with a port that scripts the mouse tracking and
// keeps the opened list: drags, wheel steps, resets, Super (bit 0x2)
// spreading to every section, drawing, the six rows of the list, their
// records and the list outliving its section.
#include "UITransformOptions.h"

#include "../../RenderingKit/TextTestSupport.h"
#include "Context.h"
#include "MelodyEditorContext.h"
#include "NoteList.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "RenewInPlace.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UISliderControl2.h"
#include "UIUniversalController.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Section = MelodyEditorSettings::MelodySegment;
using Variation = MelodyEditorSettings::MelodyVariation;

// Buttons and modifiers are separate arguments of MouseDown, so kRight and kSuper can share the
// value 2 without being confused.
constexpr int kLeft = 1;
constexpr int kRight = 2;
constexpr int kSuper = 0x2;

// Moves the scripted points through the drag; keeps the opened list and
// everything a closed layer would have deleted until the test ends.
class ScriptPort : public RecordingPort
{
public:
    // The whole drag runs inside this call, so a MouseDown that starts one returns after the last
    // scripted point. An empty script gives a press without movement. The script is kept
    // afterwards, so a test that presses again must clear or refill it.
    void TrackMouse(const std::function<void(const PPoint&)>& moved) override
    {
        RecordingPort::TrackMouse(moved);
        for (const PPoint& p : script)
        {
            moved(p);
            // Runs after the move has been handled and before the next one, so a test can sample
            // the section between two moves.
            if (afterEach)
                afterEach();
        }
    }
    // Takes ownership of the content. Opening a second list while one is still held deletes the
    // first.
    void OpenAnchoredModalLayer(UIElement* content, const PRect& a, int side) override
    {
        Note("OpenAnchoredModalLayer", static_cast<int64_t>(a.left), side, nullptr);
        anchor = a;
        layer.reset(content);
    }
    // The call is recorded even when no layer is open. Tests that build a list with
    // PrepareVariationsList and never open it rely on that to see the request to close.
    void CloseTopModalLayer() override
    {
        RecordingPort::CloseTopModalLayer();
        // The control whose action closes the layer is still running.
        if (layer)
            closed.push_back(std::move(layer));
    }
    // Points are in the same coordinates as the press, not offsets from it.
    std::vector<PPoint> script;
    std::function<void()> afterEach;
    PRect anchor;
    std::unique_ptr<UIElement> layer;
    std::vector<std::unique_ptr<UIElement>> closed;
};

class TransformOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        model = context->Model();
        ASSERT_NE(model, nullptr);
        model->sections.MakeEmpty();
        model->letters.MakeEmpty();
        model->active_section = nullptr;
        model->signature = Signature{4, 4};
        // Four notes of 256 ticks at 0, 256, 512 and 768 fill the 1024 ticks of the list exactly,
        // with pitches 60, 62, 64 and 66.
        auto* letter = new NoteListWithOptions(new NoteList(1024));
        for (int i = 0; i < 4; ++i)
        {
            BasicNote note;
            note.position = i * 256;
            note.length = 256;
            note.note = 60 + 2 * i;
            note.velocity = 1.0f;
            letter->notes->notes.AddItem(note);
        }
        model->letters.AddItem(letter);
        for (int i = 0; i < 3; ++i)
            model->sections.AddItem(new Section());
        // The history is reset after the notes and sections are in place, so what the tests store
        // comes on top of the finished model.
        context->ResetHistory();

        // Only the root of the element tree is held by a smart pointer. The column and the widgets
        // belong to their parents, so the raw pointers to them are valid only as long as the tree
        // keeps them.
        headers = std::make_unique<UIElement>(HORIZONTAL, "headers", 0.0f, 0.0f);
        headers->SetContext(context.get());
        column = new UIElement(VERTICAL, "column", 0.0f, 0.0f);
        headers->AddElement(column);
        headers->SetFrame(PRect(0, 0, 1000, 200));
        column->SetFrame(PRect(100, 0, 500, 200));
        // The widget edits the middle one of three sections, so a neighbour on either side shows
        // whether a change spread.
        widget = MakeWidget(At(1), false);
    }
    // The order matters: lists go first, then the tree whose elements point to the context, then
    // the context. The font engine taken in SetUp is released last, when no element can need it
    // any more.
    void TearDown() override
    {
        port.layer.reset();
        port.closed.clear();
        headers.reset();
        context.reset();
        PFontEngine::Release();
    }

    // A widget wired as the section headers wire it.
    UITransformOptions* MakeWidget(Section* section, bool first)
    {
        auto* w = new UITransformOptions(section, nullptr, first);
        column->AddElement(w);
        // The frame is 400 wide and 24 high with its corner at (100, 40). The zone positions, the
        // press at x 496 and the pixel range in Draw all depend on these numbers.
        w->SetFrame(PRect(100, 40, 500, 64));
        MelodyEditorContext* c = context.get();
        // Counts the notification and passes it on to the context, which also stores a history
        // step. The callback holds a raw context pointer, so the widget has to go before the
        // context does.
        w->OnChanged = [this, c](Section*)
        {
            changes++;
            c->UpdateUIForNewMelody(false, true);
        };
        // Spreading to the other sections goes through this callback and does not raise the change
        // counter by itself.
        w->OnApplyToAll = [c](int kind, float value)
        { UITransformOptions::ApplyToAll(c->Model(), kind, value); };
        return w;
    }
    Section* At(int i) { return model->sections.ItemAt(i); }
    static PPoint Centre(const PRect& r)
    {
        return PPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    // The context receives the addresses of root and players, so both are declared before it and
    // outlive it.
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    ScriptPort port;
    std::unique_ptr<MelodyEditorContext> context;
    MelodyEditorSettings* model = nullptr;
    std::unique_ptr<UIElement> headers;
    UIElement* column = nullptr;
    UITransformOptions* widget = nullptr;
    // Shared by all widgets from MakeWidget. Tests set it to 0 before the step they want to count.
    int changes = 0;
};

// Fractions are cut towards zero: 129.9 becomes 129 and -3.7 becomes -3. Kinds 2 and 3 set or
// clear one mirror bit and keep the other, so kind 2 with 1.0 turns mirrors 1 and 2 into 1 and 3.
// Kinds 6 and -1 must change nothing.
TEST_F(TransformOptionsTest, ApplyToAllWritesEachKindIntoEverySection)
{
    struct Case
    {
        int kind;
        float value;
        int shift, transpose, mirror0, mirror1;
        float contour;
    };
    // Section 0 starts with mirror 1, section 1 with mirror 2.
    const Case cases[] = {
        {0, 129.9f, 129, 0, 1, 2, 1.0f}, {1, -3.7f, 0, -3, 1, 2, 1.0f},
        {2, 1.0f, 0, 0, 1, 3, 1.0f},     {2, 0.0f, 0, 0, 0, 2, 1.0f},
        {3, 2.0f, 0, 0, 3, 2, 1.0f},     {3, 0.0f, 0, 0, 1, 0, 1.0f},
        {4, -2.5f, 0, 0, 1, 2, -2.5f},   {6, 5.0f, 0, 0, 1, 2, 1.0f},
        {-1, 5.0f, 0, 0, 1, 2, 1.0f},
    };
    for (const Case& c : cases)
    {
        // Assigning a default section resets the values in place, so the pointers held by the
        // model and the widget stay valid.
        for (Section* s : model->sections)
            *s = Section();
        At(0)->mirror = 1;
        At(1)->mirror = 2;
        UITransformOptions::ApplyToAll(model, c.kind, c.value);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(At(i)->shift, c.shift) << c.kind;
            EXPECT_EQ(At(i)->transpose, c.transpose) << c.kind;
            EXPECT_EQ(At(i)->contour, c.contour) << c.kind;
        }
        EXPECT_EQ(At(0)->mirror, c.mirror0) << c.kind << " " << c.value;
        EXPECT_EQ(At(1)->mirror, c.mirror1) << c.kind << " " << c.value;
    }
    // Kind 5 needs enabled records to have something to switch off, so it is checked apart from
    // the table.
    for (Section* s : model->sections)
        s->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
    UITransformOptions::ApplyToAll(model, 5, 0.0f);
    for (Section* s : model->sections)
        EXPECT_FALSE(s->HasEnabledVariations());
    // There is nothing to compare here: the check is that a null model is accepted without a
    // crash.
    UITransformOptions::ApplyToAll(nullptr, 0, 1.0f);
}

TEST_F(TransformOptionsTest, ZonesFollowTheFontAndValueWidth)
{
    int ascent = 0;
    PFont* font = PFontEngine::Default()->GetSystemFont();
    const float h = static_cast<float>(font->GetHeight(&ascent, nullptr, nullptr));
    font->Release();
    const float w = widget->ValueWidth();
    // If both sizes were equal, the width checks below could not tell a square icon zone from a
    // value zone.
    ASSERT_GT(w, h);
    // The zones are centred in the 24 pixel height and rounded down. With a font height of 15 this
    // gives 40 + floor(4.5) = 44.
    const float top = 40 + std::floor((24 - h) / 2);
    const PRect zones[] = {widget->PosMenu(),     widget->PosMoveLR(),   widget->PosMoveTB(),
                           widget->PosMirrorLR(), widget->PosMirrorTB(), widget->PosContour()};
    // The zones start 4 pixels inside the frame and follow each other without gaps. Each left edge
    // is the previous one plus that zone's width, h for an icon and w for a value.
    const float lefts[] = {
        4, 4 + h, 4 + h + w, 4 + h + 2 * w, 4 + 2 * h + 2 * w, 4 + 3 * h + 2 * w};
    const float widths[] = {h, w, w, h, h, w};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(zones[i].left, 100 + lefts[i]) << i;
        EXPECT_EQ(zones[i].Width(), widths[i]) << i;
        EXPECT_EQ(zones[i].top, top) << i;
        EXPECT_EQ(zones[i].Height(), h) << i;
    }
}

// Distances count from the press, not from the previous move: 25 pixels to the right give 128, two
// steps of 64, although an earlier move already gave 64. Upward movement has a negative y and
// raises the value. Ten pixels make one transposition step or 0.3 of contour.
TEST_F(TransformOptionsTest, DragsStepClampAndSpreadWithSuper)
{
    struct Case
    {
        const char* name;
        int zone; // 1 shift, 2 transposition, 5 contour
        bool super;
        std::vector<PPoint> moves; // relative to the press
        std::vector<float> values; // the section's value after each move
        // A move counts when it reaches a new step, even if clamping leaves the value as it was:
        // both far left moves give -1024 and still make 2, plus 1 for the end. In "shift right"
        // the third move stays on the same step and adds nothing.
        int changes;               // stored changes + the end of the press
    };
    const Case cases[] = {
        {"shift right", 1, false, {{12, 0}, {25, 0}, {25, 9}}, {64, 128, 128}, 3},
        {"shift far left", 1, false, {{-1e7f, 0}, {-2e7f, 0}}, {-1024, -1024}, 3},
        {"transpose up", 2, false, {{0, -9}, {0, -10}, {0, -25}}, {0, 1, 2}, 3},
        {"transpose far", 2, true, {{0, -1e9f}, {0, 1e9f}}, {20, -20}, 3},
        {"contour up", 5, false, {{0, -10}, {0, 10}}, {1.3f, 0.7f}, 3},
        {"contour far", 5, true, {{0, -5000}, {0, -6000}}, {4.0f, 4.0f}, 3},
    };
    for (const Case& c : cases)
    {
        // All three sections are reset, because a Super case before this one has changed the
        // neighbours too.
        for (Section* s : model->sections)
            *s = Section();
        changes = 0;
        const PRect zone = c.zone == 1   ? widget->PosMoveLR()
                           : c.zone == 2 ? widget->PosMoveTB()
                                         : widget->PosContour();
        const PPoint press = Centre(zone);
        port.script.clear();
        for (const PPoint& m : c.moves)
            port.script.push_back(PPoint(press.x + m.x, press.y + m.y));
        std::vector<float> seen;
        port.afterEach = [&]
        {
            seen.push_back(c.zone == 1   ? static_cast<float>(At(1)->shift)
                           : c.zone == 2 ? static_cast<float>(At(1)->transpose)
                                         : At(1)->contour);
        };
        widget->MouseDown(press, kLeft, 1, c.super ? kSuper : 0);
        // This has to stop the test on a mismatch, since the loop below indexes both vectors by
        // the same number.
        ASSERT_EQ(seen.size(), c.values.size()) << c.name;
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR(seen[i], c.values[i], 1e-5) << c.name << " move " << i;
        EXPECT_EQ(changes, c.changes) << c.name;
        // Super spreads the stored value; without it the others stay.
        for (int i : {0, 2})
        {
            const float other = c.zone == 1   ? static_cast<float>(At(i)->shift)
                                : c.zone == 2 ? static_cast<float>(At(i)->transpose)
                                              : At(i)->contour;
            // Without Super the neighbours must still have the values of a new section: contour 1,
            // shift and transposition 0.
            const float expected = c.super ? c.values.back() : (c.zone == 5 ? 1.0f : 0.0f);
            EXPECT_NEAR(other, expected, 1e-5) << c.name << " section " << i;
        }
    }
    // The callback refers to locals of the loop that are gone by now, so it must not stay in the
    // port for a later drag.
    port.afterEach = nullptr;
}

// Mirror is a bit field: bit 0 is the horizontal mirror and bit 1 the vertical one. A click flips
// the bit in this section, and Super copies the result instead of flipping the others, so section
// 0 stays at 2 and section 2 at 3.
TEST_F(TransformOptionsTest, ClicksResetAndInvert)
{
    At(0)->mirror = 2;
    At(1)->mirror = 0;
    At(2)->mirror = 3;
    // Super-click on the vertical mirror: every section takes this one's
    // new bit 1, bit 0 kept.
    widget->MouseDown(Centre(widget->PosMirrorTB()), kLeft, 1, kSuper);
    EXPECT_EQ(At(0)->mirror, 2);
    EXPECT_EQ(At(1)->mirror, 2);
    EXPECT_EQ(At(2)->mirror, 3);
    // A right click inverts too; without Super only this section.
    widget->MouseDown(Centre(widget->PosMirrorLR()), kRight, 1, 0);
    EXPECT_EQ(At(1)->mirror, 3);
    EXPECT_EQ(At(0)->mirror, 2);
    // One notification per click, however many sections the first click wrote to.
    EXPECT_EQ(changes, 2);

    // Resets never spread, whatever the modifiers.
    for (Section* s : model->sections)
    {
        s->shift = 256;
        s->transpose = 5;
        s->contour = 2.0f;
    }
    // The two reset gestures, a right click and a left double click, are each tried on a different
    // value. The transposition is left at 5 for the step below.
    widget->MouseDown(Centre(widget->PosMoveLR()), kRight, 1, kSuper);
    widget->MouseDown(Centre(widget->PosContour()), kLeft, 2, kSuper);
    EXPECT_EQ(At(1)->shift, 0);
    EXPECT_EQ(At(1)->contour, 1.0f);
    EXPECT_EQ(At(0)->shift, 256);
    EXPECT_EQ(At(2)->contour, 2.0f);
    // A double click on the transposition: the first click's drag changes
    // nothing (and ends with one refresh), the second resets.
    port.script.clear();
    changes = 0;
    widget->MouseDown(Centre(widget->PosMoveTB()), kLeft, 1, 0);
    EXPECT_EQ(At(1)->transpose, 5);
    EXPECT_EQ(changes, 1);
    widget->MouseDown(Centre(widget->PosMoveTB()), kLeft, 2, 0);
    EXPECT_EQ(At(1)->transpose, 0);
    EXPECT_EQ(At(0)->transpose, 5);

    // A right press on the menu switches variations off: Super for all.
    for (Section* s : model->sections)
        s->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
    // Section 1 is already off after this press, so the Super press that follows has to reach
    // sections 0 and 2.
    widget->MouseDown(Centre(widget->PosMenu()), kRight, 1, 0);
    EXPECT_FALSE(At(1)->HasEnabledVariations());
    EXPECT_TRUE(At(0)->HasEnabledVariations());
    widget->MouseDown(Centre(widget->PosMenu()), kRight, 1, kSuper);
    for (Section* s : model->sections)
        EXPECT_FALSE(s->HasEnabledVariations());

    // Outside every zone nothing happens.
    changes = 0;
    // The point lies inside the widget's frame, left of the edge handle.
    widget->MouseDown(PPoint(450, 42), kLeft, 1, kSuper);
    EXPECT_EQ(changes, 0);
}

// The frame ends at x 500, so 496 is 4 pixels inside the right edge. A right press opens a layer
// and tracks nothing. A left press tracks the mouse and opens nothing more, so the layer count
// stays at 1. Neither touches the section.
TEST_F(TransformOptionsTest, RightEdgeHandleResizesOrOpensTheInsertMenu)
{
    port.inWindow = true;
    port.script.clear();
    widget->MouseDown(PPoint(496, 50), kRight, 1, 0);
    EXPECT_EQ(port.CallsNamed("OpenStandardModalLayer").size(), 1u);
    EXPECT_TRUE(port.CallsNamed("TrackMouse").empty());
    widget->MouseDown(PPoint(496, 50), kLeft, 1, 0);
    EXPECT_EQ(port.CallsNamed("TrackMouse").size(), 1u);
    EXPECT_EQ(port.CallsNamed("OpenStandardModalLayer").size(), 1u);
    EXPECT_EQ(changes, 0);
}

// Only the sign of the delta matters, and zero counts as down: -0.5 takes a full step from 1000 to
// 936, and 0.0 lowers 20 to 19. Up from 1000 would give 1064 and is clamped to 1024. Contour moves
// by 0.1, so 3.95 ends at 4.0 or 3.85. The mirrors flip in either direction.
TEST_F(TransformOptionsTest, WheelStepsAndClamps)
{
    struct Case
    {
        int zone; // 1 shift, 2 transposition, 3 mirror H, 4 mirror V, 5 contour
        float delta;
        int shift, transpose, mirror;
        float contour;
    };
    // Starting from shift 1000, transposition 20, mirror 2 and contour 3.95.
    const Case cases[] = {
        {1, 1.0f, 1024, 20, 2, 3.95f}, {1, -0.5f, 936, 20, 2, 3.95f},
        {2, 3.0f, 1000, 20, 2, 3.95f}, {2, 0.0f, 1000, 19, 2, 3.95f},
        {3, 1.0f, 1000, 20, 3, 3.95f}, {4, -1.0f, 1000, 20, 0, 3.95f},
        {5, 1.0f, 1000, 20, 2, 4.0f},  {5, -1.0f, 1000, 20, 2, 3.85f},
    };
    for (const Case& c : cases)
    {
        Section* s = At(1);
        s->shift = 1000;
        s->transpose = 20;
        s->mirror = 2;
        s->contour = 3.95f;
        changes = 0;
        // The order gives the zone numbers used in the table and by Hovered, with the menu as 0.
        const PRect zones[] = {widget->PosMenu(),     widget->PosMoveLR(),   widget->PosMoveTB(),
                               widget->PosMirrorLR(), widget->PosMirrorTB(), widget->PosContour()};
        widget->MouseWheel(Centre(zones[c.zone]), c.delta, kSuper);
        EXPECT_EQ(s->shift, c.shift) << c.zone << " " << c.delta;
        EXPECT_EQ(s->transpose, c.transpose) << c.zone << " " << c.delta;
        EXPECT_EQ(s->mirror, c.mirror) << c.zone << " " << c.delta;
        EXPECT_NEAR(s->contour, c.contour, 1e-5) << c.zone << " " << c.delta;
        // The change is reported even when clamping leaves the value as it was, as with
        // transposition 20 and delta 3.0.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(At(0)->shift, 0) << "modifiers are ignored";
    }
    changes = 0;
    widget->MouseWheel(Centre(widget->PosMenu()), 1.0f, 0);
    widget->MouseWheel(PPoint(450, 42), 1.0f, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(TransformOptionsTest, HoverAndHelpPerZoneNameSuper)
{
    // HelpWillShow picks the text for the point, so it has to run before HelpText. A null text is
    // turned into an empty string to keep the comparisons simple.
    auto help = [this](const PPoint& p)
    {
        widget->HelpWillShow(p);
        const char* text = widget->HelpText();
        return std::string(text != nullptr ? text : "");
    };
    const PPoint shift = Centre(widget->PosMoveLR());
    widget->MouseMoved(shift, UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(widget->Hovered(1));
    EXPECT_FALSE(widget->Hovered(2));
    EXPECT_EQ(
        help(shift),
        "Move melody horizontally in 16th note steps.\n[i]Hold Super to affect all sections[/i]");
    EXPECT_EQ(help(shift), "") << "once per visit";
    const std::string menu = help(Centre(widget->PosMenu()));
    EXPECT_EQ(menu.rfind("Select melody variations to use.", 0), 0u);
    EXPECT_NE(menu.find("Super-right-click disables variations in all sections."),
              std::string::npos);
    EXPECT_EQ(help(Centre(widget->PosMirrorTB())),
              "Invert melody vertically.\n[i]Super-click to invert all sections[/i]");
    // Between the zones the widget falls back to its general help on variations.
    EXPECT_EQ(help(PPoint(450, 42)).rfind("[b]Variations[/b]", 0), 0u);
    widget->MouseMoved(PPoint(450, 42), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_FALSE(widget->Hovered(1));
    widget->MouseMoved(shift, UI_TRANSIT_INSIDE, nullptr);
    // The point is still inside the shift zone here, so it is the exit code and not the position
    // that must clear the hover state.
    widget->MouseMoved(shift, UI_TRANSIT_EXITED, nullptr);
    for (int zone = 0; zone < 6; ++zone)
        EXPECT_FALSE(widget->Hovered(zone)) << zone;
    EXPECT_EQ(help(shift).rfind("Move melody", 0), 0u) << "a new visit shows it again";
}

// Pixels of the widget drawn with the section's values.
std::vector<uint32_t> Draw(UITransformOptions* widget)
{
    PBufferWindow bitmap(PRect(0, 0, 600, 100), 4);
    widget->Render(&bitmap);
    std::vector<uint32_t> pixels;
    // Reads just the 400 by 24 pixels of the widget's frame, row by row, so two results can be
    // compared directly as vectors.
    for (int y = 40; y < 64; ++y)
        for (int x = 100; x < 500; ++x)
            pixels.push_back(bitmap.GetPixel(x, y));
    return pixels;
}

// The shift is shown in steps of 64 ticks, rounded down and not towards zero: -32 / 64 is -0.5 and
// shows as -1, the same picture as -64, while 63 still shows as 0.
TEST_F(TransformOptionsTest, DrawsValuesRoundedDownAndClampedAndNothingForRests)
{
    Section* s = At(1);
    s->shift = -32;
    const auto minus32 = Draw(widget);
    s->shift = -64;
    EXPECT_EQ(Draw(widget), minus32) << "-32 ticks shows -1";
    s->shift = 0;
    const auto plain = Draw(widget);
    // Makes sure that a different value really changes the pixels. Otherwise the equal pictures
    // would prove nothing.
    EXPECT_NE(plain, minus32);
    s->shift = 63;
    EXPECT_EQ(Draw(widget), plain) << "63 ticks shows +0";
    s->shift = 0;

    s->contour = 4.0f;
    const auto four = Draw(widget);
    // Written straight into the section, past the limit that drags and wheel keep, so drawing has
    // to clamp to 4 by itself.
    s->contour = 1000.0f;
    EXPECT_EQ(Draw(widget), four);
    s->contour = 1.0f;

    // A rest section shows only its frame, whatever its values.
    s->motive = 0;
    const auto rest = Draw(widget);
    s->mirror = 3;
    s->transpose = -7;
    s->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
    EXPECT_EQ(Draw(widget), rest);
    // Guards against a drawing that looks the same for any section, which would pass the
    // comparison above.
    EXPECT_NE(rest, plain);
}

// ---- The variation list ----

struct Row
{
    // The pointers belong to the list, so a Row is valid only while its list exists. The random
    // button is null in the row that has a spacer there.
    UICheckBox* box = nullptr;
    UIButton* random = nullptr;
    std::vector<UIElement*> controls;
};

// Reads the list by child position: 0 is the check box, 1 the random button or a spacer, and 3 the
// group with the parameter controls. Child 2 is not used. A change to the row layout has to be
// followed here.
std::vector<Row> Rows(UIElement* list)
{
    std::vector<Row> rows;
    for (int i = 0; i < list->CountChildren(); ++i)
    {
        UIElement* line = list->ChildAt(i);
        Row row;
        row.box = dynamic_cast<UICheckBox*>(line->ChildAt(0));
        row.random = dynamic_cast<UIButton*>(line->ChildAt(1));
        UIElement* group = line->ChildAt(3);
        for (int j = 0; group != nullptr && j < group->CountChildren(); ++j)
            row.controls.push_back(group->ChildAt(j));
        rows.push_back(row);
    }
    return rows;
}

// Gives the value of either kind of control as a whole number. Any other element, or null, gives
// -999, which appears in none of the expected tables.
int Shown(UIElement* control)
{
    if (auto* choice = dynamic_cast<UIUniversalController*>(control))
        return choice->GetValue();
    if (auto* slider = dynamic_cast<UISliderControl2*>(control))
        return static_cast<int>(slider->Value());
    return -999;
}

// A user's toggle of the check box.
void Toggle(UICheckBox* box)
{
    // The new state is set before the press is reported, so the action finds the box as a user
    // would have left it.
    box->SetState(box->State() != 0 ? 0 : 1);
    box->DoPress();
}

// Opening the list must not write anything: the rows show placeholder values, all parameter
// controls are disabled and the section still has no records. The placeholders are not the
// starting parameters: the last control of row 1 shows 0 here, but a new record gets 256.
TEST_F(TransformOptionsTest, ListWithoutRecordsShowsSixDisabledRows)
{
    widget->MouseDown(Centre(widget->PosMenu()), kLeft, 1, 0);
    ASSERT_TRUE(port.layer);
    EXPECT_EQ(port.anchor.left, widget->PosMenu().left);
    // Field b holds the second number passed to Note, which is the side argument.
    EXPECT_EQ(port.CallsNamed("OpenAnchoredModalLayer").at(0).b, 1) << "below the icon";
    EXPECT_EQ(changes, 0);
    const std::vector<Row> rows = Rows(port.layer.get());
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::vector<int>> without = {{0, 0, 0}, {1},       {1, 0, 1},
                                                   {1},       {1, 0, 0}, {0, 0}};
    for (size_t r = 0; r < rows.size(); ++r)
    {
        ASSERT_NE(rows[r].box, nullptr) << r;
        EXPECT_EQ(rows[r].box->State(), 0) << r;
        EXPECT_TRUE(rows[r].box->IsEnabled()) << r;
        EXPECT_EQ(rows[r].random != nullptr, r < 5) << r << ": row 6 has a spacer";
        if (rows[r].random != nullptr)
        {
            EXPECT_FALSE(rows[r].random->IsEnabled()) << r;
        }
        ASSERT_EQ(rows[r].controls.size(), without[r].size()) << r;
        for (size_t c = 0; c < without[r].size(); ++c)
        {
            EXPECT_EQ(Shown(rows[r].controls[c]), without[r][c]) << r << "," << c;
            EXPECT_FALSE(rows[r].controls[c]->IsEnabled()) << r << "," << c;
        }
    }
    EXPECT_TRUE(At(1)->variations.IsEmpty());
    // The lead-in row's spacer is as wide as the random buttons.
    float buttonWidth = 0, spacerMin = 0, spacerMax = 0;
    rows[0].random->GetSizeLimits(&buttonWidth, nullptr, nullptr, nullptr);
    port.layer->ChildAt(5)->ChildAt(1)->GetSizeLimits(&spacerMin, &spacerMax, nullptr, nullptr);
    EXPECT_GT(buttonWidth, 0.0f);
    // Equal minimum and maximum fix the spacer's width, which keeps the last row's controls in
    // line with those above.
    EXPECT_EQ(spacerMin, buttonWidth);
    EXPECT_EQ(spacerMax, buttonWidth);
}

// The rows do not follow the type numbers, as 500 comes before 400. Ticking them from top to
// bottom therefore also shows that a new record is inserted in sorted order and not just appended.
TEST_F(TransformOptionsTest, CheckBoxesCreateRecordsWithStartingParameters)
{
    std::unique_ptr<UIElement> list(widget->PrepareVariationsList());
    std::vector<Row> rows = Rows(list.get());
    const int32_t types[] = {100, 500, 400, 600, 700, 800};
    const int starts[6][3] = {{0, 0, 256}, {1, 0, 0},   {1, 0, 0},
                              {1, 0, 0},   {1, 0, 128}, {1, 128, 0}};
    for (int r = 0; r < 6; ++r)
    {
        const int before = context->HistoryCount();
        changes = 0;
        Toggle(rows[r].box);
        // The record is looked up again after the toggle, since inserting into the sorted list can
        // move records and leave an earlier pointer stale.
        const Variation* v = At(1)->FindMelodyVariationType(types[r]);
        ASSERT_NE(v, nullptr) << r;
        EXPECT_EQ(v->enabled, 1);
        EXPECT_EQ(v->param1, starts[r][0]) << r;
        EXPECT_EQ(v->param2, starts[r][1]) << r;
        EXPECT_EQ(v->param3, starts[r][2]) << r;
        EXPECT_EQ(v->fparam1, 0.0f);
        EXPECT_EQ(v->fparam2, 0.0f);
        EXPECT_EQ(changes, 1) << r;
        EXPECT_EQ(context->HistoryCount(), before + 1) << "refreshed and stored at once";
        for (UIElement* control : rows[r].controls)
            EXPECT_TRUE(control->IsEnabled()) << r;
        if (rows[r].random != nullptr)
        {
            EXPECT_TRUE(rows[r].random->IsEnabled()) << r;
        }
    }
    // Rhythm Displacement shows "Left", "Range" and "1/4".
    auto* offset = dynamic_cast<UIUniversalController*>(rows[0].controls[2]);
    ASSERT_NE(offset, nullptr);
    // 256 ticks are a quarter of the 1024 ticks in a 4/4 bar.
    EXPECT_STREQ(offset->GetValueString(), "1/4");
    // Records stay sorted by type.
    for (int i = 1; i < At(1)->variations.CountItems(); ++i)
        EXPECT_LT(At(1)->variations.ItemAt(i - 1).type, At(1)->variations.ItemAt(i).type);

    // Off and on again keeps the parameters and the seed.
    Variation* v = At(1)->FindMelodyVariationType(700);
    // Written past the controls, so the 7 expected in the slider below shows that switching the
    // row on loads the record again. The starting value would have been 1.
    v->param1 = 7;
    const rnd_context seed = v->seed;
    Toggle(rows[4].box);
    EXPECT_EQ(At(1)->FindMelodyVariationType(700)->enabled, 0);
    EXPECT_FALSE(rows[4].controls[0]->IsEnabled());
    EXPECT_FALSE(rows[4].random->IsEnabled());
    Toggle(rows[4].box);
    v = At(1)->FindMelodyVariationType(700);
    EXPECT_EQ(v->enabled, 1);
    EXPECT_EQ(v->param1, 7);
    EXPECT_EQ(Shown(rows[4].controls[0]), 7);
    EXPECT_EQ(v->seed.s0, seed.s0);
    EXPECT_EQ(v->seed.s1, seed.s1);

    // Transpose Notes was created with step 0; a new list stores 1.
    EXPECT_EQ(At(1)->FindMelodyVariationType(400)->param3, 0);
    std::unique_ptr<UIElement> again(widget->PrepareVariationsList());
    EXPECT_EQ(At(1)->FindMelodyVariationType(400)->param3, 1);
    auto* steps = dynamic_cast<UIUniversalController*>(Rows(again.get())[2].controls[2]);
    ASSERT_NE(steps, nullptr);
    EXPECT_STREQ(steps->GetValueString(), "1 Step");
}

// The record exists before the list is built, so the controls have to start from its values: 2, 1
// and 64, shown as 2, "Opposite" and "1/16".
TEST_F(TransformOptionsTest, ControlsWriteTheirFieldsAndRandomDrawsTwoWords)
{
    At(1)->AddNewVariation(MelodyEditorSettings::kConnectingNotes, 2, 1, 64, 0, 0);
    std::unique_ptr<UIElement> list(widget->PrepareVariationsList());
    std::vector<Row> rows = Rows(list.get());
    auto* count = dynamic_cast<UISliderControl2*>(rows[4].controls[0]);
    auto* position = dynamic_cast<UIUniversalController*>(rows[4].controls[1]);
    auto* length = dynamic_cast<UIUniversalController*>(rows[4].controls[2]);
    ASSERT_TRUE(count && position && length);
    EXPECT_EQ(count->Value(), 2.0f);
    EXPECT_STREQ(position->GetValueString(), "Opposite");
    EXPECT_STREQ(length->GetValueString(), "1/16");
    list->CalculateLayout(0, 0);
    EXPECT_EQ(count->Frame().Width(), 120.0f);

    changes = 0;
    // The record stores whole numbers, so 13.4 ends up as 13. This and the two setters below each
    // notify once, which gives the 3 changes.
    count->SetValue(13.4f, 1);
    position->SetValueInternal(3);
    length->SetValueInternal(32);
    const Variation* v = At(1)->FindMelodyVariationType(700);
    EXPECT_EQ(v->param1, 13);
    EXPECT_EQ(v->param2, 3);
    EXPECT_EQ(v->param3, 32);
    EXPECT_EQ(changes, 3);

    // Works on a copy, so predicting the two words does not advance the global generator. The
    // button must draw s0 first and s1 second, and afterwards the global state has to match the
    // copy.
    rnd_context expected = global_rnd_context;
    const uint64_t s0 = expected.GetUInt64();
    const uint64_t s1 = expected.GetUInt64();
    const rnd_context before = global_rnd_context;
    changes = 0;
    rows[4].random->DoPress();
    v = At(1)->FindMelodyVariationType(700);
    EXPECT_EQ(v->seed.s0, s0);
    EXPECT_EQ(v->seed.s1, s1);
    EXPECT_EQ(changes, 1);
    (void)before;
    EXPECT_EQ(global_rnd_context.s0, expected.s0) << "exactly two draws";
    EXPECT_EQ(global_rnd_context.s1, expected.s1);
}

// With the first flag set, the lead-in check box is disabled while the other rows stay usable. A
// record that is already enabled keeps its tick and its working controls, so its parameters can
// still be edited.
TEST_F(TransformOptionsTest, FirstSectionDisablesLeadInButKeepsAnEnabledRecordEditable)
{
    UITransformOptions* first = MakeWidget(At(0), true);
    std::unique_ptr<UIElement> plain(first->PrepareVariationsList());
    EXPECT_FALSE(Rows(plain.get())[5].box->IsEnabled());
    EXPECT_TRUE(Rows(plain.get())[4].box->IsEnabled());
    // The temporary list lives until the end of the whole statement, so the row's pointers are
    // still valid when IsEnabled is called.
    EXPECT_TRUE(Rows(std::unique_ptr<UIElement>(widget->PrepareVariationsList()).get())[5]
                    .box->IsEnabled());

    At(0)->AddNewVariation(MelodyEditorSettings::kLeadInNotes, 2, 64, 0, 0, 0);
    std::unique_ptr<UIElement> list(first->PrepareVariationsList());
    Row row = Rows(list.get())[5];
    EXPECT_FALSE(row.box->IsEnabled());
    EXPECT_EQ(row.box->State(), 1);
    ASSERT_EQ(row.controls.size(), 2u);
    EXPECT_TRUE(row.controls[0]->IsEnabled());
    EXPECT_TRUE(row.controls[1]->IsEnabled());
    dynamic_cast<UIUniversalController*>(row.controls[1])->SetValueInternal(256);
    EXPECT_EQ(At(0)->FindMelodyVariationType(800)->param2, 256);
}

TEST_F(TransformOptionsTest, ListClosesWhenItsSectionIsGone)
{
    context->StoreCurrentChangeInHistory();
    At(1)->AddNewVariation(MelodyEditorSettings::kSimplify, 3, 0, 0, 0, 0);
    context->StoreCurrentChangeInHistory();
    Section* old = At(1);
    widget->MouseDown(Centre(widget->PosMenu()), kLeft, 1, 0);
    ASSERT_TRUE(port.layer);
    UIElement* list = port.layer.get();
    std::vector<Row> rows = Rows(list);

    // The list's section is deleted. (Not by an undo, which replaces every
    // section: an allocator that reuses freed blocks at once, as the thread
    // sanitizer's does, gives the new one the old one's address.)
    context->DeleteSegment(old);
    ASSERT_EQ(model->sections.CountItems(), 2);
    // The old pointer is used only as an address to search for and must not be dereferenced from
    // here on.
    ASSERT_FALSE(context->HasSection(old));
    changes = 0;
    // The press has to ask for the layer to close instead of writing a seed into the deleted
    // section. The port keeps the closed list, because the button is still running its action.
    rows[1].random->DoPress();
    EXPECT_EQ(port.CallsNamed("CloseTopModalLayer").size(), 1u);
    EXPECT_EQ(changes, 0);

    // The same once the widget went with a header rebuild, its section kept.
    port.layer.reset();
    port.closed.clear();
    // Drops the recorded calls, so the close count below starts from zero again.
    port.Clear();
    // The widget still points to the deleted section. It gets a living one, so that the missing
    // widget is the sole reason for the list to close.
    widget->section = At(1);
    // Built but not opened through the port, so the close request finds no layer and the list
    // stays owned by this pointer.
    std::unique_ptr<UIElement> orphan(widget->PrepareVariationsList());
    column->RemoveElement(widget); // deletes it
    widget = nullptr;
    Toggle(Rows(orphan.get())[0].box);
    EXPECT_EQ(port.CallsNamed("CloseTopModalLayer").size(), 1u);
    // The section is alive and could have taken the record, yet a list without its widget must not
    // write to it.
    EXPECT_EQ(At(1)->FindMelodyVariationType(100), nullptr);
}

// Comparing addresses is not enough here: the widget and the model both still hold the same
// pointer, but the object behind it is a new section. The list has to notice that and close
// without writing.
TEST_F(TransformOptionsTest, ListClosesWhenANewSectionTakesItsAddress)
{
    widget->MouseDown(Centre(widget->PosMenu()), kLeft, 1, 0);
    ASSERT_TRUE(port.layer);
    std::vector<Row> rows = Rows(port.layer.get());
    ASSERT_FALSE(rows.empty());
    // The widget is still there, holding the address a new section took.
    RenewInPlace(At(1));
    changes = 0;
    Toggle(rows[0].box);
    rows[1].random->DoPress();
    // Both actions ask to close. The second one finds no open layer, but its call is recorded as
    // well, and its button still exists because the port kept the closed list.
    EXPECT_EQ(port.CallsNamed("CloseTopModalLayer").size(), 2u);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(At(1)->variations.IsEmpty());
}

} // namespace
