// cantivo-music-widgets-gallery: the colour-token editor, the hider and raster
// image and the engine-bound music widgets in one window, for people to look at.
//
//   cantivo-music-widgets-gallery [out.png]     drawn headlessly, written as PNG
//                                              (default: music-widgets-gallery.png)
//   cantivo-music-widgets-gallery --x11-shot F  shown in a real X11 window and
//                                              read back from the server into F
//   cantivo-music-widgets-gallery --x11         shown live until the window closes
#include "GalleryScenes.h"

#include "BitmapsSVG.h"
#include "GalleryRunner.h"

#include "PFontEngine.h"
#include "AppColors.h"
#include "UIColorManager.h"

#include <cstdio>
#include <cstring>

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
    InstallSVGIcons();

    int result;
    {
        // Declared before the window is made, so its clean-ups run after the
        // window (and every widget) is gone.
        MusicGalleryContext context;
        const gallery::Setup setup{"cantivo-music-widgets-gallery",
                                   "music-widgets",
                                   "Music widgets gallery",
                                   kMusicGalleryWidth,
                                   kMusicGalleryHeight,
                                   [&] { return BuildMusicWidgetsGallery(context); }};
        if (live || shot)
            result = gallery::RunX11(setup, shot ? argv[2] : nullptr);
        else
            result = gallery::RunHeadless(setup, argc > 1 ? argv[1] : "music-widgets-gallery.png");
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return result;
}
