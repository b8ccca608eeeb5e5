#pragma once
// The one driver of the gallery programs: the gallery drawn headlessly into
// a PNG, shown in a real X11 window and read back from the server, or shown
// live until the window is closed. build makes the gallery's root element
// and returns it (the window owns it).
#include "PApplication.h"
#include "PMainQueue.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "X11Screenshot.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace gallery
{

struct Setup
{
    const char* program;
    const char* name;
    const char* title;
    float width;
    float height;
    std::function<UIElement*()> build;
};

inline UIWindowVisage* MakeWindow(const Setup& setup, UIPlatformBackend* backend, PApplication* app)
{
    return new UIWindowVisage(PRect(40, 40, 40 + setup.width, 40 + setup.height), setup.name,
                              setup.title, 1, 0, nullptr, app, backend);
}

inline void LayOut(const Setup& setup, UIWindowVisage* window, UIElement* root)
{
    if (window->LockViewHierarchy())
    {
        root->CalculateLayout(setup.width, setup.height);
        window->UnlockViewHierarchy();
    }
}

inline int RunHeadless(const Setup& setup, const char* path)
{
    auto* backend = new UIHeadlessBackend;
    UIWindowVisage* window = MakeWindow(setup, backend, nullptr);
    UIElement* root = setup.build();
    window->SetRootElement(root, false, true, false);
    int result = 1;
    if (window->LockViewHierarchy())
    {
        root->CalculateLayout(setup.width, setup.height);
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
            std::fprintf(stderr, "%s: cannot write %s\n", setup.program, path);
        }
    }
    delete window;
    return result;
}

// With a path: reads the window back from the server into it and ends;
// else runs until the window is closed.
inline int RunX11(const Setup& setup, const char* shot)
{
    if (shot != nullptr && !HasX11Display())
    {
        std::printf("no X server (DISPLAY is not set): nothing shown\n");
        return 0;
    }
    // Menus and the in-place editor are built on the main queue; this thread
    // pumps it, so it is the main thread.
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    auto* backend = new UIX11Backend;
    UIWindowVisage* window = MakeWindow(setup, backend, app.get());
    if (!backend->Exists())
    {
        std::fprintf(stderr, "no X server (is DISPLAY set?)\n");
        delete window;
        return 1;
    }
    std::atomic<bool> closed{false};
    window->SetQuitHook([&](UIWindowBase*) { closed.store(true); });
    UIElement* root = setup.build();
    window->SetRootElement(root, false, true, false);
    LayOut(setup, window, root);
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
            std::fprintf(stderr, "%s: cannot write %s\n", setup.program, shot);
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

} // namespace gallery
