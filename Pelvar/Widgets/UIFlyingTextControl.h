#pragma once
// UIFlyingTextControl: the in-place text editor, laid over a rectangle of a
// window while the user types a value into a widget. Widgets never use it
// directly: the window's editing layer (UIWindowBase::StartEditing,
// EndEditing, EndEditingAsync) makes one control per edit and ends it.
//
// The box itself is the kit's text editor (UIKitTextEditor), whose frames
// live on the platform's main thread. The control is a plain object on the
// caller's side: it keeps the edit's parameters, hands the creation and the
// removal of the kit editor to the main thread (UIWindowBase::
// ExecuteFromMainThread), returns at once and passes the kit editor's Enter,
// Escape and change events back through two plain hooks and a completion.
//
// Threads: construct, SetFontSize and GoNonBlocking on the caller's thread;
// the hooks and the completion run on the main thread; GetText, ForceClose
// and ForceCloseAsync may run on any thread.
#include "PRect.h"
#include "PString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class UIKitTextEditor;
class UIWindowBase;
class UIFlyingTextControl;

// Editor flag: a single-line edit (Enter ends it). Other bits are carried.
inline constexpr int32_t kFlyingTextSingleLine = 0x1;

class UIFlyingTextControl : public std::enable_shared_from_this<UIFlyingTextControl>
{
public:
    using EnterHook = void (*)(UIFlyingTextControl* control, void* user);
    using ChangeHook = void (*)(UIFlyingTextControl* control, char key, void* user);
    using Completion = std::function<bool(bool accepted, UIFlyingTextControl* control)>;

    // Stores the parameters (null texts are empty); font size 0, no kit
    // editor yet.
    UIFlyingTextControl(PRect rect, const char* text, const char* defaultText, int flags,
                        EnterHook enterHook, ChangeHook changeHook, void* user);
    // Deletes the kit editor if it still exists. Call it on the main thread
    // once the removal has run (see Release), or before GoNonBlocking.
    ~UIFlyingTextControl();
    UIFlyingTextControl(const UIFlyingTextControl&) = delete;
    UIFlyingTextControl& operator=(const UIFlyingTextControl&) = delete;

    // Pixel size of the editor's font; 0 the system font height, a negative
    // size its absolute value. Takes effect at creation: call before
    // GoNonBlocking.
    void SetFontSize(float size);
    float FontSize() const { return m_fontSize; }

    // Keeps the completion and the window and hands the creation to the
    // window's main thread (at once when called there), then turns help
    // bubbles off until the next click. Returns before the editor shows
    // when called off the main thread.
    void GoNonBlocking(UIWindowBase* window, Completion completion);

    // The kit editor's current text (UTF-8), copied into the text field;
    // without a kit editor the last text the callbacks stored.
    PString& GetText();
    // A copy of the last stored text, without asking the kit editor.
    PString StoredText() const;

    // Close the editor: the kit editor is removed on the main thread (at once
    // when called there), the cursor goes back to the arrow and help bubbles
    // are allowed again. The argument does not matter: the window decides
    // and reports whether the edit counts. A close that comes before the
    // creation ran keeps the editor from ever being created.
    void ForceClose(bool accepted);
    void ForceCloseAsync();

    // A control that owns itself until Release: tasks queued for it on the
    // main thread keep it alive until they have run, so the window never
    // frees a control that a queued task still refers to.
    static UIFlyingTextControl* Make(PRect rect, const char* text, const char* defaultText,
                                     int flags, EnterHook enterHook, ChangeHook changeHook,
                                     void* user);
    // Drops the self-ownership of a control from Make; it is deleted once
    // no queued task holds it any more. Null does nothing.
    static void Release(UIFlyingTextControl* control);
    // For a window that goes away: closed, no window, nothing queued later.
    void Abandon();

    // ---- For the window and tests ----
    PRect Rect() const { return m_rect; }
    int32_t Flags() const { return m_flags; }
    void* User() const { return m_user; }
    UIWindowBase* Window() const { return m_window; }
    PString DefaultText() const { return m_defaultText; }
    bool IsSingleLine() const { return (m_flags & kFlyingTextSingleLine) != 0; }
    // The kit editor while it exists (main thread).
    UIKitTextEditor* KitEditor() const { return m_editor; }
    bool IsClosed() const { return m_closed.load(); }
    // The font size the creation task resolved (pixels before the DPI
    // scale), 0 before it ran.
    float ResolvedFontSize() const { return m_resolvedFontSize; }

private:
    void CreateOnMainThread();
    void RemoveOnMainThread();
    void Close();
    void StoreEditorText();

    PString m_text;
    PString m_defaultText;
    float m_fontSize = 0.0f;
    PRect m_rect;
    EnterHook m_enterHook = nullptr;
    ChangeHook m_changeHook = nullptr;
    int32_t m_flags = 0;
    void* m_user = nullptr;
    Completion m_completion;
    UIWindowBase* m_window = nullptr;
    UIKitTextEditor* m_editor = nullptr; // main thread only

    // Guards m_text against the main thread's callbacks.
    mutable std::mutex m_textLock;
    std::atomic<bool> m_closed{false};
    float m_resolvedFontSize = 0.0f;
    std::shared_ptr<UIFlyingTextControl> m_self;
};
