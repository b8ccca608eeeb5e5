#pragma once
// Small trees for the hit-testing and mouse-dispatch tests: a shown headless
// window, an element that logs the mouse events it gets, and layers added
// with their flags set after insertion (so the list order is the test's).
#include "UIWindowBase.h"
#include "WindowTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace hittest
{

using Log = std::vector<std::string>;

class Probe : public UIElement
{
public:
    Probe(const char* name, PRect frame, UIFlags flags, Log* log = nullptr)
        : UIElement(frame, name, flags, 0, 64000, 0, 64000, 1, 0), m_log(log)
    {
    }

    bool AcceptsMouseDown(PPoint) override { return accepts; }
    void MouseDown(PPoint p, int button, int clicks, int modifiers) override
    {
        Write("down " + std::string(Name()) + " " + Point(p) + " b" + std::to_string(button) +
              " c" + std::to_string(clicks) + " m" + std::to_string(modifiers));
        // A copy: the handler may delete this element with its window.
        if (std::function<void()> handler = onDown)
            handler();
    }
    void MouseUp(PPoint p) override { Write("up " + std::string(Name()) + " " + Point(p)); }
    void MouseMoved(PPoint, UITransitMode transit, PMessage*) override
    {
        Write("move " + std::string(Name()) + " " + std::to_string(int(transit)));
    }
    void MouseWheel(PPoint, float delta, int modifiers) override
    {
        Write("wheel " + std::string(Name()) + " " + std::to_string(int(delta)) + " m" +
              std::to_string(modifiers));
    }
    void GlobalMouseDown(PPoint, int, int clicks, int modifiers) override
    {
        Write("gdown " + std::string(Name()) + " c" + std::to_string(clicks) + " m" +
              std::to_string(modifiers));
    }
    void GlobalMouseUp(PPoint, int button, int clicks, int modifiers) override
    {
        Write("gup " + std::string(Name()) + " " + std::to_string(button) + " " +
              std::to_string(clicks) + " " + std::to_string(modifiers));
        if (std::function<void()> handler = onGlobalUp)
            handler();
    }
    void GlobalMouseMoved(PPoint, PMessage*) override { Write("gmove " + std::string(Name())); }

    bool accepts = true;
    std::function<void()> onDown;
    std::function<void()> onGlobalUp;

private:
    static std::string Point(PPoint p)
    {
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }
    void Write(const std::string& line)
    {
        if (m_log != nullptr)
            m_log->push_back(line);
    }
    Log* m_log;
};

inline Probe* Add(UIElement* parent, const char* name, PRect frame, UIFlags flags,
                  Log* log = nullptr)
{
    auto* probe = new Probe(name, frame, flags, log);
    parent->AddElement(probe);
    return probe;
}

// A window of 200 x 100, shown (hidden windows find nothing), with an empty
// root of that size.
struct ShownWindow : windowtest::HeadlessWindow
{
    explicit ShownWindow(Log* log = nullptr) : HeadlessWindow(200, 100)
    {
        root = new Probe("root", PRect(0, 0, 200, 100), 0, log);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        backend->Pump();
    }
    Probe* root;
};

// Appends a layer with the root; the flags are set once it is in the list.
inline layer_info* AddLayer(UIWindowBase* window, UIElement* root, LayerFlag flags,
                            unsigned group = 0)
{
    auto* layer = new layer_info;
    layer->root = root;
    layer->group = group;
    if (window->AddLayerRecord(layer) == 0)
        return nullptr;
    layer->flags = flags;
    return layer;
}

inline std::string Name(const UIElement* element)
{
    return element == nullptr ? "null" : (element->Name() != nullptr ? element->Name() : "?");
}

} // namespace hittest
