// The options gallery's table of scenes, the fresh context each scene gets,
// and the xdotool helpers of the checks.
#include "OptionsScenes.h"

#include "Context.h"
#include "MelodyEditorContext.h"
#include "RTSongRendererHandler.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIString.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace
{

constexpr unsigned kBackground = 0xFF262A30;
constexpr unsigned kCaptionColour = 0xFFB8C0CC;

} // namespace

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

void OptionsCheck::Pump(int milliseconds)
{
    for (int i = 0; i < milliseconds / 5; i++)
    {
        backend->Pump();
        usleep(5000);
    }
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
    Pump(250);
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
