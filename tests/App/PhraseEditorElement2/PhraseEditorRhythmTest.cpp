// The rhythm drags on a headless window with a scripted pointer over a
// virtual clock: bounds fixed at the mouse-down, snapping, the 32-tick
// minimum, the overlap allowance of shift+control, the move inside the
// phrase, and a return to the start x keeping the last step's value.
#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

// One phrase of 1024 ticks (editing mode 2) in a headless window with an
// editor object; 16 pixels per beat, so one pixel is 16 ticks.
struct RhythmRig
{
    explicit RhythmRig(std::vector<std::pair<int, int>> notes, int snap)
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 400, 200), "w", "w", 1, 0, nullptr, nullptr,
                                    backend);
        root = new UIElement(PRect(0, 0, 400, 200), "root", UI_FLAGS_NONE, 400, 400, 200, 200, 1,
                             0);
        element = new PhraseEditorElement2(nullptr, 0, 2);
        root->AddElement(element);
        window->SetRootElement(root, false, true, false);
        window->SetEditorObject(&editorStandIn);
        element->SetFrame(PRect(0, 0, 400, 200));
        element->SetStartEndTime(0, 4096);
        element->one_beat_width = 16;
        element->SetSnap(snap);
        phrase.length = 1024;
        phrase.def.length = 1024;
        phrase.editingNotes.MakeEmpty(1024);
        for (auto [start, length] : notes)
            phrase.editingNotes.AddEvent(PhraseNoteEvent(start, length, 60, -1));
        element->phrase_list.AddItem(&phrase);
        backend->UseVirtualClock(1000000);
    }
    ~RhythmRig()
    {
        p_set_modifiers(0);
        element->phrase_list.MakeEmpty();
        window->SetEditorObject(nullptr);
        delete window;
    }
    // Presses at x = 100 and drags through the x offsets; the note's start
    // and length after each step.
    template <typename Loop>
    std::vector<std::pair<int, int>> Drag(Loop loop, int index, std::vector<float> dx,
                                          bool* changed = nullptr)
    {
        std::vector<UIPointerEvent> script;
        int64_t t = window->PlatformTime();
        for (float d : dx)
            script.push_back({t += 5000, PPoint(100 + d, 50), 1, UIWindowBase::kTrackingLeftDrag});
        script.push_back({t += 5000, PPoint(100 + dx.back(), 50), 0, UIWindowBase::kTrackingLeftUp});
        std::vector<std::pair<int, int>> seen;
        backend->SetMouse(PPoint(100, 50), PPoint(100, 50), 1);
        backend->ScriptPointer(script);
        const bool moved = (element->*loop)(PPoint(100, 50), &phrase, index);
        if (changed != nullptr)
            *changed = moved;
        const PhraseNoteEvent& n = phrase.editingNotes.EventAt(index);
        seen.push_back({n.start, n.length});
        return seen;
    }

    int editorStandIn = 0;
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    PhraseEditorElement2* element;
    PhraseInstance phrase{nullptr};
};

using Loop = bool (PhraseEditorElement2::*)(PPoint, PhraseInstance*, int);

struct RhythmCase
{
    const char* what;
    Loop loop;
    int index;
    std::vector<float> dx;
    uint32_t held;
    int snap;
    int start, length;
};

TEST(PhraseEditorRhythm, DragsKeepTheirBounds)
{
    const Loop move = &PhraseEditorElement2::RhythmLengthMoveLoop;
    const Loop resize = &PhraseEditorElement2::RhythmLengthResizeLoop;
    const Loop anywhere = &PhraseEditorElement2::RhythmMoveLoop;
    // Notes: [0, 256), [300, 364), [512, 576), [900, 964).
    const RhythmCase cases[] = {
        {"move left stops at the previous end", move, 1, {-10}, 0, 16, 256, 64},
        {"move right stops one length before the next", move, 1, {20}, 0, 16, 448, 64},
        {"move snaps", move, 1, {5}, 0, 64, 384, 64},
        {"the last note may reach the phrase end", move, 3, {20}, 0, 16, 1024, 64},
        {"the first note stops at 0", move, 0, {-40}, 0, 16, 0, 256},
        {"resize to 20 ticks gives 32", resize, 1, {-3}, 0, 16, 300, 32},
        {"resize stops at the next note", resize, 1, {40}, 0, 16, 300, 212},
        {"resize below the snap gives the snap", resize, 1, {-3}, 0, 64, 300, 64},
        {"move anywhere past the end", anywhere, 1, {60}, 0, 64, 960, 64},
        {"move anywhere past the end with shift", anywhere, 1, {60}, 0x181, 64, 1023, 64},
        {"move anywhere before 0", anywhere, 1, {-60}, 0, 64, 0, 64},
        {"back at the start x keeps the last step", move, 1, {4, 0}, 0, 16, 368, 64},
    };
    for (const RhythmCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        RhythmRig r({{0, 256}, {300, 64}, {512, 64}, {900, 64}}, c.snap);
        p_set_modifiers(c.held);
        bool changed = false;
        const auto seen = r.Drag(c.loop, c.index, c.dx, &changed);
        EXPECT_TRUE(changed);
        EXPECT_EQ(seen.back(), std::make_pair(c.start, c.length));
        // The other notes and the order stay.
        EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 4);
    }
}

TEST(PhraseEditorRhythm, ResizeLimitAgainstTheMinimum)
{
    // The note at 500 before the note at 512: the limit wins over 32 ticks,
    // shift and control allow 16 ticks of overlap.
    for (uint32_t held : {0u, 0x181u | 0x602u})
    {
        RhythmRig r({{500, 8}, {512, 64}}, 16);
        p_set_modifiers(held);
        const auto seen = r.Drag(&PhraseEditorElement2::RhythmLengthResizeLoop, 0, {10});
        EXPECT_EQ(seen.back().second, held == 0 ? 12 : 28) << held;
    }
}

TEST(PhraseEditorRhythm, NoMovementAndBadArguments)
{
    RhythmRig r({{0, 256}, {300, 64}}, 16);
    bool changed = true;
    const auto seen = r.Drag(&PhraseEditorElement2::RhythmLengthMoveLoop, 1, {0, 0}, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(seen.back(), std::make_pair(300, 64));
    for (int index : {-1, 2, 1 << 30})
    {
        EXPECT_FALSE(r.element->RhythmLengthMoveLoop(PPoint(100, 50), &r.phrase, index));
        EXPECT_FALSE(r.element->RhythmLengthResizeLoop(PPoint(100, 50), &r.phrase, index));
        EXPECT_FALSE(r.element->RhythmMoveLoop(PPoint(100, 50), &r.phrase, index));
    }
    EXPECT_FALSE(r.element->RhythmMoveLoop(PPoint(100, 50), nullptr, 0));
    // A drag far outside the element saturates instead of wrapping.
    r.element->SetSnap(16);
    r.Drag(&PhraseEditorElement2::RhythmLengthResizeLoop, 1, {1e9f});
    EXPECT_EQ(r.phrase.editingNotes.EventAt(1).length, 1024 - 300);
    r.Drag(&PhraseEditorElement2::RhythmMoveLoop, 1, {-1e9f});
    EXPECT_EQ(r.phrase.editingNotes.EventAt(1).start, 0);
}

// A position that is no number (a fuzzed or broken pointer) moves nothing:
// a press there is refused, a step there is passed over, for every drag.
TEST(PhraseEditorRhythm, PositionsThatAreNoNumberMoveNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (Loop loop : {&PhraseEditorElement2::RhythmLengthMoveLoop,
                      &PhraseEditorElement2::RhythmLengthResizeLoop,
                      &PhraseEditorElement2::RhythmMoveLoop})
    {
        for (float bad : {nan, inf})
        {
            RhythmRig r({{0, 256}, {300, 64}, {512, 64}}, 16);
            bool changed = true;
            EXPECT_EQ(r.Drag(loop, 1, {bad}, &changed).back(), std::make_pair(300, 64));
            EXPECT_FALSE(changed);
            const int64_t t = r.window->PlatformTime();
            r.backend->SetMouse(PPoint(bad, 50), PPoint(bad, 50), 1);
            r.backend->ScriptPointer({{t + 5000, PPoint(120, 50), 1, UIWindowBase::kTrackingLeftDrag},
                                      {t + 10000, PPoint(120, 50), 0, UIWindowBase::kTrackingLeftUp}});
            EXPECT_FALSE((r.element->*loop)(PPoint(bad, 50), &r.phrase, 1));
            EXPECT_EQ(r.phrase.editingNotes.EventAt(1).start, 300);
            EXPECT_EQ(r.phrase.editingNotes.EventAt(1).length, 64);
        }
    }
}

} // namespace
