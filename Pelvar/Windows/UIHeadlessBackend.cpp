// The platform window in memory: state, recorded redraw requests, a main
// thread pumped by its user, and scripted answers.
#include "UIHeadlessBackend.h"

#include "PBufferWindow.h"
#include "PPNGWriter.h"
#include "PSystemTime.h"

// Keeps one window's state in plain fields behind a single non-recursive mutex, so calls that
// leave the backend (window methods, queued tasks, hooks, menu callbacks) are made after the lock
// is released and may call back in. Work for the main thread goes through RunOnMainThread, which
// runs it at once there or queues it for Pump; injected kit events take the same path by way of
// RunKit. Redraw requests are recorded and raise a flag that PumpAndDraw turns into one draw step.
// Dialogs and menus take their results from queues filled beforehand, and pointer waits replay a
// timed script against a virtual clock. Create must come first, since redraw, focus and show
// requests have no effect without a window.
UIHeadlessBackend::UIHeadlessBackend() : m_mainThread(pthread_self()) {}

UIHeadlessBackend::~UIHeadlessBackend()
{
    // Declared outside the locked block so that the tasks are destroyed, without being run, after
    // the mutex is released. A captured object whose destructor calls the backend would otherwise
    // deadlock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dropped.swap(m_tasks);
    }
}

void UIHeadlessBackend::SetDPIScale(float scale)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Zero, negative and NaN scales all fail the comparison and become 1, which keeps the division
    // by the scale in InjectFileDrag valid.
    m_dpi = scale > 0.0f ? scale : 1.0f;
}

void UIHeadlessBackend::SetParentHandle(void* parent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_parent = parent;
}

void UIHeadlessBackend::SetMainThread(pthread_t thread)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mainThread = thread;
}

void UIHeadlessBackend::ScriptAnswers(std::vector<int> answers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.assign(answers.begin(), answers.end());
}

int UIHeadlessBackend::Pump()
{
    {
        // Claimed before any task runs, so that IsMainThread answers true inside the tasks and
        // work they post runs at once instead of being queued again.
        std::lock_guard<std::mutex> guard(m_lock);
        m_mainThread = pthread_self();
    }
    int ran = 0;
    for (;;)
    {
        std::function<void()> task;
        {
            // The lock is taken afresh for each task and dropped before the call, because tasks
            // use the backend themselves. Tasks that other threads add meanwhile are picked up by
            // this same loop, so it ends only when the queue is found empty.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_tasks.empty())
                break;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ran++;
    }
    return ran;
}

bool UIHeadlessBackend::PumpAndDraw()
{
    // Queued tasks go first because they may ask for the redraw that is tested next.
    Pump();
    UIWindowVisage* window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_redrawAsked || !m_exists)
            return false;
        // Cleared before drawing, so a request made during DrawStep stays set for the next call.
        // Several requests since the last draw collapse into one step; the list of recorded
        // rectangles is left alone.
        m_redrawAsked = false;
        window = m_window;
    }
    return window != nullptr && window->DrawStep();
}

bool UIHeadlessBackend::WriteBitmapPNG(const char* path)
{
    UIWindowVisage* window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        window = m_exists ? m_window : nullptr;
    }
    // The view hierarchy stays locked while the pixels are read. Once this succeeds, every path
    // must reach the unlock at the end, which is why later failures only leave written false.
    if (window == nullptr || !window->LockViewHierarchy())
        return false;
    // Written as a platform window shows it: the window's visual has no
    // alpha, so translucent drawing that lowered a pixel's alpha byte still
    // shows its colour fully opaque.
    const PBufferWindow* buffer = window->BufferWindow();
    bool written = false;
    if (buffer != nullptr && buffer->bytesPerPixel == 4 && buffer->pixels != nullptr)
    {
        PBufferWindow shown(PRect(0, 0, float(buffer->width), float(buffer->height)), 4);
        // The copy loop uses the source's dimensions, so the new bitmap must have allocated its
        // pixels and come out at exactly that size before anything is written to it.
        if (shown.pixels != nullptr && shown.width == buffer->width &&
            shown.height == buffer->height)
        {
            // Forces the top byte to full and keeps the other three: 0x40112233 becomes
            // 0xFF112233. The copy leaves the window's own buffer unchanged.
            for (int y = 0; y < buffer->height; y++)
                for (int x = 0; x < buffer->width; x++)
                    shown.SetPixel(x, y, buffer->GetPixel(x, y) | 0xFF000000u);
            written = WritePNG(shown, path);
        }
    }
    window->UnlockViewHierarchy();
    return written;
}

void UIHeadlessBackend::SetMouse(PPoint inWindow, PPoint onScreen, unsigned buttons)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mouseWindow = inWindow;
    m_mouseScreen = onScreen;
    m_buttons = buttons;
}

int UIHeadlessBackend::CountRedrawRequests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_redraws.size());
}

std::vector<PRect> UIHeadlessBackend::RedrawRequests() const
{
    // Returns a copy, so the caller can walk it while other threads go on adding requests.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_redraws;
}

void UIHeadlessBackend::ClearRedrawRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_redraws.clear();
}

int UIHeadlessBackend::CountPresents() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_presents;
}

PPoint UIHeadlessBackend::MinimumSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_minimum;
}

std::vector<std::string> UIHeadlessBackend::Log() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

bool UIHeadlessBackend::IsShown() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_shown;
}

bool UIHeadlessBackend::IsOnTop() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_onTop;
}

// ---- UIPlatformBackend ----

void UIHeadlessBackend::Create(UIWindowVisage* window, PRect frame, const char* title, WindowType,
                               WindowBehaviour, void* parent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_window = window;
    m_frame = frame;
    m_title = title != nullptr ? title : "";
    // A null parent keeps whatever SetParentHandle stored earlier.
    if (parent != nullptr)
        m_parent = parent;
    m_exists = true;
}

void UIHeadlessBackend::Destroy()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_window keeps its old value here, so m_exists is what tells whether the pointer may be
    // used; SetSize, PumpAndDraw and WriteBitmapPNG test it first.
    m_exists = false;
    m_shown = false;
    // Queued work may point at the window that is going away.
    m_tasks.clear();
}

bool UIHeadlessBackend::Exists() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_exists;
}

void* UIHeadlessBackend::Handle() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The backend's own address serves as the handle: non-null and distinct for each live backend,
    // but not something to pass to a windowing system.
    return m_exists ? const_cast<UIHeadlessBackend*>(this) : nullptr;
}

void* UIHeadlessBackend::ParentHandle() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_parent;
}

float UIHeadlessBackend::DPIScale() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dpi;
}

PRect UIHeadlessBackend::FramePoints() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frame;
}

void UIHeadlessBackend::SetPosition(PPoint topLeft)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the frame moves. The stored screen position of the pointer is computed when a pointer
    // step or injected event arrives, so it does not follow until the next one.
    m_frame.OffsetTo(topLeft);
}

void UIHeadlessBackend::SetSize(float width, float height)
{
    // The window is picked under the lock but told about the size after it is released, since
    // relayout may ask for the frame or request a redraw, and both take m_lock.
    UIWindowVisage* window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frame.right = m_frame.left + width;
        m_frame.bottom = m_frame.top + height;
        window = m_exists ? m_window : nullptr;
    }
    // A platform window reports its new frame; relayout follows.
    if (window != nullptr)
        window->HandleFrameResized(static_cast<int>(width), static_cast<int>(height), true);
}

void UIHeadlessBackend::SetMinimumSize(float width, float height)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_minimum = PPoint(width, height);
}

PString UIHeadlessBackend::Title() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_title;
}

void UIHeadlessBackend::SetTitle(const char* title)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_title = title;
}

void UIHeadlessBackend::SetOnTop(bool onTop)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_onTop = onTop;
}

void UIHeadlessBackend::Show()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Without a window this stays false, so Show before Create has no lasting effect and must be
    // repeated afterwards.
    m_shown = m_exists;
}

void UIHeadlessBackend::Hide()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_shown = false;
}

void UIHeadlessBackend::Activate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_shown = m_exists;
}

bool UIHeadlessBackend::HasKeyboardFocus() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_focus;
}

void UIHeadlessBackend::RequestKeyboardFocus()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_focus = m_exists;
}

void UIHeadlessBackend::RequestRedraw(PRect rect)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Requests made before Create or after Destroy are neither recorded nor remembered for a later
    // draw.
    if (!m_exists)
        return;
    m_redraws.push_back(rect);
    m_redrawAsked = true;
}

// Counts the call and ignores the bitmap; WriteBitmapPNG reads the window's own buffer instead.
void UIHeadlessBackend::Present(const PBufferWindow&)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_presents++;
}

bool UIHeadlessBackend::IsMainThread() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // pthread_t is opaque, so identities are compared with pthread_equal and not with ==.
    return pthread_equal(m_mainThread, pthread_self()) != 0;
}

void UIHeadlessBackend::RunOnMainThread(std::function<void()> task)
{
    if (!task)
        return;
    // On the main thread the task runs immediately, ahead of anything still queued from other
    // threads, so order holds only among queued tasks. IsMainThread has released the lock by the
    // time the task runs.
    if (IsMainThread())
    {
        task();
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.push_back(std::move(task));
}

void UIHeadlessBackend::MouseState(PPoint* inWindow, PPoint* onScreen, unsigned* buttons) const
{
    // All requested values are read under one lock, so position and buttons belong to the same
    // moment. A null pointer skips that value.
    std::lock_guard<std::mutex> guard(m_lock);
    if (inWindow != nullptr)
        *inWindow = m_mouseWindow;
    if (onScreen != nullptr)
        *onScreen = m_mouseScreen;
    if (buttons != nullptr)
        *buttons = m_buttons;
}

int UIHeadlessBackend::NextAnswer(const char* kind, const char* title, const char* text)
{
    // Logs the call first, then takes the front answer whatever the kind is, so an alert, pop-up
    // or drag routed through here uses up an answer too. NextAnswer("question", "Save", null) logs
    // "question: Save: ".
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back(std::string(kind) + ": " + (title != nullptr ? title : "") + ": " +
                    (text != nullptr ? text : ""));
    if (m_answers.empty())
        return 0;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

int UIHeadlessBackend::AskOKCancel(const char* title, const char* text)
{
    const int answer = NextAnswer("question", title, text);
    // Only -1 cancels; any other scripted code, 1 included, counts as OK and gives 0.
    return answer == -1 ? -1 : 0;
}

int UIHeadlessBackend::AskYesNo(const char* title, const char* text)
{
    const int answer = NextAnswer("question", title, text);
    // There is no cancel here, so a scripted -1 falls to 0 like any other code but 1.
    return answer == 1 ? 1 : 0;
}

int UIHeadlessBackend::AskYesNoCancel(const char* title, const char* text)
{
    const int answer = NextAnswer("question", title, text);
    // 1 and -1 pass through unchanged; another code, such as 5, becomes 0.
    return answer == 1 || answer == -1 ? answer : 0;
}

void UIHeadlessBackend::Alert(const char* title, const char* text, bool)
{
    NextAnswer("alert", title, text);
}

void UIHeadlessBackend::PopUp(PPoint, UIPopUp*, UIElement*)
{
    NextAnswer("popup", "", "");
}

void UIHeadlessBackend::Drag(PMessage*, PBufferWindow*, PPoint)
{
    NextAnswer("drag", "", "");
}

// ---- Virtual clock and the pointer script ----

void UIHeadlessBackend::UseVirtualClock(int64_t start)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_virtualClock = true;
    m_clock = start;
}

bool UIHeadlessBackend::HasVirtualClock() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_virtualClock;
}

void UIHeadlessBackend::AdvanceClock(int64_t microseconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With the real clock, or a step of zero or less, neither the clock nor the script is touched.
    if (!m_virtualClock || microseconds <= 0)
        return;
    RunScriptLocked(m_clock + microseconds, nullptr);
    m_clock += microseconds;
}

void UIHeadlessBackend::ScriptPointer(std::vector<UIPointerEvent> script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Steps are replayed strictly from the front, so a step placed behind a later one waits until
    // that later one is due.
    m_script.assign(script.begin(), script.end());
}

int UIHeadlessBackend::CountPendingPointerEvents() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_script.size());
}

int UIHeadlessBackend::CountDispatchedEvents() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dispatched;
}

std::vector<int32_t> UIHeadlessBackend::CursorHistory() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cursors;
}

int UIHeadlessBackend::RunScriptLocked(int64_t when, bool (*stopAt)(int kind))
{
    // Consumes each due step and applies its pointer state. With steps at 10 and 20 and when at
    // 15, the first is applied, the clock reads 10 and the second stays queued. Moving the clock
    // on to when is left to the caller.
    while (!m_script.empty() && m_script.front().time <= when)
    {
        // Copied because the next line destroys the queue's element.
        const UIPointerEvent step = m_script.front();
        m_script.pop_front();
        // A step dated before the current time is still applied, but the clock never runs
        // backwards.
        if (step.time > m_clock)
            m_clock = step.time;
        m_mouseWindow = step.position;
        // Uses the frame as it is when the step is applied, so moving the window between steps
        // changes the later screen positions.
        m_mouseScreen = PPoint(step.position.x + m_frame.left, step.position.y + m_frame.top);
        m_buttons = step.buttons;
        // The stopping step is already consumed and its state applied, but it is not added to
        // m_dispatched: whoever receives the kind decides whether it counts, as
        // DispatchEventsUntil does.
        if (stopAt != nullptr && stopAt(step.kind))
            return step.kind;
        if (step.kind != UIPointerEvent::kStateOnly)
            m_dispatched++;
    }
    return UIWindowBase::kTrackingNone;
}

int64_t UIHeadlessBackend::Now() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Virtual time stands still between calls, so two readings with no wait, snooze or advance
    // between them are equal.
    return m_virtualClock ? m_clock : p_system_time();
}

void UIHeadlessBackend::SnoozeUntil(int64_t when)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_virtualClock)
        {
            // Time passing applies the pointer's state; the events themselves
            // are gone with it.
            RunScriptLocked(when, nullptr);
            if (when > m_clock)
                m_clock = when;
            return;
        }
    }
    // The real sleep happens outside the locked block; holding the mutex would stall every other
    // thread that uses the backend until the sleep ended.
    p_snooze_until(when);
}

int UIHeadlessBackend::NextTrackingEvent(int64_t deadline)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_virtualClock)
        {
            // Stops on a left drag or left up; other due steps are applied on the way. With a drag
            // at 10 and an up at 30, a deadline of 20 first returns the drag at clock 10; a second
            // call with the same deadline finds nothing due, moves the clock to 20 and returns
            // kTrackingNone.
            const int kind = RunScriptLocked(deadline, [](int k) {
                return k == UIWindowBase::kTrackingLeftDrag || k == UIWindowBase::kTrackingLeftUp;
            });
            if (kind != UIWindowBase::kTrackingNone)
                return kind;
            // Past the script's end nobody holds the button any more.
            if (m_script.empty())
                m_buttons = 0;
            // A wait without a deadline leaves the clock at the last applied step, since
            // kNoDeadline is a marker and not a time to move to.
            if (deadline > m_clock && deadline != UIWindowBase::kNoDeadline)
                m_clock = deadline;
            return UIWindowBase::kTrackingNone;
        }
    }
    // Called with the lock released, because the base implementation would deadlock on any
    // overridden method here that takes it.
    return UIPlatformBackend::NextTrackingEvent(deadline);
}

int UIHeadlessBackend::DispatchEventsUntil(int64_t deadline)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_virtualClock)
        {
            // Ends only on a button release. Drags on the way are swallowed and counted by
            // RunScriptLocked: drags at 10 and 20 and a left up at 30, with a deadline of 50,
            // return the left up at clock 30 with three more events dispatched.
            const int kind = RunScriptLocked(deadline, [](int k) {
                return k == UIWindowBase::kTrackingLeftUp || k == UIPointerEvent::kRightUp;
            });
            if (kind != UIWindowBase::kTrackingNone)
            {
                // The release that stopped the script was not counted there, so it is added here.
                m_dispatched++;
                return kind;
            }
            if (deadline > m_clock)
                m_clock = deadline;
            return 0;
        }
    }
    return UIPlatformBackend::DispatchEventsUntil(deadline);
}

void UIHeadlessBackend::SetCursorShape(int32_t shape)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Repeats are kept: setting the same shape twice adds two entries.
    m_cursors.push_back(shape);
}

// ---- dialogs: scripted dialogs and menus, screen, beep and cursor ----

#include "MenuModel.h"
#include "UIPopUp.h"

namespace
{

// The index of the button titled title, -1 when there is none.
int ButtonIndex(const char* const* buttons, int count, const char* title)
{
    for (int i = 0; i < count; i++)
    {
        // Null entries are skipped because a std::string cannot be built from a null pointer. The
        // first of several equal titles wins.
        if (buttons[i] != nullptr && std::string(buttons[i]) == title)
            return i;
    }
    return -1;
}

// Follows a label path through the pop-up and its submenus to an entry that
// can be chosen; answers the pop-up that holds it, null when none matches.
UIPopUp* FindChoice(UIPopUp* popUp, const std::string& path, MenuEntry** chosen)
{
    // Each round resolves one label. For "Rhythm/Euclidean" the slash is at 6, so the first label
    // is "Rhythm"; start becomes 7 and the second round looks for "Euclidean" in that submenu. A
    // label that itself contains a slash can't be reached.
    size_t start = 0;
    for (int depth = 0; popUp != nullptr && depth < 64; depth++)
    {
        const size_t slash = path.find('/', start);
        const std::string label =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        UIMenuItem* match = nullptr;
        for (int i = 0; i < popUp->CountItems(); i++)
        {
            UIMenuItem* item = popUp->ItemAt(i);
            MenuEntry* entry = item != nullptr ? item->Entry() : nullptr;
            // Matching is exact and takes the first entry with the label. If that one is disabled
            // the search fails below, even when an enabled entry with the same label follows.
            if (entry != nullptr && !entry->IsSeparator() && label == entry->Label().String())
            {
                match = item;
                break;
            }
        }
        if (match == nullptr || !match->Entry()->IsEnabled())
            return nullptr;
        if (slash == std::string::npos)
        {
            // An entry that opens a submenu is not a choice of its own.
            if (match->SubMenu() != nullptr)
                return nullptr;
            *chosen = match->Entry();
            return popUp;
        }
        // Null when the matched entry has no submenu although the path goes on; the loop condition
        // then ends the search with no match.
        popUp = match->SubMenu();
        start = slash + 1;
    }
    return nullptr;
}

} // namespace

void UIHeadlessBackend::ScriptMenuChoices(std::vector<std::string> paths)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_menuChoices.assign(paths.begin(), paths.end());
}

void UIHeadlessBackend::SetMainLoopRunning(bool running)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mainLoopRunning = running;
}

void UIHeadlessBackend::SetScreen(float width, float height, float scale)
{
    // These settings live in UIScreen and not in this object, so m_lock isn't needed and other
    // backends in the process see the change.
    UIScreen::SetFramePoints(width, height);
    UIScreen::SetRetinaScalingFactor(scale);
}

void* UIHeadlessBackend::LastMenuView() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastMenuView;
}

PPoint UIHeadlessBackend::LastMenuPosition() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastMenuWhere;
}

int UIHeadlessBackend::CountBeeps() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_beeps;
}

bool UIHeadlessBackend::IsCursorHidden() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cursorHidden;
}

void UIHeadlessBackend::OnDialogShown(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty function removes the hook, since RunDialog and RunMenu test it before calling.
    m_dialogHook = std::move(hook);
}

bool UIHeadlessBackend::IsMainLoopRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mainLoopRunning;
}

int UIHeadlessBackend::RunDialog(int style, const char* headline, const char* text,
                                 const char* const* buttons, int count)
{
    (void)style;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied so that it can run unlocked, and so that it stays alive even if it replaces
        // itself through OnDialogShown.
        hook = m_dialogHook;
    }
    // Runs before the answer is taken, so the hook can still script the answer for this very
    // dialog.
    if (hook)
        hook();
    // The button count alone decides: a single button makes it an alert, which is logged as such
    // and can only return 0.
    const bool alert = count == 1;
    const int answer = NextAnswer(alert ? "alert" : "question", headline, text);
    // With no buttons at all the result is -1, as there is no valid index; a null array with a
    // positive count gives 0.
    if (alert || buttons == nullptr || count <= 0)
        return count > 0 ? 0 : -1;
    // Answer codes are mapped by button title, not by position. With "Yes", "No", "Cancel", code 1
    // gives index 1 and -1 gives index 2; with "OK", "Cancel", code 1 finds no "No" and falls back
    // to 0.
    const int index = answer == 1    ? ButtonIndex(buttons, count, "No")
                      : answer == -1 ? ButtonIndex(buttons, count, "Cancel")
                                     : 0;
    return index >= 0 ? index : 0;
}

void UIHeadlessBackend::RunMenu(void* view, PPoint where, UIPopUp* popUp)
{
    std::function<void()> hook;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hook = m_dialogHook;
        m_lastMenuView = view;
        m_lastMenuWhere = where;
        m_log.push_back("popup");
        if (!m_menuChoices.empty())
        {
            // The choice is taken before the hook runs, unlike a dialog's answer, so choices
            // scripted from inside the hook apply to later menus.
            path = m_menuChoices.front();
            m_menuChoices.pop_front();
        }
    }
    if (hook)
        hook();
    MenuEntry* chosen = nullptr;
    // The selection goes to the pop-up that directly holds the entry, which for a nested path is
    // the submenu and not popUp. An empty path, or one that leads nowhere, reports no selection.
    if (UIPopUp* holder = path.empty() ? nullptr : FindChoice(popUp, path, &chosen))
        holder->OnMenuSelection(chosen);
}

void UIHeadlessBackend::HoldMenus(bool hold)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Affects only menus opened from now on; those already held stay until CloseHeldMenu or
    // CloseMenu takes them.
    m_holdMenus = hold;
}

int UIHeadlessBackend::CountHeldMenus() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_heldMenus.size());
}

void UIHeadlessBackend::OpenMenu(void* view, PPoint where, UIPopUp* popUp,
                                 std::function<void()> done)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_holdMenus)
        {
            m_lastMenuView = view;
            m_lastMenuWhere = where;
            m_log.push_back("popup");
            // Only the pointer is stored, so the pop-up must stay alive until the menu is closed.
            // The dialog hook does not run for a held menu, and its choice is taken at closing
            // time, so it can be scripted after opening.
            m_heldMenus.emplace_back(popUp, std::move(done));
            return;
        }
    }
    // Without holding, the selection and then done both happen before OpenMenu returns, so callers
    // must be ready for done to run inside the call.
    RunMenu(view, where, popUp);
    done();
}

bool UIHeadlessBackend::CloseHeldMenu()
{
    std::pair<UIPopUp*, std::function<void()>> held;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_heldMenus.empty())
            return false;
        // Removed from the queue before any callback runs, so a CloseMenu for the same pop-up from
        // within the selection finds nothing and done isn't called twice.
        held = std::move(m_heldMenus.front());
        m_heldMenus.pop_front();
        if (!m_menuChoices.empty())
        {
            path = m_menuChoices.front();
            m_menuChoices.pop_front();
        }
    }
    MenuEntry* chosen = nullptr;
    if (UIPopUp* holder = path.empty() ? nullptr : FindChoice(held.first, path, &chosen))
        holder->OnMenuSelection(chosen);
    // Runs after the selection has been reported, and also when the menu was dismissed without
    // one.
    held.second();
    return true;
}

void UIHeadlessBackend::CloseMenu(UIPopUp* popUp)
{
    // Closes a held menu without selecting anything or using up a scripted choice. The callback is
    // moved out and called after unlocking, so it can open another menu. A pop-up that isn't held
    // is ignored.
    std::function<void()> done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_heldMenus.begin(); it != m_heldMenus.end(); ++it)
        {
            if (it->first == popUp)
            {
                done = std::move(it->second);
                m_heldMenus.erase(it);
                // Erasing invalidates the iterator, so the loop must end here; one call closes at
                // most one entry.
                break;
            }
        }
    }
    if (done)
        done();
}

void UIHeadlessBackend::Beep()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_beeps++;
}

void UIHeadlessBackend::SetCursorVisible(bool visible)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A plain flag, not a nesting count: one call with true undoes any number of hides.
    m_cursorHidden = !visible;
}

// ---- kit: injected kit events and native drags ----

#include "UIKitWindow.h"

void UIHeadlessBackend::RunKit(std::function<void(CustomVisageApplicationWindow*)> call)
{
    UIWindowVisage* window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        window = m_window;
    }
    if (window == nullptr)
        return;
    // KitWindow is asked for when the task runs, on the main thread, not when it is queued. The
    // lambda holds a bare window pointer; Destroy drops calls that are still waiting.
    RunOnMainThread([window, call = std::move(call)] { call(window->KitWindow()); });
}

void UIHeadlessBackend::InjectMouse(KitMouse kind, const UIKitMouseEvent& event)
{
    {
        // The platform's pointer state changes before the event is seen.
        std::lock_guard<std::mutex> guard(m_lock);
        // Updated on the calling thread even if the event itself waits for Pump, so MouseState can
        // be ahead of what the kit window has been told.
        m_mouseWindow = PPoint(event.x, event.y);
        m_mouseScreen = PPoint(event.x + m_frame.left, event.y + m_frame.top);
        // Press and release change single bits, while a move or drag replaces the whole set:
        // pressing 1 and then 2 gives 3, releasing 1 leaves 2, and a move carrying 0 clears
        // everything. Enter and exit leave the buttons alone.
        if (kind == KitMouse::kDown)
            m_buttons |= event.button;
        else if (kind == KitMouse::kUp)
            m_buttons &= ~event.button;
        else if (kind == KitMouse::kMove || kind == KitMouse::kDrag)
            m_buttons = event.button;
    }
    RunKit(
        [kind, event](CustomVisageApplicationWindow* kit)
        {
            switch (kind)
            {
            case KitMouse::kDown: kit->mouseDown(event); break;
            case KitMouse::kUp: kit->mouseUp(event); break;
            case KitMouse::kMove: kit->mouseMove(event); break;
            case KitMouse::kDrag: kit->mouseDrag(event); break;
            case KitMouse::kEnter: kit->mouseEnter(); break;
            case KitMouse::kExit: kit->mouseExit(); break;
            }
        });
}

void UIHeadlessBackend::InjectWheel(const UIKitWheelEvent& event)
{
    RunKit([event](CustomVisageApplicationWindow* kit) { kit->mouseWheel(event); });
}

void UIHeadlessBackend::InjectKey(bool down, const UIKitKeyEvent& event)
{
    RunKit(
        [down, event](CustomVisageApplicationWindow* kit)
        {
            if (down)
                kit->keyPress(event);
            else
                kit->keyRelease(event);
        });
}

void UIHeadlessBackend::InjectFocus(bool focused)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set at once, so HasKeyboardFocus already gives the new answer when focusChanged is
        // delivered.
        m_focus = focused;
    }
    RunKit([focused](CustomVisageApplicationWindow* kit) { kit->focusChanged(focused); });
}

void UIHeadlessBackend::InjectCloseRequest()
{
    RunKit([](CustomVisageApplicationWindow* kit) { kit->CloseRequested(); });
}

void UIHeadlessBackend::InjectFileDrag(const UIKitPathList& paths, const std::vector<PPoint>& pixels,
                                       bool drop)
{
    // The pointer (points) follows the drag so that GetMouse answers where
    // the drag is, as on a real platform.
    const float s = DPIScale();
    auto moveTo = [this, s](PPoint pixel)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Converts window pixels to points: pixel (200, 100) at scale 2 gives (100, 50), to which
        // the frame's top-left is added for the screen position. The kit window still receives the
        // unscaled pixels.
        m_mouseWindow = PPoint(pixel.x / s, pixel.y / s);
        m_mouseScreen = PPoint(m_mouseWindow.x + m_frame.left, m_mouseWindow.y + m_frame.top);
    };
    // Puts the pointer at the first position before the enter event, so a handler asking for the
    // mouse sees the drag's location. With no positions the pointer stays put and enter is
    // followed directly by the drop or exit.
    if (!pixels.empty())
        moveTo(pixels.front());
    RunKit([paths](CustomVisageApplicationWindow* kit) { kit->dragFilesEnter(paths); });
    for (const PPoint& pixel : pixels)
    {
        moveTo(pixel);
        RunKit([pixel](CustomVisageApplicationWindow* kit)
               { kit->dragFilesMouseMove(int(pixel.x), int(pixel.y)); });
    }
    if (drop)
        RunKit([paths](CustomVisageApplicationWindow* kit) { kit->dropFiles(paths); });
    else
        RunKit([](CustomVisageApplicationWindow* kit) { kit->dragFilesExit(); });
}

void UIHeadlessBackend::BeginFileDrag(CustomVisageApplicationWindow* kit, const char* path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A null path is recorded as an empty string, so the list still has one entry per drag.
    m_nativeDrags.push_back(path != nullptr ? path : "");
    m_openDrag = kit;
}

std::vector<std::string> UIHeadlessBackend::NativeDrags() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nativeDrags;
}

bool UIHeadlessBackend::IsNativeDragOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_openDrag != nullptr;
}

void UIHeadlessBackend::EndNativeDrag()
{
    CustomVisageApplicationWindow* kit;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        kit = m_openDrag;
        // Cleared before the cleanup call, so IsNativeDragOpen is already false inside it and a
        // second EndNativeDrag does nothing.
        m_openDrag = nullptr;
    }
    if (kit != nullptr)
        RunOnMainThread([kit] { kit->cleanupDragDropSource(); });
}

// ---- txt: the in-place editor driven by keys ----

void UIHeadlessBackend::TypeText(const char* text)
{
    if (text == nullptr)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (bytes[i] != 0)
    {
        // One character: a lead byte and its continuation bytes.
        size_t end = i + 1;
        // Continuation bytes have the form 10xxxxxx, which the mask tests. The bytes C3 A9 form
        // one key whose text holds both; the terminating zero ends the scan even in a truncated
        // sequence.
        while (bytes[end] != 0 && (bytes[end] & 0xC0) == 0x80)
            end++;
        UIKitKeyEvent key;
        // ASCII characters carry their own value as the code, 65 for "A"; anything longer has code
        // 0 and is told apart by its text alone.
        key.code = bytes[i] < 0x80 ? static_cast<int32_t>(bytes[i]) : 0;
        key.text.assign(text + i, end - i);
        InjectKey(true, key);
        InjectKey(false, key);
        i = end;
    }
}

void UIHeadlessBackend::PressEnter()
{
    UIKitKeyEvent key;
    // Only the code is set; the key carries no text from here, unlike the keys TypeText builds.
    key.code = UIKitKey::kReturn;
    InjectKey(true, key);
    InjectKey(false, key);
}

void UIHeadlessBackend::PressEscape()
{
    UIKitKeyEvent key;
    key.code = UIKitKey::kEscape;
    InjectKey(true, key);
    InjectKey(false, key);
}
