// Window animations: the list of time-based callbacks, the window's "anim"
// thread that ticks them on a 20 ms grid, merging of layer animations and
// the approach helpers.
#include "UIWindowBase.h"

#include "LockOrder.h"
#include "PSystemTime.h"
#include "PThread.h"
#include "UIElement.h"

#include <cmath>
#include <mutex>

namespace
{

constexpr int64_t kTickPeriod = 20000;
// After a late tick the grid restarts this long after it.
constexpr int64_t kLateRestart = 1000;
// How long the thread waits between tries for a busy view-hierarchy lock.
constexpr int64_t kLockRetry = 500;

// The layer a record animates: its cookie's first field.
layer_info* CookieLayer(void* cookie)
{
    return cookie != nullptr ? static_cast<UIWindowBase::layer_animation*>(cookie)->layer : nullptr;
}

} // namespace

// ---- Platform time (the backend of a concrete window may override) ----

int64_t UIWindowBase::PlatformTime() const
{
    return p_system_time();
}

void UIWindowBase::PlatformSnoozeUntil(int64_t when)
{
    p_snooze_until(when);
}

int UIWindowBase::NextTrackingEvent(int64_t deadline)
{
    const int64_t now = p_system_time();
    p_snooze_until(deadline - now > 10000 ? now + 10000 : deadline);
    return kTrackingNone;
}

int UIWindowBase::DispatchEventsUntil(int64_t deadline)
{
    p_snooze_until(deadline);
    return 0;
}

// ---- The list ----

UIWindowBase::animation_info* UIWindowBase::AddAnimation(
    unsigned long long duration, std::function<bool(unsigned long long)> function)
{
    return AddAnimation(static_cast<unsigned long long>(PlatformTime()), duration,
                        std::move(function));
}

UIWindowBase::animation_info* UIWindowBase::AddAnimation(
    unsigned long long start, unsigned long long duration,
    std::function<bool(unsigned long long)> function)
{
    auto* record = new animation_info;
    record->function = std::move(function);
    record->startTime = start;
    record->endTime = duration != 0 ? start + duration : 0;
    return AddAnimationRecord(record, false);
}

UIWindowBase::animation_info* UIWindowBase::AddAnimation(
    bool (*callback)(void*, unsigned long long), unsigned long long start,
    unsigned long long duration, void* cookie)
{
    auto* record = new animation_info;
    record->callback = callback;
    record->cookie = cookie;
    record->startTime = start;
    record->endTime = duration != 0 ? start + duration : 0;
    return AddAnimationRecord(record, true);
}

UIWindowBase::animation_info* UIWindowBase::AddAnimation(
    bool (*callback)(void*, unsigned long long), unsigned long long duration, void* cookie)
{
    return AddAnimation(callback, static_cast<unsigned long long>(PlatformTime()), duration,
                        cookie);
}

UIWindowBase::animation_info* UIWindowBase::AddAnimationIfEmpty(
    bool (*callback)(void*, unsigned long long), unsigned long long duration, void* cookie,
    animation_info** running)
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    if (!m_animations.IsEmpty())
    {
        if (running != nullptr)
            *running = m_animations.ItemAt(0);
        return nullptr;
    }
    return AddAnimation(callback, duration, cookie);
}

UIWindowBase::animation_info* UIWindowBase::AddAnimationRecord(animation_info* record,
                                                               bool mergeLayers)
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    // A quitting window starts no new thread; its records go with it.
    if (m_animationThread == nullptr && !m_manualAnimationTicks && !IsQuitting())
        SetupAnimationThread();
    layer_info* layer = mergeLayers ? CookieLayer(record->cookie) : nullptr;
    if (layer != nullptr)
    {
        for (int i = 0; i < m_animations.CountItems(); i++)
        {
            animation_info* existing = m_animations.ItemAt(i);
            // Only records of the same step routine share the cookie's
            // layout, so only they are merged.
            if (existing->callback != record->callback || CookieLayer(existing->cookie) != layer ||
                existing->endTime == 0)
                continue;
            if (existing->startTime <= record->startTime && record->startTime < existing->endTime)
            {
                MergeAnimations(existing, record);
                delete record;
                return existing;
            }
        }
    }
    m_animations.AddItem(record);
    if (m_animations.CountItems() == 1)
        SignalAnimationThread();
    return record;
}

UIWindowBase::animation_info* UIWindowBase::GetActiveAnimation()
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    return m_animations.IsEmpty() ? nullptr : m_animations.ItemAt(0);
}

bool UIWindowBase::IsValidAnimation(void* record)
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    return m_animations.IndexOf(static_cast<animation_info*>(record)) >= 0;
}

int UIWindowBase::CountAnimations()
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    return m_animations.CountItems();
}

void UIWindowBase::DisposeAnimationRecord(animation_info* record)
{
    // A tick may be running this very record (a callback removing itself):
    // it is deleted when the tick ends.
    if (m_animationTickDepth > 0)
        m_retiredAnimations.AddItem(record);
    else
        delete record;
}

void UIWindowBase::RemoveAnimation(animation_info* record)
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    const int index = m_animations.IndexOf(record);
    if (index < 0)
        return;
    m_animations.RemoveItem(index);
    DisposeAnimationRecord(record);
}

void UIWindowBase::RemoveAnimationForLayer(void* layer)
{
    if (layer == nullptr)
        return;
    std::lock_guard<shared_mutex> guard(m_animationLock);
    for (int i = m_animations.CountItems() - 1; i >= 0; i--)
    {
        animation_info* record = m_animations.ItemAt(i);
        if (record->cookie == nullptr || CookieLayer(record->cookie) != layer)
            continue;
        m_animations.RemoveItem(i);
        delete static_cast<layer_animation*>(record->cookie);
        record->cookie = nullptr;
        DisposeAnimationRecord(record);
    }
}

void UIWindowBase::MergeAnimations(animation_info* existing, animation_info* added)
{
    if (existing == nullptr || added == nullptr || existing->cookie == nullptr ||
        added->cookie == nullptr)
        return;
    auto* e = static_cast<layer_animation*>(existing->cookie);
    auto* n = static_cast<layer_animation*>(added->cookie);
    if (n->animateOpacity)
    {
        if (e->animateOpacity)
            e->opacityFrom = e->layer != nullptr ? e->layer->opacity : e->opacityFrom;
        else
            e->opacityFrom = n->opacityFrom;
        e->opacityTo = n->opacityTo;
        e->animateOpacity = true;
    }
    if (n->animateFrame)
    {
        if (e->animateFrame)
        {
            if (e->layer != nullptr && e->layer->root != nullptr)
                e->frameFrom = e->layer->root->Frame();
            e->relayout = e->relayout || n->relayout;
        }
        else
        {
            e->frameFrom = n->frameFrom;
        }
        e->frameTo = n->frameTo;
        e->animateFrame = true;
    }
    existing->startTime = added->startTime;
    existing->endTime = added->endTime;
    e->duration = n->duration;
    e->removeAtEnd = e->removeAtEnd || n->removeAtEnd;
    e->deleteRootAtEnd = e->deleteRootAtEnd || n->deleteRootAtEnd;
    // The added request's record is not needed any more.
    delete n;
    added->cookie = nullptr;
}

// ---- The tick ----

void UIWindowBase::RenderAllAnimations()
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    const unsigned long long now = static_cast<unsigned long long>(PlatformTime());
    m_animationTickDepth++;
    // The records due now, by identity: callbacks may add or remove records
    // (removed ones stay allocated until the tick ends), and none is skipped.
    TList<animation_info*> due;
    for (int i = 0; i < m_animations.CountItems(); i++)
        due.AddItem(m_animations.ItemAt(i));
    for (int i = 0; i < due.CountItems(); i++)
    {
        animation_info* record = due.ItemAt(i);
        if (m_animations.IndexOf(record) < 0 || now < record->startTime)
            continue;
        const bool final = record->endTime != 0 && now >= record->endTime;
        const unsigned long long elapsed =
            final ? record->endTime - record->startTime : now - record->startTime;
        bool goOn;
        if (record->function)
            goOn = record->function(elapsed);
        else if (record->callback != nullptr)
            goOn = record->callback(record->cookie, elapsed);
        else
            goOn = false;
        if (final || !goOn)
        {
            const int index = m_animations.IndexOf(record);
            if (index >= 0)
            {
                m_animations.RemoveItem(index);
                m_retiredAnimations.AddItem(record);
            }
        }
    }
    if (--m_animationTickDepth == 0)
    {
        for (int i = 0; i < m_retiredAnimations.CountItems(); i++)
            delete m_retiredAnimations.ItemAt(i);
        m_retiredAnimations.MakeEmpty();
    }
}

bool UIWindowBase::TickAnimations()
{
    if (!LockViewHierarchy())
        return false;
    RenderAllAnimations();
    UnlockViewHierarchy();
    return true;
}

void UIWindowBase::SetManualAnimationTicks(bool manual)
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    m_manualAnimationTicks = manual;
}

bool UIWindowBase::HasAnimationThread()
{
    std::lock_guard<shared_mutex> guard(m_animationLock);
    return m_animationThread != nullptr;
}

// ---- The thread ----

bool UIWindowBase::IsAnimationThread() const
{
    return m_animationRunning.load() && pthread_equal(m_animationThreadID.load(), pthread_self());
}

void UIWindowBase::SetupAnimationThread()
{
    // A thread of an earlier set-up is ended first (outside the lock, which
    // it may need to finish its tick): the window owns one.
    if (HasAnimationThread())
        StopAnimationThread();
    std::lock_guard<shared_mutex> guard(m_animationLock);
    if (m_animationThread != nullptr)
        return;
    m_animationStop.store(false);
    auto* thread = new PThread("anim", &UIWindowBase::AnimationThreadEntry, 10, this);
    m_animationRunning.store(true);
    if (thread->Resume() != 0)
    {
        m_animationRunning.store(false);
        delete thread;
        return;
    }
    m_animationThread = thread;
}

void UIWindowBase::CleanupAnimationThread()
{
    if (m_animationStop.exchange(true))
        return;
    SignalAnimationThread();
}

void UIWindowBase::SignalAnimationThread()
{
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_wakeCount++;
    m_wakeSignalled = true;
    m_wakeCondition.notify_one();
}

void UIWindowBase::StopAnimationThread()
{
    PThread* thread;
    {
        std::lock_guard<shared_mutex> guard(m_animationLock);
        thread = m_animationThread;
        m_animationThread = nullptr;
    }
    CleanupAnimationThread();
    const bool onThread = thread != nullptr && pthread_equal(thread->ID(), pthread_self());
    if (thread != nullptr)
    {
        // Deleting the object without a join detaches the thread: only right
        // on the thread itself (an animation that quits its window).
        if (!onThread)
            thread->WaitFor(nullptr);
        delete thread;
    }
    // A detached thread may still be finishing its tick: the window's
    // members must outlive it.
    if (!onThread && m_animationThreadID.load() != pthread_self())
        while (m_animationRunning.load())
            p_snooze(kLockRetry);
}

int UIWindowBase::AnimationThreadEntry(void* window)
{
    static_cast<UIWindowBase*>(window)->RunAnimationThread();
    return 0;
}

void UIWindowBase::RunAnimationThread()
{
    m_animationThreadID.store(pthread_self());
    struct Finish
    {
        std::atomic<bool>& running;
        ~Finish() { running.store(false); }
    } finish{m_animationRunning};
    if (m_animationStop.load())
        return;
    int64_t next = -1;
    while (!m_animationStop.load())
    {
        bool empty;
        {
            std::lock_guard<shared_mutex> guard(m_animationLock);
            empty = m_animations.IsEmpty();
        }
        if (!empty && next == -1)
            next = p_system_time();
        if (empty)
        {
            std::unique_lock<std::mutex> wait(m_wakeLock);
            m_wakeCondition.wait(wait, [this] { return m_wakeCount > 0 && m_wakeSignalled; });
            m_wakeCount--;
            if (m_wakeCount == 0)
                m_wakeSignalled = false;
            wait.unlock();
            m_animationWakeUps.fetch_add(1);
            next = p_system_time();
        }
        if (!m_animationStop.load())
        {
            // Try the lock instead of waiting for it, so that a Quit holding
            // it can still stop and join this thread.
            bool locked = false;
            while (!m_animationStop.load())
            {
                if (!IsValid() || IsReservedToOtherThread())
                    return;
                if (m_viewLock.try_lock())
                {
                    // A try to the lock-order check: the animations' own
                    // takes of the view lock below are re-entries.
                    lock_order::TookByTry(&m_viewLock);
                    locked = true;
                    break;
                }
                p_snooze(kLockRetry);
            }
            if (!locked)
                break;
            if (IsValid() && !IsReservedToOtherThread())
            {
                RenderAllAnimations();
                m_animationTicks.fetch_add(1);
            }
            lock_order::WillUnlock(&m_viewLock);
            m_viewLock.unlock();
            lock_order::Unlocked(&m_viewLock);
        }
        next += kTickPeriod;
        const int64_t now = p_system_time();
        if (now >= next)
            next = now + kLateRestart;
        p_snooze_until(next);
    }
}

// ---- Approach helpers ----

void UIWindowBase::AnimationApproximateTarget(float& value, float target)
{
    value = value + (target - value) * 0.2f;
}

bool UIWindowBase::AnimationStopCondition(float value, float target)
{
    if (target == 0.0f)
        return std::fabs(value) < 0.0002f;
    if (target > 0.0f)
        return target * 0.9998f < value && value < target * 1.0002f;
    return target * 1.0002f < value && value < target * 0.9998f;
}
