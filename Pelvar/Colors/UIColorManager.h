#pragma once
// UIColorManager: the process-wide table of named colours. A colour value
// from 0x000100 to 0xFFFFFF is a token: its high byte picks an entry, bits
// 8-11 an operation and bits 0-7 its amount (lighten, darken, set alpha, HSV
// changes, contrast colours). Entries hold ARGB colours, references to other
// tokens, or plain numbers (tokens ending in 0xFFFF). Themes are lists of
// {token, value} pairs applied to the table; the same block form is stored
// in the settings message and in theme files.
//
// Threads: GetRGBColor/GetColor may be called from any drawing thread at
// any time. They read a 256-slot index of values (not entry pointers) kept
// in two copies behind a sequence counter: a writer fills one copy while
// readers use the other, so a look-up never sees a half-built index or a
// deleted entry, never waits on a lock and costs a handful of loads. Every
// other member takes the manager's own lock; changes publish the index
// before they return.
#include "PColorSpace.h"
#include "TList.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class PMessage;
class UIColorManager;

// The process-wide manager (null when there is none) and its reference count.
extern std::atomic<UIColorManager*> ui_color_manager;
extern std::atomic<int32_t> colormanager_reference_count;

class UIColorManager
{
public:
    struct color_entry
    {
        uint32_t token = 0;
        uint32_t value = 0;
        char name[64] = {};
    };

    // The bytes "V4cs" read as a little-endian word.
    static constexpr uint32_t kThemeMagic = 0x73633456;
    // 'DATA', the type of the "colormgr" item.
    static constexpr uint32_t kThemeDataType = 0x44415441;
    // Longest reference chain followed; a longer one (a cycle) leaves the
    // value as it is, like an unregistered token. Built-in chains have 3.
    static constexpr int kMaxReferenceDepth = 16;
    // A real theme file is about 1.3 KB.
    static constexpr long long kMaxThemeFileSize = 1024 * 1024;

    // Defaults, then the theme (null: "Dark"), then the stored settings.
    explicit UIColorManager(PMessage* settings = nullptr, const char* theme = nullptr);
    ~UIColorManager();
    UIColorManager(const UIColorManager&) = delete;
    UIColorManager& operator=(const UIColorManager&) = delete;

    // Counted start and end of the process-wide manager. Acquire creates it on
    // the first count; Release saves into settings (when not null) and
    // deletes it on the last.
    static void Acquire(PMessage* settings, const char* theme);
    static void Release(PMessage* settings);
    // The process-wide manager, created uncounted with "Dark" when missing.
    static UIColorManager* Default();

    // ---- Table ----
    void RegisterDefaultWindowColors();
    // An existing token only takes the name (a nameless one also moves to
    // the end, keeping its value, unless it shares its high byte); a new one
    // is appended. Names
    // longer than 63 bytes are cut at a UTF-8 character boundary.
    void RegisterRGBColor(uint32_t token, uint32_t value, const char* name);
    void RemoveRGBColor(uint32_t token);
    void RemoveRGBColors(uint32_t first, uint32_t last);
    void RemoveInvalidColors();
    int CountColors() const;
    // name: 64 bytes. Out of range: empty name and token 0.
    void ColorAt(int index, char* name, uint32_t* token) const;
    uint32_t IsTokenAnIndirectionOf(uint32_t token) const;

    // ---- Resolution (any thread) ----
    uint32_t GetRGBColor(uint32_t color) const;
    ui_color GetColor(uint32_t color) const { return ui_color(GetRGBColor(color)); }
    // Applies a variation (operation in bits 8-11, amount in bits 0-7) to a
    // colour.
    static uint32_t MapColorRGB(uint32_t color, uint32_t variation);

    void SetRGBColor(uint32_t token, uint32_t value);
    void SetHCLColor(uint32_t token, ui_hcl_color color);
    // hsv: 0xAAHHSSVV.
    void SetHSVColor(uint32_t token, uint32_t hsv);
    void BuildColorCache();

    // ---- Themes, settings and files ----
    // A built-in theme by exact name; an unknown name changes nothing.
    void SetTheme(const char* name, bool onlyExisting);
    // Applies a theme block or the older 12-byte records. 0, or -1 for null
    // data or a negative length (nothing changes).
    int UnflattenMem(const void* data, int length, bool onlyExisting);
    int FlattenedSize() const;
    // out holds FlattenedSize() bytes.
    void FlattenMem(void* out) const;
    void FlattenMsg(PMessage* message) const;
    void UnflattenMsg(const PMessage* message);
    void SaveSettings(PMessage* settings) const;
    void GetState(PMessage& state) const;
    // 0 when a stored theme was found and applied, else -1.
    int LoadSettings(const PMessage* settings);
    // Writes a temporary file beside path and renames it over path: 0, or
    // -1 when it could not be written (an existing file is left as it was).
    int Export(const char* path) const;
    // 0, or -1 (nothing changes) for a file that cannot be read or is larger
    // than kMaxThemeFileSize.
    int Import(const char* path);

private:
    struct IndexCopy
    {
        // 0: empty; else kSlotUsed, kSlotNumeric when the entry is a number,
        // and the value in the low 32 bits.
        std::atomic<uint64_t> slot[256];
    };
    static constexpr uint64_t kSlotUsed = 1ull << 63;
    static constexpr uint64_t kSlotNumeric = 1ull << 62;

    color_entry* FindExactLocked(uint32_t token) const;
    void AppendLocked(uint32_t token, uint32_t value, const char* name);
    void RegisterLocked(uint32_t token, uint32_t value, const char* name);
    bool RemoveFirstOfHighByteLocked(uint32_t token);
    void RemoveAtLocked(int index);
    void ApplyPairLocked(uint32_t token, uint32_t value, bool onlyExisting);
    void FlattenLocked(unsigned char* out) const;
    // The table's block, sized and written under one hold of the lock.
    std::vector<unsigned char> Block() const;
    void BuildThemeMessage(PMessage& theme) const;
    // Rebuilds both index copies from the table.
    void PublishLocked();

    mutable std::mutex m_lock;
    TList<color_entry*> m_entries;
    std::unordered_map<uint32_t, color_entry*> m_byToken;

    IndexCopy m_index[2];
    std::atomic<uint32_t> m_indexSequence{0};
};
