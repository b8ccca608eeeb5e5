#pragma once
// A headless window owned by the test (deleted without Quit unless the test
// quits it) and an element that paints a colour and logs what it does.
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <string>
#include <vector>

namespace windowtest
{

struct HeadlessWindow
{
    explicit HeadlessWindow(float width = 200, float height = 100, WindowBehaviour behaviour = 0,
                            float dpi = 1.0f, void* parent = nullptr)
    {
        backend = new UIHeadlessBackend;
        backend->SetDPIScale(dpi);
        window = new UIWindowVisage(PRect(0, 0, width, height), "testwindow", "Test", 1, behaviour,
                                    parent, nullptr, backend);
    }
    ~HeadlessWindow() { delete window; }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // Runs the main thread's tasks and a draw when one was asked for.
    bool Draw() { return backend->PumpAndDraw(); }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
};

// Fills its frame with a colour; logs "name", "post name" and its clips.
class Paint : public UIElement
{
public:
    Paint(PRect frame, uint32_t colour, const char* name, std::vector<std::string>* log,
          UIFlags extra = 0)
        : UIElement(frame, name, UI_WILL_DRAW | extra, 0, 64000, 0, 64000, 1, 0), m_colour(colour),
          m_log(log)
    {
    }

    void Render(PBufferWindow* bitmap) override
    {
        clips.push_back(bitmap->clip);
        if (m_log != nullptr)
            m_log->push_back(Name() != nullptr ? Name() : "?");
        if (m_colour != 0)
            p_bufferfill_rectangle(bitmap, Frame(), 0, m_colour);
    }
    void PostRender(PBufferWindow*) override
    {
        if (m_log != nullptr)
            m_log->push_back(std::string("post ") + (Name() != nullptr ? Name() : "?"));
    }

    std::vector<PRect> clips;

private:
    uint32_t m_colour;
    std::vector<std::string>* m_log;
};

} // namespace windowtest
