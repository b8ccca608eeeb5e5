// The window's in-place text editing: one UIFlyingTextControl at a time,
// started and ended from the main thread's mouse path, the window's looper
// and the editor's own hooks.
#include "UIWindowBase.h"

#include "PFont.h"
#include "UIElement.h"
#include "UIFlyingTextControl.h"
#include "UIStandardPanels.h"
#include "UITextControl.h"

#include <chrono>
#include <thread>

namespace
{
// A start during a closing waits for it this often, 10 ms apart.
constexpr int kClosingWaits = 200;
constexpr auto kClosingWaitStep = std::chrono::milliseconds(10);

// The text-input bubble: its group's size limits, the field's flags and its
// width (in length units) when none is given.
constexpr float kInputMinWidth = 100.0f;
constexpr float kInputMaxWidth = 3000.0f;
constexpr float kInputMinHeight = 15.0f;
constexpr float kInputMaxHeight = 1500.0f;
constexpr int kInputFieldFlags = 0x6E3;
constexpr float kInputDefaultUnits = 10.0f;

// Editor flag bits the window adds.
constexpr int kEditorSingleLineMirror = 0x200;
constexpr int kEditorOptionA = 0x40;
constexpr int kEditorOptionB = 0x1000;
} // namespace

bool UIWindowBase::LockEditing()
{
    // Like the view-hierarchy lock, the editing lock yields to a thread that
    // reserved the window; the pointer is then changed without it.
    if (IsReservedToOtherThread())
        return false;
    m_editingLock.lock();
    return true;
}

void UIWindowBase::UnlockEditing(bool locked)
{
    if (locked)
        m_editingLock.unlock();
}

void UIWindowBase::InstallEditingHook()
{
    if (!m_editingHookInstalled.exchange(true))
        SetEndEditingHook([this](bool accepted) { EndEditingNow(accepted); });
}

void UIWindowBase::StartEditing(PRect rect, const char* text, const char* defaultText,
                                std::function<void(PString const&, bool)> onEnd,
                                std::function<void(PString const&, char)> onKey, bool optionA,
                                PFont* font, bool optionB, int flags, const void* owner)
{
    InstallEditingHook();
    if (m_editingState.load() == 1)
        EndEditingNow(true);
    for (int i = 0; i < kClosingWaits && m_editingState.load() == 2; i++)
        std::this_thread::sleep_for(kClosingWaitStep);

    {
        std::lock_guard<std::mutex> guard(m_editCallbackLock);
        m_editEnd = std::move(onEnd);
        m_editKey = std::move(onKey);
    }

    int editorFlags = flags;
    if ((flags & 0x1) != 0)
        editorFlags |= kEditorSingleLineMirror;
    if (optionA)
        editorFlags |= kEditorOptionA;
    if (optionB)
        editorFlags |= kEditorOptionB;
    UIFlyingTextControl* control = UIFlyingTextControl::Make(
        rect, text, defaultText != nullptr ? defaultText : "", editorFlags,
        &UIWindowBase::uiwindow_ftc_enterhook, &UIWindowBase::uiwindow_ftc_modhook, this);
    if (font != nullptr)
        control->SetFontSize(font->Size());

    const bool locked = LockEditing();
    UIFlyingTextControl* leftover = m_editor;
    m_editor = control;
    m_editOwner = owner;
    UnlockEditing(locked);
    if (leftover != nullptr)
    {
        leftover->ForceClose(false);
        UIFlyingTextControl::Release(leftover);
    }

    // Editing before the editor opens: a verdict that arrives the moment the
    // main thread shows it must find the edit running, or it would be lost.
    m_editingState.store(1);
    control->GoNonBlocking(this,
                           [this](bool accepted, UIFlyingTextControl* editor)
                           {
                               // Only the current editor may end the edit.
                               if (CurrentTextEditor() == editor)
                                   EndEditing(accepted);
                               return true;
                           });
}

void UIWindowBase::EndEditingNow(bool accepted)
{
    if (m_editingState.load() != 0)
        TextEditingWillClose();

    // The move 1 -> 2 is the one place that decides who reports: the mouse
    // path, the looper and the editor's hooks may all get here at once.
    int expected = 1;
    if (m_editingState.compare_exchange_strong(expected, 2))
    {
        const bool locked = LockEditing();
        UIFlyingTextControl* control = m_editor;
        m_editor = nullptr;
        m_editOwner = nullptr;
        PString text;
        if (control != nullptr)
            text = control->GetText();
        UnlockEditing(locked);
        // Closed outside the editing lock: on the main thread the removal
        // runs at once and repaints, which takes the view-hierarchy lock.
        if (control != nullptr)
            control->ForceClose(false);
        std::function<void(PString const&, bool)> end;
        {
            std::lock_guard<std::mutex> guard(m_editCallbackLock);
            end = m_editEnd;
        }
        m_editingState.store(0);
        UIFlyingTextControl::Release(control);
        // After the state is back at 0, so that the callback may start the
        // next edit.
        if (end)
            end(text, accepted);
        return;
    }
    if (expected != 0)
        return; // a closing is in progress

    const bool locked = LockEditing();
    UIFlyingTextControl* leftover = m_editor;
    m_editor = nullptr;
    m_editOwner = nullptr;
    UnlockEditing(locked);
    if (leftover != nullptr)
    {
        leftover->ForceClose(false);
        UIFlyingTextControl::Release(leftover);
    }
}

void UIWindowBase::EndEditingAsync()
{
    int expected = 1;
    const bool wasEditing = m_editingState.compare_exchange_strong(expected, 2);
    if (!wasEditing && expected == 2)
        return;
    const bool locked = LockEditing();
    UIFlyingTextControl* control = m_editor;
    m_editor = nullptr;
    m_editOwner = nullptr;
    UnlockEditing(locked);
    if (control != nullptr)
    {
        control->ForceCloseAsync();
        UIFlyingTextControl::Release(control);
    }
    if (wasEditing)
        m_editingState.store(0);
}

PRect UIWindowBase::GetTextEditingRectangle()
{
    PRect rect(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_editingState.load() != 1)
        return rect;
    const bool locked = LockEditing();
    if (m_editor != nullptr)
        rect = m_editor->Rect();
    UnlockEditing(locked);
    return rect;
}

PString UIWindowBase::GetCurrentlyEditedText()
{
    PString text;
    if (m_editingState.load() != 1)
        return text;
    const bool locked = LockEditing();
    if (m_editor != nullptr)
        text = m_editor->GetText();
    UnlockEditing(locked);
    return text;
}

bool UIWindowBase::IsEditedBy(const void* owner)
{
    if (owner == nullptr || m_editingState.load() != 1)
        return false;
    const bool locked = LockEditing();
    const bool owned = m_editor != nullptr && m_editOwner == owner;
    UnlockEditing(locked);
    return owned;
}

UIFlyingTextControl* UIWindowBase::CurrentTextEditor()
{
    const bool locked = LockEditing();
    UIFlyingTextControl* control = m_editor;
    UnlockEditing(locked);
    return control;
}

void UIWindowBase::uiwindow_ftc_enterhook(UIFlyingTextControl* editor, void* window)
{
    auto* self = static_cast<UIWindowBase*>(window);
    if (self != nullptr && editor != nullptr && self->CurrentTextEditor() == editor)
    {
        // The end is reported on this thread, inside EndEditing.
        UISetEditEndingByEnter(true);
        self->EndEditing(true);
        UISetEditEndingByEnter(false);
    }
}

void UIWindowBase::uiwindow_ftc_modhook(UIFlyingTextControl* editor, char key, void* window)
{
    auto* self = static_cast<UIWindowBase*>(window);
    if (self == nullptr || editor == nullptr)
        return;
    const PString text = editor->StoredText();
    if (self->m_editingState.load() != 1)
        return;
    std::function<void(PString const&, char)> onKey;
    {
        std::lock_guard<std::mutex> guard(self->m_editCallbackLock);
        onKey = self->m_editKey;
    }
    if (onKey)
        onKey(text, key);
}

void UIWindowBase::uiwindow_ftc_closes_callback(void* window, bool accepted)
{
    if (window != nullptr)
        static_cast<UIWindowBase*>(window)->EndEditing(accepted);
}

UIWindowBase::EditingCleanup::~EditingCleanup()
{
    window->AbandonEditing();
}

void UIWindowBase::AbandonEditing()
{
    UIFlyingTextControl* control = m_editor;
    m_editor = nullptr;
    m_editOwner = nullptr;
    m_editingState.store(0);
    if (control == nullptr)
        return;
    control->Abandon();
    UIFlyingTextControl::Release(control);
}

layer_id UIWindowBase::OpenStandardModalTextEditingLayer2(const char* title, const char* text,
                                                          float width, PRect anchor, UISide side,
                                                          std::function<void(PString)> onDone)
{
    auto* group = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
    group->SetSizeLimits(kInputMinWidth, kInputMaxWidth, kInputMinHeight, kInputMaxHeight);
    auto* field = new UITextControl(width > 0.0f ? width : UIElement::Unit(kInputDefaultUnits),
                                    nullptr, -1.0f, kInputFieldFlags);
    field->SetText(text != nullptr ? text : "");
    field->OnEnter([this](UITextControl*) { CloseTopModalLayer(); });
    group->AddElement(field);

    if (!anchor.IsValid())
        anchor = Bounds();
    const layer_id id =
        OpenStandardModalLayer(anchor, side, group, title, MODAL_BUTTON_NONE, 0, nullptr, true,
                               false, false, false, -1.0f, -1.0f, nullptr, nullptr);
    if (id == 0)
        return 0;
    // The bubble reports whenever it closes; the field is still alive then
    // (the layer's root goes after its close callback) and the edit has
    // already ended, so its text is final.
    if (LockViewHierarchy())
    {
        if (layer_info* layer = FindLayer(id))
            layer->closeCallback = [field, onDone](layer_id)
            {
                if (onDone)
                    onDone(field->String());
            };
        UnlockViewHierarchy();
    }
    return id;
}
