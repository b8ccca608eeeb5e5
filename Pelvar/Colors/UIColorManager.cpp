#include "UIColorManager.h"

#include "PMessage.h"

#include <cstring>
#include <vector>

std::atomic<UIColorManager*> ui_color_manager{nullptr};
std::atomic<int32_t> colormanager_reference_count{0};

namespace
{

// Serialises creating and deleting the process-wide manager, so that one
// plug-in instance's last Release and another's first Acquire never cross.
std::mutex g_lifeLock;
// The manager the colour-arithmetic resolver hook reads through.
std::atomic<UIColorManager*> g_resolverOwner{nullptr};

uint32_t ResolveThroughManager(uint32_t color)
{
    const UIColorManager* manager = g_resolverOwner.load(std::memory_order_acquire);
    return manager != nullptr ? manager->GetRGBColor(color) : color;
}

// Luminance weights over 256; 0x8D00 is 141 on the 0-255 scale.
constexpr uint32_t kContrastThreshold = 0x8D00;

uint32_t Weighted(uint32_t color)
{
    return 76u * ((color >> 16) & 0xFF) + 152u * ((color >> 8) & 0xFF) + 28u * (color & 0xFF);
}

bool IsNumericToken(uint32_t token)
{
    return (token & 0xFFFF) == 0xFFFF;
}

bool IsReference(uint32_t value)
{
    return value >= 0x000001 && value <= 0xFFFFFF;
}

// Copies at most 63 bytes, never ending inside a UTF-8 sequence.
void CopyName(char (&target)[64], const char* name)
{
    size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length > 63)
    {
        length = 63;
        // Step back over continuation bytes to the start of the cut character.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            length--;
    }
    if (length > 0)
        std::memcpy(target, name, length);
    target[length] = 0;
}

// Appends to a list being rebuilt; an entry the list cannot take is
// deleted, never left owned by nobody.
void KeepOrDrop(TList<UIColorManager::color_entry*>& kept, UIColorManager::color_entry* entry,
                std::unordered_map<uint32_t, UIColorManager::color_entry*>& byToken)
{
    const int before = kept.CountItems();
    kept.AddItem(entry);
    if (kept.CountItems() == before)
    {
        byToken.erase(entry->token);
        delete entry;
    }
}

struct DefaultToken
{
    uint32_t token;
    const char* name;
    uint32_t value;
};

// References are written as the token they refer to, with its variation
// (0x00F0024E: 0xF00000 darkened by 0x4E).
constexpr DefaultToken kDefaultTokens[] = {
    {0xF00000, "Window background", 0xFF1F1F1F},
    {0xF10000, "Global selection active", 0xFF089EFD},
    {0xF20000, "Global selection inactive", 0xFF999999},
    {0xF30000, "Normal text", 0xFFFFFFFF},
    {0xF40000, "Text on active selection", 0xFFFFFFFF},
    {0xF50000, "Text on inactive selection", 0xFFAAAAAA},
    {0xF60000, "List background", 0x00F00000},
    {0xF70000, "List selection active", 0x00F10000},
    {0xF80000, "List selection inactive", 0x00F20000},
    {0xF90000, "List text normal", 0x00F30000},
    {0xFA0000, "List text on active selection", 0x00F40000},
    {0xFB0000, "List text on inactive selection", 0x00F50000},
    {0xFC0000, "List collapse triangle", 0x00F10000},
    {0xFD0000, "Pop-up help background ", 0xFF076AFF},
    {0xFE0000, "Pop-up help text", 0xFFFFFFFF},
    {0xFF0000, "Label color", 0xFFCCCCCC},
    {0xE40000, "Slider background", 0x00F00000},
    {0xE50000, "Slider selected range", 0xFF0085E3},
    {0xE60000, "Slider text normal", 0x00F30000},
    {0xE70000, "Slider min/max text", 0xFFA0A0A0},
    {0x87FFFF, "Slider corner rounding", 5},
    {0x880000, "Slider edge color", 0x20FFFFFF},
    {0xE00000, "Tab unselected", 0x00F0024E},
    {0xE10000, "Tab selected", 0xFF089EFD},
    {0xE20000, "Tab unselected text", 0xFFE6E6E6},
    {0xE30000, "Tab selected text", 0xFF000000},
    {0xEEFFFF, "Tab unselected shading", 1},
    {0xEFFFFF, "Tab selected shading", 2},
    {0xE80000, "Text field normal", 0x00F00000},
    {0xE90000, "Text field selected", 0xFFFFFFFF},
    {0xEA0000, "Text field text normal", 0x00F30000},
    {0xEB0000, "Text field text selected", 0xFF000000},
    {0xEC0000, "Text field border normal", 0x00F00134},
    {0xED0000, "Text field border selected", 0x00F10000},
    {0xB00000, "Button background", 0x00F00000},
    {0xB10000, "Button hover", 0x20FFFFFF},
    {0xB20000, "Button text", 0xFFECECEC},
    {0xB40000, "Button edge", 0xFF747474},
    {0xB5FFFF, "Button edge width", 1},
    {0xB3FFFF, "Button corner rounding", 4},
    {0xB6FFFF, "Button shading", 1},
    {0xA00000, "SVG button color (restart)", 0xFFFFFFFF},
    {0xA10000, "SVG button selected color (restart)", 0x00F10000},
    {0xA30000, "SVG button hover color", 0x00F00134},
    {0xAE0000, "Error message background", 0xFFED4B4B},
    {0xAF0000, "Info message background", 0xFF0070D3},
    {0xBB0000, "Menu item background", 0x00F00000},
    {0xBC0000, "Menu item text", 0x00B20000},
    {0xBD0000, "Menu item selected background", 0x00F10000},
    {0xBE0000, "Menu item selected text", 0x00BC0000},
    {0xBF0000, "Menu item disabled text", 0x00B2024E},
    {0xC00000, "Selected button background", 0x00F10000},
    {0xC20000, "Selected button text", 0x00F40000},
    {0xC40000, "Selected button edge", 0xFF808080},
    {0xC5FFFF, "Selected button edge width", 1},
    {0xC3FFFF, "Selected button corner rounding", 4},
    {0xC6FFFF, "Selected button shading", 1},
    {0x800000, "Scrollbar background", 0x00F0011A},
    {0x810000, "Scrollbar knob color", 0x0080014E},
    {0x820000, "Scrollbar knob hover color", 0x00810000},
    {0x830000, "Scrollbar knob drag color", 0x00800182},
    {0x84FFFF, "Scrollbar width", 0},
    {0x85FFFF, "Scrollbar bevel strength", 2},
    {0x860000, "Scrollbar arrow color", 0x00800268},
    {0x3B0000, "Modal pop-up edge color", 0xFF089EFD},
    {0x3CFFFF, "Modal pop-up edge width", 2},
    {0x3DFFFF, "Modal pop-up corner rounding", 8},
};
static_assert(sizeof(kDefaultTokens) / sizeof(kDefaultTokens[0]) == 67);

uint32_t ChangeHSV(uint32_t color, int operation, uint32_t n)
{
    uint8_t h = 0, s = 0, v = 0;
    RGBtoHSV(static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
             static_cast<uint8_t>(color), &h, &s, &v);
    switch (operation)
    {
    case 4:
        s = static_cast<uint8_t>(s + n > 255 ? 255 : s + n);
        break;
    case 5:
        s = static_cast<uint8_t>(s > n ? s - n : 0);
        break;
    case 6:
        s = static_cast<uint8_t>(n);
        break;
    case 7:
        s = static_cast<uint8_t>(s < n ? s : n);
        break;
    default: // 11
        h = static_cast<uint8_t>((h + n) & 0xFF);
        break;
    }
    uint8_t r = 0, g = 0, b = 0;
    HSVtoRGB(h, s, v, &r, &g, &b);
    return (color & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

} // namespace

UIColorManager::UIColorManager(PMessage* settings, const char* theme)
{
    RegisterDefaultWindowColors();
    SetTheme(theme != nullptr ? theme : "Dark", false);
    LoadSettings(settings);
    g_resolverOwner.store(this, std::memory_order_release);
    SetColorTokenResolver(&ResolveThroughManager);
}

UIColorManager::~UIColorManager()
{
    // Hand the hook to the process-wide manager when another one remains.
    UIColorManager* expected = this;
    UIColorManager* successor = ui_color_manager.load();
    if (successor == this)
        successor = nullptr;
    if (g_resolverOwner.compare_exchange_strong(expected, successor) && successor == nullptr)
        SetColorTokenResolver(nullptr);
    for (int i = 0; i < m_entries.CountItems(); i++)
        delete m_entries.ItemAtFast(i);
}

void UIColorManager::Acquire(PMessage* settings, const char* theme)
{
    std::lock_guard<std::mutex> guard(g_lifeLock);
    if (colormanager_reference_count.fetch_add(1) + 1 != 1)
        return;
    if (UIColorManager* existing = ui_color_manager.load())
    {
        // A manager Default() made is kept, so that pointers drawing code
        // already holds stay valid; it takes the theme and the settings.
        existing->SetTheme(theme != nullptr ? theme : "Dark", false);
        existing->LoadSettings(settings);
        return;
    }
    ui_color_manager.store(new UIColorManager(settings, theme));
}

void UIColorManager::Release(PMessage* settings)
{
    std::lock_guard<std::mutex> guard(g_lifeLock);
    UIColorManager* manager = ui_color_manager.load();
    if (settings != nullptr && manager != nullptr)
        manager->SaveSettings(settings);
    // An unmatched Release never drives the count below 0.
    if (colormanager_reference_count.load() <= 0)
        return;
    if (colormanager_reference_count.fetch_sub(1) - 1 != 0)
        return;
    ui_color_manager.store(nullptr);
    delete manager;
}

UIColorManager* UIColorManager::Default()
{
    if (UIColorManager* manager = ui_color_manager.load(std::memory_order_acquire))
        return manager;
    std::lock_guard<std::mutex> guard(g_lifeLock);
    if (UIColorManager* manager = ui_color_manager.load())
        return manager;
    UIColorManager* manager = new UIColorManager(nullptr, "Dark");
    ui_color_manager.store(manager);
    return manager;
}

// ---- Table ----

void UIColorManager::RegisterDefaultWindowColors()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const DefaultToken& entry : kDefaultTokens)
        RegisterLocked(entry.token, entry.value, entry.name);
    PublishLocked();
}

void UIColorManager::RegisterRGBColor(uint32_t token, uint32_t value, const char* name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    RegisterLocked(token, value, name);
    PublishLocked();
}

void UIColorManager::RegisterLocked(uint32_t token, uint32_t value, const char* name)
{
    if (color_entry* entry = FindExactLocked(token))
    {
        // A nameless entry is a placeholder a theme or stored settings left;
        // its registration gives it its place in the table (the order the
        // colour page lists), keeping the value it holds. Not when another
        // entry shares its high byte: the first of those is the one
        // look-ups find, and moving would change it.
        if (entry->name[0] == 0 && name != nullptr && name[0] != 0)
        {
            const int index = m_entries.IndexOf(entry);
            bool alone = true;
            for (int i = 0; i < m_entries.CountItems() && alone; i++)
            {
                const color_entry* other = m_entries.ItemAtFast(i);
                alone = other == entry || (other->token >> 16) != (token >> 16);
            }
            if (alone && index >= 0 && index + 1 < m_entries.CountItems())
            {
                m_entries.RemoveItem(index);
                m_entries.AddItem(entry); // room is there: one was just removed
            }
        }
        CopyName(entry->name, name);
    }
    else
        AppendLocked(token, value, name);
}

UIColorManager::color_entry* UIColorManager::FindExactLocked(uint32_t token) const
{
    auto found = m_byToken.find(token);
    return found != m_byToken.end() ? found->second : nullptr;
}

void UIColorManager::AppendLocked(uint32_t token, uint32_t value, const char* name)
{
    const int before = m_entries.CountItems();
    auto* entry = new color_entry;
    entry->token = token;
    entry->value = value;
    CopyName(entry->name, name);
    m_entries.AddItem(entry);
    if (m_entries.CountItems() == before)
    {
        delete entry; // the list could not grow
        return;
    }
    m_byToken[token] = entry;
}

void UIColorManager::RemoveAtLocked(int index)
{
    color_entry* entry = m_entries.RemoveItem(index);
    if (entry == nullptr)
        return;
    m_byToken.erase(entry->token);
    delete entry;
}

bool UIColorManager::RemoveFirstOfHighByteLocked(uint32_t token)
{
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        if ((m_entries.ItemAtFast(i)->token >> 16) == (token >> 16))
        {
            RemoveAtLocked(i);
            return true;
        }
    }
    return false;
}

void UIColorManager::RemoveRGBColor(uint32_t token)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (RemoveFirstOfHighByteLocked(token))
        PublishLocked();
}

void UIColorManager::RemoveRGBColors(uint32_t first, uint32_t last)
{
    if (first > last)
        return;
    // Stepping by 0x10000 from first visits the keys (token >> 16) from
    // first's up to this one; one pass removes the first entry of each, so
    // a wide range over a large table stays linear.
    const uint32_t lowKey = first >> 16;
    const uint32_t keys = (last - first) / 0x10000 + 1;
    std::vector<bool> done(keys, false);
    std::lock_guard<std::mutex> guard(m_lock);
    TList<color_entry*> kept;
    bool removed = false;
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        color_entry* entry = m_entries.ItemAtFast(i);
        const uint32_t key = entry->token >> 16;
        if (key >= lowKey && key - lowKey < keys && !done[key - lowKey])
        {
            done[key - lowKey] = true;
            m_byToken.erase(entry->token);
            delete entry;
            removed = true;
        }
        else
        {
            KeepOrDrop(kept, entry, m_byToken);
        }
    }
    if (!removed)
        return;
    m_entries = std::move(kept);
    PublishLocked();
}

void UIColorManager::RemoveInvalidColors()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Rebuilt in one pass rather than removed one by one: a theme file can
    // leave many thousands of unnamed entries.
    TList<color_entry*> kept;
    bool removed = false;
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        color_entry* entry = m_entries.ItemAtFast(i);
        if (entry->name[0] == 0 || entry->token > 0xFFFFFF || (entry->token & 0xFFF000) == 0)
        {
            m_byToken.erase(entry->token);
            delete entry;
            removed = true;
        }
        else
        {
            KeepOrDrop(kept, entry, m_byToken);
        }
    }
    if (!removed)
        return;
    m_entries = std::move(kept);
    PublishLocked();
}

int UIColorManager::CountColors() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.CountItems();
}

void UIColorManager::ColorAt(int index, char* name, uint32_t* token) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const color_entry* entry = m_entries.ItemAt(index);
    if (name != nullptr)
    {
        if (entry != nullptr)
            std::memcpy(name, entry->name, sizeof(entry->name));
        else
            name[0] = 0;
    }
    if (token != nullptr)
        *token = entry != nullptr ? entry->token : 0;
}

uint32_t UIColorManager::IsTokenAnIndirectionOf(uint32_t token) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const color_entry* entry = FindExactLocked(token & ~0xFFFu);
    return entry != nullptr && IsReference(entry->value) ? entry->value : 0;
}

void UIColorManager::SetRGBColor(uint32_t token, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (color_entry* entry = FindExactLocked(token))
    {
        entry->value = value;
        PublishLocked();
    }
}

void UIColorManager::SetHCLColor(uint32_t token, ui_hcl_color color)
{
    SetRGBColor(token, ui_hcl_color::HCLToRGB(color));
}

void UIColorManager::SetHSVColor(uint32_t token, uint32_t hsv)
{
    uint8_t r = 0, g = 0, b = 0;
    HSVtoRGB(static_cast<uint8_t>(hsv >> 16), static_cast<uint8_t>(hsv >> 8),
             static_cast<uint8_t>(hsv), &r, &g, &b);
    SetRGBColor(token, (hsv & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
}

void UIColorManager::BuildColorCache()
{
    // Every change publishes the index before it returns; rebuilding again
    // is harmless and keeps the call meaningful for callers that expect it.
    std::lock_guard<std::mutex> guard(m_lock);
    PublishLocked();
}

// ---- Index ----

void UIColorManager::PublishLocked()
{
    uint64_t fresh[256] = {};
    for (int i = m_entries.CountItems() - 1; i >= 0; i--)
    {
        // Walking backwards leaves the first entry of each high byte.
        const color_entry* entry = m_entries.ItemAtFast(i);
        if (entry->token > 0xFFFFFF)
            continue; // no colour value reaches it
        fresh[entry->token >> 16] =
            kSlotUsed | (IsNumericToken(entry->token) ? kSlotNumeric : 0) | entry->value;
    }
    // The latch: readers follow the low bit of the counter to the copy
    // that is not being written, and retry when the counter moved while
    // they read.
    for (int copy = 0; copy < 2; copy++)
    {
        // Release: the other copy's stores are seen before the switch; the
        // fence keeps this copy's stores after it.
        m_indexSequence.fetch_add(1, std::memory_order_release);
        std::atomic_thread_fence(std::memory_order_release);
        for (int i = 0; i < 256; i++)
            m_index[copy].slot[i].store(fresh[i], std::memory_order_relaxed);
    }
}

uint32_t UIColorManager::GetRGBColor(uint32_t color) const
{
    if (color < 0x100 || color > 0xFFFFFF)
        return color;
    uint32_t variations[kMaxReferenceDepth];
    int depth;
    uint32_t base;
    for (;;)
    {
        const uint32_t sequence = m_indexSequence.load(std::memory_order_acquire);
        const IndexCopy& index = m_index[sequence & 1];
        uint32_t current = color;
        depth = 0;
        bool tooDeep = false;
        for (;;)
        {
            if (current < 0x100 || current > 0xFFFFFF)
            {
                base = current;
                break;
            }
            const uint64_t slot = index.slot[current >> 16].load(std::memory_order_relaxed);
            if (slot == 0)
            {
                base = current; // unregistered: resolves to itself
                break;
            }
            const uint32_t value = static_cast<uint32_t>(slot);
            if (slot & kSlotNumeric)
            {
                base = value; // numbers ignore variations
                break;
            }
            if (depth == kMaxReferenceDepth)
            {
                tooDeep = true;
                break;
            }
            variations[depth++] = current & 0xFFF;
            if (!IsReference(value))
            {
                base = value;
                break;
            }
            current = value;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_indexSequence.load(std::memory_order_relaxed) != sequence)
            continue;
        if (tooDeep)
            return color;
        break;
    }
    // Each step applies its own variation to what the next step gave.
    for (int i = depth - 1; i >= 0; i--)
    {
        if (variations[i] != 0)
            base = MapColorRGB(base, variations[i]);
    }
    return base;
}

uint32_t UIColorManager::MapColorRGB(uint32_t color, uint32_t variation)
{
    const int operation = static_cast<int>((variation >> 8) & 0xF);
    const uint32_t n = variation & 0xFF;
    switch (operation)
    {
    case 1:
    case 2:
    {
        uint32_t result = color & 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8)
        {
            const uint32_t c = (color >> shift) & 0xFF;
            const uint32_t mixed =
                operation == 1 ? (c * (256 - n) + 255 * n) >> 8 : (c * (256 - n)) >> 8;
            result |= mixed << shift;
        }
        return result;
    }
    case 3:
        return (color & 0x00FFFFFFu) | (n << 24);
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
        return ChangeHSV(color, operation, n);
    case 8:
        return (Weighted(color) >> 8) > n ? 0xFF000000u : 0xFFFFFFFFu;
    case 9:
    {
        const uint32_t nibble = Weighted(color) < kContrastThreshold ? n >> 4 : n & 0xF;
        return 0xFF000000u + nibble * 0x111111u;
    }
    case 12:
        return Weighted(color) < kContrastThreshold ? 0xFFFFFFFFu : 0xFF000000u;
    case 13:
        return Weighted(color) < kContrastThreshold ? (n << 24) + 0xFFFFFFu : n << 24;
    default:
        return color;
    }
}
