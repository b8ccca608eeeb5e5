// Feedback list, help and feedback bubbles, animated messages and the cursor
// setter of UIWindowBase.
#include "UIWindowFeedback.h"

#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIColorManager.h"
#include "UIProgressBar.h"
#include "UIRoundedBackground.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <cmath>
#include <cstring>

namespace
{

// All times in this block are in microseconds. Since 3000000 / 50000 is 60, a text of up to 60
// bytes gets the three-second minimum, and from there on each byte adds 50 ms.
constexpr long long kMinimumReadingTime = 3000000;
constexpr long long kReadingTimePerByte = 50000;
constexpr unsigned long long kFeedbackFadeTime = 1000000;
constexpr unsigned long long kMessageFadeInTime = 300000;
constexpr unsigned long long kMessageFadeOutTime = 500000;
constexpr float kMessageOpacity = 0.8f;
constexpr unsigned kShortMessageTime = 3000000;
constexpr unsigned kLongMessageTime = 6000000;
constexpr int kShortMessageCharacters = 100;

// Also serves for tokens that hold a plain number: the bubble builders read 0x3D0000 through it
// and scale the result into a corner radius.
uint32_t TokenValue(uint32_t token)
{
    return UIColorManager::Default()->GetRGBColor(token);
}

int SystemFontHeight()
{
    return PFontEngine::Default()->GetSystemFontHeight();
}

float LengthUnits(float x)
{
    return PFontEngine::Unit() * x;
}

// Characters, not bytes: a multi-byte character counts once.
int CountCharacters(const char* text)
{
    // In UTF-8 the continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for
    // them and they are skipped. The two bytes C3 A9 therefore count once. A null text counts as
    // 0.
    int count = 0;
    for (const char* p = text; p != nullptr && *p != 0; p++)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
            count++;
    return count;
}

bool IsSideHorizontal(UISide side)
{
    return side == UI_SIDE_OPEN_RIGHT || side == UI_SIDE_OPEN_LEFT;
}

// The text element of a help or feedback bubble: the root's first child, or
// for a bubble opened to a side the first child of its inner group.
UIString* BubbleText(UIElement* root)
{
    if (root == nullptr || root->CountChildren() == 0)
        return nullptr;
    UIElement* first = root->ChildAt(0);
    if (auto* text = dynamic_cast<UIString*>(first))
        return text;
    // A bubble with caller-supplied content may hold something other than a string here, so both
    // levels are checked by type and the result can be null.
    if (first->CountChildren() == 0)
        return nullptr;
    return dynamic_cast<UIString*>(first->ChildAt(0));
}

bool FeedbackHandlerEntry(void* cookie, PMessage*)
{
    // The cookie is the window that NotifyFeedbackChanged registered with the looper. The window
    // must outlive the looper thread, which is what StopFeedbackLooper is for.
    static_cast<UIWindowBase*>(cookie)->RunFeedbackHandler();
    return false;
}

} // namespace

long long GuessReadingTime(const char* text)
{
    if (text == nullptr)
        return kMinimumReadingTime;
    // The length is in bytes, so multi-byte characters weigh more here than in CountCharacters. A
    // text of 100 bytes gives 5000000, which is 5 s.
    const long long time = kReadingTimePerByte * static_cast<long long>(std::strlen(text));
    return time > kMinimumReadingTime ? time : kMinimumReadingTime;
}

const char* FeedbackPrefix(int kind)
{
    switch (kind)
    {
    case kFeedbackCheck:
        return "['chck']";
    case kFeedbackWarning:
        return "['warn']";
    case kFeedbackAI:
        // This prefix ends in a line break, so the message itself starts on the next line of the
        // bubble.
        return "[*2]['AI!!'][/*]\n";
    default:
        return "";
    }
}

uint32_t FeedbackColour(int kind)
{
    switch (kind)
    {
    case kFeedbackWarning:
        return 0xFFFF6060u;
    case kFeedbackAI:
        return 0xFF00A055u;
    // kFeedbackCheck ends up here too: it has a prefix of its own but shares the default colour.
    default:
        return 0xFF2BA9FFu;
    }
}

// ---- The feedback list ----

void UIWindowBase::SetFeedbackHandler(std::function<void(UIWindowBase*)> handler)
{
    // The looper thread copies the handler under the same lock. A run that has already made its
    // copy still calls the old handler after this returns.
    std::lock_guard<std::mutex> guard(m_feedbackLock);
    m_feedbackHandler = std::move(handler);
}

FeedbackEntry* UIWindowBase::AddFeedbackEntry(const char* text, bool hasProgress, bool secondFlag,
                                              bool showInBubble)
{
    auto* entry = new FeedbackEntry;
    entry->text = text != nullptr ? text : "";
    entry->hasProgress = hasProgress;
    entry->secondFlag = secondFlag;
    entry->showInBubble = showInBubble;
    {
        // The entry is filled in before it becomes visible to other threads. The lock must be
        // released before NotifyFeedbackChanged, which takes the same non-recursive mutex and
        // would otherwise block forever.
        std::lock_guard<std::mutex> guard(m_feedbackLock);
        m_feedback.AddItem(entry);
        // The list is asked whether the entry really arrived. If it did not, the entry still
        // belongs to this method, which deletes it, returns null and sends no notification.
        if (!m_feedback.HasItem(entry))
        {
            delete entry;
            return nullptr;
        }
    }
    NotifyFeedbackChanged();
    return entry;
}

void UIWindowBase::UpdateFeedbackEntry(FeedbackEntry* entry, const char* text, float progress)
{
    {
        std::lock_guard<std::mutex> guard(m_feedbackLock);
        // The handle is compared with the list before anything is read through it, because the
        // entry may have been removed meanwhile. An unknown handle changes nothing and notifies
        // nobody.
        if (entry == nullptr || !m_feedback.HasItem(entry))
            return;
        // A null text keeps the current one, so a caller can update the progress alone.
        if (text != nullptr)
            entry->text = text;
        if (entry->hasProgress)
        {
            // A negative progress ends the reporting for good. After updates with 0.5, -1 and 0.7
            // the entry stays at -1, because hasProgress is false by the time the third one
            // arrives; its text can still change.
            if (progress < 0.0f)
            {
                entry->hasProgress = false;
                entry->progress = -1.0f;
            }
            else
            {
                entry->progress = progress;
            }
        }
    }
    NotifyFeedbackChanged();
}

void UIWindowBase::RemoveFeedbackEntry(FeedbackEntry* entry)
{
    {
        std::lock_guard<std::mutex> guard(m_feedbackLock);
        // A null entry stands for index 0 and so empties the whole list. For a real entry the list
        // is cut from its position on: with four entries, removing the one at index 1 drops 3, 2
        // and 1 and leaves the first. An entry that is not in the list has a negative index and
        // nothing happens.
        const int index = entry == nullptr ? 0 : m_feedback.IndexOf(entry);
        if (index < 0)
            return;
        // Entries added later belong to the removed operation.
        while (m_feedback.CountItems() > index)
            m_feedback.RemoveItem(m_feedback.CountItems() - 1);
    }
    NotifyFeedbackChanged();
}

int UIWindowBase::CountFeedbackEntries()
{
    std::lock_guard<std::mutex> guard(m_feedbackLock);
    return m_feedback.CountItems();
}

bool UIWindowBase::FeedbackEntryAt(int index, FeedbackEntry* out)
{
    // Hands out a copy made under the lock, so the caller can read it while other threads change
    // the list. The element pointers are cleared in the copy because the elements belong to a
    // bubble that may be gone. With a null out the call just tells whether the index holds an
    // entry.
    std::lock_guard<std::mutex> guard(m_feedbackLock);
    const FeedbackEntry* entry = m_feedback.ItemAt(index);
    if (entry == nullptr)
        return false;
    if (out != nullptr)
    {
        *out = *entry;
        out->label = nullptr;
        out->bar = nullptr;
    }
    return true;
}

// Must be called without m_feedbackLock held. The message carries no data about the change; the
// handler looks at the list as it is when it runs.
void UIWindowBase::NotifyFeedbackChanged()
{
    std::lock_guard<std::mutex> guard(m_feedbackLock);
    // The stop flag is tested under the lock that StopFeedbackLooper holds while setting it, so no
    // new looper can be started once the stop has gone through. Without a handler no thread is
    // created at all.
    if (!m_feedbackHandler || m_feedbackStopped.load())
        return;
    if (m_feedbackLooper == nullptr)
    {
        auto* looper = new PLooper("FB Looper");
        looper->AddMessageHandler(kFeedbackChangedCode, &FeedbackHandlerEntry, this);
        // Zero means the thread did not start. The member stays null in that case, so the next
        // change tries again with a new looper.
        if (looper->Run() == 0)
        {
            looper->Quit();
            return;
        }
        m_feedbackLooper = looper;
    }
    m_feedbackLooper->PostMessage(static_cast<int>(kFeedbackChangedCode));
}

void UIWindowBase::RunFeedbackHandler()
{
    // Works on a copy, so SetFeedbackHandler may replace the member while the handler runs.
    std::function<void(UIWindowBase*)> handler;
    {
        std::lock_guard<std::mutex> guard(m_feedbackLock);
        if (m_feedbackStopped.load())
            return;
        handler = m_feedbackHandler;
    }
    // Outside the list's lock: the handler reads the list (BuildFeedbackBubble).
    if (handler)
        handler(this);
    // Counts a run even when no handler was set, but not one that was dropped because of the stop
    // flag.
    m_feedbackRuns.fetch_add(1);
}

void UIWindowBase::StopFeedbackLooper()
{
    // The pointer is taken out under the lock, but Quit is called after releasing it. A handler
    // that is still running may need the lock to read the list, and waiting for it with the lock
    // held would deadlock. A second call finds null and has nothing to quit.
    PLooper* looper = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_feedbackLock);
        m_feedbackStopped.store(true);
        looper = m_feedbackLooper;
        m_feedbackLooper = nullptr;
    }
    // Waits for a handler that is running, joins the thread and deletes the
    // looper (from the handler itself it only ends the loop).
    if (looper != nullptr)
        looper->Quit();
}

namespace
{

UIBubbleLayer* NewFeedbackBox(uint32_t c, int radius, float margin)
{
    // The first colour is c with white laid over it at alpha 0x40, about a quarter, which makes it
    // a lighter shade of the second.
    auto* bubble = new UIBubbleLayer(OverlayColor(c, 0x40FFFFFFu), c, true, 0);
    bubble->cornerRadius = radius;
    bubble->borderColour = c;
    bubble->borderWidth = 1;
    bubble->borderStyle = 1;
    bubble->resizeGrip = false;
    bubble->SetGroupKind(VERTICAL);
    bubble->SetInsideMargins(margin, margin, margin, margin);
    return bubble;
}

} // namespace

// The caller must hold m_feedbackLock, as both builders do. Every entry gets a row here;
// showInBubble plays no part in choosing rows, it just decides in the builders whether there is a
// bubble at all.
void UIWindowBase::AddFeedbackRows(UIElement* box, uint32_t background)
{
    // Each entry's text, and its bar when it reports progress; the entries
    // remember both for later updates.
    for (int i = 0; i < m_feedback.CountItems(); i++)
    {
        FeedbackEntry* entry = m_feedback.ItemAt(i);
        entry->label = new UIString(entry->text.String(), nullptr,
                                    GetAutoColorForBackground(background), false);
        box->AddElement(entry->label);
        // Cleared first, so that an entry whose progress has ended does not keep the bar of an
        // earlier bubble.
        entry->bar = nullptr;
        if (entry->hasProgress)
        {
            entry->bar = new UIProgressBar(0xF10000);
            entry->bar->SetProgress(entry->progress);
            box->AddElement(entry->bar);
        }
    }
}

UIElement* UIWindowBase::BuildFeedbackBubble()
{
    std::lock_guard<std::mutex> guard(m_feedbackLock);
    // One entry with showInBubble is enough for a bubble listing all of them; with none the result
    // is null.
    if (m_feedback.FindFirstIndex([](FeedbackEntry* e) { return e->showInBubble; }) < 0)
        return nullptr;
    const uint32_t c = TokenValue(0xAF0000);
    // The token value is meant for a font height of 14 and grows with the actual one: a value of 6
    // at a font height of 21 gives 21 * 6 / 14 = 9.
    const int radius =
        static_cast<int>(SystemFontHeight() * static_cast<float>(TokenValue(0x3D0000)) / 14.0f);
    UIBubbleLayer* bubble = NewFeedbackBox(c, radius, LengthUnits(0.5f));
    AddFeedbackRows(bubble, c);
    bubble->CalculateLayoutBottomToTop();
    return bubble;
}

// Shows the same rows as BuildFeedbackBubble but with a wider margin and a radius taken from the
// length unit. It also runs the second layout pass, so the returned element already has its
// measured frame.
UIElement* UIWindowBase::BuildFeedbackInfo()
{
    std::lock_guard<std::mutex> guard(m_feedbackLock);
    if (m_feedback.FindFirstIndex([](FeedbackEntry* e) { return e->showInBubble; }) < 0)
        return nullptr;
    const uint32_t c = TokenValue(0xAF0000);
    UIBubbleLayer* bubble =
        NewFeedbackBox(c, static_cast<int>(LengthUnits(0.66f)), LengthUnits(1.0f));
    AddFeedbackRows(bubble, c);
    bubble->CalculateLayoutBottomToTop();
    bubble->CalculateLayout(0.0f, 0.0f);
    return bubble;
}

// ---- Help and feedback bubbles ----

layer_id UIWindowBase::OpenStandardHelpLayer(PPoint anchor, UISide side, PString const& text,
                                             UIElement* content, unsigned colour, PFont* font)
{
    const uint32_t textColour = TokenValue(0xFE0000);
    // A colour of 0 selects the default background token; other values go through the same lookup.
    const uint32_t c = colour != 0 ? TokenValue(colour) : TokenValue(0xFD0000);
    auto* bubble = new UIBubbleLayer(OverlayColor(c, 0x20FFFFFFu), c, true, 0);
    bubble->SetArrowPosition(side, 0.5f, 6.0f);
    bubble->cornerRadius =
        static_cast<int>(SystemFontHeight() * static_cast<float>(TokenValue(0x3D0000)) / 14.0f);
    bubble->borderColour = OverlayColor(SaturateColor(c, 100), 0x40000000u);
    bubble->borderWidth = 1;
    bubble->borderStyle = 1;
    bubble->SetGroupKind(VERTICAL);
    bubble->resizeGrip = true;
    // The margin is 12 on top for a bubble below the anchor and 12 at the bottom for one above it;
    // the remaining cases use 4.
    const float top = side == UI_SIDE_BELOW ? 12.0f : 4.0f;
    const float bottom = side == UI_SIDE_ABOVE ? 12.0f : 4.0f;
    bubble->SetInsideMargins(12.0f, top, 12.0f, bottom);

    UIElement* container = bubble;
    // A bubble opened to a side is a horizontal group with a vertical one inside it. BubbleText
    // relies on this nesting when it looks for the text one level deeper.
    if (IsSideHorizontal(side))
    {
        bubble->SetGroupKind(HORIZONTAL);
        container = new UIElement(VERTICAL, nullptr, 1.0f, 0.0f);
        bubble->AddElement(container);
    }
    // Given content replaces the text entirely: text, font and the text colour are then unused.
    if (content != nullptr)
    {
        container->AddElement(content);
    }
    else
    {
        container->SetInsideMargins(12.0f, top, 12.0f, bottom);
        container->AddElement(new UIString(text.String(), font, textColour, false));
    }

    PPoint a;
    PPoint at = anchor;
    // Fitting the bubble into the window needs the view hierarchy's lock. Without it the bubble is
    // still opened, but at the plain anchor position.
    if (CanLock() && LockViewHierarchy())
    {
        bubble->CalculateLayout(0.0f, 0.0f);
        bubble->SetContext(nullptr);
        const float w = bubble->Frame().Width();
        const float h = bubble->Frame().Height();
        const PRect bounds = Bounds();
        a = bubble->ArrowOffset();
        // dx collects the horizontal shift that brings the bubble into the window, negative
        // meaning to the left.
        float dx = at.x < 0.0f ? -at.x : 0.0f;
        if (at.y < 0.0f)
            at.y = 0.0f;
        if (side == UI_SIDE_BELOW || side == UI_SIDE_ABOVE)
        {
            // With the anchor at 950, an arrow offset of 100, a width of 200 and a window 1000
            // wide, the right edge would lie 50 too far out, so dx becomes -50. On the left, an
            // anchor at 40 with the same offset gives a dx of 60.
            const float excess = at.x - a.x + w - bounds.Width();
            if (excess > 0.0f)
                dx -= excess;
            if (at.x - a.x < 0.0f)
                dx += -(at.x - a.x);
        }
        else if (IsSideHorizontal(side) && at.y - a.y + h > bounds.Height())
        {
            // Here the anchor itself moves up. With a window height of 800, a bubble height of 200
            // and an arrow offset of 100, an anchor at 750 would end at 850, so it becomes 700 and
            // the bottom edge meets the window's.
            at.y = bounds.Height() - h + a.y;
        }
        bubble->MoveTo(at, false);
        bubble->SetArrowOffsetH(-dx);
        bubble->CalculateLayout(w, h);
        // Read again because the arrow has just been moved and the bubble laid out anew; the layer
        // position below is the anchor minus this offset.
        a = bubble->ArrowOffset();
        UnlockViewHierarchy();
    }
    else
    {
        bubble->CalculateLayout(0.0f, 0.0f);
        a = bubble->ArrowOffset();
    }
    const layer_id id = AddLayer(bubble, PPoint(at.x - a.x, at.y - a.y), 1.0f, kHelpLayerFlags, 0,
                                 false, CurrentLayerGroup(), 0);
    // A layer that was not added leaves the bubble with this method, which has to delete it.
    if (id == 0)
    {
        delete bubble;
        return 0;
    }
    Invalidate();
    return id;
}

layer_id UIWindowBase::OpenStandardFeedbackLayer(PPoint anchor, UISide side, PString const& text,
                                                 int kind, bool autoClose, long long displayTime)
{
    PString full(FeedbackPrefix(kind));
    full += text.String();
    const layer_id id =
        OpenStandardHelpLayer(anchor, side, full, nullptr, FeedbackColour(kind), nullptr);
    if (id == 0 || !autoClose)
        return id;
    // A displayTime of 0 means the time is derived from the message without its prefix, so the
    // icon markup does not lengthen it. A message of 120 bytes stays for 6 s before the one-second
    // fade begins.
    const long long wait = displayTime != 0 ? displayTime : GuessReadingTime(text.String());
    const unsigned long long start =
        static_cast<unsigned long long>(PlatformTime()) + static_cast<unsigned long long>(wait);
    AnimateLayer(id, start, kFeedbackFadeTime, true, 1.0f, 0.0f, false, false, PRect(), PRect(),
                 true, true, false);
    return id;
}

void UIWindowBase::SetFeedbackLayerText(layer_id id, const char* text)
{
    if (!CanLock() || !LockViewHierarchy())
        return;
    layer_info* layer = FindLayer(id);
    UIElement* root = layer != nullptr ? layer->root : nullptr;
    UIString* label = BubbleText(root);
    if (label != nullptr)
    {
        // The old frame is needed to keep the bubble centred where it was. A bubble at 100 with a
        // width of 200 that shrinks to 140 moves to (200 - 140) / 2 + 100 = 130; its top stays.
        const PRect before = root->Frame();
        // Prefix and message were joined into one string when the bubble was opened, so this
        // replaces both. A caller who wants to keep the icon has to pass the prefix again.
        label->SetText(text != nullptr ? text : "", true);
        // The new width is known only once the bubble is measured again.
        root->CalculateLayoutBottomToTop();
        root->CalculateLayout(0.0f, 0.0f);
        const float width = root->Frame().Width();
        const float left = std::floor((before.Width() - width) * 0.5f) + before.left;
        MoveLayer(layer, PPoint(left, before.top));
    }
    UnlockViewHierarchy();
}

// ---- Animated messages ----

UIElement* UIWindowBase::PrepareAnimatedMessageElement(unsigned colour, int radius, int margin,
                                                       const char* text, float fontSize,
                                                       unsigned textColour, const char* text2,
                                                       float fontSize2, unsigned textColour2,
                                                       unsigned* displayTime)
{
    // Zero stands for the default in colour, radius, margin and the text colours; a font size that
    // is not positive does the same.
    if (colour == 0)
        colour = TokenValue(0xAF0000);
    if (radius == 0)
        radius = static_cast<int>(LengthUnits(0.66f));
    if (margin == 0)
        margin = static_cast<int>(LengthUnits(1.3f));
    auto* box = new UIRoundedBackground(OverlayColor(colour, 0x40FFFFFFu), colour, true);
    // The radius is scaled by font height in either case, given or default: 8 at a font height of
    // 28 gives 16.
    box->cornerRadius = static_cast<int>(SystemFontHeight() * static_cast<float>(radius) / 14.0f);
    box->borderColour = 0x80FFFFFFu;
    box->borderStyle = 2;
    box->SetGroupKind(VERTICAL);
    const float m = static_cast<float>(margin);
    box->SetInsideMargins(m, m, m, m);

    PFontEngine* engine = PFontEngine::Default();
    const float size1 = fontSize > 0.0f ? fontSize : static_cast<float>(SystemFontHeight() + 4);
    PFont* font1 = engine->GetFont("systemmedium", kPFontMedium, size1);
    auto* line1 = new UIString(text != nullptr ? text : "", font1,
                               textColour != 0 ? textColour : 0xFFFFFFFFu, false);
    // Gives back the reference obtained from GetFont once the string has been created with the
    // font.
    if (font1 != nullptr)
        font1->Release();
    box->AddElement(line1);
    box->SetUserData(line1);

    // An empty second text still creates its row. With a null one there is no row, and
    // SetInfoMessageLine2 has nothing to change later.
    if (text2 != nullptr)
    {
        PFont* font2 = fontSize2 > 0.0f ? engine->GetFont("system", kPFontBold, fontSize2)
                                        : engine->GetFont("systembold", kPFontBold,
                                                          static_cast<float>(SystemFontHeight()));
        auto* line2 =
            new UIString(text2, font2, textColour2 != 0 ? textColour2 : 0xFFFFFFFFu, false);
        if (font2 != nullptr)
            font2->Release();
        auto* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.5f);
        row->SetSizeLimits(1.0f, 64000.0f, 1.0f, 64000.0f, 1.0f, 0.5f);
        row->AddElement(line2);
        box->AddElement(row);
        box->SetUserData2(line2);
    }
    box->CalculateLayout(0.0f, 0.0f);
    if (displayTime != nullptr)
    {
        // Both lines count together: 100 characters still give 3 s, 101 give 6 s.
        const int characters = CountCharacters(text) + CountCharacters(text2);
        *displayTime = characters <= kShortMessageCharacters ? kShortMessageTime : kLongMessageTime;
    }
    return box;
}

layer_id UIWindowBase::ShowAnimatedMessage(unsigned colour, int radius, int margin,
                                           const char* text, float fontSize, unsigned textColour,
                                           const char* text2, float fontSize2, unsigned textColour2,
                                           bool autoRemove)
{
    if (!IsValid())
        return 0;
    unsigned displayTime = 0;
    UIElement* box =
        PrepareAnimatedMessageElement(colour, radius, margin, text, fontSize, textColour, text2,
                                      fontSize2, textColour2, &displayTime);
    const PRect bounds = Bounds();
    const PRect frame = box->Frame();
    const PPoint at(bounds.left + std::floor((bounds.Width() - frame.Width()) * 0.5f),
                    bounds.top + std::floor((bounds.Height() - frame.Height()) * 0.5f));
    // Added fully transparent, so nothing flashes up before the fade-in starts. The box was laid
    // out while it was prepared, which is why its frame could be used for centring.
    const layer_id id =
        AddLayer(box, at, 0.0f, kAnimatedMessageLayerFlags, 0, false, CurrentLayerGroup(), 0);
    if (id == 0)
    {
        delete box;
        return 0;
    }
    const unsigned long long now = static_cast<unsigned long long>(PlatformTime());
    AnimateLayer(id, now, kMessageFadeInTime, true, 0.0f, kMessageOpacity, false, false, PRect(),
                 PRect(), false, false, false);
    // Both animations are timed from the same moment. A short message fades in for 0.3 s, stays
    // for 3 s, starts to fade out at 3.3 s and has reached zero at 3.8 s. Without autoRemove it
    // stays at the message opacity.
    if (autoRemove)
        AnimateLayer(id, now + displayTime + kMessageFadeInTime, kMessageFadeOutTime, true,
                     kMessageOpacity, 0.0f, false, false, PRect(), PRect(), true, true, false);
    return id;
}

layer_id UIWindowBase::AddAnimatedErrorMessageV2(const char* text)
{
    // Error messages pass a radius, margin and black text of their own, where the info variants
    // below pass 0 for all three.
    return AddAnimatedMessageV2(TokenValue(0xAE0000), 8, 10, text, 0.0f, 0xFF000000u, nullptr, 0.0f,
                                0, true);
}

layer_id UIWindowBase::AddAnimatedErrorMessageV2(PString const& text)
{
    return AddAnimatedErrorMessageV2(text.String());
}

layer_id UIWindowBase::AddAnimatedInfoMessageV2(const char* title, const char* text,
                                                bool autoRemove)
{
    return AddAnimatedMessageV2(TokenValue(0xAF0000), 0, 0, title, 0.0f, 0, text, 0.0f, 0,
                                autoRemove);
}

layer_id UIWindowBase::AddAnimatedInfoMessageV2(PString const& text)
{
    return AddAnimatedMessageV2(TokenValue(0xAF0000), 0, 0, text.String(), 0.0f, 0, nullptr, 0.0f,
                                0, true);
}

layer_id UIWindowBase::AddAnimatedErrorMessageTo(UIWindowBase* window, const char* text)
{
    return window != nullptr ? window->AddAnimatedErrorMessageV2(text) : 0;
}

layer_id UIWindowBase::AddAnimatedInfoMessageTo(UIWindowBase* window, const char* text)
{
    // Wrapping the text in a PString selects the overload with a single line.
    return window != nullptr ? window->AddAnimatedInfoMessageV2(PString(text)) : 0;
}

namespace
{

// The line of a message box (user data 1 or 2) when the layer's root is one.
UIString* MessageLine(UIElement* root, bool second)
{
    // The id may name a layer of another kind whose user data means something else, so the slots
    // are read for message boxes alone.
    if (dynamic_cast<UIRoundedBackground*>(root) == nullptr)
        return nullptr;
    auto* line = static_cast<UIElement*>(second ? root->UserData2() : root->UserData());
    // User data is only trusted while it is an element of this box.
    if (line == nullptr || !UIWindowBase::HasElementRecursive(line, root))
        return nullptr;
    return dynamic_cast<UIString*>(line);
}

} // namespace

void UIWindowBase::SetInfoMessageLine1(layer_id id, const char* text)
{
    if (!CanLock() || !LockViewHierarchy())
        return;
    layer_info* layer = FindLayer(id);
    // Changes the text in place; unlike SetFeedbackLayerText, the box is not measured or centred
    // again here.
    if (UIString* line = MessageLine(layer != nullptr ? layer->root : nullptr, false))
        line->SetText(text != nullptr ? text : "", true);
    UnlockViewHierarchy();
}

void UIWindowBase::SetInfoMessageLine2(layer_id id, const char* text)
{
    if (!CanLock() || !LockViewHierarchy())
        return;
    layer_info* layer = FindLayer(id);
    if (UIString* line = MessageLine(layer != nullptr ? layer->root : nullptr, true))
        line->SetText(text != nullptr ? text : "", true);
    UnlockViewHierarchy();
}

void UIWindowBase::RemoveMessage(layer_id id)
{
    if (id == 0 || !CanLock() || !LockViewHierarchy())
        return;
    // The existence check needs the lock, which is released again before the animation is started.
    // An unknown id is ignored, and so is 0, the value the show methods return on failure.
    const bool exists = FindLayer(id) != nullptr;
    UnlockViewHierarchy();
    if (exists)
        AnimateLayer(id, kMessageFadeOutTime, true, kMessageOpacity, 0.0f, false, false, PRect(),
                     PRect(), true, true, false);
}

void UIWindowBase::SetCursor(int32_t shape, bool force)
{
    // Skips the call when the shape recorded last is already the wanted one; force sets it
    // regardless.
    if (!force && m_cursorShape.load() == shape)
        return;
    UICursor::SetTo(shape, this);
    m_cursorShape.store(shape);
}
