// The gallery's colour-token editor and hider/raster scenes.
#include "GalleryScenes.h"

#include "UIString.h"

UIElement* ColourTokenScene(MusicGalleryContext&)
{
    return new UIString("(colour controls)", nullptr, 0xFFB8C0CC, true);
}

UIElement* HiderRasterScene(MusicGalleryContext&)
{
    return new UIString("(hider and raster)", nullptr, 0xFFB8C0CC, true);
}
