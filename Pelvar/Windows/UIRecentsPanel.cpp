// The recents panel: a modal bubble of recently opened items.
#include "UIRecentsPanel.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace
{

constexpr uint32_t kRecentsTextToken = 0xFF0000;
constexpr uint32_t kRecentsHoverToken = 0xF10000;
constexpr uint32_t kRecentsSecondaryToken = 0xF30000;
constexpr uint32_t kRemoveHoverToken = 0xA30000;
constexpr uint32_t kRemoveIcon = 0x636C6561; // 'clea'

// The process-wide item list: emptied and refilled by every panel. Nothing
// handed to a callback points into it (callbacks keep copies).
std::mutex g_recentLock;
TObjectList<recent_item*> g_recentItems;

// A fixed-height spacer for vertical groups (AddElement(float) is a width).
UIElement* VerticalSpacer(float height)
{
    return new UIElement(PRect(0.0f, 0.0f, 1.0f, height), nullptr, 0, 0.0f, 1.0f, height, height,
                         0.0f, 0.0f);
}

// A line under an entry, plain: its text comes from the recents file.
UIElement* IndentedText(const char* text, uint32_t colour, float indent)
{
    auto* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    // The gap is a fixed width in front of the label. OpenRecentsPanel passes the standard button
    // height for it.
    row->AddElement(indent);
    auto* label = new UIString(text, nullptr, colour, false);
    label->SetPlain(true);
    row->AddElement(label);
    return row;
}

} // namespace

int uiwindow_sort_recent_item(const void* a, const void* b)
{
    // The arguments point to list elements that are themselves pointers, hence the double
    // indirection.
    const auto* left = *static_cast<const recent_item* const*>(a);
    const auto* right = *static_cast<const recent_item* const*>(b);
    // As unsigned numbers, negative dates are the largest: -1 sorts before every other date.
    // Comparing instead of subtracting avoids a wrapped difference.
    const auto l = static_cast<uint64_t>(left->date);
    const auto r = static_cast<uint64_t>(right->date);
    if (l == r)
        return 0;
    return l > r ? -1 : 1;
}

void ReadRecentItems(PMessage* items, int maxItems, TObjectList<recent_item*>* out)
{
    std::lock_guard<std::mutex> guard(g_recentLock);
    g_recentItems.MakeEmpty();
    // The index i selects the value in every field, so the sender must keep the fields in step: an
    // item without "info2" needs an empty entry, or later items would get the wrong one. A null
    // message leaves the list empty.
    for (int i = 0; items != nullptr; i++)
    {
        const char* info = nullptr;
        if (items->FindString("info", &info, i) != 0 || info == nullptr)
            break;
        auto* item = new recent_item;
        item->info = info;
        // A missing date leaves the item at 0, which sorts after all other values.
        long long date = 0;
        if (items->FindInt64("date", &date, i) == 0)
            item->date = date;
        const char* text = nullptr;
        if (items->FindString("info2", &text, i) == 0 && text != nullptr)
            item->info2 = text;
        text = nullptr;
        if (items->FindString("info3", &text, i) == 0 && text != nullptr)
            item->info3 = text;
        text = nullptr;
        if (items->FindString("path", &text, i) == 0 && text != nullptr)
            item->path = text;
        g_recentItems.AddItem(item);
        // If the list did not take the item, nothing else would free it, so it is deleted here and
        // reading stops.
        if (!g_recentItems.HasItem(item))
        {
            delete item;
            break;
        }
    }
    // Turns the three-way result into a strict "comes before"; equal dates give false in both
    // directions.
    g_recentItems.Sort([](recent_item* a, recent_item* b)
                       { return uiwindow_sort_recent_item(&a, &b) < 0; });
    // The list is sorted by now, so cutting from the end drops the oldest items: with 12 items and
    // a maximum of 10, the last two go. A negative maximum counts as 0.
    const int keep = maxItems > 0 ? maxItems : 0;
    while (g_recentItems.CountItems() > keep)
        g_recentItems.RemoveItem(g_recentItems.CountItems() - 1);
    if (out == nullptr)
        return;
    // The caller gets its own copies, because the shared list can be refilled by another call as
    // soon as the lock is released.
    out->MakeEmpty();
    for (int i = 0; i < g_recentItems.CountItems(); i++)
        out->AddItem(new recent_item(*g_recentItems.ItemAt(i)));
}

PString RecentItemDateLine(int64_t date)
{
    const auto when = static_cast<time_t>(date);
    struct tm local = {};
    // A date that cannot be converted gives an empty string, and the panel then leaves out the
    // line.
    if (localtime_r(&when, &local) == nullptr)
        return PString();
    char line[96];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(line, sizeof(line), "Last opened %04d-%02d-%02d %02d:%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return PString(line);
}

// Takes a private copy of the items, builds one group per item under the title, and opens the
// finished tree as a modal layer whose id is returned. The callbacks run later, so whatever they
// need is captured or stored in the buttons.
layer_id UIWindowBase::OpenRecentsPanel(Context*, PRect anchor, PMessage* items, int maxItems,
                                        const char* title, std::function<void(const char*)> onOpen,
                                        std::function<void(const char*)> onRemove)
{
    TObjectList<recent_item*> list;
    ReadRecentItems(items, maxItems, &list);

    PFontEngine* engine = PFontEngine::Default();
    const float textHeight = engine->GetStandardStringHeight();
    const float buttonHeight = engine->GetStandardButtonHeight();
    // Keeps the colour and replaces its alpha with 0x80, about half: 0xFF336699 becomes
    // 0x80336699.
    const uint32_t secondary =
        (UIColorManager::Default()->GetRGBColor(kRecentsSecondaryToken) & 0x00FFFFFFu) |
        0x80000000u;

    auto* panel = new UIElement(VERTICAL, "recents", 1.0f, 0.0f);
    panel->SetMinimumViewDistance(-1.0f);
    PFont* titleFont = engine->GetSystemTitleFont();
    panel->AddElement(
        new UIString(title != nullptr ? title : "", titleFont, kRecentsTextToken, true));
    // The reference is given back only after the title string has been built with the font.
    if (titleFont != nullptr)
        titleFont->Release();
    panel->AddElement(VerticalSpacer(textHeight));

    // The buttons' callbacks share one function object, which lives until the last of them is
    // gone, well after this call has returned.
    auto openCallback = std::make_shared<std::function<void(const char*)>>(std::move(onOpen));
    auto removeCallback = std::make_shared<std::function<void(const char*)>>(std::move(onRemove));
    // Has to look at the shared object, since onRemove has been moved from. Without a function to
    // call, no remove buttons are made.
    const bool withRemove = static_cast<bool>(*removeCallback);

    for (int i = 0; i < list.CountItems(); i++)
    {
        const recent_item* item = list.ItemAt(i);
        auto* group = new UIElement(VERTICAL, nullptr, 1.0f, 0.0f);
        group->SetMinimumViewDistance(1.0f);

        // With info "a.txt" and info2 "Docs" the label reads "a.txt  (Docs)".
        PString label = item->info;
        if (item->info2.Length() > 0)
        {
            label += "  (";
            label += item->info2;
            label += ")";
        }
        // The path travels in the button's message, and the press callback reads it back from
        // there.
        PMessage message(0u);
        message.AddString("ripath", item->path.String());
        auto* button = new UIButton(label.String(), &message);
        // Names and paths of recent items come from files: never markup.
        button->SetPlainLabel(true);
        button->ClearLayoutRules();
        button->SetSizeLimits(1.0f, 64000.0f, 1.0f, 64000.0f, -10.0f, 0.5f);
        button->SetLayout(0x121);
        button->SetColor(0);
        button->MakeHoverBackground(kRecentsHoverToken, -1, false);
        button->SetPressCallback(
            [this, openCallback](UIButton* pressed)
            {
                // A copy: the button goes with the panel.
                const char* path = pressed->Message() != nullptr
                                       ? pressed->Message()->FindString("ripath")
                                       : nullptr;
                const PString chosen(path != nullptr ? path : "");
                if (*openCallback)
                    (*openCallback)(chosen.String());
                RemoveTopLayer(true);
            });

        if (withRemove)
        {
            auto* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
            row->AddElement(button);
            auto* remove = new UIButton(kRemoveIcon, true, "Remove entry", 0, 1.0f);
            remove->SetName("Remove");
            remove->MakeHoverBackground(kRemoveHoverToken, -1, false);
            // Copied by value into the callback, because the item belongs to a list local to this
            // call.
            const PString path = item->path;
            // The bare pointers to panel and group may be stale by the time they are used.
            // HasElement therefore looks for the panel in the window before the panel is asked
            // about its child. The caller's function runs first, before the hierarchy is locked;
            // if locking fails, the row stays.
            remove->SetPressCallback(
                [this, removeCallback, path, panel, group](UIButton*)
                {
                    (*removeCallback)(path.String());
                    if (!LockViewHierarchy())
                        return;
                    // The row may already be gone (the callback closed the panel).
                    if (HasElement(panel) && panel->HasChildElement(group))
                    {
                        // The layout is invalidated and the group removed under one lock, so the
                        // tree is not seen between the two steps by others that take it.
                        panel->InvalidateLayout(static_cast<UILayoutWindowSize>(1), PPoint(0, 0));
                        panel->RemoveElement(group);
                    }
                    UnlockViewHierarchy();
                });
            row->AddElement(remove);
            group->AddElement(row);
        }
        else
        {
            group->AddElement(button);
        }

        if (item->info3.Length() > 0)
        {
            UIElement* row = IndentedText(item->info3.String(), secondary, buttonHeight);
            row->SetMinimumViewDistance(0.0f);
            group->AddElement(row);
        }
        const PString date = RecentItemDateLine(item->date);
        if (date.Length() > 0)
            group->AddElement(IndentedText(date.String(), secondary, buttonHeight));
        // Half the text height, rounded down to a whole number: 15 gives 7.
        group->AddElement(VerticalSpacer(std::floor(0.5f * textHeight)));
        panel->AddElement(group);
    }
    // Also reached when the message is null or maxItems is below 1.
    if (list.CountItems() == 0)
        panel->AddElement(new UIString("None", nullptr, kRecentsTextToken, false));

    // The bubble is anchored to an empty rectangle at the middle of the anchor's right edge: for
    // left 10, top 20, right 110 and bottom 60 that is (110, 40).
    const PPoint point(anchor.right, (anchor.top + anchor.bottom) * 0.5f);
    return OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UI_SIDE_OPEN_RIGHT,
                                  panel, nullptr, MODAL_BUTTON_NONE, 0, std::function<void()>(),
                                  true, false, false, false, -1.0f, -1.0f, nullptr, nullptr);
}
