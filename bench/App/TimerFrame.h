/*
 * Plays the host's side for a plug-in view: one object answers for both the frame and the run
 * loop, so a view given the frame can query it for the loop and register its timers there.
 * Handlers collect in one list, and they run when RunTimersOnce is called, whatever interval they
 * asked for. Resize requests go straight back to the view.
 */
#pragma once
// The view's frame with a run loop, for the benchmarks that drive the built
// bundle's view without a window: the plug-in's work runs on its window
// thread, whose timers the benchmark fires itself (RunTimersOnce).
#include "VST3ABI.h"

#include <vector>

namespace bundle_bench
{
using namespace vst3;

class TimerFrame : public IPlugFrame, public IRunLoop
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (UidEqual(iid, kFUnknownIID.bytes) || UidEqual(iid, kIPlugFrameIID.bytes))
        {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        // Each interface needs its own cast: with two base classes the subobjects sit at different
        // addresses, and the caller uses the void pointer as exactly the type it asked for.
        if (UidEqual(iid, kIRunLoopIID.bytes))
        {
            *obj = static_cast<IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Fixed counts: releasing never deletes the frame, so its creator owns it.
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr ? view->onSize(newSize) : kInvalidArgument;
    }
    tresult registerEventHandler(IEventHandler* handler, FileDescriptor) override
    {
        return handler != nullptr ? kResultOk : kInvalidArgument;
    }
    tresult unregisterEventHandler(IEventHandler*) override { return kResultOk; }
    tresult registerTimer(ITimerHandler* handler, TimerInterval) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        m_timers.push_back(handler);
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        // Removes one entry per call, so a handler registered twice stays listed once.
        for (size_t i = 0; i < m_timers.size(); ++i)
            if (m_timers[i] == handler)
            {
                m_timers.erase(m_timers.begin() + static_cast<long>(i));
                break;
            }
        return kResultOk;
    }
    void RunTimersOnce()
    {
        // Iterates over a copy, since a handler may register or unregister timers from onTimer and
        // so invalidate the list's iterators. A timer added during the pass first fires on the
        // next call.
        const std::vector<ITimerHandler*> timers = m_timers;
        for (ITimerHandler* t : timers)
            t->onTimer();
    }

private:
    std::vector<ITimerHandler*> m_timers;
};

} // namespace bundle_bench
