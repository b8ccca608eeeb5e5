#include "PLooper.h"
#include "PLooperAfterDispatch.h"

#include "Context.h"
#include "LockOrder.h"
#include "UtilityErrors.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// Set by a looper's thread to a flag on its stack, so that a Quit made by one
// of its handlers tells the loop to leave even when the dispatch does not
// report it (the looper may already be deleted then).
thread_local bool* t_loopQuitFlag = nullptr;

// One release of a looper's dispatch lock, told to the thread sanitizer's
// lock-order check as its takes are.
void UnlockLooper(PLocker& lock)
{
    lock_order::WillUnlock(&lock);
    lock.unlock();
    lock_order::Unlocked(&lock);
}

// While a looper's thread dispatches: the work its handlers left for after
// the dispatch.
thread_local std::vector<std::function<void()>>* t_afterDispatch = nullptr;

void CopyName(char* target, const char* name)
{
    std::memset(target, 0, PLooper::kNameCapacity);
    if (name != nullptr)
        std::strncpy(target, name, PLooper::kNameCapacity - 1);
}

bool HasPrefix(const char* name, const char* prefix, const char** rest)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0)
        return false;
    *rest = name + length;
    return true;
}

void AddTypedItem(PMessage* message, const char* name, const void* value)
{
    const char* rest = nullptr;
    const auto number = reinterpret_cast<intptr_t>(value);
    if (HasPrefix(name, "b:", &rest))
        message->AddBool(rest, value != nullptr);
    else if (HasPrefix(name, "f:", &rest))
        message->AddFloat(rest, value != nullptr ? *static_cast<const float*>(value) : 0.0f);
    else if (HasPrefix(name, "i:", &rest) || HasPrefix(name, "i32:", &rest))
        message->AddInt32(rest, static_cast<int>(number));
    else if (HasPrefix(name, "i16:", &rest))
        message->AddInt16(rest, static_cast<short>(number));
    else if (HasPrefix(name, "i8:", &rest))
        message->AddInt8(rest, static_cast<int8_t>(number));
    else if (HasPrefix(name, "p:", &rest))
        message->AddPointer(rest, value);
    else if (HasPrefix(name, "s:", &rest))
        message->AddString(rest, static_cast<const char*>(value));
}

} // namespace

PLooper::PLooper(const char* name)
{
    CopyName(m_name, name != nullptr ? name : "unnamed looper");
}

PLooper::~PLooper()
{
    StopLoop();
    {
        std::lock_guard<PLocker> guard(m_queueLock);
        FreeEntries_NoLock();
    }
    std::lock_guard<std::mutex> guard(m_handlerMutex);
    for (message_handler_info* info : m_handlers)
        delete info;
    m_handlers.MakeEmpty();
}

void PLooper::StopLoop()
{
    if (m_thread == nullptr)
        return;
    const bool onOwnThread = pthread_equal(m_threadId.load(), PThread::FindCurrent());
    if (!onOwnThread)
    {
        // An owner deleting a looper that still runs: the loop ends before
        // the object goes.
        if (!m_quitting.exchange(true))
            Signal();
        m_thread->WaitFor(nullptr);
    }
    // Not joined when we are on it: the thread object lets it free itself.
    delete m_thread;
    m_thread = nullptr;
}

pthread_t PLooper::Run()
{
    // Once only: a looper that quit does not start again.
    if (m_hasThread)
        return 0;
    auto* thread = new PThread(m_name, looper_thread, kThreadLevel, this);
    m_thread = thread;
    if (thread->Resume() != P_OK)
    {
        m_thread = nullptr;
        delete thread;
        return 0;
    }
    m_hasThread = true;
    m_threadId.store(thread->ID());
    return thread->ID();
}

void PLooper::Quit()
{
    const pthread_t self = PThread::FindCurrent();
    const bool onOwnThread = m_thread != nullptr && pthread_equal(m_threadId.load(), self);

    m_looperLock.AllowLockingForOneThread(self);
    // Waits for the dispatch in progress; on the looper's own thread the
    // dispatch's hold is simply taken again.
    const bool locked = Lock();
    m_quitting.store(true);
    {
        std::lock_guard<PLocker> guard(m_queueLock);
        FreeEntries_NoLock();
        auto* quit = new looper_data{kQuitEntry, nullptr, 0};
        m_queue.AddItem(quit);
    }
    Signal();

    if (onOwnThread)
    {
        if (t_loopQuitFlag != nullptr)
            *t_loopQuitFlag = true;
    }
    else if (m_thread != nullptr)
    {
        // Released before the join: a looper thread that passed Lock()'s
        // first test while we took the lock is blocked on it and must get it
        // to see that we are quitting. Every later Lock() fails anyway.
        if (locked)
            UnlockLooper(m_looperLock);
        m_thread->WaitFor(nullptr);
        delete m_thread;
        m_thread = nullptr;
    }
    else if (locked)
    {
        UnlockLooper(m_looperLock);
    }

    if (std::strcmp(m_name, kSurvivingName) != 0)
        delete this;
}

bool PLooper::Lock()
{
    if (m_quitting.load() || m_looperLock.IsReservedToOtherThread())
        return false;
    lock_order::WillLock(&m_looperLock);
    m_looperLock.lock();
    lock_order::Locked(&m_looperLock);
    // Quit may have reserved the lock while we waited for it.
    if (m_quitting.load() || m_looperLock.IsReservedToOtherThread())
    {
        UnlockLooper(m_looperLock);
        return false;
    }
    return true;
}

void PLooper::Unlock()
{
    if (m_quitting.load())
        return;
    UnlockLooper(m_looperLock);
}


void PLooper::AllowLockingForOneThread(pthread_t thread)
{
    m_looperLock.AllowLockingForOneThread(thread);
}

int PLooper::Enqueue(int32_t tag, void* data, int32_t size)
{
    auto* entry = new looper_data{tag, data, size};
    {
        std::lock_guard<PLocker> guard(m_queueLock);
        m_queue.AddItem(entry);
    }
    Signal();
    return P_OK;
}

void PLooper::Signal()
{
    std::lock_guard<std::mutex> guard(m_semaphore.mutex);
    m_semaphore.count++;
    m_semaphore.signalled = true;
    m_semaphore.condition.notify_one();
}

void PLooper::Wait()
{
    std::unique_lock<std::mutex> guard(m_semaphore.mutex);
    m_semaphore.condition.wait(guard,
                               [this] { return m_semaphore.count > 0 && m_semaphore.signalled; });
    m_semaphore.count--;
}

void PLooper::FreeEntry(looper_data* entry)
{
    if (entry->tag == kMessageEntry)
        delete static_cast<PMessage*>(entry->data);
    else if (entry->tag == kFlatEntry)
        std::free(entry->data);
    delete entry;
}

void PLooper::FreeEntries_NoLock()
{
    for (looper_data* entry : m_queue)
        FreeEntry(entry);
    m_queue.MakeEmpty();
}

int PLooper::PostMessage(PMessage* message)
{
    if (message == nullptr)
        return P_BAD_VALUE;
    return Enqueue(kMessageEntry, new PMessage(*message), 8);
}

int PLooper::PostMessage(PMessage& message)
{
    return PostMessage(&message);
}

int PLooper::PostMessage(int code)
{
    PMessage message(static_cast<unsigned>(code));
    return PostMessage(&message);
}

int PLooper::PostMessage(unsigned code, Context* ctx)
{
    PMessage message(code);
    if (ctx != nullptr)
        message.SetTarget(ctx);
    return PostMessage(&message);
}

int PLooper::PostMessage(PMessage* message, Context* ctx)
{
    if (message == nullptr)
        return P_BAD_VALUE;
    if (ctx != nullptr && message->Target() == nullptr && message->Callback() == nullptr)
        message->SetTarget(ctx);
    return PostMessage(message);
}

int PLooper::PostMessage(message_reply_handler fn)
{
    PMessage message(kReplyOnlyCode);
    message.SetReplyHandler(std::move(fn));
    return PostMessage(&message);
}

int PLooper::PostMessage(PMessage* message, message_reply_handler fn)
{
    if (message == nullptr)
        return P_BAD_VALUE;
    message->SetReplyHandler(std::move(fn));
    message->SetCookie(nullptr);
    return PostMessage(message);
}

int PLooper::PostLambda(std::function<void()> fn)
{
    // The reply handler owns the callable, so a message that is dropped
    // before dispatch (by Quit, or for a refused lock) still frees it. The
    // "lambda" item only names it; it is called when the item still names
    // this very callable, and emptied after the call so it runs once.
    auto callable = std::make_shared<std::function<void()>>(std::move(fn));
    PMessage message(kLambdaCode);
    message.AddPointer("lambda", callable.get());
    message.SetReplyHandler(
        [callable](PMessage* m, void*)
        {
            void* named = nullptr;
            if (m->FindPointer("lambda", &named) == 0 && named == callable.get() && *callable)
            {
                std::function<void()> once = std::move(*callable);
                *callable = nullptr;
                once();
            }
            return true;
        });
    return PostMessage(&message);
}

int PLooper::PostMessage(int code, const char* name1, const void* value1, const char* name2,
                         const void* value2, const char* name3, const void* value3,
                         const char* name4, const void* value4, const char* name5,
                         const void* value5, const char* name6, const void* value6,
                         const char* name7, const void* value7)
{
    PMessage message;
    InitMessage(&message, code, name1, value1, name2, value2, name3, value3, name4, value4, name5,
                value5, name6, value6, name7, value7);
    return PostMessage(&message);
}

int PLooper::PostMessage(int code, message_callback fn, void* cookie, const char* name1,
                         const void* value1, const char* name2, const void* value2,
                         const char* name3, const void* value3, const char* name4,
                         const void* value4, const char* name5, const void* value5,
                         const char* name6, const void* value6, const char* name7,
                         const void* value7)
{
    PMessage message;
    InitMessage(&message, code, name1, value1, name2, value2, name3, value3, name4, value4, name5,
                value5, name6, value6, name7, value7);
    message.SetCallback(fn);
    message.SetCookie(cookie);
    return PostMessage(&message);
}

void PLooper::InitMessage(PMessage* message, int code, const char* name1, const void* value1,
                          const char* name2, const void* value2, const char* name3,
                          const void* value3, const char* name4, const void* value4,
                          const char* name5, const void* value5, const char* name6,
                          const void* value6, const char* name7, const void* value7)
{
    if (message == nullptr)
        return;
    message->what = static_cast<uint32_t>(code);
    const char* names[] = {name1, name2, name3, name4, name5, name6, name7};
    const void* values[] = {value1, value2, value3, value4, value5, value6, value7};
    for (int i = 0; i < 7 && names[i] != nullptr; i++)
        AddTypedItem(message, names[i], values[i]);
}

bool PLooper::HasMessageInQueue(unsigned code)
{
    if (m_queueLock.IsReservedToOtherThread())
        return false;
    std::lock_guard<PLocker> guard(m_queueLock);
    for (const looper_data* entry : m_queue)
    {
        if (entry->tag == kMessageEntry && static_cast<const PMessage*>(entry->data)->what == code)
            return true;
    }
    return false;
}

void PLooper::AddMessageHandler(unsigned code, handler_function fn, void* cookie)
{
    std::lock_guard<std::mutex> guard(m_handlerMutex);
    for (const message_handler_info* info : m_handlers)
    {
        if (info->code == code && info->handler == fn && info->cookie == cookie)
            return;
    }
    m_handlers.AddItem(new message_handler_info{code, cookie, fn}, 0);
}

int PLooper::RemoveMessageHandler(unsigned code, handler_function fn, void* cookie)
{
    std::lock_guard<std::mutex> guard(m_handlerMutex);
    for (int i = 0; i < m_handlers.CountItems(); i++)
    {
        message_handler_info* info = m_handlers.ItemAtFast(i);
        if (info->code == code && info->handler == fn && info->cookie == cookie)
        {
            m_handlers.RemoveItem(i);
            delete info;
            return 0;
        }
    }
    return -1;
}

bool PLooper::QuitRequested()
{
    message_handler_info found{};
    {
        std::lock_guard<std::mutex> guard(m_handlerMutex);
        for (const message_handler_info* info : m_handlers)
        {
            if (info->code == kQuitRequest && info->handler != nullptr)
            {
                found = *info;
                break;
            }
        }
    }
    if (found.handler == nullptr)
        return true;
    PMessage request(kQuitRequest);
    return found.handler(found.cookie, &request);
}

bool PLooper::DispatchMessage(PMessage* message)
{
    if (message->what == kQuitRequest)
    {
        bool quit = false;
        if (message->FindBool("quit", &quit) == 0)
        {
            if (!quit)
                return false;
        }
        else if (!QuitRequested())
        {
            return false;
        }
        // May delete this looper: nothing of it is touched afterwards.
        Quit();
        return true;
    }

    const message_reply_handler& reply = message->ReplyHandler();
    if (reply && reply(message, message->Cookie()))
        return false;
    if (message->Callback() != nullptr && message->Callback()(message->Cookie(), message))
        return false;
    if (message->Target() != nullptr)
    {
        message->Target()->MessageReceived(message);
        return false;
    }

    // The list is walked on a snapshot, and each handler is looked up again
    // before it is called, so handlers may register and remove handlers
    // (their own included) while the walk goes on.
    TList<message_handler_info*> snapshot;
    {
        std::lock_guard<std::mutex> guard(m_handlerMutex);
        snapshot = m_handlers;
    }
    for (message_handler_info* entry : snapshot)
    {
        message_handler_info info{};
        {
            std::lock_guard<std::mutex> guard(m_handlerMutex);
            if (!m_handlers.HasItem(entry))
                continue;
            info = *entry;
        }
        if (info.handler == nullptr || (info.code != kAnyCode && info.code != message->what))
            continue;
        if (info.handler(info.cookie, message))
            break;
    }
    return false;
}

void PLooper::Acquire()
{
    m_referenceCount.fetch_add(1);
}

bool PLooper::Release()
{
    if (m_referenceCount.fetch_sub(1) != 1)
        return false;
    Quit();
    return true;
}

void PLooper::SetName(const char* name)
{
    CopyName(m_name, name);
}

bool p_dispatch_running()
{
    return t_afterDispatch != nullptr;
}

void p_run_after_dispatch(std::function<void()> fn)
{
    if (!fn)
        return;
    if (t_afterDispatch != nullptr)
        t_afterDispatch->push_back(std::move(fn));
    else
        fn();
}

int PLooper::looper_thread(void* argument)
{
    auto* self = static_cast<PLooper*>(argument);
    self->m_threadId.store(PThread::FindCurrent());
    PThread::SetCurrentName(self->m_name);
    bool quitByHandler = false;
    t_loopQuitFlag = &quitByHandler;

    for (;;)
    {
        self->Wait();
        if (self->m_quitting.load())
            break;
        looper_data* entry;
        {
            std::lock_guard<PLocker> guard(self->m_queueLock);
            entry = self->m_queue.RemoveItem(0);
        }
        if (entry == nullptr)
            continue;
        if (entry->tag == kQuitEntry)
        {
            FreeEntry(entry);
            break;
        }

        std::unique_ptr<PMessage> owned;
        if (entry->tag == kMessageEntry)
        {
            owned.reset(static_cast<PMessage*>(entry->data));
            entry->data = nullptr;
        }
        else if (entry->tag == kFlatEntry)
        {
            auto message = std::make_unique<PMessage>();
            if (entry->size > 0 &&
                message->Unflatten(entry->data, static_cast<unsigned>(entry->size)) == 0)
                owned = std::move(message);
        }
        FreeEntry(entry);

        if (owned != nullptr && self->Lock())
        {
            std::vector<std::function<void()>> after;
            t_afterDispatch = &after;
            // After a quit the looper may be gone: leave touching nothing.
            if (self->DispatchMessage(owned.get()) || quitByHandler)
            {
                t_afterDispatch = nullptr;
                t_loopQuitFlag = nullptr;
                return 0;
            }
            self->Unlock();
            owned.reset();
            // Work queued by this work runs at once (no dispatch is open).
            t_afterDispatch = nullptr;
            for (std::function<void()>& work : after)
                work();
        }
    }
    t_loopQuitFlag = nullptr;
    return 0;
}
