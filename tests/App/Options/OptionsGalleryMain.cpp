// cantivo-options-gallery: every option panel of the editor on a real Melody
// Editor context with a recording panel port, one scene per panel.
//
//   cantivo-options-gallery [folder]              each scene drawn headlessly into
//                                                 folder/options-<id>.png
//   cantivo-options-gallery --x11-check [folder]  each scene in a real X11 window,
//                                                 its check driven with xdotool,
//                                                 then read back into
//                                                 folder/options-<id>-x11.png
//   cantivo-options-gallery --x11 [id]            one scene live until the window
//                                                 closes; port calls are printed
// --scene id after the folder keeps only that scene. HOME points at a
// temporary folder while the program runs.
#include "OptionsScenes.h"

#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "GalleryRunner.h"

#include "PFontEngine.h"
#include "UIColorManager.h"

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

int RunHeadlessScenes(const std::string& folder, const char* only)
{
    int result = 0;
    for (const OptionsSceneEntry& entry : OptionsScenes())
    {
        if (only != nullptr && std::strcmp(only, entry.id) != 0)
            continue;
        OptionsGallery gallery;
        const std::string path = folder + "/options-" + entry.id + ".png";
        const gallery::Setup setup{
            "cantivo-options-gallery", "options",
            "Options gallery",         kOptionsGalleryWidth,
            kOptionsGalleryHeight,     [&] { return BuildOptionsScene(entry, gallery); }};
        result |= gallery::RunHeadless(setup, path.c_str());
    }
    return result;
}

// One scene in a real window: the check (if any) and the shot.
bool CheckScene(const OptionsSceneEntry& entry, const std::string& folder, PApplication* app)
{
    OptionsGallery gallery;
    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(0, 0, kOptionsGalleryWidth, kOptionsGalleryHeight),
                                      "options", entry.caption, 1, 0, nullptr, app, backend);
    UIElement* root = BuildOptionsScene(entry, gallery);
    window->SetRootElement(root, false, true, false);
    if (window->LockViewHierarchy())
    {
        root->CalculateLayout(kOptionsGalleryWidth, kOptionsGalleryHeight);
        window->UnlockViewHierarchy();
    }
    window->OpenWindow();
    OptionsCheck check(window, backend, gallery);
    check.folder = folder;
    std::printf("scene %s\n", entry.id);
    bool ok = check.Expect(WaitShown(window, backend), "the window shows");
    ok &= entry.check == nullptr || entry.check(check);
    check.Settle();
    const std::string shot = folder + "/options-" + entry.id + "-x11.png";
    ok &= check.Expect(WriteX11WindowPNG(window, shot.c_str()), shot.c_str());
    window->Quit();
    return ok;
}

int RunChecks(const std::string& folder, const char* only)
{
    if (!HasX11Display() || std::system("command -v xdotool >/dev/null") != 0)
    {
        std::printf("no X server or no xdotool: nothing checked\n");
        return 0;
    }
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    bool ok = true;
    for (const OptionsSceneEntry& entry : OptionsScenes())
        if (only == nullptr || std::strcmp(only, entry.id) == 0)
            ok &= CheckScene(entry, folder, app.get());
    return ok ? 0 : 1;
}

int RunLive(const char* id)
{
    for (const OptionsSceneEntry& entry : OptionsScenes())
    {
        if (id != nullptr && std::strcmp(id, entry.id) != 0)
            continue;
        OptionsGallery gallery;
        gallery.port.echo = true;
        const gallery::Setup setup{"cantivo-options-gallery",
                                   "options",
                                   entry.caption,
                                   kOptionsGalleryWidth,
                                   kOptionsGalleryHeight,
                                   [&] { return BuildOptionsScene(entry, gallery); }};
        return gallery::RunX11(setup, nullptr);
    }
    std::fprintf(stderr, "cantivo-options-gallery: no scene \"%s\"\n", id);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* mode = argc > 1 ? argv[1] : "";
    const bool live = std::strcmp(mode, "--x11") == 0;
    const bool checks = std::strcmp(mode, "--x11-check") == 0;
    int next = live || checks ? 2 : 1;
    std::string folder = ".";
    const char* only = nullptr;
    if (live)
        only = argc > 2 ? argv[2] : nullptr;
    else if (argc > next && std::strcmp(argv[next], "--scene") != 0)
        folder = argv[next++];
    if (!live && argc > next + 1 && std::strcmp(argv[next], "--scene") == 0)
        only = argv[next + 1];

    // Nothing the contexts store reaches the user's own files.
    char home[] = "/tmp/cantivo-options-XXXXXX";
    if (mkdtemp(home) == nullptr)
        return 1;
    setenv("HOME", home, 1);

    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    // The editor's colour table: its theme, then its own tokens.
    UIColorManager::Acquire(nullptr, nullptr);
    UIColorManager::Default()->SetTheme("Dark V5", false);
    CantivoEditor::RegisterAppSpecificColors();
    InstallSVGIcons();

    int result;
    if (live)
        result = RunLive(only);
    else if (checks)
        result = RunChecks(folder, only);
    else
        result = RunHeadlessScenes(folder, only);

    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return result;
}
