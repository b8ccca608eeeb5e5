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
class UIWindowBase;
struct UIElementRef;
enum UILayoutWindowSize : int32_t;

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
    virtual void OpenPopUp(PPoint where, UIPopUp* popUp, UIElement* element) = 0;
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

    // ---- View-hierarchy lock ----
    // False (nothing taken) when the window was quit or the lock is reserved
    // to another thread; else takes the lock (waiting) and returns true.
    bool LockViewHierarchy();
    void UnlockViewHierarchy();
    shared_mutex& ViewHierarchyLocker() { return m_viewLock; }
    // Whether a thread other than the caller holds the reservation.
    bool IsReservedToOtherThread() const;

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
    // False when there is no such layer; the root's tree is detached and
    // deleted, the close callback called when asked.
    bool RemoveLayer(layer_id id, bool animated, bool callClose);
    void RemoveAllLayers();
    layer_id TopLayer();
    int CountLayers();
    void CloseTopModalLayer();
    // Resizes the layer's root (and lays it out when asked by the pass).
    void ResizeLayer(layer_info* layer, float width, float height);
    void SetCurrentLayerGroup(unsigned bits) { m_layerGroup.store(bits); }
    unsigned CurrentLayerGroup() const { return m_layerGroup.load(); }

    // ---- Help and stacking ----
    // 2 pop-up help, 0 off.
    void SetHelpMode(int mode) { m_helpMode.store(mode); }
    int HelpMode() const { return m_helpMode.load(); }
    // The pop-up help delay of every window, by index: 0 short, 1 medium,
    // 2 long; other values are ignored.
    static void SetHelpWindowDelay(int index);
    static int HelpWindowDelay();
    // Its delay in microseconds (0.5 s, 1 s, 2 s).
    static int64_t HelpWindowDelayMicroseconds();
    static int GetHelpWindowDelayInMilliseconds();
    bool IsAlwaysOnTop() const { return m_alwaysOnTop.load(); }

    // ==== hit testing, mouse dispatch and help text (hit) ====
    // ==== end hit ====

    // ==== layers, layer animation and moving panels (layers) ====
    // ==== end layers ====

    // ==== window animations and modal mouse tracking (anim) ====
    // ==== end anim ====

    // ---- Animated messages ----
    void AddAnimatedMessageV2(uint32_t colour, int radius, int margin, const char* text,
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
    // Removes the record from the list and frees it, its tree first.
    void RemoveLayerInternal(int index, bool callClose);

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

    UIElement* m_root = nullptr;
    std::function<void(UIWindowBase*)> m_quitHook;
    std::function<void(UIWindowBase*, bool)> m_focusHook;
    TimerThread* m_helpTimer = nullptr;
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
    // ==== end hit state ====

    // ==== layers state (layers) ====
    // ==== end layers state ====

    // ==== anim state (anim) ====
    // ==== end anim state ====
};

// Suspends the window's updates for one scope; at the end updates resume
// (with a repaint when asked). A null window does nothing.
class AutoDisableUpdates
{
public:
    AutoDisableUpdates(UIWindowBase* window, bool repaint);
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
