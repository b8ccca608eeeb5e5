#pragma once
// The options gallery's scenes. Every scene gets a fresh gallery: a real
// Melody Editor context under a root context, wired to a recording panel
// port, in a temporary HOME. A scene builds its panel on that context and
// returns it; its optional check drives the panel in a real X11 window with
// xdotool and reads the effects back from the context and the port.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PRect.h"
#include "RecordingPort.h"

class Context;
class MelodyEditorContext;
class RTSongRendererHandler;
class UIElement;
class UIWindowVisage;
class UIX11Backend;

// The panel port of the gallery: records every call and, in the live mode,
// prints it (so a person sees what a click did).
class GalleryPort : public RecordingPort
{
public:
    void Note(const char* call, int64_t a, int64_t b, const char* text) override;
    bool echo = false;
};

struct OptionsGallery
{
    OptionsGallery();
    // Runs the clean-ups, last registered first, then lets the context go.
    ~OptionsGallery();
    OptionsGallery(const OptionsGallery&) = delete;
    OptionsGallery& operator=(const OptionsGallery&) = delete;

    // The element registered under name, or null.
    UIElement* Element(const std::string& name) const;

    GalleryPort port;
    std::unique_ptr<Context> root;
    std::unique_ptr<RTSongRendererHandler> players;
    std::unique_ptr<MelodyEditorContext> context;
    // Elements the check drives, by name ("display.snap", ...).
    std::map<std::string, UIElement*> elements;
    // Data the panel edits, released once the window was deleted.
    std::vector<std::function<void()>> cleanups;
};

// ---- waiting on the window (main thread) ----
// Every wait ends when what the step needs holds; this bound (microseconds)
// only turns a step that never ends into a failure.
inline constexpr int64_t kOptionsWaitBound = 10000000;

// Pumps the window's events until done() holds or bound passed; answers done().
bool PumpUntil(UIX11Backend* backend, const std::function<bool()>& done,
               int64_t bound = kOptionsWaitBound);
// A round trip on the window's display puts the input other clients
// (xdotool) sent before it in our queue; then pumps until the window's
// looper has run the messages that input posted and neither a redraw nor a
// main-thread task waits; a last round trip puts the frames drawn on the
// server. False when the bound passed first.
bool Settle(UIWindowVisage* window, UIX11Backend* backend);
// Pumps until the window is viewable on the server and has drawn, then settles.
bool WaitShown(UIWindowVisage* window, UIX11Backend* backend);
// Runs open() (which makes a menu open) while another thread waits for the
// menu to hold the keyboard and types keys into it; pumps until the menu
// closed. False when no menu opened or it stayed open.
bool TypeIntoOpenedMenu(UIWindowVisage* window, UIX11Backend* backend,
                        const std::function<void()>& open, const std::string& keys);

// What a check has at hand: the window showing the scene, and helpers that
// drive it with xdotool.
class OptionsCheck
{
public:
    OptionsCheck(UIWindowVisage* window, UIX11Backend* backend, OptionsGallery& gallery);

    // Settle() on the scene's window.
    bool Settle();
    // The first button below under whose label is text (null: none).
    UIElement* FindButton(UIElement* under, const char* text) const;
    // xdotool moves to the element's centre and runs action ("click 1"),
    // then settles.
    bool Click(UIElement* element, const char* action = "click 1");
    // Moves to the point fx, fy (0..1 of the element's frame) first.
    bool ClickAt(UIElement* element, float fx, float fy, const char* action = "click 1");
    // Presses the button labelled text under the element, then pumps.
    bool Press(UIElement* under, const char* text);
    // Prints "ok: what" or "FAILED: what"; returns ok.
    bool Expect(bool ok, const char* what);

    UIWindowVisage* window;
    UIX11Backend* backend;
    OptionsGallery& gallery;
    // Where a check writes shots of further windows it opens.
    std::string folder = ".";
};

// The element's frame, read under its window's view lock: the window's own
// thread lays the tree out.
PRect FrameOf(UIElement* element);

using OptionsScene = UIElement* (*)(OptionsGallery& gallery);
using OptionsSceneCheck = bool (*)(OptionsCheck& check);

struct OptionsSceneEntry
{
    const char* id;      // file names and --scene: "display"
    const char* caption; // drawn above the panel
    OptionsScene build;
    OptionsSceneCheck check; // null: shown only
};

// The table of scenes (OptionsGallery.cpp).
const std::vector<OptionsSceneEntry>& OptionsScenes();

// Each window is this large; a scene's panel is laid out inside.
inline constexpr float kOptionsGalleryWidth = 1000;
inline constexpr float kOptionsGalleryHeight = 800;

// The root element of one scene: the caption above the panel.
UIElement* BuildOptionsScene(const OptionsSceneEntry& entry, OptionsGallery& gallery);

// ---- scenes (one function per scene, each helper in its own file) ----
// ---- editor, playback, global variation and mutation options ----
// DisplayOptionsScenes.cpp
UIElement* DisplayOptionsScene(OptionsGallery& gallery);
bool DisplayOptionsCheck(OptionsCheck& check);
UIElement* PlaybackOptionsScene(OptionsGallery& gallery);
bool PlaybackOptionsCheck(OptionsCheck& check);
UIElement* GlobalMelodyOptionsScene(OptionsGallery& gallery);
bool GlobalMelodyOptionsCheck(OptionsCheck& check);
UIElement* VariationOptionsScene(OptionsGallery& gallery);
bool VariationOptionsCheck(OptionsCheck& check);
UIElement* MutationOptionsScene(OptionsGallery& gallery);
bool MutationOptionsCheck(OptionsCheck& check);
// ---- end editor, playback, global variation and mutation options ----
// ---- section context menu and generation settings ----
// ContextMenuScenes.cpp
UIElement* SectionMenuScene(OptionsGallery& gallery);
bool SectionMenuCheck(OptionsCheck& check);
// ---- end section context menu and generation settings ----
// ---- settings pages in the editor's window ----
// EditorScenes.cpp
UIElement* ShortcutsPageScene(OptionsGallery& gallery);
bool ShortcutsPageCheck(OptionsCheck& check);
UIElement* AboutPageScene(OptionsGallery& gallery);
bool AboutPageCheck(OptionsCheck& check);
UIElement* ColourPageScene(OptionsGallery& gallery);
bool ColourPageCheck(OptionsCheck& check);
UIElement* ColourMenuScene(OptionsGallery& gallery);
bool ColourMenuCheck(OptionsCheck& check);
UIElement* VersionCheckScene(OptionsGallery& gallery);
bool VersionCheckCheck(OptionsCheck& check);
UIElement* NoticesScene(OptionsGallery& gallery);
bool NoticesCheck(OptionsCheck& check);
// ---- end settings pages in the editor's window ----
