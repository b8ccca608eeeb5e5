#pragma once
// Shared by the scrolling tests: a headless window on a virtual clock whose
// animations the test ticks, a scrollable element that logs where it was
// moved and when, distinct theme colours for the scrollbar tokens, and a
// deterministic icon provider (the icon set lives above this library) that
// the pixel reference draws the same way.
#include "PBufferWindow.h"
#include "PIconProvider.h"
#include "UIColorManager.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace scrolltest
{

// Theme values of the scrollbar tokens (the tokens only scrollbars read).
inline constexpr uint32_t kBackground = 0xFF404850;
inline constexpr uint32_t kKnob = 0xFF8090A0;
inline constexpr uint32_t kKnobHover = 0xFFA0B0C0;
inline constexpr uint32_t kKnobDrag = 0xFFC0D0E0;
inline constexpr uint32_t kArrow = 0xFFF0E0D0;

struct IconRequest
{
    unsigned code;
    unsigned colour;
    int size;
};

inline std::mutex& IconLock()
{
    static std::mutex lock;
    return lock;
}

inline std::vector<IconRequest>& IconRequests()
{
    static std::vector<IconRequest> requests;
    return requests;
}

// Alpha in steps of 60 along a diagonal pattern, in the colour, inside a
// transparent margin; square.
inline PBufferWindow* TestIcon(unsigned code, unsigned colour, int height, int)
{
    std::lock_guard<std::mutex> lock(IconLock());
    static std::map<std::tuple<unsigned, unsigned, int>, PBufferWindow*> cache;
    IconRequests().push_back({code, colour, height});
    if (height <= 0)
        return nullptr;
    PBufferWindow*& image = cache[{code, colour, height}];
    if (image == nullptr)
    {
        image = new PBufferWindow(PRect(0, 0, float(height), float(height)), 4);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < height; x++)
            {
                // Transparent margins of 3, as drawn icons have.
                const bool margin = x < 3 || y < 3 || x >= height - 3 || y >= height - 3;
                const uint32_t a =
                    margin ? 0 : uint32_t((x * 7 + y * 13 + int(code & 0xFF)) % 5) * 60;
                image->SetPixel(x, y, (a << 24) | (colour & 0xFFFFFF));
            }
    }
    return image;
}

// Sets the scrollbar tokens to the values above (width number 0, bevel
// strength 2) and installs the icon provider.
inline void PrepareTheme()
{
    UIColorManager* manager = UIColorManager::Default();
    manager->SetRGBColor(0x800000, kBackground);
    manager->SetRGBColor(0x810000, kKnob);
    manager->SetRGBColor(0x820000, kKnobHover);
    manager->SetRGBColor(0x830000, kKnobDrag);
    manager->SetRGBColor(0x860000, kArrow);
    manager->SetRGBColor(0x84FFFF, 0);
    manager->SetRGBColor(0x85FFFF, 2);
    SetIconImageProvider(&TestIcon);
}

struct ClockWindow
{
    explicit ClockWindow(float width = 400, float height = 300)
    {
        backend = new UIHeadlessBackend;
        backend->UseVirtualClock(10000000);
        window = new UIWindowVisage(PRect(0, 0, width, height), "scroll", "Scroll", 1, 0, nullptr,
                                    nullptr, backend);
        window->SetManualAnimationTicks(true);
    }
    ~ClockWindow() { delete window; }
    ClockWindow(const ClockWindow&) = delete;
    ClockWindow& operator=(const ClockWindow&) = delete;

    void SetRoot(UIElement* root) { window->SetRootElement(root, false, true, false); }
    int64_t Now() const { return backend->Now(); }
    void Advance(int64_t microseconds) { backend->AdvanceClock(microseconds); }
    // One animation frame, 20 ms later.
    bool Tick()
    {
        Advance(20000);
        return window->TickAnimations();
    }
    // Draws everything dirty, leaving the window clean.
    void Clean()
    {
        window->LockViewHierarchy();
        window->Render(window->Bounds());
        window->UnlockViewHierarchy();
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
};

// A scrollable element that notes every position it is given, with the
// window's time.
class Content : public UIElement
{
public:
    Content(PRect frame, PRect data, ClockWindow* clock = nullptr)
        : UIElement(frame, "content", UI_WILL_DRAW, 1, 64000, 1, 64000, 1, 0), m_clock(clock)
    {
        SetDataRectangle(data, 1, 1, false);
    }
    void SetDataPosition(PPoint position, bool clamp) override
    {
        UIElement::SetDataPosition(position, clamp);
        moves.push_back({m_clock ? m_clock->Now() : 0, DataPosition()});
        if (onMove)
            onMove();
    }
    struct Move
    {
        int64_t time;
        PPoint position;
    };
    std::vector<Move> moves;
    std::function<void()> onMove;

private:
    ClockWindow* m_clock;
};

} // namespace scrolltest
