// The tab bar: per-tab renderers and cached bitmaps, placement in one or
// several rows, selection with its hooks, drawing and alpha hit testing.
#include "UITabGroup.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PDirectRenderer.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// The colour table also carries small integers: the values found under these two tokens are read
// as shading levels by ShadingLevel, not as colours.
constexpr uint32_t kUnselectedShadingToken = 0xEE0000;
constexpr uint32_t kSelectedShadingToken = 0xEF0000;
constexpr PFontStyle kMediumStyle = 0x100;

// Without a colour manager the value comes back unchanged, so a stored token such as 0xE00000 is
// then used as the colour itself.
uint32_t Resolve(uint32_t colour)
{
    UIColorManager* colours = ui_color_manager.load();
    return colours != nullptr ? colours->GetRGBColor(colour) : colour;
}

// The copy comes from strdup, so it must be released with std::free, not delete. A null title
// falls back to the element's name and then to empty text, which lets FindTab compare titles
// without a null check.
char* CopyTitle(const char* title, const UIElement* element)
{
    const char* source = title;
    if (source == nullptr)
        source = element != nullptr && element->Name() != nullptr ? element->Name() : "";
    return strdup(source);
}

// Holds the window's view-hierarchy lock for a scope when the element is in
// a window and the lock is granted.
class ViewLock
{
public:
    // A null window and a refused lock both leave IsLocked false. Callers differ in what they make
    // of that: ChangeTabElement gives up, MouseDown gives up only when there is a window, and the
    // placement methods carry on. RecalculateElements holds one of these while CreateAndUpdateTabs
    // creates a second, so the window has to cope with a nested request from the same thread.
    explicit ViewLock(UIWindowBase* window)
        : m_window(window), m_locked(window != nullptr && window->LockViewHierarchy())
    {
    }
    ~ViewLock()
    {
        if (m_locked)
            m_window->UnlockViewHierarchy();
    }
    // A copy would unlock the window a second time for a single lock.
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;
    bool IsLocked() const { return m_locked; }

private:
    UIWindowBase* m_window;
    bool m_locked;
};

} // namespace

// Works out the look from the selected state, adds the shape and label, measures the label, and
// only then fixes the frame. The caller owns the returned renderer; the tab bar deletes it in
// DiscardRenderer or when it equalises sizes.
PDirectRenderer* setup_default_tab_renderer(UITabGroup* group, const char* title, float* advance,
                                            float width, float height, int selected, tab_info* tab)
{
    unsigned unselectedColour = 0;
    unsigned selectedColour = 0;
    unsigned unselectedText = 0;
    unsigned selectedText = 0;
    int unselectedShading = 0;
    int selectedShading = 0;
    group->GetTabColors(&unselectedColour, &selectedColour, &unselectedText, &selectedText,
                        &unselectedShading, &selectedShading, nullptr);
    // Custom colours replace just the selected pair, so a tab that has them still takes the bar's
    // common colours while it is unselected.
    if (tab != nullptr && tab->has_custom_colors)
    {
        selectedColour = Resolve(tab->custom_tab_color);
        selectedText = Resolve(tab->custom_text_color);
    }
    const unsigned base = selected != 0 ? selectedColour : unselectedColour;
    const unsigned text = selected != 0 ? selectedText : unselectedText;
    unsigned top = base;
    // The level sets how strongly white is laid over the base colour at one end of the gradient:
    // alpha 0x20, 0x40 or 0x60 for levels 1 to 3. With another level both ends are equal and the
    // tab is flat.
    switch (selected != 0 ? selectedShading : unselectedShading)
    {
    case 1:
        top = OverlayColor(base, 0x20FFFFFF);
        break;
    case 2:
        top = OverlayColor(base, 0x40FFFFFF);
        break;
    case 3:
        top = OverlayColor(base, 0x60FFFFFF);
        break;
    default:
        break;
    }

    // The renderer starts with an empty frame because the final size depends on the label, which
    // can be measured only after it has been added.
    auto* renderer = new PDirectRenderer(PRect(0, 0, -1, -1));
    renderer->AddTab(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, top, base, 11, 0);
    PFont* font = PFontEngine::Default()->GetFont("system", kMediumStyle, 0);
    renderer->AddText(0, 0x4000, -1, 0x4000, text, title, font, 1);
    if (font != nullptr)
        font->Release();

    int w = 0;
    int h = 0;
    if (auto* label = static_cast<PText2*>(renderer->GetRendererObject(kDirectText, 0)))
        label->GetTransformedExtents(&w, &h);
    // Example with a label of 40 x 14 and Unit(0.66f) giving 8: normally v is 3 and u is 8, so the
    // tab is 64 wide and 20 high and the advance is 60. Compact has v 1 and u 4, which gives 56 x
    // 16 and an advance of 52.
    const bool compact = (group->TabFlags() & TAB_COMPACT) != 0;
    const float v = compact ? 1.0f : 3.0f;
    const float u = PFontEngine::Unit(0.66f) - (compact ? 4.0f : 0.0f);
    const float naturalHeight = float(h) + 2.0f * v;
    const float naturalWidth = float(w) + 2.0f * u + 8.0f;
    const float finalWidth = width > 0.0f ? width : naturalWidth;
    const float finalHeight = height > 0.0f ? height : naturalHeight;
    // Neighbouring tabs overlap by 4 points.
    if (advance != nullptr)
        *advance = finalWidth - 4.0f;
    renderer->SetFrameRectangle(PRect(0, 0, finalWidth, finalHeight));
    return renderer;
}

// ---- Construction ----

UITabGroup::UITabGroup(int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000,
                1, 64000, 1.0f, 0.0f),
      tab_flags(flags)
{
    SetGroupKind(UI_TAB_GROUP);
}

UITabGroup::~UITabGroup()
{
    // Gives back the reference that SetTabTextColors acquired.
    if (tab_font != nullptr)
        tab_font->Release();
    tab_font = nullptr;
    for (int i = 0; i < m_tabs.CountItems(); i++)
        DeleteTab(m_tabs.ItemAt(i));
    m_tabs.MakeEmpty();
    // The elements go with the other children.
}

// A bitmap that is not owned is merely forgotten. Clearing both fields makes a second call
// harmless, and Render and Hits skip a tab whose bitmap is null.
void UITabGroup::DropBitmap(tab_info* tab)
{
    if (tab->bitmap != nullptr && tab->owns_bitmap)
        delete tab->bitmap;
    tab->bitmap = nullptr;
    tab->owns_bitmap = false;
}

// Used whenever something the look depends on changes. The tab is neither drawn nor clickable
// until CreateAndUpdateTabs builds it again, so a caller that wants it back at once has to follow
// up with a placement.
void UITabGroup::DiscardRenderer(tab_info* tab)
{
    delete tab->renderer;
    tab->renderer = nullptr;
    DropBitmap(tab);
}

// Frees the record and what it owns but leaves the element alone. The caller must also take the
// pointer out of m_tabs, or empty the list, before the list is used again.
void UITabGroup::DeleteTab(tab_info* tab)
{
    if (tab == nullptr)
        return;
    DiscardRenderer(tab);
    std::free(tab->title);
    delete tab;
}

// The constructor gives the bar a 1 x 1 frame, so a width above 1 shows that a real size has been
// set. Before that, placing tabs would be wasted work, and with wrapping would put each one in a
// row of its own.
bool UITabGroup::InWideWindow() const
{
    return Window() != nullptr && Frame().Width() > 1.0f;
}

int UITabGroup::ShadingLevel(unsigned token)
{
    UIColorManager* colours = ui_color_manager.load();
    if (colours == nullptr)
        return token == kSelectedShadingToken ? 2 : 1;
    return int(colours->GetRGBColor(token));
}

// ---- Tabs ----

void UITabGroup::AddTab(const char* title, UIElement* element, int index, UITabHook hook)
{
    auto* tab = new tab_info;
    tab->element = element;
    tab->title = CopyTitle(title, element);
    tab->hook = hook;
    m_tabs.AddItem(tab, index);
    // Looking the record up is how a failed insertion is noticed. In that case the record is freed
    // and the element is left as it was, still the caller's.
    if (!m_tabs.HasItem(tab))
    {
        DeleteTab(tab);
        return;
    }
    // An element that already sits in a window is not adopted: it keeps its parent, and the tab
    // bar only shows, hides, moves and resizes it.
    if (element != nullptr && element->Window() == nullptr)
        AddElement(element);
    if (InWideWindow())
        RecalculateElements(Frame());
}

// Must be called before the tab leaves the list, while its result is an index into the list
// afterwards. With three tabs: removing selected tab 1 gives 1, removing selected tab 2 gives 1,
// removing tab 0 while 2 is selected gives 1, and removing tab 2 while 0 is selected gives -1,
// meaning no change.
int UITabGroup::ReplacementFor(int index) const
{
    const int count = CountTabs();
    if (index == selection)
    {
        if (index == 0)
            return 0;
        // The last tab hands over to the one before it; any other to the
        // tab that takes its place.
        return index == count - 1 ? index - 1 : index;
    }
    if (index < selection)
        return selection - 1;
    return -1;
}

void UITabGroup::RemoveTab(int index)
{
    tab_info* tab = Tab(index);
    if (tab == nullptr)
        return;
    const int next = ReplacementFor(index);
    // The element goes with its tab; one that lives elsewhere in a tree is
    // removed from there, never deleted behind its parent's back.
    if (UIElement* element = tab->element)
    {
        // The parent may be something other than this tab bar. An element with no parent is
        // deleted here only if it has no window either.
        if (UIElement* parent = element->Parent())
            parent->RemoveElement(element, true);
        else if (element->Window() == nullptr)
            delete element;
    }
    tab->element = nullptr;
    m_tabs.RemoveItem(index);
    DeleteTab(tab);
    // Forced because the index can stay the same while the tab behind it changes: after removing
    // selected tab 1 of three, Select(1) must still show the element of the former tab 2. After
    // the last tab has gone, next is 0 and the selection callbacks still run, with no tabs left.
    if (next >= 0)
        Select(next, true);
    RecalculateElements(Frame());
    Invalidate(false);
}

void UITabGroup::ChangeTabTitle(int index, const char* title)
{
    tab_info* tab = Tab(index);
    if (tab == nullptr)
        return;
    std::free(tab->title);
    tab->title = CopyTitle(title, tab->element);
    // The title is drawn into the renderer and its bitmap, so both have to be rebuilt; the label's
    // new width may also move the tabs after it.
    DiscardRenderer(tab);
    RecalculateElements(Frame());
}

void UITabGroup::ChangeTabElement(int index, UIElement* element)
{
    tab_info* tab = Tab(index);
    if (tab == nullptr || Window() == nullptr)
        return;
    // If the lock is refused nothing changes, and the new element stays with the caller.
    ViewLock lock(Window());
    if (!lock.IsLocked())
        return;
    if (tab->element != nullptr && HasChildElement(tab->element))
        RemoveElement(tab->element, true);
    tab->element = element;
    if (element != nullptr)
        AddElement(element);
    // Records the new element as showing; the placement that follows hides it if this tab is not
    // the selected one.
    tab->element_hidden = false;
    RecalculateElements(Frame());
}

void UITabGroup::ShowTab(int index)
{
    tab_info* tab = Tab(index);
    if (tab == nullptr)
        return;
    tab->tab_hidden = false;
    // When every tab was hidden the selection may name a hidden tab; the
    // tab that shows again takes over.
    tab_info* selected = Tab(selection);
    if (index != selection && (selected == nullptr || selected->tab_hidden))
        Select(index, true);
    RecalculateElements(Frame());
}

void UITabGroup::HideTab(int index)
{
    tab_info* tab = Tab(index);
    if (tab == nullptr)
        return;
    // Set before the search so that the layout done inside Select already leaves this tab out.
    tab->tab_hidden = true;
    // A hidden tab stays in the list, so the indexes of the others do not
    // move: only a hidden selected tab hands over, to the nearest visible
    // tab (the next one first). With no visible tab left nothing is shown.
    if (index == selection)
    {
        // Example with five tabs, 2 being hidden and 3 hidden earlier: distance 1 tries 3, which
        // is hidden, then 1, which is taken. Candidates outside the list come back null from Tab
        // and are passed over. If nothing is found, selection keeps naming the hidden tab, the
        // state ShowTab looks for.
        const int count = CountTabs();
        for (int distance = 1; distance < count; distance++)
        {
            const int candidates[2] = {index + distance, index - distance};
            int found = -1;
            for (int candidate : candidates)
                if (Tab(candidate) != nullptr && !Tab(candidate)->tab_hidden)
                {
                    found = candidate;
                    break;
                }
            if (found >= 0)
            {
                Select(found, true);
                break;
            }
        }
    }
    RecalculateElements(Frame());
}

UIElement* UITabGroup::TabElement(int index) const
{
    tab_info* tab = Tab(index);
    return tab != nullptr ? tab->element : nullptr;
}

const char* UITabGroup::TabTitle(int index) const
{
    tab_info* tab = Tab(index);
    return tab != nullptr ? tab->title : nullptr;
}

// The comparison is exact and case-sensitive; with duplicate titles the lowest index wins.
int UITabGroup::FindTab(const char* title) const
{
    if (title == nullptr)
        return -1;
    for (int i = 0; i < CountTabs(); i++)
        if (std::strcmp(Tab(i)->title, title) == 0)
            return i;
    return -1;
}

int UITabGroup::FindTabByElementName(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < CountTabs(); i++)
    {
        const UIElement* element = Tab(i)->element;
        if (element != nullptr && element->Name() != nullptr &&
            std::strcmp(element->Name(), name) == 0)
            return i;
    }
    return -1;
}

int UITabGroup::FindTabByUserInt(int value)
{
    for (int i = 0; i < CountTabs(); i++)
    {
        UIElement* element = Tab(i)->element;
        if (element != nullptr && element->GetDataItem().GetInt32() == value)
            return i;
    }
    return -1;
}

void UITabGroup::StoreElementSize(int index, float width, float height)
{
    if ((tab_flags & TAB_SHARED_ELEMENT_FRAME) != 0)
    {
        for (int i = 0; i < CountTabs(); i++)
        {
            Tab(i)->stored_width = width;
            Tab(i)->stored_height = height;
        }
        return;
    }
    if (tab_info* tab = Tab(index))
    {
        tab->stored_width = width;
        tab->stored_height = height;
    }
}

// A negative index is ignored and one past the end is clamped: with three tabs, 7 selects 2. The
// work follows a fixed order: switch visibility, store the new index, recompute size limits, place
// the tabs, then tell the callbacks. Force repeats the layout and the callbacks even when the
// index is unchanged.
void UITabGroup::Select(int index, bool force)
{
    if (index < 0)
        return;
    const int count = CountTabs();
    index = count < 2 ? 0 : std::min(index, count - 1);

    // The guard lives until the method returns, so the tab hooks and both selection callbacks run
    // within its scope.
    AutoLockAndDisableUpdates guard(Window(), true);
    if (!force && index == selection)
        return;

    // Only tabs whose visibility flips are touched, so a forced selection of a tab already showing
    // runs no tab hook. Hooks run in index order, not deselect first: going from 2 to 0, tab 0
    // gets its select code before tab 2 gets its deselect code. During a hook Selection() still
    // returns the old index.
    for (int i = 0; i < count; i++)
    {
        tab_info* tab = Tab(i);
        if (i == index)
        {
            if (!tab->element_hidden)
                continue;
            if (tab->hook != nullptr)
                tab->hook(this, i, kTabSelectCode);
            if (tab->element != nullptr)
                tab->element->Show();
            tab->element_hidden = false;
            // Selected and unselected tabs use different colours, so the look has to be built
            // again; the same holds for the tab being deselected.
            DiscardRenderer(tab);
        }
        else if (!tab->element_hidden)
        {
            if (tab->hook != nullptr)
                tab->hook(this, i, kTabDeselectCode);
            if (tab->element != nullptr)
            {
                // The outgoing element's size is remembered before it is hidden. With
                // TAB_SHARED_ELEMENT_FRAME it reaches the incoming tab too, so the preferred size
                // carries over from one tab to the next.
                const PRect frame = tab->element->Frame();
                StoreElementSize(i, frame.Width(), frame.Height());
                tab->element->Hide();
            }
            tab->element_hidden = true;
            DiscardRenderer(tab);
        }
    }
    selection = index;

    CalculateLayoutBottomToTop();
    const PRect frame = Frame();
    if ((tab_flags & TAB_RESIZE_ON_SELECT) != 0)
    {
        float width = 0.0f;
        float height = 0.0f;
        // Relies on the CalculateLayoutBottomToTop call above, which has just set the preferred
        // size for the newly selected element, tab strip included.
        GetPreferredSize(&width, &height);
        if (Window() != nullptr)
            RecalculateElements(
                PRect(frame.left, frame.top, frame.left + width, frame.top + height));
        InvalidateLayout(UI_LAYOUT_RESIZE_WINDOW_TO_SIZE, PPoint(width, height));
        Invalidate(false);
    }
    else if (Window() != nullptr)
    {
        RecalculateElements(frame);
    }

    if (selection_callback)
        selection_callback(this);
    if (hook_function != nullptr)
        hook_function(this, selection);
}

// ---- Appearance ----

void UITabGroup::SetTabRenderer(UITabRenderer renderer)
{
    // The pointer is kept non-null because CreateAndUpdateTabs calls it unchecked. No placement is
    // requested here.
    tab_renderer = renderer != nullptr ? renderer : setup_default_tab_renderer;
    CleanUpTabs();
}

// Asks only for a repaint. Flags that affect building or placing, such as TAB_WRAP_ROWS, take
// effect at the next placement.
void UITabGroup::SetTabFlags(int flags)
{
    tab_flags = flags;
    Invalidate(false);
}

void UITabGroup::SetSeparatorColor(unsigned colour)
{
    separator_color = colour;
    Invalidate(false);
}

void UITabGroup::SetTabColors(unsigned unselected, unsigned selected)
{
    tab_color_unselected = unselected;
    tab_color_selected = selected;
}

void UITabGroup::SetTabTextColors(unsigned unselected, unsigned selected, PFont* font)
{
    text_color_unselected = unselected;
    text_color_selected = selected;
    if (font != nullptr)
    {
        // Fonts are shared by reference; the tab bar keeps one of its own.
        PFont* held = font->Acquire();
        if (tab_font != nullptr)
            tab_font->Release();
        tab_font = held;
    }
}

void UITabGroup::ChangeTabColor(int index, unsigned tab_color, unsigned text_color)
{
    tab_info* tab = Tab(index);
    if (tab == nullptr)
        return;
    // The colours are stored as given and resolved at each build, so tokens follow the theme.
    tab->has_custom_colors = true;
    tab->custom_tab_color = tab_color;
    tab->custom_text_color = text_color;
    DiscardRenderer(tab);
    if (InWideWindow())
        RecalculateElements(Frame());
}

void UITabGroup::GetTabColors(unsigned* unselected, unsigned* selected, unsigned* unselected_text,
                              unsigned* selected_text, int* unselected_shading,
                              int* selected_shading, PFont** font) const
{
    if (unselected != nullptr)
        *unselected = Resolve(tab_color_unselected);
    if (selected != nullptr)
        *selected = Resolve(tab_color_selected);
    if (unselected_text != nullptr)
        *unselected_text = Resolve(text_color_unselected);
    if (selected_text != nullptr)
        *selected_text = Resolve(text_color_selected);
    if (unselected_shading != nullptr)
        *unselected_shading = ShadingLevel(kUnselectedShadingToken);
    if (selected_shading != nullptr)
        *selected_shading = ShadingLevel(kSelectedShadingToken);
    // A borrowed pointer: no reference is added, so the caller must not release it.
    if (font != nullptr)
        *font = tab_font;
}

// ---- Remembered element sizes ----

void UITabGroup::StoreTabElementFrame(int index, float width, float height)
{
    // The index is checked here because StoreElementSize ignores it when sizes are shared and
    // would write to all tabs.
    if (Tab(index) != nullptr)
        StoreElementSize(index, width, height);
}

void UITabGroup::StoreTabElementFrame(const char* title, float width, float height)
{
    StoreTabElementFrame(FindTab(title), width, height);
}

bool UITabGroup::GetTabElementFrame(int index, float* width, float* height, PString* title) const
{
    const tab_info* tab = Tab(index);
    if (tab == nullptr)
        return false;
    if (title != nullptr)
        *title = tab->title;
    // True is returned even when no size is remembered, and width and height are then left
    // untouched, so callers should preset them.
    if (tab->stored_width > 0.0f && tab->stored_height > 0.0f)
    {
        if (width != nullptr)
            *width = tab->stored_width;
        if (height != nullptr)
            *height = tab->stored_height;
    }
    return true;
}

bool UITabGroup::GetTabElementCurrentFrame(int index, float* width, float* height,
                                           PString* title) const
{
    const tab_info* tab = Tab(index);
    if (tab == nullptr)
        return false;
    if (title != nullptr)
        *title = tab->title;
    const PRect frame = tab->element != nullptr ? tab->element->Frame() : PRect(0, 0, 0, 0);
    if (width != nullptr)
        *width = frame.Width();
    if (height != nullptr)
        *height = frame.Height();
    return true;
}

// ---- Placement ----

void UITabGroup::CleanUpTabs()
{
    for (int i = 0; i < CountTabs(); i++)
        DiscardRenderer(Tab(i));
}

// Works in four passes: build and measure, equalise, place and draw, then settle which element
// shows. Only the width of rect matters, and only for wrapping; places are relative to the bar's
// top-left. Calling it again is cheap, since tabs that still have a renderer and bitmap are
// reused.
void UITabGroup::CreateAndUpdateTabs(PRect rect)
{
    ViewLock lock(Window());
    row_count = 1;
    const int count = CountTabs();
    if (count == 0)
    {
        // Makes StripHeight 0, so the content area starts at the top edge.
        row_height = 0.0f;
        return;
    }

    // Build the tabs whose look changed; measure the visible ones.
    float largestWidth = 0.0f;
    float largestHeight = 0.0f;
    for (int i = 0; i < count; i++)
    {
        tab_info* tab = Tab(i);
        if (tab->tab_hidden)
            continue;
        if (tab->renderer == nullptr)
        {
            tab->renderer =
                tab_renderer(this, tab->title, &tab->advance, -1, -1, i == selection ? 1 : 0, tab);
            DropBitmap(tab);
        }
        // A renderer function may return null; such a tab takes no space and is tried again at the
        // next placement.
        if (tab->renderer == nullptr)
            continue;
        const PRect frame = tab->renderer->FrameRectangle();
        largestWidth = std::max(largestWidth, frame.Width());
        largestHeight = std::max(largestHeight, frame.Height());
    }
    row_height = largestHeight;

    // Equalise: lower tabs (and, with equal widths, narrower ones) are built
    // again at the common size.
    const bool equalWidths = (tab_flags & TAB_EQUAL_WIDTHS) != 0;
    for (int i = 0; i < count; i++)
    {
        tab_info* tab = Tab(i);
        if (tab->tab_hidden || tab->renderer == nullptr)
            continue;
        const PRect frame = tab->renderer->FrameRectangle();
        // Example with natural widths 64 and 80 at equal height: with TAB_EQUAL_WIDTHS the first
        // is rebuilt at 80 and its advance goes from 60 to 76; without the flag both stay as they
        // are. A tab that is merely too low keeps its natural width, as -1 is passed for it.
        if (frame.Height() >= row_height && (!equalWidths || frame.Width() >= largestWidth))
            continue;
        delete tab->renderer;
        tab->renderer =
            tab_renderer(this, tab->title, &tab->advance, equalWidths ? largestWidth : -1,
                         row_height, i == selection ? 1 : 0, tab);
        DropBitmap(tab);
    }

    // Place the visible tabs (hidden ones leave no gap) and draw the bitmaps
    // that are missing; a tab only moved keeps its bitmap.
    const bool wrap = (tab_flags & TAB_WRAP_ROWS) != 0;
    float x = 0.0f;
    float y = 0.0f;
    bool first = true;
    for (int i = 0; i < count; i++)
    {
        tab_info* tab = Tab(i);
        if (tab->tab_hidden || tab->renderer == nullptr)
            continue;
        const PRect frame = tab->renderer->FrameRectangle();
        const float width = frame.Width();
        // Example with a bar 150 wide and tabs 64 wide with advance 60: the second ends at 124 and
        // fits, the third would end at 184 and starts row two at x 0. The check on first keeps an
        // overwide first tab from leaving an empty row above it.
        if (!first && wrap && x + width > rect.Width())
        {
            row_count++;
            y += row_height;
            x = 0.0f;
        }
        first = false;
        tab->place = PRect(x, y, x + width, y + row_height);
        x += tab->advance;
        if (tab->bitmap == nullptr)
        {
            // Zero-filled: transparent black outside the painted shape.
            auto* bitmap = new PBufferWindow(PRect(0, 0, width, frame.Height()), 4);
            tab->renderer->Render(bitmap);
            tab->bitmap = bitmap;
            tab->owns_bitmap = true;
        }
    }

    // The selected tab's element shows, every other one is hidden.
    for (int i = 0; i < count; i++)
    {
        tab_info* tab = Tab(i);
        // Covers tabs added or changed without a selection, and a hidden tab that is still
        // selected. No tab hooks run here; Select is what calls them.
        const bool hide = i != selection || tab->tab_hidden;
        if (tab->element_hidden == hide)
            continue;
        if (tab->element != nullptr)
        {
            if (hide)
                tab->element->Hide();
            else
                tab->element->Show();
        }
        tab->element_hidden = hide;
    }
}

void UITabGroup::RecalculateElements(PRect rect)
{
    {
        ViewLock lock(Window());
        CreateAndUpdateTabs(rect);
        tab_info* tab = Tab(selection);
        if (tab != nullptr && tab->element != nullptr && !tab->tab_hidden)
        {
            UIElement* element = tab->element;
            // Read after CreateAndUpdateTabs, which may have changed the row count. With a 300 x
            // 200 rect and two rows of 20, the element gets 300 x 160, starting 40 below the top.
            const float strip = StripHeight();
            const float width = rect.Width();
            const float height = rect.Height() - strip;
            const PPoint topLeft(rect.left, rect.top + strip);
            element->MoveTo(topLeft, false);
            if (element->GroupKind() != UI_NOT_GROUP)
            {
                // A true result asks for another round: the element recomputes its limits and is
                // laid out at the size clamped to them, the minimum winning over the maximum. The
                // cap of 10 ends the loop for an element that never settles.
                bool again = element->CalculateLayoutTopToBottom(width, height);
                for (int pass = 0; again && pass < 10; pass++)
                {
                    element->CalculateLayoutBottomToTop();
                    float minW = 0, maxW = 0, minH = 0, maxH = 0;
                    element->GetSizeLimits(&minW, &maxW, &minH, &maxH);
                    const float w = std::max(minW, std::min(width, maxW));
                    const float h = std::max(minH, std::min(height, maxH));
                    again = element->CalculateLayoutTopToBottom(w, h);
                }
                element->MoveTo(topLeft, false);
            }
            // The element is given the whole content area, even if the passes above used a clamped
            // size.
            element->ResizeTo(width, height, false);
        }
    }
    // Placed after the inner scope so that this method's lock has been released first.
    Invalidate(false);
}

// ---- Element operations ----

void UITabGroup::FontSizeChanged()
{
    // Label extents and paddings were measured at the old font size, so reusing any renderer would
    // keep outdated tab sizes.
    CleanUpTabs();
    CreateAndUpdateTabs(Frame());
    UIElement::FontSizeChanged();
}

void UITabGroup::Render(PBufferWindow* bitmap)
{
    if ((tab_flags & (TAB_NO_RENDER_1 | TAB_NO_RENDER_2)) != 0 || bitmap == nullptr)
        return;
    const PRect frame = Frame();
    PRect strip(frame.left, frame.top, frame.right, frame.top + StripHeight());
    const PRect visible = strip & bitmap->clip;
    if (!visible.IsValid() || visible.Width() <= 0.0f || visible.Height() <= 0.0f)
        return;

    // A theme change rebuilds every tab.
    unsigned unselected = 0;
    int unselectedShading = 0;
    int selectedShading = 0;
    GetTabColors(&unselected, nullptr, nullptr, nullptr, &unselectedShading, &selectedShading,
                 nullptr);
    // The built_ shading fields start at -1, which the default levels 1 and 2 do not match, so the
    // first visible drawing also rebuilds.
    if (int32_t(unselected) != built_tab_color || unselectedShading != built_unselected_shading ||
        selectedShading != built_selected_shading)
    {
        CleanUpTabs();
        CreateAndUpdateTabs(frame);
        built_tab_color = int32_t(unselected);
        built_unselected_shading = unselectedShading;
        built_selected_shading = selectedShading;
        // Rebuilding can change the row height or count, and the background and separator below
        // use this edge.
        strip.bottom = frame.top + StripHeight();
    }

    if (background != 0)
        p_bufferfill_rectangle(bitmap, strip, 0, Resolve(background));
    const auto blend = [&](const tab_info* tab)
    {
        const float x = frame.left + tab->place.left;
        const float y = frame.top + tab->place.top;
        p_copy_image_fast(
            *bitmap, *tab->bitmap,
            PRect(x, y, x + float(tab->bitmap->width), y + float(tab->bitmap->height)), 1);
    };
    // Drawn in ascending order, so each tab covers the edge of the one before it where they
    // overlap; TabAtPoint searches from the end to match.
    for (int i = 0; i < CountTabs(); i++)
    {
        const tab_info* tab = Tab(i);
        if (i != selection && !tab->tab_hidden && tab->bitmap != nullptr)
            blend(tab);
    }
    p_bufferfill_rectangle(bitmap, PRect(frame.left, strip.bottom - 1, frame.right, strip.bottom),
                           1, separator_color);
    // The selected tab stands over the separator.
    const tab_info* selected = Tab(selection);
    if (selected != nullptr && !selected->tab_hidden && selected->bitmap != nullptr)
        blend(selected);
}

bool UITabGroup::Hits(const tab_info* tab, PPoint point) const
{
    if (tab == nullptr || tab->tab_hidden || tab->renderer == nullptr || tab->bitmap == nullptr ||
        tab->bitmap->pixels == nullptr)
        return false;
    const PRect frame = Frame();
    const float fx = point.x - frame.left - tab->place.left;
    const float fy = point.y - frame.top - tab->place.top;
    // Converting NaN or infinity to an integer is undefined, so such points are turned away first.
    if (!std::isfinite(fx) || !std::isfinite(fy))
        return false;
    const long x = long(std::trunc(fx));
    const long y = long(std::trunc(fy));
    if (x < 0 || y < 0 || x >= tab->bitmap->width || y >= tab->bitmap->height)
        return false;
    // Only the painted shape counts: the rounded corners are transparent.
    uint32_t pixel = 0;
    // Rows are packed without padding: in a bitmap 64 wide, point (3, 2) is pixel 131, at byte
    // 524. The copy avoids assuming that the bytes are aligned for a 32-bit read.
    std::memcpy(&pixel,
                tab->bitmap->pixels + (size_t(y) * size_t(tab->bitmap->width) + size_t(x)) * 4, 4);
    // True for an alpha of at least 1, so faint edge pixels count as well.
    return pixel >= 0x01000000u;
}

// Gives the selected tab no precedence in an overlap; MouseDown tests that one first.
int UITabGroup::TabAtPoint(PPoint point) const
{
    for (int i = CountTabs() - 1; i >= 0; i--)
        if (Hits(Tab(i), point))
            return i;
    return -1;
}

bool UITabGroup::WasClickOnTab(PPoint point) const
{
    // Without the lock (reserved to another thread) the tabs are read as
    // they stand.
    ViewLock lock(Window());
    return TabAtPoint(point) >= 0;
}

void UITabGroup::MouseDown(PPoint point, int, int, int)
{
    ViewLock lock(Window());
    // In a window a press is dropped when the lock is refused; outside a window there is nothing
    // to lock and the press is handled.
    if (Window() != nullptr && !lock.IsLocked())
        return;
    // The selected tab lies on top of its neighbours.
    if (Hits(Tab(selection), point))
        return;
    const int hit = TabAtPoint(point);
    if (hit >= 0)
        Select(hit, false);
}

bool UITabGroup::CalculateLayoutTopToBottom(float width, float height)
{
    if (GroupKind() == UI_TAB_GROUP)
    {
        const PRect frame = Frame();
        RecalculateElements(PRect(frame.left, frame.top, frame.left + width, frame.top + height));
    }
    // False tells the caller that no further pass is needed, as RecalculateElements has already
    // run the element's own passes.
    return false;
}

// Only the selected tab's element sets the limits, so a large element on another tab does not hold
// the bar open.
void UITabGroup::CalculateLayoutBottomToTop()
{
    ui_layout_sums sums;
    tab_info* selected = Tab(selection);
    UIElement* element = selected != nullptr ? selected->element : nullptr;
    if (element != nullptr)
        CalculateChildAndCollectMinMaxSizes(element, m_preferredWidth < 0.0f, sums);

    if ((tab_flags & TAB_SHARED_ELEMENT_FRAME) == 0)
    {
        m_minWidth = sums.maxMinW;
        m_minHeight = sums.maxMinH;
        // With the flag set the tighter maximum is used, but it is raised to the minimum where
        // needed so that the range is never inverted.
        m_maxWidth = (m_flags & UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS) != 0
                         ? std::max(m_minWidth, sums.minMaxW)
                         : sums.maxMaxW;
        m_maxHeight = (m_flags & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS) != 0
                          ? std::max(m_minHeight, sums.minMaxH)
                          : sums.maxMaxH;
        m_preferredWidth = sums.maxPrefW;
        m_preferredHeight = sums.maxPrefH;
    }
    else if (element != nullptr)
    {
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        element->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        element->GetPreferredSize(&m_preferredWidth, &m_preferredHeight);
        m_minHeight = minH;
        m_maxHeight = maxH;
        m_minWidth = sums.maxMinW;
        m_maxWidth = sums.maxMaxW;
        m_preferredWidth = std::max(m_preferredWidth, sums.maxMinW);
        // A remembered size overrides the element's own preference: 300 x 200 with a strip of 20
        // ends up as a preferred size of 300 x 220.
        if (selected->stored_width > 0.0f && selected->stored_height > 0.0f)
        {
            m_preferredWidth = selected->stored_width;
            m_preferredHeight = selected->stored_height;
        }
    }
    // Uses the rows of the latest placement and is 0 before the first one. It adds to heights
    // alone, and has to come before the post-processing so that this sees the full size.
    const float strip = StripHeight();
    m_minHeight += strip;
    m_maxHeight += strip;
    m_preferredHeight += strip;
    ApplyLayoutPostProcessing();
}
