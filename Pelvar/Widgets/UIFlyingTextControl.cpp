#include "UIFlyingTextControl.h"

#include "PFontEngine.h"
#include "UIColorManager.h"
#include "UIKitTextEditor.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <cmath>

namespace
{
// The selection colour and the border token this system gives the kit's
// text editors.
constexpr uint32_t kSelectionColour = 0xFF0094FF;
constexpr uint32_t kBorderToken = 0xED0000;

uint32_t ResolveColour(uint32_t token)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(token) : 0xFF000000;
}
} // namespace

UIFlyingTextControl::UIFlyingTextControl(PRect rect, const char* text, const char* defaultText,
                                         int flags, EnterHook enterHook, ChangeHook changeHook,
                                         void* user)
    : m_text(text != nullptr ? text : ""), m_defaultText(defaultText != nullptr ? defaultText : ""),
      m_rect(rect), m_enterHook(enterHook), m_changeHook(changeHook), m_flags(flags), m_user(user)
{
}

UIFlyingTextControl::~UIFlyingTextControl()
{
    delete m_editor;
    m_editor = nullptr;
}

UIFlyingTextControl* UIFlyingTextControl::Make(PRect rect, const char* text,
                                               const char* defaultText, int flags,
                                               EnterHook enterHook, ChangeHook changeHook,
                                               void* user)
{
    auto control = std::make_shared<UIFlyingTextControl>(rect, text, defaultText, flags, enterHook,
                                                         changeHook, user);
    control->m_self = control;
    return control.get();
}

void UIFlyingTextControl::Release(UIFlyingTextControl* control)
{
    if (control == nullptr)
        return;
    // The last reference may be this one: move it out before it goes.
    std::shared_ptr<UIFlyingTextControl> self = std::move(control->m_self);
}

void UIFlyingTextControl::Abandon()
{
    m_closed.store(true);
    m_window = nullptr;
}

void UIFlyingTextControl::SetFontSize(float size)
{
    m_fontSize = size;
}

void UIFlyingTextControl::GoNonBlocking(UIWindowBase* window, Completion completion)
{
    m_completion = std::move(completion);
    m_window = window;
    if (window == nullptr)
        return;
    // A control made by Make stays alive until the task has run.
    std::shared_ptr<UIFlyingTextControl> keep = weak_from_this().lock();
    window->ExecuteFromMainThread([this, keep] { CreateOnMainThread(); });
    window->DisableHelpUntilNextClick(true);
}

void UIFlyingTextControl::CreateOnMainThread()
{
    // A close that came first wins: the editor is never shown.
    if (m_closed.load() || m_window == nullptr)
        return;
    PFontEngine* engine = PFontEngine::Default();
    float size = std::fabs(m_fontSize);
    if (size == 0.0f && engine != nullptr)
        size = static_cast<float>(engine->GetSystemFontHeight());
    float dpi = m_window->GetDPIScale();
    if (!(dpi > 0.0f))
        dpi = 1.0f;
    // The size in platform units; the kit editor draws in window pixels,
    // so it gets it scaled back by the same factor.
    m_resolvedFontSize = size / dpi;

    {
        std::lock_guard<std::mutex> guard(m_textLock);
        UIKitTextEditor* old = m_editor;
        m_editor = nullptr;
        delete old;
    }
    auto* editor = new UIKitTextEditor;
    editor->SetMultiLine(!IsSingleLine());
    editor->SetPlaceholder(m_defaultText.String());
    editor->SetText(StoredText().String());
    const PRect bounds(std::trunc(m_rect.left), std::trunc(m_rect.top),
                       std::trunc(m_rect.left) + std::trunc(m_rect.Width()),
                       std::trunc(m_rect.top) + std::trunc(m_rect.Height()));
    editor->SetFrame(bounds);
    if (size > 0.0f)
        editor->SetFontSize(m_resolvedFontSize * dpi);
    editor->SetSelectionColour(kSelectionColour);
    editor->SetBorderColour(ResolveColour(kBorderToken));

    // Each callback keeps the control alive while it runs: the window may
    // end the edit and let go of the control from inside a hook.
    editor->OnEnter(
        [this]
        {
            std::shared_ptr<UIFlyingTextControl> keep = weak_from_this().lock();
            StoreEditorText();
            if (m_enterHook != nullptr)
                m_enterHook(this, m_user);
        });
    editor->OnEscape(
        [this]
        {
            std::shared_ptr<UIFlyingTextControl> keep = weak_from_this().lock();
            Completion completion = m_completion;
            if (completion)
                completion(false, this);
        });
    editor->OnTextChange(
        [this]
        {
            std::shared_ptr<UIFlyingTextControl> keep = weak_from_this().lock();
            StoreEditorText();
            if (m_changeHook != nullptr)
                m_changeHook(this, 0, m_user);
        });
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_editor = editor;
    }
    // Attaching asks for the keyboard focus.
    m_window->SetKitTextEditor(editor);
}

void UIFlyingTextControl::StoreEditorText()
{
    std::lock_guard<std::mutex> guard(m_textLock);
    if (m_editor != nullptr)
        m_text = m_editor->Text().c_str();
}

PString& UIFlyingTextControl::GetText()
{
    StoreEditorText();
    return m_text;
}

PString UIFlyingTextControl::StoredText() const
{
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_text;
}

void UIFlyingTextControl::RemoveOnMainThread()
{
    UIKitTextEditor* editor = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        editor = m_editor;
        if (editor != nullptr)
            m_text = editor->Text().c_str();
        m_editor = nullptr;
    }
    // The kit editor detaches itself from its window; the window itself is
    // not touched here, since this task may run after the window has gone
    // (which then forgot the editor).
    delete editor;
}

void UIFlyingTextControl::Close()
{
    m_closed.store(true);
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    // Always queued, even before the creation ran: the main thread's queue
    // keeps the order, so a removal never overtakes the creation.
    std::shared_ptr<UIFlyingTextControl> keep = weak_from_this().lock();
    window->ExecuteFromMainThread([this, keep] { RemoveOnMainThread(); });
    UICursor::SetTo(0, window);
    window->DisableHelpUntilNextClick(false);
}

void UIFlyingTextControl::ForceClose(bool)
{
    Close();
}

void UIFlyingTextControl::ForceCloseAsync()
{
    Close();
}
