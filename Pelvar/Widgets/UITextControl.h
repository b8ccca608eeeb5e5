#pragma once
// UITextControl: the editable text field. It shows a one-line or multi-line
// text in a framed box, with an optional label at its left or above it. It
// never edits text itself: a click into the box asks the window to open the
// in-place editor over the box (UIWindowBase::StartEditing); the field is
// told about each change and about the end of the edit, and reports to its
// owner through OnEnter / OnTyping or, without a callback, by posting its
// message with "enterpressed" and "element".
//
// Threads: like every element it is laid out, drawn and clicked under the
// window's view-hierarchy lock; the end-of-editing report arrives on the
// thread that ended the edit.
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PMessage;
class PText2;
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
    // While the window edits (whichever field started it) the editor's text,
    // copied into one static string shared by all fields (valid until the
    // next such call); otherwise the field's text.
    const char* Text() const;
    // The same as a copy, asking the window only while this field edits.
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
    // A primary click at the text view's top-left: opens the editor.
    void EditNow();
    void RecalculateTextView();

    // The in-place editor's plain hooks with the field as user value.
    static void ftc_modhook(UIFlyingTextControl* editor, char key, void* field);
    static void ftc_enterhook(UIFlyingTextControl* editor, void* field);

    PRect TextView() const { return m_textView; }
    uint32_t FieldFlags() const { return m_fieldFlags; }
    float Width() const { return m_width; }
    bool IsEditing() const { return m_editing; }

private:
    void Init(float width, const char* label, float divider, int flags, PMessage* message);
    void EditingEnded(const PString& text, bool accepted);
    void TextChanged(const PString& text, char key);
    void PostFieldMessage(bool enterPressed);
    float LabelColumn() const;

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
    PMessage* m_message = nullptr;
    uint32_t m_fieldFlags = 0;
    float m_width = 10.0f;
    float m_height = 0.0f;
    float m_buttonHeight = 0.0f;
    uint32_t m_labelAbove = 0;
    std::function<void(UITextControl*)> m_onEnter;
    std::function<void(UITextControl*)> m_onTab;
    std::function<void(UITextControl*)> m_onTyping;
    // Shared with the window's callbacks so that a report after the field
    // was deleted finds it gone.
    std::shared_ptr<UITextControl*> m_self;
};
