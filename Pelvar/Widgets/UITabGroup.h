#pragma once
// UITabGroup: a tab bar with a content area. A row (or several rows) of tabs
// runs along the top edge; below it the element of the selected tab is
// shown and every other tab's element is hidden. Each tab is drawn once into
// an ARGB bitmap of its own through a direct renderer; Render only blends
// those bitmaps, and hit testing reads their alpha so that only the painted,
// rounded tab shape takes a click.
//
// Marks itself with the group kind 6: the window's element search asks
// WasClickOnTab before it lets a press reach the tab bar, so that presses in
// the content area go to the selected element.
//
// Threads: the window's looper thread. Placement, layout, selection and
// mouse handling take the window's view-hierarchy lock.
#include "UIElement.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class PDirectRenderer;
class PFont;
class UITabGroup;
struct tab_info;

// Tab flags, fixed at construction (SetTabFlags changes them).
enum : int32_t
{
    TAB_NO_RENDER_1 = 0x01,
    TAB_NO_RENDER_2 = 0x02,
    // A tab that would pass the right edge starts a new row.
    TAB_WRAP_ROWS = 0x08,
    // Every tab is built as wide as the widest tab.
    TAB_EQUAL_WIDTHS = 0x10,
    // Smaller paddings inside the tabs.
    TAB_COMPACT = 0x20,
    // Remembered element sizes go to all tabs at once; the preferred size
    // comes from the selected element or the remembered size.
    TAB_SHARED_ELEMENT_FRAME = 0x40,
    // After a selection the tab bar takes its new preferred size and asks
    // the window for a layout.
    TAB_RESIZE_ON_SELECT = 0x80,
};

// Codes handed to a tab's hook: its element is about to be shown, hidden.
inline constexpr unsigned kTabSelectCode = 0x53656C65;   // 'Sele'
inline constexpr unsigned kTabDeselectCode = 0x44657365; // 'Dese'

using UITabHook = void (*)(UITabGroup*, int index, unsigned code);
using UITabGroupHook = void (*)(UITabGroup*, int selection);
// Builds one tab's renderer: (tab bar, title, out advance, width, height,
// selected, tab); a width or height of 0 or less asks for the natural size.
using UITabRenderer = PDirectRenderer* (*)(UITabGroup*, const char*, float*, float, float, int,
                                           tab_info*);

// One tab. The tab bar owns the record, its title, renderer and bitmap; the
// element is one of the tab bar's children.
struct tab_info
{
    UIElement* element = nullptr;
    char* title = nullptr;
    // Null: the tab is built again at the next placement.
    PDirectRenderer* renderer = nullptr;
    // The tab pre-rendered at the renderer's frame, 4 bytes per pixel.
    PBufferWindow* bitmap = nullptr;
    bool owns_bitmap = false;
    // Horizontal step to the next tab: width minus 4, so tabs overlap.
    float advance = 0.0f;
    bool has_custom_colors = false;
    uint32_t custom_tab_color = 0;
    uint32_t custom_text_color = 0;
    bool element_hidden = false;
    bool tab_hidden = false;
    UITabHook hook = nullptr;
    // A remembered element size, used only when both are above 0.
    float stored_width = 0.0f;
    float stored_height = 0.0f;
    // Where the tab was placed, in tab-bar coordinates (from the frame's
    // top-left).
    PRect place{0.0f, 0.0f, -1.0f, -1.0f};
};

// The tab renderer every tab bar uses: a gradient tab shape over the whole
// frame and the title centred one pixel high in "system" medium.
PDirectRenderer* setup_default_tab_renderer(UITabGroup* group, const char* title, float* advance,
                                            float width, float height, int selected, tab_info* tab);

class UITabGroup : public UIElement
{
public:
    explicit UITabGroup(int tab_flags = 0);
    ~UITabGroup() override;
    UITabGroup(const UITabGroup&) = delete;
    UITabGroup& operator=(const UITabGroup&) = delete;

    // ---- Element operations ----
    void FontSizeChanged() override;
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // ---- Tabs ----
    // title null: the element's name, else the empty text. index negative or
    // past the end appends. The selection index is not adjusted.
    void AddTab(const char* title, UIElement* element, int index = -1, UITabHook hook = nullptr);
    void RemoveTab(int index);
    void ChangeTabTitle(int index, const char* title);
    // Only in a window and with the view-hierarchy lock.
    void ChangeTabElement(int index, UIElement* element);
    void ShowTab(int index);
    void HideTab(int index);
    int CountTabs() const { return m_tabs.CountItems(); }
    int Selection() const { return selection; }
    UIElement* TabElement(int index) const;
    const char* TabTitle(int index) const;
    // The record, or null outside the tabs (for drawing code and tests).
    const tab_info* TabAt(int index) const { return m_tabs.ItemAt(index); }
    int FindTab(const char* title) const;
    int FindTabByElementName(const char* name) const;
    // Matches the element's data item as an integer.
    int FindTabByUserInt(int value);
    void Select(int index, bool force = false);
    // Replaces the function that builds each tab's look (null: the default
    // renderer); every tab is built again at the next placement.
    void SetTabRenderer(UITabRenderer renderer);
    void SetHookFunction(UITabGroupHook hook) { hook_function = hook; }
    void GetHookFunction(UITabGroupHook* hook) const
    {
        if (hook != nullptr)
            *hook = hook_function;
    }

    // ---- Appearance ----
    int TabFlags() const { return tab_flags; }
    void SetTabFlags(int flags);
    void SetBackground(unsigned colour) { background = colour; }
    unsigned Background() const { return background; }
    void SetSeparatorColor(unsigned colour);
    unsigned SeparatorColor() const { return separator_color; }
    void SetTabColors(unsigned unselected, unsigned selected);
    void SetTabTextColors(unsigned unselected, unsigned selected, PFont* font);
    void ChangeTabColor(int index, unsigned tab_color, unsigned text_color);
    // Any pointer may be null; colours come back resolved, shadings are the
    // current levels of the two shading tokens.
    void GetTabColors(unsigned* unselected, unsigned* selected, unsigned* unselected_text,
                      unsigned* selected_text, int* unselected_shading, int* selected_shading,
                      PFont** font) const;

    // ---- Remembered element sizes ----
    void StoreTabElementFrame(int index, float width, float height);
    void StoreTabElementFrame(const char* title, float width, float height);
    bool GetTabElementFrame(int index, float* width, float* height, PString* title) const;
    bool GetTabElementCurrentFrame(int index, float* width, float* height, PString* title) const;

    // ---- Layout and drawing ----
    float RowHeight() const { return row_height; }
    int RowCount() const { return row_count; }
    // row_count x row_height: where the content area starts.
    float StripHeight() const { return float(row_count) * row_height; }
    void RecalculateElements(PRect rect);
    void CreateAndUpdateTabs(PRect rect);
    // Discards every tab's renderer and bitmap.
    void CleanUpTabs();
    // Whether the point lies on the painted part of a visible tab. Called by
    // the window's element search; takes the lock unless it is reserved to
    // another thread.
    bool WasClickOnTab(PPoint point) const;
    // Index of the tab under the point (last tab first), or -1.
    int TabAtPoint(PPoint point) const;

    // Called after every completed selection, before hook_function.
    std::function<void(UITabGroup*)> selection_callback;

    // Shading levels of the tokens 0xEE0000 and 0xEF0000 as the renderer
    // reads them (built-in defaults 1 and 2).
    static int ShadingLevel(unsigned token);

private:
    tab_info* Tab(int index) const { return m_tabs.ItemAt(index); }
    // Drops the renderer and the bitmap (freeing it when owned).
    static void DiscardRenderer(tab_info* tab);
    // Whether the point lies on the tab's painted pixels.
    bool Hits(const tab_info* tab, PPoint point) const;
    static void DropBitmap(tab_info* tab);
    static void DeleteTab(tab_info* tab);
    // Index to select after removing or hiding index, or -1.
    int ReplacementFor(int index) const;
    void StoreElementSize(int index, float width, float height);
    bool InWideWindow() const;

    TList<tab_info*> m_tabs;
    int32_t tab_flags;
    int32_t selection = 0;
    float row_height = 0.0f;
    int32_t row_count = 1;
    uint32_t background = 0xF00000;
    UITabRenderer tab_renderer = setup_default_tab_renderer;
    UITabGroupHook hook_function = nullptr;
    uint32_t separator_color = 0x80787878;
    uint32_t tab_color_unselected = 0xE00000;
    uint32_t tab_color_selected = 0xE10000;
    uint32_t text_color_unselected = 0xE20000;
    uint32_t text_color_selected = 0xE30000;
    PFont* tab_font = nullptr;
    int32_t built_tab_color = 0;
    int32_t built_unselected_shading = -1;
    int32_t built_selected_shading = -1;
};
