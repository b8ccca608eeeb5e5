// Alerts, questions and pop-up menus carried to the main thread, the
// window's entries to them, the screen's scale, the beep and cursor
// visibility. The platform's part is a UIDialogHost.
#include "UIWindowDialogs.h"

#include "PLog.h"
#include "PSimpleAlert.h"
#include "UIElement.h"
#include "UIPopUp.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace
{

std::atomic<UIDialogHost*> g_host{nullptr};
std::atomic<int64_t> g_startTimeout{kDialogStartTimeout};

std::mutex g_waitLock;
// Threads the main thread blocks on now (one entry per open scope).
std::vector<pthread_t> g_awaitedThreads;

bool MainThreadWaitsForCaller()
{
    const pthread_t self = pthread_self();
    std::lock_guard<std::mutex> guard(g_waitLock);
    return std::any_of(g_awaitedThreads.begin(), g_awaitedThreads.end(),
                       [self](pthread_t t) { return pthread_equal(t, self) != 0; });
}

// The answer of a question nobody could show: Cancel, No, Cancel.
int NegativeAnswer(int kind)
{
    return kind == kQuestionYesNo ? 1 : -1;
}

// One request, filled by the caller and run on the main thread.
struct AlertRequest
{
    int32_t kind = 0;
    std::string headline;
    std::string text;
    int8_t result = -1;
};

// The buttons of a request's kind; false for unknown kinds, which show
// nothing.
bool AlertButtons(int kind, const char* const** buttons, int* count)
{
    static const char* const kOK[] = {"OK"};
    static const char* const kOKCancel[] = {"OK", "Cancel"};
    static const char* const kYesNo[] = {"Yes", "No"};
    static const char* const kYesNoCancel[] = {"Yes", "No", "Cancel"};
    switch (kind)
    {
    case kAlertWarning:
    case kAlertInformational:
        *buttons = kOK;
        *count = 1;
        return true;
    case kQuestionOKCancel:
        *buttons = kOKCancel;
        *count = 2;
        return true;
    case kQuestionYesNo:
        *buttons = kYesNo;
        *count = 2;
        return true;
    case kQuestionYesNoCancel:
        *buttons = kYesNoCancel;
        *count = 3;
        return true;
    default:
        return false;
    }
}

// The request's answer from the button chosen (-1: none).
int8_t AlertResult(int kind, int button)
{
    switch (kind)
    {
    case kQuestionOKCancel:
        return button == 0 ? 0 : -1;
    case kQuestionYesNo:
        return button == 0 ? 0 : 1;
    case kQuestionYesNoCancel:
        return button == 0 ? 0 : button == 1 ? 1 : -1;
    default:
        return -1;
    }
}

// Questions use the warning style.
int AlertStyle(int kind)
{
    return kind == kAlertInformational ? kAlertInformational : kAlertWarning;
}

// Runs one request on the main thread until it is answered.
void alert_task(UIDialogHost& host, AlertRequest& request)
{
    const char* const* buttons = nullptr;
    int count = 0;
    if (!AlertButtons(request.kind, &buttons, &count))
        return;
    const int button = host.RunDialog(AlertStyle(request.kind), request.headline.c_str(),
                                      request.text.c_str(), buttons, count);
    request.result = AlertResult(request.kind, button);
}

// Opens one request on the main thread; done runs once it is answered.
void open_alert(UIDialogHost& host, const std::shared_ptr<AlertRequest>& request,
                std::function<void()> done)
{
    const char* const* buttons = nullptr;
    int count = 0;
    if (!AlertButtons(request->kind, &buttons, &count))
    {
        done();
        return;
    }
    host.OpenDialog(AlertStyle(request->kind), request->headline.c_str(), request->text.c_str(),
                    buttons, count,
                    [request, done = std::move(done)](int button)
                    {
                        request->result = AlertResult(request->kind, button);
                        done();
                    });
}

// Hand-over between a waiting caller and the main thread. The caller gives
// up when the main thread has not taken the work within the start time-out;
// work taken later sees that and does nothing.
struct Handover
{
    enum State
    {
        kQueued,
        kRunning,
        kDone,
        kAbandoned,
    };
    std::mutex lock;
    std::condition_variable changed;
    State state = kQueued;
};

// Opens a dialog or menu from the host's main queue and waits until it
// calls the finish it was given (the user answered); the main thread is not
// held meanwhile. Off the main thread only. False (and a log line naming
// what) when it cannot run: no main loop, the main thread waits for the
// caller, or the main thread did not take it up in time; false silently when
// view's window closed before it opened.
bool OpenOnMainAndWait(UIDialogHost& host, void* view,
                       std::function<void(std::function<void()> finish)> open, const char* what)
{
    if (!host.IsMainLoopRunning())
    {
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "%s asked while no main loop runs: answered at once", what);
        return false;
    }
    if (MainThreadWaitsForCaller())
    {
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "%s asked by a thread the main thread waits for: answered at once",
                               what);
        return false;
    }
    auto handover = std::make_shared<Handover>();
    auto shared = std::make_shared<std::function<void(std::function<void()>)>>(std::move(open));
    host.PostOpening(
        view,
        [handover, shared]
        {
            {
                std::lock_guard<std::mutex> guard(handover->lock);
                if (handover->state == Handover::kAbandoned)
                    return;
                handover->state = Handover::kRunning;
            }
            handover->changed.notify_all();
            (*shared)(
                [handover]
                {
                    {
                        std::lock_guard<std::mutex> guard(handover->lock);
                        handover->state = Handover::kDone;
                    }
                    handover->changed.notify_all();
                });
        },
        [handover]
        {
            // Its window is going: the waiter goes on at once, unanswered.
            {
                std::lock_guard<std::mutex> guard(handover->lock);
                if (handover->state != Handover::kQueued)
                    return;
                handover->state = Handover::kAbandoned;
            }
            handover->changed.notify_all();
        });
    std::unique_lock<std::mutex> guard(handover->lock);
    const auto timeout = std::chrono::microseconds(g_startTimeout.load());
    if (!handover->changed.wait_for(guard, timeout,
                                    [&] { return handover->state != Handover::kQueued; }))
    {
        handover->state = Handover::kAbandoned;
        guard.unlock();
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "%s: the main thread did not take it up within %lld ms", what,
                               static_cast<long long>(timeout.count() / 1000));
        return false;
    }
    if (handover->state == Handover::kAbandoned)
        return false;
    // The dialog shows: the user takes as long as it takes.
    handover->changed.wait(guard, [&] { return handover->state == Handover::kDone; });
    return true;
}

UIMenuItem* LocateSelected(UIPopUp* popUp, int depth)
{
    // Menus the engine fills are shallow; the bound stops a model that
    // somehow refers to itself.
    if (popUp == nullptr || depth > 64)
        return nullptr;
    MenuEntry* selected = popUp->SelectedEntry();
    const int count = popUp->CountItems();
    for (int i = 0; i < count; i++)
    {
        UIMenuItem* item = popUp->ItemAt(i);
        if (item == nullptr)
            break;
        if (item->SubMenu() != nullptr)
        {
            if (UIMenuItem* found = LocateSelected(item->SubMenu(), depth + 1))
                return found;
        }
        else if (selected != nullptr && item->Entry() == selected)
        {
            return item;
        }
    }
    return nullptr;
}

void ResetReceivers(UIPopUp* popUp, int depth)
{
    if (popUp == nullptr || depth > 64)
        return;
    const int count = popUp->CountItems();
    for (int i = 0; i < count; i++)
    {
        UIMenuItem* item = popUp->ItemAt(i);
        if (item != nullptr && item->SubMenu() != nullptr)
            ResetReceivers(item->SubMenu(), depth + 1);
    }
    popUp->OnMenuSelection(nullptr);
}

// A host over one platform backend.
class BackendDialogHost : public UIDialogHost
{
public:
    explicit BackendDialogHost(UIPlatformBackend* backend) : m_backend(backend) {}

    bool IsMainThread() const override { return m_backend->IsMainThread(); }
    bool IsMainLoopRunning() const override { return m_backend->IsMainLoopRunning(); }
    void Post(std::function<void()> task) override { m_backend->RunOnMainThread(std::move(task)); }
    int RunDialog(int style, const char* headline, const char* text, const char* const* buttons,
                  int count) override
    {
        return m_backend->RunDialog(style, headline, text, buttons, count);
    }
    void RunMenu(void* view, PPoint where, UIPopUp* popUp) override
    {
        m_backend->RunMenu(view, where, popUp);
    }
    void OpenMenu(void* view, PPoint where, UIPopUp* popUp, std::function<void()> done) override
    {
        m_backend->OpenMenu(view, where, popUp, std::move(done));
    }
    void CloseMenu(UIPopUp* popUp) override { m_backend->CloseMenu(popUp); }
    void Beep() override { m_backend->Beep(); }
    void SetCursorVisible(bool visible) override { m_backend->SetCursorVisible(visible); }

private:
    UIPlatformBackend* m_backend;
};

std::mutex g_screenScaleLock;
float g_screenScale = 1.0f;

// The pop-ups whose menu UIOpenPopUp shows now, with the host showing it:
// a pop-up deleted meanwhile closes its menu there. Pop-ups of static
// objects may ask after the list has gone at exit (or at the module's
// unload): they find the flag set, which is never destroyed, and no menu.
std::atomic<bool> g_shownGone{false};

struct ShownPopUps
{
    std::mutex lock;
    std::vector<std::pair<UIPopUp*, UIDialogHost*>> list;
    ~ShownPopUps() { g_shownGone.store(true); }
};

ShownPopUps* Shown()
{
    static ShownPopUps shown;
    return g_shownGone.load() ? nullptr : &shown;
}

// Takes popUp's entry out; its host, or null when it had none.
UIDialogHost* TakeShownPopUp(UIPopUp* popUp)
{
    ShownPopUps* shown = Shown();
    if (shown == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(shown->lock);
    for (auto it = shown->list.begin(); it != shown->list.end(); ++it)
    {
        if (it->first == popUp)
        {
            UIDialogHost* host = it->second;
            shown->list.erase(it);
            return host;
        }
    }
    return nullptr;
}

} // namespace

// ---- Hosts ----

UIDialogHost* UISetDialogHost(UIDialogHost* host)
{
    return g_host.exchange(host);
}

UIDialogHost* UICurrentDialogHost()
{
    return g_host.load();
}

std::unique_ptr<UIDialogHost> UIMakeBackendDialogHost(UIPlatformBackend* backend)
{
    if (backend == nullptr)
        return nullptr;
    return std::make_unique<BackendDialogHost>(backend);
}

int64_t UISetDialogStartTimeoutForTesting(int64_t microseconds)
{
    return g_startTimeout.exchange(microseconds > 0 ? microseconds : 0);
}

UIMainThreadWaitScope::UIMainThreadWaitScope(pthread_t thread) : m_thread(thread)
{
    std::lock_guard<std::mutex> guard(g_waitLock);
    g_awaitedThreads.push_back(thread);
}

UIMainThreadWaitScope::~UIMainThreadWaitScope()
{
    std::lock_guard<std::mutex> guard(g_waitLock);
    for (auto it = g_awaitedThreads.begin(); it != g_awaitedThreads.end(); ++it)
    {
        if (pthread_equal(*it, m_thread) != 0)
        {
            g_awaitedThreads.erase(it);
            break;
        }
    }
}

// ---- Alerts and questions ----

int UIRunAlertRequest(UIDialogHost* host, int kind, const char* headline, const char* text)
{
    if (host == nullptr)
        host = UICurrentDialogHost();
    const bool question =
        kind == kQuestionOKCancel || kind == kQuestionYesNo || kind == kQuestionYesNoCancel;
    auto request = std::make_shared<AlertRequest>();
    request->kind = kind;
    request->headline = headline != nullptr ? headline : "";
    request->text = text != nullptr ? text : "";
    if (host == nullptr)
    {
        if (question)
        {
            print_log_message_full(kLogToConsole, nullptr, 0,
                                   "Question \"%s\" asked with no dialogs: answered at once",
                                   request->headline.c_str());
            return NegativeAnswer(kind);
        }
        // Nothing can show it: the platform's sink keeps the text.
        PSimpleAlert(request->headline.c_str(), request->text.c_str());
        return -1;
    }
    if (host->IsMainThread())
    {
        if (!question)
        {
            // Its answer is always -1: it opens, and the main thread's loop
            // serves it until it is dismissed.
            open_alert(*host, request, [] {});
            return -1;
        }
        alert_task(*host, *request);
        return request->result;
    }
    if (!question)
    {
        if (!host->IsMainLoopRunning())
        {
            PSimpleAlert(request->headline.c_str(), request->text.c_str());
            return -1;
        }
        // An alert off the main thread never waits; the task keeps its copy,
        // and the main thread's loop serves it until it is dismissed.
        host->Post([host, request] { open_alert(*host, request, [] {}); });
        return -1;
    }
    if (!OpenOnMainAndWait(
            *host, nullptr,
            [host, request](std::function<void()> finish)
            { open_alert(*host, request, std::move(finish)); },
            "Question"))
        return NegativeAnswer(kind);
    return request->result;
}

int QRNSimpleQuestionOKCancel(const char* headline, const char* text)
{
    return UIRunAlertRequest(nullptr, kQuestionOKCancel, headline, text);
}

int QRNSimpleQuestionYesNo(const char* headline, const char* text)
{
    return UIRunAlertRequest(nullptr, kQuestionYesNo, headline, text);
}

int QRNSimpleQuestionYesNoCancel(const char* headline, const char* text)
{
    return UIRunAlertRequest(nullptr, kQuestionYesNoCancel, headline, text);
}

void PSimpleAlertImmediate(const char* headline, const char* text, bool warning)
{
    UIRunAlertRequest(nullptr, warning ? kAlertWarning : kAlertInformational, headline, text);
}

// ---- Pop-up menus ----

void UIWindowMacOSResetReceiversInSubmenus(UIPopUp* popUp)
{
    ResetReceivers(popUp, 0);
}

UIMenuItem* UIWindowMacOSLocateSelectedMenuItemInSubmenus(UIPopUp* popUp)
{
    return LocateSelected(popUp, 0);
}

UIMenuItem* UIRunPopUp(UIDialogHost* host, void* view, PPoint where, UIPopUp* popUp)
{
    if (popUp == nullptr)
        return nullptr;
    if (host == nullptr)
        host = UICurrentDialogHost();
    UIWindowMacOSResetReceiversInSubmenus(popUp);
    if (host == nullptr)
        return nullptr;
    if (host->IsMainThread())
    {
        // Asked by the main thread itself (a caller that needs the choice
        // now): nobody else can wait for the user, so the menu holds it.
        host->RunMenu(view, where, popUp);
    }
    else if (!OpenOnMainAndWait(
                 *host, view,
                 [host, view, where, popUp](std::function<void()> finish)
                 { host->OpenMenu(view, where, popUp, std::move(finish)); },
                 "Pop-up menu"))
    {
        return nullptr;
    }
    return UIWindowMacOSLocateSelectedMenuItemInSubmenus(popUp);
}

void UIOpenPopUp(UIDialogHost* host, void* view, PPoint where, UIPopUp* popUp,
                 std::function<void(UIMenuItem*)> done)
{
    if (host == nullptr)
        host = UICurrentDialogHost();
    if (popUp == nullptr || host == nullptr || !host->IsMainThread())
    {
        UIMenuItem* chosen = UIRunPopUp(host, view, where, popUp);
        done(chosen);
        return;
    }
    UIWindowMacOSResetReceiversInSubmenus(popUp);
    if (ShownPopUps* shown = Shown())
    {
        std::lock_guard<std::mutex> guard(shown->lock);
        shown->list.emplace_back(popUp, host);
    }
    std::weak_ptr<char> alive = popUp->AliveToken();
    host->OpenMenu(view, where, popUp,
                   [popUp, alive = std::move(alive), done = std::move(done)]
                   {
                       // A pop-up that is deleted closes its menu first; its
                       // caller is gone with it.
                       if (alive.expired())
                           return;
                       TakeShownPopUp(popUp);
                       done(UIWindowMacOSLocateSelectedMenuItemInSubmenus(popUp));
                   });
}

void UIForgetPopUp(UIPopUp* popUp)
{
    UIDialogHost* host = TakeShownPopUp(popUp);
    if (host == nullptr)
        return;
    if (host->IsMainThread())
        host->CloseMenu(popUp);
    else
        // Menus are the main thread's; the pointer is only its key there.
        host->Post([host, popUp] { host->CloseMenu(popUp); });
}

// ---- Screen, beep and cursor visibility ----

float UIScreen::GetRetinaScalingFactor()
{
    std::lock_guard<std::mutex> guard(g_screenScaleLock);
    return g_screenScale;
}

float UIScreen::SetRetinaScalingFactor(float scale)
{
    std::lock_guard<std::mutex> guard(g_screenScaleLock);
    const float previous = g_screenScale;
    g_screenScale = scale > 0.0f ? scale : 1.0f;
    return previous;
}

void UIBeep()
{
    if (UIDialogHost* host = UICurrentDialogHost())
        host->Beep();
}

void UICursor::Hide()
{
    if (UIDialogHost* host = UICurrentDialogHost())
        host->SetCursorVisible(false);
}

void UICursor::Show()
{
    if (UIDialogHost* host = UICurrentDialogHost())
        host->SetCursorVisible(true);
}

// ---- The platform backend's defaults ----

bool UIPlatformBackend::IsMainLoopRunning() const
{
    return true;
}

int UIPlatformBackend::RunDialog(int, const char*, const char*, const char* const*, int)
{
    return -1;
}

void UIPlatformBackend::RunMenu(void*, PPoint, UIPopUp*) {}

void UIPlatformBackend::OpenMenu(void* view, PPoint where, UIPopUp* popUp,
                                 std::function<void()> done)
{
    RunMenu(view, where, popUp);
    done();
}

void UIPlatformBackend::CloseMenu(UIPopUp*) {}

// ---- The window's entries ----

UIDialogHost* UIWindowVisage::DialogHost()
{
    if (!m_backend->HasOwnDialogs())
    {
        UIDialogHost* host = UICurrentDialogHost();
        return host != nullptr ? host->ForWindow(m_backend->Handle()) : nullptr;
    }
    std::lock_guard<std::mutex> guard(m_dialogHostLock);
    if (!m_dialogHost)
        m_dialogHost = UIMakeBackendDialogHost(m_backend);
    return m_dialogHost.get();
}

int UIWindowVisage::SimpleQuestionOKCancel(const char* title, const char* text)
{
    UIDialogHost* host = DialogHost();
    if (host == nullptr)
        return m_backend->AskOKCancel(title, text);
    return UIRunAlertRequest(host, kQuestionOKCancel, title, text);
}

int UIWindowVisage::SimpleQuestionYesNo(const char* title, const char* text)
{
    UIDialogHost* host = DialogHost();
    if (host == nullptr)
        return m_backend->AskYesNo(title, text);
    return UIRunAlertRequest(host, kQuestionYesNo, title, text);
}

int UIWindowVisage::SimpleQuestionYesNoCancel(const char* title, const char* text)
{
    UIDialogHost* host = DialogHost();
    if (host == nullptr)
        return m_backend->AskYesNoCancel(title, text);
    return UIRunAlertRequest(host, kQuestionYesNoCancel, title, text);
}

void UIWindowVisage::SimpleAlert(const char* title, const char* text, bool warning)
{
    UIDialogHost* host = DialogHost();
    if (host == nullptr)
        m_backend->Alert(title, text, warning);
    else
        UIRunAlertRequest(host, warning ? kAlertWarning : kAlertInformational, title, text);
    UICursor::SetTo(0, this);
}

UIMenuItem* UIWindowVisage::OpenPopUp(PPoint where, UIPopUp* popUp, UIElement* element)
{
    if (popUp == nullptr || element == nullptr)
        return nullptr;
    const float scale = GetDPIScale();
    const PPoint point(where.x / scale, where.y / scale);
    // The menu opens in the view of the element's window (top-left origin).
    UIWindowBase* target = element->Window() != nullptr ? element->Window() : this;
    void* view = target->GetPlatformHandle();
    UIDialogHost* host = DialogHost();
    if (host == nullptr)
    {
        UIWindowMacOSResetReceiversInSubmenus(popUp);
        m_backend->PopUp(point, popUp, element);
        return UIWindowMacOSLocateSelectedMenuItemInSubmenus(popUp);
    }
    return UIRunPopUp(host, view, point, popUp);
}

void UIWindowBase::OpenPopUpAsync(PPoint where, UIPopUp* popUp, UIElement* element,
                                  std::function<void(UIMenuItem*)> done)
{
    done(OpenPopUp(where, popUp, element));
}

void UIWindowVisage::OpenPopUpAsync(PPoint where, UIPopUp* popUp, UIElement* element,
                                    std::function<void(UIMenuItem*)> done)
{
    if (popUp == nullptr || element == nullptr)
    {
        done(nullptr);
        return;
    }
    UIDialogHost* host = DialogHost();
    if (host == nullptr || !host->IsMainThread())
    {
        done(OpenPopUp(where, popUp, element));
        return;
    }
    const float scale = GetDPIScale();
    const PPoint point(where.x / scale, where.y / scale);
    UIWindowBase* target = element->Window() != nullptr ? element->Window() : this;
    void* view = target->GetPlatformHandle();
    // The menu closes on a later turn of the main thread's loop, where this
    // window may have been deleted meanwhile.
    std::shared_ptr<LifeGuard> life = m_life;
    UIOpenPopUp(host, view, point, popUp,
                [life, done = std::move(done)](UIMenuItem* chosen)
                {
                    bool alive = false;
                    {
                        std::lock_guard<std::recursive_mutex> hold(life->lock);
                        alive = life->window != nullptr;
                    }
                    if (alive)
                        done(chosen);
                });
}
