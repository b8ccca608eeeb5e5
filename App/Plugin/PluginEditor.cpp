#include "PluginEditor.h"

#include <atomic>

namespace
{
// Registered once by the editor library (tests swap it); read by the UI
// thread when the host opens the view.
std::atomic<PluginEditorFactory> registered_factory{nullptr};
} // namespace

PluginEditorFactory RegisterPluginEditorFactory(PluginEditorFactory factory)
{
    return registered_factory.exchange(factory, std::memory_order_acq_rel);
}

PluginEditorFactory RegisteredPluginEditorFactory()
{
    return registered_factory.load(std::memory_order_acquire);
}
