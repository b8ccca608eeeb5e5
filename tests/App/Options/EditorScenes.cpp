// Pages of the editor's Settings tab in the editor's own X11 window: a real
// plug-in unit and editor whose platform window is made here, driven with
// xdotool. The gallery's scene only names the page; the check opens the
// editor beside it.
#include "OptionsScenes.h"

#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "KeyboardFocusHandler.h"
#include "PFilePanel.h"
#include "PMessage.h"
#include "POpenURL.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIList.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UITabGroup.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "VersionCheck.h"
#include "VersionServer.h"
#include "PApplication.h"
#include "PBufferWindow.h"
#include "PPNGWriter.h"
#include "PSystemTime.h"
#include "TestSupport.h"

#include <pwd.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Last: its macros would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

// The constructor also pins the page's minimum and maximum size to this width and height, so the
// pixel positions used by the checks stay fixed.
constexpr float kEditorWidth = 1000;
// The editor window keeps its default height.
constexpr float kEditorHeight = 600;
// Compared with an action's key once Escape has been taken as a shortcut.
constexpr int kEscape = 27;
// Compared with the whole modifiers value, so a further modifier bit beside it would fail the
// check.
constexpr int kControl = 2;

// A plug-in unit and its editor in a top-level X11 window, a page of the
// editor (made by page) shown as a layer over it.
class LiveEditor
{
public:
    // The order matters: the window needs the backend, the editor needs the unit and the window,
    // and page needs the finished editor. The window opens last, with the page already layered
    // over the editor.
    LiveEditor(PApplication* app, const std::function<UIElement*(CantivoEditor*)>& page)
    {
        const char* home = std::getenv("HOME");
        std::filesystem::create_directories(std::string(home) + "/Documents/Cantivo/Settings");
        backend = new UIX11Backend;
        window = new UIWindowVisage(PRect(0, 0, kEditorWidth, kEditorHeight),
                                    CantivoEditor::kWindowName, "Cantivo settings",
                                    CantivoEditor::kWindowType, 0, nullptr, app, backend);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, window);
        tabs = page(editor);
        tabs->SetSizeLimits(kEditorWidth, kEditorWidth, kEditorHeight, kEditorHeight);
        // A layer number of 0 means the page was not added, so it is still ours to delete. The
        // null pointer then tells the checks, and the searches below return null for it.
        if (window->AddLayer(tabs, PPoint(0, 0), 1.0f, 0, 0, true, window->CurrentLayerGroup(),
                             0) == 0)
        {
            delete tabs;
            tabs = nullptr;
        }
        window->OpenWindow();
        // A late window is only reported here; the check goes on and its own expectations decide
        // the outcome.
        if (!WaitShown(window, backend))
            std::printf("the editor's window did not show in time\n");
    }
    ~LiveEditor()
    {
        // The editor quits its window.
        delete editor;
        // The unit goes after the editor that was built on it, and it is released rather than
        // deleted.
        unit->Release();
    }
    // A copy would hold the same raw pointers, and the second destructor would delete the editor
    // and release the unit again.
    LiveEditor(const LiveEditor&) = delete;
    LiveEditor& operator=(const LiveEditor&) = delete;

    // Only for waits whose length is what a check looks at.
    void PumpFor(int milliseconds)
    {
        // The condition is never true, so the pump runs for the full time. The bound is in
        // microseconds: 40 ms becomes 40000.
        PumpUntil(backend, [] { return false; }, int64_t(milliseconds) * 1000);
    }
    // The leading colons pick the free function; without them the name would find this member.
    bool Settle() { return ::Settle(window, backend); }
    // xdotool moves to the element's centre in the editor's window and runs
    // action.
    bool Click(UIElement* element, const char* action = "click 1")
    {
        // A null element fails quietly, so the result of a search can be passed in directly.
        if (element == nullptr)
            return false;
        // The centre is cut to whole pixels: left 100 and right 181 give 140. The element must
        // already be in view, because the click lands on whatever the window shows at that point.
        const PRect f = FrameOf(element);
        std::ostringstream command;
        command << "xdotool mousemove --window " << backend->WindowId() << " "
                << static_cast<int>((f.left + f.right) / 2) << " "
                << static_cast<int>((f.top + f.bottom) / 2) << " " << action;
        // True only says that xdotool ran and exited with 0, not that the element reacted; callers
        // look at the editor's state for that.
        const bool ok = std::system(command.str().c_str()) == 0;
        Settle();
        return ok;
    }
    // Turns the wheel over the page until the element stands inside the
    // window once the scrolling ended; false when it never does.
    bool ScrollTo(UIElement* element)
    {
        if (element == nullptr)
            return false;
        // The tab bar and the page's margin stand above the list.
        const float top = 60;
        // With the top limit this leaves the band from 60 to 580, so an element taller than 520
        // can never count as inside.
        const float bottom = kEditorHeight - 20;
        auto inside = [&]
        {
            const PRect f = FrameOf(element);
            return f.bottom <= bottom && f.top >= top;
        };
        // The bound of 200 turns ends the search for an element that scrolling cannot bring into
        // the band.
        for (int i = 0; i < 200; i++)
        {
            // The position is tested again after the wait because the rest of a smooth scroll can
            // carry the element out of the band. The next turn then starts from where it came to
            // rest.
            if (inside() && WaitScrolled(element) && inside())
                return true;
            std::ostringstream wheel;
            // The pointer is put at 500, 290, over the page, so the wheel reaches the list. X
            // reports the wheel as buttons: 4 turns up for an element above the band, 5 turns down
            // otherwise.
            wheel << "xdotool mousemove --window " << backend->WindowId() << " 500 "
                  << static_cast<int>(bottom / 2) << " click "
                  << (FrameOf(element).top < top ? 4 : 5);
            std::system(wheel.str().c_str());
            Settle();
        }
        return false;
    }
    // The wheel scrolls smoothly on the window's animation thread: waits
    // until no animation runs or two of its ticks left the element in place.
    bool WaitScrolled(UIElement* element)
    {
        // The frame and the tick count are taken together as the starting point. Each move seen
        // later renews both, so the ticks are counted from the last movement.
        PRect last = FrameOf(element);
        int ticks = window->CountAnimationTicks();
        return PumpUntil(backend,
                         [&]
                         {
                             // No animation at all ends the wait at once. The tick rule below
                             // covers an animation elsewhere that keeps this count above zero
                             // while the element stands still.
                             if (window->CountAnimations() == 0)
                                 return true;
                             const PRect now = FrameOf(element);
                             const int count = window->CountAnimationTicks();
                             if (now != last)
                             {
                                 last = now;
                                 ticks = count;
                                 return false;
                             }
                             // Example: a move seen at tick 12 stores 12, and the wait ends at
                             // tick 14 if the frame is still the same. One quiet tick is not
                             // enough.
                             return count - ticks >= 2;
                         });
    }
    bool Keys(const char* keys)
    {
        // 12 ms apart: a release and a press of one key at the same server
        // time would read as auto-repeat.
        const std::string command = std::string("xdotool key --delay 12 ") + keys;
        const bool ok = std::system(command.c_str()) == 0;
        Settle();
        return ok;
    }

    // The window is given this backend, and the helpers ask it for the window's id and pump events
    // through it.
    UIX11Backend* backend = nullptr;
    // Not deleted here: it goes with the editor.
    UIWindowVisage* window = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    // The page's root element, where the searches by label start; null when its layer could not be
    // added.
    UIElement* tabs = nullptr;
};

// Walks the registry by index until it answers null, which marks the end. The focus group is
// compared too, so an action of the same name in another group is passed over. Returns null when
// there is no match.
action_info* FindAction(KeyboardFocusHandler* registry, const char* name)
{
    for (int i = 0;; i++)
    {
        action_info* action = registry->ActionAt(i);
        if (action == nullptr)
            return nullptr;
        if (action->focusID == CantivoEditor::kMelodyFocus && action->name == name)
            return action;
    }
}

// Searches depth first, testing an element before its children, for the button whose user data is
// this very pointer. A shortcut row's button is found this way from its action.
UIButton* ButtonOf(UIElement* under, const void* data)
{
    if (under == nullptr)
        return nullptr;
    if (auto* button = dynamic_cast<UIButton*>(under);
        button != nullptr && button->UserData() == data)
        return button;
    for (int i = 0; i < under->CountChildren(); i++)
        if (UIButton* found = ButtonOf(under->ChildAt(i), data))
            return found;
    return nullptr;
}

// The same walk by label. The whole text must match, including an icon prefix such as "['book'] ",
// and the first match wins.
UIButton* ButtonLabelled(UIElement* under, const char* text)
{
    if (under == nullptr)
        return nullptr;
    if (auto* button = dynamic_cast<UIButton*>(under);
        button != nullptr && std::strcmp(button->Label().String(), text) == 0)
        return button;
    for (int i = 0; i < under->CountChildren(); i++)
        if (UIButton* found = ButtonLabelled(under->ChildAt(i), text))
            return found;
    return nullptr;
}

// The Settings tab group on page index.
std::function<UIElement*(CantivoEditor*)> SettingsPage(int index)
{
    // The index is captured by value because the function runs later, inside LiveEditor's
    // constructor, when this call has already returned.
    return [index](CantivoEditor* editor)
    {
        UITabGroup* tabs = editor->GenerateSettingsPanel();
        tabs->Select(index, true);
        return tabs;
    };
}

UIElement* PageNote(const char* text)
{
    return new UIString(text, nullptr, 0xFFB8C0CC, false);
}

} // namespace

UIElement* ShortcutsPageScene(OptionsGallery&)
{
    return PageNote("The Keyboard Shortcuts page opens in the editor's own window.");
}

// The steps build on each other: the same action goes from Control with G to plain G, then to
// Escape and last to no key. Moving or dropping a step changes what the next one starts from.
bool ShortcutsPageCheck(OptionsCheck& check)
{
    LiveEditor live(check.window->Application(), SettingsPage(2));
    CantivoEditor* editor = live.editor;
    KeyboardFocusHandler* registry = editor->ShortcutRegistry();
    action_info* mutate = FindAction(registry, "Mutate Melody");
    action_info* generate = FindAction(registry, "Generate Melody");
    UIButton* button = mutate != nullptr ? ButtonOf(editor->ShortcutsList(), mutate) : nullptr;
    // Everything below dereferences these pointers, so a missing one ends the check as a failure
    // here.
    if (live.tabs == nullptr || generate == nullptr || button == nullptr)
        return check.Expect(false, "the shortcuts page shows a \"Mutate Melody\" row");
    bool ok = true;
    // The rows' buttons stand beyond the list's 400 points in this layout,
    // so the capture starts as the button's click would start it.
    auto capture = [&]
    {
        // Both answers are needed: the start was accepted, and after settling the editor is still
        // waiting for a key.
        const bool started = editor->StartShortcutCapture(button);
        live.Settle();
        return started && editor->IsKeyCapturePending();
    };
    ok &= check.Expect(capture() && editor->KeyCaptureLayer() != 0,
                       "the row's button shows the key prompt");
    // On X the Super key is Ctrl; its own press comes first and must not
    // end the capture.
    live.Keys("super+g");
    // Typing a lower-case g stores 'G'. The label is compared with the registry's text and with
    // the literal, so a wrong text shared by registry and button would still fail.
    ok &= check.Expect(
        !editor->IsKeyCapturePending() && editor->KeyCaptureLayer() == 0 && mutate->key == 'G' &&
            mutate->modifiers == kControl && editor->NoticeLayer() == 0 &&
            button->Label() == registry->GetActionShortcut(mutate, true, false) &&
            std::strcmp(button->Label().String(), "Super+G") == 0,
        "Super+G (the Control bit) is assigned without a message and the button shows it");

    // Plain G already belongs to "Generate Melody". The assignment is still carried out, and
    // modifiers of 0 show that the Control bit from the last step was replaced.
    capture();
    live.Keys("g");
    UIString* line = editor->NoticeLine1();
    ok &= check.Expect(
        line != nullptr && editor->NoticeLayer() != 0 &&
            std::strcmp(line->Text(), "Shortcut already exists in same focus group!") == 0 &&
            mutate->key == 'G' && mutate->modifiers == 0 && generate->key == 'G' &&
            generate->modifiers == 0,
        "G shows the conflict notice and both actions hold G");

    capture();
    live.Keys("Escape");
    ok &= check.Expect(!editor->IsKeyCapturePending() && mutate->key == kEscape &&
                           button->Label() == registry->GetActionShortcut(mutate, true, false),
                       "Escape while the prompt shows is assigned, not a cancel");

    capture();
    // Looks up the prompt's root element by its layer number. The other details of the layer are
    // not wanted, hence the null pointers.
    UIElement* prompt =
        live.window->LayerInfo(editor->KeyCaptureLayer(), nullptr, nullptr, nullptr, nullptr);
    // The search starts at the prompt, so a button with this label elsewhere in the editor cannot
    // be hit.
    live.Click(ButtonLabelled(prompt, "Set <Unassigned>"));
    // Unassigned means that both key and modifiers are 0; a leftover modifier bit would fail.
    ok &= check.Expect(!editor->IsKeyCapturePending() && mutate->key == 0 &&
                           mutate->modifiers == 0 && button->Label() == "<Unassigned>",
                       "\"Set <Unassigned>\" clears the key and relabels the button");
    return ok;
}

UIElement* AboutPageScene(OptionsGallery&)
{
    return PageNote("The About page opens in the editor's own window.");
}

bool AboutPageCheck(OptionsCheck& check)
{
    // Addresses reach a recording opener, never the user's programs.
    std::mutex lock;
    // Written by the handler, possibly on another thread, so each access holds the lock.
    std::vector<std::string> opened;
    // The handler refers to local variables, so the previous one is put back before this function
    // returns. The inner block closes the editor before that.
    POpenURLHandler previous = PSetOpenURLHandler(
        [&](const char* address)
        {
            std::lock_guard<std::mutex> hold(lock);
            opened.push_back(address);
            return 0;
        });
    bool ok = true;
    {
        LiveEditor live(check.window->Application(),
                        [](CantivoEditor* editor) { return editor->GenerateAboutPanel(); });
        // Each row gives a button's label, the text its address must begin with and, unless null,
        // a text it must also contain. The mail subjects are looked for in percent-encoded form,
        // with %20 for a space.
        const struct
        {
            const char* label;
            const char* starts;
            const char* holds;
        } rows[] = {
            {"['book'] Open user guide", "https://example.invalid/userguide", nullptr},
            {"['mail'] Send bug report", "mailto:support@example.invalid?subject=", "Bug%20Report"},
            {"['mail'] Send feature request",
             "mailto:support@example.invalid?subject=", "Features%20requested"},
            {"['foru'] Support forum", "https://example.invalid/forum", nullptr},
        };
        for (const auto& row : rows)
        {
            // The list keeps the addresses of earlier rows, so the wait below looks for growth
            // beyond this count.
            size_t before = 0;
            {
                std::lock_guard<std::mutex> hold(lock);
                before = opened.size();
            }
            UIButton* button = ButtonLabelled(live.tabs, row.label);
            live.Click(button);
            // The opener may be called off the main thread.
            PumpUntil(live.backend,
                      [&]
                      {
                          std::lock_guard<std::mutex> hold(lock);
                          return opened.size() > before;
                      });
            live.Settle();
            std::string address;
            {
                std::lock_guard<std::mutex> hold(lock);
                // Only exactly one new address is taken. None or two leave the string empty, which
                // fails the prefix test below.
                if (opened.size() == before + 1)
                    address = opened.back();
            }
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            ok &= check.Expect(
                button != nullptr && address.rfind(row.starts, 0) == 0 &&
                    (row.holds == nullptr || address.find(row.holds) != std::string::npos),
                (std::string(row.label) + " opens " + address).c_str());
        }
    }
    PSetOpenURLHandler(previous);
    return ok;
}

UIElement* ColourPageScene(OptionsGallery&)
{
    return PageNote("The User Interface page opens in the editor's own window.");
}

namespace
{

// The depth-first walk again, for menu fields; the caption must match exactly, including a colon
// as in "Theme:".
UIMenuField* FieldLabelled(UIElement* under, const char* label)
{
    if (under == nullptr)
        return nullptr;
    if (auto* field = dynamic_cast<UIMenuField*>(under);
        field != nullptr && std::strcmp(field->Label(), label) == 0)
        return field;
    for (int i = 0; i < under->CountChildren(); i++)
        if (UIMenuField* found = FieldLabelled(under->ChildAt(i), label))
            return found;
    return nullptr;
}

// Opens the field's menu with a click and types keys into it once it shows.
bool PickFromField(LiveEditor& live, UIMenuField* field, const char* keys)
{
    if (field == nullptr)
        return false;
    // The click below uses window coordinates, so the field has to be in view and at rest before
    // its frame is read.
    const bool shown = live.ScrollTo(field);
    if (!shown)
        return false;
    // The field's button stands at its right end, after the caption.
    const PRect f = FrameOf(field);
    // The point lies 15 pixels inside the right edge: a field ending at 700 is clicked at 685.
    std::ostringstream open;
    open << "xdotool mousemove --window " << live.backend->WindowId() << " "
         << static_cast<int>(f.right - 15) << " " << static_cast<int>((f.top + f.bottom) / 2)
         << " click 1";
    // The helper is given the click as a function so that it can start the opening itself and then
    // type. The keys pick an item by position, so a change in the menu's order changes what is
    // picked.
    return TypeIntoOpenedMenu(
        live.window, live.backend, [&] { std::system(open.str().c_str()); }, keys);
}

} // namespace

// Saves a theme, spoils one colour and loads the theme again; getting the first colour back proves
// both directions. The panel handler stands in for the user's choice of file.
bool ColourPageCheck(OptionsCheck& check)
{
    const std::string theme = std::string(std::getenv("HOME")) + "/Saved.zarnTHEME";
    // The save and open panels answer with the theme's path.
    std::mutex lock;
    // Keeps the mode of each request in order, which later shows that a save panel came first and
    // an open panel second.
    std::vector<int> modes;
    PFilePanelHandler previous = PSetFilePanelHandler(
        [&](const PFilePanelRequest& request, std::vector<std::string>& paths)
        {
            std::lock_guard<std::mutex> hold(lock);
            modes.push_back(request.mode);
            // Replaces whatever the list held with this one path, so both panels name the same
            // file.
            paths.assign(1, theme);
            return 0;
        });
    bool ok = true;
    {
        LiveEditor live(check.window->Application(), SettingsPage(1));
        CantivoEditor* editor = live.editor;

        // A font size by click: stored, marked alone, and the restart notice.
        UIButton* radio = ButtonLabelled(live.tabs, "16 pt");
        UIButton* standard = ButtonLabelled(live.tabs, "12 pt");
        // The radio may start outside the visible part of the list, where a click would miss it.
        live.ScrollTo(radio);
        live.Click(radio);
        UIString* line = editor->NoticeLine1();
        // The stored value is the distance from the standard size: 16 - 12 = 4. The null tests
        // stand first because the later terms dereference the buttons and the notice line.
        ok &= check.Expect(radio != nullptr && standard != nullptr && editor->fontSizeDelta == 4 &&
                               radio->State() == 1 && standard->State() == 0 && line != nullptr &&
                               editor->NoticeLayer() != 0 &&
                               std::strcmp(line->Text(),
                                           "Please restart Cantivo for the changes to take "
                                           "effect") == 0,
                           "the \"16 pt\" radio stores 4 and shows the restart notice");

        // Export through the theme menu, change a colour, import it back.
        UIColorManager* colours = UIColorManager::Default();
        const uint32_t token = 0xB30000;
        const uint32_t original = colours->GetRGBColor(token);
        PickFromField(live, FieldLabelled(live.tabs, "Theme:"), "Down Down Down Return");
        // The file is looked for only after the panel has been answered and the window has
        // settled; looking earlier could miss it.
        PWaitForFilePanels();
        live.Settle();
        const bool saved = std::filesystem::exists(theme);
        // Flipping all the green bits gives a different colour whatever the original was: 0x102030
        // becomes 0x10DF30. An import that does nothing is therefore noticed.
        colours->SetRGBColor(token, original ^ 0x00FF00);
        PickFromField(live, FieldLabelled(live.tabs, "Theme:"), "Down Down Return");
        PWaitForFilePanels();
        live.Settle();
        // The count is tested before the two modes are read, so a panel that never came fails the
        // check instead of reading past the end.
        ok &=
            check.Expect(saved && modes.size() == 2 && modes[0] == kFilePanelSave &&
                             modes[1] == kFilePanelOpen && colours->GetRGBColor(token) == original,
                         "a theme exported through the menu and imported again is the original");
    }
    PSetFilePanelHandler(previous);
    return ok;
}

// ---- what the X server shows of the editor's window ----
namespace
{

// The pixels of a part of the editor's window as the server holds them
// (0xRRGGBB), read over a connection of our own.
struct Shot
{
    // The origin is kept so that a partial shot can be read with window coordinates.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const
    {
        // Rows lie one after another. In a shot of one pixel taken at 500, 256 that same position
        // gives index 0. The position must lie inside the shot, as there is no range test.
        return pixels[size_t(y - top) * size_t(width) + size_t(x - left)];
    }
    bool Valid() const { return !pixels.empty(); }
};

Shot ReadWindow(LiveEditor& live, int left = 0, int top = 0, int width = int(kEditorWidth),
                int height = int(kEditorHeight))
{
    // Drawing still under way has to reach the server first, or the shot would show an older
    // state.
    live.Settle();
    Shot shot;
    Display* display = XOpenDisplay(nullptr);
    // On a failed connection or image the shot stays empty, which is what Valid reports.
    if (display == nullptr)
        return shot;
    const auto id = static_cast<::Window>(live.backend->WindowId());
    // The area must lie within the window, and the window must be on screen, for the server to
    // hand out its pixels.
    if (XImage* image = XGetImage(display, id, left, top, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap))
    {
        shot.left = left;
        shot.top = top;
        shot.width = width;
        shot.height = height;
        shot.pixels.resize(size_t(width) * size_t(height));
        // The mask drops the top byte, which may hold padding or alpha, so that comparing two
        // shots compares colours only.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                shot.pixels[size_t(y) * size_t(width) + size_t(x)] =
                    uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
}

// Writes a whole-window shot as a PNG beside the gallery's own.
bool WriteShot(const Shot& shot, const std::string& path)
{
    if (!shot.Valid())
        return false;
    PBufferWindow bitmap(PRect(0, 0, float(shot.width), float(shot.height)), 4);
    auto* pixels = reinterpret_cast<uint32_t*>(bitmap.pixels);
    // The top byte was masked off when the shot was read; it is set to full here so that the
    // picture is opaque.
    for (size_t i = 0; i < shot.pixels.size(); i++)
        pixels[i] = 0xFF000000u | shot.pixels[i];
    return WritePNG(bitmap, path.c_str());
}

// Shots of different size give -1, for instance when just one of them failed. That value passes
// neither a test for 0 nor one for a minimum of changes.
int CountDifferent(const Shot& a, const Shot& b)
{
    if (a.pixels.size() != b.pixels.size())
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        count += a.pixels[i] != b.pixels[i];
    return count;
}

// The opacity a notice fades in to.
constexpr float kNoticeOpacity = 0.8f;

// For 0x88AAEE this gives 136 and Blue gives 238. Both are signed so that differences between them
// can be negative.
int Red(uint32_t c) { return int(c >> 16) & 0xFF; }
int Blue(uint32_t c) { return int(c) & 0xFF; }

} // namespace

UIElement* ColourMenuScene(OptionsGallery&)
{
    return PageNote("A style menu of the User Interface page changes the editor's own window.");
}

// The token is set to a known value before the editor is made, so the first shot shows the tabs
// with that shading. The menu must then change both the stored value and the pixels.
bool ColourMenuCheck(OptionsCheck& check)
{
    // "Tab unselected shading" draws the Settings tabs at the window's top,
    // far from the menu: only a repaint of the whole window shows it there.
    constexpr uint32_t kToken = 0xEEFFFF;
    UIColorManager* colours = UIColorManager::Default();
    // The mask turns 0xEEFFFF into 0xEE0000 for reading, while the full token is used for writing.
    // Both reads in this check have to use the same form.
    const uint32_t original = colours->GetRGBColor(kToken & 0xFF0000);
    colours->SetRGBColor(kToken, 1);
    bool ok = true;
    {
        LiveEditor live(check.window->Application(), SettingsPage(1));
        UIMenuField* field = FieldLabelled(live.tabs, "Tab unselected shading");
        ok &= check.Expect(field != nullptr && live.ScrollTo(field),
                           "the page shows the \"Tab unselected shading\" menu");
        // Only the top 24 rows are compared, 24000 pixels in all, so changes further down, such as
        // the field's new text, are not counted.
        const int tabBar = 24;
        const Shot before = ReadWindow(live, 0, 0, int(kEditorWidth), tabBar);
        const bool picked = PickFromField(live, field, "Down Down Down Down Return");
        const Shot after = ReadWindow(live, 0, 0, int(kEditorWidth), tabBar);
        // Read after the second shot, by which time the window has settled and the menu's choice
        // has been handled.
        const uint32_t value = colours->GetRGBColor(kToken & 0xFF0000);
        const int changed = CountDifferent(before, after);
        std::printf("shading %u -> %u, %d pixels of the tab bar changed\n", 1u, value, changed);
        // With 1 as the starting value, 0, 2 or 3 is accepted. An unchanged 1 means that the menu
        // had no effect.
        ok &= check.Expect(picked && value != 1 && value <= 3,
                           "the menu's item sets the token through its '!!CM' handler");
        ok &= check.Expect(changed > 20,
                           "the window repainted: the tabs show the new shading on the server");
        WriteShot(ReadWindow(live), check.folder + "/options-colourmenu-editor-x11.png");
    }
    // The colours are shared beyond this editor, so the old value is put back once the editor is
    // gone.
    colours->SetRGBColor(kToken, original);
    return ok;
}

UIElement* VersionCheckScene(OptionsGallery&)
{
    return PageNote("\"Check for updates\" asks a loopback server from the About page of the "
                    "editor's own window.");
}

namespace
{

constexpr const char* kUpdateError = "Error connecting to server.";

// Each reply of the loopback server and the About page's text after it.
struct UpdateCase
{
    // Added to the server's address; it decides which reply the editor gets.
    const char* path;
    // The complete text expected, not just a part of it.
    const char* text;
};
// The newer version has to stay last, because after it the button offers the download instead of
// another check. The repeated good reply before it shows that the page recovers from errors. The
// table's length is also the number of requests expected in the log.
constexpr UpdateCase kUpdateCases[] = {
    {"/reply/same", "Cantivo is up to date."},
    {"/reply/older", "Cantivo is up to date."},
    {"/reply/empty", kUpdateError},
    {"/reply/letters", kUpdateError},
    {"/reply/nomarker", kUpdateError},
    {"/status/404", kUpdateError},
    {"/status/500", kUpdateError},
    {"/big", kUpdateError},
    {"/truncated", kUpdateError},
    {"/redirect", kUpdateError},
    {"/slow", kUpdateError},
    {"/reply/same", "Cantivo is up to date."},
    {"/reply/markup", "There is a newer version: 1.9"},
};

} // namespace

bool VersionCheckCheck(OptionsCheck& check)
{
    cantivo_test::LoopbackServer server;
    // Nothing has been replaced or set yet at this point, so leaving early needs no clean-up.
    if (!check.Expect(server.Running(), "the loopback update server runs"))
        return false;
    std::mutex lock;
    std::vector<std::string> opened;
    POpenURLHandler previous = PSetOpenURLHandler(
        [&](const char* address)
        {
            std::lock_guard<std::mutex> hold(lock);
            opened.push_back(address);
            return 0;
        });
    PApplication* app = check.window->Application();
    bool ok = true;
    {
        LiveEditor live(app, [](CantivoEditor* editor) { return editor->GenerateAboutPanel(); });
        CantivoEditor* editor = live.editor;
        for (const UpdateCase& c : kUpdateCases)
        {
            // Removed before it is added, so that only this round's address stands under the name.
            app->Settings()->RemoveName("updchkurl");
            app->Settings()->AddString("updchkurl", server.Address(c.path).c_str());
            // A mark in place of the last outcome: the check runs on the
            // window's thread and may take the whole 5 s bound.
            UIString* status = editor->UpdateStatusText();
            if (status != nullptr && live.window->LockViewHierarchy())
            {
                // The mark differs from each expected text, so any change away from it means that
                // an outcome has arrived, even when two rounds in a row end with the same words.
                status->SetText("...");
                live.window->UnlockViewHierarchy();
            }
            // The text the window shows, read under its lock.
            auto shownText = [&]
            {
                std::string text;
                if (status != nullptr && live.window->LockViewHierarchy())
                {
                    // The element is read only while it still belongs to the window. Otherwise the
                    // text stays empty, which ends the wait and then fails the comparison.
                    if (live.window->HasElement(status))
                        text = status->Text();
                    live.window->UnlockViewHierarchy();
                }
                return text;
            };
            live.Click(editor->UpdateButton());
            PumpUntil(live.backend, [&] { return shownText() != "..."; });
            const std::string text = shownText();
            // The text actually shown goes into the message, so a failing case tells what the page
            // said.
            ok &= check.Expect(text == c.text,
                               (std::string(c.path) + " shows \"" + text + "\"").c_str());
        }
        UIButton* button = editor->UpdateButton();
        ok &= check.Expect(button != nullptr &&
                               std::strcmp(button->Label().String(),
                                           "['DL!!'] Download Update") == 0,
                           "after a newer version the button offers the download");
        // The log's length before the second press, compared afterwards to show that this press
        // sent no request.
        const size_t asked = cantivo_test::SplitLines(server.Log()).size();
        live.Click(button);
        PumpUntil(live.backend,
                  [&]
                  {
                      std::lock_guard<std::mutex> hold(lock);
                      return !opened.empty();
                  });
        live.Settle();
        {
            std::lock_guard<std::mutex> hold(lock);
            // Exactly one address must have been opened over the whole run, so the earlier presses
            // must not have opened any either.
            ok &= check.Expect(opened.size() == 1 && opened[0] == VersionDownloadAddress() &&
                                   cantivo_test::SplitLines(server.Log()).size() == asked,
                               "a second press opens the download address and asks nothing");
        }
        WriteShot(ReadWindow(live), check.folder + "/options-versioncheck-editor-x11.png");
    }
    // What reached the server: the fixed query, no cookie, nothing naming
    // the computer or the user.
    char host[256] = {};
    // One byte is held back so that the zero at the end survives a name that fills the buffer.
    gethostname(host, sizeof host - 1);
    const passwd* user = getpwuid(getuid());
    const std::vector<std::string> lines = cantivo_test::SplitLines(server.Log());
    // One line for each case: a retry, or a second request from the download press, would make the
    // count too high.
    bool clean = lines.size() == std::size(kUpdateCases);
    for (const std::string& line : lines)
    {
        // The closing quote is part of the search, so a query with something after b=0, such as a
        // further parameter, does not match.
        clean &= line.find("?a=0&b=0\"") != std::string::npos &&
                 line.find("\"Cookie\"") == std::string::npos;
        // A name of one or two letters could turn up in a line by chance, so it is not looked for.
        if (std::strlen(host) >= 3)
            clean &= line.find(host) == std::string::npos;
        if (user != nullptr && std::strlen(user->pw_name) >= 3)
            clean &= line.find(user->pw_name) == std::string::npos;
    }
    ok &= check.Expect(clean, "one request a press, each with \"a=0&b=0\" only, no cookie, no host "
                              "or user name");
    // The settings belong to the application and outlive this editor; without this, later checks
    // would still ask the loopback server.
    app->Settings()->RemoveName("updchkurl");
    SetVersionCheckAddress(nullptr);
    PSetOpenURLHandler(previous);
    return ok;
}

UIElement* NoticesScene(OptionsGallery&)
{
    return PageNote("Notices show in the middle of the editor's own window.");
}

namespace
{

// Where a notice's box stands on the server: the rows of the window's
// middle column that differ from the window without it.
struct BoxRows
{
    // Both rows are inclusive, and -1 means that no row differed.
    int top = -1, bottom = -1;
    // Rows 280 to 319 give 40; with no box the height is 0.
    int Height() const { return top < 0 ? 0 : bottom - top + 1; }
};

// The first differing row becomes the top and the last one the bottom, so rows in between that
// happen to match do no harm. Both shots must cover the whole window.
BoxRows FindBox(const Shot& plain, const Shot& shown)
{
    BoxRows rows;
    const int x = plain.width / 2;
    for (int y = 0; y < plain.height; y++)
        if (plain.At(x, y) != shown.At(x, y))
        {
            if (rows.top < 0)
                rows.top = y;
            rows.bottom = y;
        }
    return rows;
}

} // namespace

// One editor serves all the notices. Each is compared with the same plain shot and must be gone
// before the next one appears, or its pixels would be counted as part of the next box.
bool NoticesCheck(OptionsCheck& check)
{
    bool ok = true;
    LiveEditor live(check.window->Application(),
                    [](CantivoEditor* editor) { return editor->GenerateAboutPanel(); });
    CantivoEditor* editor = live.editor;
    // Taken before the first notice; every later shot of this check is measured against it.
    const Shot plain = ReadWindow(live);
    const int middle = int(kEditorWidth) / 2;
    // The notice's layer opacity, read under the view lock: the animation
    // thread sets it and asks for the redraw there.
    auto opacity = [&]
    {
        // Without the lock the value stays below any opacity, so the wait simply goes on.
        float value = -1;
        if (live.window->LockViewHierarchy())
        {
            live.window->LayerInfo(editor->NoticeLayer(), nullptr, &value, nullptr, nullptr);
            live.window->UnlockViewHierarchy();
        }
        return value;
    };
    // The shots need the box at its shown opacity: the 0.3 s fade-in runs
    // its course.
    auto settle = [&]
    {
        PumpUntil(live.backend, [&] { return opacity() >= kNoticeOpacity; });
        live.Settle();
    };
    auto gone = [&]
    {
        // Waits for the layer itself to go and then compares the whole window, so a single
        // leftover pixel fails.
        editor->RemoveInfoMessageV2();
        PumpUntil(live.backend, [&] { return editor->NoticeLayer() == 0; });
        live.Settle();
        return editor->NoticeLayer() == 0 && CountDifferent(plain, ReadWindow(live)) == 0;
    };

    // An error: a red box in the middle, one line.
    editor->AddAnimatedErrorMessageV2("Could not split. All 8 motives are used.");
    settle();
    const Shot error = ReadWindow(live);
    WriteShot(error, check.folder + "/options-notice-error-x11.png");
    const BoxRows errorBox = FindBox(plain, error);
    // The colour is read 6 rows below the box's top, away from its edge. With no box it is 0,
    // which fails the colour test.
    const uint32_t errorColour = errorBox.top >= 0 ? error.At(middle, errorBox.top + 6) : 0;
    // Rows 280 to 319 have their middle at 299, one away from 300; two are allowed for rounding.
    ok &= check.Expect(errorBox.Height() > 20 &&
                           std::abs((errorBox.top + errorBox.bottom) / 2 - int(kEditorHeight) / 2) <= 2 &&
                           Red(errorColour) > Blue(errorColour) + 40 && editor->NoticeLine2() == nullptr,
                       "an error notice: a red box centred in the window");
    ok &= check.Expect(gone(), "removing it leaves the window as before");

    // A message: the info colour, same one-line height.
    editor->AddAnimatedInfoMessageV2("Please restart Cantivo for the changes to take effect");
    settle();
    const Shot info = ReadWindow(live);
    WriteShot(info, check.folder + "/options-notice-message-x11.png");
    const BoxRows infoBox = FindBox(plain, info);
    const uint32_t infoColour = infoBox.top >= 0 ? info.At(middle, infoBox.top + 6) : 0;
    // The box's own colour is judged by the gap between blue and red, as its opacity mixes in some
    // of what lies behind it.
    ok &= check.Expect(Blue(infoColour) > Red(infoColour) + 40 &&
                           std::abs(infoBox.Height() - errorBox.Height()) <= 2,
                       "a message: a blue box of the same height");
    ok &= check.Expect(gone(), "removing it leaves the window as before");

    // Two lines, the second changed while shown.
    editor->AddAnimatedMessageV2(0xFF88AAEE, 8, 10, "Generating melody", 12, 0xFF000000,
                                 "Section 2 of 4", 8, 0xFF000000, false);
    settle();
    const Shot two = ReadWindow(live);
    WriteShot(two, check.folder + "/options-notice-twolines-x11.png");
    const BoxRows twoBox = FindBox(plain, two);
    editor->SetInfoMessageLine2V2("Section 3 of 4");
    live.Settle();
    const Shot changed = ReadWindow(live);
    // Something must change, but less than a band of the box's height across the window: for a
    // height of 60 that is under 60000 pixels. The equal height shows that the box was not laid
    // out anew.
    ok &= check.Expect(editor->NoticeLine2() != nullptr && twoBox.Height() > infoBox.Height() + 10 &&
                           CountDifferent(two, changed) > 0 &&
                           CountDifferent(two, changed) < twoBox.Height() * int(kEditorWidth) &&
                           FindBox(plain, changed).Height() == twoBox.Height(),
                       "two lines: a taller box, the second line redrawn in place");
    // Longer than the roughly 3.8 s that a short notice with auto-hide stays up.
    live.PumpFor(4000);
    ok &= check.Expect(editor->NoticeLayer() != 0, "a notice without auto-hide stays");
    ok &= check.Expect(gone(), "until it is removed");

    // Fading: sample the box's colour until the layer goes.
    editor->AddAnimatedInfoMessageV2("Saved");
    // A one-line message stands where the earlier one stood, so its rows are used again; a search
    // in the faint first frames could miss the box.
    const int probeY = infoBox.top + 6;
    const uint32_t backdrop = plain.At(middle, probeY);
    const int64_t start = p_system_time();
    int partial = 0, full = 0;
    int64_t removedAfter = -1;
    // The pauses alone add up to 5.6 s, past the latest removal time accepted below.
    for (int i = 0; i < 140; i++)
    {
        live.PumpFor(40);
        // Reading one pixel keeps the sampling quick enough to catch the short fades.
        const uint32_t c = ReadWindow(live, middle, probeY, 1, 1).At(middle, probeY);
        const int distance = std::abs(Blue(c) - Blue(backdrop));
        // The blue distance of the fully shown box. With 40 behind and 200 in the box it is 160:
        // samples from 157 up count as full, 4 to 156 as partial, and less as not visible.
        const int target = std::abs(Blue(infoColour) - Blue(backdrop));
        if (distance >= target - 3)
            full++;
        else if (distance > 3)
            partial++;
        if (editor->NoticeLayer() == 0)
        {
            // Microseconds become milliseconds. If the layer never goes, the value stays -1 and
            // fails the lower bound.
            removedAfter = (p_system_time() - start) / 1000;
            break;
        }
    }
    std::printf("fading: %d partial samples, %d full, layer gone after %lld ms\n", partial, full,
                static_cast<long long>(removedAfter));
    ok &= check.Expect(partial >= 2 && full >= 20,
                       "the box fades in to its shown opacity and out again");
    // The three times add up to 3800 ms; the range is wider upwards because sampling and drawing
    // can only delay the moment at which the removal is seen.
    ok &= check.Expect(removedAfter >= 3600 && removedAfter <= 4800 &&
                           CountDifferent(plain, ReadWindow(live)) == 0,
                       "a short notice goes after 0.3 + 3 + 0.5 s, layer and pixels");
    return ok;
}
