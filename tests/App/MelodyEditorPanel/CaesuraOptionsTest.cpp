// The caesura strip of a section's column on a headless window with a
// scripted pointer: clicks beside and on the arrow, drags of a new caesura,
// of either end and of the whole arrow (swap, an end at the section end,
// ends meeting, far outside the window), right presses, the right-edge
// handle, state values beyond the section, the cursors and the drawing.
// A small port maps ticks to window x linearly in place of the phrase
// editor: x = 100 + tick / 4, snapped to the context's snap on the way back.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "Context.h"
#include "MelodyEditorContext.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "RenewInPlace.h"
#include "SectionWidgetCommon.h"
#include "TickSnapping.h"
#include "UICaesuraOptions.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Section = MelodyEditorSettings::MelodySegment;

constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;
constexpr int kPencil = 4;
constexpr int kResize = 1;
constexpr int kArrow = 0;

class LinearPort : public RecordingPort
{
public:
    float PhraseEditorXForPosition(int tick) override { return 100.0f + float(tick) / 4.0f; }
    int PhraseEditorPositionForX(float x, int snap) override
    {
        if (onPositionForX)
            onPositionForX();
        return Snap(int(std::floor((x - 100.0f) * 4.0f)), snap);
    }
    std::function<void()> onPositionForX;
};

// Two sections of 1024 ticks; the strip is the second one's column, so its
// ticks start at 1024: tick t of it lies at x = 356 + t / 4, its frame is
// 356..612 x 0..20 and the handle 604..612.
struct CaesuraRig : windowtest::HeadlessWindow
{
    CaesuraRig() : windowtest::HeadlessWindow(800, 100)
    {
        backend->UseVirtualClock(1000000);
        context = std::make_unique<MelodyEditorContext>(&appContext, &players);
        context->SetPanelPort(&port);
        model = context->Model();
        model->sections.MakeEmpty();
        for (int i = 0; i < 2; i++)
        {
            auto* s = new Section();
            s->length = 1024;
            model->sections.AddItem(s);
        }
        section = model->sections.ItemAt(1);
        headers = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
        auto* column = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
        strip = new UICaesuraOptions(section, nullptr);
        headers->AddElement(column);
        column->AddElement(strip);
        window->SetRootElement(headers, false, true, false);
        headers->SetContext(context.get());
        headers->SetFrame(PRect(0, 0, 800, 100));
        column->SetFrame(PRect(356, 0, 612, 40));
        strip->SetFrame(PRect(356, 0, 612, 20));
        strip->OnChanged = [this](Section* s) { changed.push_back(s); };
        port.Clear();
    }
    ~CaesuraRig() { context->SetPanelPort(nullptr); }

    static float X(int tick) { return 356.0f + float(tick) / 4.0f; }

    void Set(int start, int end, int kind)
    {
        section->caesura_start = start;
        section->caesura_end = end;
        section->caesura_kind = kind;
    }
    std::vector<int> Caesura() const
    {
        return {section->caesura_start, section->caesura_end, section->caesura_kind};
    }

    // A press of button at x, then one move every 10 ms along path, the
    // release 10 ms after the last (a click when the path is empty). The
    // first move is scripted twice: the window's drag test takes in the
    // first, the tracking sees the second.
    void Press(float x, const std::vector<float>& path, int button = 1)
    {
        const PPoint at(x, 10);
        int64_t t = backend->Now() + 5000;
        std::vector<UIPointerEvent> script;
        PPoint last = at;
        std::vector<float> moves = path;
        if (!moves.empty())
            moves.insert(moves.begin(), moves.front());
        for (float px : moves)
        {
            last = PPoint(px, 10);
            script.push_back({t, last, 1u, kDrag});
            t += 10000;
        }
        script.push_back({t, last, 0u, kUp});
        backend->SetMouse(at, at, button == 1 ? 1u : 4u);
        backend->ScriptPointer(script);
        strip->MouseDown(at, button, 1, 0);
    }

    Context appContext{nullptr, "app"};
    RTSongRendererHandler players;
    LinearPort port;
    std::unique_ptr<MelodyEditorContext> context;
    MelodyEditorSettings* model = nullptr;
    Section* section = nullptr;
    UIElement* headers = nullptr;
    UICaesuraOptions* strip = nullptr;
    std::vector<Section*> changed;
};

using Ints = std::vector<int>;
} // namespace

// Clicks (no drag): left of the arrow or in an empty strip the start, right
// of it the end, on it the kind; held to the section, snapped to 64 ticks
// from the section start.
TEST(UICaesuraOptions, ClicksSetAnEndOrCycleTheKind)
{
    const struct
    {
        const char* what;
        Ints before;
        float x;
        int snap;
        Ints after;
    } kRows[] = {
        {"empty strip: from the tick to the end",
         {-1, -1, 1},
         CaesuraRig::X(250),
         64,
         {256, -1, 1}},
        {"empty strip at the length: none", {-1, -1, 1}, CaesuraRig::X(988), 256, {-1, -1, 1}},
        {"empty strip, a stale end from a state",
         {-1, 500, 2},
         CaesuraRig::X(130),
         64,
         {128, -1, 2}},
        {"a start of -5 from a state is none", {-5, -1, 1}, CaesuraRig::X(512), 64, {512, -1, 1}},
        {"left of the arrow", {512, -1, 1}, CaesuraRig::X(128), 64, {128, -1, 1}},
        {"right of the arrow", {256, 640, 2}, CaesuraRig::X(830), 64, {256, 832, 2}},
        {"on the arrow: rest to held", {256, -1, 1}, CaesuraRig::X(600), 64, {256, -1, 2}},
        {"on the arrow: held to none", {256, 768, 2}, CaesuraRig::X(512), 64, {256, 768, 0}},
        {"on the arrow: none to rest", {256, 768, 0}, CaesuraRig::X(512), 64, {256, 768, 1}},
        {"on the arrow: a kind from a state", {256, 768, 9}, CaesuraRig::X(512), 64, {256, 768, 0}},
        // The end lies at the section end for the drawing and the press.
        {"an end beyond the section: on the arrow",
         {256, 1124, 1},
         CaesuraRig::X(960),
         64,
         {256, 1124, 2}},
        {"a start beyond the section: left of it",
         {1124, -1, 1},
         CaesuraRig::X(900),
         64,
         {896, -1, 1}},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        CaesuraRig rig;
        rig.context->snap = row.snap;
        rig.Set(row.before[0], row.before[1], row.before[2]);
        rig.Press(row.x, {});
        EXPECT_EQ(rig.Caesura(), row.after);
        EXPECT_EQ(rig.changed, std::vector<Section*>{rig.section});
    }

    // Three clicks on the arrow bring back its kind, through none.
    CaesuraRig rig;
    rig.Set(256, -1, 2);
    std::vector<int> kinds;
    for (int i = 0; i < 3; i++)
    {
        rig.Press(CaesuraRig::X(512), {});
        kinds.push_back(rig.section->caesura_kind);
    }
    EXPECT_EQ(kinds, (Ints{0, 1, 2}));
    EXPECT_EQ(rig.changed.size(), 3u);
}

// Drags: which part the press grabs, the swap at release, an end at the
// section end stored as -1, the whole arrow removed when its ends meet.
TEST(UICaesuraOptions, DragsDrawMoveAndTidyTheCaesura)
{
    const struct
    {
        const char* what;
        Ints before;
        float x;
        std::vector<float> path;
        Ints after;
        int cursor;
    } kRows[] = {
        {"a new one rightwards",
         {-1, -1, 1},
         CaesuraRig::X(256),
         {CaesuraRig::X(500), CaesuraRig::X(768)},
         {256, 768, 1},
         kPencil},
        {"a new one leftwards is swapped",
         {-1, -1, 2},
         CaesuraRig::X(768),
         {CaesuraRig::X(500), CaesuraRig::X(256)},
         {256, 768, 2},
         kPencil},
        {"a new one to the section end",
         {-1, -1, 1},
         CaesuraRig::X(256),
         {CaesuraRig::X(900), 700},
         {256, -1, 1},
         kPencil},
        {"a new one far outside the window",
         {-1, -1, 1},
         CaesuraRig::X(512),
         {-5000},
         {0, 512, 1},
         kPencil},
        {"the start; none becomes rest",
         {256, 768, 0},
         CaesuraRig::X(256) + 7,
         {CaesuraRig::X(128)},
         {128, 768, 1},
         kPencil},
        {"the start of one to the end stays none",
         {256, -1, 0},
         CaesuraRig::X(256) - 7,
         {CaesuraRig::X(128)},
         {128, -1, 0},
         kPencil},
        {"the end",
         {256, 768, 1},
         CaesuraRig::X(768) - 4,
         {CaesuraRig::X(512)},
         {256, 512, 1},
         kPencil},
        {"the end past the start is swapped",
         {256, 768, 2},
         CaesuraRig::X(768),
         {CaesuraRig::X(64)},
         {64, 256, 2},
         kPencil},
        {"the start past the end is swapped",
         {256, 512, 1},
         CaesuraRig::X(256),
         {CaesuraRig::X(832)},
         {512, 832, 1},
         kPencil},
        {"the whole arrow",
         {256, 768, 1},
         CaesuraRig::X(512),
         {CaesuraRig::X(512) - 32},
         {128, 640, 1},
         kResize},
        {"the whole arrow to the section end",
         {256, 768, 1},
         CaesuraRig::X(512),
         {CaesuraRig::X(512) + 64},
         {512, -1, 1},
         kResize},
        {"the whole arrow until its ends meet",
         {256, 768, 2},
         CaesuraRig::X(512),
         {5000},
         {-1, -1, 2},
         kResize},
        {"the start, with an end beyond the section from a state",
         {256, 1124, 1},
         CaesuraRig::X(256),
         {CaesuraRig::X(320)},
         {320, -1, 1},
         kPencil},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        CaesuraRig rig;
        rig.Set(row.before[0], row.before[1], row.before[2]);
        rig.Press(row.x, row.path);
        EXPECT_EQ(rig.Caesura(), row.after);
        EXPECT_EQ(rig.changed, std::vector<Section*>{rig.section});
        const std::vector<int32_t> cursors = rig.backend->CursorHistory();
        ASSERT_GE(cursors.size(), 2u);
        EXPECT_EQ(cursors[cursors.size() - 2], row.cursor);
        EXPECT_EQ(cursors.back(), kArrow);
    }
}

// Any other button removes the caesura at once; a rest section takes no
// press outside the handle.
TEST(UICaesuraOptions, RightPressRemovesAndRestSectionsIgnorePresses)
{
    CaesuraRig rig;
    rig.Set(256, 768, 2);
    rig.Press(CaesuraRig::X(100), {}, 2);
    EXPECT_EQ(rig.Caesura(), (Ints{-1, -1, 2}));
    EXPECT_EQ(rig.changed, std::vector<Section*>{rig.section});

    CaesuraRig rest;
    rest.section->motive = 0;
    rest.Set(256, 768, 1);
    rest.Press(CaesuraRig::X(100), {});
    rest.Press(CaesuraRig::X(512), {CaesuraRig::X(700)});
    rest.Press(CaesuraRig::X(100), {}, 2);
    EXPECT_EQ(rest.Caesura(), (Ints{256, 768, 1}));
    EXPECT_TRUE(rest.changed.empty());
    // Its handle still drags the length.
    rest.Press(608, {});
    EXPECT_EQ(rest.port.CallsNamed("TrackMouse").size(), 1u);

    // A section that is no longer the melody's is left alone.
    CaesuraRig gone;
    Section orphan;
    orphan.caesura_start = 256;
    gone.strip->section = &orphan;
    gone.Press(CaesuraRig::X(100), {}, 2);
    gone.Press(CaesuraRig::X(100), {});
    EXPECT_EQ(orphan.caesura_start, 256);
    EXPECT_TRUE(gone.changed.empty());
}

// Events pumped while dragging may replace the melody, and the allocator
// may give a new section the old one's address: the drag ends its edits.
TEST(UICaesuraOptions, DragLeavesANewSectionAtTheOldAddressAlone)
{
    CaesuraRig rig;
    int conversions = 0;
    // The press converts its x once; the first tracked move next.
    rig.port.onPositionForX = [&]()
    {
        if (++conversions == 2)
            RenewInPlace(rig.section);
    };
    rig.Press(CaesuraRig::X(256), {CaesuraRig::X(512), CaesuraRig::X(768)});
    ASSERT_GE(conversions, 2);
    // The move that found the old section still ends; nothing after it.
    EXPECT_EQ(rig.Caesura(), (Ints{256, 512, 1}));
    EXPECT_TRUE(rig.changed.empty());
}

// A press on the right-edge handle is only the handle's: the left press
// runs the length drag, another button opens the insert menu, and neither
// goes on to the caesura (a click there would cycle the kind, the right
// press remove the caesura).
TEST(UICaesuraOptions, HandlePressEndsAfterTheHandleAction)
{
    for (int button : {1, 2})
    {
        SCOPED_TRACE(button);
        CaesuraRig rig;
        rig.Set(256, -1, 1);
        rig.Press(608, {}, button);
        EXPECT_EQ(rig.Caesura(), (Ints{256, -1, 1}));
        EXPECT_TRUE(rig.changed.empty());
        EXPECT_EQ(rig.port.CallsNamed("TrackMouse").size(), button == 1 ? 1u : 0u);
        EXPECT_EQ(rig.port.CallsNamed("OpenStandardModalLayer").size(), button == 1 ? 0u : 1u);
    }
}

// The context's conversions go through the port: the tick's x, and the
// tick under x snapped to the context's snap; 0 without a port.
TEST(UICaesuraOptions, ContextConvertsThroughThePhraseEditorPort)
{
    CaesuraRig rig;
    EXPECT_FLOAT_EQ(rig.context->BeatToPosition(1024), 356.0f);
    EXPECT_FLOAT_EQ(rig.context->BeatToPosition(-256), 36.0f);
    rig.context->snap = 256;
    EXPECT_EQ(rig.context->PositionToBeat(420.0f), 1280);
    EXPECT_EQ(rig.context->PositionToBeat(460.0f), 1536);
    rig.context->snap = 1;
    EXPECT_EQ(rig.context->PositionToBeat(450.0f), 1400);
    rig.context->SetPanelPort(nullptr);
    EXPECT_FLOAT_EQ(rig.context->BeatToPosition(1024), 0.0f);
    EXPECT_EQ(rig.context->PositionToBeat(450.0f), 0);
}

TEST(UICaesuraOptions, CursorFollowsThePartUnderTheMouse)
{
    const struct
    {
        Ints caesura;
        float x;
        UITransitMode transit;
        bool message;
        int cursor; // -1: none set
    } kRows[] = {
        {{256, 768, 1}, 608, UI_TRANSIT_INSIDE, false, kResize},
        {{256, 768, 1}, CaesuraRig::X(256) - 8, UI_TRANSIT_INSIDE, false, kPencil},
        {{256, 768, 1}, CaesuraRig::X(768) + 8, UI_TRANSIT_INSIDE, false, kPencil},
        {{256, 768, 1}, CaesuraRig::X(512), UI_TRANSIT_ENTERED, false, kResize},
        {{256, 768, 1}, CaesuraRig::X(256) - 9, UI_TRANSIT_INSIDE, false, kArrow},
        {{-1, -1, 1}, CaesuraRig::X(512), UI_TRANSIT_INSIDE, false, kArrow},
        {{256, 768, 1}, CaesuraRig::X(512), UI_TRANSIT_INSIDE, true, -1},
        {{256, 768, 1}, CaesuraRig::X(512), UI_TRANSIT_EXITED, false, kArrow},
        {{256, 768, 1}, CaesuraRig::X(512), UI_TRANSIT_EXITED, true, -1},
        {{256, 768, 1}, CaesuraRig::X(512), UITransitMode(0), false, -1},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.x << " transit " << int(row.transit));
        CaesuraRig rig;
        rig.Set(row.caesura[0], row.caesura[1], row.caesura[2]);
        PMessage message(p_fourcc("drag"));
        const size_t before = rig.backend->CursorHistory().size();
        // The arrow first, so that every shape shows as a change.
        rig.window->SetCursor(9, true);
        rig.strip->MouseMoved(PPoint(row.x, 10), row.transit, row.message ? &message : nullptr);
        const std::vector<int32_t> cursors = rig.backend->CursorHistory();
        ASSERT_GE(cursors.size(), before + 1);
        if (row.cursor < 0)
            EXPECT_EQ(cursors.back(), 9);
        else
            EXPECT_EQ(cursors.back(), row.cursor);
    }
}

TEST(UICaesuraOptions, HelpShowsEveryTime)
{
    CaesuraRig rig;
    for (int i = 0; i < 2; i++)
    {
        rig.strip->SetHelpText("");
        rig.strip->HelpWillShow(PPoint(400, 10));
        EXPECT_STREQ(rig.strip->HelpText(),
                     "[b]Caesura options[/b]\n\nPlace rest (blue) or held note (green)\nusually at "
                     "the end of a melody section.\nRight-click to remove the arrow.\nClick inside "
                     "the arrow to flip rest or held note.");
    }
}

namespace
{
// The blending fill mode on one pixel.
uint32_t Blend(uint32_t d, uint32_t s)
{
    const uint32_t a = s >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= uint32_t(dc + int(std::floor(double((sc - dc) * int(a)) / 256.0))) << shift;
    }
    const int da = d >> 24;
    out |= uint32_t(da + ((255 - da) * int(a)) / 256) << 24;
    return out;
}
} // namespace

// The double arrow from 256 to 768 (x 420..548): heads 10 deep about the
// frame's centre row, the shaft 4 rows high between them, the colour by
// kind and red while the section is edited; ends beyond the section are
// drawn at its end; no arrow for a rest section or a start of -5.
TEST(UICaesuraOptions, ArrowIsDrawnByKindAndHeldToTheSection)
{
    const uint32_t rest = UIColorManager::Default()->GetRGBColor(0x660000);
    const uint32_t hold = UIColorManager::Default()->GetRGBColor(0x670000);
    const struct
    {
        const char* what;
        Ints caesura;
        int motive;
        bool applied;
        uint32_t colour; // 0: no arrow
    } kRows[] = {
        {"none", {256, 768, 0}, 1, true, 0x40AAAAAA},
        {"rest", {256, 768, 1}, 1, true, rest},
        {"held", {256, 768, 2}, 1, true, hold},
        {"another kind", {256, 768, 5}, 1, true, hold},
        {"rest while edited", {256, 768, 1}, 1, false, 0xFFFF0000},
        {"held while edited", {256, 768, 2}, 1, false, 0xFFFF0000},
        {"none while edited", {256, 768, 0}, 1, false, 0x40AAAAAA},
        {"swapped ends", {768, 256, 1}, 1, true, rest},
        {"rest section", {256, 768, 1}, 0, true, 0},
        {"a start of -5", {-5, 768, 1}, 1, true, 0},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        CaesuraRig rig;
        rig.Set(row.caesura[0], row.caesura[1], row.caesura[2]);
        rig.section->motive = row.motive;
        rig.section->variations_applied = row.applied;
        PBufferWindow bitmap(PRect(0, 0, 800, 100), 4);
        bitmap.clip = PRect(0, 0, 800, 100);
        rig.strip->Render(&bitmap);
        const uint32_t bg = SectionWidget::WindowBackground();
        const uint32_t on = row.colour != 0 ? Blend(bg, row.colour) : bg;
        struct Probe
        {
            int x, y;
            bool arrow;
        };
        const Probe probes[] = {
            {419, 10, false}, {420, 10, true},  {425, 5, true},  {425, 4, false},  {429, 1, true},
            {429, 0, false},  {484, 8, true},   {484, 11, true}, {484, 7, false},  {484, 12, false},
            {547, 10, true},  {548, 10, false}, {542, 15, true}, {542, 16, false},
        };
        for (const Probe& p : probes)
            EXPECT_EQ(bitmap.GetPixel(p.x, p.y), p.arrow ? on : bg) << p.x << "," << p.y;
        EXPECT_EQ(bitmap.GetPixel(355, 10), 0u); // nothing outside the strip
    }

    // An end 100 ticks beyond the section: the right head at its end.
    CaesuraRig rig;
    rig.Set(256, 1124, 1);
    PBufferWindow bitmap(PRect(0, 0, 800, 100), 4);
    bitmap.clip = PRect(0, 0, 800, 100);
    rig.strip->Render(&bitmap);
    const uint32_t on = Blend(SectionWidget::WindowBackground(), rest);
    EXPECT_EQ(bitmap.GetPixel(605, 4), on);
    EXPECT_EQ(bitmap.GetPixel(610, 10), on);
    EXPECT_EQ(bitmap.GetPixel(620, 10), 0u);
}
