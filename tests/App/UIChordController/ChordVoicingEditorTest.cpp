// The chord voicing editor in both modes: the voicing texts its handlers
// write (keyboard edits, "Show:", the extra-note buttons, menu choices,
// "Reset", "Save..."), the keys it selects against an independent Python
// computation, the voicing database's menu and records, and the editor
// without a database.
#include "../../Pelvar/Windows/WindowTestSupport.h"
#include "../../RenderingKit/TextTestSupport.h"

#include "BasicChord.h"
#include "ChordVoicingDB.h"
#include "ChordVoicingEditor.h"
#include "PFontEngine.h"
#include "Scale.h"
#include "TArray.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIKeyboard.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIURLString.h"
#include "UIUniversalController.h"
#include "VoicingEditorText.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace voicing_text;

namespace
{

// Drives the chord voicing editor through its handlers, its controls and clicks on its keyboard,
// then compares three results: the voicing text, the selected keys and the change reports.
// EditorWindow builds the editor in universal mode, where it edits a PString, or in concrete mode,
// where it edits the voicing of a chord. A text is an optional name and "@", then inversions
// separated by "$"; ";" separates the chord tones and "," the octave shifts of one tone. The
// fixture starts without a voicing database, and tests that need one load a copy of the factory
// library and set the global pointer themselves.
std::vector<int> Selected(const UIKeyboard* k)
{
    TArray<uint8_t> list;
    k->GetListOfNotesPressed(list);
    std::vector<int> out;
    for (int i = 0; i < list.CountItems(); i++)
        out.push_back(list.ItemAt(i));
    return out;
}

std::string Str(const PString& s)
{
    return s.String();
}

// The editor in a headless window, laid out, with its change reports.
struct EditorWindow : windowtest::HeadlessWindow
{
    // The editor works on the caller's chord or text in place, so these objects are declared
    // before the window and outlive it. Concrete mode is given chord and scale, universal mode the
    // voicing text.
    EditorWindow(bool concrete, BasicChord* chord, Scale* scale, PString* voicing)
        : windowtest::HeadlessWindow(900, 400)
    {
        backend->UseVirtualClock(1000000);
        editor = static_cast<ChordVoicingEditor*>(BuildChordVoicingEditorElement(
            concrete, chord, scale, voicing,
            [this](PString const& t) { reports.push_back(t.String()); }));
        window->SetRootElement(editor, false, true, false);
        // A fatal assertion returns from its function and cannot be used in a constructor, hence
        // EXPECT_TRUE. The layout has to run before Click(), which needs the keyboard's frame.
        EXPECT_TRUE(window->LockViewHierarchy());
        editor->CalculateLayout(900, 400);
        window->UnlockViewHierarchy();
    }
    // A click on the key of note, as the user toggles it.
    void Click(int note)
    {
        UIKeyboard* k = editor->Keyboard();
        const int w = k->WhiteKeyWidth();
        // Octaves are counted from the one that holds the keyboard's lowest note, on the
        // assumption that x = 0 is a C. With a lowest note of 48, note 72 would give octave 2,
        // pitch class 0 and x = 14 * w + w / 2.
        const int octave = note / 12 - k->MinimumNote() / 12;
        const int pc = note % 12;
        // The index of the white key within its octave, -1 for a black key.
        static const int kWhite[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
        static const int kBoundary[12] = {0, 1, 0, 2, 0, 0, 4, 0, 5, 0, 6, 0};
        float x = 0;
        float y = 0;
        if (kWhite[pc] >= 0)
        {
            x = float(octave * 7 * w + kWhite[pc] * w + w / 2);
            // Near the lower edge a point hits the white key, clear of the black keys; the black
            // keys are aimed at near the top.
            y = float(k->Height() - 2);
        }
        else
        {
            x = float(octave * 7 * w + kBoundary[pc] * w);
            y = 2;
        }
        const PRect f = k->Frame();
        // Confirms the arithmetic above before pressing. GetNoteUnderPoint() takes a point
        // relative to the keyboard, MouseDown() one with the frame's offset added. A failure here
        // leaves Click() but not the calling test.
        ASSERT_EQ(k->GetNoteUnderPoint(x, y), note);
        k->MouseDown(PPoint(f.left + x, f.top + y), 1, 1, 0);
    }
    std::string Label() { return editor->MenuField()->MenuLabel(); }

    ChordVoicingEditor* editor;
    std::vector<std::string> reports;
};

class VoicingEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Paired with PFontEngine::Release() in TearDown().
        cantivo_test::AcquireTextEngine();
        m_saved = chord_voicing_database;
        // Starts each test without a database, whatever the global held before.
        chord_voicing_database = nullptr;
    }
    void TearDown() override
    {
        // A database made by a test is a local of its body and is gone by now, so the global must
        // be put back before other code reads it.
        chord_voicing_database = m_saved;
        PFontEngine::Release();
    }
    // The factory voicing library copied into a temporary data folder.
    std::unique_ptr<ChordVoicingDB> LoadFactory()
    {
        // Saving writes to this copy and leaves the factory file as it is. copy_file() throws when
        // the target exists, so a test can call LoadFactory() once.
        std::filesystem::copy_file(cantivo_test::DataPath("../App/Resources/DB/Voicings.taVOIC"),
                                   m_dir / "Voicings.taVOIC");
        return std::make_unique<ChordVoicingDB>(m_dir.Path().c_str());
    }

    cantivo_test::TempDir m_dir;
    ChordVoicingDB* m_saved = nullptr;
};

BasicChord CMajorOctave5()
{
    BasicChord c;
    c.SetToCMajor();
    // Octave 5 puts the root on key 60, which the expected key lists rely on.
    c.octave = 5;
    return c;
}

} // namespace

TEST(VoicingText, InversionsFromPressedKeys)
{
    // The keys of the seven chord tones in root position, root to 13th. An octave shift is the
    // distance from these keys: 55 against 67 is -12, written as -1.
    const int reference[7] = {60, 64, 67, 71, 74, 77, 81};
    const struct
    {
        const char* what;
        // Each key is a note with its label, and the label picks the chord tone: 1 is the root, 3
        // the third, up to 13. In the first row keys 60 and 72 share label 1 and give "0,1", 64
        // gives 0, 55 gives -1 and 71 gives 0.
        std::vector<PressedKey> keys;
        // tones is how many reference keys count, show is the number of regular notes less 3. A
        // labelled key beyond the shown size becomes an extra note: with show 0, key 83 labelled 7
        // lies 12 above 71 and gives "+7:1". A distance of -10 is cut to a shift of 0, not -1.
        int tones, show;
        const char* inversion;
    } kRows[] = {
        {"+7th: C4 C5 E4 G3 B4", {{55, 5}, {60, 1}, {64, 3}, {71, 7}, {72, 1}}, 7, 1, "0,1;0;-1;0"},
        {"triad with a 7th", {{60, 1}, {64, 3}, {67, 5}, {83, 7}}, 7, 0, "0;0;0;+7:1"},
        {"triad, C5 added", {{60, 1}, {64, 3}, {67, 5}, {72, 1}}, 7, 0, "0,1;0;0"},
        {"shifts round towards zero", {{50, 1}, {64, 3}, {67, 5}}, 7, 0, "0;0;0"},
        {"octave below", {{48, 1}, {64, 3}, {67, 5}}, 7, 0, "-1;0;0"},
        {"a tone left out", {{60, 1}, {67, 5}}, 7, 0, "0;;0"},
        // An unlabelled key matches no tone.
        {"unlabelled key", {{60, 0}, {64, 3}, {67, 5}}, 7, 0, ";0;0"},
        {"+13th: every tone regular", {{60, 1}, {81, 13}}, 7, 4, "0;;;;;;0"},
        {"concrete: 4 tones", {{60, 1}, {64, 3}, {67, 5}, {71, 7}}, 4, 1, "0;0;0;0"},
        {"no keys", {}, 7, 0, ";;"},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        const PString inv =
            BuildInversion(row.keys.data(), int(row.keys.size()), reference, row.tones, row.show);
        EXPECT_EQ(Str(inv), row.inversion);
        // The count covers the regular fields, including empty ones, and leaves out extra notes:
        // both ";;" and "0;0;0;+7:1" count as 3.
        EXPECT_EQ(NoteCount(inv), row.show + 3);
    }
}

// ExtendForNoteCount() changes the text in place and returns the inversion for n notes. An
// existing one is left as it is. Otherwise the longest shorter one in these rows is continued with
// zeros and appended, so for 5 notes "0;1;0;0" becomes "0;1;0;0;0" and the triad before it is not
// used. A "$" already at the end serves as the separator.
TEST(VoicingText, ShowExtensionRenamingAndSaving)
{
    const struct
    {
        const char* before;
        int n;
        const char* after;
    } kRows[] = {
        {"X@0;0;0", 7, "X@0;0;0$0;0;0;0;0;0;0"},
        {"X@0;0;0$", 7, "X@0;0;0$0;0;0;0;0;0;0"},
        {"X@1;0;0$0;1;0;0$", 5, "X@1;0;0$0;1;0;0$0;1;0;0;0"},
        {"X@1;0;0$0;1;0;0", 4, "X@1;0;0$0;1;0;0"},
        // Nothing of 3 notes or more: n zeros.
        {"X@", 4, "X@0;0;0;0"},
        {"X@0;0", 3, "X@0;0$0;0;0"},
        {"", 3, "0;0;0"},
        // An "@" inside the last inversion is no name: "$" still separates.
        {"X@0;0$0;1@", 4, "X@0;0$0;1@$0;0;0;0"},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.before);
        PString text(row.before);
        const PString inv = ExtendForNoteCount(text, row.n);
        EXPECT_EQ(Str(text), row.after);
        EXPECT_EQ(NoteCount(inv), row.n);
    }
    // The name ends at "@". RenameCustom() replaces a name or puts one in front of a bare
    // inversion.
    EXPECT_EQ(Str(RenameCustom(PString("1ST INV@1;0;0"))), "Custom@1;0;0");
    EXPECT_EQ(Str(RenameCustom(PString("0;0,1;0"))), "Custom@0;0,1;0");
    // An "@" typed into a name would end the name early, so SavedText() writes "_" for it. The old
    // name goes together with its "*", and a trailing "$" stays.
    EXPECT_EQ(Str(SavedText("My@Voi@cing", PString("*New@0;0;0$"))), "My_Voi_cing@0;0;0$");
    EXPECT_EQ(Str(SavedText("A", PString("0;0;0"))), "A@0;0;0");
    // A leading "*" marks an edited voicing; it is dropped and " Edited" added, so the proposal
    // differs from the original's name. An unmarked name is proposed unchanged.
    EXPECT_EQ(Str(ProposedSaveName(PString("*New@0;0;0"))), "New Edited");
    EXPECT_EQ(Str(ProposedSaveName(PString("Drop 2@0;0;0"))), "Drop 2");
    PString t1("X@0;0;0;0$0;0;0;0;0");
    // The value is the note count of the shortest inversion less 3, so 4 notes give 1. Ten notes
    // stop at 4, the last state, while a text without notes gives 0.
    EXPECT_EQ(InitialShowValue(t1), 1);
    PString t2("X@0;0");
    EXPECT_EQ(InitialShowValue(t2), 2);
    PString t3("X@0;0;0;0;0;0;0;0;0;0");
    EXPECT_EQ(InitialShowValue(t3), 4);
    PString t4(kNewUniversal);
    EXPECT_EQ(InitialShowValue(t4), 0);
    PString t5("X@$$");
    EXPECT_EQ(InitialShowValue(t5), 0);
}

TEST_F(VoicingEditor, UniversalStartsFromTheDefaultAndMarksEdits)
{
    PString voicing;
    EditorWindow w(false, nullptr, nullptr, &voicing);
    // An empty text is filled with the default as soon as the editor is built.
    EXPECT_EQ(Str(voicing), kNewUniversal);
    EXPECT_EQ(w.Label(), "New");
    EXPECT_EQ(w.editor->ShowValue(), 0);
    EXPECT_FALSE(w.editor->SaveButton()->IsEnabled());
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67}));
    // In triad mode a key carries the number of its chord tone in each octave checked here: 48 is
    // a C, 76 an E, 55 a G. The D on 62 belongs to no shown tone and carries 0.
    EXPECT_EQ(w.editor->Keyboard()->GetNoteLabel(48), 1);
    EXPECT_EQ(w.editor->Keyboard()->GetNoteLabel(76), 3);
    EXPECT_EQ(w.editor->Keyboard()->GetNoteLabel(55), 5);
    EXPECT_EQ(w.editor->Keyboard()->GetNoteLabel(62), 0);
    // Key 72 lies an octave above the root's 60, so the root's field grows from "0" to "0,1".
    w.Click(72);
    // rfind() with position 0 is a prefix test; what follows the first "$" is left open.
    EXPECT_EQ(Str(voicing).rfind("*New@0,1;0;0$", 0), 0u) << Str(voicing);
    EXPECT_EQ(w.Label(), "*New");
    EXPECT_TRUE(w.editor->SaveButton()->IsEnabled());
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0], Str(voicing));
    // An unlabelled key does not react.
    w.Click(62);
    EXPECT_EQ(w.reports.size(), 1u);
    // "(Universal)" explains itself in a help bubble.
    auto* link = static_cast<UIURLString*>(w.editor->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UIURLString*>(e) != nullptr; }));
    ASSERT_NE(link, nullptr);
    const int layers = w.window->CountLayers();
    // Calls the link's handler directly; the bubble shows up as one more layer.
    link->click_callback(link);
    EXPECT_EQ(w.window->CountLayers(), layers + 1);
}

TEST_F(VoicingEditor, UniversalShowAndExtraNotes)
{
    PString voicing(kNewUniversal);
    EditorWindow w(false, nullptr, nullptr, &voicing);
    // SetValueInternal() runs the editor's change handler, so the text and the keyboard follow at
    // once.
    w.editor->ShowSelector()->SetValueInternal(1); // "+7th", as the user picks it
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67, 71}));
    // The 7th is already a regular note of this size, so it cannot also be added as an extra one.
    // The 9th still can.
    EXPECT_FALSE(w.editor->ExtraNoteButton(7)->IsEnabled());
    EXPECT_TRUE(w.editor->ExtraNoteButton(9)->IsEnabled());
    // The clicks add C on 72, add G on 55 and take away G on 67. The fifth therefore moves down an
    // octave instead of being doubled, which gives "0,1;0;-1;0".
    w.Click(72);
    w.Click(55);
    w.Click(67);
    EXPECT_EQ(Str(BasicChord::GetInversionForNoteCount(voicing, 4)), "0,1;0;-1;0");
    EXPECT_EQ(voicing.String()[0], '*');

    // Triad with "Add 7th": the B's keys carry 7 and a pressed one becomes
    // an extra note.
    w.editor->ShowSelector()->SetValueInternal(0);
    UIButton* add7 = w.editor->ExtraNoteButton(7);
    EXPECT_TRUE(add7->IsEnabled());
    // The handler is told just the extension, so the button's state has to be set before the call,
    // as a press would do.
    add7->SetState(1);
    w.editor->ExtraNoteToggled(7);
    EXPECT_EQ(w.editor->Keyboard()->GetNoteLabel(59), 7);
    // Key 83 is the B an octave above the 7th's own key 71, hence the shift of 1 in "+7:1".
    w.Click(83);
    EXPECT_EQ(Str(BasicChord::GetInversionForNoteCount(voicing, 3)), "0;0;0;+7:1");
    add7->SetState(0);
    w.editor->ExtraNoteToggled(7);
    // Switching the extra note off also removes it from the shown inversion. The four-note
    // inversion edited earlier must come through unchanged.
    EXPECT_EQ(Str(BasicChord::GetInversionForNoteCount(voicing, 3)), "0;0;0");
    EXPECT_EQ(Str(BasicChord::GetInversionForNoteCount(voicing, 4)), "0,1;0;-1;0");
    EXPECT_EQ(w.editor->Keyboard()->GetNoteLabel(59), 0);

    // "+9:" goes only from the shown size's inversion.
    voicing = "V@0;0;0;+9:0$0;0;0;0;+9:1$";
    // The text was replaced behind the editor's back; selecting a size makes it read the text
    // again.
    w.editor->ShowSelector()->SetValueInternal(0);
    UIButton* add9 = w.editor->ExtraNoteButton(9);
    EXPECT_EQ(add9->State(), 1);
    add9->SetState(0);
    w.editor->ExtraNoteToggled(9);
    // The triad loses its "+9:0" while the four-note inversion keeps its "+9:1".
    EXPECT_EQ(Str(voicing), "V@0;0;0$0;0;0;0;+9:1$");

    // "+13th" on a triad-only text, then "+9th" on one with 3 and 4 notes.
    voicing = "V@0;0;0";
    w.editor->ShowSelector()->SetValueInternal(4);
    // The seven-note inversion is missing, so choosing the size appends it as a continuation of
    // the triad.
    EXPECT_EQ(Str(voicing), "V@0;0;0$0;0;0;0;0;0;0");
    for (int e : {7, 9, 11, 13})
        EXPECT_FALSE(w.editor->ExtraNoteButton(e)->IsEnabled()) << e;
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67, 71, 74, 77, 81}));
    voicing = "V@1;0;0$0;1;0;0";
    w.editor->ShowSelector()->SetValueInternal(2);
    // The new five-note inversion continues the four-note one, "0;1;0;0", and not the triad,
    // "1;0;0".
    EXPECT_EQ(Str(voicing), "V@1;0;0$0;1;0;0$0;1;0;0;0");
    // "Show:" marks nothing and reports nothing.
    EXPECT_EQ(voicing.String()[0], 'V');
}

TEST_F(VoicingEditor, UniversalResetShowsTheTriad)
{
    PString voicing("*Mine@1;0;0$1;1;0;0;+9:0$");
    EditorWindow w(false, nullptr, nullptr, &voicing);
    // The "*" in the text passed in is enough to enable saving; no edit in this window is needed.
    EXPECT_TRUE(w.editor->SaveButton()->IsEnabled());
    // The triad is shown, yet the button is on because the four-note inversion holds the "+9:".
    EXPECT_EQ(w.editor->ExtraNoteButton(9)->State(), 1);
    // Leaves the triad first, so that the check of ShowValue() below proves that resetting returns
    // to it.
    w.editor->ShowSelector()->SetValueInternal(1);
    w.editor->ResetVoicing();
    EXPECT_EQ(Str(voicing), kNewUniversal);
    EXPECT_EQ(w.editor->ShowValue(), 0);
    EXPECT_EQ(w.Label(), "New");
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67}));
    ASSERT_FALSE(w.reports.empty());
    EXPECT_EQ(w.reports.back(), kNewUniversal);
}

TEST_F(VoicingEditor, SelectedKeysMatchThePythonComputation)
{
    const struct
    {
        const char* text;
        // show + 3 is the note count handed to the script. For the third text and show 0,
        // "0,-1,1;0;0" sounds the root on 60, 48 and 72 beside 64 and 67, so the keys are 48 60 64
        // 67 72.
        int show;
    } kRows[] = {
        {"A@1;0;0$1;0;0;0$1;0;0;0;0$1;0;0;0;0;0$1;0;0;0;0;0;0", 0},
        {"A@0,1;-1;0$0;0;-1;0", 1},
        {"B@0,-1,1;0;0$0;1;0;-1;0", 0},
        {"C@0;0;0$0;0;0;0$0;0;0;0;0$0,1;0;-1;0;0;1", 3},
        {"D@0;0;0$0;0;0;0$0;0;0;0;0$0;0;0;0;0;0$0;0;-1;0;0;1;0,-1", 4},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.text);
        PString voicing(row.text);
        EditorWindow w(false, nullptr, nullptr, &voicing);
        // SetValue() is followed by an explicit Refresh() to bring the keyboard up to date with
        // the chosen size.
        w.editor->ShowSelector()->SetValue(row.show);
        w.editor->Refresh();
        const auto run = cantivo_test::RunPython("App/UIChordController/data/voicing_keys.py",
                                                 {row.text, std::to_string(row.show + 3)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::string got;
        for (int n : Selected(w.editor->Keyboard()))
            got += (got.empty() ? "" : " ") + std::to_string(n);
        // The script prints the keys on one line, separated by spaces and closed by a line break.
        EXPECT_EQ(got + "\n", run.output);
    }
}

TEST_F(VoicingEditor, ConcreteEditsTheChordInPlace)
{
    BasicChord chord = CMajorOctave5();
    Scale scale;
    scale.SetToCMajor();
    EditorWindow w(true, &chord, &scale, nullptr);
    EXPECT_EQ(w.Label(), "Closed");
    // Concrete mode has no size selector and no save button, so both accessors return null and
    // must be checked before use in code shared by the modes.
    EXPECT_EQ(w.editor->ShowSelector(), nullptr);
    EXPECT_EQ(w.editor->SaveButton(), nullptr);
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(w.editor->Keyboard()->display_mode, 4);
    // Key 76 is an octave above the third's 64, so the third becomes "0,1". The result is stored
    // in the chord itself under the name "Custom".
    w.Click(76);
    EXPECT_EQ(Str(chord.GetUniversalVoicing()), "Custom@0;0,1;0");
    EXPECT_EQ(w.Label(), "Custom");
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0], "Custom@0;0,1;0");
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67, 76}));
    w.editor->ResetVoicing();
    EXPECT_EQ(w.Label(), "Closed");
    // Resetting a chord leaves it without a voicing text, and the empty text is also what gets
    // reported. This differs from universal mode, which goes back to the default text.
    EXPECT_EQ(Str(chord.GetUniversalVoicing()), "");
    EXPECT_EQ(w.reports.back(), "");
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67}));
}

TEST_F(VoicingEditor, MenuAndSaveOnTheVoicingDatabase)
{
    // Declared before the windows, so it outlives the editors that reach it through the global
    // pointer.
    auto db = LoadFactory();
    chord_voicing_database = db.get();
    BasicChord chord = CMajorOctave5();
    Scale scale;
    scale.SetToCMajor();
    {
        EditorWindow w(true, &chord, &scale, nullptr);
        UIPopUp* menu = w.editor->MenuField()->Menu();
        ASSERT_GT(menu->CountItems(), 0);
        UIMenuItem* first = menu->FindItem("1ST INV");
        ASSERT_NE(first, nullptr);
        // Calls the menu field's callback with the chosen item, without opening the menu.
        w.editor->MenuField()->callback(w.editor->MenuField(), first);
        EXPECT_EQ(Str(chord.GetUniversalVoicing()).rfind("1ST INV@", 0), 0u);
        // The first inversion raises the root by an octave, from 60 to 72, and leaves 64 and 67 in
        // place.
        EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{64, 67, 72}));
        ASSERT_EQ(w.reports.size(), 1u);
    }
    PString voicing("*Mine@0,1;0;0$");
    EditorWindow u(false, nullptr, nullptr, &voicing);
    EXPECT_EQ(u.Label(), "*Mine");
    u.editor->OpenSaveDialog();
    auto* field = static_cast<UITextControl*>(u.window->RootElement()->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UITextControl*>(e) != nullptr; }));
    EXPECT_EQ(field, nullptr); // the dialog is a layer of its own
    // Saves through the handler rather than the dialog's button; SaveThroughTheLayer covers the
    // button.
    u.editor->SaveAs("My@Drop");
    EXPECT_EQ(Str(voicing), "My_Drop@0,1;0;0$");
    EXPECT_EQ(u.Label(), "My_Drop");
    // A freshly loaded database lists the record.
    ChordVoicingDB fresh(m_dir.Path().c_str());
    UIPopUp menu;
    fresh.PrepareChordVoicingMenu(menu.Model(), -1, "My_Drop");
    UIMenuItem* saved = menu.FindItem("My_Drop");
    ASSERT_NE(saved, nullptr);
    // The menu item carries the complete text, so choosing it later restores each inversion and
    // not just the name.
    EXPECT_EQ(Str(saved->Data().GetPString()), "My_Drop@0,1;0;0$");
    // A menu choice replaces the text and disables "Save...".
    u.Click(76);
    EXPECT_TRUE(u.editor->SaveButton()->IsEnabled());
    u.editor->VoicingChosen(PString("1ST INV@1;0;0$1;0;0;0"));
    EXPECT_FALSE(u.editor->SaveButton()->IsEnabled());
    EXPECT_EQ(u.editor->ShowValue(), 0);
    EXPECT_EQ(Selected(u.editor->Keyboard()), (std::vector<int>{64, 67, 72}));
}

TEST_F(VoicingEditor, WithoutADatabaseTheMenuIsEmptyAndSaveStoresNothing)
{
    PString voicing("*X@0;0;0$");
    EditorWindow w(false, nullptr, nullptr, &voicing);
    EXPECT_EQ(w.editor->MenuField()->Menu()->CountItems(), 0);
    w.editor->OpenSaveDialog();
    w.editor->SaveAs("Kept");
    // The text still takes the new name and loses its "*", although there is no database to store
    // it in.
    EXPECT_EQ(Str(voicing), "Kept@0;0;0$");
    EXPECT_EQ(w.editor->MenuField()->Menu()->CountItems(), 0);
    // LoadFactory() was not called, so a file in this folder could come just from saving.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

TEST_F(VoicingEditor, LayerCallsItsCloseCallback)
{
    windowtest::HeadlessWindow w(900, 400);
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    w.window->SetRootElement(root, false, true, false);
    PString voicing;
    // Captured by reference in the close callback, so it has to live until the layer is removed.
    int closed = 0;
    OpenChordVoicingEditorLayer(
        w.window, false, nullptr, nullptr, &voicing, PPoint(100, 100), UI_SIDE_BELOW,
        [&] { closed++; }, nullptr);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    const int count = w.window->CountLayers();
    // The layer opened last has the highest index. The look-up runs under the hierarchy lock.
    layer_info* layer = w.window->LayerAt(count - 1);
    w.window->UnlockViewHierarchy();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(Str(voicing), kNewUniversal);
    w.window->RemoveLayer(layer->id, true, true);
    // Exactly one call: removing the layer must neither skip the callback nor repeat it.
    EXPECT_EQ(closed, 1);
}

// The rows and controls of both modes, as the user sees them.
TEST_F(VoicingEditor, ElementTreeInBothModes)
{
    // The text has a four-note and a five-note inversion but no triad, so the editor starts at
    // "+7th". The extra 9th is in the inversion that is not shown.
    PString voicing("*Mine@0;0;0;0$0;0;0;0;0;+9:1$");
    EditorWindow u(false, nullptr, nullptr, &voicing);
    ChordVoicingEditor* e = u.editor;
    ASSERT_EQ(e->CountChildren(), 4);
    UIElement* title = e->ChildAt(0);
    ASSERT_EQ(title->CountChildren(), 2);
    auto* heading = dynamic_cast<UIString*>(title->ChildAt(0));
    ASSERT_NE(heading, nullptr);
    EXPECT_STREQ(heading->Text(), "Edit Chord Voicing/Inversion");
    auto* link = dynamic_cast<UIURLString*>(title->ChildAt(1));
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->Text(), "(Universal)");

    UIElement* menuRow = e->ChildAt(1);
    ASSERT_EQ(menuRow->CountChildren(), 5);
    EXPECT_EQ(menuRow->ChildAt(0), e->MenuField());
    EXPECT_EQ(menuRow->ChildAt(1), e->SaveButton());
    EXPECT_EQ(e->SaveButton()->Label(), PString("Save..."));
    EXPECT_EQ(menuRow->ChildAt(2), e->ResetButton());
    EXPECT_EQ(e->ResetButton()->Label(), PString("Reset"));
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0;
    // This element is a spacer: from 1 to 300 points wide with weight 1, it sits between the
    // buttons and the size selector.
    menuRow->ChildAt(3)->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight);
    EXPECT_EQ(std::vector<float>({minW, maxW, minH, maxH, weight}),
              std::vector<float>({1, 300, 1, 1, 1}));
    UIUniversalController* show = e->ShowSelector();
    EXPECT_EQ(menuRow->ChildAt(4), show);
    EXPECT_STREQ(show->HelpText(), "Edit voicing for more complex chords");
    ASSERT_EQ(show->CountStates(), 5);
    const char* const kStates[5] = {"Triad", "+7th", "+9th", "+11th", "+13th"};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(show->StateAt(i)->label, PString(kStates[i]));
        // The value equals the index, which is what lets show + 3 stand for the note count.
        EXPECT_EQ(show->StateAt(i)->value, i);
    }
    EXPECT_EQ(e->ChildAt(2), e->Keyboard());
    EXPECT_EQ(e->Keyboard()->display_mode, 3);

    UIElement* extra = e->ChildAt(3);
    ASSERT_EQ(extra->CountChildren(), 7);
    EXPECT_EQ(extra->MinimumViewDistance(), 0);
    // A second spacer, with practically no upper limit on its width, comes before the caption and
    // the buttons.
    extra->ChildAt(0)->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight);
    EXPECT_EQ(std::vector<float>({minW, maxW, minH, maxH, weight}),
              std::vector<float>({1, 64000, 1, 1, 1}));
    auto* caption = dynamic_cast<UIString*>(extra->ChildAt(1));
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(caption->Text(), "Add Extra Note:");
    extra->ChildAt(2)->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight);
    EXPECT_EQ(std::vector<float>({minW, maxW, minH, maxH, weight}),
              std::vector<float>({10, 10, 1, 1, 0}));
    const struct
    {
        int extension;
        const char* label;
        long long behaviour;
        int state;
    } kButtons[] = {
        {7, "Add 7th", 0x20001, 0},
        {9, "Add 9th", 0x40001, 1},
        {11, "Add 11th", 0x40001, 0},
        {13, "Add 13th", 0x80001, 0},
    };
    for (int i = 0; i < 4; i++)
    {
        const auto& row = kButtons[i];
        SCOPED_TRACE(row.label);
        UIButton* b = e->ExtraNoteButton(row.extension);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(extra->ChildAt(3 + i), b);
        EXPECT_EQ(b->Label(), PString(row.label));
        EXPECT_EQ(b->Behaviour(), row.behaviour);
        // The button carries its extension as data, the same number that ExtraNoteButton() and
        // ExtraNoteToggled() take.
        EXPECT_EQ(b->GetDataItem().GetInt32(), row.extension);
        EXPECT_EQ(std::string(b->HelpText()),
                  std::string(row.label) + " note even if the chord does not include that note.");
        // Held anywhere in the text; all four start enabled, even the one
        // that is a chord note of the shown size.
        EXPECT_EQ(b->State(), row.state);
        EXPECT_TRUE(b->IsEnabled());
    }
    // The shortest inversion has 4 notes: "+7th"; the 7th's B is selected.
    EXPECT_EQ(e->ShowValue(), 1);
    EXPECT_EQ(Selected(e->Keyboard()), (std::vector<int>{60, 64, 67, 71}));
    EXPECT_TRUE(e->SaveButton()->IsEnabled());
    EXPECT_EQ(u.Label(), "*Mine");

    BasicChord chord;
    chord.SetToCMajor();
    chord.octave = 5;
    Scale scale;
    scale.SetToCMajor();
    EditorWindow c(true, &chord, &scale, nullptr);
    // Title, menu row and keyboard; the row of extra notes exists in universal mode alone.
    ASSERT_EQ(c.editor->CountChildren(), 3);
    auto* concreteTitle = dynamic_cast<UIString*>(c.editor->ChildAt(0));
    ASSERT_NE(concreteTitle, nullptr);
    // The heading is compared with the chord's own short name, so the test does not depend on how
    // chords are spelled.
    EXPECT_EQ(std::string(concreteTitle->Text()),
              "Edit Chord Voicing/Inversion For " +
                  Str(chord.GetShortNameUTF8(0, &scale, false, false)));
    ASSERT_EQ(c.editor->ChildAt(1)->CountChildren(), 2);
    EXPECT_EQ(c.editor->ChildAt(1)->ChildAt(0), c.editor->MenuField());
    EXPECT_EQ(c.editor->ChildAt(1)->ChildAt(1), c.editor->ResetButton());
    EXPECT_EQ(c.editor->ChildAt(2), c.editor->Keyboard());
}

// After "Show:" the keyboard shows every sounding copy of the new size, so
// that the next key keeps the doubled notes in the text.
TEST_F(VoicingEditor, ShowKeepsDoubledNotes)
{
    // The four-note inversion "0,1;0;-1;0" sounds the root on 60 and 72, the third on 64, the
    // fifth on 55 and the 7th on 71.
    PString voicing("X@0,1;0;0$0,1;0;-1;0$");
    EditorWindow w(false, nullptr, nullptr, &voicing);
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{60, 64, 67, 72}));
    w.editor->ShowSelector()->SetValueInternal(1);
    EXPECT_EQ(Selected(w.editor->Keyboard()), (std::vector<int>{55, 60, 64, 71, 72}));
    w.Click(76);
    // The text is rebuilt from the selected keys. If 72 had not been selected after the size
    // change, this click on the E would have dropped the root's second octave.
    EXPECT_EQ(Str(BasicChord::GetInversionForNoteCount(voicing, 4)), "0,1;0,1;-1;0");
}

// "Show:" starts at the shortest inversion's size; a trailing "$" adds no
// inversion.
TEST_F(VoicingEditor, ShowStartsAtTheShortestInversion)
{
    const struct
    {
        const char* text;
        int show;
        // The number of distinct keys. In the second row the extra "+7:0" falls on 71, which the
        // five regular notes already use, so the count stays at 5.
        size_t keys;
    } kRows[] = {
        {"A@0;0;0;0;0$0;0;0;0$", 1, 4},
        {"B@0;0;0;0;0;+7:0$", 2, 5},
        // Two notes count as 2 ("+9th"); the five-note chord then takes the
        // two-note inversion, which sounds only the root and the 3rd.
        {"C@0;0$0;0;0;0;0;0;0", 2, 2},
        {"D@0;0;0;0;0;0;0$", 4, 7},
        {"E@1;0;0$", 0, 3},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.text);
        PString voicing(row.text);
        EditorWindow w(false, nullptr, nullptr, &voicing);
        EXPECT_EQ(w.editor->ShowValue(), row.show);
        EXPECT_EQ(Selected(w.editor->Keyboard()).size(), row.keys);
        // None of the names starts with "*", so there is no edit to save.
        EXPECT_FALSE(w.editor->SaveButton()->IsEnabled());
        EXPECT_EQ(Str(voicing), row.text); // building changes nothing
    }
}

// "Save..." through its layer: the proposed name, a typed name with "@",
// OK stores the voicing, and a freshly loaded database lists it.
TEST_F(VoicingEditor, SaveThroughTheLayer)
{
    auto db = LoadFactory();
    chord_voicing_database = db.get();
    PString voicing;
    EditorWindow w(false, nullptr, nullptr, &voicing);
    w.Click(72);
    ASSERT_EQ(Str(voicing).rfind("*New@0,1;0;0$", 0), 0u);
    // Taken before the dialog opens, so the checks below see one layer more and, after OK, the old
    // number again.
    const int layers = w.window->CountLayers();
    w.editor->OpenSaveDialog();
    ASSERT_EQ(w.window->CountLayers(), layers + 1);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    layer_info* layer = w.window->LayerAt(w.window->CountLayers() - 1);
    w.window->UnlockViewHierarchy();
    ASSERT_NE(layer, nullptr);
    auto* field = static_cast<UITextControl*>(layer->root->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UITextControl*>(e) != nullptr; }));
    ASSERT_NE(field, nullptr);
    // The click turned "New" into "*New", and the proposal is built from that marked name.
    EXPECT_STREQ(field->Text(), "New Edited");
    auto* ok = static_cast<UIButton*>(layer->root->FindChildElement(
        [](UIElement* e)
        {
            auto* b = dynamic_cast<UIButton*>(e);
            return b != nullptr && b->Label() == PString("OK");
        }));
    ASSERT_NE(ok, nullptr);
    // Uses the forbidden "@" to show that the dialog cleans the name in the same way as SaveAs().
    field->SetText("Wide@Open");
    const size_t reports = w.reports.size();
    ok->DoPress();
    w.Draw();
    EXPECT_EQ(w.window->CountLayers(), layers);
    EXPECT_EQ(Str(voicing).rfind("Wide_Open@0,1;0;0$", 0), 0u) << Str(voicing);
    EXPECT_EQ(w.Label(), "Wide_Open");
    EXPECT_EQ(w.reports.size(), reports); // saving reports no change
    EXPECT_TRUE(w.editor->SaveButton()->IsEnabled());
    // The open editor's menu must already list and mark the new record without being built again
    // by the test.
    ASSERT_NE(w.editor->MenuField()->Menu()->FindItem("Wide_Open"), nullptr);
    EXPECT_TRUE(w.editor->MenuField()->Menu()->FindItem("Wide_Open")->IsMarked());

    ChordVoicingDB fresh(m_dir.Path().c_str());
    UIPopUp menu;
    fresh.PrepareChordVoicingMenu(menu.Model(), -1, "");
    UIMenuItem* saved = menu.FindItem("Wide_Open");
    ASSERT_NE(saved, nullptr);
    // The stored text equals the edited one completely, including the inversions after the first
    // "$".
    EXPECT_EQ(saved->Data().GetPString(), voicing);
    // Exactly one "@": the one after the name.
    EXPECT_EQ(std::count(voicing.String(), voicing.String() + voicing.Length(), '@'), 1);
}

// Chords without notes, degree chords without a scale, a missing text and
// a text without "@": the editor shows what it can and never fails.
TEST_F(VoicingEditor, BadChordsAndTexts)
{
    BasicChord empty;
    EditorWindow a(true, &empty, nullptr, nullptr);
    // With no notes there is nothing to expect; these calls pass by returning.
    a.editor->ResetVoicing();
    a.editor->VoicingChosen(PString("X@1;0;0"));
    a.editor->KeyboardChanged();

    BasicChord degree;
    degree.SetToCMajor();
    degree.degreeForm = 1;
    degree.root = 40; // past any scale's degrees
    EditorWindow b(true, &degree, nullptr, nullptr);
    b.editor->KeyboardChanged();

    // No text and no chord: the handlers have nowhere to write and must simply return.
    EditorWindow c(false, nullptr, nullptr, nullptr);
    c.editor->ShowChanged(3);
    c.editor->ExtraNoteToggled(9);
    c.editor->KeyboardChanged();
    c.editor->SaveAs("x");

    PString bare("1;0;0");
    EditorWindow d(false, nullptr, nullptr, &bare);
    // Size 4 needs a seven-note inversion, which has to be appended even though the text has no
    // name to start from.
    d.editor->ShowSelector()->SetValueInternal(4);
    EXPECT_EQ(NoteCount(BasicChord::GetInversionForNoteCount(bare, 7)), 7);
    d.editor->SaveAs("Named");
    // Saving gives the bare text the name and "@" it lacked.
    EXPECT_EQ(Str(BasicChord::GetInversionName(bare)), "Named");
    // 99 is no valid size. The keyboard must go on showing the seven notes chosen before.
    d.editor->ShowChanged(99);
    EXPECT_EQ(Selected(d.editor->Keyboard()).size(), 7u);
}

// The owner may delete the editor from its change callback (closing the
// bubble): no handler touches the editor after it reported.
TEST_F(VoicingEditor, OwnerDeletesTheEditorFromItsCallback)
{
    BasicChord chord = CMajorOctave5();
    Scale scale;
    scale.SetToCMajor();
    PString voicing("*Mine@1;0;0$1;1;0;0;+9:0$");
    const struct
    {
        const char* what;
        bool concrete;
        // Lambdas without captures convert to plain function pointers, so a row needs no state;
        // the editor comes in as the argument.
        void (*handler)(ChordVoicingEditor*);
    } kRows[] = {
        {"concrete menu choice", true,
         [](ChordVoicingEditor* e) { e->VoicingChosen(PString("A@0,1;-1;0")); }},
        {"universal menu choice", false,
         [](ChordVoicingEditor* e) { e->VoicingChosen(PString("A@0,1;-1;0")); }},
        {"concrete reset", true, [](ChordVoicingEditor* e) { e->ResetVoicing(); }},
        {"universal reset", false, [](ChordVoicingEditor* e) { e->ResetVoicing(); }},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        // Captured by reference because the callback exists before the editor does. The builder's
        // result is stored here in time for the handler to report.
        ChordVoicingEditor* editor = nullptr;
        int reports = 0;
        editor = static_cast<ChordVoicingEditor*>(BuildChordVoicingEditorElement(
            row.concrete, &chord, &scale, &voicing,
            [&](PString const&)
            {
                reports++;
                // Runs while the editor's own handler is still on the stack. Whatever that handler
                // needs after the report must already be finished or held in locals.
                delete editor;
                editor = nullptr;
            }));
        row.handler(editor);
        // Exactly one report also shows that building the editor did not report. This editor has
        // no window, so the handlers must work without one.
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(editor, nullptr);
    }
}
