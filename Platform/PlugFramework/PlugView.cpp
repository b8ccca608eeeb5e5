#include "PlugView.h"

#include <algorithm>
#include <cstring>

namespace plug
{

namespace
{

bool SameUid(const char* a, const vst3::Uid& b)
{
    return std::memcmp(a, b.bytes, 16) == 0;
}

} // namespace

PlugView::PlugView(vst3::FUnknown* owner, IPlugVST3* plug) : m_owner(owner), m_plug(plug)
{
    if (m_owner != nullptr)
        m_owner->addRef();
}

PlugView::~PlugView()
{
    // A host that releases an attached view without removed() still closes
    // the editor, and the handler must not outlive this object.
    if (m_attached)
        removed();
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
    if (m_attached)
        return vst3::kResultFalse;
    m_attached = true;
    m_plug->OpenWindow(parent);
    return vst3::kResultOk;
}

vst3::tresult PlugView::removed()
{
    if (!m_attached)
        return vst3::kResultFalse;
    m_attached = false;
    m_plug->OnUIClose();
    return vst3::kResultOk;
}

vst3::tresult PlugView::onWheel(float)
{
    return vst3::kResultFalse;
}

vst3::tresult PlugView::onKeyDown(vst3::char16, vst3::int16, vst3::int16)
{
    return vst3::kResultFalse;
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
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return vst3::kInvalidArgument;
    m_plug->OnParentWindowResize(static_cast<int>(width), static_cast<int>(height));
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
