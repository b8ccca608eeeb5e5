#pragma once
// A headless window with a virtual clock holding one control laid out at
// its preferred size, and the scripted gestures the control tests share:
// vertical drags, typed entries and the text widths of the header font.
#include "../../Pelvar/Windows/WindowTestSupport.h"
#include "../../RenderingKit/TextTestSupport.h"

#include "PFontEngine.h"
#include "PText2.h"
#include "UIKitEvents.h"
#include "UIKitTextEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace musictest
{

inline UIPointerEvent At(int64_t ms, float x, float y, unsigned buttons, int kind)
{
    return UIPointerEvent{1000000 + ms * 1000, PPoint(x, y), buttons, kind};
}

// Texts are measured with the real font engine.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

struct ControlWindow : windowtest::HeadlessWindow
{
    // Takes the control over (the window's tree owns it).
    explicit ControlWindow(UIElement* control) : windowtest::HeadlessWindow(400, 100)
    {
        backend->UseVirtualClock(1000000);
        root = new UIElement(HORIZONTAL, "root", 1, 0);
        root->SetMinimumViewDistance(0);
        root->AddElement(control);
        window->SetRootElement(root, false, true, false);
        Layout();
    }

    void Layout()
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        root->CalculateLayout(window->Bounds().Width(), window->Bounds().Height());
        window->UnlockViewHierarchy();
    }

    // Presses at p and moves up by dy in two steps (down for a negative dy),
    // then releases; the press goes to the control with the modifiers.
    void Drag(UIElement* control, PPoint p, float dy, int modifiers = 0, int buttons = 1)
    {
        const int64_t base = (window->PlatformTime() - 1000000) / 1000;
        backend->SetMouse(p, p, 1);
        backend->ScriptPointer({At(base + 5, p.x, p.y - dy / 2, 1, UIWindowBase::kTrackingLeftDrag),
                                At(base + 10, p.x, p.y - dy, 1, UIWindowBase::kTrackingLeftDrag),
                                At(base + 20, p.x, p.y - dy, 0, UIWindowBase::kTrackingLeftUp)});
        control->MouseDown(p, buttons, 1, modifiers);
    }

    // Moves up in steps of one point, so that every position is seen.
    void SlowDrag(UIElement* control, PPoint p, int points)
    {
        const int64_t base = (window->PlatformTime() - 1000000) / 1000;
        std::vector<UIPointerEvent> script;
        for (int i = 1; i <= points; i++)
            script.push_back(At(base + i, p.x, p.y - float(i), 1, UIWindowBase::kTrackingLeftDrag));
        script.push_back(
            At(base + points + 5, p.x, p.y - float(points), 0, UIWindowBase::kTrackingLeftUp));
        backend->SetMouse(p, p, 1);
        backend->ScriptPointer(script);
        control->MouseDown(p, 1, 1, 0);
    }

    // Replaces the open editor's text and ends the edit.
    void Type(const char* text, bool accept = true)
    {
        ASSERT_NE(window->KitTextEditor(), nullptr);
        window->KitTextEditor()->SelectAll();
        if (text[0] != 0)
            window->KitTextEditorTextInput(text);
        else
            window->KitTextEditorKeyDown(UIKitKey::kBackspace, 0, nullptr);
        window->EndEditing(accept);
    }

    std::string EditedText() { return window->GetCurrentlyEditedText().String(); }

    UIElement* root;
};

// The colours drawn inside rect of the window's bitmap after a full render.
inline std::set<uint32_t> ColoursIn(ControlWindow& w, PRect rect)
{
    std::set<uint32_t> colours;
    if (!w.window->LockViewHierarchy())
        return colours;
    w.window->Render(w.window->Bounds());
    const PBufferWindow* bitmap = w.window->BufferWindow();
    for (int y = int(rect.top); y < int(rect.bottom); y++)
        for (int x = int(rect.left); x < int(rect.right); x++)
        {
            uint32_t c = 0;
            std::memcpy(&c, bitmap->pixels + (size_t(y) * bitmap->width + x) * 4, 4);
            colours.insert(c);
        }
    w.window->UnlockViewHierarchy();
    return colours;
}

// Distance of a premultiplied pixel from a colour drawn at its alpha.
inline int Distance(uint32_t pixel, uint32_t colour)
{
    const int a = int(pixel >> 24);
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF) * a / 255);
    return d;
}

// The width of a text in the system header font, as the controls measure it.
inline float HeaderWidth(const char* text)
{
    PFont* font = PFontEngine::Default()->GetSystemHeaderFont();
    PText2 measure(text, font);
    font->Release();
    int w = 0;
    int h = 0;
    measure.GetTransformedExtents(&w, &h);
    return float(w);
}

inline PPoint Centre(const PRect& r)
{
    return PPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

} // namespace musictest
