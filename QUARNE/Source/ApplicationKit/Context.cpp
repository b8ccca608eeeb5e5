/*
 * Implements one node in a tree of named contexts, each with a preferences message, event
 * subscriptions and, when needed, a looper that runs its messages on another thread. Preferences
 * travel along the tree: a constructor loads its own from the parent's message under its name, and
 * GetState and the destructor store them back the same way. Messages go straight to
 * MessageReceived or through the looper, which re-enters at messagehandler_stub. Events become a
 * colon-separated name that is looked up among the subscriptions, and the handler found is called.
 * One mutex covers creation of the looper and another the event lists; the tree and preferences
 * methods take neither.
 */
#include "Context.h"

#include "PBuffer.h"
#include "PLooper.h"
#include "PPoint.h"
#include "PRect.h"
#include "PSystemTime.h"
#include "PThread.h"
#include "UtilityErrors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Deeper trees than this are not searched: a child list that was made to
// contain an ancestor must not recurse for ever.
constexpr int kMaxSearchDepth = 256;

// Appended to a context's name to form the key of its shared preferences in the parent, so "mixer"
// uses "mixer_shared".
constexpr const char* kSharedSuffix = "_shared";

// Truncates rather than overflows: "hello" with outSize 4 becomes "hel" plus the terminator. A
// null text gives an empty string, and a null or zero-sized out is left alone.
void CopyBounded(char* out, int outSize, const char* text)
{
    if (out == nullptr || outSize <= 0)
        return;
    std::strncpy(out, text != nullptr ? text : "", static_cast<size_t>(outSize - 1));
    // strncpy writes no terminator when the text fills the space, so the last byte is set in every
    // case.
    out[outSize - 1] = 0;
}

// The copy comes from malloc, so its owner must release it with free, not delete. The text must
// not be null; a failed allocation returns null.
char* CopyText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// "context:objname:name", or "context:name" without an object name.
std::string QualifiedEventName(const PString& context, const char* objname, const char* name)
{
    std::string text = context.String();
    text += ':';
    if (objname != nullptr)
    {
        text += objname;
        text += ':';
    }
    // A null name still leaves the separator in place: context "mixer" with object "slider" gives
    // "mixer:slider:".
    text += name != nullptr ? name : "";
    return text;
}

std::string SharedName(const PString& name)
{
    return std::string(name.String()) + kSharedSuffix;
}

} // namespace

// ---- Construction and destruction ----

Context::Context(Context* parent, const char* name, bool withLooper, int priority)
    : m_parent(parent), m_priority(priority), m_name(name)
{
    if (withLooper)
        EnsureLooper();
    if (parent != nullptr)
    {
        // AddChild sorts by m_priority, so the priority has to be set before this call; the
        // initializer list does that.
        parent->AddChild(this);
        // Loads what an earlier context of the same name stored in the parent, the counterpart of
        // the SetMessage call in the destructor.
        parent->Preferences()->FindMessage(m_name.String(), Preferences(), 0);
        // Only the bindings of Object itself exist yet; subclasses read
        // theirs once their members are constructed.
        ReadPreferences(Preferences());
    }
}

// The order of the steps matters: the looper stops first, children write into this context's
// preferences next, and only then is the finished message copied to the parent.
Context::~Context()
{
    // First, so that no message reaches the context while it is taken apart.
    QuitLooper();
    // Children that are deleted here store their preferences into this context, so this must come
    // before its own message goes up to the parent.
    CloseAllChildren();
    // During destruction a virtual call cannot reach a subclass's override any more; the qualified
    // name makes that plain. Subclasses that need a last update must do it in their own
    // destructor.
    Context::UpdatePreferences();
    if (m_parent != nullptr)
    {
        // With m_inhibitWriting set, the parent keeps whatever it already had under this name.
        if (!m_inhibitWriting)
            m_parent->Preferences()->SetMessage(m_name.String(), Preferences());
        m_parent->RemoveChild(this);
    }
    // These strings were allocated with malloc in CopyText, hence free. Pointers handed out by
    // RegisterEvent end their life here.
    for (char* text : m_registeredEvents)
        std::free(text);
    m_registeredEvents.MakeEmpty();
}

// The exchange gives the pointer to exactly one caller, so a second call, such as the one in the
// destructor after an explicit quit, finds null and returns. A later EnsureLooper would build a
// new looper.
void Context::QuitLooper()
{
    PLooper* looper = m_looper.exchange(nullptr, std::memory_order_acq_rel);
    if (looper == nullptr)
        return;
    // Quit deletes every looper but the one named "APP"; a context of that
    // name still owns its looper.
    const bool survivesQuit = std::strcmp(looper->Name(), PLooper::kSurvivingName) == 0;
    // Both this and the name test must be made before Quit, since the looper may no longer exist
    // afterwards.
    const bool onLooperThread = pthread_equal(looper->Thread(), PThread::FindCurrent()) != 0;
    looper->Quit();
    // When called from the looper's own thread, the object is still in use further up the stack,
    // so it is not deleted here.
    if (survivesQuit && !onLooperThread)
        delete looper;
}

// ---- Virtual operations ----

void Context::GetState(PMessage* out)
{
    // Children go first because each one with a parent stores its message into that parent's
    // preferences; this context's message must contain them before it is copied further up.
    // Children that inhibit writing are skipped with their whole subtree.
    for (Context* child : m_children)
    {
        if (child != nullptr && !child->m_inhibitWriting)
            child->GetState(out);
    }
    UpdatePreferences();
    PMessage* active = Preferences();
    WritePreferences(active);
    // Only a context without a parent fills out; one with a parent passes its state upwards
    // instead. The comparison with active avoids assigning the message to itself.
    if (m_parent != nullptr)
        m_parent->Preferences()->SetMessage(m_name.String(), active);
    else if (out != nullptr && out != active)
        *out = *active;
}

// Empty hook for subclasses: GetState calls it just before WritePreferences, so that values held
// in members can be put into the preferences.
void Context::UpdatePreferences() {}

bool Context::MessageReceived(PMessage* message)
{
    // A subclass that overrides this method bypasses the hook unless it calls this version.
    if (m_messageHook == nullptr)
        return false;
    return m_messageHook(this, message);
}

// ---- Reference count ----

void Context::Acquire()
{
    // Relaxed order is enough for an increment, because the caller must already hold a reference
    // that keeps the object alive.
    m_referenceCount.fetch_add(1, std::memory_order_relaxed);
}

bool Context::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire and release order makes other threads' earlier writes visible before the delete.
    // After a true result the caller must not touch the context.
    if (m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    delete this;
    return true;
}

// ---- The tree ----

void Context::AddChild(Context* child)
{
    if (child == nullptr)
        return;
    // Refuses to add the context itself or one of its ancestors, which would close a loop in the
    // tree. The refusal is silent. The child's m_parent is not changed here; the constructor sets
    // it.
    for (const Context* ancestor = this; ancestor != nullptr; ancestor = ancestor->m_parent)
    {
        if (ancestor == child)
            return;
    }
    m_children.AddItem(child);
    // Highest priority first: 5, 20 and 10 are kept as 20, 10, 5. Searches and GetState therefore
    // visit high priorities first, while CloseAllChildren works from the end and closes the lowest
    // first.
    m_children.Sort([](const Context* a, const Context* b)
                    { return a->m_priority > b->m_priority; });
}

void Context::RemoveChild(Context* child)
{
    m_children.RemoveItem(child);
}

// Empties the list from the end. Each child leaves the list before it is deleted, so the
// RemoveChild call in its destructor does not disturb this loop.
void Context::CloseAllChildren()
{
    while (m_children.CountItems() > 0)
    {
        Context* child = m_children.RemoveItem(m_children.CountItems() - 1);
        if (child == nullptr)
            continue;
        // The subtree is closed even when the child itself survives, so a detached child keeps no
        // children of its own.
        child->CloseAllChildren();
        // Only children at or above kOwnedPriority give up a reference here, as the count is not
        // touched when the first test fails. An owned child with a count of 2 drops to 1, lives on
        // and is detached below.
        if (child->m_priority >= kOwnedPriority &&
            child->m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            // Its destructor still stores its preferences into this context.
            delete child;
            continue;
        }
        // A child that lives on has left the tree; it must never write into
        // a parent that may be gone by the time it is destroyed.
        child->m_parent = nullptr;
    }
}

// Depth-first search in which a child's whole subtree is tried before its next sibling. A
// grandchild under a high-priority child therefore wins over a direct child of lower priority with
// the same name. Direct children have depth 0, and found is written only on a match.
bool Context::FindChild(const char* name, Context** found, int depth) const
{
    if (depth >= kMaxSearchDepth)
        return false;
    for (Context* child : m_children)
    {
        if (child == nullptr)
            continue;
        if (std::strcmp(child->m_name.String(), name) == 0)
        {
            if (found != nullptr)
                *found = child;
            return true;
        }
        if (child->FindChild(name, found, depth + 1))
            return true;
    }
    return false;
}

bool Context::HasChild(const char* name, Context** found) const
{
    return FindChild(name != nullptr ? name : "", found, 0);
}

Context* Context::FindContext(const char* name) const
{
    Context* found = nullptr;
    return HasChild(name, &found) ? found : nullptr;
}

Context* Context::FindRoot()
{
    Context* root = this;
    while (root->m_parent != nullptr)
        root = root->m_parent;
    return root;
}

// ---- Preferences ----

PMessage* Context::Preferences()
{
    // The external message is used only when the flag and the pointer are both set. Setters and
    // getters go through this choice, so switching it redirects them all at once.
    if (m_useExternalPreferences && m_externalPreferences != nullptr)
        return m_externalPreferences;
    return &m_preferences;
}

void Context::SetString(const char* name, const char* text)
{
    Preferences()->SetString(name, text);
}

void Context::SetInt32(const char* name, int value)
{
    Preferences()->SetInt32(name, value);
}

void Context::SetInt64(const char* name, long long value)
{
    Preferences()->SetInt64(name, value);
}

void Context::SetFloat(const char* name, float value)
{
    Preferences()->SetFloat(name, value);
}

// Removing the name first keeps a single value under it, which is the one that index 0 finds. The
// int is narrowed to 16 bits: 70000 is stored as 4464.
void Context::SetInt16(const char* name, int value)
{
    PMessage* message = Preferences();
    message->RemoveName(name);
    message->AddInt16(name, static_cast<short>(value));
}

// Narrowed to 8 bits, so 200 is stored as -56.
void Context::SetInt8(const char* name, int value)
{
    PMessage* message = Preferences();
    message->RemoveName(name);
    message->AddInt8(name, static_cast<int8_t>(value));
}

void Context::SetUInt8(const char* name, unsigned char value)
{
    PMessage* message = Preferences();
    message->RemoveName(name);
    message->AddUInt8(name, value);
}

void Context::SetRect(const char* name, const PRect& rect)
{
    PMessage* message = Preferences();
    message->RemoveName(name);
    message->AddRect(name, rect);
}

void Context::SetPoint(const char* name, const PPoint& point)
{
    PMessage* message = Preferences();
    message->RemoveName(name);
    message->AddPoint(name, point);
}

void Context::SetMessage(const char* name, const PMessage* message)
{
    // The message's own setter copies first: message may be one of the
    // items it removes.
    Preferences()->SetMessage(name, message);
}

// A null buffer just deletes the entry. Otherwise only the written part of the buffer is stored,
// not its full capacity.
void Context::SetBuffer(const char* name, const PBuffer* buffer)
{
    PMessage* message = Preferences();
    message->RemoveName(name);
    if (buffer == nullptr)
        return;
    message->AddData(name, kTypeBuffer, buffer->Data(),
                     static_cast<unsigned int>(buffer->WrittenSize()));
}

const char* Context::GetString(const char* name, const char* defaultText)
{
    return Preferences()->GetString(name, defaultText);
}

int Context::GetInt32(const char* name, int defaultValue)
{
    return Preferences()->GetInt32(name, defaultValue);
}

long long Context::GetInt64(const char* name, long long defaultValue)
{
    return Preferences()->GetInt64(name, defaultValue);
}

float Context::GetFloat(const char* name, float defaultValue)
{
    return Preferences()->GetFloat(name, defaultValue);
}

// A read can write: when the name is missing, the default is stored in the preferences, so it is
// saved with the state and later reads find it even if they pass another default. The Int8, UInt8,
// Rect and Point getters follow the same pattern.
short Context::GetInt16(const char* name, short defaultValue)
{
    short value = 0;
    if (Preferences()->FindInt16(name, &value, 0) == 0)
        return value;
    SetInt16(name, defaultValue);
    return defaultValue;
}

signed char Context::GetInt8(const char* name, signed char defaultValue)
{
    int8_t value = 0;
    if (Preferences()->FindInt8(name, &value, 0) == 0)
        return value;
    SetInt8(name, defaultValue);
    return defaultValue;
}

unsigned char Context::GetUInt8(const char* name, unsigned char defaultValue)
{
    uint8_t value = 0;
    if (Preferences()->FindUInt8(name, &value) == 0)
        return value;
    SetUInt8(name, defaultValue);
    return defaultValue;
}

PRect Context::GetRect(const char* name, const PRect& defaultValue)
{
    PRect value;
    if (Preferences()->FindRect(name, &value, 0) == 0)
        return value;
    SetRect(name, defaultValue);
    return defaultValue;
}

PPoint Context::GetPoint(const char* name, const PPoint& defaultValue)
{
    PPoint value;
    if (Preferences()->FindPoint(name, &value, 0) == 0)
        return value;
    SetPoint(name, defaultValue);
    return defaultValue;
}

int32_t Context::GetMessage(const char* name, PMessage* out)
{
    if (out == nullptr)
        return P_BAD_VALUE;
    // Emptied before the search, so that no earlier content of out can be mistaken for a result
    // when the name is missing.
    out->MakeEmpty();
    return Preferences()->FindMessage(name, out, 0);
}

int32_t Context::GetBuffer(const char* name, PBuffer* out)
{
    if (out == nullptr)
        return P_BAD_VALUE;
    // FindBuffer reuses a large enough storage, replaces a smaller one by
    // one of exactly the item's size, and empties out for an empty item.
    return Preferences()->FindBuffer(name, *out, 0);
}

// Fills out from the parent's preferences. Changes made to out reach the parent only through
// UnlockSharedPreferences. Without a parent, both calls do nothing.
void Context::LockSharedPreferences(PMessage* out)
{
    if (m_parent == nullptr || out == nullptr)
        return;
    m_parent->Preferences()->FindMessage(SharedName(m_name).c_str(), out, 0);
}

void Context::UnlockSharedPreferences(PMessage* in)
{
    if (m_parent == nullptr || in == nullptr)
        return;
    m_parent->Preferences()->SetMessage(SharedName(m_name).c_str(), in);
}

// ---- Messages ----

PLooper* Context::EnsureLooper()
{
    // Fast path without the mutex. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees a fully set up looper.
    PLooper* looper = m_looper.load(std::memory_order_acquire);
    if (looper != nullptr)
        return looper;
    std::lock_guard<std::mutex> guard(m_looperMutex);
    // Checked again under the mutex, because another thread may have created the looper while this
    // one waited.
    looper = m_looper.load(std::memory_order_acquire);
    if (looper != nullptr)
        return looper;
    looper = new PLooper(m_name.String());
    // The handler is added before Run so that the looper never runs without it, and the pointer is
    // published last.
    looper->AddMessageHandler(PLooper::kAnyCode, messagehandler_stub, this);
    looper->Run();
    m_looper.store(looper, std::memory_order_release);
    return looper;
}

// Three paths: with a looper the message is posted as it is, and async and the wait are ignored;
// without one, a synchronous call runs MessageReceived on the calling thread and returns its
// result; an asynchronous one creates the looper and posts a wrapped message.
bool Context::SendMessage(PMessage* message, bool async, int waitMicroseconds)
{
    if (message == nullptr)
        return false;
    if (PLooper* looper = Looper())
    {
        looper->PostMessage(message);
        return true;
    }
    if (!async)
        return MessageReceived(message);
    PLooper* looper = EnsureLooper();
    message->AddPointer("sending_context", this);
    // The real code must be saved before what is overwritten with kSendMessageCode;
    // HandleSendMessage puts it back. The caller's own message is modified by this.
    message->AddInt32("original_what", static_cast<int>(message->what));
    message->AddInt32("wait", waitMicroseconds);
    message->what = kSendMessageCode;
    looper->PostMessage(message);
    // False here means that no handler result is available yet, not that the message was dropped.
    return false;
}

bool Context::SendMessage(unsigned int what, bool async, int waitMicroseconds)
{
    PMessage message(what);
    return SendMessage(&message, async, waitMicroseconds);
}

namespace
{

// Undoes the wrapping done by SendMessage, so that MessageReceived sees the sender's code. The
// extra items, such as "wait", remain in the message.
void HandleSendMessage(Context* context, PMessage* message)
{
    message->what = static_cast<uint32_t>(message->FindInt32("original_what", 0));
    const int wait = message->FindInt32("wait", 0);
    // A wait of zero or less, or of kMaxWait and above, is skipped and the message is delivered at
    // once. The sleep blocks the looper's thread, so messages queued behind this one are delayed
    // too.
    if (wait > 0 && wait < Context::kMaxWait)
        p_snooze(wait);
    context->MessageReceived(message);
}

// Turns a missing item into null, which is how the null name or objname that FireEventAsync left
// out is restored.
const char* OptionalString(const PMessage* message, const char* name)
{
    const char* text = nullptr;
    return message->FindString(name, &text, 0) == 0 ? text : nullptr;
}

} // namespace

void Context::HandleEvent(Context* context, PMessage* message)
{
    context->DeliverEvent(OptionalString(message, "name"), OptionalString(message, "objname"),
                          message->FindPointer("object", 0), message->FindInt32("state", 0),
                          message->FindMessage("data", 0));
}

// The context named by "sending_context" is always the looper's own: a
// pointer found in a message is compared, never followed, so a message that
// did not come from this context cannot make the looper call into memory.
bool Context::messagehandler_stub(void* cookie, PMessage* message)
{
    auto* context = static_cast<Context*>(cookie);
    void* sender = nullptr;
    // Messages without a sender, such as those SendMessage posts unwrapped to an existing looper,
    // go to MessageReceived with their code unchanged.
    if (message->FindPointer("sending_context", &sender, 0) != 0 || sender == nullptr)
        return context != nullptr ? context->MessageReceived(message) : false;
    if (context == nullptr)
        return true;
    if (message->what == kSendMessageCode)
        HandleSendMessage(context, message);
    else if (message->what == kEventCode)
        HandleEvent(context, message);
    // The context may have been released by its handler: touch nothing.
    return true;
}

// Stricter than messagehandler_stub: a message without a sender, or with one other than the
// cookie, is dropped. It reports true in every case.
bool Context::contextlooper_messagehandler(void* cookie, PMessage* message)
{
    auto* context = static_cast<Context*>(cookie);
    void* sender = nullptr;
    if (context == nullptr || message->FindPointer("sending_context", &sender, 0) != 0 ||
        sender != context)
        return true;
    if (message->what == kSendMessageCode)
        HandleSendMessage(context, message);
    else if (message->what == kEventCode)
        HandleEvent(context, message);
    return true;
}

// ---- Events ----

const char* Context::RegisterEvent(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // A name that is already registered returns the stored pointer, so equal names share one
    // string. It stays valid until UnregisterEvent or the destructor frees it.
    for (char* text : m_registeredEvents)
    {
        if (std::strcmp(text, name) == 0)
            return text;
    }
    char* copy = CopyText(name);
    if (copy == nullptr)
        return nullptr;
    // The count before and after shows whether the list took the item; if it did not, the copy
    // would have no owner and is freed.
    const int before = m_registeredEvents.CountItems();
    m_registeredEvents.AddItem(copy);
    if (m_registeredEvents.CountItems() == before)
    {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

void Context::UnregisterEvent(const char* name)
{
    if (name == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    for (int i = 0; i < m_registeredEvents.CountItems(); i++)
    {
        char* text = m_registeredEvents.ItemAt(i);
        // The argument may be the very pointer RegisterEvent returned: it is not read again once
        // the text is freed.
        if (std::strcmp(text, name) == 0)
        {
            m_registeredEvents.RemoveItem(i);
            std::free(text);
            return;
        }
    }
}

bool Context::GetNthRegisteredEvent(int index, char* out, int outSize) const
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    const char* text = m_registeredEvents.ItemAt(index);
    if (text == nullptr)
        return false;
    // Copied while the mutex is held, since another thread could free the stored text as soon as
    // it is released.
    CopyBounded(out, outSize, text);
    return true;
}

// Names longer than the capacity are cut, and a null name is stored as an empty one. Duplicates
// are kept; lookups then use the earlier one, and UnsubscribeEvent removes one entry per call.
void Context::SubscribeEvent(const char* name, context_event_handler handler, void* cookie)
{
    auto* subscription = new SubscribedEvent;
    CopyBounded(subscription->name, SubscribedEvent::kNameCapacity, name);
    subscription->handler = handler;
    subscription->cookie = cookie;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    const int before = m_subscriptions.CountItems();
    m_subscriptions.AddItem(subscription);
    if (m_subscriptions.CountItems() == before)
        delete subscription;
}

void Context::UnsubscribeEvent(const char* name)
{
    if (name == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    for (int i = 0; i < m_subscriptions.CountItems(); i++)
    {
        if (std::strcmp(m_subscriptions.ItemAt(i)->name, name) == 0)
        {
            m_subscriptions.RemoveItem(i);
            return;
        }
    }
}

bool Context::GetNthSubscribedEvent(int index, char* out, int outSize) const
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    const SubscribedEvent* subscription = m_subscriptions.ItemAt(index);
    if (subscription == nullptr)
        return false;
    CopyBounded(out, outSize, subscription->name);
    return true;
}

// Each test is tried on every subscription before the next test: an exact
// name beats any pattern further up the list.
bool Context::IsSubscribedToEvent(const char* event, context_event_handler* outHandler,
                                  void** outCookie, char* outName, int outNameSize) const
{
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(m_eventMutex);

    // Splits off the part after the last colon, so that a subscription need not name the context.
    // For "mixer:slider:value/3" the tail is "value/3", and the slash is searched for only within
    // it.
    const char* lastColon = std::strrchr(event, ':');
    const bool qualified = lastColon != nullptr;
    const char* tail = qualified ? lastColon + 1 : event;
    const char* slash = std::strrchr(tail, '/');

    // Fills the outputs the caller asked for and returns true, so that each test below can return
    // its result directly.
    auto match = [&](const SubscribedEvent* subscription, const char* text)
    {
        if (outHandler != nullptr)
            *outHandler = subscription->handler;
        if (outCookie != nullptr)
            *outCookie = subscription->cookie;
        if (outName != nullptr)
            CopyBounded(outName, outNameSize, text);
        return true;
    };

    for (const SubscribedEvent* subscription : m_subscriptions)
    {
        if (std::strcmp(subscription->name, event) == 0)
            return match(subscription, event);
        if (qualified && std::strcmp(subscription->name, tail) == 0)
            return match(subscription, tail);
    }

    if (slash != nullptr)
    {
        const size_t eventPrefix = static_cast<size_t>(slash - event);
        const size_t tailPrefix = static_cast<size_t>(slash - tail);
        for (const SubscribedEvent* subscription : m_subscriptions)
        {
            if (std::strncmp(subscription->name, event, eventPrefix) == 0)
                return match(subscription, event);
            if (qualified && std::strncmp(subscription->name, tail, tailPrefix) == 0)
                return match(subscription, subscription->name);
        }
        // An event with a slash ends here; the loop below is only for events without one.
        return false;
    }

    for (const SubscribedEvent* subscription : m_subscriptions)
    {
        const char* firstSlash = std::strchr(subscription->name, '/');
        if (firstSlash == nullptr)
            continue;
        const size_t prefix = static_cast<size_t>(firstSlash - subscription->name);
        if (std::strncmp(subscription->name, event, prefix) == 0)
            return match(subscription, event);
        if (qualified && std::strncmp(subscription->name, tail, prefix) == 0)
            return match(subscription, tail);
    }
    return false;
}

void Context::DeliverEvent(const char* name, const char* objname, void* object, int state,
                           PMessage* data)
{
    // At most one handler runs per event, the one from the first match. A match whose handler is
    // null ends the delivery; no other subscription is tried.
    const std::string event = QualifiedEventName(m_name, objname, name);
    context_event_handler handler = nullptr;
    void* cookie = nullptr;
    // The lock is released before the handler runs, so that it may
    // subscribe and unsubscribe.
    if (IsSubscribedToEvent(event.c_str(), &handler, &cookie, nullptr) && handler != nullptr)
        handler(cookie, this, object, state, data);
}

// Runs the handler on the calling thread and returns after it has finished.
void Context::FireEvent(const char* name, const char* objname, void* object, int state,
                        PMessage* data, bool)
{
    DeliverEvent(name, objname, object, state, data);
}

// The handler runs later on the looper's thread, which is created if needed. The object travels as
// a bare pointer, so the caller must keep it alive until the handler has run.
void Context::FireEventAsync(const char* name, const char* objname, void* object, int state,
                             PMessage* data, bool self)
{
    PLooper* looper = EnsureLooper();
    PMessage event(kEventCode);
    event.AddPointer("sending_context", this);
    // Null strings are left out rather than stored as empty ones, so that HandleEvent can pass
    // null on and the qualified name comes out the same as with FireEvent.
    if (name != nullptr)
        event.AddString("name", name);
    if (objname != nullptr)
        event.AddString("objname", objname);
    event.AddPointer("object", object);
    event.AddInt32("state", state);
    if (data != nullptr)
        event.AddMessage("data", data);
    if (self)
        event.AddPointer("self", this);
    looper->PostMessage(&event);
}
