/*
 * Draws an editable text box with an optional label and leaves the editing itself to the window's
 * in-place editor. The constructors all go through Init; moves, resizes and each draw recompute
 * m_textView, the rectangle that painting, hit testing and the editor share. A click runs
 * MouseDown, which calls StartEditing; its callbacks come back through the shared m_self cell to
 * TextChanged and EditingEnded, and these call the owner's callback or post the message.
 * m_endHandled, cleared for each new edit, keeps the end of an edit from being reported twice. A
 * text chosen from the recents pop-up is stored directly and does not pass through the edit
 * callbacks.
 */
#include "UITextControl.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "RecentItems.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{
// Colour tokens of the field, and what they are without a colour manager.
constexpr uint32_t kLabelToken = 0xFF0000;
constexpr uint32_t kTextToken = 0xEA0000;
constexpr uint32_t kBackgroundToken = 0xE80000;
constexpr uint32_t kBorderToken = 0xEC0000;
// The recent-entries button: its highlight while the pop-up is open, and its
// arrow icon ('arrv') and colour.
constexpr uint32_t kRecentsPressedToken = 0xF10000;
constexpr uint32_t kRecentsIcon = 0x61727276;
constexpr uint32_t kRecentsIconToken = 0xB20000;
constexpr float kRecentsPressedWidth = 16.0f;

// The manager pointer is loaded once, so the null check and the call use the same value even if it
// is replaced in between. The fallback covers only a missing manager.
uint32_t Resolve(uint32_t token, uint32_t fallback)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(token) : fallback;
}

// Returns 0, with an offset of 0, when there is no default font engine. A caller that needs only
// the height passes null for textOffset.
float StandardButtonHeight(float* textOffset)
{
    float offset = 0.0f;
    float height = 0.0f;
    if (PFontEngine* engine = PFontEngine::Default())
        height = engine->GetStandardButtonHeight(&offset, nullptr);
    if (textOffset != nullptr)
        *textOffset = offset;
    return height;
}

PRect Intersection(PRect a, PRect b)
{
    return PRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
}
} // namespace

// The frame starts as 1 by 1. The requested width is kept in m_width and takes effect through the
// preferred size that CalculatePreferredSize derives from it.
UITextControl::UITextControl(float width, const char* label, float divider, int flags,
                             PMessage* message)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0xC004A, 1, 64000, 1, 64000, 0, 0)
{
    Init(std::max(width, 32.0f), label, divider, flags, message);
}

UITextControl::UITextControl(const char* label, float divider, int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0xC004A, 1, 64000, 1, 64000, 0, 0)
{
    Init(10.0f, label, divider, flags, nullptr);
}

UITextControl::UITextControl(float width, const char* label, float divider, int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0xC004A, 1, 64000, 1, 64000, 0, 0)
{
    Init(std::max(width, 10.0f), label, divider, flags, nullptr);
}

UITextControl::UITextControl(float width, int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0xC004A, 1, 64000, 1, 64000, 0, 0)
{
    // A negative divider means that the label column is measured from the label; with no label the
    // column is zero.
    Init(std::max(width, 10.0f), nullptr, -1.0f, flags, nullptr);
}

void UITextControl::Init(float width, const char* label, float divider, int flags,
                         PMessage* message)
{
    // The cell holds a plain pointer back to the field. The editor callbacks copy the shared_ptr,
    // so the cell outlives the field and can say that it is gone.
    m_self = std::make_shared<UITextControl*>(this);
    m_width = width;
    m_divider = divider;
    // The removed bit is masked out here, so neither FieldFlags() nor the flags handed to
    // StartEditing carry it.
    m_fieldFlags = static_cast<uint32_t>(flags) & ~static_cast<uint32_t>(kTextFieldRemovedBit);
    m_labelAbove = (m_fieldFlags & kTextFieldLabelAbove) != 0 ? 1 : 0;
    if (label != nullptr && label[0] != '\0')
        m_label = new PText2(label, nullptr, 0xFF000000u);
    // What the field holds was typed or chosen by the user: never markup.
    m_text = new PText2("", nullptr, 0xFF000000u);
    m_text->SetPlain(true);
    m_buttonHeight = StandardButtonHeight(nullptr);
    m_height = m_buttonHeight;
    if (message != nullptr)
        m_message = new PMessage(*message);
    // The frame is not laid out yet, so this text view is provisional; MoveTo, ResizeTo and Render
    // compute it again.
    RecalculateTextView();
}

UITextControl::~UITextControl()
{
    // Only this field's own edit is ended: another field's edit goes on.
    EndOwnEdit();
    // From here on EditingEnded, TextChanged and ftc_enterhook return before they report anything.
    m_destroying = true;
    // A report that arrives later finds the field gone.
    *m_self = nullptr;
    // m_recents is not deleted with these: other fields may share the handler.
    delete m_label;
    delete m_text;
    delete m_message;
}

// Gives the x offset of the box for a label at its left. It must follow the same rule as the
// column in RecalculateTextView, or the border Render draws would not surround the text view. A
// label 40 wide with divider -1 gives 48; with divider 60 it gives 60.
float UITextControl::LabelColumn() const
{
    if (m_label == nullptr)
        return 0.0f;
    if (m_divider < 0.0f)
        return static_cast<float>(m_label->Width()) + 8.0f;
    return m_divider;
}

// Derives the text view from m_frame, the divider and the label, in the same coordinates as
// m_frame. It therefore has to run again after a change to any of these.
void UITextControl::RecalculateTextView()
{
    const float inset = (m_fieldFlags & kTextFieldFramed) != 0 ? 1.0f : 0.0f;
    float column = m_divider;
    m_labelHeight = 0.0f;
    if ((m_divider < 0.0f || m_labelAbove != 0) && m_label != nullptr)
    {
        column = static_cast<float>(m_label->Width()) + 8.0f;
        m_labelHeight = static_cast<float>(m_label->Height());
    }
    // Without a label the divider has no effect at the left: even with a divider of 100 the box
    // begins at the frame's left edge.
    if (m_label == nullptr)
        column = 0.0f;
    float offset = 0.0f;
    StandardButtonHeight(&offset);
    m_textInsetX = 4.0f;
    // The text view already starts one unit lower when framed, so the inset is taken off again.
    // The text lands at frame top plus offset with or without a border.
    m_textInsetY = offset - inset;
    const PRect frame = m_frame;
    const float fw = frame.Width();
    const float fh = frame.Height();
    if (m_labelAbove == 0)
    {
        // Example: a framed field with frame 0,0 to 200,24 and divider 60 gets the text view 61,1
        // to 199,23, which leaves one unit on each side for the border.
        m_textView = PRect(frame.left + column + inset, frame.top + inset, frame.left + fw - inset,
                           frame.top + fh - inset);
    }
    else
    {
        // With the label above, m_divider becomes a vertical offset and replaces the value the
        // caller gave. A label 14 high makes it 22, so the box starts 22 below the frame's top;
        // Render reads the same value for the border.
        m_divider = m_label != nullptr ? m_labelHeight + 8.0f : 0.0f;
        m_textView = PRect(frame.left + inset, frame.top + m_divider + inset,
                           frame.left + fw - inset, frame.top + fh - inset);
    }
}

void UITextControl::CalculatePreferredSize()
{
    const float lw = m_label != nullptr ? static_cast<float>(m_label->Width()) : 0.0f;
    const float lh = m_label != nullptr ? static_cast<float>(m_label->Height()) : 0.0f;
    const float a = m_label != nullptr ? lw + 8.0f : 0.0f;
    // The wider of the measured label and the divider wins, so a small divider does not cut off
    // the label. A label 40 wide needs 48: divider 30 gives 48, divider 60 gives 60.
    const float column = a <= m_divider ? m_divider : a;
    const float b = StandardButtonHeight(nullptr);
    m_buttonHeight = b;
    // A single-line field is pinned to the standard button height. Otherwise m_height only grows,
    // and the minimum and maximum are raised to at least that height.
    if ((m_fieldFlags & kTextFieldSingleLine) != 0)
    {
        m_height = b;
        m_minHeight = b;
        m_maxHeight = b;
    }
    else
    {
        if (b > m_height)
            m_height = b;
        m_minHeight = std::max(m_minHeight, m_height);
        m_maxHeight = std::max(m_maxHeight, m_height);
    }
    float width = 0.0f;
    float height = 0.0f;
    if (m_labelAbove == 0)
    {
        width = m_width + column;
        height = std::max(m_height, lh);
        if ((m_flags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            m_minWidth = column + 32.0f;
        if ((m_flags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            m_minHeight = std::max(b, lh);
    }
    else
    {
        const float above = m_label != nullptr ? lh + 8.0f : 0.0f;
        // Label and box are stacked here, so the width is the larger of the two and not their sum.
        // With m_width 100 and a column of 48 this gives 100, where a label at the left gives 148.
        width = std::max(m_width, column);
        height = m_height + above;
        if ((m_flags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            m_minWidth = column;
        if ((m_flags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            m_minHeight = b + above;
    }
    m_preferredWidth = width;
    m_preferredHeight = height;
    // With the adjust flag the maximum is the preferred size; without it the maximum is only
    // raised where it would fall below the minimum set above. The height below follows the same
    // rule.
    if ((m_flags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
        m_maxWidth = width;
    else
        m_maxWidth = std::max(m_maxWidth, m_minWidth);
    if ((m_flags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
        m_maxHeight = height;
    else
        m_maxHeight = std::max(m_maxHeight, m_minHeight);
    ApplyLayoutPostProcessing();
}

void UITextControl::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const bool framed = (m_fieldFlags & kTextFieldFramed) != 0;
    uint32_t labelColour = Resolve(kLabelToken, 0xFF000000);
    uint32_t textColour = Resolve(kTextToken, 0xFF000000);
    const uint32_t background = Resolve(kBackgroundToken, 0xFFFFFFFF);
    // The enabled state matters only for the fallback: with a colour manager both states ask for
    // the same token.
    const uint32_t border = Resolve(kBorderToken, IsEnabled() ? 0xFF0000FF : 0xFF000000);
    // The window supplies the disabled colours, so a disabled field without a window keeps the
    // normal ones.
    if (!IsEnabled() && m_window != nullptr)
    {
        labelColour = m_window->MakeDisabledColor(labelColour);
        textColour = m_window->MakeDisabledColor(textColour);
    }
    const PRect frame = m_frame;
    if (m_label != nullptr)
    {
        m_label->SetColor(labelColour);
        m_label->Render(bitmap, PPoint(frame.left, frame.top + (framed ? 4.0f : 3.0f)), 1);
    }
    // Computed from the current frame before anything uses it, so that background, text, border
    // and recents button agree within one draw.
    RecalculateTextView();
    p_bufferfill_rectangle(bitmap, m_textView, 1, background);

    const PRect savedClip = bitmap->clip;
    // The text is limited to the part of the text view that the caller's clip allows, so a long
    // text cannot run over the border or the label. The clip is restored before the border is
    // drawn, because the border lies outside the text view.
    bitmap->clip = Intersection(savedClip, m_textView);
    // A field scrolled out of the clip gives an inverted intersection, and its text is skipped.
    if (bitmap->clip.IsValidAndNotEmpty())
    {
        m_text->SetColor(textColour);
        m_text->Render(bitmap,
                       PPoint(m_textView.left + m_textInsetX, m_textView.top + m_textInsetY), 1);
    }
    bitmap->clip = savedClip;

    if (framed)
    {
        // c is a horizontal offset when the label is at the left and a vertical one when it is
        // above. In both cases the four strips surround only the box and leave the label outside.
        const float c = m_labelAbove == 0 ? LabelColumn() : m_divider;
        if (m_labelAbove == 0)
        {
            p_bufferfill_rectangle(
                bitmap, PRect(frame.left + c, frame.top, frame.left + c + 1, frame.bottom), 1,
                border);
            p_bufferfill_rectangle(
                bitmap, PRect(frame.left + c, frame.top, frame.right, frame.top + 1), 1, border);
            p_bufferfill_rectangle(
                bitmap, PRect(frame.left + c, frame.bottom - 1, frame.right, frame.bottom), 1,
                border);
            p_bufferfill_rectangle(
                bitmap, PRect(frame.right - 1, frame.top, frame.right, frame.bottom), 1, border);
        }
        else
        {
            p_bufferfill_rectangle(
                bitmap, PRect(frame.left, frame.top + c, frame.left + 1, frame.bottom), 1, border);
            p_bufferfill_rectangle(bitmap,
                                   PRect(frame.left, frame.top + c, frame.right, frame.top + c + 1),
                                   1, border);
            p_bufferfill_rectangle(
                bitmap, PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 1, border);
            p_bufferfill_rectangle(bitmap,
                                   PRect(frame.right - 1, frame.top + c, frame.right, frame.bottom),
                                   1, border);
        }
    }
    // The bit lasts until the first draw; an edit started after that no longer passes it to
    // StartEditing.
    m_fieldFlags &= ~static_cast<uint32_t>(kTextFieldClearedAtRender);

    // The button is painted last and lies over the right end of the text, since the text view is
    // not narrowed for it.
    if (m_recents != nullptr)
    {
        if (m_recentsPressed)
            p_bufferfill_rectangle(bitmap,
                                   PRect(m_textView.right - kRecentsPressedWidth, m_textView.top,
                                         m_textView.right, m_textView.bottom),
                                   1, Resolve(kRecentsPressedToken, kRecentsPressedToken));
        const int size = static_cast<int>(UIElement::Unit(1.0f));
        if (PBufferWindow* icon = p_get_icon_image(kRecentsIcon, kRecentsIconToken, size, size))
        {
            // Rounded down to a whole offset from the top of the text view: a view 22 high with an
            // icon 15 high leaves 7, half is 3.5, and the icon starts 3 below the top.
            const float top =
                m_textView.top + std::floor((m_textView.Height() - icon->BufferHeight()) * 0.5f);
            const float left = m_textView.right - icon->BufferWidth();
            p_copy_image_fast(
                *bitmap, *icon,
                PRect(left, top, left + icon->BufferWidth(), top + icon->BufferHeight()), 1);
        }
    }
}

void UITextControl::MouseDown(PPoint point, int, int, int)
{
    // The no-clicks flag blocks the recents button and EditNow too, as both come through here.
    if (!m_textView.Contains(point) || (m_fieldFlags & kTextFieldNoClicks) != 0)
        return;
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    // With a recents list, the rightmost strip, one UI unit wide, opens the pop-up and does not
    // start an edit.
    if (m_recents != nullptr && point.x > m_textView.right - UIElement::Unit(1.0f))
    {
        OpenRecents();
        return;
    }
    Invalidate(m_textView, false, 0);
    std::shared_ptr<UITextControl*> self = m_self;
    // Taken before StartEditing, because a running edit that ends inside that call can change the
    // text behind Text(). If this field is already being edited, the new edit starts from what has
    // been typed so far.
    const PString current = Text();
    // A running edit (this field's too) is reported inside StartEditing,
    // before the flags below are set for the new one.
    window->StartEditing(
        m_textView, current.String(), m_defaultText.String(),
        [self](PString const& text, bool accepted)
        {
            if (UITextControl* field = *self)
                field->EditingEnded(text, accepted);
        },
        [self](PString const& text, char key)
        {
            if (UITextControl* field = *self)
                field->TextChanged(text, key);
        },
        false, nullptr, false, static_cast<int>(m_fieldFlags), this);
    // Has to follow StartEditing, since the end of a previous edit turns help back on.
    // EditingEnded or EndOwnEdit undoes it.
    window->EnableHelp(false);
    m_editing = true;
    m_endHandled = false;
}

// Takes the end of an edit from the window, stores an accepted text and then tells the owner. A
// cancelled edit leaves m_text alone but is still reported; OnEnter tells the two apart with
// EndAccepted().
void UITextControl::EditingEnded(const PString& text, bool accepted)
{
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    // Comes before the early return, so help is restored even when the end was already reported.
    window->EnableHelp(true);
    if (m_destroying || m_endHandled)
        return;
    // Set before the owner is called, so that a second end report arriving during the callback is
    // dropped.
    m_endHandled = true;
    m_endAccepted = accepted;
    // The Return flag belongs to the current thread and is set only around the report, so it is
    // read now and kept for the callback. A cancelled edit never counts as ended by Return.
    m_endByEnter = accepted && UIIsEditEndingByEnter();
    // Cleared for a cancelled edit too: the field no longer edits.
    m_editing = false;
    if (accepted)
    {
        m_text->SetText(text);
        Invalidate();
        if (m_recents != nullptr && text.Length() > 0)
            m_recents->AddItem(text.String());
    }
    Invalidate();
    window->Invalidate();
    // A copy: the callback may delete the field (closing the bubble it is
    // in), and nothing of it is touched afterwards.
    if (std::function<void(UITextControl*)> onEnter = m_onEnter)
        onEnter(this);
    else
        PostFieldMessage(true);
}

// The new text is ignored here; an owner reads it with Text(). A tab without an OnTab callback is
// treated as an ordinary change and goes to OnTyping or the message.
void UITextControl::TextChanged(const PString&, char key)
{
    if (m_destroying)
        return;
    // The in-place editor reports 0 for every change; a tab comes only
    // from code that calls the hook itself.
    if (key == '\t' && m_onTab)
    {
        // The callback runs from a copy and nothing of the field is used after it, so it may
        // replace OnTab or delete the field.
        std::function<void(UITextControl*)> onTab = m_onTab;
        onTab(this);
        return;
    }
    if (m_onTyping)
        m_onTyping(this);
    else
        PostFieldMessage(false);
}

// Does nothing when the field has no message or is not in a window.
void UITextControl::PostFieldMessage(bool enterPressed)
{
    if (m_message == nullptr || m_window == nullptr)
        return;
    // The same message object serves each report, so the values are replaced; adding them would
    // pile up entries from earlier reports.
    m_message->ReplaceBool("enterpressed", enterPressed);
    m_message->ReplacePointer("element", this);
    m_window->PostMessage(m_message, GetContext());
}

// The text view holds positions and not offsets, so a move shifts it too. It is recomputed after
// the base call because it is derived from m_frame.
void UITextControl::MoveTo(PPoint point, bool flag)
{
    if (point.x == m_frame.left && point.y == m_frame.top)
        return;
    UIElement::MoveTo(point, flag);
    RecalculateTextView();
}

void UITextControl::ResizeTo(float width, float height, bool flag)
{
    if (m_frame.Width() == width && m_frame.Height() == height)
        return;
    UIElement::ResizeTo(width, height, flag);
    RecalculateTextView();
}

const char* UITextControl::Label() const
{
    return m_label != nullptr ? m_label->Text() : "";
}

// Clearing an existing label keeps its PText2 object, so a measured column still includes the gap
// of 8. Only a null m_label gives a column of zero.
void UITextControl::SetLabel(const char* label)
{
    // Like the constructors: no text makes no label.
    if (m_label == nullptr && label != nullptr && label[0] != '\0')
        m_label = new PText2(label, nullptr, 0xFF000000u);
    else if (m_label != nullptr)
        m_label->SetText(label != nullptr ? label : "");
    RecalculateTextView();
    Invalidate();
}

// When the label is above, RecalculateTextView replaces this value at once with the label's height
// plus 8.
void UITextControl::SetDivider(float divider)
{
    m_divider = divider;
    RecalculateTextView();
    Invalidate();
}

UITextControl* UITextControl::SetText(const char* text, const char* defaultText)
{
    if (defaultText != nullptr)
        m_defaultText = defaultText;
    if (text != nullptr)
    {
        m_text->SetText(text);
        // An open editor is not told of the new text; if that edit is accepted later, EditingEnded
        // stores the editor's text over this one.
        m_editing = false;
        Invalidate();
    }
    return this;
}

const char* UITextControl::Text() const
{
    if (m_text == nullptr)
        return "<error>";
    // Only the field whose edit runs sees the editor's text; the copy is the
    // field's own, so two fields never hand out one buffer.
    if (m_window != nullptr && m_window->IsEditedBy(this))
    {
        // Kept in a member so that the returned pointer stays valid after this function returns.
        m_editedText = m_window->GetCurrentlyEditedText();
        return m_editedText.String();
    }
    return m_text->Text();
}

PString UITextControl::String() const
{
    if (m_text == nullptr)
        return PString("<error>");
    if (m_editing && m_window != nullptr && m_window->IsEditedBy(this))
        return m_window->GetCurrentlyEditedText();
    return PString(m_text->Text());
}

// The field keeps its own copy. Setting another message assigns into the existing object, so a
// pointer from Message() stays valid; setting null deletes that object.
void UITextControl::SetMessage(PMessage* message)
{
    if (message == nullptr)
    {
        delete m_message;
        m_message = nullptr;
    }
    else if (m_message != nullptr)
        *m_message = *message;
    else
        m_message = new PMessage(*message);
}

namespace
{
// One flag per thread, so ends reported on different threads do not mix. The code that sets it
// must do so on the thread that calls EditingEnded. It is a plain switch and does not count nested
// calls.
thread_local bool t_endingByEnter = false;
} // namespace

void UISetEditEndingByEnter(bool on)
{
    t_endingByEnter = on;
}

bool UIIsEditEndingByEnter()
{
    return t_endingByEnter;
}

// Calls the owner without any edit having ended: m_endHandled and m_editing stay as they are, and
// no message is posted when there is no callback.
UITextControl* UITextControl::DoOnEnter()
{
    m_endAccepted = true;
    m_endByEnter = true;
    if (m_onEnter)
        m_onEnter(this);
    return this;
}

UITextControl* UITextControl::DoOnTyping()
{
    if (m_onTyping)
        m_onTyping(this);
    return this;
}

void UITextControl::EditNow()
{
    // MouseDown tests the point against m_textView, so the view has to match the current frame
    // first.
    RecalculateTextView();
    // The left edge keeps the click away from the recents strip at the right. Nothing opens when
    // the field is in no window or has the no-clicks flag.
    MouseDown(PPoint(m_textView.left, m_textView.top), 1, 1, 0);
}

// The hook has no text to pass, and TextChanged does not use it. The user value must be null or
// point to a live UITextControl, as it does not go through m_self.
void UITextControl::ftc_modhook(UIFlyingTextControl*, char key, void* field)
{
    if (auto* self = static_cast<UITextControl*>(field))
        self->TextChanged(PString(), key);
}

// Reports an accepted end by Return without storing a text. It shares m_endHandled with
// EditingEnded, so whichever comes first makes the report and the other stays silent.
void UITextControl::ftc_enterhook(UIFlyingTextControl*, void* field)
{
    auto* self = static_cast<UITextControl*>(field);
    if (self == nullptr || self->m_destroying || self->m_endHandled)
        return;
    self->m_endHandled = true;
    self->m_endAccepted = true;
    self->m_endByEnter = true;
    if (self->m_onEnter)
        self->m_onEnter(self);
    else
        self->PostFieldMessage(true);
}

void UITextControl::AddRecentsMenu(const char* name, Context* context,
                                   std::function<void(RecentItemsHandler*)> callback)
{
    if (name == nullptr || context == nullptr)
        return;
    // An existing handler of that name is reused, which is how several fields come to share one
    // list.
    RecentItemsHandler* handler = RecentItemsHandler::Find(name, context);
    if (handler == nullptr)
        handler = new RecentItemsHandler(name, context);
    // A non-null m_recents is what makes Render draw the button and MouseDown test for it. A
    // second call replaces the list and the callback.
    m_recents = handler;
    m_recentsCallback = std::move(callback);
    Invalidate();
}

// Relies on MouseDown, its only caller, having checked that m_recents and m_window are not null.
void UITextControl::OpenRecents()
{
    UIWindowBase* window = m_window;
    m_recentsPressed = true;
    Invalidate();
    // The choice comes once the menu closed: the field may have been
    // removed while it was open (then nothing is called).
    RecentItemsHandler* handler = m_recents;
    const UIElementRef self = WeakRef();
    handler->GoAsync(PPoint(m_textView.right, m_textView.top), window, this,
                     [this, window, self, handler](const char* chosen)
                     {
                         // Has to come first: the lambda holds a plain this, which may be used
                         // only once the window confirms that the element is still there.
                         if (!window->HasElement(self))
                             return;
                         // Reset before the test for a choice, so closing the menu without
                         // choosing also removes the highlight.
                         m_recentsPressed = false;
                         Invalidate();
                         if (chosen == nullptr)
                             return;
                         // The choice goes straight into the field: neither OnEnter nor the
                         // message is triggered, only the recents callback.
                         m_text->SetText(chosen);
                         m_editing = false;
                         Invalidate();
                         if (std::function<void(RecentItemsHandler*)> callback = m_recentsCallback)
                             callback(handler);
                     });
}

void UITextControl::DetachedFromWindow()
{
    // An editor left over a field that is gone would report to nobody.
    EndOwnEdit();
    // The base call comes second because EndOwnEdit still needs m_window to reach the editor.
    UIElement::DetachedFromWindow();
}

void UITextControl::EndOwnEdit()
{
    // Without this test, removing one field would end an edit that is running in another field of
    // the same window.
    if (m_window == nullptr || !m_window->IsEditedBy(this))
        return;
    m_window->EndEditingAsync();
    // No end report comes: help bubbles, turned off when the edit started,
    // are turned on here.
    m_window->EnableHelp(true);
    // EditingEnded would normally clear this flag; as it does not run here, the flag is cleared by
    // hand.
    m_editing = false;
}
