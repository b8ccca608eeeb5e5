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
#include "GalleryRunner.h"

#include "PFontEngine.h"
#include "PreferenceRows.h"
#include "AppColors.h"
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
    // As the editor's window shows them.
    UseProductColors();
    // The check boxes draw their marks from the icon set.
    InstallSVGIcons();
    InstallPreferenceRows();
    auto owner = std::make_unique<ControlsGalleryOwner>();

    ControlsGallery content;
    const gallery::Setup setup{
        "cantivo-controls-gallery", "controls",
        "Controls gallery",         kControlsGalleryWidth,
        kControlsGalleryHeight,     [&] { return BuildControlsGallery(&content, owner.get()); }};
    int result;
    if (live || shot)
        result = gallery::RunX11(setup, shot ? argv[2] : nullptr);
    else
        result = gallery::RunHeadless(setup, argc > 1 ? argv[1] : "controls-gallery.png");

    owner.reset();
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return result;
}
