#include "UIPopUp.h"

#include "DataItem.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "UIElement.h"
#include "UIWindowBase.h"
#include "UIWindowDialogs.h"

#include <cstring>
#include <new>
#include <string>

namespace
{

// Models the engine fills are shallow; the bound stops the walks on a tree
// that somehow grew deeper.
constexpr int kMaxDepth = 64;

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF): the platform menu refused anything else.
bool IsUTF8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0)
    {
        const unsigned c = *p;
        int more = 0;
        uint32_t code = 0;
        if (c < 0x80)
        {
            p++;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, code = c & 0x07;
        else
            return false;
        p++;
        for (int i = 0; i < more; i++, p++)
        {
            if ((*p & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3F);
        }
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
    }
    return true;
}

const char* Shown(const char* label)
{
    if (label == nullptr)
        return "<NULL>";
    return IsUTF8(label) ? label : "<Error>";
}

// Whether model is menu or one of the menus menu lies in.
bool HoldsOrIs(const MenuModel* model, const MenuModel* menu)
{
    for (int depth = 0; menu != nullptr && depth <= kMaxDepth; depth++)
    {
        if (menu == model)
            return true;
        menu = menu->Owner() != nullptr ? menu->Owner()->Menu() : nullptr;
    }
    return false;
}

} // namespace

// ---- UIMenuItem ----

UIMenuItem::UIMenuItem(const char* label, const PMessage* message, char key, uint32_t value)
    : m_ownEntry(std::make_unique<MenuEntry>(Shown(label), message, key, value)),
      m_entry(m_ownEntry.get()), m_alive(std::make_shared<char>(0))
{
}

UIMenuItem::UIMenuItem(const char* label, uint32_t what, char key, uint32_t value)
    : m_ownEntry(std::make_unique<MenuEntry>(Shown(label), nullptr, key, value)),
      m_entry(m_ownEntry.get()), m_alive(std::make_shared<char>(0))
{
    if (what != 0)
    {
        PMessage message(what);
        m_entry->SetMessage(&message);
    }
}

UIMenuItem::UIMenuItem(const char* label, std::function<void(UIMenuItem*)> action, bool ignore)
    : callback(std::move(action)), ignore_choice(ignore),
      // The data form never makes a separator, not even of "-".
      m_ownEntry(std::make_unique<MenuEntry>(Shown(label), DataItem())), m_entry(m_ownEntry.get()),
      m_alive(std::make_shared<char>(0))
{
}

UIMenuItem::UIMenuItem(const char* label, UIPopUp* submenu)
    : m_ownEntry(std::make_unique<MenuEntry>(Shown(label), DataItem())), m_entry(m_ownEntry.get()),
      m_alive(std::make_shared<char>(0))
{
    Adopt(submenu);
}

UIMenuItem::UIMenuItem(const char* label, const DataItem& value)
    : m_ownEntry(std::make_unique<MenuEntry>(Shown(label), value)), m_entry(m_ownEntry.get()),
      m_alive(std::make_shared<char>(0))
{
}

UIMenuItem::UIMenuItem(MenuEntry* entry, UIPopUp* menu)
    : m_entry(entry), m_menu(menu), m_alive(std::make_shared<char>(0))
{
    if (entry->SubMenu() != nullptr)
    {
        m_subMenu.reset(new UIPopUp(entry->SubMenu()));
        m_subMenu->m_parent = menu;
        m_subMenu->m_heldByItem = true;
    }
}

UIMenuItem::~UIMenuItem() = default;

void UIMenuItem::Adopt(UIPopUp* submenu)
{
    if (submenu == nullptr || submenu->m_heldByItem)
        return;
    std::unique_ptr<UIPopUp> owned(submenu);
    MenuModel* model = submenu->ReleaseModel();
    if (model == nullptr || !m_entry->SetSubMenu(model))
    {
        // A model shown from elsewhere stays where it is; the pop-up that
        // was handed over goes.
        delete model;
        return;
    }
    m_subMenu = std::move(owned);
    m_subMenu->m_heldByItem = true;
}

PMessage* UIMenuItem::Message() const
{
    return m_entry->Message();
}

UIMenuItem* UIMenuItem::SetMessage(const PMessage* message)
{
    m_entry->SetMessage(message);
    return this;
}

const DataItem& UIMenuItem::Data() const
{
    return m_entry->Data();
}

UIMenuItem* UIMenuItem::SetData(const DataItem& value)
{
    m_entry->SetData(value);
    return this;
}

bool UIMenuItem::IsEnabled() const
{
    return !m_entry->IsSeparator() && m_entry->IsEnabled();
}

UIMenuItem* UIMenuItem::SetEnabled(bool enabled)
{
    if (!m_entry->IsSeparator())
        m_entry->SetEnabled(enabled);
    return this;
}

bool UIMenuItem::IsMarked() const
{
    return !m_entry->IsSeparator() && m_entry->IsMarked();
}

UIMenuItem* UIMenuItem::SetMarked(bool marked)
{
    if (!m_entry->IsSeparator())
        m_entry->SetMarked(marked);
    return this;
}

const char* UIMenuItem::Label() const
{
    return m_entry->IsSeparator() ? "-" : m_entry->Label().String();
}

UIMenuItem* UIMenuItem::SetLabel(const char* label)
{
    if (!m_entry->IsSeparator())
        m_entry->SetLabel(Shown(label));
    return this;
}

bool UIMenuItem::IsSeparator() const
{
    return m_entry->IsSeparator();
}

char UIMenuItem::KeyEquivalent() const
{
    return m_entry->Key();
}

uint32_t UIMenuItem::ExtraValue() const
{
    return m_entry->Value();
}

UIPopUp* UIMenuItem::Menu() const
{
    return m_entry->IsSeparator() ? nullptr : m_menu;
}

// ---- UIPopUp ----

UIPopUp::UIPopUp() : m_ownModel(std::make_unique<MenuModel>()), m_model(m_ownModel.get()) {}

UIPopUp::UIPopUp(MenuModel* model) : m_model(model)
{
    if (m_model == nullptr)
    {
        m_ownModel = std::make_unique<MenuModel>();
        m_model = m_ownModel.get();
    }
}

UIPopUp::UIPopUp(std::unique_ptr<MenuModel> model) : m_ownModel(std::move(model))
{
    if (!m_ownModel)
        m_ownModel = std::make_unique<MenuModel>();
    m_model = m_ownModel.get();
}

UIPopUp::UIPopUp(const TArray<const char*>& labels) : UIPopUp()
{
    AddItems(labels);
}

UIPopUp::UIPopUp(const TArray<PString>& labels) : UIPopUp()
{
    AddItems(labels);
}

UIPopUp::~UIPopUp()
{
    // A menu that still shows this pop-up closes before its rows go, and
    // the code waiting for its choice is not called.
    m_alive.reset();
    if (m_parent == nullptr)
        UIForgetPopUp(this);
    // A model shown from elsewhere outlives this pop-up: its entries must
    // not keep items that point back here.
    if (!m_ownModel)
        DropItems();
}

void UIPopUp::DropItems()
{
    if (m_model == nullptr)
        return;
    for (int i = 0; i < m_model->CountItems(); i++)
    {
        MenuEntry* entry = m_model->ItemAt(i);
        if (entry == nullptr)
            break;
        auto* item = static_cast<UIMenuItem*>(entry->Attachment());
        if (item != nullptr && item->m_menu == this)
            entry->SetAttachment(nullptr);
    }
}

MenuModel* UIPopUp::ReleaseModel()
{
    if (!m_ownModel)
        return nullptr;
    m_nativeMenu = false;
    m_selected = nullptr;
    // From now on the model belongs to the entry that opens this menu.
    return m_ownModel.release();
}

UIMenuItem* UIPopUp::ItemFor(MenuEntry* entry) const
{
    if (entry == nullptr)
        return nullptr;
    if (auto* item = static_cast<UIMenuItem*>(entry->Attachment()))
        return item;
    auto* item = new (std::nothrow) UIMenuItem(entry, const_cast<UIPopUp*>(this));
    if (item == nullptr)
        return nullptr;
    entry->SetAttachment(std::unique_ptr<MenuAttachment>(item));
    return item;
}

int UIPopUp::CountItems() const
{
    return m_model->CountItems();
}

UIMenuItem* UIPopUp::ItemAt(int index) const
{
    return ItemFor(m_model->ItemAt(index));
}

int UIPopUp::IndexOf(const UIMenuItem* item) const
{
    return item != nullptr ? m_model->IndexOf(item->m_entry) : -1;
}

void UIPopUp::AddLabel(const char* label)
{
    if (label != nullptr && std::strcmp(label, "-") == 0)
    {
        AddSeparatorItem();
        return;
    }
    const bool disabled = label != nullptr && label[0] == '-';
    UIMenuItem* item =
        AddItem(new (std::nothrow) UIMenuItem(disabled ? label + 1 : label, nullptr, 0, 4));
    // "--" gives a separator, which stays as it is.
    if (item != nullptr && disabled && !item->IsSeparator())
        item->SetEnabled(false);
}

void UIPopUp::AddItems(const TArray<const char*>& labels)
{
    for (const char* label : labels)
        AddLabel(label);
}

void UIPopUp::AddItems(const TArray<PString>& labels)
{
    for (const PString& label : labels)
        AddLabel(label.String());
}

void UIPopUp::AddItems(const char* text)
{
    if (text == nullptr)
        return;
    const std::string all(text);
    size_t start = 0;
    for (;;)
    {
        const size_t bar = all.find('|', start);
        const std::string piece = all.substr(start, bar == std::string::npos ? bar : bar - start);
        AddLabel(piece.c_str());
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
}

UIMenuItem* UIPopUp::AddItem(UIMenuItem* item, int index)
{
    if (item == nullptr || !item->m_ownEntry)
        return nullptr;
    MenuEntry* entry = item->m_entry;
    // An entry that would hold its own menu is refused; the caller keeps it.
    if (entry->SubMenu() != nullptr && HoldsOrIs(entry->SubMenu(), m_model))
        return nullptr;
    // The entry owns the item from here; when the model finds no room it
    // deletes the entry, and the item with it.
    entry->SetAttachment(std::unique_ptr<MenuAttachment>(item));
    static_cast<void>(item->m_ownEntry.release());
    if (m_model->AddItem(entry, index) == nullptr)
        return nullptr;
    item->m_menu = this;
    if (item->m_subMenu)
        item->m_subMenu->m_parent = this;
    return item;
}

UIPopUp* UIPopUp::AddSubMenu(const char* label, UIPopUp* submenu)
{
    AddItem(new (std::nothrow) UIMenuItem(label, submenu));
    return this;
}

UIPopUp* UIPopUp::AddSeparatorItem()
{
    AddItem(new (std::nothrow) UIMenuItem("-", nullptr, 0, 4));
    return this;
}

void UIPopUp::RemoveItem(UIMenuItem* item)
{
    RemoveItem(IndexOf(item));
}

void UIPopUp::RemoveItem(int index)
{
    MenuEntry* entry = m_model->ItemAt(index);
    if (entry == nullptr)
        return;
    if (m_selected == entry)
        m_selected = nullptr;
    m_model->RemoveItem(index);
}

void UIPopUp::RemoveAllItems()
{
    m_model->RemoveAllItems();
    m_selected = nullptr;
    m_nativeMenu = false;
}

UIMenuItem* UIPopUp::FindItem(const char* label) const
{
    if (label == nullptr)
        return nullptr;
    for (int i = 0; i < CountItems(); i++)
    {
        UIMenuItem* item = ItemAt(i);
        if (item != nullptr && std::strcmp(item->Label(), label) == 0)
            return item;
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindItemByWhat(uint32_t what) const
{
    for (int i = 0; i < CountItems(); i++)
    {
        MenuEntry* entry = m_model->ItemAt(i);
        if (entry != nullptr && entry->Message() != nullptr && entry->Message()->what == what)
            return ItemFor(entry);
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindMarkedFrom(int start, int depth) const
{
    if (depth > kMaxDepth)
        return nullptr;
    for (int i = start < 0 ? 0 : start; i < CountItems(); i++)
    {
        MenuEntry* entry = m_model->ItemAt(i);
        if (entry == nullptr)
            break;
        if (entry->SubMenu() != nullptr)
        {
            UIMenuItem* item = ItemFor(entry);
            if (item != nullptr && item->SubMenu() != nullptr)
            {
                if (UIMenuItem* inner = item->SubMenu()->FindMarkedFrom(0, depth + 1))
                    return inner;
            }
        }
        else if (entry->IsMarked() && !entry->IsSeparator())
        {
            return ItemFor(entry);
        }
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindMarked() const
{
    return FindMarkedFrom(0, 0);
}

UIMenuItem* UIPopUp::FindMarked(int start) const
{
    return FindMarkedFrom(start, 0);
}

void UIPopUp::MarkMatching(const char* label, bool firstOnly)
{
    // Walks the model directly: no items are made for entries nobody shows.
    struct Walk
    {
        static void Level(MenuModel* model, const char* label, bool firstOnly, int depth)
        {
            if (depth > kMaxDepth)
                return;
            bool found = false;
            for (int i = 0; i < model->CountItems(); i++)
            {
                MenuEntry* entry = model->ItemAt(i);
                if (entry == nullptr)
                    break;
                entry->SetMarked(false);
                if (entry->SubMenu() != nullptr)
                {
                    Level(entry->SubMenu(), label, firstOnly, depth + 1);
                    continue;
                }
                const char* own = entry->IsSeparator() ? "-" : entry->Label().String();
                if (label == nullptr || std::strcmp(own, label) != 0 || (firstOnly && found))
                    continue;
                // A matching separator takes the first match without a mark.
                found = true;
                if (!entry->IsSeparator())
                    entry->SetMarked(true);
            }
        }
    };
    Walk::Level(m_model, label, firstOnly, 0);
}

void UIPopUp::SetMarked(const char* label)
{
    MarkMatching(label, false);
}

void UIPopUp::SetMarkedFirst(const char* label)
{
    MarkMatching(label, true);
}

void UIPopUp::UnmarkAllItems()
{
    for (int i = 0; i < CountItems(); i++)
    {
        if (MenuEntry* entry = m_model->ItemAt(i))
            entry->SetMarked(false);
    }
}

namespace
{

void InsertLevel(UIPopUp* popUp, int depth)
{
    if (popUp == nullptr || depth > kMaxDepth)
        return;
    for (int i = 0; i < popUp->CountItems(); i++)
    {
        UIMenuItem* item = popUp->ItemAt(i);
        if (item != nullptr && item->SubMenu() != nullptr)
            InsertLevel(item->SubMenu(), depth + 1);
    }
}

} // namespace

void InsertMenuItems(UIPopUp* popUp)
{
    if (popUp == nullptr)
        return;
    InsertLevel(popUp, 0);
    popUp->m_nativeMenu = true;
}

UIMenuItem* UIPopUp::Go2(PPoint where, UIWindowBase* window, UIElement* element)
{
    if (window == nullptr || element == nullptr)
        return nullptr;
    // Every entry gets its item before the menu shows, so that showing it
    // on the main thread makes nothing while the caller waits. An engine
    // action may have refilled the model since the last opening.
    InsertMenuItems(this);
    return React(window->OpenPopUp(where, this, element));
}

void UIPopUp::Go2Async(PPoint where, UIWindowBase* window, UIElement* element,
                       std::function<void(UIMenuItem*)> done)
{
    if (window == nullptr || element == nullptr)
    {
        if (done)
            done(nullptr);
        return;
    }
    InsertMenuItems(this);
    // The choice may come on a later turn of the main thread's loop: by
    // then the element may have left its window.
    UIWindowBase* home = element->Window();
    const UIElementRef self = element->WeakRef();
    const std::weak_ptr<char> alive = m_alive;
    window->OpenPopUpAsync(where, this, element,
                           [this, alive, home, self, done = std::move(done)](UIMenuItem* chosen)
                           {
                               const auto present = [&]
                               { return home == nullptr || home->HasElement(self); };
                               if (alive.expired() || !present())
                                   return;
                               // The reaction may delete this pop-up: nothing of it is touched
                               // after it.
                               UIMenuItem* answer = React(chosen);
                               if (done && present())
                                   done(answer);
                           });
}

UIMenuItem* UIPopUp::React(UIMenuItem* chosen)
{
    if (chosen == nullptr)
        return nullptr;
    // The callbacks below are foreign code: they may refill the menu (and
    // so delete the chosen item) or delete this pop-up.
    const std::weak_ptr<char> alive = chosen->m_alive;
    if (chosen->callback)
    {
        auto action = chosen->callback;
        action(chosen);
        return nullptr;
    }
    MenuEntry* entry = chosen->Entry();
    if (entry->HasAction())
    {
        entry->Invoke();
        return nullptr;
    }
    if (callback)
    {
        auto reaction = callback;
        reaction(chosen);
        if (alive.expired())
            return nullptr;
    }
    // The owner's callback sits on the menu it filled, which may be any
    // level above the entry.
    for (MenuModel* model = entry->Menu(); model != nullptr;
         model = model->Owner() != nullptr ? model->Owner()->Menu() : nullptr)
    {
        if (model->HasItemCallback())
        {
            model->HandOn(entry);
            break;
        }
    }
    return alive.expired() ? nullptr : chosen;
}
