#pragma once
// UIElement: the base class of every widget and layout group. Elements form a
// tree owned by a window (the root of its main tree and of every layer); each
// element owns its children. Frames are in window coordinates (device pixels
// of the window's bitmap), never relative to the parent.
//
// Threads: a tree attached to a window is guarded by the window's
// view-hierarchy lock. The child-management operations take it themselves;
// everything else expects the caller to hold it (layout and drawing run under
// it). A detached tree belongs to whoever built it and needs no lock.
//
// UILayout.h holds the types of the box layout; it is read before the class,
// so its records name UIElement only by a forward declaration. UIDataRect.h
// (the data record and the scrollbar class) builds on this header.
#include "DataItem.h"
#include "PInlineObject.h"
#include "PPoint.h"
#include "PRect.h"
#include "PString.h"
#include "TList.h"
#include "UILayout.h"

#include <cstdint>
#include <functional>

class Context;
class PBufferWindow;
class PMessage;
class UIElement;
class UIScrollbar;
class UIWindowBase;
struct ui_breakpoint;
struct ui_data_rect;

// The element's 32-bit flag set. 0x800 has two names: the child uses its
// parent's data record, and a group may exclude children from its layout.
using UIFlags = uint32_t;
enum : UIFlags
{
    UI_FLAGS_NONE = 0,
    UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT = 0x1,
    UI_REQUIRES_MOUSE_MOVED_EVENTS = 0x2,
    UI_RADIO_BUTTON = 0x4,
    UI_REQUIRES_MOUSE_DOWN_EVENTS = 0x8,
    UI_SHOW_HELP_TEXT = 0x10,
    UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY = 0x20,
    UI_WILL_DRAW = 0x40,
    UI_RESTRICT_CHILDREN_CLIPPING_RECT = 0x80,
    UI_RADIO_BUTTON_IN_PARENT = 0x100,
    UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM = 0x200,
    UI_RADIO_BUTTON_CHECK_FIRST_CHILD = 0x400,
    UI_USE_PARENTS_DATAPOSITION = 0x800,
    UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT = 0x800,
    UI_ALLOW_H_RESIZE = 0x1000,
    UI_ALLOW_V_RESIZE = 0x2000,
    UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING = 0x4000,
    UI_ASK_ACCEPTS_MOUSE_DOWN = 0x8000,
    _UI_MAXIMUM_SIZE_IS_PREFERRED = 0x10000,
    _UI_CURRENT_SIZE_IS_PREFERRED = 0x20000,
    UI_ADJUST_MINIMUM_WIDTH = 0x40000,
    UI_ADJUST_MINIMUM_HEIGHT = 0x80000,
    UI_ADJUST_MAXIMUM_WIDTH = 0x100000,
    UI_ADJUST_MAXIMUM_HEIGHT = 0x200000,
    UI_REQUIRES_RENDER_AFTER_CHILDREN = 0x400000,
    UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS = 0x1000000,
    UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS = 0x2000000,
    UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN = 0x4000000,
    UI_STOP_MOUSE_DOWN_SEARCH = 0x8000000,
    UI_SET_PREFERRED_WIDTH_TO_MINIMUM = 0x10000000,
    UI_FORWARD_MOUSE_MOVED_TO_PARENT = 0x20000000,
    UI_REVERSE_DATAPOSITION = 0x40000000,
    UI_FORWARD_MOUSE_WHEEL_TO_PARENT = 0x80000000,
};

// Kinds 1 to 3 are laid out by the base class; 1001 and 1002 by their
// subclasses; 6 marks a tab group for the window's hit testing.
enum UIGroupKind : int32_t
{
    UI_NOT_GROUP = 0,
    HORIZONTAL = 1,
    VERTICAL = 2,
    VERTICAL_MATRIX = 3,
    UI_TAB_GROUP = 6,
    LABEL_GROUP = 1001,
    AUTO_GROUP = 1002,
};

// How a mouse move reaches an element: moved inside it, entered it, left it.
enum UITransitMode : int32_t
{
    UI_TRANSIT_INSIDE = 1,
    UI_TRANSIT_ENTERED = 2,
    UI_TRANSIT_EXITED = 3,
};

// How the window's size follows a pending layout: 0 keep the size (unless it
// breaks the tree's limits), 1 lay out from scratch and take the tree's size,
// 2 lay out at a given size and take the tree's size.
enum UILayoutWindowSize : int32_t
{
    UI_LAYOUT_KEEP_WINDOW_SIZE = 0,
    UI_LAYOUT_RESIZE_WINDOW_TO_LAYOUT = 1,
    UI_LAYOUT_RESIZE_WINDOW_TO_SIZE = 2,
};

// Four-character event codes of EventOccured ('Hide', 'Show', 'Remo').
constexpr int UIEventCode(const char (&code)[5])
{
    return static_cast<int>((uint32_t(uint8_t(code[0])) << 24) |
                            (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
                            uint32_t(uint8_t(code[3])));
}
inline constexpr int kUIEventHide = UIEventCode("Hide");
inline constexpr int kUIEventShow = UIEventCode("Show");
inline constexpr int kUIEventRemoved = UIEventCode("Remo");

// The optional callbacks of an element; created the first time one is set.
struct ui_callbacks
{
    std::function<void(UIElement*, PMessage*)> drop;
    std::function<void(UIElement*, float, int)> mouseWheel;
    std::function<void(UIElement*, PPoint, int, int, int)> mouseDown;
    std::function<void(UIElement*, PPoint)> mouseUp;
    std::function<void(UIElement*, PPoint)> helpWillShow;
    std::function<void(UIElement*)> attachToWindow;
    std::function<void(UIElement*)> detachFromWindow;
    std::function<void(UIElement*)> fontSizeChanged;
};

// One layout rule slot: a 16-bit rule code (0 = empty) and its operand.
struct ui_layout_rule_slot
{
    uint16_t code = 0;
    float operand = 0.0f;
};

// A weak reference to an element: code that runs foreign code (callbacks,
// menus, alerts) keeps one and asks the window afterwards whether the element
// still exists. The serial number tells a new element at the same address
// from the old one.
struct UIElementRef
{
    UIElement* element = nullptr;
    uint64_t serial = 0;
};

class UIElement : public PInlineObject
{
public:
    UIElement(PRect frame, const char* name, UIFlags flags, float minW, float maxW, float minH,
              float maxH, float weight, float ortho);
    UIElement(UIFlags flags, float minW, float maxW, float minH, float maxH, float weight,
              float ortho);
    UIElement(UIGroupKind kind, const char* name, float weight, float ortho);
    // Takes the other's frame, name, flags, group kind, preferred size,
    // margins, rules, help text, hidden counter, enabled state, context,
    // window pointer and gap; not its parent, children, callbacks, records or
    // user data. Working limits start at (0, 64000, 0, 64000).
    UIElement(const UIElement& other);
    UIElement& operator=(const UIElement&) = delete;

    // ---- Virtual operations, in slot order ----
    // Deletes the children and the owned records; does not detach the element
    // from its parent or window (remove it through RemoveElement first).
    ~UIElement() override;
    virtual void AttachedToParent2() {}
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void FontSizeChanged();
    virtual void Render(PBufferWindow*) {}
    virtual void PostRender(PBufferWindow*) {}
    virtual void MouseDown(PPoint, int, int, int) {}
    virtual void MouseUp(PPoint) {}
    virtual void MouseMoved(PPoint point, UITransitMode transit, PMessage* message);
    virtual void MouseWheel(PPoint point, float delta, int modifiers);
    // Defined in UIElementDataRect.cpp.
    virtual void Trackpad(PPoint point, float dx, float dy, int modifiers);
    virtual bool AcceptsMouseDown(PPoint) { return true; }
    virtual void GlobalMouseMoved(PPoint, PMessage*) {}
    virtual void GlobalMouseDown(PPoint, int, int, int) {}
    virtual void GlobalMouseUp(PPoint, int, int, int) {}
    virtual void MessageDropped(PPoint point, PMessage* message);
    // Defined in UIElementLayout.cpp.
    virtual void CalculatePreferredSize();
    virtual bool CalculateLayoutTopToBottom(float width, float height);
    virtual void CalculateLayoutBottomToTop();
    virtual void HelpWillShow(PPoint point);
    virtual void EventOccured(int) {}
    virtual bool IsPointOver(PPoint point) { return m_frame.Contains(point); }
    // Defined in UIElementDataRect.cpp.
    virtual void SetDataPosition(PPoint position, bool clamp);

    // ---- Inline object of styled text ----
    PRect InlineFrame() const override { return m_frame; }
    void InlineMoveTo(PPoint topLeft) override;
    // "[ui…]" (or "[uc…]" when centred) naming this element in markup; the
    // element is registered as a live inline object until it is deleted.
    PString InlineMarkup(bool centred);

    // ---- Identity ----
    uint64_t Serial() const { return m_serial; }
    UIElementRef WeakRef() { return UIElementRef{this, m_serial}; }

    // ---- Tree and look-up ----
    UIElement* Parent() const { return m_parent; }
    UIWindowBase* Window() const { return m_window; }
    UIElement* FindRoot();
    UIElement* SetContext(Context* context);
    // The first context of the element or an ancestor; null when none has one.
    Context* GetContext() const;
    int CountChildren() const { return m_children ? m_children->CountItems() : 0; }
    UIElement* ChildAt(int index) const;
    int IndexOfChild(UIElement* child) const;
    bool HasChildElement(UIElement* element) const;
    int CountChildrenNotHidden() const;
    // Direct children first, then each child's subtree in child order.
    UIElement* FindElement(const char* name) const;
    // Pre-order from start (this element when null); null for an empty
    // predicate.
    UIElement* FindChildElement(const std::function<bool(UIElement*)>& predicate,
                                UIElement* start = nullptr);
    bool AnyParentsHasTheFlagSet(UIFlags bits) const;
    const char* Name() const { return m_name; }
    UIElement* SetName(const char* name);
    int32_t ClassID() const { return m_classID; }
    UIGroupKind GroupKind() const { return m_groupKind; }
    UIElement* SetGroupKind(UIGroupKind kind);
    UIFlags Flags() const { return m_flags; }
    UIElement* SetFlags(UIFlags flags);
    float MinimumViewDistance() const { return m_minimumViewDistance; }
    UIElement* SetMinimumViewDistance(float distance);
    UIElement* SetUserData(void* data);
    void* UserData() const { return m_userData; }
    UIElement* SetUserData2(void* data);
    void* UserData2() const { return m_userData2; }
    // The four accepted drop type codes (0 = empty slot).
    uint32_t* AcceptedDropTypes() { return m_acceptedDropTypes; }
    DataItem& GetDataItem() { return m_dataItem; }
    PRect ClipRect() const { return m_clipRect; }
    UIElement* SetClipRect(PRect clip);

    // ---- Help ----
    UIElement* SetHelpText(const char* text);
    UIElement* SetHelpText(const PString& text);
    // A plain help text is shown byte for byte, never as markup (the name of
    // a file in a cut-off row).
    UIElement* SetHelpText(const char* text, bool plain);
    bool IsHelpTextPlain() const { return m_helpTextPlain; }
    // Null when there is no help text.
    const char* HelpText() const;
    // Lays the help element out at its preferred size before storing it.
    UIElement* SetHelpElement(UIElement* help);
    UIElement* HelpElement() const { return m_helpElement; }
    UIElement* ResetHelpElement();

    // ---- Margins and units ----
    UIElement* SetInsideMargins(float left, float top, float right, float bottom);
    void GetInsideMargins(float* left, float* top, float* right, float* bottom) const;
    static float Unit(float x);
    static float StandardMargin();
    UIElement* UseStandardMargins();

    // ---- Child management ----
    // Null when refused (null child, this element, a child with a parent, or
    // a window lock that cannot be had); the caller then keeps the child.
    UIElement* AddElement(UIElement* child, int index = -1, bool unused = false);
    UIElement* AddElementWithoutSettingHiddenCounter(UIElement* child, int index = -1);
    // A spacer of that width.
    UIElement* AddElement(float size);
    // Wrapped in a label group with that caption and divider (UILabelGroup.cpp).
    UIElement* AddElement(const char* caption, UIElement* child, int divider);
    // 0, or -1 when not a child or the window's lock is refused.
    int RemoveElement(UIElement* child, bool relayout = true);
    int RemoveElementButDontDelete(UIElement* child, bool relayout = true);
    int ReplaceElement(UIElement* old, UIElement* replacement, bool relayout = true);
    void RemoveAllChildElements(bool relayout, bool deleteThem);
    void RemoveAllChildElements(bool relayout, TList<UIElement*>& into);
    // No lock, no repaint: the caller holds the lock.
    void DetachAllChildren();
    void DetachItem(UIElement* child);
    // Hands the child list to target (appended to its own children), leaving
    // this element without children; neither tree is attached or detached.
    void MoveChildrenTo(UIElement* target);
    void AddPluginElement(UIElement* child, UIWindowBase* window);
    void RemovePluginElement(UIElement* child, bool deleteIt);
    void RemoveAllPluginElements(bool deleteThem);
    int CountPluginElements() const
    {
        return m_pluginElements ? m_pluginElements->CountItems() : 0;
    }
    UIElement* PluginElementAt(int index) const;

    // ---- Visibility and state ----
    void Hide();
    void Show();
    void HideChildren(int delta);
    void SetHiddenCounter(int counter);
    int HiddenCounter() const { return m_hiddenCounter; }
    // Hidden, or not attached to a window.
    bool IsNotVisible() const;
    // Hidden by itself rather than only through an ancestor (other defaults
    // to the parent).
    bool IsHiddenComparedTo(UIElement* other = nullptr) const;
    void SetEnabled(bool enabled);
    void SetEnabledRecursively(bool enabled);
    bool IsEnabled() const { return m_enabled != 0; }
    // Set and cleared by the window's attach and detach walks only.
    bool IsAttached() const { return m_attached != 0; }
    void SetAttached(bool attached) { m_attached = attached ? 1 : 0; }
    // The window pointer alone; the window's walks use it.
    void SetWindow(UIWindowBase* window) { m_window = window; }

    // ---- Geometry and repainting ----
    PRect Frame() const { return m_frame; }
    UIElement* SetFrame(PRect frame);
    // Rounds the corner to whole pixels and moves the children along.
    void MoveTo(PPoint point, bool repaint);
    // Negative sizes leave that edge; children are not resized here.
    void ResizeTo(float width, float height, bool repaint);
    // Marks the frame dirty; mode 1 for true, 0 for false.
    void Invalidate(bool mode = false);
    void Invalidate(PRect rect, bool updateNow, int mode);

    // ---- Callbacks, events and dump ----
    void OnDrop(std::function<void(UIElement*, PMessage*)> callback);
    void OnMouseWheel(std::function<void(UIElement*, float, int)> callback);
    void OnMouseDown(std::function<void(UIElement*, PPoint, int, int, int)> callback);
    void OnMouseUp(std::function<void(UIElement*, PPoint)> callback);
    void OnHelpWillShow(std::function<void(UIElement*, PPoint)> callback);
    void OnAttachToWindow(std::function<void(UIElement*)> callback);
    void OnDetachFromWindow(std::function<void(UIElement*)> callback);
    void OnFontSizeChanged(std::function<void(UIElement*)> callback);
    void DispatchMouseDown(PPoint point, int button, int clicks, int modifiers);
    void DispatchMouseUp(PPoint point);
    void DispatchMouseWheel(PPoint point, float delta, int modifiers);
    void DispatchTrackpad(PPoint point, float dx, float dy, int modifiers);
    void DispatchMouseMoved(PPoint point, UITransitMode transit, PMessage* message);
    // Pre-order: the element, then each child's subtree.
    void SendEventToElementAndChildren(int code);
    // Post-order: children before their parents, the element last.
    void CallFontSizeChanged();
    // A text description of the subtree; without markup the [b] and [n]
    // style codes are removed.
    PString Dump(int level = 0, bool markup = false, int firstChild = 0);

    // ==== box layout: limits, rules, passes ====
    // (CalculatePreferredSize and the two passes are declared with the
    // virtual operations above; UIElementLayout.cpp defines them.)

    // Stores each limit (working and saved) only when 0 or more, the weight
    // only when -3 or more, the ortho value only when 0 or more.
    UIElement* SetSizeLimits(float minW, float maxW, float minH, float maxH, float weight = -10.0f,
                             float ortho = -1.0f);
    // The working limits; any pointer may be null.
    void GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH, float* weight = nullptr,
                       float* ortho = nullptr) const;
    void GetSavedSizeLimits(float* minW, float* maxW, float* minH, float* maxH) const;
    // Stored unchecked; -1 marks a size still to be computed.
    UIElement* SetPreferredSize(float width, float height);
    void GetPreferredSize(float* width, float* height) const;
    float Weight() const { return m_weight; }
    float Ortho() const { return m_ortho; }
    // The length the parent's last pass gave the element along its direction.
    float AssignedLength() const { return m_assignedLength; }

    // Into the first empty slot or the slot holding the same code; with all
    // eight slots taken by other codes the rule is dropped.
    UIElement* AddLayoutRule(UILayoutRule code, float operand = 0.0f);
    UIElement* ClearLayoutRules();
    // False outside 0..7; an empty slot reports code 0.
    bool GetLayoutRule(int slot, UILayoutRule* code, float* operand) const;
    UIElement* AddLayoutRule_NoResizeHorizontally();
    UIElement* AddLayoutRule_NoResizeVertically();
    UIElement* AddLayoutRule_NoResize();
    UIElement* AddLayoutRuleForceWidth(float width);
    UIElement* AddLayoutRuleForceHeight(float height);
    // Clamps the working limits and preferred size into the saved limits
    // (maximum winning over minimum), then applies the rules in slot order.
    void ApplyLayoutPostProcessing();

    // Lays out the subtree at the size (the preferred size when both are 0
    // or less) and gives the element that size; repeats the passes while
    // breakpoints change the tree.
    void CalculateLayout(float width, float height);
    void CalculateChildrenAndCollectMinMaxSizes(bool force, ui_layout_sums& sums);
    void CalculateChildrenAndCollectMinMaxSizes(bool force, float& maxMinW, float& maxMinH,
                                                float& maxMaxW, float& maxMaxH, float& maxPrefW,
                                                float& maxPrefH, float& sumMinW, float& sumMinH,
                                                float& sumMaxW, float& sumMaxH, float& sumPrefW,
                                                float& sumPrefH, float& sumWeight, float& minMaxW,
                                                float& minMaxH);
    // One given child, counted whether or not it takes part.
    void CalculateChildAndCollectMinMaxSizes(UIElement* child, bool force, ui_layout_sums& sums);
    void CalculateChildAndCollectMinMaxSizes(UIElement* child, bool force, float& maxMinW,
                                             float& maxMinH, float& maxMaxW, float& maxMaxH,
                                             float& maxPrefW, float& maxPrefH, float& sumMinW,
                                             float& sumMinH, float& sumMaxW, float& sumMaxH,
                                             float& sumPrefW, float& sumPrefH, float& sumWeight,
                                             float& minMaxW, float& minMaxH);
    // Forgets the preferred size and asks the window (or the element's
    // layer) for a layout; without a window only the size is forgotten.
    void InvalidateLayout(UILayoutWindowSize mode = UI_LAYOUT_KEEP_WINDOW_SIZE,
                          PPoint size = PPoint(0.0f, 0.0f));
    // Whether the child is counted, measured and placed by parent's layout.
    bool TakesPartInLayoutOf(const UIElement* parent) const;

    UIElement* SetBreakpoint(bool measureWidth, float threshold, UIBreakpointAction action,
                             UIElement* first, UIElement* second = nullptr);
    const ui_breakpoint* Breakpoint() const { return m_breakpoint; }
    // True when a side of the breakpoint was applied (the layout must run again).
    bool ApplyBreakpoint(float width, float height);

    // The distribution passes work on the children's scratch fields.
    friend struct UIElementLayoutPass;

    // ==== end of box layout ====

    // ==== data rectangle and scrolling ====
    // (Trackpad and SetDataPosition are declared with the virtual operations
    // above; UIElementDataRect.cpp defines them.)
    //
    // Most operations use the record in use: the parent's with
    // UI_USE_PARENTS_DATAPOSITION (and a parent), else the element's own.
    // Scrollbar, SetScrollbars and the reverse mode always use the own record.

    // (0, 0, -1, -1) without a record, and the scale pointers are not written.
    PRect DataRectangle(float* scaleX = nullptr, float* scaleY = nullptr) const;
    // (0, 0) without a record.
    PPoint DataPosition() const;
    // The data position plus the remainder its rounding cut off.
    PPoint DataPositionExact() const;
    // The frame with the data frame margins taken off.
    PRect GetDataFrame() const;
    // The data shown in the view; clamps and stores the data position.
    PRect VisibleDataRectangle();
    // Horizontal for 0, vertical for anything else; null without a record.
    UIScrollbar* Scrollbar(int which) const;

    // Clamps the position into the new range and repaints the scrollbars
    // whose edges changed; with repaint also the element.
    void SetDataRectangle(PRect data, float scaleX, float scaleY, bool repaint);
    // Stores the rectangle only: no clamping, no repainting.
    void SetDataRectangleInternal(PRect data);
    // Left, top, right and bottom margins between the frame and the data.
    void SetDataFrameMargins(PRect margins);
    // Null pointers allowed; the scrollbars are not owned.
    UIElement* SetScrollbars(UIScrollbar* horizontal, UIScrollbar* vertical);

    // Reverse mode: data smaller than the frame kept at an offset inside it.
    void SetDataRectangleReverse(PRect data, float scaleX, float scaleY);
    void SetDataPositionReverse(PPoint position, bool clamp);
    PRect VisibleDataRectangleReverse();

    // The millisecond clock of the trackpad-to-wheel conversion (null
    // restores the monotonic clock). Installing one also forgets the last
    // conversion time, since times of two clocks do not compare.
    using TrackpadClock = int64_t (*)();
    static void SetTrackpadClock(TrackpadClock clock);

private:
    ui_data_rect* DataRecordInUse(bool create);
    const ui_data_rect* DataRecordInUse() const;
    ui_data_rect* OwnDataRecord();
    void InvalidateScrollbarsForRangeChange(const ui_data_rect* record, PRect oldData);

public:
    // ==== end of data rectangle and scrolling ====

protected:
    // Fields in the order of the element record.
    uint32_t m_acceptedDropTypes[4] = {0, 0, 0, 0};
    ui_callbacks* m_callbacks = nullptr;
    Context* m_context = nullptr;
    ui_layout_rule_slot m_layoutRules[8];
    ui_breakpoint* m_breakpoint = nullptr;
    UIWindowBase* m_window = nullptr;
    UIElement* m_parent = nullptr;
    UIFlags m_flags = 0;
    int32_t m_classID = 0;
    char* m_name = nullptr;
    PString m_helpText;
    bool m_helpTextPlain = false;
    UIElement* m_helpElement = nullptr;
    int32_t m_hiddenCounter = 0;
    uint8_t m_enabled = 1;
    uint8_t m_attached = 0;
    float m_minWidth = 0.0f;
    float m_maxWidth = 0.0f;
    float m_minHeight = 0.0f;
    float m_maxHeight = 0.0f;
    float m_preferredWidth = -1.0f;
    float m_preferredHeight = -1.0f;
    float m_weight = 0.0f;
    float m_ortho = 0.0f;
    float m_savedMinWidth = 0.0f;
    float m_savedMaxWidth = 0.0f;
    float m_savedMinHeight = 0.0f;
    float m_savedMaxHeight = 0.0f;
    float m_assignedLength = 0.0f;
    uint8_t m_fixed = 0;
    float m_marginLeft = 0.0f;
    float m_marginTop = 0.0f;
    float m_marginRight = 0.0f;
    float m_marginBottom = 0.0f;
    UIGroupKind m_groupKind = UI_NOT_GROUP;
    float m_minimumViewDistance = 0.0f;
    PRect m_frame;
    PRect m_clipRect{0.0f, 0.0f, -1.0f, -1.0f};
    TList<UIElement*>* m_children = nullptr;
    TList<UIElement*>* m_pluginElements = nullptr;
    ui_data_rect* m_dataRect = nullptr;
    void* m_userData = nullptr;
    void* m_userData2 = nullptr;
    DataItem m_dataItem;

    // Not part of the record: the weak-reference serial and whether the
    // element was registered as a live inline object.
    uint64_t m_serial = 0;
    bool m_liveRegistered = false;

private:
    void InitCommon();
    int RemoveChild(UIElement* child, UIElement* replacement, bool deleteIt, bool relayout);
    void ForgetWindowPointersBelow(UIElement* removed, bool includeRemoved);
    UIElement* InsertChild(UIElement* child, int index);
};

// Lengths in the interface's unit: 3_unit is Unit(3).
float operator""_unit(unsigned long long x);
float operator""_unit(long double x);
