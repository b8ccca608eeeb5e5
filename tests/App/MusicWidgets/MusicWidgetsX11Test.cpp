// The music-widgets gallery on a real X server, driven with XTest: each
// widget's action reaches the data it edits. Colour: a click on a swatch
// opens its layer and a drag on the hue slider recolours it; "Lighten By
// 20%" chosen from a token's menu stores the transformation in the colour
// manager. Hider: a click hides its target. Voicing editor: clicked keys
// reach the voicing text. Instrument selector: a group chosen from its menu
// loads that group's first instrument into the slot.
// manager. Hider: a click hides its target. Allowed notes: "+" and "Delete
// Note!" change the text the owner reads.
#include "../../RenderingKit/TextTestSupport.h"
#include "BitmapsSVG.h"
#include "GalleryScenes.h"
#include "PApplication.h"
#include "PIconProvider.h"
#include "PMainQueue.h"
#include "TestSupport.h"
#include "UIAllowedNotesController.h"
#include "UIButton.h"
#include "UIURLString.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "ChordVoicingEditor.h"
#include "Instrument.h"
#include "UIElementHider.h"
#include "UIInstrumentController.h"
#include "UIKeyboard.h"
#include "UIPopUp.h"
#include "UIMenuField.h"
#include "UIRoundedBackground.h"
#include "UISliderControl.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "UIX11Menus.h"
// ---- structkb ----
#include "PhraseEditorElement2.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIKitTextEditor.h"
#include "UIString.h"
#include "UIStructureView.h"
#include "UIVerticalKeyboard.h"
// ---- end structkb ----

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <atomic>
#include <functional>
#include <string>
#include <memory>
#include <thread>

using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

// Waits up to ten seconds for a menu window to show.
Window WaitForMenuWindow()
{
    // p_system_time counts microseconds. The wait sleeps instead of pumping because driver threads
    // call it while the test's own thread handles the window's events. It returns 0 when no menu
    // shows in time.
    const int64_t deadline = p_system_time() + 10000000;
    while (p_system_time() < deadline)
    {
        if (const Window open = static_cast<Window>(UIX11OpenMenuWindow()))
            return open;
        usleep(2000);
    }
    return 0;
}

// Builds a fresh gallery in a real window for each test. The tests find their widgets by name
// through the context, turn the widgets' frames into root coordinates and send XTest input there,
// then pump until the widget or its data shows the result.
class MusicWidgetsX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        cantivo_test::AcquireTextEngine();
        UIColorManager::Acquire(nullptr, nullptr);
        InstallSVGIcons();
        // Set once the text engine and the colour manager are held. TearDown also runs when SetUp
        // stops early, and this flag tells it whether there is anything to release.
        acquired = true;
        PMainQueue::Main().SetMainThread(pthread_self());
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(host.IsOpen());
        context = std::make_unique<MusicGalleryContext>();
        backend = new UIX11Backend;
        window = new UIWindowVisage(
            PRect(40, 40, 40 + kMusicGalleryWidth, 40 + kMusicGalleryHeight), "music-widgets",
            "Music widgets gallery", 1, 0x30, nullptr, app.get(), backend);
        // Building fills the context's element map, so context->Element finds nothing before this
        // call.
        UIElement* root = BuildMusicWidgetsGallery(*context);
        window->SetRootElement(root, false, true, false);
        // The layout is calculated under the window's lock and before the window opens, so the
        // frames the tests aim at are already set for the gallery's full size.
        ASSERT_TRUE(window->LockViewHierarchy());
        root->CalculateLayout(kMusicGalleryWidth, kMusicGalleryHeight);
        window->UnlockViewHierarchy();
        window->OpenWindow();
        id = static_cast<Window>(backend->WindowId());
        XWindowAttributes attributes{};
        // A viewable window may still be empty, so the wait also asks for a first present.
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return host.Attributes(id, &attributes) && attributes.map_state == IsViewable &&
                       backend->CountPresents() > 0;
            }));
        // The argument is a point in time, here two seconds from now, not a duration.
        backend->PumpUntilIdle(p_system_time() + 2000000);
        PumpFor(50000);
    }

    void TearDown() override
    {
        // The window goes first, and its widgets with it, because resetting the context runs the
        // clean-ups that free the data those widgets edit. The pointer is still null when SetUp
        // stopped before making the window.
        if (window != nullptr)
        {
            delete window;
            PumpFor(20000);
        }
        context.reset();
        if (acquired)
        {
            SetIconImageProvider(nullptr);
            UIColorManager::Release(nullptr);
            PFontEngine::Release();
        }
    }

    // Takes a point in window coordinates, the same ones the tests read from Frame(). The pause
    // between move and press lets the window handle the motion first. A failed ASSERT leaves just
    // this helper; the calling test goes on.
    void ClickAt(PPoint point)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(host.ToRoot(id, int(point.x), int(point.y), &x, &y));
        host.MoveTo(x, y);
        PumpFor(30000);
        host.Click();
        PumpFor(100000);
    }

    // Presses at from; a second client moves to `to` in steps and releases
    // while our thread runs the control's drag loop.
    void Drag(PPoint from, PPoint to)
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // Both ends are converted before the thread starts, so host stays with this thread and the
        // driver uses a connection of its own.
        ASSERT_TRUE(host.ToRoot(id, int(from.x), int(from.y), &x0, &y0));
        ASSERT_TRUE(host.ToRoot(id, int(to.x), int(to.y), &x1, &y1));
        host.MoveTo(x0, y0);
        PumpFor(30000);
        std::atomic<bool> released{false};
        std::thread driver(
            [&]
            {
                x11test::TestConnection c;
                c.Button(1, true);
                usleep(150000);
                for (int i = 1; i <= 10; i++)
                {
                    // Multiplying before dividing keeps the integer steps even and makes the last
                    // one land exactly on the target: from 100 to 200 the stops are 110, 120 and
                    // so on up to 200.
                    c.MoveTo(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
                    usleep(30000);
                }
                // Holding still at the end gives the drag loop time to see the final position
                // before the release.
                usleep(100000);
                c.Button(1, false);
                released = true;
            });
        // The driver needs a little over half a second (150 ms, ten steps of 30 ms, 100 ms), so
        // ten seconds is just an upper bound. The join follows even after a timeout, because the
        // thread uses this function's locals by reference.
        PumpUntil([&] { return released.load(); }, 10000000);
        driver.join();
        PumpFor(100000);
    }

    // Searches the window's layers under its lock and returns the last one whose root is a bubble.
    // Null means that no bubble is open or that the lock was not obtained, so callers poll it with
    // PumpUntil.
    UIBubbleLayer* OpenBubble()
    {
        UIBubbleLayer* found = nullptr;
        if (window->LockViewHierarchy())
        {
            auto& layers = window->Layers();
            for (int i = 0; i < layers.CountItems(); ++i)
                if (auto* bubble = dynamic_cast<UIBubbleLayer*>(layers.ItemAt(i)->root))
                    found = bubble;
            window->UnlockViewHierarchy();
        }
        return found;
    }

    cantivo_test::TempHome home;
    x11test::TestConnection host;
    std::unique_ptr<PApplication> app;
    // Held by pointer so that TearDown can end it at the right moment: after the window is
    // deleted, but before the colour manager and the font engine are released.
    std::unique_ptr<MusicGalleryContext> context;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    // The X window that ClickAt, Drag and the tests pass to ToRoot as the origin of their
    // coordinates.
    Window id = 0;
    bool acquired = false;
};

} // namespace

TEST_F(MusicWidgetsX11, SwatchHueDragRecoloursTheSwatch)
{
    auto* swatch = static_cast<UIColorControl*>(context->Element("colour.plain"));
    ASSERT_NE(swatch, nullptr);
    const uint32_t before = swatch->GetColor();
    const PRect s = swatch->SwatchRect();
    ClickAt(PPoint(s.left + 5, s.top + 5));
    ASSERT_TRUE(PumpUntil([&] { return OpenBubble() != nullptr; }));
    UIBubbleLayer* bubble = OpenBubble();
    // The hue slider is expected as the bubble's first child; the cast gives null if something
    // else stands there.
    auto* hue = dynamic_cast<UISliderControl*>(bubble->ChildAt(0));
    ASSERT_NE(hue, nullptr);
    const PRect bar = hue->Frame();
    // Starting and ending 20 points inside the bar keeps both the press and the release on the
    // slider.
    Drag(PPoint(bar.left + 20, bar.top + 5), PPoint(bar.right - 20, bar.top + 5));
    EXPECT_NE(swatch->GetColor(), before);
    // The hue is the byte at bits 16 to 23 of the packed HSV value. Comparing it alone shows that
    // the slider changed the hue and not merely saturation or brightness.
    EXPECT_NE((swatch->EditedHSV() >> 16) & 0xFF, (RGBtoHSV_uint32(before) >> 16) & 0xFF);
    // The swatch's colour must be the edited HSV converted back, with full alpha.
    EXPECT_EQ(swatch->GetColor(), HSVtoRGB_uint32(swatch->EditedHSV()) | 0xFF000000);
}

TEST_F(MusicWidgetsX11, LightenBy20PercentIsStoredInTheToken)
{
    auto* control = static_cast<UIColorControl*>(context->Element("colour.token"));
    ASSERT_NE(control, nullptr);
    UIColorManager* manager = UIColorManager::Default();
    // This swatch edits a token, so GetColor returns the token and not an RGB value.
    const uint32_t token = control->GetColor();
    // The manager returns the referenced token with the transformation in its low 16 bits. Masking
    // them leaves the bare reference, which must survive the menu choice unchanged.
    const uint32_t reference = manager->IsTokenAnIndirectionOf(token) & ~0xFFFFu;
    ASSERT_NE(reference, 0u);
    UIMenuField* xform = control->TransformationMenuField();
    ASSERT_TRUE(xform->IsEnabled());

    // Rows of 22 after 4 points of padding, separators of 9: "No Change",
    // -, "Auto Black Or White", -, "Lighten By 5%", "10%", "20%".
    std::atomic<bool> acted{false};
    // The driver starts before the click that opens the menu, since this thread is then busy
    // pumping and could not work the menu itself.
    std::thread driver(
        [&]
        {
            x11test::TestConnection c;
            const Window menu = WaitForMenuWindow();
            if (menu == 0)
                return;
            usleep(80000);
            int x = 0, y = 0;
            // The sum is 121. "Lighten By 20%" begins at 110, after the padding, four rows and two
            // separators, and the last 11 is half a row, so the click hits its middle.
            c.ToRoot(menu, 40, 4 + 22 + 9 + 22 + 9 + 22 + 22 + 11, &x, &y);
            c.MoveTo(x, y);
            usleep(50000);
            c.Click();
            acted = true;
        });
    const PRect f = xform->Frame();
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(f.left + 6), int(f.top + f.Height() / 2), &x, &y));
    host.MoveTo(x, y);
    host.Click();
    // Fifteen seconds outlast the driver's ten-second wait for the menu, so a menu that fails to
    // open ends the driver first and leaves acted false.
    const bool chosen = PumpUntil(
        [&] { return manager->IsTokenAnIndirectionOf(token) == (reference | 0x0134); }, 15000000);
    driver.join();
    EXPECT_TRUE(acted.load());
    EXPECT_TRUE(chosen) << std::hex << manager->IsTokenAnIndirectionOf(token);
    EXPECT_STREQ(xform->MenuLabel(), "Lighten By 20%");
}

TEST_F(MusicWidgetsX11, HiderClickHidesItsTarget)
{
    auto* hider = static_cast<UIElementHider*>(context->Element("hider"));
    UIElement* target = context->Element("hider.target");
    ASSERT_NE(hider, nullptr);
    ASSERT_TRUE(hider->IsOpen());
    const PRect f = hider->Frame();
    ClickAt(PPoint(f.left + f.Width() / 2, f.top + f.Height() / 2));
    ASSERT_TRUE(PumpUntil([&] { return !hider->IsOpen(); }));
    // A counter above 0 means hidden; 0 means shown.
    EXPECT_GT(target->HiddenCounter(), 0);
}

TEST_F(MusicWidgetsX11, VoicingKeysWriteTheVoicingText)
{
    auto* editor = static_cast<ChordVoicingEditor*>(context->Element("voicing.editor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->VoicingText(), nullptr);
    UIKeyboard* k = editor->Keyboard();
    // The white key of E5, near its bottom edge (below the black keys).
    const int w = k->WhiteKeyWidth();
    // Counts octaves from the one that holds the keyboard's lowest note. If that note were 48,
    // this would be 76 / 12 - 48 / 12 = 6 - 4 = 2. E is the third white key of its octave, so x
    // skips 7 keys per octave and 2 more, then goes half a key further.
    const int octave = 76 / 12 - k->MinimumNote() / 12;
    const float x = float(octave * 7 * w + 2 * w + w / 2);
    const float y = float(k->Height() - 2);
    // The keyboard's own hit test confirms the computed point first, so an error in this geometry
    // is not mistaken for a lost click.
    ASSERT_EQ(k->GetNoteUnderPoint(x, y), 76);
    const PRect f = k->Frame();
    ClickAt(PPoint(f.left + x, f.top + y));
    ASSERT_TRUE(PumpUntil(
        [&] { return std::string(editor->VoicingText()->String()) == "*Drop@0,1;0,1;-1$0;0;-1;0$"; }))
        << editor->VoicingText()->String();
    // The menu shows the part of the voicing text before the "@".
    EXPECT_STREQ(editor->MenuField()->MenuLabel(), "*Drop");

    // The button opens a universal editor of its own in a bubble.
    UIElement* open = context->Element("voicing.open");
    ASSERT_NE(open, nullptr);
    const PRect b = open->Frame();
    ClickAt(PPoint(b.left + b.Width() / 2, b.top + b.Height() / 2));
    ASSERT_TRUE(PumpUntil([&] { return OpenBubble() != nullptr; }));
    ChordVoicingEditor* layered = nullptr;
    if (window->LockViewHierarchy())
    {
        // The predicate accepts nothing but a ChordVoicingEditor, so the static_cast is valid for
        // whatever is found, and a null result stays null for the ASSERT below.
        layered = static_cast<ChordVoicingEditor*>(OpenBubble()->FindChildElement(
            [](UIElement* e) { return dynamic_cast<ChordVoicingEditor*>(e) != nullptr; }));
        window->UnlockViewHierarchy();
    }
    ASSERT_NE(layered, nullptr);
    EXPECT_FALSE(layered->IsConcrete());
    // The bubble's editor has a text of its own: the "*Drop" voicing just clicked into the scene's
    // editor does not appear here.
    EXPECT_STREQ(layered->VoicingText()->String(),
                 "New@0;0;0$0;0;0;0$0;0;0;0;0$0;0;0;0;0;0$0;0;0;0;0;0;0$");
    EXPECT_STREQ(layered->MenuField()->MenuLabel(), "New");
}

TEST_F(MusicWidgetsX11, ChoosingAGroupLoadsItsFirstInstrument)
{
    auto* selector = static_cast<UIInstrumentController*>(context->Element("instrument.selector"));
    ASSERT_NE(selector, nullptr);
    ASSERT_STREQ(selector->GetInstrument()->name.String(), "Bright Piano");
    // The item's row: 22 points per item, 9 per separator, after 4 points.
    UIPopUp* groups = selector->GroupMenu()->Menu();
    int row = 4;
    bool found = false;
    // Adds up the heights of the entries before the wanted one and stops there, leaving row at its
    // top edge. With one item and one separator ahead of it, row would be 4 + 22 + 9 = 35 and the
    // click below would fall at 46.
    for (int i = 0; i < groups->CountItems() && !found; ++i)
    {
        UIMenuItem* item = groups->ItemAt(i);
        if (item->IsSeparator())
            row += 9;
        else if (std::string(item->Label()) == "SF2: Font.sf2")
            found = true;
        else
            row += 22;
    }
    ASSERT_TRUE(found);
    std::atomic<bool> acted{false};
    std::thread driver(
        [&]
        {
            x11test::TestConnection c;
            const Window menu = WaitForMenuWindow();
            if (menu == 0)
                return;
            usleep(80000);
            int x = 0, y = 0;
            c.ToRoot(menu, 40, row + 11, &x, &y);
            c.MoveTo(x, y);
            usleep(50000);
            c.Click();
            acted = true;
        });
    const PRect f = selector->GroupMenu()->Frame();
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(f.left + 6), int(f.top + f.Height() / 2), &x, &y));
    host.MoveTo(x, y);
    host.Click();
    // "Grand" is the first entry the scene wrote to the SoundFont file, and choosing the group is
    // enough to load it; no preset is picked.
    const bool chosen = PumpUntil(
        [&] { return std::string(selector->GetInstrument()->name.String()) == "Grand"; }, 15000000);
    driver.join();
    EXPECT_TRUE(acted.load());
    EXPECT_TRUE(chosen) << selector->GetInstrument()->name.String();
    // The kind must change along with the name, since the slot held a MIDI instrument before.
    EXPECT_EQ(selector->GetInstrument()->kind, kInstrumentSF2);
    EXPECT_STREQ(selector->PresetMenu()->MenuLabel(), "Grand");
}
// ---- structkb: the structure outline and the vertical keyboard ----
TEST_F(MusicWidgetsX11, VerticalKeyboardDragAndWheelMoveTheTracksZoom)
{
    auto* keyboard = static_cast<UIVerticalKeyboard*>(context->Element("keyboard"));
    ASSERT_NE(keyboard, nullptr);
    PhraseEditorElement2* editor = keyboard->editor;
    ASSERT_NE(editor, nullptr);
    Track* track = editor->track_list.ItemAt(0);
    // Read before the drag, because the expected positions are relative to wherever the scene left
    // the view.
    const int lowest = editor->zoom_lowest_note;
    const PRect f = keyboard->Frame();
    const PPoint middle(f.left + f.Width() / 2, f.top + f.Height() / 2);
    // Down by 64 pixels over several polls: eight rows of 8 higher, stored
    // in the track on release.
    Drag(middle, PPoint(middle.x, middle.y + 64));
    EXPECT_EQ(editor->zoom_lowest_note, lowest + 8);
    // In spite of its name, editorTopNote holds the same number as the editor's zoom_lowest_note.
    EXPECT_EQ(track->editorTopNote, lowest + 8);
    EXPECT_EQ(track->editorNoteHeight, 8.0f);
    // Depth 0 shows that the drag's tracking ended with the release.
    EXPECT_EQ(window->TrackingDepth(), 0);

    // Wheel up over the keyboard: the rows scroll by whole steps.
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(middle.x), int(middle.y), &x, &y));
    host.MoveTo(x, y);
    PumpFor(30000);
    // Taken anew, since the drag has already moved the rows.
    const int before = editor->zoom_lowest_note;
    // Button 4 is the wheel turned up in X. The check asks for a change and leaves its size open.
    host.Click(4);
    EXPECT_TRUE(PumpUntil([&] { return editor->zoom_lowest_note != before; }));
}

TEST_F(MusicWidgetsX11, TypedRootNameTitlesTheSong)
{
    auto* row = static_cast<UIStructureView*>(context->Element("structure.root"));
    ASSERT_NE(row, nullptr);
    Song* song = row->Fragment()->song;
    ASSERT_NE(song, nullptr);
    const PRect f = row->NameLabel()->Frame();
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(f.left + 4), int(f.top + f.Height() / 2), &x, &y));
    host.MoveTo(x, y);
    PumpFor(30000);
    // The two clicks follow each other without pumping, so that they count as the double click
    // that opens the name for editing.
    host.Click();
    host.Click();
    ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() != nullptr; }));
    // Simulated keys go to whichever window has the focus, so typing earlier could lose letters.
    ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));
    // Emptying the field makes the result exactly what is typed, whatever the old name was.
    window->KitTextEditor()->SetText("");
    // The keysyms of a to z are consecutive like the characters: 't' is 19 after 'a', and XK_a +
    // 19 is XK_t.
    for (const char* c = "tune"; *c != 0; c++)
        host.Key(KeySym(XK_a + (*c - 'a')));
    // Checking the text before Return makes a lost letter fail here instead of showing up as a
    // wrong title.
    ASSERT_TRUE(PumpUntil([&] { return window->GetCurrentlyEditedText() == "tune"; }));
    host.Key(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() == nullptr; }));
    PumpFor(50000);
    // One typed name has to arrive in three places: the song, its root fragment and the row's
    // label.
    EXPECT_STREQ(song->Title(), "tune");
    EXPECT_STREQ(row->Fragment()->Name(), "tune");
    EXPECT_STREQ(row->NameLabel()->Text(), "tune");
}

TEST_F(MusicWidgetsX11, StructureRowsShowTheirButtonsOneAtATime)
{
    auto* part = static_cast<UIStructureView*>(context->Element("structure.part"));
    auto* root = static_cast<UIStructureView*>(context->Element("structure.root"));
    ASSERT_NE(part, nullptr);
    // Moves the pointer just inside the row's top left corner and does not pump; the callers wait
    // for IsHovered themselves.
    auto moveTo = [&](UIStructureView* row)
    {
        const PRect f = row->Frame();
        int x = 0, y = 0;
        ASSERT_TRUE(host.ToRoot(id, int(f.left + 2), int(f.top + 3), &x, &y));
        host.MoveTo(x, y);
    };
    moveTo(part);
    ASSERT_TRUE(PumpUntil([&] { return part->IsHovered(); }));
    EXPECT_EQ(part->RemoveButton()->HiddenCounter(), 0);
    // The next row takes the buttons over.
    moveTo(root);
    // Once the root row reports the hover, the part row must already have given it up, which the
    // checks below read without another wait.
    ASSERT_TRUE(PumpUntil([&] { return root->IsHovered(); }));
    EXPECT_FALSE(part->IsHovered());
    EXPECT_GT(part->RemoveButton()->HiddenCounter(), 0);
    EXPECT_EQ(root->ActionsButton()->HiddenCounter(), 0);
}
// ---- end structkb ----
TEST_F(MusicWidgetsX11, PlusAndDeleteNoteChangeTheAllowedNotes)
{
    auto* control = static_cast<UIAllowedNotesController*>(context->Element("allowed.control"));
    ASSERT_NE(control, nullptr);
    // Read under the window's lock: the "+" tail relabels on its own thread.
    auto locked = [&](const std::function<void()>& read)
    {
        if (window->LockViewHierarchy())
        {
            read();
            window->UnlockViewHierarchy();
        }
    };
    auto text = [&]
    {
        std::string out;
        locked([&] { out = control->GetAllowedNotes().String(); });
        return out;
    };
    auto centre = [](UIElement* e)
    { return PPoint((e->Frame().left + e->Frame().right) / 2, (e->Frame().top + e->Frame().bottom) / 2); };
    ASSERT_EQ(text(), "B,B+IV,B+VI,B+1oct");
    PPoint plus;
    // The "+" has no registered name, so it is found by its place as the last child but one.
    locked([&] { plus = centre(control->ChildAt(control->CountChildren() - 2)); });
    ClickAt(plus);
    ASSERT_TRUE(PumpUntil([&] { return text() == "B,#1,B+IV,B+VI,B+1oct"; })) << text();

    // A right click on the label "B+IV" offers "Delete Note!".
    PPoint label;
    // Searched after the "+" has done its work, because the new "#1" stands ahead of this label
    // and may have shifted it.
    locked(
        [&]
        {
            for (int i = 0; i < control->CountChildren(); i++)
                if (auto* l = dynamic_cast<UIURLString*>(control->ChildAt(i));
                    l && std::string(l->Text()) == "B+IV")
                    label = centre(l);
        });
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(label.x), int(label.y), &x, &y));
    host.MoveTo(x, y);
    PumpFor(30000);
    // Button 3 is the right button.
    host.Click(3);
    UIButton* remove = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            locked(
                [&]
                {
                    // Depth-first search that tests an element before its children. The label's
                    // pointer is checked first because a std::string must not be built from null.
                    std::function<UIButton*(UIElement*)> walk = [&](UIElement* e) -> UIButton*
                    {
                        if (auto* b = dynamic_cast<UIButton*>(e);
                            b && b->Label().String() && std::string(b->Label().String()) == "Delete Note!")
                            return b;
                        for (int j = 0; j < e->CountChildren(); j++)
                            if (UIButton* found = walk(e->ChildAt(j)))
                                return found;
                        return nullptr;
                    };
                    auto& layers = window->Layers();
                    // Looks in the last layer of the list, where the menu just opened is expected,
                    // and gives null while there is no layer.
                    remove = layers.CountItems() > 0 ? walk(layers.ItemAt(layers.CountItems() - 1)->root)
                                                     : nullptr;
                });
            return remove != nullptr;
        }));
    PPoint button;
    locked([&] { button = PPoint(remove->Frame().left + 10, (remove->Frame().top + remove->Frame().bottom) / 2); });
    ClickAt(button);
    // Just "B+IV" may go; the "#1" added before has to stay.
    ASSERT_TRUE(PumpUntil([&] { return text() == "B,#1,B+VI,B+1oct"; })) << text();
}
