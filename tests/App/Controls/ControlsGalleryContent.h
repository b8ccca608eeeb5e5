#pragma once
// The value-controls gallery's content: the sliders, value selectors,
// universal controllers, the tempo, signature, length, generic value and
// accent controls, and a settings panel generated from one row of each kind,
// all in one tree. Shared by the gallery program and the X11 test that
// drives it; the test reads the controls it drives and the variables they
// write from here.
#include "Object.h"
#include "PString.h"
#include "PreferenceCollectionItem.h"

#include <vector>

class UIElement;
class UISliderControl;
class UITempoController2;
template <typename T> class UIValueSelector;

inline constexpr float kControlsGalleryWidth = 1200;
inline constexpr float kControlsGalleryHeight = 760;

// The owner of the settings rows and of every variable the gallery's
// controls write. Rows are declared after the variables they edit.
class ControlsGalleryOwner : public Object
{
public:
    // Written by the velocity slider's callback.
    float velocity = 64.0f;
    // Bound to the "Bars" value selector.
    int bars = 8;
    // Bound to the "Swing" value selector (float).
    float swing = 50.0f;
    // Written by the tempo control's on_change.
    float tempo = 120.0f;

    int snap = 1;
    int zoom = 4;
    int grid = 8;
    float gain = -6.0f;
    int channels = 3;
    int delay = 10;
    PString title{"Untitled"};
    signed char mode = 0;

    using Row = PreferenceCollectionItem;
    Row snapSwitch{this, &snap, "Settings", "Snap", "Snap to the grid"};
    Row zoomRange{this, &zoom, "Settings", "Zoom", 1, 16, "Zoom factor"};
    Row gridChoice{this,     &grid, "Settings",  "Grid", "Quarter", 4,
                   "Eighth", 8,     "Sixteenth", 16,     nullptr};
    Row gainRange{this, &gain, "Settings", "Gain", "%.1f dB", -60.0f, 6.0f, nullptr};
    Row channelFlags{this, &channels, "Settings", "Channels", false, "Left",
                     1,    "Right",   2,          "Centre",   4,     nullptr};
    Row delayRange{this,    &delay, "Settings", "Delay",      Row::Callback(),
                   "%d ms", 0,      500,        "Start delay"};
    Row titleText{this, &title, "Settings", "Title", "The song's title"};
    Row modeChoice{this, &mode, "Settings", "Mode", "Off", -1, "Auto", 0, "Wide", 1, nullptr};

    // The rows in kind order 0..7.
    std::vector<Row*> Rows()
    {
        return {&snapSwitch,   &zoomRange,  &gridChoice, &gainRange,
                &channelFlags, &delayRange, &titleText,  &modeChoice};
    }
};

struct ControlsGallery
{
    // The window's root (fixed to the gallery's size).
    UIElement* root = nullptr;
    // 0..127, "%.0f"; its callback writes owner->velocity.
    UISliderControl* velocitySlider = nullptr;
    // Classic int selector bound to owner->bars (1..64, wheel step 1).
    UIValueSelector<int>* barsSelector = nullptr;
    UITempoController2* tempo = nullptr;
    // The generated settings rows, in kind order 0..7.
    std::vector<UIElement*> rows;
    // Elements that draw something of their own, for the check that each
    // shows up on screen.
    std::vector<UIElement*> drawn;
};

// Builds the tree into gallery, bound to owner (not owned; it must outlive
// the tree). Needs the font engine, the colour manager and the settings-row
// builder (InstallPreferenceRows).
UIElement* BuildControlsGallery(ControlsGallery* gallery, ControlsGalleryOwner* owner);
