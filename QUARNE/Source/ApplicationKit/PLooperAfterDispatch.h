#pragma once
// Work a handler leaves for after its dispatch: it runs on the looper's own
// thread once the dispatch has released the looper's lock, before the next
// message, so that a long job of a handler keeps no other thread waiting for
// the lock (a host saving its state locks the window). It holds none of the
// locks of LockOrder.h when it starts; it takes them in their order like any
// other thread, and never the looper's lock while it waits for the looper.
#include <functional>

// Queues fn to run after the dispatch this thread is in, in the order queued;
// runs it at once on a thread that is not dispatching a looper's message.
// Dropped unrun when the dispatch quits its looper.
void p_run_after_dispatch(std::function<void()> fn);

// Whether this thread is dispatching a looper's message, so that work given
// to p_run_after_dispatch waits for the dispatch's end.
bool p_dispatch_running();
