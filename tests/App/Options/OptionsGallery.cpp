// The options gallery's table of scenes, the fresh context each scene gets,
// and the xdotool helpers of the checks.
#include "OptionsScenes.h"

#include "Context.h"
#include "MelodyEditorContext.h"
#include "PSystemTime.h"
#include "RTSongRendererHandler.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIString.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"
#include "UIX11Menus.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

// Last: its macros would clash with the toolkit's names.
#include <X11/Xlib.h>

namespace
{

constexpr unsigned kBackground = 0xFF262A30;
constexpr unsigned kCaptionColour = 0xFFB8C0CC;

// Whether a grab (the open menu's) holds the keyboard: our own grab of it
// is refused then. A grab we got is let go at once.
bool KeyboardGrabbed(Display* own)
{
    const int answer = XGrabKeyboard(own, DefaultRootWindow(own), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess)
    {
        XUngrabKeyboard(own, CurrentTime);
        XSync(own, False);
    }
    return answer == AlreadyGrabbed;
}

} // namespace

bool PumpUntil(UIX11Backend* backend, const std::function<bool()>& done, int64_t bound)
{
    UIX11Display* display = UIX11Display::Default();
    const int64_t deadline = p_system_time() + bound;
    for (;;)
    {
        backend->Pump();
        if (done())
            return true;
        const int64_t now = p_system_time();
        if (now >= deadline)
            return false;
        // Other threads change what done() reads without waking the pump.
        if (display != nullptr)
            display->WaitForEvents(std::min(deadline, now + 2000));
        else
            usleep(2000);
    }
}

bool Settle(UIWindowVisage* window, UIX11Backend* backend)
{
    UIX11Display* display = UIX11Display::Default();
    if (display != nullptr)
        display->Sync();
    const int64_t deadline = p_system_time() + kOptionsWaitBound;
    bool idle = backend->PumpUntilIdle(deadline);
    // Keys (and what handlers post) reach the elements as messages of the
    // window's looper, when it runs one: a mark posted after them runs once
    // they have.
    if (window->Thread() != 0)
    {
        auto passed = std::make_shared<std::atomic<bool>>(false);
        idle &= window->PostLambda([passed] { passed->store(true); }) == 0 &&
                PumpUntil(backend, [&] { return passed->load(); });
    }
    idle &= backend->PumpUntilIdle(deadline);
    // The frames drawn are on the server before another client reads them.
    if (display != nullptr)
        display->Sync();
    return idle;
}

bool WaitShown(UIWindowVisage* window, UIX11Backend* backend)
{
    UIX11Display* display = UIX11Display::Default();
    const bool shown =
        display != nullptr &&
        PumpUntil(backend,
                  [&]
                  {
                      const auto id = static_cast<::Window>(backend->WindowId());
                      XWindowAttributes attributes{};
                      return id != 0 && backend->CountPresents() > 0 &&
                             XGetWindowAttributes(display->Display(), id, &attributes) != 0 &&
                             attributes.map_state == IsViewable;
                  });
    return Settle(window, backend) && shown;
}

bool TypeIntoOpenedMenu(UIWindowVisage* window, UIX11Backend* backend,
                        const std::function<void()>& open, const std::string& keys)
{
    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};
    std::thread typist(
        [&]
        {
            // Keys typed before the menu's grab would reach the window.
            if (Display* own = XOpenDisplay(nullptr))
            {
                const int64_t deadline = p_system_time() + kOptionsWaitBound;
                while (!opened.load() && p_system_time() < deadline)
                {
                    if (UIX11OpenMenuWindow() != 0 && KeyboardGrabbed(own))
                        opened.store(true);
                    else
                        usleep(5000);
                }
                XCloseDisplay(own);
            }
            // 12 ms apart: a release and a press of one key at the same
            // server time would read as auto-repeat.
            if (opened.load())
                std::system(("xdotool key --delay 12 " + keys).c_str());
            done.store(true);
        });
    open();
    if (UIX11Display* display = UIX11Display::Default())
        display->Sync();
    PumpUntil(backend, [&] { return done.load() && UIX11OpenMenuWindow() == 0; });
    typist.join();
    Settle(window, backend);
    return opened.load() && UIX11OpenMenuWindow() == 0;
}

const std::vector<OptionsSceneEntry>& OptionsScenes()
{
    // One line per scene.
    static const std::vector<OptionsSceneEntry> scenes = {
        // ---- editor, playback, global variation and mutation options ----
        {"display", "Display options", DisplayOptionsScene, DisplayOptionsCheck},
        {"playback", "Playback options", PlaybackOptionsScene, PlaybackOptionsCheck},
        {"globalmelody", "Global melody options", GlobalMelodyOptionsScene,
         GlobalMelodyOptionsCheck},
        {"variations", "Global variation options", VariationOptionsScene, VariationOptionsCheck},
        {"mutation", "Mutation options", MutationOptionsScene, MutationOptionsCheck},
        // ---- end editor, playback, global variation and mutation options ----
        // ---- section context menu and generation settings ----
        {"sectionmenu", "Section context menu and generation settings", SectionMenuScene,
         SectionMenuCheck},
        // ---- end section context menu and generation settings ----
        // ---- settings pages in the editor's window ----
        {"shortcuts", "Keyboard shortcuts page", ShortcutsPageScene, ShortcutsPageCheck},
        {"about", "About page", AboutPageScene, AboutPageCheck},
        {"colours", "User Interface page", ColourPageScene, ColourPageCheck},
        {"colourmenu", "A style menu of the User Interface page", ColourMenuScene,
         ColourMenuCheck},
        {"versioncheck", "Check for updates on the About page", VersionCheckScene,
         VersionCheckCheck},
        {"notices", "The editor's notices", NoticesScene, NoticesCheck},
        // ---- end settings pages in the editor's window ----
    };
    return scenes;
}

void GalleryPort::Note(const char* call, int64_t a, int64_t b, const char* text)
{
    RecordingPort::Note(call, a, b, text);
    if (echo)
        std::printf("port: %s %lld %lld %s\n", call, static_cast<long long>(a),
                    static_cast<long long>(b), text != nullptr ? text : "");
}

OptionsGallery::OptionsGallery()
    : root(std::make_unique<Context>(nullptr, "app")),
      players(std::make_unique<RTSongRendererHandler>())
{
    context = std::make_unique<MelodyEditorContext>(root.get(), players.get());
    context->SetPanelPort(&port);
}

OptionsGallery::~OptionsGallery()
{
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
        (*it)();
    context->SetPanelPort(nullptr);
    context.reset();
}

UIElement* OptionsGallery::Element(const std::string& name) const
{
    auto it = elements.find(name);
    return it == elements.end() ? nullptr : it->second;
}

UIElement* BuildOptionsScene(const OptionsSceneEntry& entry, OptionsGallery& gallery)
{
    auto* root = new UIBackground(kBackground);
    root->SetGroupKind(VERTICAL);
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetMinimumViewDistance(10);
    root->SetSizeLimits(kOptionsGalleryWidth, kOptionsGalleryWidth, kOptionsGalleryHeight,
                        kOptionsGalleryHeight);
    root->AddElement(new UIString(entry.caption, nullptr, kCaptionColour, true));
    if (UIElement* panel = entry.build(gallery))
    {
        // The panel at its preferred width, as its modal layer shows it.
        UIElement* row = new UIElement(HORIZONTAL, "row", 0, 0);
        row->AddElement(panel);
        row->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 1, 1, 0));
        root->AddElement(row);
    }
    root->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
    return root;
}

OptionsCheck::OptionsCheck(UIWindowVisage* w, UIX11Backend* b, OptionsGallery& g)
    : window(w), backend(b), gallery(g)
{
}

bool OptionsCheck::Settle()
{
    return ::Settle(window, backend);
}

UIElement* OptionsCheck::FindButton(UIElement* under, const char* text) const
{
    if (under == nullptr)
        return nullptr;
    if (auto* button = dynamic_cast<UIButton*>(under))
        if (std::strcmp(button->Label().String(), text) == 0)
            return button;
    for (int i = 0; i < under->CountChildren(); i++)
        if (UIElement* found = FindButton(under->ChildAt(i), text))
            return found;
    return nullptr;
}

PRect FrameOf(UIElement* element)
{
    UIWindowBase* window = element->Window();
    const bool locked = window != nullptr && window->LockViewHierarchy();
    const PRect frame = element->Frame();
    if (locked)
        window->UnlockViewHierarchy();
    return frame;
}

bool OptionsCheck::ClickAt(UIElement* element, float fx, float fy, const char* action)
{
    if (element == nullptr)
        return false;
    const PRect f = FrameOf(element);
    std::ostringstream command;
    command << "xdotool mousemove --window " << backend->WindowId() << " "
            << static_cast<int>(f.left + (f.right - f.left) * fx) << " "
            << static_cast<int>(f.top + (f.bottom - f.top) * fy) << " " << action;
    const bool ok = std::system(command.str().c_str()) == 0;
    Settle();
    return ok;
}

bool OptionsCheck::Click(UIElement* element, const char* action)
{
    return ClickAt(element, 0.5f, 0.5f, action);
}

bool OptionsCheck::Press(UIElement* under, const char* text)
{
    UIElement* button = FindButton(under, text);
    if (button == nullptr)
        std::printf("no button \"%s\"\n", text);
    return Click(button);
}

bool OptionsCheck::Expect(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    return ok;
}
