// cantivo-widgets-gallery: every button look, check boxes, a progress bar,
// a button column, text fields, static and link texts and the menu widgets
// in one window, for people to look at.
//
//   cantivo-widgets-gallery [out.png]     drawn headlessly and written as PNG
//                                         (default: widgets-gallery.png)
//   cantivo-widgets-gallery --x11-shot F  shown in a real X11 window and read
//                                         back from the server into F
//   cantivo-widgets-gallery --x11         shown live until the window closes
#include "WidgetsGallery.h"

#include "BitmapsSVG.h"
#include "Context.h"
#include "GalleryRunner.h"
#include "PFontEngine.h"
#include "UIColorManager.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
    InstallSVGIcons();
    // The text fields' recent entries live here, in memory only.
    auto* settings = new Context(nullptr, "gallery");
    settings->InhibitWritingPreferences(true);

    WidgetsGallery content;
    const gallery::Setup setup{
        "cantivo-widgets-gallery", "widgets",
        "Widgets gallery",         kWidgetsGalleryWidth,
        kWidgetsGalleryHeight,     [&] { return BuildWidgetsGallery(&content, settings); }};
    int result;
    if (live || shot)
        result = gallery::RunX11(setup, shot ? argv[2] : nullptr);
    else
        result = gallery::RunHeadless(setup, argc > 1 ? argv[1] : "widgets-gallery.png");

    settings->Release();
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return result;
}
