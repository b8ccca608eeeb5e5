// The panels gallery: a window with one button per standard panel (the
// modal bubble on each side, the centred bubble, the movable panel, text
// input, recents, help, each feedback kind, messages and a text layer).
//
//   cantivo-panels-gallery <folder>   opens every panel in turn in a headless
//                                     window and writes one PNG per panel
//   cantivo-panels-gallery --x11      opens the window on the X server and
//                                     runs until it is closed
//
// The headless run presses each button through the window's mouse path, so
// the PNGs show what a click shows. It returns 1 when a PNG cannot be
// written.
#include "BitmapsSVG.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIProgressBar.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UIWindowUtilities.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "X11Screenshot.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Both run modes build their window with this size, and BuildRoot passes each value twice to the
// root's size limits, so the root keeps the window's size whatever the buttons ask for.
constexpr float kWindowWidth = 900;
constexpr float kWindowHeight = 640;
constexpr unsigned kLabelColour = 0xFF0000; // "Label color"

// One gallery entry: its button's label, the PNG's name and how it opens
// its panel at the button's frame.
struct Entry
{
    // The strings in an entry are not owned. Each one is a literal, so the pointers stay valid for
    // the whole run and can be copied freely into lambdas. For the modal bubbles the label also
    // serves as the panel's title and its first line.
    const char* label;
    // Only the stem of the name: RunHeadless puts the entry's number before it and ".png" after
    // it.
    const char* file;
    // Called at the moment of the press with the button's frame. Panels that have no anchor, such
    // as the centred bubble and the messages, ignore the second argument.
    std::function<void(UIWindowBase*, PRect)> open;
};

// Builds a new vertical group with one string element per line. The caller gets the bare pointer
// and passes it on to the panel call that shows it.
UIElement* Lines(std::initializer_list<const char*> lines)
{
    auto* group = new UIElement(VERTICAL, "lines", 1, 0);
    for (const char* line : lines)
        group->AddElement(new UIString(line, nullptr, kLabelColour, false));
    return group;
}

// Gives the modal bubbles their shared content: the lines first, then a progress bar at a fixed
// value, so each run draws the same picture.
UIElement* BubbleContent(const char* what)
{
    UIElement* group = Lines({what, "Its arrow points at the button that opened it.",
                              "OK and Cancel close it, and so does a click outside."});
    auto* bar = new UIProgressBar(0xF10000);
    bar->SetProgress(0.6f);
    group->AddElement(bar);
    return group;
}

void OpenModal(UIWindowBase* window, PRect anchor, UISide side, const char* title)
{
    // Combining two enumerators with | gives an integer, which C++ does not turn back into the
    // enum by itself, hence the cast.
    window->OpenStandardModalLayer(
        anchor, side, BubbleContent(title), title,
        static_cast<UIWindowBase::ModalButtons>(UIWindowBase::MODAL_BUTTON_OK |
                                                UIWindowBase::MODAL_BUTTON_CANCEL),
        0, [] { std::printf("OK pressed\n"); }, true, false, false, false);
}

// Each row adds a value under all five names, empty strings included, so the values of one row
// keep the same position under each name. Leaving out an empty one would shift the later rows
// against each other.
PMessage RecentItems()
{
    PMessage items(0x72636E74); // 'rcnt'
    // Read once, so the rows' dates differ by exactly their ages. With a clock of 1000000 the
    // three dates are 996400, 913600 and 999940; the rows are therefore not in date order.
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const struct
    {
        const char* info;
        const char* info2;
        const char* info3;
        const char* path;
        // Seconds before now: 3600 is an hour, 86400 a day, 60 a minute.
        int64_t age;
    } rows[] = {
        {"Evening Song", "", "Two verses, a bridge and a coda", "/songs/evening.cantivo", 3600},
        {"Groove Study", "draft", "", "/songs/groove.cantivo", 86400},
        {"Waltz in D", "", "", "/songs/waltz.cantivo", 60},
    };
    for (const auto& row : rows)
    {
        items.AddString("info", row.info);
        items.AddInt64("date", now - row.age);
        items.AddString("info2", row.info2);
        items.AddString("info3", row.info3);
        items.AddString("path", row.path);
    }
    return items;
}

// The text layer toggles: a second press removes it.
std::unique_ptr<TextLayer> g_textLayer;

// The order of this list is the order of the buttons and of the numbers in the PNG names, so
// inserting an entry renames the pictures after it.
std::vector<Entry> Entries()
{
    std::vector<Entry> entries;
    const struct
    {
        const char* label;
        const char* file;
        UISide side;
    } sides[] = {
        {"Bubble right", "modal-right", UISideCentered(UI_SIDE_OPEN_RIGHT)},
        {"Bubble below", "modal-below", UISideCentered(UI_SIDE_BELOW)},
        {"Bubble left", "modal-left", UISideCentered(UI_SIDE_OPEN_LEFT)},
        {"Bubble above", "modal-above", UISideCentered(UI_SIDE_ABOVE)},
        {"Bubble below, arrow at its start", "modal-below-start", UI_SIDE_BELOW},
    };
    for (const auto& s : sides)
    {
        // Copied out of the row because the lambda outlives both the loop and the local table. A
        // captured reference would dangle by the time the button is pressed; the copied label
        // pointer stays good because it points to a literal.
        const UISide side = s.side;
        const char* label = s.label;
        entries.push_back({s.label, s.file, [side, label](UIWindowBase* w, PRect anchor) {
                               OpenModal(w, anchor, side, label);
                           }});
    }
    entries.push_back(
        {"Centred bubble", "modal-centred",
         [](UIWindowBase* w, PRect)
         {
             // Passes null where OpenModal passes its print action, so pressing OK here reports
             // nothing.
             w->OpenStandardModalLayer2(
                 BubbleContent("A centred bubble over a dimmed window"), "Centred",
                 static_cast<UIWindowBase::ModalButtons>(UIWindowBase::MODAL_BUTTON_OK |
                                                         UIWindowBase::MODAL_BUTTON_CANCEL),
                 0, nullptr, true, false, false, false);
         }});
    entries.push_back({"Movable panel", "movable",
                       [](UIWindowBase* w, PRect anchor)
                       {
                           // Starts 20 to the right of the button and level with its top: a button
                           // whose right edge is at 220 and top at 60 puts the panel at (240, 60).
                           w->OpenStandardMovableLayer(PPoint(anchor.right + 20, anchor.top),
                                                       Lines({"Drag the panel by its background.",
                                                              "The X in its title row closes it."}),
                                                       "Movable panel", true, true, 0xFF2E3440,
                                                       0xFF3B4252, 14, 0xFF7A8290, 1);
                       }});
    entries.push_back({"Text input", "text-input",
                       [](UIWindowBase* w, PRect anchor)
                       {
                           w->OpenStandardModalTextEditingLayer2(
                               "Name of the phrase", "Verse 1", 0, anchor, UI_SIDE_BELOW,
                               [](PString text) { std::printf("text: %s\n", text.String()); });
                       }});
    entries.push_back({"Help", "help",
                       [](UIWindowBase* w, PRect anchor)
                       {
                           // Takes a point rather than a frame, so the bubble hangs from the
                           // middle of the button's lower edge. The feedback entries below do the
                           // same.
                           w->OpenStandardHelpLayer(
                               anchor.BottomCenter(), UISideCentered(UI_SIDE_BELOW),
                               PString("[b]Help[/b]\nA help bubble closes at the next click\n"
                                       "anywhere, and the click still reaches what lies below."),
                               nullptr, 0, nullptr);
                       }});
    const struct
    {
        const char* label;
        const char* file;
        int kind;
        const char* text;
    } kinds[] = {
        {"Feedback: done", "feedback-done", 0, " The phrase was saved."},
        {"Feedback: warning", "feedback-warning", 1, " The file could not be read."},
        {"Feedback: AI", "feedback-ai", 3, "Three new ideas for the chorus."},
    };
    for (const auto& k : kinds)
    {
        // Copied for the same reason as in the bubble loop: the table is gone when the button is
        // pressed.
        const int kind = k.kind;
        const char* text = k.text;
        entries.push_back({k.label, k.file,
                           [kind, text](UIWindowBase* w, PRect anchor)
                           {
                               w->OpenStandardFeedbackLayer(anchor.BottomCenter(),
                                                            UISideCentered(UI_SIDE_BELOW),
                                                            PString(text), kind, false, 0);
                           }});
    }
    entries.push_back({"Message", "message-info", [](UIWindowBase* w, PRect) {
                           w->AddAnimatedInfoMessageV2("Song saved", "Evening Song", false);
                       }});
    entries.push_back({"Error message", "message-error", [](UIWindowBase* w, PRect) {
                           w->AddAnimatedErrorMessageV2("The file could not be opened");
                       }});
    entries.push_back({"Text layer", "text-layer",
                       [](UIWindowBase* w, PRect anchor)
                       {
                           // The pointer alone does not tell whether the text is showing, since
                           // the layer can be removed while the TextLayer object lives on. In that
                           // case the press falls through and opens a new layer instead of using
                           // itself up on a dead one.
                           if (g_textLayer != nullptr && g_textLayer->IsLayerValid())
                           {
                               g_textLayer.reset();
                               return;
                           }
                           // The new layer is built before the assignment destroys a stale object
                           // that may still be held here.
                           g_textLayer = std::make_unique<TextLayer>(
                               w, PPoint(anchor.right + 20, anchor.top), "C4 - E4 - G4", 0xFFFFE7A0,
                               nullptr, 0, TEXT_LAYER_TOP_LEFT, 6, 0, 0, 4);
                       }});
    // Last: it reads the caller's list into a process-wide one.
    entries.push_back({"Recents", "recents",
                       [](UIWindowBase* w, PRect anchor)
                       {
                           // The message lives only until this lambda returns, so the pointer
                           // passed below is good for the length of the call and no longer.
                           PMessage items = RecentItems();
                           w->OpenRecentsPanel(
                               nullptr, anchor, &items, 10, nullptr,
                               [](const char* path) { std::printf("open %s\n", path); },
                               [](const char* path) { std::printf("remove %s\n", path); });
                       }});
    return entries;
}

// The window's root: a title and the buttons in rows of four. The frames of
// the buttons are read back after the layout for the headless presses.
UIElement* BuildRoot(UIWindowBase* window, std::vector<Entry>& entries,
                     std::vector<UIButton*>& buttons)
{
    auto* root = new UIBackground(0xFF262A30);
    root->SetGroupKind(VERTICAL);
    root->UseStandardMargins();
    root->SetSizeLimits(kWindowWidth, kWindowWidth, kWindowHeight, kWindowHeight);
    // The string holds its own reference to the font.
    PFont* title = PFontEngine::Default()->GetSystemTitleFont();
    root->AddElement(new UIString("Panels", title, 0xF30000, false));
    if (title != nullptr)
        title->Release();
    // Set on the first pass, since 0 % 4 is 0. The sixteen entries start rows at 0, 4, 8 and 12,
    // which gives four full rows.
    UIElement* row = nullptr;
    for (size_t i = 0; i < entries.size(); i++)
    {
        if (i % 4 == 0)
        {
            row = new UIElement(HORIZONTAL, "row", 0, 0);
            root->AddElement(row);
        }
        // The button's lambda holds its own copy, so a press does not depend on the entries
        // vector. It asks for the frame when pressed, not now, because the layout has not placed
        // the button yet.
        std::function<void(UIWindowBase*, PRect)> open = entries[i].open;
        auto* button = new UIButton(entries[i].label,
                                    [window, open](UIButton* b) { open(window, b->Frame()); });
        row->AddElement(button);
        // Not owned, and kept in step with the entries: buttons[i] opens entries[i], which the
        // headless loop relies on.
        buttons.push_back(button);
    }
    // A filler takes the rest of the height, so the panels have room below.
    root->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
    return root;
}

// Has to run before a window's content is built, because BuildRoot asks the font engine for the
// title font. The fonts are loaded before one of them is chosen by name.
void SetUpInterface()
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    InstallSVGIcons();
}

// Undoes the setup in reverse order. The windows and the text layer must be finished by then, as
// they use the fonts and colours.
void TearDownInterface()
{
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}

int RunHeadless(const std::string& folder)
{
    std::error_code error;
    // A folder that exists already is not an error, so a repeated run writes into the same place.
    // The error_code form reports a failure here instead of throwing.
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return 1;
    }
    auto* backend = new UIHeadlessBackend;
    // The clock moves only when settle advances it, so how far a fade has come in a PNG does not
    // depend on the speed of the machine.
    backend->UseVirtualClock(10000000);
    auto* window = new UIWindowVisage(PRect(0, 0, kWindowWidth, kWindowHeight), "gallery", "Panels",
                                      1, 0, nullptr, nullptr, backend);
    window->SetManualAnimationTicks(true);
    std::vector<Entry> entries = Entries();
    std::vector<UIButton*> buttons;
    window->SetRootElement(BuildRoot(window, entries, buttons), false, true, false);
    window->Run();
    window->OpenWindow();
    backend->Pump();

    // Brings the window to rest and redraws it. It has to run after each change and before each
    // PNG, or the picture would show a panel halfway through its fade.
    auto settle = [&]
    {
        // Long enough for every fade-in (the dimming takes half a second).
        for (int i = 0; i < 40; i++)
        {
            // The clock moves first, so that the tick after it sees the new time. Forty steps of
            // 20000 add 800000 to the clock per call.
            backend->AdvanceClock(20000);
            window->TickAnimations();
            backend->Pump();
        }
        // The layout is recalculated under the hierarchy lock. The whole window is then
        // invalidated and drawn, so the bitmap holds the final frames and no remains of earlier
        // ones.
        window->LockViewHierarchy();
        window->RecalculateLayout2(true);
        window->UnlockViewHierarchy();
        window->Invalidate();
        backend->PumpAndDraw();
    };
    // Needed before the first press as well as for the overview picture: the buttons have usable
    // frames only after a layout.
    settle();
    int failures = 0;
    // The number 00 sorts this picture before the panels, which count from 01.
    const std::string overview = folder + "/00-gallery.png";
    if (!backend->WriteBitmapPNG(overview.c_str()))
        failures++;
    for (size_t i = 0; i < entries.size(); i++)
    {
        // The frame is copied under the lock, and the lock is given back before the press is sent.
        window->LockViewHierarchy();
        const PRect frame = buttons[i]->Frame();
        window->UnlockViewHierarchy();
        const PPoint centre = frame.Center();
        // The backend's mouse state is set before each event, button down for the press and up for
        // the release, so code that asks the backend sees the same state as the event describes.
        backend->SetMouse(centre, centre, 1);
        window->HandleMouseDown(int(centre.x), int(centre.y), 0, 1, 1);
        backend->SetMouse(centre, centre, 0);
        window->HandleMouseUp(int(centre.x), int(centre.y));
        settle();
        char name[64];
        // The longest name, "05-modal-below-start.png", has 24 characters, well within the buffer.
        // A longer one would be cut, not overrun it.
        std::snprintf(name, sizeof(name), "%02d-%s.png", int(i + 1), entries[i].file);
        const std::string path = folder + "/" + name;
        if (!backend->WriteBitmapPNG(path.c_str()))
        {
            // One failed picture does not stop the run: the rest are still written, and the count
            // turns the result into 1.
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            failures++;
        }
        else
        {
            std::printf("%s: %d layers\n", name, window->CountLayers());
        }
        // Clears the panel before the next press: the text layer's object first, then an open text
        // edit, then whatever layers remain. The settle after it lets this finish, so the next PNG
        // shows its own panel only.
        g_textLayer.reset();
        window->EndEditing(false);
        window->RemoveAllLayers();
        settle();
    }
    window->Quit();
    return failures == 0 ? 0 : 1;
}

// Shows the gallery in a real X11 window; with a path, reads it back from
// the server into that PNG and ends, else runs until the window is closed.
int RunX11(const char* shot)
{
    // Asking for a shot without a display counts as success, so such a run passes on a machine
    // without X. The interactive mode goes on and fails with 1 below.
    if (shot != nullptr && !HasX11Display())
    {
        std::printf("no X server (DISPLAY is not set): nothing shown\n");
        return 0;
    }
    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(0, 0, kWindowWidth, kWindowHeight), "gallery", "Panels",
                                      1, 0, nullptr, nullptr, backend);
    if (!backend->Exists())
    {
        std::fprintf(stderr, "no X server (is DISPLAY set?)\n");
        // This window never ran, so it is deleted directly; the shot path ends a running one with
        // Quit.
        delete window;
        return 1;
    }
    // The quit hook holds a reference to this flag, so it must live as long as the window can
    // still call the hook. Being atomic, it may be set from another thread than the one that polls
    // it.
    std::atomic<bool> closed{false};
    window->SetQuitHook([&](UIWindowBase*) { closed.store(true); });
    std::vector<Entry> entries = Entries();
    std::vector<UIButton*> buttons;
    window->SetRootElement(BuildRoot(window, entries, buttons), false, true, false);
    window->Run();
    window->OpenWindow();
    if (shot != nullptr)
    {
        const bool written = WriteX11WindowPNG(window, shot);
        if (written)
            std::printf("%s\n", shot);
        window->Quit();
        g_textLayer.reset();
        return written ? 0 : 1;
    }
    // Pumps the events on this thread and sleeps 5 ms between rounds, so waiting does not keep a
    // processor busy. The window is not touched again once the flag is set.
    while (!closed.load())
    {
        backend->Pump();
        usleep(5000);
    }
    // Without this the global would be destroyed after main has returned, when the font engine and
    // colours are already released.
    g_textLayer.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // With "--x11-shot out.png" this is false and shot is "out.png"; with "--x11" it is true and
    // shot stays null, so RunX11 runs until closed. Another first argument is taken as the output
    // folder.
    const bool x11 = argc > 1 && std::strcmp(argv[1], "--x11") == 0;
    const char* shot = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0 ? argv[2] : nullptr;
    // Reports show at once, also when the run is cut short.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SetUpInterface();
    const int result = x11 || shot != nullptr ? RunX11(shot)
                                              : RunHeadless(argc > 1 ? argv[1] : "panels-gallery");
    TearDownInterface();
    return result;
}
