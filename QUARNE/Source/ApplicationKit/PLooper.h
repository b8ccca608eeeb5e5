#pragma once
// PLooper: the message loop. A named object with a thread of its own, a
// first-in first-out queue of message copies and a list of handlers chosen
// by the message's 32-bit code. The application, every window, context
// loopers and a few service loopers are loopers.
//
// Any thread may post; only the looper's thread dispatches, holding the
// looper's lock, so a handler sees its looper's state undisturbed and code on
// other threads that takes Lock() runs between dispatches. Quit reserves the
// looper's lock to the quitting thread: from then on other threads' Lock()
// fails, while posting still queues (the queue has a lock of its own).
#include "PLocker.h"
#include "PMessage.h"
#include "PThread.h"
#include "TList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class Context;

// One entry of a looper's queue.
struct looper_data
{
    int32_t tag; // PLooper::kMessageEntry, kFlatEntry or kQuitEntry
    void* data;
    int32_t size;
};

class PLooper
{
public:
    using handler_function = bool (*)(void* cookie, PMessage* message);

    // A registered handler; true from the function means it consumed the
    // message.
    struct message_handler_info
    {
        uint32_t code; // kAnyCode matches every code
        void* cookie;
        handler_function handler;
    };

    static constexpr int kNameCapacity = 64; // 63 characters and the zero
    static constexpr int kThreadLevel = 10;
    // Queue entry tags: a heap PMessage copy, a flattened message (a malloc
    // block of size bytes), leave the loop.
    static constexpr int32_t kMessageEntry = static_cast<int32_t>(p_fourcc("MSGP"));
    static constexpr int32_t kFlatEntry = static_cast<int32_t>(p_fourcc("MSGG"));
    static constexpr int32_t kQuitEntry = static_cast<int32_t>(p_fourcc("XXX!"));
    // Handler code that matches every message.
    static constexpr uint32_t kAnyCode = p_fourcc("****");
    // The quit request: the bool "quit" decides, else the first '_QRQ'
    // handler, else the looper quits.
    static constexpr uint32_t kQuitRequest = p_fourcc("_QRQ");
    static constexpr uint32_t kLambdaCode = p_fourcc("LMBD");
    static constexpr uint32_t kReplyOnlyCode = p_fourcc("temp");
    // The one looper name that survives its own Quit (its owner deletes it).
    static constexpr const char* kSurvivingName = "APP";

    // Copies up to 63 characters of the name ("unnamed looper" for null).
    // No thread yet: Run starts it.
    explicit PLooper(const char* name);
    // Frees the semaphore, the locks, the handlers and every entry still
    // queued. A loop that is still running is stopped and joined first.
    virtual ~PLooper();
    PLooper(const PLooper&) = delete;
    PLooper& operator=(const PLooper&) = delete;

    // Ends the loop: reserves the lock to the calling thread, drops the
    // queue, joins the thread (unless called on it) and deletes the looper
    // unless it is named "APP". Safe from the looper's own handlers.
    virtual void Quit();
    // Starts the thread named after the looper at level 10 and returns its
    // handle; nothing (and 0) when the looper already has a thread or the
    // thread cannot be started.
    virtual pthread_t Run();
    // False while quitting or while the lock is reserved to another thread;
    // otherwise takes the looper's lock (re-entrant) and returns true.
    virtual bool Lock();
    // Pairs only with a Lock() that returned true; nothing while quitting.
    virtual void Unlock();
    virtual void AllowLockingForOneThread(pthread_t thread);
    // Runs the message through the reply handler, callback, target context
    // or registered handlers; true only when it quit the looper, which may
    // then no longer exist.
    virtual bool DispatchMessage(PMessage* message);

    // Posting queues a heap copy of the message and wakes the loop; the
    // caller keeps its own message. 0, or P_BAD_VALUE for a null message.
    int PostMessage(PMessage* message);
    int PostMessage(PMessage& message);
    int PostMessage(int code);
    // A new message with that code whose target is ctx (when not null).
    int PostMessage(unsigned code, Context* ctx);
    // Makes ctx the target of the caller's message when it has neither a
    // target nor a callback, then posts it.
    int PostMessage(PMessage* message, Context* ctx);
    // A new 'temp' message whose reply handler is fn.
    int PostMessage(message_reply_handler fn);
    // Sets the caller's message's reply handler to fn and its cookie to
    // null, then posts it.
    int PostMessage(PMessage* message, message_reply_handler fn);
    // Runs fn once on the looper's thread (an 'LMBD' message). A message that
    // is dropped before it runs frees fn without running it.
    int PostLambda(std::function<void()> fn);
    // A message built by InitMessage.
    int PostMessage(int code, const char* name1, const void* value1, const char* name2 = nullptr,
                    const void* value2 = nullptr, const char* name3 = nullptr,
                    const void* value3 = nullptr, const char* name4 = nullptr,
                    const void* value4 = nullptr, const char* name5 = nullptr,
                    const void* value5 = nullptr, const char* name6 = nullptr,
                    const void* value6 = nullptr, const char* name7 = nullptr,
                    const void* value7 = nullptr);
    // The same with the message's callback and cookie set.
    int PostMessage(int code, message_callback fn, void* cookie, const char* name1 = nullptr,
                    const void* value1 = nullptr, const char* name2 = nullptr,
                    const void* value2 = nullptr, const char* name3 = nullptr,
                    const void* value3 = nullptr, const char* name4 = nullptr,
                    const void* value4 = nullptr, const char* name5 = nullptr,
                    const void* value5 = nullptr, const char* name6 = nullptr,
                    const void* value6 = nullptr, const char* name7 = nullptr,
                    const void* value7 = nullptr);

    // Sets the code, then adds up to seven items; a null name ends the list.
    // The name's prefix gives the type and is cut off: "b:" bool (value not
    // null), "f:" float (read through the value; 0 for null), "i:" and "i32:"
    // int32, "i16:" int16, "i8:" int8 (the pointer's value as a number), "p:"
    // pointer, "s:" string (the value is a zero-terminated text). A name
    // without one of these prefixes adds nothing.
    static void InitMessage(PMessage* message, int code, const char* name1 = nullptr,
                            const void* value1 = nullptr, const char* name2 = nullptr,
                            const void* value2 = nullptr, const char* name3 = nullptr,
                            const void* value3 = nullptr, const char* name4 = nullptr,
                            const void* value4 = nullptr, const char* name5 = nullptr,
                            const void* value5 = nullptr, const char* name6 = nullptr,
                            const void* value6 = nullptr, const char* name7 = nullptr,
                            const void* value7 = nullptr);

    // Whether a queued message has that code.
    bool HasMessageInQueue(unsigned code);

    // Registers a handler at the front of the list (it runs before the older
    // ones); nothing when the same code, function and cookie are registered.
    void AddMessageHandler(unsigned code, handler_function fn, void* cookie);
    // Removes the first handler with the same three values: 0, or -1 when
    // there is none.
    int RemoveMessageHandler(unsigned code, handler_function fn, void* cookie);
    // The answer of the first '_QRQ' handler with a function, asked with a
    // new '_QRQ' message; true without one.
    bool QuitRequested();

    // Reference count, 1 at construction; Release quits the looper when it
    // reaches 0 and returns whether it did.
    void Acquire();
    bool Release();

    const char* Name() const { return m_name; }
    // Up to 63 characters; null empties the name. Call before Run: the
    // thread is named once, when it starts.
    void SetName(const char* name);
    void SetUserData(void* data) { m_userData = data; }
    void* UserData() const { return m_userData; }
    // The lock taken around every dispatch.
    PLocker* Locker() { return &m_looperLock; }
    // The loop's thread, 0 before Run.
    pthread_t Thread() const { return m_threadId.load(); }

protected:
    // Stops a loop that was never quit and waits for its thread (unless
    // called on it). Derived destructors call it first, so that no dispatch
    // runs while their members go.
    void StopLoop();

private:
    struct Semaphore
    {
        std::mutex mutex;
        std::condition_variable condition;
        int32_t count = 0;
        bool signalled = false;
    };

    static int looper_thread(void* argument);
    int Enqueue(int32_t tag, void* data, int32_t size);
    void Signal();
    void Wait();
    // Frees every queued entry and what it holds; the caller holds the queue
    // lock.
    void FreeEntries_NoLock();
    static void FreeEntry(looper_data* entry);

    char m_name[kNameCapacity] = {};
    Semaphore m_semaphore;
    TList<looper_data*> m_queue;
    PLocker m_queueLock;
    PLocker m_looperLock;
    PThread* m_thread = nullptr;
    std::atomic<pthread_t> m_threadId{0};
    std::atomic<bool> m_quitting{false};
    bool m_hasThread = false;
    void* m_userData = nullptr;
    // Newest first. Guarded by m_handlerMutex, which is never held while a
    // handler runs, so handlers may add and remove handlers.
    TList<message_handler_info*> m_handlers;
    std::mutex m_handlerMutex;
    std::atomic<int32_t> m_referenceCount{1};
};
