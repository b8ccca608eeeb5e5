// A small demo window on the X server for the shell smoke test: a button
// that counts its clicks and a read-out of the typed text (one block per
// character). What happens is printed on standard output, one line each:
// "ready", "clicked N", "typed TEXT", and "text TEXT" when Return ends the
// demo. The text is what the key messages carry (letters in upper case). It also ends on a close
// request or after the time-out (seconds, the first argument, default 30) with exit code 3.
#include "PApplication.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PSystemTime.h"
#include "UIElement.h"
#include "UIKitWindow.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{

std::atomic<bool> g_done{false};
std::atomic<bool> g_returned{false};

class Fill : public UIElement
{
public:
    // fixed: the frame's size is also its minimum and maximum, so that the
    // window's layout keeps the root at the window's size.
    Fill(PRect frame, uint32_t colour, const char* name, UIFlags flags = 0, bool fixed = false)
        : UIElement(frame, name, UI_WILL_DRAW | flags, fixed ? frame.Width() : 0,
                    fixed ? frame.Width() : 64000, fixed ? frame.Height() : 0,
                    fixed ? frame.Height() : 64000, 1, 0),
          colour(colour)
    {
    }
    void Render(PBufferWindow* bitmap) override
    {
        p_bufferfill_rectangle(bitmap, Frame(), 0, colour);
    }
    uint32_t colour;
};

class Button : public Fill
{
public:
    explicit Button(PRect frame) : Fill(frame, 0xFF3060C0, "button", UI_REQUIRES_MOUSE_DOWN_EVENTS)
    {
    }
    void MouseDown(PPoint, int, int, int) override
    {
        ++clicks;
        std::printf("clicked %d\n", clicks);
        std::fflush(stdout);
        colour = (clicks % 2) != 0 ? 0xFF40A060 : 0xFF3060C0;
        Invalidate();
    }
    int clicks = 0;
};

// One block per typed character.
class Readout : public Fill
{
public:
    explicit Readout(PRect frame) : Fill(frame, 0xFF181818, "readout") {}
    void Render(PBufferWindow* bitmap) override
    {
        Fill::Render(bitmap);
        std::lock_guard<std::mutex> guard(lock);
        const PRect frame = Frame();
        for (size_t i = 0; i < text.size(); ++i)
        {
            const float left = frame.left + 4 + float(i) * 12;
            if (left + 10 > frame.right)
                break;
            p_bufferfill_rectangle(bitmap, PRect(left, frame.top + 4, left + 10, frame.bottom - 4),
                                   0, 0xFFE0E0E0);
        }
    }
    std::mutex lock;
    std::string text;
};

class DemoWindow : public UIWindowVisage
{
public:
    DemoWindow(PApplication* app, UIPlatformBackend* backend)
        : UIWindowVisage(PRect(100, 100, 420, 220), "demowindow", "Cantivo demo", 1, 0x30, nullptr,
                         app, backend)
    {
    }
    ~DemoWindow() override { EndTasks(); }
    // Runs on the window's looper thread.
    bool DispatchMessage(PMessage* message) override
    {
        if (message->what == kQuitRequestMessage)
        {
            g_done = true;
            return false;
        }
        if (message->what == kKeyDownMessage && readout != nullptr)
        {
            const int character = message->FindInt32("char");
            const int key = message->FindInt32("key");
            if (key == 13 || character == 13 || character == 10)
            {
                std::lock_guard<std::mutex> guard(readout->lock);
                std::printf("text %s\n", readout->text.c_str());
                std::fflush(stdout);
                g_returned = true;
                g_done = true;
                return false;
            }
            if (character >= 32 && character < 127)
            {
                std::string copy;
                {
                    std::lock_guard<std::mutex> guard(readout->lock);
                    readout->text.push_back(char(character));
                    copy = readout->text;
                }
                std::printf("typed %s\n", copy.c_str());
                std::fflush(stdout);
                readout->Invalidate();
            }
            return false;
        }
        return UIWindowVisage::DispatchMessage(message);
    }
    Readout* readout = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr)
    {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    PApplication app(PApplication::kSignature, false);
    auto* window = new DemoWindow(&app, new UIX11Backend);
    auto* root = new Fill(PRect(0, 0, 320, 120), 0xFF303030, "root", 0, true);
    root->AddElement(new Button(PRect(20, 20, 140, 60)));
    window->readout = new Readout(PRect(20, 80, 300, 110));
    root->AddElement(window->readout);
    window->SetRootElement(root, false, true, false);
    window->Run();
    window->OpenWindow();
    window->ForceKeyboardFocus(true, false);
    display->Pump();
    std::printf("ready\n");
    std::fflush(stdout);
    const int64_t deadline = p_system_time() + int64_t(seconds > 0 ? seconds : 30) * 1000000;
    while (!g_done && p_system_time() < deadline)
    {
        display->WaitForEvents(p_system_time() + 50000);
        display->Pump();
    }
    delete window;
    return g_returned ? 0 : 3;
}
