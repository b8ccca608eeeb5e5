#pragma once
// UITextControl: the editable text field. It shows a one-line or multi-line
// text in a framed box, with an optional label at its left or above it. It
// never edits text itself: a click into the box asks the window to open the
// in-place editor over the box (UIWindowBase::StartEditing); the field is
// told about each change and about the end of the edit, and reports to its
// owner through OnEnter / OnTyping or, without a callback, by posting its
// message with "enterpressed" and "element". An optional recent-entries
// button at the right end of the box offers the texts entered before
// (RecentItemsHandler); every accepted, non-empty edit is added to them.
// The field's text is shown byte for byte, never as markup (its label keeps
// markup).
//
// Threads: like every element it is laid out, drawn and clicked under the
// window's view-hierarchy lock; the end-of-editing report arrives on the
// thread that ended the edit.
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class Context;
class PMessage;
class PText2;
class RecentItemsHandler;
class UIFlyingTextControl;

// Field flags (the int of the constructors).
enum : int32_t
{
    kTextFieldSingleLine = 0x1,
    kTextFieldFramed = 0x40,
    kTextFieldRemovedBit = 0x80,
    kTextFieldLabelAbove = 0x100,
    kTextFieldClearedAtRender = 0x400,
    kTextFieldNoClicks = 0x800,
};

class UITextControl : public UIElement
{
public:
    // width at least 32; a copy of the message (none when null).
    UITextControl(float width, const char* label, float divider, int flags, PMessage* message);
    // width 10.
    UITextControl(const char* label, float divider, int flags);
    // width at least 10.
    UITextControl(float width, const char* label, float divider, int flags);
    // No label, divider -1; width at least 10.
    UITextControl(float width, int flags);
    ~UITextControl() override;
    UITextControl(const UITextControl&) = delete;
    UITextControl& operator=(const UITextControl&) = delete;

    void Render(PBufferWindow* bitmap) override;
    // A click into the text view opens the in-place editor.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint, UITransitMode, PMessage*) override {}
    void CalculatePreferredSize() override;
    void EventOccured(int) override {}
    // Ends this field's own edit (without a report) before it leaves.
    void DetachedFromWindow() override;
    virtual void MoveTo(PPoint point, bool flag);
    virtual void ResizeTo(float width, float height, bool flag);

    const char* Label() const;
    void SetLabel(const char* label);
    float Divider() const { return m_divider; }
    void SetDivider(float divider);
    const char* DefaultText() const { return m_defaultText.String(); }
    void SetDefaultText(const char* text) { m_defaultText = text != nullptr ? text : ""; }
    // defaultText (when not null) becomes the placeholder; text (when not
    // null) the content, which clears the editing flag and repaints.
    UITextControl* SetText(const char* text, const char* defaultText = nullptr);
    // While this field's edit is in progress the editor's text, copied into
    // the field (valid until the next call on this field); otherwise the
    // field's text. Another field's edit never shows here.
    const char* Text() const;
    // The same as a copy.
    PString String() const;
    void SetMessage(PMessage* message);
    PMessage* Message() const { return m_message; }
    void OnEnter(std::function<void(UITextControl*)> callback) { m_onEnter = std::move(callback); }
    void OnTab(std::function<void(UITextControl*)> callback) { m_onTab = std::move(callback); }
    void OnTyping(std::function<void(UITextControl*)> callback)
    {
        m_onTyping = std::move(callback);
    }
    UITextControl* DoOnEnter();
    UITextControl* DoOnTyping();
    // Inside OnEnter: whether the edit kept the typed text (false when it
    // was cancelled with Escape). DoOnEnter reports a kept text.
    bool EndAccepted() const { return m_endAccepted; }
    // Inside OnEnter: whether the user ended the edit with Return (not by
    // a click elsewhere). DoOnEnter reports a Return.
    bool EndedByEnter() const { return m_endByEnter; }
    // A primary click at the text view's top-left: opens the editor.
    void EditNow();
    void RecalculateTextView();

    // Gives the field a recent-entries button. The list is the handler named
    // name directly under context (made when there is none), so fields that
    // use the same name under the same context share it. callback runs after
    // an entry was taken from the pop-up.
    void AddRecentsMenu(const char* name, Context* context,
                        std::function<void(RecentItemsHandler*)> callback);
    RecentItemsHandler* RecentsHandler() const { return m_recents; }
    bool IsRecentsPressed() const { return m_recentsPressed; }

    // The in-place editor's plain hooks with the field as user value.
    static void ftc_modhook(UIFlyingTextControl* editor, char key, void* field);
    static void ftc_enterhook(UIFlyingTextControl* editor, void* field);

    PRect TextView() const { return m_textView; }
    PText2* TextObject() const { return m_text; }
    uint32_t FieldFlags() const { return m_fieldFlags; }
    float Width() const { return m_width; }
    bool IsEditing() const { return m_editing; }

private:
    void Init(float width, const char* label, float divider, int flags, PMessage* message);
    // Opens the recent-entries pop-up; takes the chosen entry.
    void OpenRecents();
    // Ends this field's edit, if one runs, without a report.
    void EndOwnEdit();
    void EditingEnded(const PString& text, bool accepted);
    void TextChanged(const PString& text, char key);
    void PostFieldMessage(bool enterPressed);
    float LabelColumn() const;

    RecentItemsHandler* m_recents = nullptr; // owned by the context tree
    bool m_recentsPressed = false;
    std::function<void(RecentItemsHandler*)> m_recentsCallback;
    PString m_defaultText;
    float m_divider = -1.0f;
    PText2* m_label = nullptr;
    PRect m_textView;
    float m_textInsetX = 4.0f;
    float m_textInsetY = 0.0f;
    PText2* m_text = nullptr;
    float m_labelHeight = 0.0f;
    bool m_destroying = false;
    bool m_endHandled = false;
    bool m_editing = false;
    bool m_endAccepted = true;
    bool m_endByEnter = true;
    PMessage* m_message = nullptr;
    uint32_t m_fieldFlags = 0;
    float m_width = 10.0f;
    float m_height = 0.0f;
    float m_buttonHeight = 0.0f;
    uint32_t m_labelAbove = 0;
    std::function<void(UITextControl*)> m_onEnter;
    std::function<void(UITextControl*)> m_onTab;
    std::function<void(UITextControl*)> m_onTyping;
    // What Text() handed out while this field edited.
    mutable PString m_editedText;
    // Shared with the window's callbacks so that a report after the field
    // was deleted finds it gone.
    std::shared_ptr<UITextControl*> m_self;
};

// The window's editing layer reports, on the thread that reports it, an
// edit's end that Return caused (not a click elsewhere or another edit)
// between these calls.
void UISetEditEndingByEnter(bool on);
bool UIIsEditEndingByEnter();
