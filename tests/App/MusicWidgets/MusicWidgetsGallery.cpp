// The music-widgets gallery's table of scenes and its layout: the scenes are
// dealt into columns in table order, each under its caption.
#include "GalleryScenes.h"

#include "UIBackground.h"
#include "UIString.h"

#include <iterator>

namespace
{

constexpr unsigned kBackground = 0xFF262A30;
constexpr unsigned kCaptionColour = 0xFFB8C0CC;
constexpr int kColumns = 3;

struct SceneEntry
{
    const char* caption;
    GalleryScene build;
};

// One line per scene.
constexpr SceneEntry kScenes[] = {
    {"Colour tokens", ColourTokenScene},
    {"Hider and raster image", HiderRasterScene},
    {"Instrument selector", InstrumentSelectorScene},
    {"Level meter", LevelMeterScene},
    {"Chord voicing editor", VoicingEditorScene},
    {"Structure outline", StructureViewScene},
    {"Vertical keyboard", VerticalKeyboardScene},
    {"Allowed notes", AllowedNotesScene},
};

UIElement* Group(UIGroupKind kind, float spacing)
{
    UIElement* group = new UIElement(kind, "group", 0, 0);
    group->SetMinimumViewDistance(spacing);
    return group;
}

} // namespace

// Going backwards matters when two scenes replace the same global: each one saved the value it
// found, as the instrument scene does with instrument_database, so the later one must put its
// value back first.
MusicGalleryContext::~MusicGalleryContext()
{
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
        (*it)();
}

UIElement* MusicGalleryContext::Element(const std::string& name) const
{
    // find keeps the lookup from adding an entry, so asking for an unknown name leaves the map as
    // it was.
    auto it = elements.find(name);
    return it == elements.end() ? nullptr : it->second;
}

UIElement* BuildMusicWidgetsGallery(MusicGalleryContext& context)
{
    auto* root = new UIBackground(kBackground);
    root->SetGroupKind(HORIZONTAL);
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetMinimumViewDistance(24);
    // Equal minimum and maximum pin the root to the gallery's size.
    root->SetSizeLimits(kMusicGalleryWidth, kMusicGalleryWidth, kMusicGalleryHeight,
                        kMusicGalleryHeight);
    UIElement* columns[kColumns];
    for (UIElement*& column : columns)
        column = Group(VERTICAL, 20);
    for (size_t i = 0; i < std::size(kScenes); ++i)
    {
        UIElement* scene = Group(VERTICAL, 6);
        scene->AddElement(new UIString(kScenes[i].caption, nullptr, kCaptionColour, true));
        // A scene may return null, as the instrument scene does when it gets no temporary folder;
        // its caption then stands alone.
        if (UIElement* content = kScenes[i].build(context))
            scene->AddElement(content);
        // With eight scenes and three columns, the first column gets scenes 0, 3 and 6, the second
        // 1, 4 and 7, the third 2 and 5.
        columns[i % kColumns]->AddElement(scene);
    }
    for (UIElement* column : columns)
    {
        // A stretchable element ends the column and can take up the height its scenes leave over.
        column->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
        root->AddElement(column);
    }
    return root;
}
