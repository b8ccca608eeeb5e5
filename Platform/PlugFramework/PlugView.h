#pragma once
// The editor view the host embeds (X11 only). attached/removed open and
// close the plug-in's window; the plug-in's own resizes go to the host's
// frame. Host UI thread only. The view holds a reference on its owner (the
// VST3 object), so the plug-in outlives it.
//
// While attached, the plug-in's window layer runs on the host's run loop
// (the frame's IRunLoop): one event handler per descriptor the plug-in
// names and a safety timer. A frame without a run loop cannot attach: no
// thread of ours may own the X connection behind the host's back.
#include "CantivoViewProbe.h"
#include "IPlugVST3.h"
#include "VST3ABI.h"

#include <pthread.h>

#include <atomic>

namespace plug
{

class PlugView final : public vst3::IPlugView, public vst3::ICantivoViewProbe
{
public:
    // owner is addRef'd for the view's life; plug belongs to owner. The new
    // view holds one reference.
    PlugView(vst3::FUnknown* owner, IPlugVST3* plug);

    bool IsAttached() const { return m_attached.load(); }
    // removed() came from another thread and the removal waits for the
    // UI thread's loop.
    bool IsRemovalPending() const { return m_removalPending.load(); }
    vst3::IPlugFrame* Frame() const { return m_frame; }
    vst3::IRunLoop* RunLoop() const { return m_runLoop; }
    // The safety timer's interval, in milliseconds.
    static constexpr int kTimerMilliseconds = 16;
    static constexpr int kMaxEventFds = 4;

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // ICantivoViewProbe (our test host's only)
    vst3::uint32 keysHandled() override;
    vst3::tresult toolbarText(vst3::char8* text, vst3::int32 size) override;

private:
    // What the host's run loop calls; part of the view (its references
    // are counted for the host's sake, the view owns it).
    class RunLoopClient final : public vst3::IEventHandler, public vst3::ITimerHandler
    {
    public:
        explicit RunLoopClient(IPlugVST3* plug) : m_plug(plug) {}
        vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
        vst3::uint32 addRef() override { return ++m_refs; }
        vst3::uint32 release() override { return --m_refs; }
        void onFDIsSet(vst3::FileDescriptor fd) override;
        void onTimer() override;

    private:
        IPlugVST3* m_plug;
        std::atomic<vst3::uint32> m_refs{1};
    };

    ~PlugView();
    // Registers the client on the frame's run loop; Unregister takes every
    // registration back (from the loop that got them).
    void Register();
    void Unregister();
    // Takes the registrations back and closes the editor (UI thread).
    void FinishRemoval();
    static void PendingRemoval(void* view);
    // The plug-in's resize handler: asks the host's frame for the new size.
    static bool ResizeFromUI(void* user, int width, int height);

    std::atomic<vst3::uint32> m_refCount{1};
    vst3::FUnknown* m_owner;
    IPlugVST3* m_plug;
    vst3::IPlugFrame* m_frame = nullptr;
    vst3::IRunLoop* m_runLoop = nullptr;
    std::atomic<bool> m_attached{false};
    std::atomic<bool> m_removalPending{false};
    // The thread that attached: the host's UI thread, the window layer's
    // main thread.
    pthread_t m_attachThread{};
    RunLoopClient m_client;
    // The run loop holding our registrations (referenced), or null.
    vst3::IRunLoop* m_registeredLoop = nullptr;
    int m_registeredFds = 0;
};

} // namespace plug
