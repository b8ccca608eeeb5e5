#pragma once
// Context: a named node of the context tree. It bundles a place in the tree
// (parent, children ordered by priority, look-up by name), a preference
// message of its own that is stored in the parent's message under the
// context's name, delivery of messages (at once on the caller's thread, or
// through a looper of its own created on demand) and an event vocabulary.
//
// The tree, the preference messages and the bindings belong to the thread that
// owns the contexts (the editor's thread). Any thread may call SendMessage on a
// context that has a looper; MessageReceived then runs on the looper's thread.
#include "Object.h"
#include "PMessage.h"
#include "PString.h"
#include "TList.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class Context;
class PApplication;
class PLooper;
class PPoint;
class PRect;

// Called by the base MessageReceived; true when the message was handled.
using context_message_hook = bool (*)(Context* context, PMessage* message);
using context_event_handler = void (*)(void* cookie, Context* context, void* object, int state,
                                       PMessage* data);

// One event subscription.
struct SubscribedEvent
{
    static constexpr int kNameCapacity = 64; // 63 characters and the zero

    char name[kNameCapacity] = {};
    context_event_handler handler = nullptr;
    void* cookie = nullptr;
};

class Context : public Object
{
public:
    // A message handed to the context's looper by an asynchronous SendMessage.
    static constexpr uint32_t kSendMessageCode = 0x4D737367; // 'Mssg'
    // An event posted by FireEventAsync.
    static constexpr uint32_t kEventCode = 0x45766E74; // 'Evnt'
    static constexpr int kDefaultPriority = 50;
    // CloseAllChildren releases children of this priority or more; lower
    // ones belong to whoever made them and are only detached.
    static constexpr int kOwnedPriority = 10;
    // Waits of an asynchronous SendMessage outside 1 .. kMaxWait - 1
    // microseconds are not applied.
    static constexpr int kMaxWait = 5000000;

    // A child of parent (null for a root), listed among the parent's
    // children by priority; it starts with a copy of the parent's nested
    // message of its name. withLooper starts a looper of its own at once.
    Context(Context* parent, const char* name, bool withLooper = false,
            int priority = kDefaultPriority);
    // Closes the children, stores the preference message into the parent
    // (unless writing is inhibited), leaves the parent and quits the looper.
    ~Context() override;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- Virtual operations (after Object's Flatten and Unflatten) ----
    // Brings the bindings of the subtree into the preference messages; a
    // root without external preferences also copies its message into out.
    virtual void GetState(PMessage* out);
    // Subclasses store values into their preference message here.
    virtual void UpdatePreferences();
    // The base calls the message hook; false without one.
    virtual bool MessageReceived(PMessage* message);

    // ---- Reference count ----
    // 1 after construction. Whoever drops the last reference deletes the
    // context.
    void Acquire();
    // True when this call deleted the context.
    bool Release();
    int32_t ReferenceCount() const { return m_referenceCount.load(); }

    // ---- The tree ----
    // Appends and re-sorts (stable, descending priority). Does not set the
    // child's parent. Null, the context itself and its ancestors are refused.
    void AddChild(Context* child);
    // Removes the first occurrence; nothing else changes.
    void RemoveChild(Context* child);
    // Takes the children out, last first: those of priority kOwnedPriority or
    // more lose a reference (deleted at 0), the others are only detached.
    void CloseAllChildren();
    // Depth-first search of the descendants in list order (never the context
    // itself).
    bool HasChild(const char* name, Context** found) const;
    Context* FindContext(const char* name) const;
    Context* FindRoot();
    Context* Parent() const { return m_parent; }
    int CountChildren() const { return m_children.CountItems(); }
    Context* ChildAt(int index) const { return m_children.ItemAt(index); }

    const PString& Name() const { return m_name; }
    // Also the key under which the preference message is stored from now on.
    // The looper keeps the name it was started with.
    void SetName(const char* name) { m_name = name; }
    int Priority() const { return m_priority; }

    // The application of a root, reached by descendants through FindRoot().
    PApplication* Application() const { return m_application; }
    void SetApplication(PApplication* application) { m_application = application; }

    void SetMessageHook(context_message_hook hook) { m_messageHook = hook; }

    // ---- Preferences, all on the active message ----
    // The external message when one is set and in use, else the own one.
    PMessage* Preferences();
    // A message owned by somebody else that may stand in for the own one.
    void SetExternalPreferences(PMessage* message) { m_externalPreferences = message; }
    void UseExternalPreferences(bool use) { m_useExternalPreferences = use; }

    void SetString(const char* name, const char* text);
    void SetInt32(const char* name, int value);
    void SetInt64(const char* name, long long value);
    void SetFloat(const char* name, float value);
    // Each replaces every item of the name by one typed item.
    void SetInt16(const char* name, int value);
    void SetInt8(const char* name, int value);
    void SetUInt8(const char* name, unsigned char value);
    void SetRect(const char* name, const PRect& rect);
    void SetPoint(const char* name, const PPoint& point);
    void SetMessage(const char* name, const PMessage* message);
    // A raw 'PBUF' item of the bytes up to the buffer's cursor; a null buffer
    // only removes the name.
    void SetBuffer(const char* name, const PBuffer* buffer);

    // The stored value, else the default, which is then stored under the
    // name (a null default text is not stored, and null is returned).
    const char* GetString(const char* name, const char* defaultText);
    int GetInt32(const char* name, int defaultValue);
    long long GetInt64(const char* name, long long defaultValue);
    float GetFloat(const char* name, float defaultValue);
    short GetInt16(const char* name, short defaultValue);
    signed char GetInt8(const char* name, signed char defaultValue);
    unsigned char GetUInt8(const char* name, unsigned char defaultValue);
    PRect GetRect(const char* name, const PRect& defaultValue);
    PPoint GetPoint(const char* name, const PPoint& defaultValue);
    // Empties out, then copies the nested message into it: 0, or -1.
    int32_t GetMessage(const char* name, PMessage* out);
    // The bytes of the raw 'PBUF' item at the start of out's storage, the
    // cursor after them: 0, or -1 (out untouched) when there is none.
    int32_t GetBuffer(const char* name, PBuffer* out);

    // The read-modify-write pair on the parent's nested message named after
    // this context plus "_shared", which all same-named children share. No
    // lock is taken; on a root both do nothing.
    void LockSharedPreferences(PMessage* out);
    void UnlockSharedPreferences(PMessage* in);
    void InhibitWritingPreferences(bool inhibit) { m_inhibitWriting = inhibit; }
    bool IsWritingInhibited() const { return m_inhibitWriting; }

    // ---- Messages ----
    // With a looper: posts a copy and returns true (the wait is not applied).
    // Without one and not async: MessageReceived on this thread. Async without
    // a looper: creates it, turns the caller's message into a 'Mssg' carrying
    // the original code and the wait, posts it and returns false.
    bool SendMessage(PMessage* message, bool async = false, int waitMicroseconds = 0);
    bool SendMessage(unsigned int what, bool async = false, int waitMicroseconds = 0);
    // Null until a looper is needed.
    PLooper* Looper() const { return m_looper.load(std::memory_order_acquire); }

    // ---- Events ----
    // The stored name equal to name, else a new owned copy of it.
    const char* RegisterEvent(const char* name);
    void UnregisterEvent(const char* name);
    // Copies at most outSize - 1 bytes and a zero into out (when not null).
    bool GetNthRegisteredEvent(int index, char* out,
                               int outSize = SubscribedEvent::kNameCapacity) const;
    // Names are cut to 63 characters; duplicates are allowed.
    void SubscribeEvent(const char* name, context_event_handler handler, void* cookie);
    void UnsubscribeEvent(const char* name);
    bool GetNthSubscribedEvent(int index, char* out,
                               int outSize = SubscribedEvent::kNameCapacity) const;
    // The matcher of event names against subscriptions. On a match stores the
    // handler, cookie and matched text into the non-null outs.
    bool IsSubscribedToEvent(const char* event, context_event_handler* outHandler, void** outCookie,
                             char* outName, int outNameSize = SubscribedEvent::kNameCapacity) const;
    // Forms the qualified name "context:objname:name" (or "context:name") and
    // calls the handler of this context's matching subscription, if any, on
    // this thread.
    void FireEvent(const char* name, const char* objname, void* object, int state, PMessage* data,
                   bool self);
    // The same, delivered on the context's looper (created when needed).
    void FireEventAsync(const char* name, const char* objname, void* object, int state,
                        PMessage* data, bool self);

    // The handler every context installs on its own looper (cookie: the
    // context).
    static bool messagehandler_stub(void* cookie, PMessage* message);
    // Handles only 'Mssg' and 'Evnt' messages of the cookie's own context;
    // installed by no operation.
    static bool contextlooper_messagehandler(void* cookie, PMessage* message);

protected:
    // Stops delivery through the looper and deletes it. A derived class that
    // overrides MessageReceived calls it first in its destructor, so that no
    // message reaches a half-destroyed object.
    void QuitLooper();

    context_message_hook m_messageHook = nullptr;

private:
    PLooper* EnsureLooper();
    // The qualified event name, and delivery to this context's subscription.
    void DeliverEvent(const char* name, const char* objname, void* object, int state,
                      PMessage* data);
    static void HandleEvent(Context* context, PMessage* message);
    bool FindChild(const char* name, Context** found, int depth) const;

    std::atomic<int32_t> m_referenceCount{1};
    // Guards the event names and subscriptions, which a looper's thread reads
    // while delivering asynchronous events. Never held while a handler runs.
    mutable std::mutex m_eventMutex;
    TList<char*> m_registeredEvents;
    TObjectList<SubscribedEvent*> m_subscriptions;
    Context* m_parent = nullptr;
    PMessage m_preferences;
    PMessage* m_externalPreferences = nullptr;
    int32_t m_priority = kDefaultPriority;
    bool m_useExternalPreferences = false;
    PString m_name;
    // Created at most once; the creation lock keeps two first asynchronous
    // sends from making two.
    std::atomic<PLooper*> m_looper{nullptr};
    std::mutex m_looperMutex;
    TList<Context*> m_children;
    bool m_inhibitWriting = false;
    PApplication* m_application = nullptr;
};
