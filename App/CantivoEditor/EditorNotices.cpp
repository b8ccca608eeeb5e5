// The editor's notices: a rounded box with one or two lines in the middle of
// the editor window that fades in, stays and fades out. The last notice's
// layer and lines are remembered so that its texts can change while it shows.
#include "CantivoEditor.h"

#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIRoundedBackground.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UIWindowFeedback.h"

#include <cmath>
#include <mutex>

namespace
{

// These lengths are added to PlatformTime in AddAnimatedMessageV2, so they must be in its unit. A
// short notice that hides itself takes 300000 + 3000000 + 500000 = 3800000 in all, a long one
// 6800000.
constexpr unsigned long long kFadeIn = 300000;
constexpr unsigned long long kFadeOut = 500000;
constexpr unsigned long long kShortStay = 3000000;
constexpr unsigned long long kLongStay = 6000000;
// Fewer characters than this (both lines together) stay the short time.
constexpr int kLongNoticeCharacters = 101;
// The fade-in ends at this value, the stay holds it and the fade-out starts from it. Sharing one
// constant keeps the opacity from jumping between the steps.
constexpr float kShownOpacity = 0.8f;

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. An "é"
// stored as C3 A9 counts once: C3 is counted, A9 is not. A null text gives 0, so a missing second
// line needs no check by the caller.
int CountCharacters(const char* text)
{
    int count = 0;
    for (const char* p = text; p != nullptr && *p != 0; p++)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
            count++;
    return count;
}

// An empty element that serves as a gap. In a column the height matters and callers pass 1.0f as
// the width; in a row it is the other way round.
UIElement* Spacer(float width, float height, float weight)
{
    return new UIElement(0, width, width, height, height, weight, 0.0f);
}

// A font from the engine, released when the line has taken its own reference.
struct NoticeFont
{
    PFont* font = nullptr;
    // Set only when a font was really obtained, so the destructor releases exactly what PickFont
    // took.
    bool owned = false;
    ~NoticeFont()
    {
        if (owned && font != nullptr)
            font->Release();
    }
};

// Tries the named font first, and takes the system font if the size is zero or less or the engine
// has no such font. Expects a fresh NoticeFont: a font already held would be overwritten without
// being released.
void PickFont(NoticeFont& out, const char* family, PFontStyle style, float size)
{
    PFontEngine* engine = PFontEngine::Default();
    if (size > 0.0f)
    {
        out.font = engine->GetFont(family, style, size);
        out.owned = out.font != nullptr;
    }
    if (out.font == nullptr)
    {
        out.font = engine->GetSystemFont();
        out.owned = out.font != nullptr;
    }
}

} // namespace

// What is remembered of the last notice. Layer 0 means that none is showing. The line pointers are
// borrowed from the layer's elements and become invalid with them, so the three fields are set and
// cleared together under the lock.
struct CantivoEditor::NoticeState
{
    std::mutex lock;
    layer_id layer = 0;
    UIString* line1 = nullptr;
    UIString* line2 = nullptr;
};

// Builds the box as a column of rows and gaps, sizes it to its content, adds it as a centred layer
// at opacity 0 and then queues the animations. Without autoHide only the fade-in is queued, and
// the notice stays until it is removed, for instance by RemoveInfoMessageV2.
void CantivoEditor::AddAnimatedMessageV2(unsigned colour, int radius, int margin, const char* text1,
                                         float size1, unsigned colour1, const char* text2,
                                         float size2, unsigned colour2, bool autoHide)
{
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    if (!m_notice)
        m_notice = std::make_shared<NoticeState>();

    auto* box = new UIRoundedBackground(OverlayColor(colour, 0x80FFFFFFu), colour, true);
    const int fontHeight = PFontEngine::Default()->GetSystemFontHeight();
    // The radius is meant for a font height of 14 and grows with the system font: radius 8 at
    // height 28 gives 16. The fraction is cut off.
    box->cornerRadius = static_cast<int>(static_cast<double>(fontHeight) * radius / 14.0);
    box->borderColour = 0x80FFFFFFu;
    box->borderStyle = 2;
    box->SetGroupKind(VERTICAL);

    // 12 over 8 is the pair of a heading and its small print.
    NoticeFont font1;
    // Sizes asked for are not always the sizes drawn: 12 with 8 becomes 20 with 14, and a first
    // line of 16 or 20 becomes 24. Other positive sizes are used as given.
    if (size1 == 12.0f && size2 == 8.0f)
    {
        PickFont(font1, "systembold", kPFontBold, 20.0f);
        size2 = 14.0f;
    }
    else if (size1 == 16.0f || size1 == 20.0f)
        PickFont(font1, "systembold", kPFontBold, 24.0f);
    else
        PickFont(font1, "systembold", kPFontBold, size1 > 0.0f ? size1 : 0.0f);

    const float m = static_cast<float>(margin);
    auto* line1 = new UIString(text1 != nullptr ? text1 : "", font1.font, colour1, false);
    box->AddElement(Spacer(1.0f, m, -2.0f));
    auto* row1 = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    row1->AddElement(Spacer(m, 1.0f, 0.0f));
    row1->AddElement(line1);
    row1->AddElement(Spacer(m, 1.0f, 0.0f));
    box->AddElement(row1);
    // With a second line the gap is half the margin in whole numbers, so 10 gives 5 and 11 also
    // gives 5. Without one this is the bottom margin.
    box->AddElement(Spacer(1.0f, text2 != nullptr ? static_cast<float>(margin / 2) : m, 0.0f));
    // Stays null for a one-line notice, and SetInfoMessageLine2V2 then does nothing. To fill the
    // second line later, pass an empty text rather than null, so that its row exists.
    UIString* line2 = nullptr;
    if (text2 != nullptr)
    {
        NoticeFont font2;
        PickFont(font2, "system", kPFontBold, size2);
        line2 = new UIString(text2, font2.font, colour2, false);
        auto* row2 = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.5f);
        row2->AddElement(Spacer(20.0f, 1.0f, 0.0f));
        row2->AddElement(line2);
        row2->AddElement(Spacer(20.0f, 1.0f, 0.0f));
        box->AddElement(row2);
        box->AddElement(Spacer(1.0f, m, 0.0f));
    }

    // The order matters: the preferred size comes from the children, the box takes that size, and
    // only then are the rows placed inside it. The centring below needs the final size too.
    box->CalculateLayoutBottomToTop();
    float width = 0.0f;
    float height = 0.0f;
    box->GetPreferredSize(&width, &height);
    box->ResizeTo(width, height, false);
    box->CalculateLayout(width, height);

    const PRect bounds = window->Bounds();
    // Rounded down to whole coordinates: a box 301 wide in bounds 800 wide starts at 249, not
    // 249.5.
    const PPoint at(std::floor((bounds.Width() - width) / 2.0f),
                    std::floor((bounds.Height() - height) / 2.0f));
    const layer_id id = window->AddLayer(box, at, 0.0f, kAnimatedMessageLayerFlags, 0, false,
                                         window->CurrentLayerGroup(), 0);
    if (id == 0)
    {
        // The window did not take the box, so it is still ours to delete. The remembered state has
        // not been touched yet and still describes the previous notice.
        delete box;
        return;
    }
    {
        // The guard ends with this block, before the next calls into the window. The close
        // callback takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(m_notice->lock);
        m_notice->layer = id;
        m_notice->line1 = line1;
        m_notice->line2 = line2;
    }
    // The lines go with the layer, however it is removed.
    if (window->LockViewHierarchy())
    {
        if (layer_info* layer = window->LayerByID(id))
        {
            // A weak pointer, so that a layer outliving the editor neither keeps the state alive
            // nor reaches freed memory.
            std::weak_ptr<NoticeState> weak = m_notice;
            layer->closeCallback = [weak](layer_id closed)
            {
                std::shared_ptr<NoticeState> state = weak.lock();
                if (!state)
                    return;
                std::lock_guard<std::mutex> guard(state->lock);
                // An older notice may close after a newer one was added. If layer 5 closes while
                // layer 7 is remembered, the entries belong to 7 and must stay.
                if (state->layer != closed)
                    return;
                state->layer = 0;
                state->line1 = nullptr;
                state->line2 = nullptr;
            };
        }
        window->UnlockViewHierarchy();
    }

    const int characters = CountCharacters(text1) + CountCharacters(text2);
    const unsigned long long stay = characters < kLongNoticeCharacters ? kShortStay : kLongStay;
    const auto now = static_cast<unsigned long long>(window->PlatformTime());
    window->AnimateLayer(id, now, kFadeIn, true, 0.0f, kShownOpacity, false, false, PRect(),
                         PRect(), false, false, false);
    if (!autoHide)
        return;
    // Each step starts where the one before ends. For a short notice the stay runs from now +
    // 300000 to now + 3300000, and the fade-out ends at now + 3800000.
    window->AnimateLayer(id, now + kFadeIn, stay, true, kShownOpacity, kShownOpacity, false, false,
                         PRect(), PRect(), false, false, false);
    window->AnimateLayer(id, now + kFadeIn + stay, kFadeOut, true, kShownOpacity, 0.0f, false,
                         false, PRect(), PRect(), true, true, false);
}

void CantivoEditor::AddAnimatedErrorMessageV2(const char* text)
{
    AddAnimatedMessageV2(0xFFEE6688, 8, 10, text, 20, 0xFF000000, nullptr, 0, 0, true);
}

void CantivoEditor::AddAnimatedErrorMessageV2(const PString& text)
{
    AddAnimatedErrorMessageV2(text.String());
}

void CantivoEditor::AddAnimatedInfoMessageV2(const char* text)
{
    AddAnimatedMessageV2(0xFF88AAEE, 8, 10, text, 20, 0xFF000000, nullptr, 0, 0, true);
}

// The hierarchy lock is the last condition tested, so an early return never leaves it held. Inside
// it the remembered line is looked up in its layer before use. A null text empties the line.
void CantivoEditor::SetInfoMessageLine1V2(const char* text)
{
    UIWindowBase* window = m_window;
    if (!m_notice || window == nullptr || !window->LockViewHierarchy())
        return;
    UIString* line = NoticeLine1();
    // Only a line still inside its layer (the window may have been replaced).
    layer_info* layer = window->LayerByID(NoticeLayer());
    if (line != nullptr && layer != nullptr && UIWindowBase::HasElementRecursive(line, layer->root))
        line->SetText(text != nullptr ? text : "", true);
    window->UnlockViewHierarchy();
}

void CantivoEditor::SetInfoMessageLine2V2(const char* text)
{
    UIWindowBase* window = m_window;
    if (!m_notice || window == nullptr)
        return;
    // Read before the lock to leave early when there is no second line. Nothing is called on the
    // pointer until it has been found inside the layer under the lock.
    UIString* line = NoticeLine2();
    if (line == nullptr)
        return;
    // Without the lock the text is not changed either: the line may be
    // drawn meanwhile.
    if (!window->LockViewHierarchy())
        return;
    layer_info* layer = window->LayerByID(NoticeLayer());
    if (layer != nullptr && UIWindowBase::HasElementRecursive(line, layer->root))
    {
        line->SetText(text != nullptr ? text : "", false);
        line->CalculatePreferredSize();
        // Relies on the nesting built by AddAnimatedMessageV2: the line sits in a row and the row
        // in the box. Another level between them would make this lay out the wrong element.
        UIElement* row = line->Parent();
        UIElement* box = row != nullptr ? row->Parent() : nullptr;
        if (box != nullptr)
        {
            // The box keeps its size; only its rows move.
            const PRect frame = box->Frame();
            // The first pass takes up the new preferred size of the line, the second divides the
            // old frame among the rows. A longer text therefore gets no wider box.
            box->CalculateLayoutBottomToTop();
            box->CalculateLayoutTopToBottom(frame.Width(), frame.Height());
            box->Invalidate();
        }
    }
    window->UnlockViewHierarchy();
}

// Does nothing when no notice is remembered. The remembered fields are not cleared here; the
// layer's close callback does that.
void CantivoEditor::RemoveInfoMessageV2()
{
    UIWindowBase* window = m_window;
    const layer_id id = NoticeLayer();
    if (window != nullptr && id != 0)
        window->RemoveLayer(id, true, true);
}

// Returns a copy taken under the lock. The layer may close right afterwards, which is why the
// setters look it up again in the window.
int32_t CantivoEditor::NoticeLayer() const
{
    if (!m_notice)
        return 0;
    std::lock_guard<std::mutex> guard(m_notice->lock);
    return m_notice->layer;
}

UIString* CantivoEditor::NoticeLine1() const
{
    if (!m_notice)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_notice->lock);
    return m_notice->line1;
}

// Null also while a notice with a single line is showing.
UIString* CantivoEditor::NoticeLine2() const
{
    if (!m_notice)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_notice->lock);
    return m_notice->line2;
}
