#include "PlugView.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace plug
{

namespace
{

bool SameUid(const char* a, const vst3::Uid& b)
{
    return std::memcmp(a, b.bytes, 16) == 0;
}

// The host's modifier bits.
constexpr int kHostShift = 1 << 0;
constexpr int kHostAlternate = 1 << 1;
constexpr int kHostCommand = 1 << 2; // the Ctrl key on Linux and Windows
constexpr int kHostControl = 1 << 3; // Ctrl on macOS only

// Window-layer key codes of the host's virtual keys 1 .. 71 (0: none).
constexpr int kFunctionKey1 = 4097;
// clang-format off
constexpr int kVirtualKeys[] = {
    0,                                 // (none)
    8,    9,    0,    13,   8207,      // Back, Tab, Clear, Return, Pause
    27,   32,   12,   4,    1,         // Escape, Space, Next, End, Home
    28,   30,   29,   31,   11,   12,  // Left, Up, Right, Down, Page Up, Page Down
    0,    8205, 13,   8205, 5,    127, // Select, Print, Enter, Snapshot, Insert, Delete
    0,                                 // Help
    '0',  '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9', // keypad digits
    '*',  '+',  ',',  '-',  '.',  '/', // keypad operators
    kFunctionKey1 + 0, kFunctionKey1 + 1, kFunctionKey1 + 2, kFunctionKey1 + 3,
    kFunctionKey1 + 4, kFunctionKey1 + 5, kFunctionKey1 + 6, kFunctionKey1 + 7,
    kFunctionKey1 + 8, kFunctionKey1 + 9, kFunctionKey1 + 10, kFunctionKey1 + 11,
    0,    8206,                        // Num Lock, Scroll Lock
    0,    0,    0,                     // Shift, Control, Alt alone
    '=',  0,                           // Equals, context menu
    0,    0,    0,    0,    0,    0,   // media and volume keys
    kFunctionKey1 + 12, kFunctionKey1 + 13, kFunctionKey1 + 14, // F13 .. F15
    0,    0,    0,    0,               // F16 .. F19
};
// clang-format on
static_assert(std::size(kVirtualKeys) == 72, "virtual keys 0 .. 71");
constexpr int kFirstAsciiVirtualKey = 128;

// The window layer's key code of a host key press: the virtual key when it
// names one, else the character (letters upper case); 0 when the press is
// no key of the window layer (a modifier alone, an unknown key).
int WindowKeyCode(vst3::char16 character, vst3::int16 keyCode)
{
    const int virtualKey = keyCode;
    if (virtualKey > 0 && virtualKey < static_cast<int>(std::size(kVirtualKeys)) &&
        kVirtualKeys[virtualKey] != 0)
        return kVirtualKeys[virtualKey];
    const int c = character;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if ((c >= 0x20 && c <= 0x7F) || c == 8 || c == 9 || c == 13 || c == 27 ||
        (c >= 0xA0 && c <= 0xFF))
        return c;
    // Digits and letters a host sends as virtual keys only.
    if (c == 0 && virtualKey >= kFirstAsciiVirtualKey)
    {
        const int ascii = virtualKey - kFirstAsciiVirtualKey + '0';
        if ((ascii >= '0' && ascii <= '9') || (ascii >= 'A' && ascii <= 'Z'))
            return ascii;
    }
    return 0;
}

int WindowModifiers(vst3::int16 modifiers)
{
    const int m = modifiers;
    return ((m & kHostShift) != 0 ? 1 : 0) | ((m & kHostControl) != 0 ? 2 : 0) |
           ((m & kHostAlternate) != 0 ? 4 : 0) | ((m & kHostCommand) != 0 ? 8 : 0);
}

} // namespace

PlugView::PlugView(vst3::FUnknown* owner, IPlugVST3* plug)
    : m_owner(owner), m_plug(plug), m_client(plug)
{
    if (m_owner != nullptr)
        m_owner->addRef();
}

PlugView::~PlugView()
{
    // A host that releases an attached view without removed() still closes
    // the editor, and the handler must not outlive this object.
    if (m_removalPending.exchange(false) || m_attached.exchange(false))
        FinishRemoval();
    Unregister();
    if (m_frame != nullptr)
        m_plug->SetEditorResizeHandler(nullptr, nullptr);
    if (m_runLoop != nullptr)
        m_runLoop->release();
    if (m_frame != nullptr)
        m_frame->release();
    if (m_owner != nullptr)
        m_owner->release();
}

vst3::tresult PlugView::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr)
        return vst3::kInvalidArgument;
    if (SameUid(iid, vst3::kFUnknownIID) || SameUid(iid, vst3::kIPlugViewIID))
    {
        addRef();
        *obj = static_cast<vst3::IPlugView*>(this);
        return vst3::kResultOk;
    }
    if (SameUid(iid, vst3::kICantivoViewProbeIID))
    {
        addRef();
        *obj = static_cast<vst3::ICantivoViewProbe*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 PlugView::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

vst3::uint32 PlugView::release()
{
    const vst3::uint32 left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

vst3::tresult PlugView::isPlatformTypeSupported(vst3::FIDString type)
{
    if (type != nullptr && std::strcmp(type, vst3::kPlatformTypeX11EmbedWindowID) == 0)
        return vst3::kResultTrue;
    return vst3::kResultFalse;
}

vst3::tresult PlugView::attached(void* parent, vst3::FIDString type)
{
    if (isPlatformTypeSupported(type) != vst3::kResultTrue)
        return vst3::kResultFalse;
    // A removal from another thread not yet done is done first, here on
    // the UI thread.
    if (m_removalPending.exchange(false))
        FinishRemoval();
    if (m_attached || m_runLoop == nullptr)
        return vst3::kResultFalse;
    m_attachThread = pthread_self();
    m_attached = true;
    m_plug->OpenWindow(parent);
    Register();
    return vst3::kResultOk;
}

vst3::tresult PlugView::removed()
{
    if (!m_attached.exchange(false))
        return vst3::kResultFalse;
    if (pthread_equal(pthread_self(), m_attachThread) != 0)
    {
        FinishRemoval();
        return vst3::kResultOk;
    }
    // Another thread: the window and the X connection belong to the UI
    // thread, which may be pumping them right now, and waiting for it could
    // stall both. The removal runs there on the loop's next turn; the view
    // stays alive until it has.
    m_removalPending = true;
    addRef();
    if (!m_plug->PostToEditorThread(&PlugView::PendingRemoval, this))
    {
        // No way to reach the UI thread: refused, the view stays attached.
        m_removalPending = false;
        m_attached = true;
        release();
        return vst3::kResultFalse;
    }
    return vst3::kResultOk;
}

void PlugView::PendingRemoval(void* data)
{
    auto* view = static_cast<PlugView*>(data);
    // A menu or dialog of the view may show, with the window's thread
    // waiting for its answer: closing the window here would wait for that
    // thread for good. They end first (closed unanswered, or a loop asked on
    // our thread itself told to end below us), and the removal runs on a
    // later turn (it keeps its reference). A file panel closes with the
    // editor.
    if (view->m_removalPending.load() && view->m_plug->EndEditorModalLoops() &&
        view->m_plug->PostToEditorThread(&PlugView::PendingRemoval, view))
        return;
    if (view->m_removalPending.exchange(false))
        view->FinishRemoval();
    view->release();
}

void PlugView::FinishRemoval()
{
    // The host's loop must not call into a window that is going.
    Unregister();
    m_plug->OnUIClose();
}

void PlugView::Register()
{
    Unregister();
    if (m_runLoop == nullptr)
        return;
    m_registeredLoop = m_runLoop;
    m_registeredLoop->addRef();
    int fds[kMaxEventFds];
    const int count = std::clamp(m_plug->EditorEventFds(fds, kMaxEventFds), 0, kMaxEventFds);
    m_registeredFds = 0;
    for (int i = 0; i < count; ++i)
        if (fds[i] >= 0 &&
            m_registeredLoop->registerEventHandler(&m_client, fds[i]) == vst3::kResultOk)
            ++m_registeredFds;
    m_registeredLoop->registerTimer(&m_client, kTimerMilliseconds);
}

void PlugView::Unregister()
{
    vst3::IRunLoop* loop = m_registeredLoop;
    if (loop == nullptr)
        return;
    m_registeredLoop = nullptr;
    // One unregistration takes every descriptor of a handler back; a host
    // that keeps one per descriptor answers the repeats with success.
    for (int i = 0; i < std::max(m_registeredFds, 1); ++i)
        if (loop->unregisterEventHandler(&m_client) != vst3::kResultOk)
            break;
    m_registeredFds = 0;
    loop->unregisterTimer(&m_client);
    loop->release();
}

vst3::tresult PlugView::RunLoopClient::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr)
        return vst3::kInvalidArgument;
    if (SameUid(iid, vst3::kFUnknownIID) || SameUid(iid, vst3::kIEventHandlerIID))
        *obj = static_cast<vst3::IEventHandler*>(this);
    else if (SameUid(iid, vst3::kITimerHandlerIID))
        *obj = static_cast<vst3::ITimerHandler*>(this);
    else
        return vst3::kNoInterface;
    addRef();
    return vst3::kResultOk;
}

void PlugView::RunLoopClient::onFDIsSet(vst3::FileDescriptor)
{
    m_plug->OnEditorEvents();
}

void PlugView::RunLoopClient::onTimer()
{
    m_plug->OnEditorEvents();
}

vst3::tresult PlugView::onWheel(float)
{
    return vst3::kResultFalse;
}

vst3::tresult PlugView::onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers)
{
    if (!m_attached)
        return vst3::kResultFalse;
    const int windowKey = WindowKeyCode(key, keyCode);
    if (windowKey == 0)
        return vst3::kResultFalse;
    return m_plug->OnKeyDown(windowKey, WindowModifiers(modifiers)) ? vst3::kResultTrue
                                                                    : vst3::kResultFalse;
}

vst3::uint32 PlugView::keysHandled()
{
    return static_cast<vst3::uint32>(m_plug->HostKeysHandled());
}

vst3::tresult PlugView::toolbarText(vst3::char8* text, vst3::int32 size)
{
    if (text == nullptr || size <= 0)
        return vst3::kInvalidArgument;
    return m_plug->ToolbarText(text, size) ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult PlugView::onKeyUp(vst3::char16, vst3::int16, vst3::int16)
{
    return vst3::kResultFalse;
}

vst3::tresult PlugView::getSize(vst3::ViewRect* size)
{
    if (size == nullptr)
        return vst3::kInvalidArgument;
    size->left = 0;
    size->top = 0;
    size->right = m_plug->GetEditorWidth();
    size->bottom = m_plug->GetEditorHeight();
    return vst3::kResultOk;
}

vst3::tresult PlugView::onSize(vst3::ViewRect* newSize)
{
    if (newSize == nullptr)
        return vst3::kInvalidArgument;
    // In 64 bits: a hostile rectangle must not overflow its width.
    const int64_t width = static_cast<int64_t>(newSize->right) - newSize->left;
    const int64_t height = static_cast<int64_t>(newSize->bottom) - newSize->top;
    if (width <= 0 || height <= 0)
        return vst3::kInvalidArgument;
    // The window never grows past the largest size the plug-in allows.
    const Config& c = m_plug->GetConfig();
    const int64_t maxW = std::max<int64_t>(c.plugMaxWidth, 1);
    const int64_t maxH = std::max<int64_t>(c.plugMaxHeight, 1);
    m_plug->OnParentWindowResize(static_cast<int>(std::min(width, maxW)),
                                 static_cast<int>(std::min(height, maxH)));
    return vst3::kResultOk;
}

vst3::tresult PlugView::onFocus(vst3::TBool)
{
    return vst3::kResultOk;
}

vst3::tresult PlugView::setFrame(vst3::IPlugFrame* frame)
{
    // Clearing our handler first: the plug-in may be asking the old frame
    // right now, and SetEditorResizeHandler waits for that call to end.
    if (m_frame != nullptr)
        m_plug->SetEditorResizeHandler(nullptr, nullptr);
    Unregister();
    if (frame != nullptr)
        frame->addRef();
    if (m_runLoop != nullptr)
        m_runLoop->release();
    m_runLoop = nullptr;
    if (m_frame != nullptr)
        m_frame->release();
    m_frame = frame;
    if (m_frame != nullptr)
    {
        void* runLoop = nullptr;
        if (m_frame->queryInterface(vst3::kIRunLoopIID.bytes, &runLoop) == vst3::kResultOk)
            m_runLoop = static_cast<vst3::IRunLoop*>(runLoop);
        m_plug->SetEditorResizeHandler(&PlugView::ResizeFromUI, this);
    }
    // An attached view goes on with the new frame's loop (none for null).
    if (m_attached)
        Register();
    return vst3::kResultOk;
}

vst3::tresult PlugView::canResize()
{
    return m_plug->GetConfig().plugHostResize ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::tresult PlugView::checkSizeConstraint(vst3::ViewRect* rect)
{
    if (rect == nullptr)
        return vst3::kInvalidArgument;
    const Config& c = m_plug->GetConfig();
    const int64_t width = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t height = static_cast<int64_t>(rect->bottom) - rect->top;
    const int64_t minW = c.plugMinWidth;
    const int64_t maxW = std::max(c.plugMaxWidth, c.plugMinWidth);
    const int64_t minH = c.plugMinHeight;
    const int64_t maxH = std::max(c.plugMaxHeight, c.plugMinHeight);
    const int64_t w = std::clamp(width, minW, maxW);
    const int64_t h = std::clamp(height, minH, maxH);
    // Keep the origin unless the clamped size would not fit after it.
    if (static_cast<int64_t>(rect->left) + w > INT32_MAX)
        rect->left = 0;
    if (static_cast<int64_t>(rect->top) + h > INT32_MAX)
        rect->top = 0;
    rect->right = static_cast<vst3::int32>(rect->left + w);
    rect->bottom = static_cast<vst3::int32>(rect->top + h);
    return vst3::kResultOk;
}

bool PlugView::ResizeFromUI(void* user, int width, int height)
{
    auto* view = static_cast<PlugView*>(user);
    if (view->m_frame == nullptr)
        return false;
    vst3::ViewRect rect{0, 0, width, height};
    return view->m_frame->resizeView(view, &rect) == vst3::kResultOk;
}

} // namespace plug
