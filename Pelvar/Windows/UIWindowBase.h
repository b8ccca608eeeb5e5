#pragma once
// UIWindowBase: the abstract window of the widget library. A window is a
// looper: its messages are dispatched on its own thread through handlers
// registered per code. Around the looper it owns the root element of its
// element tree, the stack of layers, one re-entrant lock over the whole
// element hierarchy (which a thread can reserve for itself), the lazy repaint
// state (a dirty rectangle and an update counter) and the layout state.
//
// Everything that needs a screen (the platform window, its bitmap, alerts,
// mouse position) is a pure operation, implemented by UIWindowVisage over a
// platform backend.
//
// Units: element frames, the bitmap and every rectangle handled here are in
// device pixels of the window; the platform operations MoveTo, ResizeTo and
// SetSizeLimits take platform units (device pixels / GetDPIScale()).
#include "PLooper.h"
#include "PPoint.h"
#include "PRect.h"
#include "PString.h"
#include "TList.h"
#include "UILayers.h"
#include "UIWindowFeedback.h"
#include "shared_mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>

class PApplication;
class PBufferWindow;
class TimerThread;
class UIElement;
class UIPopUp;
class UIMenuItem;
class UIWindowBase;
struct UIElementRef;
enum UILayoutWindowSize : int32_t;
enum UISide : int32_t;
enum UISide : int32_t;

using WindowType = int32_t;
using WindowBehaviour = uint32_t;

// Behaviour bit: a quit request ('_QRQ') hides the window instead of ending it.
inline constexpr WindowBehaviour kWindowHideOnQuitRequest = 0x10000;
// Behaviour bit: the layout pass keeps the window within the screen.
inline constexpr WindowBehaviour kWindowKeepOnScreen = 0x40000;

// The main screen's size. There is no display server yet: the frame is a
// process-wide value that the start-up code (or a test) sets.
class UIScreen
{
public:
    // (0, 0, width, height) of the main screen in points; (0, 0, 0, 0) when
    // there is no main screen. The window argument is not used.
    static PRect FramePoints(UIWindowBase* window = nullptr);
    // The same in device pixels of the window (points x its DPI scale).
    static PRect FramePixels(UIWindowBase* window);
    // Sets the main screen's size (0 x 0: no screen); returns the previous frame.
    static PRect SetFramePoints(float width, float height);
    // The main screen's backing scale factor (1 unless the platform set one).
    static float GetRetinaScalingFactor();
    // Sets it (0 or less: 1); returns the previous one.
    static float SetRetinaScalingFactor(float scale);
};

// One request to show an animated message (kept for inspection; nothing is
// drawn yet).
struct UIAnimatedMessage
{
    uint32_t colour = 0;
    int32_t radius = 0;
    int32_t margin = 0;
    PString text;
    float fontSize = 0.0f;
    uint32_t textColour = 0;
    PString text2;
    float fontSize2 = 0.0f;
    uint32_t textColour2 = 0;
    bool autoRemove = false;
};

class UIWindowBase : public PLooper
{
public:
    // The layer-flag bits CloseTopModalLayer reads.
    static constexpr uint32_t kLayerModal = LAYER_MODAL;
    static constexpr uint32_t kLayerCloseOnClickInside = LAYER_CLOSE_ON_CLICK_INSIDE;
    static constexpr uint32_t kLayerCloseOnClickOutside = LAYER_CLOSE_ON_CLICK_OUTSIDE;

    UIWindowBase(PRect frame, const char* name, const char* title, WindowType type,
                 WindowBehaviour behaviour);
    // Records itself as the last destroyed window, deletes the timers and the
    // root element (with its tree). Layers were removed by Quit.
    ~UIWindowBase() override;

    // A concrete window for the application (UIWindowVisage over the
    // headless backend until a display backend exists; not shown).
    static UIWindowBase* MakeWindow(PRect frame, const char* name, const char* title,
                                    WindowType type, WindowBehaviour behaviour,
                                    PApplication* application);
    // The last window whose destructor ran.
    static UIWindowBase* LastDestroyedWindow();
    // The window whose destructor is running; null once it ended (a window
    // made later may get the same address).
    static UIWindowBase* WindowBeingDestroyed();

    // ---- Looper (slots 2 to 8) ----
    // Quitting flag, quit hook, layers and the root's children go, then the
    // valid flag is cleared, the platform window deleted and the loop ended
    // (which deletes the window).
    void Quit() override;
    // Sizes the window to its tree (unless embedded) and starts the loop;
    // nothing when the loop already runs.
    pthread_t Run() override;
    // Reserves both the view-hierarchy lock and the looper's lock to the
    // thread (0 lifts the reservation).
    void AllowLockingForOneThread(pthread_t thread) override;
    // A '_QRQ' to a window with kWindowHideOnQuitRequest hides it and gains
    // "quit" = false, so the loop goes on.
    bool DispatchMessage(PMessage* message) override;
    // Run(), then OpenWindow().
    virtual void Show();

    // ---- Platform operations (slots 9 to 53) ----
    virtual PRect Bounds() const = 0;
    virtual PRect Frame() const = 0;
    virtual void MoveTo(PPoint where) = 0;
    void MoveTo(float x, float y) { MoveTo(PPoint(x, y)); }
    // False when nothing changed.
    virtual bool ResizeTo(float width, float height, bool flag = true) = 0;
    virtual void SetSizeLimits(float minW, float maxW, float minH, float maxH) = 0;
    virtual void GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH) = 0;
    virtual PString Title() const = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void Activate() = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
    virtual void OpenWindow() = 0;
    virtual void Hide() = 0;
    virtual bool IsHidden() const = 0;
    virtual bool IsMinimized() = 0;
    virtual void RestoreFromMinimized() = 0;
    virtual bool IsActive() = 0;
    virtual bool IsKeyboardFocus() = 0;
    virtual void ForceKeyboardFocus(bool on, bool flag) = 0;
    virtual void UpdateIfNeeded() = 0;
    // Width and height in platform units.
    virtual void AllocateNewBitmap(int width, int height) = 0;
    virtual PBufferWindow* BufferWindow() = 0;
    virtual void PlatformInvalidate(PRect rect) = 0;
    virtual void PlatformBlit(PRect rect) = 0;
    virtual bool HasPlatformBlit() { return true; }
    virtual void DeleteWindow() = 0;
    virtual void GetMouse(PPoint* point, unsigned* buttons) = 0;
    virtual void GetMouseScreen(PPoint* point, unsigned* buttons) = 0;
    virtual unsigned GetMouseButtons() = 0;
    virtual void Drag(PMessage* message, PBufferWindow* image, PPoint offset, PBufferWindow* image2,
                      PBufferWindow* image3) = 0;
    virtual PPoint ConvertToScreen(PPoint point) = 0;
    virtual PPoint ConvertFromScreen(PPoint point) = 0;
    // OK 0, Cancel -1.
    virtual int SimpleQuestionOKCancel(const char* title, const char* text) = 0;
    // Yes 0, No 1.
    virtual int SimpleQuestionYesNo(const char* title, const char* text) = 0;
    // Yes 0, No 1, Cancel -1.
    virtual int SimpleQuestionYesNoCancel(const char* title, const char* text) = 0;
    virtual void SimpleAlert(const char* title, const char* text, bool wait) = 0;
    // The chosen item, null when the menu was dismissed or not shown.
    virtual UIMenuItem* OpenPopUp(PPoint where, UIPopUp* popUp, UIElement* element) = 0;
    // The same without holding the main thread: there it returns once the
    // menu shows, and done gets the choice from the main thread's loop once
    // it closed (never when the window or the pop-up went first). Elsewhere,
    // and by default, it waits as OpenPopUp does and calls done before it
    // returns.
    virtual void OpenPopUpAsync(PPoint where, UIPopUp* popUp, UIElement* element,
                                std::function<void(UIMenuItem*)> done);
    virtual void PostMouseDownMessage(PPoint where) = 0;
    virtual void* GetPlatformHandle() = 0;
    // Non-null when the window is embedded in a host's view.
    virtual void* GetParentPlatformHandle() = 0;
    virtual void TextEditingWillClose() {}
    virtual void PlatformSmoothResize() = 0;
    virtual void PlatformSmoothMove() = 0;
    virtual void ExecuteFromMainThread(std::function<void()> task) = 0;
    virtual void OSXHack_RedrawWindowDuringDragging() = 0;
    virtual float GetDPIScale() const = 0;

    // How often Activate ran (the headless backend counts it; 0 otherwise).
    virtual int CountActivations() const { return 0; }

    // ---- Identity and state ----
    WindowType Type() const { return m_type; }
    WindowBehaviour Behaviour() const { return m_behaviour; }
    PApplication* Application() const { return m_application; }
    void SetApplication(PApplication* application) { m_application = application; }
    bool IsValid() const { return m_valid.load(); }
    bool IsQuitting() const { return m_quitting.load(); }
    void SetQuitHook(std::function<void(UIWindowBase*)> hook);
    void SetFocusHook(std::function<void(UIWindowBase*, bool)> hook);
    void HandleFocusChanged(bool focused);
    // The low-resolution timer, created on first use.
    TimerThread* GetLowResTimer();
    TimerThread* HelpTimer() const { return m_helpTimer; }
    // When the help task was last restarted (a mouse move or press), in
    // microseconds of p_system_time; 0 before the first.
    int64_t HelpTaskRestartTime() const { return m_helpRestartTime.load(); }
    // Tracking interrupts a rest of the pointer: help counts it from the
    // tracking's end.
    void NoteHelpRestInterrupted();

    // ---- View-hierarchy lock ----
    // False (nothing taken) when the window was quit or the lock is reserved
    // to another thread; else takes the lock (waiting) and returns true.
    bool LockViewHierarchy();
    void UnlockViewHierarchy();
    shared_mutex& ViewHierarchyLocker() { return m_viewLock; }
    // Whether a thread other than the caller holds the reservation.
    bool IsReservedToOtherThread() const;

    // ---- Editor object ----
    // The application's editor object that owns the window (opaque here; the
    // application reads it through its own helper). Set by the editor on its
    // window and cleared before the window goes; null otherwise.
    void SetEditorObject(void* editor) { m_editorObject.store(editor, std::memory_order_release); }
    void* EditorObject() const { return m_editorObject.load(std::memory_order_acquire); }

    // ---- Root element and membership ----
    UIElement* RootElement() const { return m_root; }
    UIElement* ChildAt(int index) const;
    int CountChildren() const;
    void SetRootElement(UIElement* element, bool takeChildren, bool deleteOld,
                        bool sizeWindowToElement);
    // Sets the window on the subtree and calls AttachedToWindow once per
    // element; plug-in elements are not visited.
    static void SetWindowAndCallAttachedToWindowRecursive(UIElement* element, UIWindowBase* window);
    static void ResetWindowAndCallDetachedFromWindowRecursive(UIElement* element);
    // Whether the element is in the main tree or in a layer's tree; false for
    // null, after Quit and while the lock is reserved to another thread.
    bool HasElement(UIElement* element);
    // The same, and the element at that address is still the one the
    // reference was taken from (a new element at a freed address fails).
    bool HasElement(const UIElementRef& reference);
    static bool HasElementRecursive(const UIElement* element, const UIElement* tree);
    static bool HasElementInLayersRecursive(const UIElement* element, const UIElement* tree);
    bool HasElementInLayers(UIElement* element);

    // ---- Default margins, mouse pointers, global events ----
    PRect DefaultMargins() const { return m_defaultMargins; }
    void SetDefaultMargins(float left, float top, float right, float bottom);
    // The element that received the last mouse-down; cleared when it leaves
    // the tree.
    UIElement* MouseDownElement() const { return m_mouseDownElement; }
    void SetMouseDownElement(UIElement* element) { m_mouseDownElement = element; }
    UIElement* ElementUnderMouse() const { return m_elementUnderMouse; }
    void SetElementUnderMouse(UIElement* element) { m_elementUnderMouse = element; }
    // Appends to each chosen list (no duplicate check).
    void SubscribeToGlobalEvents(UIElement* element, bool mouseDown, bool mouseMoved, bool mouseUp);
    // Removes the first occurrence from each list.
    void UnsubscribeFromGlobalEvents(UIElement* element);
    int CountGlobalEventSubscribers(int list) const;

    // ---- Initial frame and conversions ----
    void SetInitialFrameSize(float width, float height);
    void SetInitialFrame(const PRect& frame);
    PRect GetInitialFrame() const;
    PRect ConvertToScreen(PRect rect);
    PRect ConvertFromScreen(PRect rect);
    PPoint GetMouse(unsigned* buttons);
    PPoint GetMouseScreen(unsigned* buttons);
    static const char* find_window_name(PMessage* message);

    // ---- Repaint ----
    // The whole window becomes dirty.
    void Invalidate();
    // Marks the rectangle dirty (cut to Bounds()); the int and the element
    // are not used.
    void Invalidate(PRect rect, int mode, UIElement* element);
    void DisableUpdatesNoInvalidate();
    void EnableUpdatesNoInvalidate();
    // -1 per suspension, +1 per resumption; back at 0 or above with repaint
    // asked, the whole window is repainted.
    void EnableUpdates2(bool enable, bool repaint);
    int UpdateCount() const { return m_updateCount.load(); }
    // Whole-window invalidations that were recorded.
    int CountRepaints() const { return m_repaints.load(); }
    // The dirty state (the caller holds the view-hierarchy lock).
    PRect DirtyRect() const { return m_dirtyRect; }
    bool IsDirty() const { return m_dirty; }
    // Draws the dirty part of the main tree and the visible layers into the
    // window bitmap. The caller holds the view-hierarchy lock.
    void Render(PRect rect);
    void RenderElementAndChildren(UIElement* element, PRect area, PBufferWindow* bitmap);
    void RenderLayer(int index, PRect rect);
    void RenderElementsRecursively(PBufferWindow* bitmap, UIElement* element, PPoint point);
    void RenderElementAndChildrenOffWindow(UIElement* element, PRect area, PBufferWindow* bitmap);
    void SetRestrictClippingRect(PRect rect, UIElement* element);
    unsigned MakeDisabledColor(unsigned colour) const;
    void SetTheme(const char* name, bool flag);
    void CallFontSizeChanged();

    // ---- Layout pass ----
    void InvalidateLayout(UIElement* element, UILayoutWindowSize mode, PPoint size);
    void InvalidateLayoutInLayer(layer_id id, UIElement* element, bool resizeToLayout);
    layer_id LayerForElement(UIElement* element);
    // True only when it resized the platform window itself.
    bool RecalculateLayout2(bool synchronous);
    void ResizedLayer(layer_info* layer, PRect oldFrame);
    bool ResizeToWithoutLayout(float width, float height);
    void SetForceMinimumSize(float width, float height);
    void HandleFrameResized(int width, int height, bool relayout);
    bool IsLayoutPending() const { return m_layoutPending.load(); }
    bool IsLayerLayoutPending() const { return m_layerLayoutPending.load(); }
    UILayoutWindowSize StoredLayoutMode() const;
    PPoint StoredLayoutSize() const { return m_storedSize; }

    // ---- Layers ----
    // A process-wide id: the first is 1, none is given twice.
    static layer_id NewLayerID();
    // The layer list in stacking order (index 0 the bottom layer); the
    // caller holds the view-hierarchy lock. The window owns the records.
    TList<layer_info*>& Layers() { return m_layers; }
    // Appends a record made by the caller (the window takes it over); its id
    // is given when 0. Returns the id, 0 when the lock cannot be had.
    layer_id AddLayerRecord(layer_info* layer);
    // A layer record without an element tree: flags and group only.
    layer_id AddLayer(uint32_t flags, unsigned group);
    layer_info* FindLayer(layer_id id);
    layer_id FindLayerByRootElement(UIElement* root);
    // In a fixed order: out of the list (and its animations), editing ends,
    // 'Hide' to the tree, the reset button and the close callback outside
    // the lock, the linked layer, then the root detached (or deleted with
    // deleteRoot). False when the layer is not in the list.
    bool RemoveLayer(layer_info* layer, bool deleteRoot, bool notify);
    bool RemoveLayer(layer_id id, bool deleteRoot, bool notify);
    // The topmost layer, notifying.
    bool RemoveTopLayer(bool deleteRoot);
    // The topmost layer again and again, deleting roots and notifying.
    void RemoveAllLayers();
    layer_id TopLayer();
    int CountLayers();
    void CloseTopModalLayer();
    // Resizes the layer's root (and lays it out when asked by the pass).
    void ResizeLayer(layer_info* layer, float width, float height);
    // Repaints the whole window only when the mask changes.
    void SetCurrentLayerGroup(unsigned bits);
    unsigned CurrentLayerGroup() const { return m_layerGroup.load(); }

    // ---- Help and stacking ----
    // 2 pop-up help, 0 off.
    void SetHelpMode(int mode) { m_helpMode.store(mode); }
    int HelpMode() const { return m_helpMode.load(); }
    // The pop-up help delay of every window, by index: 0 short (128 ms),
    // 1 medium (512 ms), 2 long (1024 ms); other values are ignored. Until an
    // index is set the delay is 2048 ms.
    static void SetHelpWindowDelay(int index);
    // The last index set (2 until one is).
    static int HelpWindowDelay();
    static int64_t HelpWindowDelayMicroseconds();
    static int GetHelpWindowDelayInMilliseconds();
    bool IsAlwaysOnTop() const { return m_alwaysOnTop.load(); }

    // ==== hit testing, mouse dispatch and help text (hit) ====
    // The argument record of ProcessMouseDown. A release has clicks -1,
    // button 0 and modifiers 0.
    struct mouse_down_info
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t clicks = 0;
        // 1 left, 2 any other button.
        int32_t button = 0;
        // 1 Shift, 2 Control, 4 Option, 8 Command.
        int32_t modifiers = 0;
    };

    // Which element lies under a point. A search result carries a depth (the
    // root 0); the deeper result wins, among equal depths the later sibling,
    // and depth 10000 may not be overridden. The three entry points below
    // take the view-hierarchy lock (null without it); the rest expect the
    // caller to hold it.
    //
    // A mouse-down search (forMouseDown) also applies the click rules of
    // modal layers: it may close layers, raise the clicked one, swallow the
    // click (null) or start moving a panel.
    UIElement* FindElement(PPoint point, bool requireMouseMoved, bool forMouseDown);
    // Writes the index of the layer that stopped the scan and of the topmost
    // modal layer (-1 for none).
    UIElement* FindElementInLayers(PPoint point, bool requireMouseMoved, bool forMouseDown,
                                   int* hitLayer, int* modalLayer);
    // inside: whether the point lies in the layer's root frame (false for a
    // layer that takes no part in the search).
    UIElement* FindElementInLayer(int index, PPoint point, bool requireMouseMoved,
                                  bool forMouseDown, bool* inside);
    // The tree search; the offset is handed down unused. dropType 0 searches
    // for mouse events, any other value for an element accepting that drop.
    UIElement* FindElementRecursively(PPoint point, PPoint offset, UIElement* element, int depth,
                                      int* resultDepth, bool requireMouseMoved, bool forMouseDown,
                                      unsigned dropType);
    // overLayer becomes true when a layer covering the point accepts nothing
    // (the main tree is then not searched), false when the main tree was
    // searched, and stays as it was when a layer's element was found.
    UIElement* FindDropTarget(PPoint point, unsigned dropType, bool& overLayer);
    UIElement* FindDropTargetInLayers(PPoint point, unsigned dropType, bool* overLayer);
    UIElement* FindDropTargetInLayer(int index, PPoint point, unsigned dropType);
    // The deepest element with UI_SHOW_HELP_TEXT (the first of equal depth);
    // clip rectangles and plug-in elements play no part.
    UIElement* FindElementForHelpText(PPoint point);
    UIElement* FindElementInLayersForHelpText(PPoint point, bool* inside, int* hitLayer,
                                              int* modalLayer);
    UIElement* FindElementInLayerForHelpText(int index, PPoint point, bool* inside);
    UIElement* FindElementRecursivelyForHelpText(PPoint point, UIElement* element, int depth,
                                                 int* bestDepth, UIElement** best);

    // Mouse events from the platform window; all run on the platform's main
    // thread. Lock order: the mouse-down lock, then the view-hierarchy lock.
    void HandleMouseDown(int x, int y, int modifiers, int clicks, int button);
    void HandleMouseUp(int x, int y);
    void ProcessMouseDown(mouse_down_info info);
    // buttons is not used; dragMessage is the message dragged over the
    // window, or null.
    void HandleMouseMove(int x, int y, int buttons, PMessage* dragMessage);
    // Repeats the last position as a move (modifier keys changed).
    void ForcedMouseMove(int unused, PMessage* dragMessage);
    // Tells the element under the mouse it was left, when element is null,
    // is that element or contains it; the element stays recorded.
    void SendExitedElement(UIElement* element);
    void HandleMouseWheel(int x, int y, int modifiers, float delta);
    void HandleTrackpad(int x, int y, int modifiers, float dx, float dy);

    // Help text. Mode 2 opens a floating help window next to the mouse,
    // mode 1 writes into the help line given with the mode; the help probe
    // of the platform window calls ShowHelpText. A plain text is shown
    // byte for byte, never as markup.
    void ShowHelpText(const char* text, PPoint point, UIElement* element, bool plain = false);
    void HideHelpText(bool animated);
    // Counted: every false needs a true before help shows again.
    void EnableHelp(bool on);
    void DisableHelpUntilNextClick(bool disable);
    void SetHelpMode(int mode, long long time, class UIString* line);
    long long HelpTime() const { return m_helpTime; }
    class UIString* HelpLine() const { return m_helpLine; }
    bool IsHelpTextActive() const { return m_helpActive; }
    bool IsHelpSuppressedUntilNextClick() const { return m_helpSuppressed; }
    int HelpEnableCounter() const { return m_helpEnableCounter; }
    class UIHelpWindow* CurrentHelpWindow() const { return m_helpWindow; }
    PPoint HelpPosition() const { return m_helpPosition; }
    // The element whose help the help probe shows.
    UIElement* CurrentHelpElement() const { return m_currentHelpElement; }
    void SetCurrentHelpElement(UIElement* element) { m_currentHelpElement = element; }
    // The text last written to the help line in mode 1 (kept for the line's
    // owner and for tests).
    const PString& HelpLineText() const { return m_helpLineText; }
    // Called by a help window whose layer goes: the window stops pointing
    // at it and deletes it.
    void ForgetHelpWindow(class UIHelpWindow* helpWindow);
    shared_mutex& MouseDownLocker() { return m_mouseDownLock; }
    // ==== end hit ====

    // ==== layers, layer animation and moving panels (layers) ====
    // Placement bits of AddLayer; 0 keeps the layer inside the root's frame.
    enum : uint32_t
    {
        HINT_RIGHT_EDGE = 0x1,
        HINT_BOTTOM_EDGE = 0x8,
        HINT_NO_CLAMP_BOTTOM = 0x80,
        HINT_NO_CLAMP_RIGHT = 0x100,
        HINT_NO_CLAMP_LEFT = 0x200,
        HINT_NO_CLAMP_TOP = 0x400,
    };
    // Inserts the layer on top of its tier and places its root; 0 when the
    // window was quit or the lock is reserved to another thread (the root
    // is then left to the caller).
    layer_id AddLayer(UIElement* root, PPoint position, float opacity, LayerFlag flags,
                      uint32_t hint, bool sizeToPreferred, unsigned group, layer_id linked);
    // Look-ups and changes below expect the caller to hold the lock.
    layer_info* LayerByID(layer_id id) { return FindLayer(id); }
    layer_info* LayerAt(int index);
    bool IsLayerValid(const layer_info* layer);
    bool IsLayerValid(layer_id id) { return FindLayer(id) != nullptr; }
    static bool IsLayerAnimating(const layer_info* layer) { return layer != nullptr && layer->animating; }
    // Opacity below 0.2 or fading out; false for an unknown id.
    bool IsLayerClosing(layer_id id);
    LayerFlag LayerFlags(layer_id id);
    void SetLayerFlags(layer_info* layer, LayerFlag flags);
    void SetLayerFlags(layer_id id, LayerFlag flags) { SetLayerFlags(FindLayer(id), flags); }
    // Moves the root; repaints the union of both frames grown by 10.
    void MoveLayer(layer_info* layer, PPoint topLeft);
    void MoveLayer(layer_id id, PPoint topLeft) { MoveLayer(FindLayer(id), topLeft); }
    // A negative width or height keeps that side.
    void ResizeLayer(layer_id id, float width, float height);
    void HideLayer(layer_id id);
    void ShowLayer(layer_id id);
    // The button is set back to state 0 when the layer goes.
    void ResetButtonOnLayerClose(layer_id id, UIElement* button);

    // Layer animations, run by the animation thread. startTime is in
    // PlatformTime() microseconds.
    void AnimateLayer(layer_id id, unsigned long long duration, bool animateOpacity,
                      float opacityFrom, float opacityTo, bool animateFrame, bool relayout,
                      PRect frameFrom, PRect frameTo, bool removeAtEnd, bool deleteRootAtEnd,
                      bool easeOut);
    void AnimateLayer(layer_id id, unsigned long long startTime, unsigned long long duration,
                      bool animateOpacity, float opacityFrom, float opacityTo, bool animateFrame,
                      bool relayout, PRect frameFrom, PRect frameTo, bool removeAtEnd,
                      bool deleteRootAtEnd, bool easeOut);
    // The step of a layer animation; the record is a layer_animation, freed
    // when the entry ends.
    static bool layer_animator(void* record, unsigned long long elapsed);
    // Flashes the area (0: opaque green) for 2 s in a top-tier layer.
    layer_id HighlightArea(PRect area, unsigned colour);
    // The coming mouse-up reaches no element.
    void DisableMouseUpDispatch();
    // Moves (or, from the bottom-right 16 x 16 corner of a resizable layer,
    // resizes) the layer while the left button is held, on a "PanelMove"
    // thread the window owns. False when none could be started.
    bool StartPanelMove(layer_info* layer);
    // A window embedded in a host's view resizes itself (and tells the
    // host) while the left button, pressed in the root's bottom-right
    // 16 x 16 points, is held; same threads as panel moves.
    bool StartWindowResize();
    bool InRootResizeCorner(PPoint point);
    // Asks every panel move to end and joins its thread (a move that calls
    // this on its own thread is left to end by itself).
    void StopPanelMoves();
    // Panel moves whose threads have not been joined yet.
    int CountPanelMoves();
    // The layer's root; fills each output that is not null (the root's
    // top-left, (0, 0) without a root). Null and nothing filled for a record
    // not in the list or an unknown id.
    UIElement* LayerInfo(layer_info* layer, PPoint* position, float* opacity,
                         PBufferWindow** bitmap, bool* modal);
    UIElement* LayerInfo(layer_id id, PPoint* position, float* opacity, PBufferWindow** bitmap,
                         bool* modal);
    // Names the layer's root; the first layer from the bottom whose root has
    // the name, or 0.
    void SetLayerName(layer_id id, const char* name);
    layer_id FindLayerByName(const char* name);
    // Replaces (and deletes) the root; the new one is sized to its preferred
    // size at the old top-left.
    void SetLayerRootElement(layer_info* layer, UIElement* root);
    void SetLayerRootElement(layer_id id, UIElement* root) { SetLayerRootElement(FindLayer(id), root); }
    // Sets the window of the element and its descendants to this one and
    // shifts their frames by the offset.
    void SetWindowPropertyRecursive(UIElement* element, PPoint offset);
    // Ends the in-place text editing of the window (accepting or dropping
    // the text) through the hook its editor installs; nothing without one.
    void EndEditing(bool accept);
    void SetEndEditingHook(std::function<void(bool)> hook);
    // ==== end layers ====

    // ==== window animations and modal mouse tracking (anim) ====
    // One animation of the window's list: a function, or a callback with a
    // cookie. Times are microseconds of PlatformTime(); endTime is 0 for an
    // animation without a fixed duration.
    struct animation_info
    {
        std::function<bool(unsigned long long)> function;
        bool (*callback)(void* cookie, unsigned long long elapsed) = nullptr;
        void* cookie = nullptr;
        unsigned long long startTime = 0;
        unsigned long long endTime = 0;
    };
    // The cookie of a layer animation (its step routine belongs to the layer
    // code). The layer must stay the first member: the list matches records
    // by the cookie's first field.
    struct layer_animation
    {
        layer_info* layer = nullptr;
        UIWindowBase* window = nullptr;
        unsigned long long duration = 0;
        bool animateOpacity = false;
        float opacityFrom = 0.0f;
        float opacityTo = 0.0f;
        bool animateFrame = false;
        bool relayout = false;
        PRect frameFrom;
        PRect frameTo;
        bool removeAtEnd = false;
        bool deleteRootAtEnd = false;
        bool easeOut = false;
        int stepCount = 0;
    };

    // Animations are called by the window's "anim" thread every 20 ms under
    // the view-hierarchy lock; a callback answers true to go on. With a
    // duration, the last call gets exactly the duration and ends it.
    animation_info* AddAnimation(unsigned long long duration,
                                 std::function<bool(unsigned long long)> function);
    animation_info* AddAnimation(unsigned long long start, unsigned long long duration,
                                 std::function<bool(unsigned long long)> function);
    // The cookie is a layer_animation (or null). An animation of a layer
    // whose running animation (of the same callback) covers the start is
    // merged into that one, which is returned; the new cookie is then
    // deleted.
    animation_info* AddAnimation(bool (*callback)(void*, unsigned long long),
                                 unsigned long long start, unsigned long long duration,
                                 void* cookie);
    animation_info* AddAnimation(bool (*callback)(void*, unsigned long long),
                                 unsigned long long duration, void* cookie);
    // Null (and the first animation in running) when the list is not empty.
    animation_info* AddAnimationIfEmpty(bool (*callback)(void*, unsigned long long),
                                        unsigned long long duration, void* cookie,
                                        animation_info** running);
    animation_info* GetActiveAnimation();
    bool IsValidAnimation(void* record);
    // Deletes the record when listed; the cookie is left alone.
    void RemoveAnimation(animation_info* record);
    // Deletes every record of the layer with its layer_animation cookie.
    void RemoveAnimationForLayer(void* layer);
    // One tick; the caller holds the view-hierarchy lock.
    void RenderAllAnimations();
    void MergeAnimations(animation_info* existing, animation_info* added);
    void SetupAnimationThread();
    // Asks the thread to end (it is joined by Quit or the destructor).
    void CleanupAnimationThread();
    static void AnimationApproximateTarget(float& value, float target);
    static bool AnimationStopCondition(float value, float target);
    int CountAnimations();
    // With manual ticks no thread is started: the owner (a test) calls
    // TickAnimations, which takes the lock and runs one tick; false when
    // the lock could not be had.
    void SetManualAnimationTicks(bool manual);
    bool TickAnimations();
    bool HasAnimationThread();
    // Whether the caller runs on the window's animation thread.
    bool IsAnimationThread() const;
    // Ticks the thread ran, and how often it woke from its idle wait.
    int CountAnimationTicks() const { return m_animationTicks.load(); }
    int CountAnimationWakeUps() const { return m_animationWakeUps.load(); }

    // ---- The platform side of the pointer ----
    // Tracking events: the next left-drag or left-up, or none before the
    // deadline. Every other event is dispatched by the platform itself.
    enum : int
    {
        kTrackingNone = 0,
        kTrackingLeftUp = 2,
        kTrackingLeftDrag = 6,
    };
    static constexpr int64_t kNoDeadline = INT64_MAX;
    // Microseconds of the platform's clock (p_system_time; a headless
    // window may run a virtual clock).
    virtual int64_t PlatformTime() const;
    virtual void PlatformSnoozeUntil(int64_t when);
    // Waits for the next tracking event until the deadline (PlatformTime).
    virtual int NextTrackingEvent(int64_t deadline);
    // Dispatches every pending event until the deadline; answers 2 or 4
    // (left- or right-up) as soon as one was dispatched, else 0.
    virtual int DispatchEventsUntil(int64_t deadline);

    // ---- Modal mouse tracking (main thread) ----
    // Until the left button goes up (or reads as released, or the window
    // quits); the first bool is not used.
    void TrackMouse(std::function<void(PPoint)> step, bool unused, bool screenCoordinates);
    // Also calls step(position, false) about every 10 ms without movement.
    void TrackMouseContinuous(std::function<void(PPoint, bool)> step, bool screenCoordinates,
                              unsigned long long unused);
    // While any button is pressed; the step returns the pause in
    // microseconds before its next call.
    void TrackMouseButton(std::function<int(PPoint)> step);
    void TrackMouseForceExit() { m_trackForceExit.store(true); }
    PPoint WaitForMouseClick();
    PPoint WaitForMouseClickEnableMouseMoved();
    bool IsHold();
    bool IsDrag();
    static unsigned long long DragMaxWaitDuration() { return 1200000; }
    int TrackingDepth() const { return m_trackingDepth.load(); }
    // For an element's own tracking loop: while raised, the window treats the
    // pointer as tracked (no hover moves, no help). Every raise is lowered once.
    void RaiseTrackingDepth() { m_trackingDepth.fetch_add(1); }
    void LowerTrackingDepth() { m_trackingDepth.fetch_sub(1); }
    // The shape UICursor::SetTo remembered for this window.
    int32_t RememberedCursorShape() const { return m_rememberedCursor.load(); }
    void SetRememberedCursorShape(int32_t shape) { m_rememberedCursor.store(shape); }
    // ==== end anim ====

    // ==== kit events, keys and drag and drop (kit) ====
    // ==== end kit ====

    // ==== main-thread queue and the X11 window (x11) ====
    // ==== end x11 ====

    // ==== alerts, questions, pop-up menus, screen and cursors (dialogs) ====
    // ==== end dialogs ====

    // ==== the kit text editor (texted) ====
    // The kit text editor laid over the window (the in-place editor's text
    // field): at most one, not owned. Main thread. Attaching an editor
    // detaches the one before and asks the platform for the keyboard focus;
    // null detaches.
    void SetKitTextEditor(class UIKitTextEditor* editor);
    class UIKitTextEditor* KitTextEditor() const { return m_kitTextEditor.load(); }
    // Kit events reach the attached editor before anything else; each
    // answers whether the editor used the event (false without an editor).
    // The editor's callbacks may detach and delete it meanwhile.
    bool KitTextEditorKeyDown(int32_t keyCode, int32_t modifiers, const char* text);
    bool KitTextEditorTextInput(const char* text);
    // A press inside the editor's frame goes to the editor, not the tree;
    // drags and the release go to it while it tracks that press. Positions
    // in window pixels.
    bool KitTextEditorMouseDown(PPoint where, int clicks, int32_t modifiers);
    bool KitTextEditorMouseDrag(PPoint where);
    bool KitTextEditorMouseUp(PPoint where);
    // Draws the attached editor over the area of the window bitmap, after
    // the tree and the layers; the caller holds the view-hierarchy lock.
    void RenderKitTextEditor(PRect area);
    // ==== end texted ====

    // ==== backgrounds, borders, label groups and layout containers (deco) ====
    // ==== end deco ====

    // ==== smooth scrolling, scrollbars and scroll groups (scroll) ====
    // The colour a disabled scrollbar's background is overlaid with.
    uint32_t ScrollbarDisabledOverlay() const { return m_disabledOverlayColour; }
    // ==== end scroll ====

    // ==== standard panels and window utilities (panels) ====
    // The button row of a modal bubble; 0 shows none.
    enum ModalButtons : uint32_t
    {
        MODAL_BUTTON_NONE = 0x0,
        MODAL_BUTTON_OK = 0x1,
        MODAL_BUTTON_CANCEL = 0x2,
    };
    // A modal speech bubble around content, opened on a side of the anchor
    // rectangle (side values and UI_SIDE_ARROW_CENTERED in
    // UIStandardPanels.h) and kept inside the window. The window owns the
    // content from now on. minWidth and minHeight count when above 0; the
    // size outputs (when given) are written once, before the call returns.
    // Returns the layer, 0 when the window refused it (the bubble and the
    // content are then deleted, and the outputs are left alone).
    layer_id OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                    const char* title, ModalButtons buttons, unsigned borderColour,
                                    std::function<void()> onOK, bool closeOnClickOutside,
                                    bool tightTitle, bool shrinkToFit, bool resizable,
                                    float minWidth = -1.0f, float minHeight = -1.0f,
                                    float* outWidth = nullptr, float* outHeight = nullptr);
    layer_id OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content, bool resizable,
                                    float minWidth, float minHeight, float* outWidth,
                                    float* outHeight, const char* title, bool closeOnClickOutside,
                                    bool tightTitle, bool shrinkToFit);
    // The same bubble centred in the window over a dimming layer that fades
    // in to 0.4 and fades out (and goes) when the bubble is removed.
    layer_id OpenStandardModalLayer2(UIElement* content, const char* title, ModalButtons buttons,
                                     unsigned borderColour, std::function<void()> onOK,
                                     bool closeOnClickOutside, bool tightTitle, bool shrinkToFit,
                                     bool resizable, float minWidth = -1.0f,
                                     float minHeight = -1.0f, float* outWidth = nullptr,
                                     float* outHeight = nullptr);
    // A movable, resizable panel with an optional title row and "X" close
    // button; radius in fourteenths of the system font height.
    layer_id OpenStandardMovableLayer(PPoint topLeft, UIElement* content, const char* title,
                                      bool closeButton, bool resizeGrip, unsigned fillColour,
                                      unsigned secondColour, int radius, unsigned borderColour,
                                      int borderWidth);
    // The titled background of a movable panel, laid out at its preferred
    // size and returned (the caller owns it); no layer is added. With
    // closeQuitsWindow the close button posts '_QRQ' to the window it sits in.
    static UIElement* PrepareBackgroundWithTitle(bool closeQuitsWindow, UIElement* content,
                                                 const char* title, bool closeButton,
                                                 bool resizeGrip, bool movableBackground,
                                                 unsigned fillColour, unsigned secondColour,
                                                 int radius, unsigned borderColour,
                                                 int borderWidth);
    // ==== end panels ====

    // ==== in-place text editing (editing) ====
    // The window's one in-place editor. States: 0 idle, 1 editing, 2 closing.
    // Any thread may start or end an edit (the main thread's mouse path and
    // the window's looper do); the editor's hooks arrive on the main thread.
    //
    // Opens the editor over rect (window pixels) with the text; defaultText
    // is its placeholder. A running edit is first ended as accepted. The
    // editor flags are flags plus 0x200 when bit 0x1 is set, 0x40 for
    // optionA and 0x1000 for optionB; a given font sets the editor's size.
    // onEnd gets (text, accepted) exactly once, after the state is back at
    // 0 (so it may start another edit); onKey every change while editing.
    // owner (any address, e.g. the widget) identifies whose edit this is
    // until it ends (IsEditedBy).
    void StartEditing(PRect rect, const char* text, const char* defaultText,
                      std::function<void(PString const&, bool)> onEnd,
                      std::function<void(PString const&, char)> onKey, bool optionA,
                      class PFont* font, bool optionB, int flags, const void* owner = nullptr);
    // Whether an edit that owner started is in progress (state 1). Null is
    // never an owner.
    bool IsEditedBy(const void* owner);
    // Closes the editor on the main thread later, reporting nothing.
    void EndEditingAsync();
    // The editor's rectangle while editing, else (0, 0, 0, 0).
    PRect GetTextEditingRectangle();
    // A copy of the editor's current text while editing, else "".
    PString GetCurrentlyEditedText();
    int EditingState() const { return m_editingState.load(); }
    // The current editor (tests; may be gone once read without the lock).
    class UIFlyingTextControl* CurrentTextEditor();
    // The editor's hooks, the window as user value.
    static void uiwindow_ftc_enterhook(class UIFlyingTextControl* editor, void* window);
    static void uiwindow_ftc_modhook(class UIFlyingTextControl* editor, char key, void* window);
    static void uiwindow_ftc_closes_callback(void* window, bool accepted);
    // A modal bubble with one text field; onDone gets the field's text
    // whenever the bubble closes (Enter, a click outside, Escape). An invalid
    // anchor means the window's bounds. Returns the layer, 0 when none.
    layer_id OpenStandardModalTextEditingLayer2(const char* title, const char* text, float width,
                                                PRect anchor, UISide side,
                                                std::function<void(PString)> onDone);
    // ==== end editing ====

    // ==== recents, feedback, help bubbles and messages (feedback) ====
    // The recents panel (UIRecentsPanel.h): a modal bubble right of the
    // anchor listing the items newest first; the context is not used.
    // onOpen gets the chosen item's "ripath" and the panel closes; with
    // onRemove each item has a "Remove" button reporting its path and taking
    // the row out. Callbacks get copies of the paths. Returns the layer.
    layer_id OpenRecentsPanel(class Context* context, PRect anchor, PMessage* items, int maxItems,
                              const char* title, std::function<void(const char*)> onOpen,
                              std::function<void(const char*)> onRemove);

    // The feedback list (UIWindowFeedback.h). Any thread. After each change
    // (not for an entry that is not in the list) a '_cFB' goes to the
    // "FB Looper", whose thread calls the handler with the window.
    void SetFeedbackHandler(std::function<void(UIWindowBase*)> handler);
    struct FeedbackEntry* AddFeedbackEntry(const char* text, bool hasProgress, bool secondFlag,
                                           bool showInBubble);
    void UpdateFeedbackEntry(struct FeedbackEntry* entry, const char* text, float progress);
    // Removes the entry and every later one; null removes all.
    void RemoveFeedbackEntry(struct FeedbackEntry* entry);
    int CountFeedbackEntries();
    // A copy of the index-th entry (label and bar cleared); false outside.
    bool FeedbackEntryAt(int index, struct FeedbackEntry* out);
    // Handler runs so far (tests and benchmarks).
    int CountFeedbackNotifications() const { return m_feedbackRuns.load(); }
    // Calls the handler with the window (the "FB Looper"'s thread).
    void RunFeedbackHandler();
    // A new bubble listing every entry, null when none shows in the bubble.
    UIElement* BuildFeedbackBubble();
    UIElement* BuildFeedbackInfo();

    // Help and feedback bubbles (layer flags 0x496); 0 when no layer opened.
    layer_id OpenStandardHelpLayer(PPoint anchor, UISide side, PString const& text,
                                   UIElement* content, unsigned colour, class PFont* font);
    layer_id OpenStandardFeedbackLayer(PPoint anchor, UISide side, PString const& text, int kind,
                                       bool autoClose, long long displayTime);
    // Replaces the bubble's text keeping its horizontal centre.
    void SetFeedbackLayerText(layer_id id, const char* text);

    // Animated messages (layer flags 0x818). A null window gives 0 through
    // the static forms.
    layer_id AddAnimatedErrorMessageV2(const char* text);
    layer_id AddAnimatedErrorMessageV2(PString const& text);
    layer_id AddAnimatedInfoMessageV2(const char* title, const char* text, bool autoRemove);
    layer_id AddAnimatedInfoMessageV2(PString const& text);
    static layer_id AddAnimatedErrorMessageTo(UIWindowBase* window, const char* text);
    static layer_id AddAnimatedInfoMessageTo(UIWindowBase* window, const char* text);
    void SetInfoMessageLine1(layer_id id, const char* text);
    void SetInfoMessageLine2(layer_id id, const char* text);
    // Fades the message out over 0.5 s and removes it.
    void RemoveMessage(layer_id id);
    // The box of a message (laid out at its preferred size) and how long it
    // stays, in microseconds.
    UIElement* PrepareAnimatedMessageElement(unsigned colour, int radius, int margin,
                                             const char* text, float fontSize,
                                             unsigned textColour, const char* text2,
                                             float fontSize2, unsigned textColour2,
                                             unsigned* displayTime);
    // Shows the shape when forced or when it differs from the current one.
    void SetCursor(int32_t shape, bool force);
    int32_t CurrentCursorShape() const { return m_cursorShape.load(); }
    // ==== end feedback ====

    // ==== buttons, check boxes and button rows (btn) ====
    // The low-resolution timer when it exists, else null: cancelling a task
    // must not create a timer (a button deleted with its window runs after
    // the window deleted its timer, and the task went with it).
    TimerThread* ExistingLowResTimer() const { return m_lowResTimer.load(); }
    // ==== end btn ====

    // ==== button drawing and static text (drw) ====
    // Opacity of disabled marks and arrows (0x80 at start).
    uint32_t DisabledAlpha() const { return m_disabledAlpha; }
    // ==== end drw ====

    // ==== text fields, recents and the in-place editor (txt) ====
    // ==== end txt ====

    // ==== pop-up menus (menu) ====
    // ==== end menu ====

    // ==== menu fields, selectors and link text (msel) ====
    // ==== end msel ====

    // ==== list model and rows (lista) ====
    // ==== end lista ====

    // ==== list selection, mouse and drag and drop (listb) ====
    // ==== end listb ====

    // ==== tab bar, drop target and help pop-up (tabs) ====
    // ==== end tabs ====

    // ==== button lists and groups (bgroup) ====
    // ==== end bgroup ====

    // ==== file panels (files) ====
    // ==== end files ====

    // ==== value selectors and their gestures (vsel) ====
    // TrackMouse for a drag with whichever button was pressed (the secondary
    // one included): pumps the platform's events and calls step with each
    // new pointer position (window coordinates) until every button is up, a
    // button-up was dispatched or the window quits. Main thread.
    void TrackMouseWhileButtonHeld(std::function<void(PPoint)> step);
    // ==== end vsel ====

    // ==== universal controllers and generated settings rows (uc) ====
    // ==== end uc ====

    // ==== sliders and music controls (ctrl) ====
    // ==== end ctrl ====

    // ---- Animated messages ----
    // Recorded (for inspection) and shown as a message layer; returns it.
    layer_id AddAnimatedMessageV2(uint32_t colour, int radius, int margin, const char* text,
                              float fontSize, uint32_t textColour, const char* text2,
                              float fontSize2, uint32_t textColour2, bool autoRemove);
    int CountAnimatedMessages();
    // A copy of the index-th request; false outside the range.
    bool AnimatedMessageAt(int index, UIAnimatedMessage* out);

protected:
    // For subclasses that keep the flag of SetAlwaysOnTop.
    void StoreAlwaysOnTop(bool onTop) { m_alwaysOnTop.store(onTop); }
    // Posts 'SIZE' with "w" and "h" to the window's loop.
    void PostSizeMessage(int width, int height);
    // Removes the layer with the lock held: always notifies, no linked
    // layer, no end of editing.
    void RemoveLayerInternal(layer_info* layer, bool deleteRoot);

private:
    bool CanLock() const { return m_valid.load() && !IsReservedToOtherThread(); }
    bool TakeLockOrReserved();
    void UnsubscribeTree(UIElement* tree);

    WindowType m_type;
    WindowBehaviour m_behaviour;
    PApplication* m_application = nullptr;
    std::atomic<bool> m_valid{true};
    std::atomic<bool> m_quitting{false};

    shared_mutex m_viewLock;
    std::atomic<pthread_t> m_reservedThread{0};
    std::atomic<void*> m_editorObject{nullptr};

    UIElement* m_root = nullptr;
    std::function<void(UIWindowBase*)> m_quitHook;
    std::function<void(UIWindowBase*, bool)> m_focusHook;
    TimerThread* m_helpTimer = nullptr;
    std::atomic<int64_t> m_helpRestartTime{0};
    std::atomic<TimerThread*> m_lowResTimer{nullptr};
    std::mutex m_timerLock;

    // Repaint state; the dirty pair is guarded by the view-hierarchy lock.
    // Any thread invalidates, so the counter and the thread are atomic.
    std::atomic<int> m_updateCount{0};
    std::atomic<pthread_t> m_disablingThread{0};
    std::atomic<int> m_repaints{0};
    PRect m_dirtyRect{0.0f, 0.0f, -1.0f, -1.0f};
    bool m_dirty = true;
    PRect m_restrictClip{0.0f, 0.0f, -1.0f, -1.0f};
    UIElement* m_restrictElement = nullptr;
    uint32_t m_disabledOverlayColour = 0;
    uint32_t m_disabledAlpha = 128;

    // Layout state.
    std::atomic<bool> m_layoutPending{false};
    std::atomic<bool> m_layerLayoutPending{false};
    int32_t m_storedMode = 0;
    PPoint m_storedSize;
    float m_forcedMinWidth = 0.0f;
    float m_forcedMinHeight = 0.0f;
    PRect m_defaultMargins{0.0f, 0.0f, 0.0f, 0.0f};

    // Mouse pointers and global-event subscribers (view-hierarchy lock).
    UIElement* m_mouseDownElement = nullptr;
    UIElement* m_elementUnderMouse = nullptr;
    TList<UIElement*> m_globalSubscribers[3];

    // Initial frame, messages: guarded by m_stateLock.
    mutable std::mutex m_stateLock;
    float m_initialX = -1.0f;
    float m_initialY = -1.0f;
    float m_initialWidth = 0.0f;
    float m_initialHeight = 0.0f;

    std::atomic<unsigned> m_layerGroup{0};
    std::atomic<int> m_helpMode{0};
    std::atomic<bool> m_alwaysOnTop{false};

    TList<layer_info*> m_layers; // guarded by the view-hierarchy lock
    TObjectList<UIAnimatedMessage*> m_messages;

    // ==== hit state (hit) ====
    // Closes an active help text (mode 2: the help window quits).
    void CloseHelp(bool animated);
    void RestartHelpTask();
    // Whether the element is in the main tree or a layer; the caller holds
    // the view-hierarchy lock.
    bool BelongsToWindow(const UIElement* element);
    void RaiseClickedLayer(int index);
    // The click rules of FindElement for a mouse-down search; each returns
    // true when the click is used up. A click outside the topmost modal
    // layer may close it or its stack (then modalLayer becomes null) and
    // forgets a clicked layer that went with them.
    bool ClickOutsideModalLayer(int modalIndex, layer_info*& modalLayer, layer_info*& hitLayer,
                                bool forMouseDown);
    // Closes the modal layers that close on a click outside, from the top
    // down to the first non-modal layer below modalID; whether modalID went.
    bool CloseModalStack(layer_id modalID);
    // A press on the clicked layer: a modal one that closes on a click
    // inside closes (no other modal layer in the way), else the layer is
    // raised, then closes on a click inside or starts a move where no
    // element was hit.
    bool PressOnLayer(layer_info* layer, bool modalInTheWay, UIElement* element);

    shared_mutex m_mouseDownLock;
    int32_t m_lastMouseX = INT32_MIN;
    int32_t m_lastMouseY = INT32_MIN;
    PPoint m_lastPressPosition{-100000.0f, -100000.0f};
    long long m_helpTime = 0;
    class UIString* m_helpLine = nullptr;
    PString m_helpLineText;
    bool m_helpActive = false;
    class UIHelpWindow* m_helpWindow = nullptr;
    PPoint m_helpPosition;
    int m_helpEnableCounter = 0;
    bool m_helpSuppressed = false;
    UIElement* m_currentHelpElement = nullptr;

public:
    // The window a mouse-down handler destroyed: the destructor records
    // itself here so that the dispatch stops without touching the window.
    static std::atomic<UIWindowBase*> s_destroyedDuringDispatch;

private:
    // ==== end hit state ====

    // ==== layers state (layers) ====
    // Resets the layer's reset button when its window still holds it.
    static void ResetLayerButton(const layer_info* layer);
    // Detaches (or deletes) the root and frees the record of a layer that
    // left the list; the caller holds the lock.
    void FreeLayerRecord(layer_info* layer, bool deleteRoot);
    std::function<void(bool)> m_endEditingHook; // guarded by m_stateLock
    struct panel_move;
    static int MovePanel(void* record);
    void RunPanelMove(panel_move* move);
    void RunWindowResize();
    // Takes the view-hierarchy lock for a panel step, giving up when the
    // moves are asked to stop (Quit may hold the lock while it joins).
    bool LockForPanelStep();

    std::mutex m_panelLock;
    TList<panel_move*> m_panelMoves; // guarded by m_panelLock
    std::atomic<bool> m_panelStop{false};
    // ==== end layers state ====

    // ==== anim state (anim) ====
    static int AnimationThreadEntry(void* window);
    void RunAnimationThread();
    void SignalAnimationThread();

protected:
    // Stops and joins (or, on the thread itself, detaches) the thread; the
    // most derived destructor calls it before its part of the window goes.
    void StopAnimationThread();

private:
    animation_info* AddAnimationRecord(animation_info* record, bool mergeLayers);
    // Deletes a record taken out of the list (at the end of a running tick).
    void DisposeAnimationRecord(animation_info* record);

    shared_mutex m_animationLock;
    TList<animation_info*> m_animations; // guarded by m_animationLock
    TList<animation_info*> m_retiredAnimations;
    int m_animationTickDepth = 0;
    class PThread* m_animationThread = nullptr;
    std::atomic<bool> m_animationStop{false};
    bool m_manualAnimationTicks = false;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCondition;
    int m_wakeCount = 0;
    bool m_wakeSignalled = false;
    std::atomic<int> m_animationTicks{0};
    std::atomic<int> m_animationWakeUps{0};
    // Set while the thread function runs (a detached thread included).
    std::atomic<bool> m_animationRunning{false};
    std::atomic<pthread_t> m_animationThreadID{0};
    std::atomic<int> m_trackingDepth{0};
    std::atomic<bool> m_trackForceExit{false};
    std::atomic<int32_t> m_rememberedCursor{0};
    // ==== end anim state ====

    // ==== kit events, keys and drag and drop state (kit) ====
    // ==== end kit state ====

    // ==== main-thread queue and the X11 window state (x11) ====
    // ==== end x11 state ====

    // ==== alerts, questions, pop-up menus, screen and cursors state (dialogs) ====
    // ==== end dialogs state ====

    // ==== the kit text editor state (texted) ====
    // Forgets the editor without repainting (the window's destructor).
    void ForgetKitTextEditor();
    std::atomic<class UIKitTextEditor*> m_kitTextEditor{nullptr};
    // ==== end texted state ====

    // ==== backgrounds, borders, label groups and layout containers state (deco) ====
    // ==== end deco state ====

    // ==== smooth scrolling, scrollbars and scroll groups state (scroll) ====
    // ==== end scroll state ====

    // ==== standard panels and window utilities state (panels) ====
    // ==== end panels state ====

    // ==== in-place text editing state (editing) ====
    // EndEditing(accepted) through the end-editing hook.
    void EndEditingNow(bool accepted);
    // The destructor's end of an edit, before the elements go: nothing is
    // queued on the main thread (the window's own part is already gone) and
    // nothing is reported; the state goes back to 0.
    void AbandonEditing();
    void InstallEditingHook();
    // The editing lock, skipped when the view-hierarchy lock is reserved to
    // another thread; false when not taken.
    bool LockEditing();
    void UnlockEditing(bool locked);

    // 0 idle, 1 editing, 2 closing: moved 1 -> 2 by compare-and-swap so that
    // exactly one closing (and one report) happens.
    std::atomic<int> m_editingState{0};
    class UIFlyingTextControl* m_editor = nullptr; // guarded by m_editingLock
    const void* m_editOwner = nullptr;             // guarded by m_editingLock
    shared_mutex m_editingLock;
    std::mutex m_editCallbackLock;
    std::function<void(PString const&, bool)> m_editEnd; // guarded by m_editCallbackLock
    std::function<void(PString const&, char)> m_editKey; // guarded by m_editCallbackLock
    std::atomic<bool> m_editingHookInstalled{false};
    // A window deleted without Quit frees its editor here (after the
    // destructor forgot the kit editor).
    struct EditingCleanup
    {
        UIWindowBase* window;
        ~EditingCleanup();
    };
    EditingCleanup m_editingCleanup{this};
    // ==== end editing state ====

    // ==== recents, feedback, help bubbles and messages state (feedback) ====
    // Fills a feedback box with the entries' rows; the caller holds the
    // feedback lock.
    void AddFeedbackRows(UIElement* box, uint32_t background);
    // Posts '_cFB' to the feedback looper (started on first use) when a
    // handler is set.
    void NotifyFeedbackChanged();
    // Quits and joins the feedback looper (before the window goes).
    void StopFeedbackLooper();
    // The layer of an animated message (AddAnimatedMessageV2).
    layer_id ShowAnimatedMessage(unsigned colour, int radius, int margin, const char* text,
                                 float fontSize, unsigned textColour, const char* text2,
                                 float fontSize2, unsigned textColour2, bool autoRemove);
    std::mutex m_feedbackLock;
    TObjectList<struct FeedbackEntry*> m_feedback; // guarded by m_feedbackLock
    std::function<void(UIWindowBase*)> m_feedbackHandler; // guarded by m_feedbackLock
    PLooper* m_feedbackLooper = nullptr;                  // guarded by m_feedbackLock
    std::atomic<bool> m_feedbackStopped{false};
    std::atomic<int> m_feedbackRuns{0};
    std::atomic<int32_t> m_cursorShape{0};
    // ==== end feedback state ====

    // ==== buttons, check boxes and button rows state (btn) ====
    // ==== end btn state ====

    // ==== button drawing and static text state (drw) ====
    // ==== end drw state ====

    // ==== text fields, recents and the in-place editor state (txt) ====
    // ==== end txt state ====

    // ==== pop-up menus state (menu) ====
    // ==== end menu state ====

    // ==== menu fields, selectors and link text state (msel) ====
    // ==== end msel state ====

    // ==== list model and rows state (lista) ====
    // ==== end lista state ====

    // ==== list selection, mouse and drag and drop state (listb) ====
    // ==== end listb state ====

    // ==== tab bar, drop target and help pop-up state (tabs) ====
    // ==== end tabs state ====
};

// Suspends the window's updates for one scope; at the end updates resume
// (with a repaint when asked). A null window does nothing.
class AutoDisableUpdates
{
public:
    AutoDisableUpdates(UIWindowBase* window, bool repaint = true);
    ~AutoDisableUpdates();
    AutoDisableUpdates(const AutoDisableUpdates&) = delete;
    AutoDisableUpdates& operator=(const AutoDisableUpdates&) = delete;

private:
    UIWindowBase* m_window;
    bool m_repaint;
};

// Takes the window's view-hierarchy lock (unless reserved to another thread)
// and suspends its updates for one scope; at the end updates resume (with a
// repaint when asked) and the lock is released. A null window does nothing.
class AutoLockAndDisableUpdates
{
public:
    AutoLockAndDisableUpdates(UIWindowBase* window, bool repaint);
    ~AutoLockAndDisableUpdates();
    AutoLockAndDisableUpdates(const AutoLockAndDisableUpdates&) = delete;
    AutoLockAndDisableUpdates& operator=(const AutoLockAndDisableUpdates&) = delete;
    // Whether the lock was taken.
    bool IsLocked() const { return m_locked; }

private:
    UIWindowBase* m_window;
    bool m_repaint;
    bool m_locked = false;
};
