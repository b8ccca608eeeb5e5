#pragma once
// The music-widgets gallery's scenes. Each scene builds one group of widgets
// together with the engine data they edit and returns its element; the
// gallery puts every scene under its caption. A scene names the elements
// the X11 test drives in the context, and registers the clean-up of the data
// its widgets edit, which runs after the window (and the widgets) are gone.
#include <functional>
#include <map>
#include <string>
#include <vector>

class UIElement;

struct MusicGalleryContext
{
    MusicGalleryContext() = default;
    // Runs the clean-ups, last registered first.
    ~MusicGalleryContext();
    MusicGalleryContext(const MusicGalleryContext&) = delete;
    MusicGalleryContext& operator=(const MusicGalleryContext&) = delete;

    // The element registered under name, or null.
    UIElement* Element(const std::string& name) const;

    // Elements the X11 test drives, by name ("colour.swatch", ...).
    std::map<std::string, UIElement*> elements;
    // Engine data the widgets edit, released once the window was deleted.
    std::vector<std::function<void()>> cleanups;
};

using GalleryScene = UIElement* (*)(MusicGalleryContext& context);

inline constexpr float kMusicGalleryWidth = 1500;
inline constexpr float kMusicGalleryHeight = 1000;

// The whole gallery: every scene of the table under its caption.
UIElement* BuildMusicWidgetsGallery(MusicGalleryContext& context);

// ---- scenes (one function per scene; each helper keeps its own file) ----
// ColourScenes.cpp: colour-token editors on the theme, a colour-mode swatch.
UIElement* ColourTokenScene(MusicGalleryContext& context);
// ColourScenes.cpp: element hider with its target, raster images.
UIElement* HiderRasterScene(MusicGalleryContext& context);
// InstrumentMeterScenes.cpp: instrument selectors on a database of their own.
UIElement* InstrumentSelectorScene(MusicGalleryContext& context);
// InstrumentMeterScenes.cpp: the segment meter and the level strips.
UIElement* LevelMeterScene(MusicGalleryContext& context);
// VoicingScenes.cpp: the universal voicing editor, and its bubble layer.
UIElement* VoicingEditorScene(MusicGalleryContext& context);
// StructureKeyboardScenes.cpp: structure outline rows over a song.
UIElement* StructureViewScene(MusicGalleryContext& context);
// StructureKeyboardScenes.cpp: a vertical keyboard beside a piano roll.
UIElement* VerticalKeyboardScene(MusicGalleryContext& context);
// AllowedNotesScenes.cpp: the allowed-notes control on a bass generator's list.
UIElement* AllowedNotesScene(MusicGalleryContext& context);
