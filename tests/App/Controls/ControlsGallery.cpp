// cantivo-controls-gallery: every slider, value selector, universal
// controller, the tempo, signature, length, generic value and accent controls
// and a generated settings panel in one window, for people to look at.
//
//   cantivo-controls-gallery [out.png]     drawn headlessly and written as PNG
//                                         (default: controls-gallery.png)
//   cantivo-controls-gallery --x11-shot F  shown in a real X11 window and read
//                                         back from the server into F
//   cantivo-controls-gallery --x11         shown live until the window closes
#include "ControlsGalleryContent.h"

#include "BitmapsSVG.h"

#include "PApplication.h"
#include "PFontEngine.h"
#include "PMainQueue.h"
#include "PreferenceRows.h"
#include "UIColorManager.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "X11Screenshot.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

UIWindowVisage* MakeWindow(UIPlatformBackend* backend, PApplication* app)
{
    return new UIWindowVisage(
        PRect(40, 40, 40 + kControlsGalleryWidth, 40 + kControlsGalleryHeight), "controls",
        "Controls gallery", 1, 0, nullptr, app, backend);
}

int RunHeadless(const char* path, ControlsGalleryOwner* owner)
{
    auto* backend = new UIHeadlessBackend;
    UIWindowVisage* window = MakeWindow(backend, nullptr);
    ControlsGallery gallery;
    window->SetRootElement(BuildControlsGallery(&gallery, owner), false, true, false);
    int result = 1;
    if (window->LockViewHierarchy())
    {
        gallery.root->CalculateLayout(kControlsGalleryWidth, kControlsGalleryHeight);
        window->UnlockViewHierarchy();
        window->Invalidate();
        backend->PumpAndDraw();
        if (backend->WriteBitmapPNG(path))
        {
            std::printf("%s\n", path);
            result = 0;
        }
        else
        {
            std::fprintf(stderr, "cantivo-controls-gallery: cannot write %s\n", path);
        }
    }
    delete window;
    return result;
}

// With a path: reads the window back from the server into it and ends;
// else runs until the window is closed.
int RunX11(const char* shot, ControlsGalleryOwner* owner)
{
    if (shot != nullptr && !HasX11Display())
    {
        std::printf("no X server (DISPLAY is not set): nothing shown\n");
        return 0;
    }
    // Menus and the typed-entry editor are built on the main queue; this thread
    // pumps it, so it is the main thread.
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    auto* backend = new UIX11Backend;
    UIWindowVisage* window = MakeWindow(backend, app.get());
    if (!backend->Exists())
    {
        std::fprintf(stderr, "no X server (is DISPLAY set?)\n");
        delete window;
        return 1;
    }
    std::atomic<bool> closed{false};
    window->SetQuitHook([&](UIWindowBase*) { closed.store(true); });
    ControlsGallery gallery;
    window->SetRootElement(BuildControlsGallery(&gallery, owner), false, true, false);
    if (window->LockViewHierarchy())
    {
        gallery.root->CalculateLayout(kControlsGalleryWidth, kControlsGalleryHeight);
        window->UnlockViewHierarchy();
    }
    // Live, the window's looper runs, so that closing the window reaches
    // it; the shot needs none.
    if (shot == nullptr)
        window->Run();
    window->OpenWindow();
    int result = 0;
    if (shot != nullptr)
    {
        if (WriteX11WindowPNG(window, shot))
        {
            std::printf("%s\n", shot);
        }
        else
        {
            std::fprintf(stderr, "cantivo-controls-gallery: cannot write %s\n", shot);
            result = 1;
        }
    }
    else
    {
        // Ends when the window is closed, or when the server destroyed it.
        while (!closed.load() && backend->IsLive())
        {
            backend->Pump();
            usleep(5000);
        }
    }
    // Quitting deletes the window (a closed one has quit already).
    if (!closed.load())
        window->Quit();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const bool live = argc > 1 && std::strcmp(argv[1], "--x11") == 0;
    const bool shot = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    // The check boxes draw their marks from the icon set.
    InstallSVGIcons();
    InstallPreferenceRows();
    auto owner = std::make_unique<ControlsGalleryOwner>();

    int result;
    if (live || shot)
        result = RunX11(shot ? argv[2] : nullptr, owner.get());
    else
        result = RunHeadless(argc > 1 ? argv[1] : "controls-gallery.png", owner.get());

    owner.reset();
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return result;
}
