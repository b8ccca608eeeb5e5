#pragma once
// UIVerticalKeyboard: a narrow strip beside a phrase editor element that
// shows the editor's piano keys (drawn by the editor with its own rows) and
// scrolls and zooms the editor's note axis: vertical drags scroll, drags
// with Control or Option (Super or Alt) zoom a step per moved poll, the wheel
// does the same in steps, a double click returns to the automatic fit. The
// keyboard keeps no vertical state; everything lives in the editor. Without
// an editor it draws and does nothing. Used on the window's thread.
#include "UIElement.h"

#include <functional>

class PhraseEditorElement2;

class UIVerticalKeyboard : public UIElement
{
public:
    // How InvalidateAll repaints: 0 the keyboard's parent (as 1 without a
    // parent), 1 the editor, 2 the editor's parent, 3 on_invalidate.
    explicit UIVerticalKeyboard(int mode);
    ~UIVerticalKeyboard() override;
    UIVerticalKeyboard(const UIVerticalKeyboard&) = delete;
    UIVerticalKeyboard& operator=(const UIVerticalKeyboard&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;

    // Repaints what the editor's vertical state affects and returns that
    // rectangle, or (0, 0, -1, -1) when nothing was repainted.
    PRect InvalidateAll();
    int Mode() const { return m_mode; }

    // Microseconds between two polls of the drag loop.
    static constexpr int kPollInterval = 40000;

    // Not owned; the owner sets it before the keyboard is shown.
    PhraseEditorElement2* editor = nullptr;
    // Mode 3: invalidates what it chooses and returns that rectangle.
    std::function<PRect(UIVerticalKeyboard*)> on_invalidate;

private:
    void DragLoop();

    int32_t m_mode;
};
