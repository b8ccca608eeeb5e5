#pragma once
// Shared by the widget tests: a context that records the messages a window's
// looper hands it, a square icon provider of one colour (the icon set lives
// above this library), and a running headless window holding a button.
#include "Context.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PLooper.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace widgettest
{

// Runs on the window's looper thread; the test waits for what it expects.
class Recorder : public Context
{
public:
    Recorder() : Context(nullptr, "recorder") {}

    static constexpr uint32_t kFlush = 0x666C7573; // 'flus'

    bool MessageReceived(PMessage* message) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (message->what == kFlush)
            m_flushes++;
        else
            m_messages.push_back(*message);
        m_changed.notify_all();
        return true;
    }

    // False when fewer than count messages came within two seconds.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(2),
                                  [&] { return m_messages.size() >= count; });
    }

    // Everything posted to the looper before this call has arrived when it
    // returns true (the looper keeps the order of its queue).
    bool Flush(PLooper* looper)
    {
        int target = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            target = m_flushes + 1;
        }
        PMessage flush(kFlush);
        looper->PostMessage(&flush, this);
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(2),
                                  [&] { return m_flushes >= target; });
    }

    std::vector<PMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<PMessage> m_messages;
    int m_flushes = 0;
};

struct IconRequest
{
    unsigned code;
    unsigned colour;
    int height;
    int width;
};

inline std::vector<IconRequest>& IconRequests()
{
    static std::vector<IconRequest> requests;
    return requests;
}

// An opaque square in the colour; 'none' is an unknown icon.
inline PBufferWindow* SquareIcon(unsigned code, unsigned colour, int height, int width)
{
    static std::mutex lock;
    static std::map<std::tuple<unsigned, unsigned, int, int>, std::unique_ptr<PBufferWindow>> cache;
    std::lock_guard<std::mutex> guard(lock);
    IconRequests().push_back({code, colour, height, width});
    if (code == 0x6E6F6E65 || height <= 0 || width <= 0)
        return nullptr;
    std::unique_ptr<PBufferWindow>& image = cache[{code, colour, height, width}];
    if (image == nullptr)
    {
        image = std::make_unique<PBufferWindow>(PRect(0, 0, float(width), float(height)), 4);
        p_bufferfill_rectangle(image.get(), PRect(0, 0, float(width), float(height)), 0,
                               colour | 0xFF000000u);
    }
    return image.get();
}

// A window whose root holds the button at (10, 10, 110, 40), running its
// looper so that posted messages reach the recorder.
struct ButtonWindow
{
    // A sibling, when given, sits at (120, 10, 190, 40).
    explicit ButtonWindow(UIButton* b, UIButton* sibling = nullptr) : button(b)
    {
        w.backend = new UIHeadlessBackend;
        w.window = new UIWindowVisage(PRect(0, 0, 200, 100), "buttons", "Buttons", 1, 0, nullptr,
                                      nullptr, w.backend);
        // Run sizes the window to the root's limits.
        root =
            new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 200, 200, 100, 100, 1, 0);
        root->AddElement(button);
        w.window->SetRootElement(root, false, true, false);
        button->SetFrame(PRect(10, 10, 110, 40));
        if (sibling != nullptr)
        {
            root->AddElement(sibling);
            sibling->SetFrame(PRect(120, 10, 190, 40));
        }
        root->SetContext(recorder);
        w.window->Run();
        w.window->OpenWindow();
        w.backend->Pump();
    }
    // Quitting a running window ends its loop, which deletes it.
    ~ButtonWindow()
    {
        w.window->Quit();
        recorder->Release();
    }
    ButtonWindow(const ButtonWindow&) = delete;
    ButtonWindow& operator=(const ButtonWindow&) = delete;

    struct
    {
        UIHeadlessBackend* backend;
        UIWindowVisage* window;
    } w;
    Recorder* recorder = new widgettest::Recorder;
    UIElement* root;
    UIButton* button;
};

// Whether a text object shows raw exactly as written: the same bytes, no
// markup read (one plain run per line, no style, colour or icon), as wide as
// the bytes measured in its font.
inline ::testing::AssertionResult ShownAsWritten(PText2* text, const std::string& raw)
{
    if (text == nullptr)
        return ::testing::AssertionFailure() << "no text object";
    if (raw != text->Text())
        return ::testing::AssertionFailure() << "text is \"" << text->Text() << "\"";
    if (text->IsStyled())
        return ::testing::AssertionFailure() << "read as markup";
    text->ParseText();
    for (int i = 0; i < text->CountRuns(); i++)
    {
        const parse_info_styled* run = text->RunAt(i);
        if (run->kind != kRunText || run->styleFlags != 0 || run->color != 0)
            return ::testing::AssertionFailure() << "run " << i << " is styled";
    }
    int width = 0;
    PFontEngine::Default()->GetTextExtents(raw.data(), int(raw.size()), text->Font(), &width,
                                           nullptr);
    if (text->WrapWidth() == 0 && text->Width() != width)
        return ::testing::AssertionFailure()
               << "width " << text->Width() << " instead of " << width;
    return ::testing::AssertionSuccess();
}

} // namespace widgettest
