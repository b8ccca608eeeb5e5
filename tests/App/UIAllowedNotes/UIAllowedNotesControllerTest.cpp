// The allowed-notes control and its note editor: texts read and written
// through the control, the "+" choice and its tail (one callback, labels by
// index, the lock taken or handed to the window's thread, the destructor
// cancelling), the label and presets layers with their one commit, layers
// removed with the control, and the editor's rows and writes.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "AllowedNotes.h"
#include "BasicChord.h"
#include "ChordDB.h"
#include "PFontEngine.h"
#include "UIAllowedNotesController.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIColorManager.h"
#include "UILabelGroup.h"
#include "UIURLString.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Fonts, the theme and the factory chord library (the sort's reference
// chord C7 is looked up there).
class AllowedNotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PFontEngine::Acquire();
        UIColorManager::Acquire(nullptr, nullptr);
        std::error_code ec;
        std::filesystem::copy_file(cantivo_test::DataPath("../App/Resources/DB/Chords.taCHRD"),
                                   m_db.Path() + "/Chords.taCHRD", ec);
        ASSERT_FALSE(ec);
        m_savedChords = chord_database;
        chord_database = new ChordDB(m_db.Path().c_str());
    }
    void TearDown() override
    {
        delete chord_database;
        chord_database = m_savedChords;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }

    cantivo_test::TempDir m_db;
    ChordDB* m_savedChords = nullptr;
};

std::string Text(UIAllowedNotesController& c)
{
    return c.GetAllowedNotes().String();
}

// The labels' texts joined with ",", then the two buttons' labels.
std::string Labels(UIAllowedNotesController& c)
{
    std::string out;
    for (int i = 0; i < c.CountChildren(); i++)
    {
        if (!out.empty())
            out += ",";
        if (auto* label = dynamic_cast<UIURLString*>(c.ChildAt(i)))
            out += label->Text();
        else if (auto* button = dynamic_cast<UIButton*>(c.ChildAt(i)))
            out += std::string("[") + button->Label().String() + "]";
    }
    return out;
}

UIURLString* LabelAt(UIAllowedNotesController& c, int i)
{
    return dynamic_cast<UIURLString*>(c.ChildAt(i));
}

UIButton* ButtonAt(UIAllowedNotesController& c, int fromEnd)
{
    return dynamic_cast<UIButton*>(c.ChildAt(c.CountChildren() - 1 - fromEnd));
}

// The skip-th element of type T in tree order, or null.
template <class T> T* Find(UIElement* root, int skip = 0)
{
    std::vector<T*> all;
    std::function<void(UIElement*)> walk = [&](UIElement* e)
    {
        if (auto* t = dynamic_cast<T*>(e))
            all.push_back(t);
        for (int j = 0; j < e->CountChildren(); j++)
            walk(e->ChildAt(j));
    };
    walk(root);
    return skip < int(all.size()) ? all[size_t(skip)] : nullptr;
}

UIButton* ButtonNamed(UIElement* root, const char* label)
{
    std::function<UIButton*(UIElement*)> walk = [&](UIElement* e) -> UIButton*
    {
        if (auto* b = dynamic_cast<UIButton*>(e); b && b->Label().String() &&
                                                   !std::strcmp(b->Label().String(), label))
            return b;
        for (int j = 0; j < e->CountChildren(); j++)
            if (UIButton* found = walk(e->ChildAt(j)))
                return found;
        return nullptr;
    };
    return walk(root);
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A control in a headless window that counts its callbacks.
struct ControlWindow
{
    explicit ControlWindow(const char* text) : window(600, 400)
    {
        root = new UIElement(PRect(0, 0, 600, 400), "root", UI_FLAGS_NONE, 0, 64000, 0, 64000, 1,
                             0);
        control = new UIAllowedNotesController(PString(text),
                                               [this](UIAllowedNotesController*) { ++calls; });
        root->AddElement(control);
        window.window->SetRootElement(root, false, true, false);
        control->SetFrame(PRect(10, 10, 310, 60));
        Layout();
    }
    void Layout()
    {
        if (window.window->LockViewHierarchy())
        {
            control->CalculateLayoutBottomToTop();
            control->CalculateLayoutTopToBottom(300, 50);
            window.window->UnlockViewHierarchy();
        }
    }
    // A click on label i with the given buttons; the content of the new
    // layer, or null.
    UIElement* Click(int i, int buttons)
    {
        UIURLString* label = LabelAt(*control, i);
        if (label == nullptr)
            return nullptr;
        label->MouseDown(PPoint(label->Frame().left + 1, label->Frame().top + 1), buttons, 1, 0);
        return TopLayerRoot();
    }
    // The panel inside the top layer's bubble.
    UIElement* TopLayerRoot()
    {
        auto& layers = window.window->Layers();
        if (layers.CountItems() == 0)
            return nullptr;
        std::function<UIElement*(UIElement*)> walk = [&](UIElement* e) -> UIElement*
        {
            for (const char* name : {"note editor", "note actions", "presets"})
                if (e->Name() != nullptr && !std::strcmp(e->Name(), name))
                    return e;
            for (int j = 0; j < e->CountChildren(); j++)
                if (UIElement* found = walk(e->ChildAt(j)))
                    return found;
            return nullptr;
        };
        return walk(layers.ItemAt(layers.CountItems() - 1)->root);
    }
    void Close() { window.window->CloseTopModalLayer(); }

    windowtest::HeadlessWindow window;
    UIElement* root;
    UIAllowedNotesController* control;
    std::atomic<int> calls{0};
};

TEST_F(AllowedNotesTest, TextsReadAndWriteThroughTheControl)
{
    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"", "#1"},
        {"(#4)", "(#4)"},
        {"#-2", "#-2"},
        {"B+IV", "B+IV"},
        {"B3,Bb3", "B3,A#3"}, // the note naming writes sharps by default
        {"#1+4oct,#1+4,#1-1oct-II+3", "#1+4oct,#1+4,#1-1oct-II+3"},
        {"C-1", "C-1"},
        // The generators' defaults, byte for byte.
        {"B,B+IV,B+VI,B+1oct", "B,B+IV,B+VI,B+1oct"},
        {"#1,#2,#3,(#4),(#5),(#6),(#7)", "#1,#2,#3,(#4),(#5),(#6),(#7)"},
        {"#1,#2,#3,#4,#5,#6,#7", "#1,#2,#3,#4,#5,#6,#7"},
        {"I,II,III,IV,V,VI,VII", "I,II,III,IV,V,VI,VII"},
    };
    int calls = 0;
    UIAllowedNotesController control(PString("#3"), [&](UIAllowedNotesController*) { ++calls; });
    EXPECT_EQ(Labels(control), "#3,[+],[presets]");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        control.SetAllowedNotes(PString(c.text));
        EXPECT_EQ(Text(control), c.written);
        EXPECT_EQ(Labels(control), std::string(c.written) + ",[+],[presets]");
    }
    control.SetAllowedNotes(PString("#-2,B+IV,B3,Bb3,#1-1oct-II+3"));
    TArray<PhraseNoteEvent>& e = control.Entries();
    ASSERT_EQ(e.CountItems(), 5);
    EXPECT_EQ(e.ItemAt(0).noteValue, -2);
    EXPECT_EQ(e.ItemAt(1).flags, kAllowedBassNote);
    EXPECT_EQ(e.ItemAt(1).scaleSteps, 4);
    EXPECT_EQ(e.ItemAt(2).flags, kAllowedAbsoluteNote);
    EXPECT_EQ(e.ItemAt(2).noteValue, 59);
    EXPECT_EQ(e.ItemAt(3).noteValue, 58);
    EXPECT_EQ(e.ItemAt(4).octave, -1);
    EXPECT_EQ(e.ItemAt(4).scaleSteps, -2);
    EXPECT_EQ(e.ItemAt(4).semitoneOffset, 3);
    e.ItemAt(0).flags = kNoteScale;
    e.ItemAt(0).noteValue = 0;
    e.ItemAt(0).scaleSteps = 30;
    EXPECT_EQ(std::string(GetAllowedNoteLabel(e.ItemAt(0)).String()), "I+XXIV");
    // Neither reading nor writing sorts or calls the owner.
    EXPECT_EQ(calls, 0);
}

// "+" appends the first missing plain note; its tail sorts, relabels and
// calls the owner once (without a window: on its own thread, unlocked).
TEST_F(AllowedNotesTest, PlusAddsTheFirstMissingPlainNote)
{
    const struct
    {
        const char* text;
        const char* after;
    } cases[] = {
        {"#1,#2,#3", "#1,#2,#3,#4"},
        {"#1,#2,#3,#4,#5,#6,#7", "#1,I,#2,#3,#4,#5,#6,#7"},
        {"#1+1oct", "#1,#1+1oct"},
        {"(#1),#2", "(#1),#2,#3"}, // the skip bit is not compared
        {"#1,#2,#3,#4,#5,#6,#7,I,II,III,IV,V,VI,VII", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::atomic<int> calls{0};
        std::atomic<bool> otherThread{false};
        const auto self = std::this_thread::get_id();
        auto control = std::make_unique<UIAllowedNotesController>(
            PString(c.text),
            [&](UIAllowedNotesController*)
            {
                otherThread = std::this_thread::get_id() != self;
                ++calls;
            });
        const int before = control->Entries().CountItems();
        ButtonAt(*control, 1)->DoPress();
        ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
        EXPECT_TRUE(otherThread.load());
        ASSERT_EQ(control->Entries().CountItems(), before + 1);
        if (c.after != nullptr)
            EXPECT_EQ(Text(*control), c.after);
        else
        {
            // All fourteen present: one more #1, sorted beside the first.
            int roots = 0;
            for (const PhraseNoteEvent& e : control->Entries())
                roots += (e.flags & kNoteChord) != 0 && e.noteValue == 0;
            EXPECT_EQ(roots, 2);
        }
        EXPECT_EQ(Labels(*control), Text(*control) + ",[+],[presets]");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls.load(), 1);
    }
}

// The tail waits for the window's lock; meanwhile the labels, which refer
// to entries by index, stay usable after the append moved the array.
TEST_F(AllowedNotesTest, PlusTailTakesTheLockAndLabelsSurviveTheAppend)
{
    // Sixteen entries fill the reader's capacity, so the append moves them.
    ControlWindow w("#1,#2,#3,#4,#5,#6,#7,I,II,III,IV,V,VI,VII,B,B+1oct");
    UIWindowBase* window = w.window.window;
    ASSERT_TRUE(window->LockViewHierarchy());
    ButtonAt(*w.control, 1)->DoPress();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(w.calls.load(), 0); // waits for the lock
    EXPECT_EQ(w.control->Entries().CountItems(), 17);
    // An old label opens the editor on its own entry (#-free "B+1oct").
    UIElement* editor = w.Click(15, 1);
    ASSERT_NE(editor, nullptr);
    auto* octave = Find<UIValueSelector<short>>(editor, 1);
    ASSERT_NE(octave, nullptr);
    EXPECT_EQ(octave->value, 1);
    w.Close();
    window->UnlockViewHierarchy();
    ASSERT_TRUE(WaitFor([&] { return w.calls.load() == 1; }));
    EXPECT_EQ(w.control->Entries().CountItems(), 17);

    // Reserved to this thread (the window's): the tail is handed over and
    // runs when this thread pumps its tasks.
    window->AllowLockingForOneThread(pthread_self());
    ButtonAt(*w.control, 1)->DoPress();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(w.calls.load(), 1);
    EXPECT_TRUE(WaitFor(
        [&]
        {
            w.window.Draw();
            return w.calls.load() == 2;
        }));
    window->AllowLockingForOneThread(0);
    EXPECT_EQ(w.control->Entries().CountItems(), 18);
}

// "+" clicked through the window: its release notifies, and the tail,
// on a thread of its own, rebuilds the labels and deletes the button. The
// release must be over before the tail may take the view lock (the thread
// sanitizer build proves it; the address sanitizer may see a freed button).
TEST_F(AllowedNotesTest, PlusClickedThroughTheWindowIsDeletedOnlyAfterItsRelease)
{
    ControlWindow w("#1");
    UIWindowBase* window = w.window.window;
    for (int round = 0; round < 6; round++)
    {
        SCOPED_TRACE(round);
        w.Layout();
        ASSERT_TRUE(window->LockViewHierarchy());
        const PRect f = ButtonAt(*w.control, 1)->Frame();
        window->UnlockViewHierarchy();
        const int x = int(f.left + f.Width() / 2);
        const int y = int(f.top + f.Height() / 2);
        window->HandleMouseDown(x, y, 0, 1, 1);
        window->HandleMouseUp(x, y);
        ASSERT_TRUE(WaitFor([&] { return w.calls.load() == round + 1; }));
    }
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_EQ(Text(*w.control), "#1,#2,#3,#4,#5,#6,#7");
    window->UnlockViewHierarchy();
}

TEST_F(AllowedNotesTest, DestroyingTheControlCancelsAPendingTail)
{
    auto w = std::make_unique<ControlWindow>("#1");
    UIWindowBase* window = w->window.window;
    ASSERT_TRUE(window->LockViewHierarchy());
    ButtonAt(*w->control, 1)->DoPress();
    w->root->RemoveElement(w->control); // deletes it under the lock
    window->UnlockViewHierarchy();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w->calls.load(), 0);
}

TEST_F(AllowedNotesTest, LabelLayerCommitsOnceAndOnlyAfterAChange)
{
    ControlWindow w("#3+II,#1+4,#4,#1");
    // Closing without a change: no callback, the labels are not rebuilt.
    UIURLString* first = LabelAt(*w.control, 0);
    ASSERT_NE(w.Click(0, 1), nullptr);
    EXPECT_NE(w.control->OpenLayer(), 0);
    w.Close();
    EXPECT_EQ(w.control->OpenLayer(), 0);
    EXPECT_EQ(w.calls.load(), 0);
    EXPECT_EQ(LabelAt(*w.control, 0), first);
    EXPECT_EQ(Text(*w.control), "#3+II,#1+4,#4,#1");

    // A change commits when the layer closes: sorted on C7 in C major.
    UIElement* editor = w.Click(3, 1);
    auto* semi = Find<UIValueSelector<short>>(editor, 3);
    ASSERT_NE(semi, nullptr);
    semi->SetValue(0);
    semi->on_change(semi);
    EXPECT_EQ(w.calls.load(), 0); // not before the close
    w.Close();
    EXPECT_EQ(w.calls.load(), 1);
    EXPECT_EQ(Text(*w.control), "#1,#1+4,#4,#3+II");
    std::vector<int> rendered;
    for (const PhraseNoteEvent& e : w.control->Entries())
        rendered.push_back(e.renderedNote);
    EXPECT_EQ(rendered, (std::vector<int>{60, 64, 70, 71}));
    EXPECT_EQ(Labels(*w.control), "#1,#1+4,#4,#3+II,[+],[presets]");
}

TEST_F(AllowedNotesTest, NoteActionsDeleteAndPresets)
{
    ControlWindow w("#5");
    // One entry: presets only, so the list never empties here.
    UIElement* actions = w.Click(0, 2);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(ButtonNamed(actions, "Delete Note!"), nullptr);
    EXPECT_NE(ButtonNamed(actions, "Force Minor"), nullptr);
    w.Close();

    w.control->SetAllowedNotes(PString("#1,#5,V"));
    w.Layout();
    actions = w.Click(1, 2);
    UIButton* remove = ButtonNamed(actions, "Delete Note!");
    ASSERT_NE(remove, nullptr);
    remove->DoPress();
    EXPECT_EQ(w.TopLayerRoot(), nullptr); // the button closed its layer
    EXPECT_EQ(w.calls.load(), 1);
    EXPECT_EQ(Text(*w.control), "#1,V");

    // A preset replaces the list; one callback when its layer closes.
    w.Layout();
    UIButton* presets = ButtonAt(*w.control, 0);
    presets->SetState(1);
    presets->DoPress();
    UIElement* panel = w.TopLayerRoot();
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(w.control->PresetsLayer(), 0);
    ButtonNamed(panel, "Force Minor")->DoPress();
    EXPECT_EQ(w.calls.load(), 2);
    EXPECT_EQ(Text(*w.control), "#1,#1+3,#1+7");
    EXPECT_EQ(w.control->PresetsLayer(), 0);
    EXPECT_EQ(ButtonAt(*w.control, 0)->State(), 0);
    for (const PhraseNoteEvent& e : w.control->Entries())
        EXPECT_EQ(e.flags, kNoteChord); // no 0x200 on presets

    // Every preset, in table order, as written.
    const char* expected[] = {"#1,#2,#3,(#4),(#5),(#6),(#7)",
                              "I,II,III,IV,V,VI,VII",
                              "#1,#2,#3,#3+II",
                              "#2,#3,(#4),(#5),(#6),(#7)",
                              "#2,#3,#3+II",
                              "#2,#3,#3+II,#3+IV",
                              "#1,#3",
                              "B,B+IV,B+1oct",
                              "B,B+IV,B+VI,B+1oct",
                              "#1,#1+4,#1+7",
                              "#1,#1+3,#1+7"};
    auto* holder = new UIElement(VERTICAL, "holder", 0, 0);
    w.control->AddPresets(holder);
    ASSERT_EQ(holder->CountChildren(), 12);
    for (int i = 0; i < 11; i++)
    {
        static_cast<UIButton*>(holder->ChildAt(i + 1))->DoPress();
        EXPECT_EQ(Text(*w.control), expected[i]) << i;
    }
    delete holder;
}

// Layers that the control opened go with it, without a commit; a close
// callback kept from them reaches nothing.
TEST_F(AllowedNotesTest, LayersDoNotOutliveTheControl)
{
    for (const bool presets : {false, true})
    {
        SCOPED_TRACE(presets);
        ControlWindow w("#1,#2");
        if (presets)
            ButtonAt(*w.control, 0)->DoPress();
        else
            w.Click(0, 1);
        ASSERT_EQ(w.window.window->CountLayers(), 1);
        w.control->SetChanged();
        auto closeCallback = w.window.window->Layers().ItemAt(0)->closeCallback;
        const int32_t id = w.window.window->Layers().ItemAt(0)->id;
        w.root->RemoveElement(w.control);
        EXPECT_EQ(w.window.window->CountLayers(), 0);
        EXPECT_EQ(w.calls.load(), 0);
        closeCallback(id);
        EXPECT_EQ(w.calls.load(), 0);
    }
}

// The editor's rows for each kind, the kind switch, the typed note and the
// skip bit.
TEST_F(AllowedNotesTest, NoteEditorShowsAndWritesTheEntry)
{
    ControlWindow w("#-2,C4,#5");
    UIElement* editor = w.Click(0, 1);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->CountChildren(), 7);
    auto shown = [&](UIElement* root)
    {
        std::string out;
        for (int i = 0; i < root->CountChildren(); i++)
            out += root->ChildAt(i)->IsHiddenComparedTo() ? '-' : '+';
        return out;
    };
    // Kind, chord, scale, absolute, octave, steps, semitones.
    EXPECT_EQ(shown(editor), "++--+++");
    auto* kind = Find<UIUniversalController2T<int>>(editor);
    auto* chord = Find<UIUniversalController2T<short>>(editor, 0);
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(kind->GetValue(), 0);
    EXPECT_STREQ(chord->StateAt(chord->CurrentIndex())->label.String(), "#-2 (chord 2nd highest)");
    w.Close();

    editor = w.Click(1, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(shown(editor), "+--+---");
    auto* absolute = Find<UIValueSelector<short>>(editor, 0);
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(std::string(absolute->LabelForValue(absolute->value).String()), "C4 (60)");
    // Typed notes: names in any case, numbers, clamped nonsense.
    const std::pair<const char*, int> typed[] = {{"c4", 60}, {"db4", 61}, {"61", 61},
                                                 {"", 0},    {"-5", 0},   {"999", 127},
                                                 {"C#-1", 1}, {"hello", 0}};
    for (const auto& [text, note] : typed)
    {
        absolute->SetValue(absolute->text_to_value(PString(text)));
        EXPECT_EQ(absolute->value, note) << text;
    }
    w.Close();
    EXPECT_EQ(w.calls.load(), 0);

    // Kind switch on #5 with offsets: absolute sets 60 and hides the
    // offsets, chord again gives #1 with the offsets kept; the skip box.
    w.control->SetAllowedNotes(PString("#5+1oct-3"));
    w.Layout();
    editor = w.Click(0, 1);
    kind = Find<UIUniversalController2T<int>>(editor);
    PhraseNoteEvent& e = w.control->Entries().ItemAt(0);
    kind->SetValue(3);
    kind->on_change(kind);
    EXPECT_EQ(e.flags & (kNoteChord | kNoteAbsolute), kNoteAbsolute);
    EXPECT_EQ(e.noteValue, 60);
    EXPECT_EQ(shown(editor), "+--+---");
    kind->SetValue(0);
    kind->on_change(kind);
    EXPECT_EQ(shown(editor), "++--+++");
    EXPECT_EQ(std::string(GetAllowedNoteLabel(e).String()), "#1+1oct-3");
    kind->SetValue(2);
    kind->on_change(kind);
    EXPECT_EQ(shown(editor), "+---+++");
    kind->SetValue(0);
    kind->on_change(kind);
    auto* chordNote = Find<UIUniversalController2T<short>>(editor, 0);
    chordNote->SetValue(4);
    chordNote->on_change(chordNote);
    auto* skip = Find<UICheckBox>(editor);
    ASSERT_NE(skip, nullptr);
    skip->SetState(1);
    skip->DoPress();
    w.Close();
    EXPECT_EQ(w.calls.load(), 1);
    EXPECT_EQ(Text(*w.control), "(#5)+1oct-3");
}

} // namespace
