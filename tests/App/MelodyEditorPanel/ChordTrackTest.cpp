// The chord track in a small real tree on a headless window: a timeline view
// over a phrase editor with the track in the element over its ruler, on a
// Melody Editor context's progression. Box widths, border drags through the
// window's scripted mouse tracking, Alt-click splits and joins, cursors,
// help, drawing, the track while off, and a box whose own gesture rebuilds
// the track (run under ASan).
#include "../UIChordController/ChordControlTestSupport.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "Context.h"
#include "MelodyEditorContext.h"
#include "PhraseEditorElement2.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "UIChordBox.h"
#include "UIChordsHeader.h"
#include "UITimelineView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Ints = std::vector<int>;
constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;
constexpr float kLabelWidth = 80.0f;

// Rebuilds the chord track as the panel does.
class TrackPort : public RecordingPort
{
public:
    void RebuildChordTrack() override
    {
        RecordingPort::RebuildChordTrack();
        if (track != nullptr)
            track->Regenerate();
    }
    bool ChordTrackVisible() override { return true; }
    UIChordsHeader* track = nullptr;
};

// A headless backend that runs a hook once, when tracking receives its
// first drag: work the window does for others in the middle of a drag.
class HookBackend : public UIHeadlessBackend
{
public:
    int NextTrackingEvent(int64_t deadline) override
    {
        const int kind = UIHeadlessBackend::NextTrackingEvent(deadline);
        if (kind == kDrag && onDrag)
        {
            std::function<void()> hook = std::move(onDrag);
            onDrag = nullptr;
            hook();
        }
        return kind;
    }
    std::function<void()> onDrag;
};

struct HookWindow
{
    HookWindow()
        : backend(new HookBackend),
          window(new UIWindowVisage(PRect(0, 0, 1200, 400), "testwindow", "Test", 1, 0, nullptr,
                                    nullptr, backend))
    {
    }
    ~HookWindow() { delete window; }
    HookWindow(const HookWindow&) = delete;
    HookWindow& operator=(const HookWindow&) = delete;
    HookBackend* backend;
    UIWindowVisage* window;
};

// A 1200 x 400 window: the timeline view with the keyboard column of 6
// units, a phrase editor at `beat` points per beat over the melody, and the
// chord track in the vertical group over the ruler. The melody is one
// section of `melody` ticks; the progression has the given lengths, chords
// alternating C major and A minor.
class TrackRig
{
public:
    TrackRig(const Ints& lengths, int melody, float beat = 32.0f, bool on = true)
    {
        window.backend->UseVirtualClock(1000000);
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        context->chordsTrackOn = on ? 1 : 0;
        context->snap = 64;
        SetMelodyLength(melody);
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            BasicChord chord;
            if (i % 2 == 0)
                chord.SetTo(short(0), false);
            else
                chord.SetTo(short(9), true);
            context->chordTrack.AddChordAt(&chord, 0, lengths[i]);
        }
        context->chordTrack.GetLength();

        view = new UITimelineView(0, 0);
        editor = new PhraseEditorElement2(nullptr, PE_BORDER, 2);
        auto* over = new UIElement(VERTICAL, "over", 1.0f, 0.0f);
        over->SetMinimumViewDistance(0.0f);
        view->SetKeyboardWidth(UIElement::Unit(6.0f));
        view->AssignElementOverTimeline(over);
        view->AddElement(editor);
        view->AttachToEditor(editor);
        editor->SetStartEndTime(0, melody);
        editor->one_beat_width = beat;
        track = new UIChordsHeader(&context->chordTrack, kLabelWidth, context.get());
        over->AddElement(track);
        port.track = track;
        window.window->SetRootElement(view, false, true, false);
        view->SetFrame(PRect(0, 0, 1200, 400));
        over->SetFrame(PRect(0, 0, 1200, 40));
        track->SetFrame(PRect(0, 10, 600, 10 + track->HeaderHeight()));
        editor->SetFrame(PRect(0, 80, 1200, 400));
        Draw();
        port.Clear();
    }

    void SetMelodyLength(int ticks)
    {
        MelodyEditorSettings* model = context->Model();
        ASSERT_NE(model, nullptr);
        ASSERT_GT(model->CountSections(), 0);
        while (model->CountSections() > 1)
            model->sections.RemoveItem(model->CountSections() - 1);
        model->sections.ItemAt(0)->length = ticks;
    }
    // The track's layout as the panel's would give it, then a full drawing
    // of the window, which places the boxes.
    void Draw()
    {
        ASSERT_TRUE(window.window->LockViewHierarchy());
        const PRect frame = track->Frame();
        track->CalculateLayout(frame.Width(), track->HeaderHeight());
        track->MoveTo(PPoint(frame.left, frame.top), false);
        view->Invalidate(true);
        window.window->Render(window.window->Bounds());
        window.window->UnlockViewHierarchy();
    }
    Ints Lengths() const
    {
        Ints out;
        for (int i = 0; i < context->chordTrack.CountChords(); ++i)
            out.push_back(context->chordTrack.ChordAt(i)->length);
        return out;
    }
    UIChordBox* Box(int i) { return track->BoxAt(i); }
    PPoint Middle(UIChordBox* box, float dx)
    {
        return PPoint(box->Frame().left + dx, (box->Frame().top + box->Frame().bottom) / 2);
    }
    // Presses on the box at `at` and scripts the moves, one every 10 ms,
    // then the release.
    void Drag(UIChordBox* box, PPoint at, const std::vector<float>& xs)
    {
        int64_t t = window.backend->Now() + 5000;
        std::vector<UIPointerEvent> script;
        PPoint last = at;
        for (float x : xs)
        {
            last = PPoint(x, at.y);
            script.push_back({t, last, 1u, kDrag});
            t += 10000;
        }
        script.push_back({t, last, 0u, kUp});
        window.backend->SetMouse(at, at, 1u);
        window.backend->ScriptPointer(script);
        box->MouseDown(at, 1, 1, 0);
    }

    chordtest::FactoryLibraries libraries;
    HookWindow window;
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    TrackPort port;
    std::unique_ptr<MelodyEditorContext> context;
    UITimelineView* view = nullptr;
    PhraseEditorElement2* editor = nullptr;
    UIChordsHeader* track = nullptr;
};

class ChordTrackTest : public musictest::ControlTest
{
protected:
    void SetUp() override
    {
        musictest::ControlTest::SetUp();
        UIColorManager::Default();
        p_set_modifiers(0);
    }
};

bool Finite(const PRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) &&
           std::isfinite(r.bottom);
}
} // namespace

// The track's parts and flags; the progression cut or stretched to the
// melody; the boxes as wide as their chords on the editor's grid, scrolled
// with it and rounded at their borders without gaps; the controls inset by
// 8 points; the track reaching its parent's right edge.
TEST_F(ChordTrackTest, BoxesFollowTheBeatGrid)
{
    {
        TrackRig rig({1024, 512, 256, 256}, 2048);
        EXPECT_EQ(rig.track->Flags() & 0x4000050u, 0x4000050u);
        EXPECT_EQ(rig.track->GroupKind(), HORIZONTAL);
        ASSERT_EQ(rig.track->CountBoxes(), 4);
        EXPECT_EQ(rig.track->CountChildren(), 3); // spacer, label, boxes
        EXPECT_EQ(rig.Box(0)->Flags() & 0x4Au, 0x4Au);
        const float left = rig.track->Frame().left + kLabelWidth;
        const float edges[] = {left, left + 128, left + 192, left + 224, left + 256};
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            const PRect f = rig.Box(i)->Frame();
            EXPECT_EQ(f.left, edges[i]);
            EXPECT_EQ(f.right, edges[i + 1]);
            EXPECT_EQ(f.top, rig.track->Frame().top);
            EXPECT_EQ(f.Height(), rig.track->HeaderHeight());
            EXPECT_EQ(rig.Box(i)->ChordControl()->Frame(),
                      PRect(f.left + 8, f.top, f.right - 8, f.bottom));
        }
        EXPECT_EQ(rig.track->Frame().right, 1200.0f);
    }
    {
        // Cut to the melody and scrolled: 30.3 points a beat, the view at 40.
        TrackRig rig({1024, 1024, 1024, 1024, 1024}, 4 * 1024 - 512, 30.3f);
        EXPECT_EQ(rig.Lengths(), (Ints{1024, 1024, 1024, 512}));
        rig.editor->one_beat_width = 200.0f;
        rig.editor->SetStartEndTime(0, 3584);
        rig.Draw();
        rig.view->SetDataPosition(PPoint(40, 0), false);
        rig.Draw();
        const float w = (rig.view->DataRectangle().Width() - UIElement::Unit(6) - 6) / 14;
        float x = rig.track->Frame().left + kLabelWidth - 40;
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            const float beats = rig.Lengths()[i] / 256.0f;
            EXPECT_EQ(rig.Box(i)->Frame().left, std::floor(x + 0.5f));
            x += beats * w;
            EXPECT_EQ(rig.Box(i)->Frame().right, std::floor(x + 0.5f));
            if (i > 0)
            {
                EXPECT_EQ(rig.Box(i)->Frame().left, rig.Box(i - 1)->Frame().right);
            }
        }
    }
    {
        // Stretched: the last chord takes the rest.
        TrackRig rig({512, 512}, 4096);
        EXPECT_EQ(rig.Lengths(), (Ints{512, 3584}));
    }
}

// A melody shorter than one beat, or without sections, has no whole beat:
// the layout divides by one beat instead of zero.
TEST_F(ChordTrackTest, MelodiesShorterThanABeatLayOutFinitely)
{
    for (int melody : {100, 0})
    {
        SCOPED_TRACE(melody);
        TrackRig rig({1024}, 1024);
        rig.SetMelodyLength(melody);
        rig.context->chordTrack.ChordAt(0)->length = 100;
        rig.Draw();
        ASSERT_EQ(rig.track->CountBoxes(), 1);
        EXPECT_TRUE(Finite(rig.Box(0)->Frame()));
        EXPECT_TRUE(Finite(rig.Box(0)->ChordControl()->Frame()));
    }
}

// Switched off, Regenerate leaves an empty track and does not touch the
// progression, even when it no longer fits the melody.
TEST_F(ChordTrackTest, OffLeavesAnEmptyTrackAndTheProgression)
{
    TrackRig rig({1024, 1024, 1024}, 1024, 32.0f, false);
    EXPECT_EQ(rig.track->CountChildren(), 0);
    EXPECT_EQ(rig.track->CountBoxes(), 0);
    rig.track->Regenerate();
    EXPECT_EQ(rig.track->CountChildren(), 0);
    EXPECT_EQ(rig.Lengths(), (Ints{1024, 1024, 1024}));

    rig.context->chordsTrackOn = 1;
    rig.track->Regenerate();
    EXPECT_EQ(rig.track->CountBoxes(), 1);
    rig.context->chordsTrackOn = 0;
    rig.track->Regenerate();
    EXPECT_EQ(rig.track->CountChildren(), 0);
    EXPECT_EQ(rig.Lengths(), (Ints{1024}));
}

// Border drags with snap 64 move the border in steps of 64 ticks from the
// left box's start; past the pair's end nothing changes further, and the
// end itself leaves the right chord 0 ticks. Each drag ends in one rebuild
// of the track that deletes the pressed box.
TEST_F(ChordTrackTest, BorderDragsSnapAndStayInThePair)
{
    // 32 points a beat: one point is 8 ticks.
    struct Row
    {
        const char* name;
        int pressBox;
        bool rightStrip;
        std::vector<float> dxs; // from the left box's left edge
        Ints expected;
    } rows[] = {
        {"right strip, 70 points", 0, true, {70}, {576, 1472, 1024}},
        {"right strip, 3 points: snapped to 0", 0, true, {3}, {0, 2048, 1024}},
        {"to the pair's end", 0, true, {256}, {2048, 0, 1024}},
        {"beyond the end keeps the last", 0, true, {100, 400}, {832, 1216, 1024}},
        {"left of the start keeps the last", 0, true, {100, -20}, {832, 1216, 1024}},
        {"far outside the window", 0, true, {100, 1e9f, -1e9f}, {832, 1216, 1024}},
        {"left strip of the second box", 1, false, {56}, {448, 1600, 1024}},
        {"between the second and third", 1, true, {36}, {1024, 320, 1728}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TrackRig rig({1024, 1024, 1024}, 3072);
        UIChordBox* pressed = rig.Box(row.pressBox);
        const PRect f = pressed->Frame();
        const PPoint at(row.rightStrip ? f.right - 2 : f.left + 2, (f.top + f.bottom) / 2);
        const int leftIndex = row.rightStrip ? row.pressBox : row.pressBox - 1;
        const float origin = rig.Box(leftIndex)->Frame().left;
        std::vector<float> xs;
        for (float dx : row.dxs)
            xs.push_back(origin + dx);
        const UIElementRef ref = pressed->WeakRef();
        const int history = rig.context->HistoryCount();
        rig.Drag(pressed, at, xs);
        EXPECT_EQ(rig.Lengths(), row.expected);
        EXPECT_EQ(rig.port.CallsNamed("RebuildChordTrack").size(), 1u);
        EXPECT_FALSE(rig.window.window->HasElement(ref));
        EXPECT_EQ(rig.context->HistoryCount(), history + 1);
        EXPECT_EQ(UICursor::Current(), 0);
        ASSERT_EQ(rig.track->CountBoxes(), 3);
        rig.Draw();
    }
}

// A rebuild of the track in the middle of a drag (a preset or the host's
// state arriving) deletes the boxes being dragged: the remaining steps and
// the end of the drag leave them and the progression alone.
TEST_F(ChordTrackTest, ARebuildDuringADragEndsItQuietly)
{
    TrackRig rig({1024, 1024, 1024}, 3072);
    UIChordBox* box = rig.Box(0);
    rig.window.backend->onDrag = [&rig]() { rig.track->Regenerate(); };
    const float origin = box->Frame().left;
    rig.Drag(box, PPoint(box->Frame().right - 2, box->Frame().top + 2),
             {origin + 70, origin + 100});
    EXPECT_EQ(rig.Lengths(), (Ints{1024, 1024, 1024}));
    EXPECT_EQ(rig.port.CallsNamed("RebuildChordTrack").size(), 0u);
    EXPECT_EQ(rig.track->CountBoxes(), 3);
    EXPECT_EQ(UICursor::Current(), 0);
    rig.Draw();
}

// A drag's steps resize both boxes at once, before the rebuild.
TEST_F(ChordTrackTest, DragResizesBothBoxesWhileTracking)
{
    TrackRig rig({1024, 1024}, 2048);
    UIChordBox* left = rig.Box(0);
    UIChordBox* right = rig.Box(1);
    rig.port.track = nullptr; // keep the boxes to look at them
    rig.context->SetPanelPort(nullptr);
    rig.Drag(left, PPoint(left->Frame().right - 1, left->Frame().top + 2),
             {left->Frame().left + 40});
    EXPECT_EQ(rig.Lengths(), (Ints{320, 1728}));
    EXPECT_EQ(left->Frame().Width(), 40.0f);
    EXPECT_EQ(right->Frame().Width(), 216.0f);
}

// Alt-clicks: a split snaps the absolute tick and inserts a copy of the
// chord; presses at or before a chord's start join it with the previous
// chord, at or past its end with the next; the last chord's right strip and
// the first chord's left part do nothing; without Alt the body does nothing.
TEST_F(ChordTrackTest, AltClicksSplitAndJoin)
{
    struct Row
    {
        const char* name;
        int box;
        float dx; // from the box's left edge; negative: from its right edge
        int modifiers;
        int snap;
        Ints expected;
        int rebuilds;
    } rows[] = {
        {"split the first chord in the middle",
         0,
         64,
         kModifierOption,
         64,
         {512, 512, 1024, 1024},
         1},
        {"split snaps the absolute tick", 1, 12.5f, kModifierOption, 64, {1024, 128, 896, 1024}, 1},
        {"body without Alt", 0, 64, 0, 64, {1024, 1024, 1024}, 0},
        {"right strip of the last chord", 2, -2, kModifierOption, 64, {1024, 1024, 1024}, 0},
        {"right strip of the last without Alt", 2, -2, 0, 64, {1024, 1024, 1024}, 0},
        {"left strip of the first chord", 0, 3, kModifierOption, 64, {1024, 1024, 1024}, 0},
        {"left strip of the first without Alt", 0, 3, 0, 64, {1024, 1024, 1024}, 0},
        {"left part of the first chord", 0, 9, kModifierOption, 256, {1024, 1024, 1024}, 0},
        {"right strip joins the next", 0, -2, kModifierOption, 64, {2048, 1024}, 1},
        {"left strip joins the previous", 1, 2, kModifierOption, 64, {2048, 1024}, 1},
        {"snapped to the start joins the previous", 1, 9, kModifierOption, 256, {2048, 1024}, 1},
        {"snapped to the end joins the next", 1, 112, kModifierOption, 256, {1024, 2048}, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TrackRig rig({1024, 1024, 1024}, 3072);
        UIChordBox* box = rig.Box(row.box);
        const PRect f = box->Frame();
        const PPoint at(row.dx >= 0 ? f.left + row.dx : f.right + row.dx, (f.top + f.bottom) / 2);
        rig.context->snap = row.snap;
        BasicChord before = *rig.context->chordTrack.ChordAt(row.box);
        box->MouseDown(at, 1, 1, row.modifiers);
        EXPECT_EQ(rig.Lengths(), row.expected);
        EXPECT_EQ(static_cast<int>(rig.port.CallsNamed("RebuildChordTrack").size()), row.rebuilds);
        EXPECT_EQ(rig.track->CountBoxes(), static_cast<int>(row.expected.size()));
        if (row.expected.size() == 4)
        {
            // The inserted chord is a copy of the split one.
            const BasicChord* copy = rig.context->chordTrack.ChordAt(row.box + 1);
            EXPECT_EQ(copy->root, before.root);
            EXPECT_STREQ(copy->name.String(), before.name.String());
            EXPECT_EQ(copy->position, rig.Lengths()[row.box] + (row.box == 0 ? 0 : 1024));
        }
        rig.Draw();
    }
}

// The cursor over the strips that drag a border, the arrow elsewhere and on
// leaving; nothing changes while something is dragged over a box.
TEST_F(ChordTrackTest, CursorsOverTheStrips)
{
    TrackRig rig({1024, 1024}, 2048);
    UIChordBox* first = rig.Box(0);
    UIChordBox* last = rig.Box(1);
    struct Row
    {
        UIChordBox* box;
        float x;
        int shape;
    } rows[] = {
        {first, first->Frame().right - 1, 1}, {first, first->Frame().left + 1, 0},
        {first, first->Frame().left + 50, 0}, {last, last->Frame().left + 1, 1},
        {last, last->Frame().right - 1, 0},
    };
    for (const Row& row : rows)
    {
        row.box->MouseMoved(PPoint(row.x, row.box->Frame().top + 2), UI_TRANSIT_INSIDE, nullptr);
        EXPECT_EQ(UICursor::Current(), row.shape) << row.x;
    }
    first->MouseMoved(PPoint(first->Frame().right - 1, first->Frame().top + 2), UI_TRANSIT_INSIDE,
                      nullptr);
    PMessage dragged(0x5F445250); // '_DRP'
    first->MouseMoved(PPoint(first->Frame().left + 50, first->Frame().top + 2), UI_TRANSIT_INSIDE,
                      &dragged);
    first->MouseMoved(PPoint(0, 0), UI_TRANSIT_EXITED, &dragged);
    EXPECT_EQ(UICursor::Current(), 1);
    first->MouseMoved(PPoint(0, 0), UI_TRANSIT_EXITED, nullptr);
    EXPECT_EQ(UICursor::Current(), 0);
}

// Over a box the track shows the box's help; over a chord control the
// control's own; over the label nothing.
TEST_F(ChordTrackTest, HelpComesFromTheElementUnderTheMouse)
{
    TrackRig rig({1024, 1024}, 2048);
    UIChordBox* box = rig.Box(1);
    const float y = box->Frame().top + 2;
    rig.track->HelpWillShow(PPoint(box->Frame().left + 2, y));
    ASSERT_NE(rig.track->HelpText(), nullptr);
    EXPECT_STREQ(rig.track->HelpText(),
                 "[b]Chords[/b]\n\nMove the edges, or use Alt-click to split/join the chord "
                 "boxes.");

    UIChordController2* control = box->ChordControl();
    const PPoint inControl(control->Frame().left + 4, y);
    rig.track->HelpWillShow(inControl);
    const char* own = control->HelpText();
    EXPECT_STREQ(rig.track->HelpText(), own != nullptr ? own : "");
    EXPECT_STRNE(rig.track->HelpText(), UIChordBox::kHelp);

    rig.track->HelpWillShow(PPoint(rig.track->Frame().left + 20, y));
    EXPECT_TRUE(rig.track->HelpText() == nullptr || rig.track->HelpText()[0] == '\0');
}

// Neighbouring boxes alternate their fill and keep off the label column:
// a box scrolled under it paints nothing left of the track's left + 70.
TEST_F(ChordTrackTest, BoxesAlternateAndKeepOffTheLabel)
{
    TrackRig rig({1024, 1024}, 2048);
    auto pixel = [&](float x, float y)
    {
        const PBufferWindow* bitmap = rig.window.window->BufferWindow();
        uint32_t c = 0;
        std::memcpy(&c, bitmap->pixels + (size_t(y) * bitmap->width + size_t(x)) * 4, 4);
        return c;
    };
    const float y = rig.Box(0)->Frame().top + 1;
    // The strips hold no control: plain fill there.
    const uint32_t even = pixel(rig.Box(0)->Frame().left + 2, y);
    const uint32_t odd = pixel(rig.Box(1)->Frame().left + 2, y);
    EXPECT_NE(even, odd);
    EXPECT_NE(pixel(rig.Box(0)->Frame().left + 2, rig.Box(0)->Frame().bottom - 1), even);

    // Scroll the first box under the label.
    rig.editor->one_beat_width = 200.0f;
    rig.Draw();
    rig.view->SetDataPosition(PPoint(60, 0), false);
    rig.Draw();
    const float labelEnd = rig.track->Frame().left + 70;
    ASSERT_LT(rig.Box(0)->Frame().left + 2, labelEnd - 1);
    EXPECT_NE(pixel(rig.Box(0)->Frame().left + 2, y), even);
    EXPECT_NE(pixel(labelEnd - 1, y), even);
    // Right of the label column the box shows again.
    EXPECT_EQ(pixel(rig.track->Frame().left + kLabelWidth + 2, y), even);
}

// A chord chosen on a box's control lands in the progression.
TEST_F(ChordTrackTest, TheControlChangesTheProgressionsChord)
{
    TrackRig rig({1024, 1024}, 2048);
    BasicChord chord;
    chord.SetTo(short(7), false);
    rig.Box(1)->ChordControl()->SetChord(&chord, true);
    EXPECT_EQ(rig.context->chordTrack.ChordAt(1)->root, 7);
    EXPECT_EQ(rig.Lengths(), (Ints{1024, 1024}));
    EXPECT_EQ(rig.port.CallsNamed("RebuildChordTrack").size(), 0u);
    EXPECT_GE(rig.port.CallsNamed("AddChordRegions").size(), 1u);
}
