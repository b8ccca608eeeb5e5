#include "RecentItems.h"

#include "DataItem.h"
#include "PMessage.h"
#include "UILayout.h"
#include "UIPopUp.h"

#include <cstring>

namespace
{
constexpr const char* kRecentName = "recent";
constexpr const char* kHeaderLabel = "Recent entries:";
constexpr const char* kClearLabel = "Clear recent entries";
// The value the pop-up's entries carry (callers pass 4; never read).
constexpr uint32_t kItemValue = 4;

UIMenuItem* MakeHeader()
{
    auto* header = new UIMenuItem(kHeaderLabel, static_cast<PMessage*>(nullptr), 0, kItemValue);
    header->SetEnabled(false);
    return header;
}
} // namespace

RecentItemsHandler::RecentItemsHandler(const char* name, Context* parent)
    : Context(parent, name != nullptr ? name : "", false, kDefaultPriority)
{
}

RecentItemsHandler::~RecentItemsHandler() = default;

RecentItemsHandler* RecentItemsHandler::Find(const char* name, Context* parent)
{
    if (name == nullptr || parent == nullptr)
        return nullptr;
    // Direct children only: a same-named list deeper down belongs to
    // another context's preferences.
    for (int i = 0; i < parent->CountChildren(); i++)
    {
        auto* handler = dynamic_cast<RecentItemsHandler*>(parent->ChildAt(i));
        if (handler != nullptr && std::strcmp(handler->Name().String(), name) == 0)
            return handler;
    }
    return nullptr;
}

const char* RecentItemsHandler::EntryAt(int index) const
{
    const PString* entry = m_entries.ItemAt(index);
    return entry != nullptr ? entry->String() : nullptr;
}

void RecentItemsHandler::ReadList()
{
    m_entries.MakeEmpty();
    PMessage shared;
    LockSharedPreferences(&shared);
    // Items of another type under the name, or strings without their end,
    // are skipped. A list from elsewhere may be longer than ours or repeat
    // itself: the newest maximum distinct texts are kept.
    const int names = shared.CountNames(kRecentName);
    TList<const char*> texts;
    for (int i = 0; i < names; i++)
    {
        const char* text = nullptr;
        if (shared.FindString(kRecentName, &text, i) == 0)
            texts.AddItem(text);
    }
    TList<const char*> kept;
    for (int i = texts.CountItems() - 1; i >= 0 && kept.CountItems() < m_maximum; i--)
    {
        const char* text = texts.ItemAt(i);
        bool seen = false;
        for (int k = 0; k < kept.CountItems() && !seen; k++)
            seen = std::strcmp(kept.ItemAt(k), text) == 0;
        if (!seen)
            kept.AddItem(text);
    }
    for (int k = kept.CountItems() - 1; k >= 0; k--)
        m_entries.AddItem(new PString(kept.ItemAt(k)));
}

void RecentItemsHandler::AddItem(const char* text)
{
    if (text == nullptr)
        return;
    ReadList();
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        if (std::strcmp(m_entries.ItemAt(i)->String(), text) == 0)
            return;
    }
    m_entries.AddItem(new PString(text));
    while (m_entries.CountItems() > m_maximum)
        m_entries.RemoveItem(0);

    PMessage shared;
    LockSharedPreferences(&shared);
    shared.RemoveName(kRecentName);
    for (int i = 0; i < m_entries.CountItems(); i++)
        shared.AddString(kRecentName, m_entries.ItemAt(i)->String());
    UnlockSharedPreferences(&shared);
}

void RecentItemsHandler::FillPopUp(UIPopUp* popup)
{
    popup->AddItem(MakeHeader(), -1);
    ReadList();
    // Newest first. The entries are made with the value-carrying
    // constructor (the value is their list position, never 'Clr!'), which
    // never turns a text such as "-" into a separator.
    for (int i = m_entries.CountItems() - 1; i >= 0; i--)
        popup->AddItem(new UIMenuItem(m_entries.ItemAt(i)->String(), DataItem(i)), -1);
}

std::unique_ptr<UIPopUp> RecentItemsHandler::MakePopUp()
{
    auto popup = std::make_unique<UIPopUp>();
    FillPopUp(popup.get());
    popup->AddSeparatorItem();
    popup->AddItem(new UIMenuItem(kClearLabel, DataItem(kClearValue)), -1);
    return popup;
}

const char* RecentItemsHandler::TakeChoice(UIPopUp* popup, UIMenuItem* chosen)
{
    if (chosen == nullptr)
        return nullptr;
    if (static_cast<uint32_t>(chosen->Data().GetInt32()) == kClearValue)
    {
        PMessage shared;
        LockSharedPreferences(&shared);
        shared.RemoveName(kRecentName);
        UnlockSharedPreferences(&shared);
        return nullptr;
    }
    // The entry shown at pop-up index i (the header is 0) is list position
    // count - i.
    const int index = popup->IndexOf(chosen);
    const int position = m_entries.CountItems() - index;
    if (index < 1 || position < 0)
        return nullptr;
    return EntryAt(position);
}

const char* RecentItemsHandler::Go(PPoint point, UIWindowBase* window, UIElement* element)
{
    std::unique_ptr<UIPopUp> popup = MakePopUp();
    return TakeChoice(popup.get(), popup->Go2(point, window, element));
}

void RecentItemsHandler::GoAsync(PPoint point, UIWindowBase* window, UIElement* element,
                                 std::function<void(const char*)> done)
{
    std::shared_ptr<UIPopUp> popup = MakePopUp();
    popup->Go2Async(point, window, element,
                    [this, popup, done = std::move(done)](UIMenuItem* chosen)
                    { done(TakeChoice(popup.get(), chosen)); });
}

void RecentItemsHandler::SetupMenu(UIPopUp* popup)
{
    if (popup == nullptr)
        return;
    popup->RemoveAllItems();
    FillPopUp(popup);
}

RecentItemsMenu::RecentItemsMenu(const char* name, Context* parent)
    : UIMenuField(static_cast<UIPopUp*>(nullptr), 0)
{
    // One list per name and parent: a second menu of the same name uses the
    // handler that is already there instead of adding a duplicate context.
    m_handler = RecentItemsHandler::Find(name, parent);
    if (m_handler == nullptr && name != nullptr && parent != nullptr)
        m_handler = new RecentItemsHandler(name, parent);
    RecentItemsHandler* handler = m_handler;
    if (handler != nullptr)
        prepare_menu = [handler](UIPopUp* popup) { handler->SetupMenu(popup); };
    // Square: as wide as it is high.
    AddLayoutRule(static_cast<UILayoutRule>(UI_SET_PREFW) | static_cast<UILayoutRule>(UI_TO_PREFH),
                  0.0f);
    AddLayoutRule(static_cast<UILayoutRule>(UI_SET_MAXW) | static_cast<UILayoutRule>(UI_TO_PREFH),
                  0.0f);
}

RecentItemsMenu::~RecentItemsMenu() = default;
