// UIElement: construction, the child list, visibility, moving and resizing.
#include "UIElement.h"

#include "PFontEngine.h"
#include "PLiveObjects.h"
#include "UIDataRect.h"
#include "UILayout.h"
#include "UIWindowBase.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Serial numbers of weak references; 0 is never handed out.
std::atomic<uint64_t> gNextSerial{1};

// The copy is made with new[], so its owner frees it with delete[], as SetName and the destructor
// do. A null name stays null, which FindElement takes to mean "no name".
char* CopyName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t n = std::strlen(name);
    char* copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    return copy;
}

// Exact halves go up on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2, where std::round
// would give -3. Whole-pixel shifts therefore come out the same left and right of the origin.
float RoundHalfUp(float value)
{
    return std::floor(value + 0.5f);
}

// Whether element is below tree (tree itself excluded), comparing pointers
// only, so that a stale pointer is never dereferenced.
bool IsBelow(const UIElement* tree, const UIElement* element)
{
    const int n = tree->CountChildren();
    for (int i = 0; i < n; i++)
    {
        const UIElement* child = tree->ChildAt(i);
        // The comparison comes first and the recursion walks down from child, so element itself is
        // only ever a value to compare with. The walk visits the whole subtree when nothing
        // matches.
        if (child == element || IsBelow(child, element))
            return true;
    }
    return false;
}

// Removed subtrees leave every global-event list, not only their top, so
// that no subscriber outlives its element.
void UnsubscribeSubtree(UIWindowBase* window, UIElement* element)
{
    window->UnsubscribeFromGlobalEvents(element);
    const int n = element->CountChildren();
    for (int i = 0; i < n; i++)
        UnsubscribeSubtree(window, element->ChildAt(i));
}

// Whether candidate is element or one of its ancestors: adding it below
// element would close a cycle.
bool IsSelfOrAncestor(const UIElement* element, const UIElement* candidate)
{
    // The walk starts at element itself, so one test refuses both an element added to itself and
    // an ancestor added below its own descendant.
    for (const UIElement* e = element; e; e = e->Parent())
        if (e == candidate)
            return true;
    return false;
}

} // namespace

float operator""_unit(unsigned long long x)
{
    return PFontEngine::Unit(static_cast<float>(x));
}

float operator""_unit(long double x)
{
    return PFontEngine::Unit(static_cast<float>(x));
}

// ---- Construction ----

void UIElement::InitCommon()
{
    // Relaxed ordering is enough: the number only has to be unique, and no other data is published
    // through it.
    m_serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
    // The gap is 0.6 of a unit cut down to whole pixels: if Unit(1) were 18, 10.8 would give 10.
    m_minimumViewDistance = std::floor(0.6f * Unit(1.0f));
}

// The saved limits start out equal to the working ones. Layout may change the working limits, and
// ApplyLayoutPostProcessing clamps them back into the saved pair.
UIElement::UIElement(PRect frame, const char* name, UIFlags flags, float minW, float maxW,
                     float minH, float maxH, float weight, float ortho)
    : m_flags(flags), m_name(CopyName(name)), m_minWidth(minW), m_maxWidth(maxW), m_minHeight(minH),
      m_maxHeight(maxH), m_weight(weight), m_ortho(ortho), m_savedMinWidth(minW),
      m_savedMaxWidth(maxW), m_savedMinHeight(minH), m_savedMaxHeight(maxH), m_frame(frame)
{
    InitCommon();
}

UIElement::UIElement(UIFlags flags, float minW, float maxW, float minH, float maxH, float weight,
                     float ortho)
    : UIElement(PRect(0.0f, 0.0f, 1.0f, 1.0f), nullptr, flags, minW, maxW, minH, maxH, weight,
                ortho)
{
}

// The wide limits (1 to 64000 both ways) leave the group's size to its children and its parent.
// The 1 by 1 frame is a placeholder until a layout or SetFrame gives a real one.
UIElement::UIElement(UIGroupKind kind, const char* name, float weight, float ortho)
    : UIElement(PRect(0.0f, 0.0f, 1.0f, 1.0f), name, 0, 1.0f, 64000.0f, 1.0f, 64000.0f, weight,
                ortho)
{
    m_groupKind = kind;
}

// The base is default-constructed, and m_attached and m_liveRegistered keep their initial values.
// A copy of an attached element thus has a window pointer but still reports IsNotVisible() until
// an attach walk marks it, and it is not a registered inline object.
UIElement::UIElement(const UIElement& other)
    : PInlineObject(), m_context(other.m_context), m_window(other.m_window), m_flags(other.m_flags),
      m_name(CopyName(other.m_name)), m_helpText(other.m_helpText),
      m_helpTextPlain(other.m_helpTextPlain), m_hiddenCounter(other.m_hiddenCounter),
      m_enabled(other.m_enabled), m_minWidth(0.0f), m_maxWidth(64000.0f), m_minHeight(0.0f),
      m_maxHeight(64000.0f), m_preferredWidth(other.m_preferredWidth),
      m_preferredHeight(other.m_preferredHeight), m_savedMinWidth(other.m_savedMinWidth),
      m_savedMaxWidth(other.m_savedMaxWidth), m_savedMinHeight(other.m_savedMinHeight),
      m_savedMaxHeight(other.m_savedMaxHeight), m_marginLeft(other.m_marginLeft),
      m_marginTop(other.m_marginTop), m_marginRight(other.m_marginRight),
      m_marginBottom(other.m_marginBottom), m_groupKind(other.m_groupKind), m_frame(other.m_frame)
{
    InitCommon();
    // Must follow InitCommon, which has just stored the default gap and would otherwise overwrite
    // the copied one. The serial stays the new one, so weak references to the original do not
    // match the copy.
    m_minimumViewDistance = other.m_minimumViewDistance;
    for (int i = 0; i < 8; i++)
        m_layoutRules[i] = other.m_layoutRules[i];
}

UIElement::~UIElement()
{
    m_enabled = 0;
    // Markup may still hold this address, so the element leaves the live-object registry before
    // its members are torn down.
    if (m_liveRegistered)
        p_unregister_live_object(static_cast<PInlineObject*>(this));
    if (m_children)
    {
        // Each child deletes its own subtree in the same way. The children are not unlinked one by
        // one, since the list goes right after them.
        const int n = m_children->CountItems();
        for (int i = 0; i < n; i++)
            delete m_children->ItemAtFast(i);
        delete m_children;
    }
    delete m_pluginElements;
    delete m_callbacks;
    delete m_dataRect;
    delete m_breakpoint;
    delete[] m_name;
}

// ---- Inline object ----

void UIElement::InlineMoveTo(PPoint topLeft)
{
    // The text moves its objects while it draws: no repaint from here.
    MoveTo(topLeft, false);
}

PString UIElement::InlineMarkup(bool centred)
{
    // The registry and the markup both use the PInlineObject address, which need not equal the
    // UIElement address. The destructor unregisters with the same cast.
    PInlineObject* object = this;
    // Registered at most once. If registration fails the flag stays false, so the next call tries
    // again, while the markup is returned either way.
    if (!m_liveRegistered && p_register_live_inline_object(object) == 0)
        m_liveRegistered = true;
    char text[48];
    // With 64-bit pointers the longest text is 3 characters of prefix, 16 hex digits, the bracket
    // and the terminator, 21 bytes in all, well inside the buffer.
    std::snprintf(text, sizeof(text), "[%s%" PRIxPTR "]", centred ? "uc" : "ui",
                  reinterpret_cast<uintptr_t>(object));
    return PString(text);
}

// ---- Tree and look-up ----

UIElement* UIElement::FindRoot()
{
    UIElement* element = this;
    while (element->m_parent)
        element = element->m_parent;
    return element;
}

UIElement* UIElement::SetContext(Context* context)
{
    m_context = context;
    return this;
}

Context* UIElement::GetContext() const
{
    // The nearest context wins, so one set on a subtree's top overrides that of the elements above
    // it for the whole subtree.
    for (const UIElement* element = this; element; element = element->m_parent)
        if (element->m_context)
            return element->m_context;
    return nullptr;
}

UIElement* UIElement::ChildAt(int index) const
{
    return m_children ? m_children->ItemAt(index) : nullptr;
}

int UIElement::IndexOfChild(UIElement* child) const
{
    return m_children ? m_children->IndexOf(child) : -1;
}

bool UIElement::HasChildElement(UIElement* element) const
{
    return element && IsBelow(this, element);
}

int UIElement::CountChildrenNotHidden() const
{
    int count = 0;
    const int n = CountChildren();
    for (int i = 0; i < n; i++)
    {
        const UIElement* child = m_children->ItemAtFast(i);
        if (child->m_flags & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT)
            continue;
        // A child's counter includes its ancestors' hiding, so only the excess over this element's
        // counter means that the child itself is hidden. With this element at 1, a child at 1 is
        // counted and a child at 2 is skipped.
        if ((child->m_flags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) &&
            child->m_hiddenCounter > m_hiddenCounter)
            continue;
        count++;
    }
    return count;
}

UIElement* UIElement::FindElement(const char* name) const
{
    if (!name || !m_children)
        return nullptr;
    // Two passes make a direct child win over a deeper element of the same name, even when the
    // deeper one sits under an earlier child. This element's own name is not tested, and nameless
    // children are still searched below.
    const int n = m_children->CountItems();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = m_children->ItemAtFast(i);
        if (child->m_name && std::strcmp(child->m_name, name) == 0)
            return child;
    }
    for (int i = 0; i < n; i++)
        if (UIElement* found = m_children->ItemAtFast(i)->FindElement(name))
            return found;
    return nullptr;
}

UIElement* UIElement::FindChildElement(const std::function<bool(UIElement*)>& predicate,
                                       UIElement* start)
{
    if (!predicate)
        return nullptr;
    // Null means this element only for the outer call; the recursion passes real children, so it
    // does not fall back to the top again.
    if (!start)
        start = this;
    if (predicate(start))
        return start;
    const int n = start->CountChildren();
    for (int i = 0; i < n; i++)
        if (UIElement* found = FindChildElement(predicate, start->ChildAt(i)))
            return found;
    return nullptr;
}

bool UIElement::AnyParentsHasTheFlagSet(UIFlags bits) const
{
    // Starts at the parent, so the element's own flags do not count. With several bits in the
    // mask, one match is enough.
    for (const UIElement* element = m_parent; element; element = element->m_parent)
        if (element->m_flags & bits)
            return true;
    return false;
}

UIElement* UIElement::SetName(const char* name)
{
    // Copied before the old name is freed, so passing the element's own Name() works.
    char* copy = CopyName(name);
    delete[] m_name;
    m_name = copy;
    return this;
}

UIElement* UIElement::SetGroupKind(UIGroupKind kind)
{
    m_groupKind = kind;
    return this;
}

UIElement* UIElement::SetFlags(UIFlags flags)
{
    // Replaces the whole set. To add one flag, pass Flags() combined with it, or the others are
    // lost.
    m_flags = flags;
    return this;
}

UIElement* UIElement::SetMinimumViewDistance(float distance)
{
    m_minimumViewDistance = distance;
    return this;
}

UIElement* UIElement::SetUserData(void* data)
{
    m_userData = data;
    return this;
}

UIElement* UIElement::SetUserData2(void* data)
{
    m_userData2 = data;
    return this;
}

UIElement* UIElement::SetClipRect(PRect clip)
{
    m_clipRect = clip;
    return this;
}

// ---- Help ----

UIElement* UIElement::SetHelpText(const char* text)
{
    return SetHelpText(text, false);
}

UIElement* UIElement::SetHelpText(const char* text, bool plain)
{
    m_helpTextPlain = plain;
    m_helpText = text ? text : "";
    // An empty text leaves the flag as it stands, because SetHelpElement relies on the same flag.
    // HelpText() then returns null.
    if (m_helpText.Length() > 0)
        m_flags |= UI_SHOW_HELP_TEXT;
    return this;
}

UIElement* UIElement::SetHelpText(const PString& text)
{
    return SetHelpText(text.String());
}

const char* UIElement::HelpText() const
{
    return m_helpText.Length() > 0 ? m_helpText.String() : nullptr;
}

UIElement* UIElement::SetHelpElement(UIElement* help)
{
    if (help)
    {
        // The bottom-to-top pass works out the preferred size that the next line reads, so the two
        // calls cannot be swapped.
        help->CalculateLayoutBottomToTop();
        help->CalculateLayout(help->m_preferredWidth, help->m_preferredHeight);
        m_flags |= UI_SHOW_HELP_TEXT;
    }
    // Only the pointer is kept: neither a later call, ResetHelpElement nor the destructor deletes
    // the help element, so it stays with the caller.
    m_helpElement = help;
    return this;
}

UIElement* UIElement::ResetHelpElement()
{
    m_helpElement = nullptr;
    return this;
}

// ---- Margins and units ----

UIElement* UIElement::SetInsideMargins(float left, float top, float right, float bottom)
{
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
    return this;
}

void UIElement::GetInsideMargins(float* left, float* top, float* right, float* bottom) const
{
    if (left)
        *left = m_marginLeft;
    if (top)
        *top = m_marginTop;
    if (right)
        *right = m_marginRight;
    if (bottom)
        *bottom = m_marginBottom;
}

float UIElement::Unit(float x)
{
    return PFontEngine::Unit(x);
}

float UIElement::StandardMargin()
{
    return Unit(1.5f);
}

UIElement* UIElement::UseStandardMargins()
{
    const float margin = StandardMargin();
    return SetInsideMargins(margin, margin, margin, margin);
}

// ---- Child management ----

// The caller holds the window's lock (when there is a window). False when the
// list cannot grow.
UIElement* UIElement::InsertChild(UIElement* child, int index)
{
    if (!m_children)
        m_children = new TList<UIElement*>();
    // Success is judged by the count growing by exactly one. On failure the child has not been
    // touched yet, and the callers only have to release the lock.
    const int before = m_children->CountItems();
    m_children->AddItem(child, index);
    return m_children->CountItems() == before + 1 ? child : nullptr;
}

UIElement* UIElement::AddElement(UIElement* child, int index, bool)
{
    // An ancestor of this element as child would close a cycle.
    if (!child || child->m_parent || IsSelfOrAncestor(this, child))
        return nullptr;
    UIWindowBase* window = m_window;
    // A refused lock leaves both elements unchanged, so the caller still owns the child. Each
    // return after this point has to unlock again.
    if (window && !window->LockViewHierarchy())
        return nullptr;
    if (!InsertChild(child, index))
    {
        if (window)
            window->UnlockViewHierarchy();
        return nullptr;
    }
    // All four margins at zero are taken as "not set" and get the window's defaults. One nonzero
    // margin keeps the child's own values, and without a window nothing is filled in.
    if (window && child->m_marginLeft == 0.0f && child->m_marginTop == 0.0f &&
        child->m_marginRight == 0.0f && child->m_marginBottom == 0.0f)
    {
        const PRect margins = window->DefaultMargins();
        child->SetInsideMargins(margins.left, margins.top, margins.right, margins.bottom);
    }
    // The child takes this element's counter and its subtree moves by the difference: under a
    // parent at 2, a child at 0 with its own child at 1 become 2 and 3. A child hidden beforehand
    // loses that state here; AddElementWithoutSettingHiddenCounter keeps it.
    child->SetHiddenCounter(m_hiddenCounter);
    child->m_parent = this;
    // Runs with the parent set but before the walk below hands out the window, so an override can
    // use Parent() but should not count on Window().
    child->AttachedToParent2();
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(child, window);
    child->InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    // Repainted before the lock goes: once it is released another thread may
    // remove and delete the child.
    if (child->m_window)
        child->Invalidate(false);
    if (window)
        window->UnlockViewHierarchy();
    return this;
}

UIElement* UIElement::AddElementWithoutSettingHiddenCounter(UIElement* child, int index)
{
    // Self and ancestors are refused too: either would make a cycle.
    if (!child || child->m_parent || IsSelfOrAncestor(this, child))
        return nullptr;
    UIWindowBase* window = m_window;
    if (window && !window->LockViewHierarchy())
        return nullptr;
    if (!InsertChild(child, index))
    {
        if (window)
            window->UnlockViewHierarchy();
        return nullptr;
    }
    // Unlike AddElement, this overwrites the child's margins even when they were set.
    if (window)
    {
        const PRect margins = window->DefaultMargins();
        child->SetInsideMargins(margins.left, margins.top, margins.right, margins.bottom);
    }
    // The parent is set only after this walk, so code run by the walk still sees Parent() as null.
    // AttachedToParent2 is not called on this path.
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(child, window);
    child->m_parent = this;
    child->InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    // Repainted before the lock goes: once it is released another thread may
    // remove and delete the child.
    if (child->m_window)
        child->Invalidate(false);
    if (window)
        window->UnlockViewHierarchy();
    return this;
}

UIElement* UIElement::AddElement(float size)
{
    // Equal minimum and maximum width with weight 0 make the spacer a fixed length:
    // AddElement(8.0f) gives limits of 8 to 8 and a height of 1.
    UIElement* spacer = new UIElement(PRect(0.0f, 0.0f, 1.0f, 1.0f), nullptr, 0, size, size, 1.0f,
                                      1.0f, 0.0f, 0.0f);
    UIElement* result = AddElement(spacer, -1, false);
    // A refused child stays with the caller, which is this function, so the spacer is freed here.
    // On success the result is this element, not the spacer.
    if (!result)
        delete spacer;
    return result;
}

void UIElement::ForgetWindowPointersBelow(UIElement* removed, bool includeRemoved)
{
    UIWindowBase* window = m_window;
    if (!window)
        return;
    // Matches anything below this element, not just below the removed one, so the mouse pointers
    // may be cleared for a sibling too. Only addresses are compared, as the window's pointers may
    // be stale.
    const auto below = [&](UIElement* element)
    {
        if (!element)
            return false;
        if (IsBelow(this, element))
            return true;
        // Needed for plug-in elements: they are not in the child list, so the search from this
        // element cannot find them.
        return includeRemoved && removed && (element == removed || IsBelow(removed, element));
    };
    if (below(window->MouseDownElement()))
        window->SetMouseDownElement(nullptr);
    if (below(window->ElementUnderMouse()))
        window->SetElementUnderMouse(nullptr);
}

int UIElement::RemoveChild(UIElement* child, UIElement* replacement, bool deleteIt, bool relayout)
{
    if (!child || !m_children)
        return -1;
    UIWindowBase* window = m_window;
    if (window && !window->LockViewHierarchy())
        return -1;
    // Looked up under the lock, so the index stays right until the removal below.
    const int index = m_children->IndexOf(child);
    // A replacement must be free to join: no parent, no cycle.
    if (index < 0 || (replacement && (replacement->m_parent || replacement == child ||
                                      IsSelfOrAncestor(this, replacement))))
    {
        if (window)
            window->UnlockViewHierarchy();
        return -1;
    }
    if (window)
    {
        // Has to run while the child is still in the list: with false as second argument, its
        // subtree is found only by searching down from this element.
        ForgetWindowPointersBelow(child, false);
        UnsubscribeSubtree(window, child);
    }
    UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(child);
    m_children->RemoveItem(index);
    // The replacement goes in at the same index, so the order of the siblings, and with it their
    // layout order, is kept.
    if (replacement)
        m_children->AddItem(replacement, index);
    child->m_window = nullptr;
    child->m_parent = nullptr;
    // Saved now because the child may be deleted before the repaint at the end needs its area.
    const PRect savedFrame = child->m_frame;
    if (replacement)
    {
        replacement->m_parent = this;
        replacement->m_window = window;
        // The old frame gives the replacement a place to draw in until the next layout, which is
        // all it gets when relayout is false.
        replacement->m_frame = savedFrame;
    }
    // Sent after unlinking but before any delete: handlers find Parent() and Window() null, and
    // the objects still exist.
    child->SendEventToElementAndChildren(kUIEventRemoved);
    if (replacement)
        UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(replacement, window);
    if (deleteIt)
        delete child;
    if (relayout && window && !window->IsHidden())
        window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    // Done even without a relayout, so that the area the child covered is drawn again.
    if (window && savedFrame.IsValid())
        window->Invalidate(savedFrame, 0, nullptr);
    if (window)
        window->UnlockViewHierarchy();
    return 0;
}

int UIElement::RemoveElement(UIElement* child, bool relayout)
{
    return RemoveChild(child, nullptr, true, relayout);
}

int UIElement::RemoveElementButDontDelete(UIElement* child, bool relayout)
{
    return RemoveChild(child, nullptr, false, relayout);
}

int UIElement::ReplaceElement(UIElement* old, UIElement* replacement, bool relayout)
{
    // Without this check a null replacement would turn the call into a plain removal. The old
    // element is never deleted here; the caller takes it back.
    if (!replacement)
        return -1;
    return RemoveChild(old, replacement, false, relayout);
}

void UIElement::RemoveAllChildElements(bool relayout, bool deleteThem)
{
    if (!m_children)
        return;
    UIWindowBase* window = m_window;
    if (window)
    {
        if (!window->LockViewHierarchy())
            return;
        // The children are still linked at this point, so searching from this element covers all
        // of them and no removed element has to be named.
        ForgetWindowPointersBelow(nullptr, false);
    }
    const int n = m_children->CountItems();
    // The entries stay in the list during the loop, so the indexes hold, and the list is emptied
    // in one step afterwards. With deleteThem false the caller must already know the children, as
    // nothing hands them back; the overload with a list does.
    for (int i = 0; i < n; i++)
    {
        UIElement* child = m_children->ItemAtFast(i);
        if (window)
            UnsubscribeSubtree(window, child);
        UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(child);
        child->m_parent = nullptr;
        if (deleteThem)
            delete child;
    }
    m_children->MakeEmpty();
    if (!window)
        return;
    if (relayout && !window->IsHidden())
    {
        window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
        Invalidate(false);
    }
    window->UnlockViewHierarchy();
}

void UIElement::RemoveAllChildElements(bool relayout, TList<UIElement*>& into)
{
    if (!m_children)
        return;
    UIWindowBase* window = m_window;
    if (window)
    {
        if (!window->LockViewHierarchy())
            return;
        ForgetWindowPointersBelow(nullptr, false);
    }
    while (m_children->CountItems() > 0)
    {
        // Taking the front item each time keeps the child order in the receiving list, which then
        // holds the only link to these elements; its owner has to delete or re-add them.
        UIElement* child = m_children->RemoveItem(0);
        if (window)
            UnsubscribeSubtree(window, child);
        UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(child);
        child->m_parent = nullptr;
        into.AddItem(child);
    }
    if (!window)
        return;
    if (relayout && !window->IsHidden())
    {
        window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
        Invalidate(false);
    }
    window->UnlockViewHierarchy();
}

void UIElement::DetachAllChildren()
{
    if (!m_children)
        return;
    const int n = m_children->CountItems();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = m_children->ItemAtFast(i);
        UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(child);
        child->m_window = nullptr;
        child->m_parent = nullptr;
    }
    m_children->MakeEmpty();
}

void UIElement::DetachItem(UIElement* child)
{
    // The removal doubles as the membership test, so an element that is not a child is left
    // untouched.
    if (!child || !m_children || !m_children->RemoveItem(child))
        return;
    UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(child);
    child->m_window = nullptr;
    child->m_parent = nullptr;
}

void UIElement::MoveChildrenTo(UIElement* target)
{
    if (!target || target == this || !m_children)
        return;
    // With no list of its own, the target takes over the list object itself, and null here means
    // "no children". Otherwise the items are appended and this element keeps an empty list.
    if (!target->m_children)
    {
        target->m_children = m_children;
        m_children = nullptr;
    }
    else
    {
        const int n = m_children->CountItems();
        for (int i = 0; i < n; i++)
            target->m_children->AddItem(m_children->ItemAtFast(i));
        m_children->MakeEmpty();
    }
    // Runs over the target's whole list; its earlier children simply get the parent they already
    // had. Window pointers are not changed, so moving between windows needs more than this call.
    const int n = target->m_children->CountItems();
    for (int i = 0; i < n; i++)
        target->m_children->ItemAtFast(i)->m_parent = target;
}

void UIElement::AddPluginElement(UIElement* child, UIWindowBase* window)
{
    if (!child || child->m_parent || IsSelfOrAncestor(this, child))
        return;
    UIWindowBase* own = m_window;
    if (own && !own->LockViewHierarchy())
        return;
    if (!m_pluginElements)
        m_pluginElements = new TList<UIElement*>();
    // Plug-in elements live in a list of their own, so CountChildren, FindElement and MoveTo do
    // not reach them, although Parent() points here.
    m_pluginElements->AddItem(child);
    child->m_parent = this;
    child->AttachedToParent2();
    // A null window means this element's own. Only the own window's lock is held here, even when
    // the child goes to another window.
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(child, window ? window : own);
    if (own)
        own->UnlockViewHierarchy();
}

UIElement* UIElement::PluginElementAt(int index) const
{
    return m_pluginElements ? m_pluginElements->ItemAt(index) : nullptr;
}

void UIElement::RemovePluginElement(UIElement* child, bool deleteIt)
{
    UIWindowBase* window = m_window;
    if (window && !window->LockViewHierarchy())
        return;
    // The plug-in element's own window: it may have been attached to another.
    if (child && m_pluginElements && m_pluginElements->RemoveItem(child))
    {
        // Remembered before the pointer is cleared, since the subtree may have subscribed to
        // events in that window as well as in this one.
        UIWindowBase* childWindow = child->m_window;
        child->m_window = nullptr;
        child->m_parent = nullptr;
        child->SendEventToElementAndChildren(kUIEventRemoved);
        if (window)
            UnsubscribeSubtree(window, child);
        if (childWindow && childWindow != window)
            UnsubscribeSubtree(childWindow, child);
        UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(child);
        // True is required here: the child is already unlinked and was never in the child list.
        ForgetWindowPointersBelow(child, true);
        if (deleteIt)
            delete child;
    }
    if (window)
        window->UnlockViewHierarchy();
}

void UIElement::RemoveAllPluginElements(bool deleteThem)
{
    UIWindowBase* window = m_window;
    if (window && !window->LockViewHierarchy())
        return;
    // Stops when a removal is refused (the window became invalid meanwhile).
    while (m_pluginElements && m_pluginElements->CountItems() > 0)
    {
        const int before = m_pluginElements->CountItems();
        // Each removal takes the lock again while this function holds it, so the window's lock has
        // to allow nested locking by one thread.
        RemovePluginElement(m_pluginElements->ItemAtFast(0), deleteThem);
        if (m_pluginElements->CountItems() == before)
            break;
    }
    if (window)
        window->UnlockViewHierarchy();
}

// ---- Visibility and state ----

void UIElement::HideChildren(int delta)
{
    // A counter adds up the element's own hiding and that of its ancestors, so a change at the top
    // is added to each descendant. The event goes out for every change, also when the descendant
    // was hidden already and stays hidden.
    if (delta == 0 || !m_children)
        return;
    const int n = m_children->CountItems();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = m_children->ItemAtFast(i);
        child->m_hiddenCounter += delta;
        child->EventOccured(delta > 0 ? kUIEventHide : kUIEventShow);
        child->HideChildren(delta);
    }
}

void UIElement::Hide()
{
    m_hiddenCounter++;
    HideChildren(1);
    // Only the step from 0 to 1 changes what is seen. After two Hide calls the counter is 2; the
    // first Show makes it 1 and repaints nothing, and the second makes it 0 and repaints.
    if (m_hiddenCounter != 1)
        return;
    // Without this flag a hidden element keeps its space in the layout, so a repaint is enough.
    if (m_flags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN)
        InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    if (m_window)
        Invalidate(false);
}

void UIElement::Show()
{
    m_hiddenCounter--;
    HideChildren(-1);
    if (m_hiddenCounter != 0)
        return;
    if (m_flags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN)
        InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    if (m_window)
        Invalidate(false);
}

void UIElement::SetHiddenCounter(int counter)
{
    if (counter == m_hiddenCounter)
        return;
    const int old = m_hiddenCounter;
    m_hiddenCounter = counter;
    // Descendants get the difference, not the new value, so one that is hidden by itself stays
    // hidden: going from 1 to 0 takes a child from 2 to 1.
    HideChildren(counter - old);
    // A rise to exactly 1 repaints nothing, as it always has: AddElement hands
    // a hidden parent's counter to children that were never drawn.
    if (m_window && ((old > 0 && counter <= 0) || (old <= 0 && counter >= 2)))
        Invalidate(false);
}

bool UIElement::IsNotVisible() const
{
    // The window pointer alone is not enough: a copied element carries one without having been
    // attached.
    return m_hiddenCounter > 0 || !m_attached || !m_window;
}

bool UIElement::IsHiddenComparedTo(UIElement* other) const
{
    if (!other)
        other = m_parent;
    if (!other)
        return false;
    // Hiding an ancestor raises both counters alike, so only an extra Hide on this element makes
    // the difference: parent 1 and child 1 give false, parent 1 and child 2 give true.
    return m_hiddenCounter > other->m_hiddenCounter;
}

void UIElement::SetEnabled(bool enabled)
{
    const uint8_t value = enabled ? 1 : 0;
    // No change means no repaint, which keeps SetEnabledRecursively cheap for elements already in
    // the wanted state.
    if (value == m_enabled)
        return;
    m_enabled = value;
    Invalidate(false);
}

void UIElement::SetEnabledRecursively(bool enabled)
{
    SetEnabled(enabled);
    const int n = CountChildren();
    for (int i = 0; i < n; i++)
        m_children->ItemAtFast(i)->SetEnabledRecursively(enabled);
}

// ---- Geometry and repainting ----

UIElement* UIElement::SetFrame(PRect frame)
{
    // Neither step repaints; a caller that needs the change shown at once has to invalidate the
    // old and new areas itself.
    MoveTo(frame.LeftTop(), false);
    ResizeTo(frame.Width(), frame.Height(), false);
    return this;
}

void UIElement::MoveTo(PPoint point, bool repaint)
{
    if (point.x == m_frame.left && point.y == m_frame.top)
        return;
    // The shift is taken from the rounded corner: moving from left 10 to 14.6 gives 15, so dx is 5
    // and a child at 12 goes to 17. Shifting by 4.6 instead would let children round differently
    // from their parent.
    const PPoint target(RoundHalfUp(point.x), RoundHalfUp(point.y));
    const PRect oldFrame = m_frame;
    const float dx = target.x - oldFrame.left;
    const float dy = target.y - oldFrame.top;
    m_frame.OffsetTo(target);
    // Children may reach outside this frame, so the areas to repaint are the unions with the
    // direct children's frames before and after the move.
    PRect oldUnion = oldFrame;
    PRect newUnion = m_frame;
    if ((dx != 0.0f || dy != 0.0f) && m_children)
    {
        const int n = m_children->CountItems();
        for (int i = 0; i < n; i++)
        {
            UIElement* child = m_children->ItemAtFast(i);
            oldUnion = oldUnion | child->m_frame;
            child->MoveTo(PPoint(child->m_frame.left + dx, child->m_frame.top + dy), repaint);
            newUnion = newUnion | child->m_frame;
        }
    }
    if (!repaint || !m_window || !(m_flags & UI_WILL_DRAW))
        return;
    const PRect both = oldUnion | newUnion;
    // One joint rectangle is used when it costs less than two. For a 100 by 100 area moved by 10,
    // about 20000 pixels against 11000 give one repaint; moved by 300, 20000 against 40000 give
    // two.
    if (oldUnion.CountPixels() + newUnion.CountPixels() > both.CountPixels())
    {
        Invalidate(both, false, 0);
    }
    else
    {
        Invalidate(oldUnion, false, 0);
        Invalidate(newUnion, false, 0);
    }
}

void UIElement::ResizeTo(float width, float height, bool repaint)
{
    if (width == m_frame.Width() && height == m_frame.Height())
        return;
    const PRect oldFrame = m_frame;
    const float w = RoundHalfUp(width);
    const float h = RoundHalfUp(height);
    // Tested after rounding: -1 leaves the edge alone, but -0.4 rounds to 0 and collapses the
    // width.
    if (w >= 0.0f)
        m_frame.right = m_frame.left + w;
    if (h >= 0.0f)
        m_frame.bottom = m_frame.top + h;
    // A new size changes how far the data can scroll, so the current position is set again with
    // clamping. This happens only for an element with a valid data rectangle of its own.
    if (m_dataRect && m_dataRect->dataRect.IsValid())
    {
        // The record in use: the parent's with UI_USE_PARENTS_DATAPOSITION.
        const PPoint position = DataPosition();
        if (m_flags & UI_REVERSE_DATAPOSITION)
            SetDataPositionReverse(position, true);
        else
            SetDataPosition(position, true);
    }
    if (repaint && m_window && (m_flags & UI_WILL_DRAW))
    {
        // Covers the old and the new frame, so the strip uncovered by shrinking is redrawn too.
        const PRect both = oldFrame | m_frame;
        if (both.IsValid())
            Invalidate(both, false, 0);
    }
}

void UIElement::Invalidate(bool mode)
{
    if (m_window)
        m_window->Invalidate(m_frame, mode ? 1 : 0, nullptr);
}

void UIElement::Invalidate(PRect rect, bool updateNow, int mode)
{
    if (!rect.IsValid() || !m_window)
        return;
    // The element is passed along here, while the overload for the whole frame passes null.
    m_window->Invalidate(rect, mode, this);
    // Draws before returning instead of waiting for the window's next update.
    if (updateNow)
        m_window->UpdateIfNeeded();
}
