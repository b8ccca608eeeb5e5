// The Melody Editor panel's actions: the context operations behind every
// control (through a recording port, real files in a temporary data folder,
// the real players' owner and MIDI reader) and their wiring to real controls.
#include "MelodyEditorContext.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "Context.h"
#include "GenericPresetDB.h"
#include "MelodyEditorPanel.h"
#include "MelodyEditorPanelPort.h"
#include "PApplication.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "RandomSupport.h"
#include "RecordingPort.h"
#include "Song.h"
#include "TestSupport.h"
#include "PFontEngine.h"
#include "PresetMenuPanel.h"
#include "UIButton.h"
#include "UITextControl.h"
#include "UIURLString.h"
#include "UISignatureController.h"
#include "UITempoController2.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"
#include "UIPopUp.h"
#include "DataItem.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// Compared as a whole string, so a change to the wording shown by the context must be made here
// too.
constexpr const char* kPresetError = "Preset error. Melody preset could not be loaded.";
constexpr uint32_t kDropMessage = 0x5F445250; // '_DRP'

// A port that answers what the actions ask.
class ActionPort : public RecordingPort
{
public:
    bool HasTimeline() override { return timeline; }
    int TimelinePosition() override { return 0; }
    bool HasPhraseEditor() override { return editor; }
    int CurrentRegionIndex() override { return region; }
    // Recorded first, then kept, so that a later CurrentRegionIndex() answers with what the
    // context set, as a real phrase editor would.
    void SetCurrentRegionIndex(int index) override
    {
        RecordingPort::SetCurrentRegionIndex(index);
        region = index;
    }
    const Scale* SelectedScale() override { return selected.get(); }
    // The port keeps its own copy, so a test's local Scale may go out of scope. SelectedScale()
    // answers null until the first call.
    void SetSelectedScale(const Scale& scale) override
    {
        RecordingPort::SetSelectedScale(scale);
        selected = std::make_unique<Scale>(scale);
    }
    // Hands out pointers to the port's own arrays, so they stay valid as long as the port. A test
    // fills positions with the start ticks of the notes it moved before it calls
    // PhraseNotesEdited().
    bool EditedPositions(TArray<int>** out, TArray<int>** before) override
    {
        *out = &positions;
        *before = &previous;
        return editor;
    }

    // The three answers a test can change: without a timeline or an editor the context has to skip
    // the calls meant for it, and region -1 stands for no current region.
    bool timeline = true;
    bool editor = true;
    int region = -1;
    std::unique_ptr<Scale> selected;
    TArray<int> positions;
    TArray<int> previous;
};

// The settings alone as bytes, so that one comparison covers every field that Flatten() writes.
// Rendered notes are compared apart, with Pitches().
std::vector<unsigned char> ModelBytes(const MelodyEditorSettings& model)
{
    PBuffer buffer;
    model.Flatten(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// What FlattenMelody() writes, which is also the content of a preset file: the presets panel test
// compares a saved file with these bytes.
std::vector<unsigned char> StateBytes(MelodyEditorContext& context)
{
    PBuffer buffer;
    context.FlattenMelody(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// The sounding pitches in list order, after scale, octave and variations are applied; two melodies
// with the same degrees in different scales differ here.
std::vector<int> Pitches(const PhraseNoteList& notes)
{
    std::vector<int> out;
    for (int i = 0; i < notes.CountEvents(); ++i)
        out.push_back(notes.EventAt(i).renderedNote);
    return out;
}

// Sets up a context on a temporary data folder with a recording port in place of the panel, and a
// new melody in C major. Tests call the context's operations, or press real controls wired to it,
// then look at the model, the rendered notes, the history and the recorded port calls. The context
// holds pointers to the root, the players and the port, so it is declared after them and goes
// first.
class MelodyEditorActionsTest : public ::testing::Test
{
protected:
    // A note edit changes the motive unless a variation had already moved
    // the note that far: the same melody every run.
    cantivo_test::ScopedGlobalSeed seed{0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull};
    // The data folder and application are in place before the context is made, and the port has a
    // scale before the first melody is made. The final Clear() drops the calls of this setup, so
    // each test counts only its own.
    void SetUp() override
    {
        application.SetDataFolder(data.Path().c_str());
        root.SetApplication(&application);
        Scale major;
        major.SetToCMajor();
        port.SetSelectedScale(major);
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        context->EditNewMelody(true);
        port.Clear();
    }
    // The context goes while the root still has its application; only then is the root's pointer
    // to it cleared.
    void TearDown() override
    {
        context.reset();
        root.SetApplication(nullptr);
    }
    MelodyEditorSettings& Model() { return *context->Model(); }
    PhraseInstance& Instance() { return *context->MelodyInstance(); }
    // The texts of the errors shown since the last port.Clear(), in order. Comparing the whole
    // list also catches an error shown twice.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> out;
        for (const PortCall& call : port.CallsNamed("AnimatedError"))
            out.push_back(call.text);
        return out;
    }

    cantivo_test::TempDir data;
    PApplication application{PApplication::kSignature, false};
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    ActionPort port;
    std::unique_ptr<MelodyEditorContext> context;
};

// ---- Scale and its alternatives ----

TEST_F(MelodyEditorActionsTest, ScaleChangeSetsTheEditorsScaleRangeAndStoresOneStep)
{
    Scale minor;
    minor.SetTo(9, true);
    // The port is given the scale first, as the panel's control would already show it when the
    // context is told.
    port.SetSelectedScale(minor);
    const int history = context->HistoryCount();
    context->ScaleSelected(minor);
    EXPECT_EQ(port.CallsNamed("SetPhraseEditorScale").size(), 1u);
    EXPECT_FALSE(port.CallsNamed("AddScaleRegion").empty());
    EXPECT_EQ(context->HistoryCount(), history + 1);

    // Without a phrase editor the editor's scale is left alone.
    port.editor = false;
    port.Clear();
    context->ScaleSelected(minor);
    EXPECT_TRUE(port.CallsNamed("SetPhraseEditorScale").empty());
    // The same scale chosen again still stores a step, and so does a choice made without an
    // editor: one step per call, two in all.
    EXPECT_EQ(context->HistoryCount(), history + 2);
}

TEST_F(MelodyEditorActionsTest, MoreMenuListsThePossibleScalesOrSaysThereIsNone)
{
    // The caller owns the menu it gets. With no possible scales it holds one disabled line instead
    // of being empty.
    std::unique_ptr<UIPopUp> empty(context->BuildAlternativeScalesMenu());
    ASSERT_EQ(empty->CountItems(), 1);
    EXPECT_STREQ(empty->ItemAt(0)->Label(), "No other scales found for the imported notes");
    EXPECT_FALSE(empty->ItemAt(0)->IsEnabled());

    Scale a;
    a.SetTo(2, false);
    Scale b;
    b.SetTo(9, true);
    context->possibleScales.AddItem(a);
    context->possibleScales.AddItem(b);
    std::unique_ptr<UIPopUp> menu(context->BuildAlternativeScalesMenu());
    ASSERT_EQ(menu->CountItems(), 2);
    EXPECT_STREQ(menu->ItemAt(0)->Label(), a.GetLongName().String());
    EXPECT_STREQ(menu->ItemAt(1)->Label(), b.GetLongName().String());
    // The item's data is the index into possibleScales, the number ChooseAlternativeScale() takes.
    EXPECT_EQ(menu->ItemAt(1)->Data().GetInt32(), 1);
    EXPECT_TRUE(menu->ItemAt(1)->IsEnabled());
}

TEST_F(MelodyEditorActionsTest, ChoosingAnAlternativeScaleKeepsThePitches)
{
    // Plain sections: notes a variation adds would be mapped into the motive.
    for (int i = 0; i < Model().CountSections(); ++i)
        Model().sections.ItemAt(i)->ResetVariations();
    // Renders again after the variations are reset, so the pitches taken next come from the plain
    // motives.
    context->UpdateUIForNewMelody(true, true);
    const std::vector<int> before = Pitches(Instance().editingNotes);
    ASSERT_FALSE(before.empty());
    Scale c;
    c.SetToCMajor();
    Scale a;
    a.SetTo(9, true); // A minor: the same pitch classes, other degrees
    context->possibleScales.AddItem(a);
    context->possibleScales.AddItem(c);

    // The port shows C major, so index 0, A minor, is a real change: the scale is switched and the
    // motives get new degrees for the same notes.
    context->ChooseAlternativeScale(0);
    ASSERT_NE(port.selected, nullptr);
    EXPECT_TRUE(port.selected->SameAs(&a));
    EXPECT_EQ(port.CallsNamed("SetPhraseEditorScale").size(), 1u);
    EXPECT_EQ(Pitches(Instance().editingNotes), before);

    // The scale shown already: the motives are mapped again, but the scale
    // change does not run a second time.
    port.Clear();
    context->ChooseAlternativeScale(0);
    EXPECT_TRUE(port.CallsNamed("SetPhraseEditorScale").empty());
    EXPECT_EQ(Pitches(Instance().editingNotes), before);

    // Out of range: nothing.
    port.Clear();
    const auto state = StateBytes(*context);
    // Two scales are listed, so 2 is the first index past the end and -1 the first before the
    // start. Neither may touch the port or the melody.
    context->ChooseAlternativeScale(2);
    context->ChooseAlternativeScale(-1);
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_EQ(StateBytes(*context), state);
}

// ---- Value controls ----

TEST_F(MelodyEditorActionsTest, ValueControlsWriteTheModelAndStoreOneStep)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    // Each case pairs a control's action with a check of the field it writes. The lambdas capture
    // by reference and read the model when called, so they see the value after the change. 0.5 and
    // 0.25 are exact in binary, which makes the plain float comparison sound.
    const std::vector<Case> cases = {
        {"octave", [&] { context->SetOctaveOffsetFromControl(-1); },
         [&] { return Model().octave_offset == -1; }},
        {"note length", [&] { context->SetNoteLengthFromControl(-1); },
         [&] { return Model().note_length == -1; }},
        {"velocity", [&] { context->SetVelocityFromControl(0.5f); },
         [&] { return Model().velocity == 0.5f; }},
        {"velocity randomness", [&] { context->SetVelocityRandomnessFromControl(0.25f); },
         [&] { return Model().velocity_randomness == 0.25f; }},
    };
    for (const Case& c : cases)
    {
        // Read anew for each case, since the cases run on one context and the history grows from
        // one to the next.
        const int history = context->HistoryCount();
        c.act();
        EXPECT_TRUE(c.holds()) << c.name;
        EXPECT_EQ(context->HistoryCount(), history + 1) << c.name;
    }

    context->SetTempoFromControl(95.0f);
    // The tempo is kept in the context as an atomic, not in the model, so it is checked apart from
    // the cases above.
    EXPECT_EQ(context->tempo.load(), 95.0f);
}

TEST_F(MelodyEditorActionsTest, SignatureGoesToTheModelAndTheRulerWhenThereIsOne)
{
    context->SetSignatureFromControl(3, 4);
    EXPECT_EQ(Model().signature, Signature(3, 4));
    auto ruler = port.CallsNamed("SetTimelineSignature");
    ASSERT_EQ(ruler.size(), 1u);
    EXPECT_EQ(ruler[0].a, 3);
    EXPECT_EQ(ruler[0].b, 4);

    // Without a ruler the model must still take the signature; only the port call is left out.
    port.timeline = false;
    port.Clear();
    context->SetSignatureFromControl(6, 8);
    EXPECT_EQ(Model().signature, Signature(6, 8));
    EXPECT_TRUE(port.CallsNamed("SetTimelineSignature").empty());
}

// ---- Drag-out ----

TEST_F(MelodyEditorActionsTest, DragFileIsAMelodyTrackAtTheTempoIn44)
{
    // At 100 beats per minute a quarter note lasts 60,000,000 / 100 = 600,000 microseconds, the
    // unit of a MIDI tempo event.
    context->SetTempoFromControl(100.0f);
    const PString path = context->MelodyDragPath();
    EXPECT_EQ(std::string(path.String()), data.Path() + "/MelodyDrag.mid");
    ASSERT_EQ(context->WriteMelodyDragFile(path), 0);
    EXPECT_TRUE(Errors().empty());

    auto r = cantivo_test::RunPython("BaseClasses/MIDIFiles/data/smf_mido.py", {path.String()});
    // The script's exit code 77 means that mido is missing; any other code but 0 is a failure.
    if (r.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string& dump = r.output;
    EXPECT_NE(dump.find("ticks=96"), std::string::npos) << dump;
    EXPECT_NE(dump.find("numerator=4, denominator=4"), std::string::npos) << dump;
    EXPECT_NE(dump.find("tempo=600000"), std::string::npos) << dump; // 100 bpm
    const auto lines = cantivo_test::SplitLines(dump);
    // Finds the track by its name, not its place in the file. The number follows the six
    // characters of "track ", and -1 stays if no track is called Melody.
    int track = -1;
    for (const std::string& line : lines)
        if (line.rfind("track ", 0) == 0 && line.find("name=Melody") != std::string::npos)
            track = std::stoi(line.substr(6));
    ASSERT_GE(track, 0) << dump;

    // The note starts, in the file's 96 ticks per quarter.
    std::multiset<int> starts;
    // MIDI events carry the time since the event before, so every line's delta is added, also
    // those of events that are not note starts. A note_on with velocity 0 ends a note by MIDI
    // convention and is left out. The multiset keeps notes that start together as separate
    // entries.
    int64_t time = 0;
    for (const std::string& line : cantivo_test::MidoTrackLines(dump, track))
    {
        time += std::stoll(line);
        if (line.find("note_on") != std::string::npos &&
            line.find("velocity=0") == std::string::npos)
            starts.insert(static_cast<int>(time));
    }
    // The melody counts 256 ticks per quarter and the file 96, which is a factor of 3/8: a note at
    // tick 128, half a beat in, is expected at 48. The whole-number division rounds down.
    std::multiset<int> expected;
    const PhraseNoteList& notes = Instance().editingNotes;
    for (int i = 0; i < notes.CountEvents(); ++i)
        expected.insert(notes.EventAt(i).start * 3 / 8);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(starts, expected) << dump;
}

TEST_F(MelodyEditorActionsTest, DragFileThatCannotBeWrittenFailsAndResetsTheButton)
{
    // A data folder that cannot hold files (a regular file in its place).
    const std::string blocker = data.Path() + "/blocker";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next line. A path below a regular file can't be created, whatever the user's rights.
    std::ofstream(blocker) << "x";
    EXPECT_EQ(context->WriteMelodyDragFile(PString((blocker + "/MelodyDrag.mid").c_str())), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"MIDI drag failed"});

    // A file cut short (a file size limit of 64 bytes): failed, and no
    // partial file is left under the name.
    const std::string cut = data.Path() + "/MelodyDrag.mid";
    port.Clear();
    {
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Copying the saved limits keeps the hard limit as it is; only the soft one is lowered, so
        // it can be raised again afterwards.
        struct rlimit small = saved;
        small.rlim_cur = 64;
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that the code under test can report.
        void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = context->WriteMelodyDragFile(PString(cut.c_str()));
        // The limit holds for the whole process, so it is lifted and the signal handler put back
        // before the result is checked.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        EXPECT_EQ(result, -1);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{"MIDI drag failed"});
    EXPECT_FALSE(std::filesystem::exists(cut));

    // Through the Drag button: the button is reset and no drag starts
    // (the panel is in no window, so only the write is tried).
    application.SetDataFolder(blocker.c_str());
    MelodyEditorPanel panel(context.get(), nullptr, nullptr);
    auto button = std::make_unique<UIButton>("Drag", 0u);
    panel.dragButton = button.get();
    context->InstallPanelActions(panel);
    // A real press leaves the button down before its action runs. The action has to bring it up
    // again on failure as well.
    button->SetState(1);
    port.Clear();
    button->DoPress(1);
    EXPECT_EQ(button->State(), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"MIDI drag failed"});
}

// ---- Presets ----

TEST_F(MelodyEditorActionsTest, PresetSavedAndLoadedRestoresSettingsAndMelody)
{
    GenericPresetDB* store = context->PresetStore();
    ASSERT_NE(store, nullptr);
    Model().octave_offset = 1;
    Model().velocity = 0.75f;
    // Renders the changed settings, so that the saved melody and the notes taken below belong
    // together.
    context->UpdateUIForNewMelody(true, true);
    PBuffer saved;
    context->FlattenMelody(saved);
    ASSERT_EQ(store->AddPreset(PString(""), PString("Calm"), &saved), 0);
    EXPECT_TRUE(std::filesystem::exists(data.Path() + "/MelodyPresets/Calm.taCNTV"));
    const auto savedModel = ModelBytes(Model());
    const auto savedNotes = Pitches(Instance().editingNotes);

    // Changes both the melody and a setting, and the check below makes sure that they differ: a
    // load that did nothing could not pass.
    context->GenerateNewMelody();
    Model().octave_offset = 0;
    ASSERT_NE(ModelBytes(Model()), savedModel);

    // A fresh store reads the file back, as after a restart.
    GenericPresetDB reread(store->BaseFolder(), store->FileType(), false);
    ASSERT_NE(reread.GetPreset(PString(""), PString("Calm")), nullptr);

    port.Clear();
    // The result is false although the preset loads, so it doesn't tell success from failure; the
    // empty error list and the restored bytes do.
    EXPECT_FALSE(context->LoadMelodyPreset(PString(""), PString("Calm")));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(ModelBytes(Model()), savedModel);
    EXPECT_EQ(Model().octave_offset, 1);
    EXPECT_EQ(Pitches(Instance().editingNotes), savedNotes);
    EXPECT_FALSE(port.CallsNamed("RebuildSectionHeaders").empty());

    // A name not in the store: nothing.
    port.Clear();
    // An unknown name is passed over without an error or a refresh, unlike a preset that is found
    // but can't be read.
    context->LoadMelodyPreset(PString(""), PString("Missing"));
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(MelodyEditorActionsTest, RefusedPresetsShowTheErrorLeaveTheMelodyAndRefresh)
{
    GenericPresetDB* store = context->PresetStore();
    ASSERT_NE(store, nullptr);
    PBuffer good;
    context->FlattenMelody(good);
    const std::vector<unsigned char> bytes(good.Data(), good.Data() + good.WrittenSize());
    // Makes sure that the cases below damage real content: half of the record is still at least 8
    // bytes, and the four flipped bytes are only part of it.
    ASSERT_GT(bytes.size(), 16u);

    std::vector<unsigned char> flipped = bytes;
    for (size_t i = 0; i < 4; ++i)
        flipped[i] ^= 0xFF; // the record's tag
    // 4 << 20 is 4,194,304 bytes of one repeated value: a large content that is no melody record.
    std::vector<unsigned char> huge(4 << 20, 0xA5);
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"empty", {}},
        {"truncated", std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2)},
        {"flipped", flipped},
        {"huge", huge},
    };
    for (const auto& [name, content] : cases)
    {
        PBuffer buffer;
        // For the empty case the buffer is left as constructed, so a preset without any content is
        // stored.
        if (!content.empty())
            buffer.SetTo(content.data(), static_cast<int>(content.size()),
                         static_cast<int>(content.size()));
        // The store takes any bytes and reports success; it is the load that has to judge them.
        ASSERT_EQ(store->AddPreset(PString(""), PString(name), &buffer), 0) << name;
        const auto before = ModelBytes(Model());
        port.Clear();
        context->LoadMelodyPreset(PString(""), PString(name));
        EXPECT_EQ(Errors(), std::vector<std::string>{kPresetError}) << name;
        // The model must be the same byte for byte, so a record that fails halfway may not leave
        // its first fields behind. The section headers are rebuilt all the same.
        EXPECT_EQ(ModelBytes(Model()), before) << name;
        EXPECT_FALSE(port.CallsNamed("RebuildSectionHeaders").empty()) << name;
    }
}

TEST_F(MelodyEditorActionsTest, PresetSavedAndChosenThroughThePresetsPanel)
{
    // The fonts and the preset menu panel are set up before the context builds its first panel.
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    InstallPresetMenuPanel();
    Model().octave_offset = -1;
    context->UpdateUIForNewMelody(true, true);
    const auto savedModel = ModelBytes(Model());
    const auto savedNotes = Pitches(Instance().editingNotes);

    // The last row saves: the name field and "Save as".
    std::unique_ptr<UIElement> panel(context->BuildMelodyPresetPanel());
    ASSERT_NE(panel, nullptr);
    // The test relies on the layout of the last row: the button is its first child and the name
    // field its second. If that changes, the casts give null and the test stops at the check
    // below.
    UIElement* saveRow = panel->ChildAt(panel->CountChildren() - 1);
    auto* save = dynamic_cast<UIButton*>(saveRow->ChildAt(0));
    auto* field = dynamic_cast<UITextControl*>(saveRow->ChildAt(1));
    ASSERT_TRUE(save != nullptr && field != nullptr);
    field->SetText("Evening");
    save->DoPress();
    const std::string file = data.Path() + "/MelodyPresets/Evening.taCNTV";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file is the flattened melody and nothing else, with no header or name added by the
    // store.
    EXPECT_EQ(cantivo_test::ReadFileBytes(file), StateBytes(*context));

    context->GenerateNewMelody();
    Model().octave_offset = 2;
    ASSERT_NE(ModelBytes(Model()), savedModel);

    // A new panel lists it; its link loads it.
    panel.reset(context->BuildMelodyPresetPanel());
    UIURLString* link = nullptr;
    // Skips the first child and the save row at the end. In the rows between, the link is the
    // second child, and the search stops at the first one with the saved name.
    for (int i = 1; i < panel->CountChildren() - 1 && link == nullptr; i++)
        if (UIElement* row = panel->ChildAt(i); row != nullptr && row->CountChildren() > 1)
            if (auto* found = dynamic_cast<UIURLString*>(row->ChildAt(1));
                found != nullptr && found->Text() == std::string("Evening"))
                link = found;
    ASSERT_NE(link, nullptr);
    // Calls the link's callback directly, as a click would, without a window or mouse events.
    link->click_callback(link);
    EXPECT_EQ(ModelBytes(Model()), savedModel);
    EXPECT_EQ(Model().octave_offset, -1);
    EXPECT_EQ(Pitches(Instance().editingNotes), savedNotes);
    // The panel's fonts are held by the engine until it goes.
    panel.reset();
    PFontEngine::Release();
}

// ---- Undo and redo ----

TEST_F(MelodyEditorActionsTest, UndoAndRedoButtonsStepAndReleaseTheirButtonLater)
{
    const auto first = ModelBytes(Model());
    context->SetOctaveOffsetFromControl(2);
    const auto second = ModelBytes(Model());
    port.Clear();
    // One undo goes back to the melody of SetUp(), which shows that the state before the first
    // change is in the history too.
    context->UndoFromButton();
    EXPECT_EQ(ModelBytes(Model()), first);
    // The button isn't released at once: the port is asked to set its state later, a naming the
    // button and b the state, 0 for up.
    auto later = port.CallsNamed("SetButtonStateAfter");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].a, MelodyEditorPanelPort::kUndoButton);
    EXPECT_EQ(later[0].b, 0);

    port.Clear();
    context->RedoFromButton();
    EXPECT_EQ(ModelBytes(Model()), second);
    later = port.CallsNamed("SetButtonStateAfter");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].a, MelodyEditorPanelPort::kRedoButton);
}

// ---- Phrase editor callbacks ----

TEST_F(MelodyEditorActionsTest, EditedNotesAreMappedBackIntoTheMotives)
{
    ASSERT_GT(Model().CountSections(), 0);
    PhraseNoteList& shown = Instance().editingNotes;
    // A reference to the instance's own list, not a copy. The context renders into this list
    // again, so the search at the end sees the refreshed notes.
    ASSERT_GT(shown.CountEvents(), 0);
    // The phrase editor moved the first note up a scale step.
    PhraseNoteEvent& note = shown.EventAt(0);
    // Taken as plain values now, because the refresh may replace the events that the note
    // reference points to.
    const int start = note.start;
    const int pitch = note.renderedNote;
    // One step up in C major is a semitone from E and B (pitch % 12 of 4 or 11) and two semitones
    // from the other degrees: 64 goes to 65, 60 to 62, 71 to 72.
    note.renderedNote = static_cast<int16_t>(pitch + (pitch % 12 == 4 || pitch % 12 == 11 ? 1 : 2));
    const int moved = note.renderedNote;
    // The degree fields move along with the pitch, so the event is consistent, as after an edit in
    // the phrase editor.
    note.scaleSteps = static_cast<signed char>(note.scaleSteps + 1);
    note.noteValue = static_cast<signed char>(note.noteValue + 1);
    // Names the edited note by its start tick, which is how the context learns what changed.
    port.positions.AddItem(start);
    port.region = 0;
    const auto letters = ModelBytes(Model());

    context->PhraseNotesEdited();
    EXPECT_EQ(Model().active_section, Model().sections.ItemAt(0));
    EXPECT_NE(ModelBytes(Model()), letters);
    // The refresh renders the motive again with the note where it was put.
    bool found = false;
    for (int i = 0; i < shown.CountEvents(); ++i)
        if (shown.EventAt(i).start == start && shown.EventAt(i).renderedNote == moved)
            found = true;
    EXPECT_TRUE(found);
    // The refresh must end with the region the user was in. Only the last call counts, as the
    // index may be set more than once on the way.
    auto restored = port.CallsNamed("SetCurrentRegionIndex");
    ASSERT_FALSE(restored.empty());
    EXPECT_EQ(restored.back().a, 0);
}

TEST_F(MelodyEditorActionsTest, RegionChangeTakesTheSectionAndRendersItPlain)
{
    context->SetOctaveOffsetFromControl(0);
    ASSERT_GT(Model().CountSections(), 0);
    const int last = Model().CountSections() - 1;
    port.Clear();
    context->PhraseRegionChanged(last);
    EXPECT_EQ(Model().active_section, Model().sections.ItemAt(last));
    EXPECT_EQ(port.CallsNamed("RedrawSectionHeaders").size(), 1u);
    // Taking one section doesn't narrow the view: the instance still spans the whole melody.
    EXPECT_EQ(Instance().def.length, Model().GetLength());
    EXPECT_GT(Instance().editingNotes.CountEvents(), 0);

    // The two indexes just outside the range, before the first section and after the last. Both
    // leave no section active instead of keeping the old one.
    for (int index : {-1, Model().CountSections()})
    {
        context->PhraseRegionChanged(index);
        EXPECT_EQ(Model().active_section, nullptr) << index;
    }
}

TEST_F(MelodyEditorActionsTest, SelectionChangeTakesTheRegionsSectionAndRepaints)
{
    // The selection callback carries no index; the context asks the port for the current region.
    port.region = 0;
    context->PhraseSelectionChanged();
    EXPECT_EQ(Model().active_section, Model().sections.ItemAt(0));
    EXPECT_EQ(port.CallsNamed("RepaintPhraseEditor").size(), 1u);
}

// ---- Loop range ----

TEST_F(MelodyEditorActionsTest, LoopRangeReachesAPlayingPreviewOnly)
{
    Song* song = new Song(nullptr);
    auto* preview = new RTSongRenderer(song, true, false, false);
    // Added under the context's own preview key, so that the context takes this renderer for its
    // preview.
    players.AddSongRenderer(preview, context->PreviewButtonKey());
    ASSERT_TRUE(players.IsValidSongRenderer(preview));

    // Stopped: nothing is sent.
    const int stopBefore = preview->StopTick();
    context->LoopRangeChanged(true, 512, 1024);
    EXPECT_EQ(preview->StopTick(), stopBefore);
    // The range is kept in the context even when nothing plays, so it isn't lost for a later
    // preview.
    EXPECT_TRUE(context->loopRangeOn);
    EXPECT_EQ(context->loopRangeEnd, 1024);

    preview->Start(0, 0, 4096, true);
    // At 256 ticks per beat this loops from beat 1 to beat 3. The running renderer must take both
    // ends, not just the stop.
    context->LoopRangeChanged(true, 256, 768);
    EXPECT_EQ(preview->StopTick(), 768);
    EXPECT_EQ(preview->LoopStartTick(), 256);
    preview->Stop(false);
}

// ---- Chord track ----

TEST_F(MelodyEditorActionsTest, ChordTrackSwitchAddsDefaultChordsForTheMelodysLength)
{
    struct Case
    {
        int beats;
        std::vector<std::pair<std::string, int>> chords; // name, beats
    };
    // The cases show one chord for each four beats, at least one and at most four, with the length
    // shared in whole beats and the rest given to the last chord. For 30 beats, 30 / 4 gives 7
    // each and the 2 left over make the last one 9; for 24 each gets 6; for 2 a single chord fills
    // the melody.
    const std::vector<Case> cases = {
        {8, {{"C", 4}, {"Am", 4}}},
        {16, {{"C", 4}, {"Am", 4}, {"F", 4}, {"G", 4}}},
        {12, {{"C", 4}, {"Am", 4}, {"F", 4}}},
        {24, {{"C", 6}, {"Am", 6}, {"F", 6}, {"G", 6}}},
        {30, {{"C", 7}, {"Am", 7}, {"F", 7}, {"G", 9}}},
        {2, {{"C", 2}}},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, because a progression that is already there would be kept and not
        // built for the new length.
        context->chordTrack.Clear();
        context->melodyLength = c.beats;
        context->SwitchChordTrack(true);
        EXPECT_EQ(context->chordsTrackOn, 1);
        const ChordProgression& track = context->chordTrack;
        ASSERT_EQ(track.CountChords(), static_cast<int>(c.chords.size())) << c.beats;
        int position = 0;
        for (int i = 0; i < track.CountChords(); ++i)
        {
            BasicChord* chord = track.ChordAt(i);
            BasicChord expected(c.chords[i].first.c_str());
            EXPECT_TRUE(chord->SameAs(&expected)) << c.beats << " chord " << i;
            // Chords follow each other without a gap from tick 0, so each position is the sum of
            // the lengths before it, at 256 ticks per beat: after a chord of 7 beats the next
            // starts at 1792.
            EXPECT_EQ(chord->position, position) << c.beats << " chord " << i;
            EXPECT_EQ(chord->length, c.chords[i].second * 256) << c.beats << " chord " << i;
            position += chord->length;
        }
    }

    // Off and on again keeps the progression there is.
    const ChordProgression kept = context->chordTrack;
    context->SwitchChordTrack(false);
    EXPECT_EQ(context->chordsTrackOn, 0);
    // The track kept from the last case is a single chord for 2 beats. With the length now 16,
    // building it again would give four chords, so the comparison would notice.
    context->melodyLength = 16;
    context->SwitchChordTrack(true);
    EXPECT_TRUE(context->chordTrack == kept);
    EXPECT_EQ(port.CallsNamed("SetChordTrackVisible").back().a, 1);
}

// ---- MIDI drops ----

TEST_F(MelodyEditorActionsTest, MidiFileDroppedOnTheEditorBecomesOneSectionOfMotiveA)
{
    // Our own drag file is a MIDI file with the melody's notes.
    const PString path = context->MelodyDragPath();
    ASSERT_EQ(context->WriteMelodyDragFile(path), 0);
    const std::vector<int> pitches = Pitches(Instance().editingNotes);
    // A new melody with more than one section, so that the single section found afterwards can
    // only come from the import.
    context->GenerateNewMelody();
    ASSERT_GT(Model().CountSections(), 1);

    port.Clear();
    context->ImportDroppedMIDIFile(path.String());
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Model().CountSections(), 1);
    EXPECT_EQ(Model().CountLetters(), 1);
    // Motives are numbered from 1, so 1 is the letter A.
    EXPECT_EQ(Model().sections.ItemAt(0)->motive, 1);
    std::vector<PortCall> more;
    // Other buttons may be switched by the import as well, so only the calls for the More button
    // are kept. It has to be set just once, and enabled only if the import found other scales.
    for (const PortCall& call : port.CallsNamed("SetButtonEnabled"))
        if (call.a == MelodyEditorPanelPort::kMoreScalesButton)
            more.push_back(call);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].b, context->possibleScales.CountItems() > 0 ? 1 : 0);
    EXPECT_FALSE(port.CallsNamed("RebuildSectionHeaders").empty());
    // The import context went with the import.
    Context* found = nullptr;
    EXPECT_FALSE(context->HasChild("MIDI Drop Context", &found));
}

TEST_F(MelodyEditorActionsTest, UnreadableDroppedMidiFileShowsItsErrorOnly)
{
    const std::string path = data.Path() + "/not.mid";
    std::ofstream(path) << "not a MIDI file";
    const auto before = StateBytes(*context);
    port.Clear();
    context->ImportDroppedMIDIFile(path.c_str());
    // One error for each file that can't be read. The port isn't cleared in between, so the count
    // goes to 2 with the missing file.
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_EQ(StateBytes(*context), before);
    context->ImportDroppedMIDIFile((data.Path() + "/missing.mid").c_str());
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_EQ(StateBytes(*context), before);
}

TEST_F(MelodyEditorActionsTest, ChordDropsWithoutAReadableFileDoNothing)
{
    context->melodyLength = 16;
    context->SwitchChordTrack(true);
    const ChordProgression kept = context->chordTrack;
    // 1 + 10,240 + 4 = 10,245 characters, well over the 4096 that Linux allows for a path.
    const std::string longPath = "/" + std::string(10 * 1024, 'a') + ".mid";
    std::vector<std::unique_ptr<PMessage>> messages;
    messages.push_back(std::make_unique<PMessage>(kDropMessage)); // no "file"
    messages.push_back(std::make_unique<PMessage>(kDropMessage));
    messages.back()->AddString("file", data.Path().c_str()); // a folder
    messages.push_back(std::make_unique<PMessage>(kDropMessage));
    messages.back()->AddString("file", longPath.c_str());
    messages.push_back(std::make_unique<PMessage>(kDropMessage));
    messages.back()->AddString("file", (data.Path() + "/missing.mid").c_str());
    port.Clear();
    // Unlike a file dropped on the editor, a chord drop that can't be read shows no error: the
    // false result is the only sign, and the port gets no call.
    for (const auto& message : messages)
        EXPECT_FALSE(context->ImportDroppedChords(message.get()));
    EXPECT_FALSE(context->ImportDroppedChords(nullptr));
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_TRUE(context->chordTrack == kept);
}

TEST_F(MelodyEditorActionsTest, ChordDropReplacesTheProgressionKeepingItsLength)
{
    // A file of four block chords, one bar each: F, G, C, Am.
    const std::string path = data.Path() + "/chords.mid";
    // At 96 ticks per beat a bar of four beats is 384. Only the first note_off of a chord carries
    // that time; the others follow with 0, so the three notes end together and the next chord
    // starts right there.
    const std::string script = R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=96)
t = mido.MidiTrack(); f.tracks.append(t)
for chord in ([65, 69, 72], [67, 71, 74], [60, 64, 67], [57, 60, 64]):
    for n in chord: t.append(mido.Message('note_on', note=n, velocity=90, time=0))
    for i, n in enumerate(chord): t.append(mido.Message('note_off', note=n, velocity=0, time=384 if i == 0 else 0))
f.save(sys.argv[1])
)";
    const std::string scriptPath = data.Path() + "/chords.py";
    std::ofstream(scriptPath) << script;
    if (system(("/usr/bin/python3 -c 'import mido' 2>/dev/null")) != 0)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(system(("/usr/bin/python3 " + scriptPath + " " + path).c_str()), 0);

    context->melodyLength = 16;
    context->SwitchChordTrack(true);
    // The default chords for 16 beats fill the track, and this length has to survive the import
    // although the chords are replaced.
    const int length = context->chordTrack.GetLength();
    PMessage drop(kDropMessage);
    drop.AddString("file", path.c_str());
    port.Clear();
    ASSERT_TRUE(context->ImportDroppedChords(&drop));
    EXPECT_GT(context->chordTrack.CountChords(), 0);
    EXPECT_EQ(context->chordTrack.GetLength(), length);
    BasicChord f("F");
    EXPECT_TRUE(context->chordTrack.ChordAt(0)->SameAs(&f));
    EXPECT_FALSE(port.CallsNamed("RebuildChordTrack").empty());

    // Onto an empty chord track the chords span the melody.
    context->chordTrack.Clear();
    // Makes sure that the melody is as long as melodyLength says, so the length expected below is
    // the same by either measure.
    ASSERT_EQ(context->melodyLength * 256, Model().GetLength());
    ASSERT_TRUE(context->ImportDroppedChords(&drop));
    EXPECT_EQ(context->chordTrack.GetLength(), Model().GetLength());
}

// ---- Wiring to real controls ----

TEST_F(MelodyEditorActionsTest, ButtonsReachTheirActionsAndARightPressOnlyOpensOptions)
{
    // Only the slots filled below get a button; the panel's other controls stay unset while the
    // actions are installed.
    MelodyEditorPanel panel(context.get(), nullptr, nullptr);
    std::vector<std::unique_ptr<UIButton>> owned;
    // The vector owns the button and the panel's slot holds a plain pointer to it. The pointer
    // stays good when the vector grows, since only the owning pointers move.
    auto make = [&](UIButton*& slot)
    {
        owned.push_back(std::make_unique<UIButton>("b", 0u));
        slot = owned.back().get();
    };
    make(panel.loopButton);
    make(panel.generateButton);
    make(panel.mutateButton);
    make(panel.chordTrackButton);
    make(panel.undoButton);
    make(panel.previewButton);
    // Runs after the slots are filled, as it connects the actions to the buttons the panel has at
    // that time.
    context->InstallPanelActions(panel);

    // A right press on Preview opens its options and plays nothing.
    port.Clear();
    panel.previewButton->DoPress(2);
    EXPECT_TRUE(port.CallsNamed("SetButtonState").empty());
    EXPECT_EQ(players.CountSongRenderers(), 1); // the host player alone
    EXPECT_EQ(panel.previewButton->State(), 0);

    // A right press opens the options (no window here) and changes nothing.
    const auto before = ModelBytes(Model());
    for (UIButton* button : {panel.generateButton, panel.mutateButton})
    {
        button->SetState(1);
        button->DoPress(2);
        EXPECT_EQ(ModelBytes(Model()), before);
        // The button is still down: the right press doesn't run the action that would release it,
        // while the left press below does.
        EXPECT_EQ(button->State(), 1);
    }
    panel.generateButton->DoPress(1);
    EXPECT_NE(ModelBytes(Model()), before);
    EXPECT_EQ(panel.generateButton->State(), 0);
    const auto generated = ModelBytes(Model());
    panel.mutateButton->DoPress(1);
    EXPECT_NE(ModelBytes(Model()), generated);
    EXPECT_EQ(panel.mutateButton->State(), 0);

    // Loop follows the button's state, press after press.
    for (int state : {1, 0, 1})
    {
        // The action reads the button's state and doesn't toggle a flag of its own, so the state
        // is set before each press.
        panel.loopButton->SetState(state);
        panel.loopButton->DoPress(1);
        EXPECT_EQ(context->loopFlag, state);
    }

    const auto mutated = ModelBytes(Model());
    // A single undo reaches the generated melody, which shows that the mutation is one step and
    // that the three loop presses since then stored none.
    panel.undoButton->DoPress(1);
    EXPECT_EQ(ModelBytes(Model()), generated);
    EXPECT_NE(ModelBytes(Model()), mutated);

    // An empty track makes the switch add its default chords, so the count below proves that the
    // button reached the action.
    context->chordTrack.Clear();
    panel.chordTrackButton->SetState(1);
    panel.chordTrackButton->DoPress(1);
    EXPECT_EQ(context->chordsTrackOn, 1);
    EXPECT_GT(context->chordTrack.CountChords(), 0);
}

TEST_F(MelodyEditorActionsTest, ValueControlsReachTheModelThroughTheirCallbacks)
{
    MelodyEditorPanel panel(context.get(), nullptr, nullptr);
    auto tempo = std::make_unique<UITempoController2>();
    auto signature = std::make_unique<UISignatureController>(0);
    auto octave = std::make_unique<UIUniversalController2T<int>>();
    auto length = std::make_unique<UIUniversalController2T<int>>();
    auto velocity = std::make_unique<UIValueSelector<float>>(UIVSFlags(0));
    auto randomness = std::make_unique<UIValueSelector<float>>(UIVSFlags(0));
    panel.tempoControl = tempo.get();
    panel.signatureControl = signature.get();
    panel.octaveSelector = octave.get();
    panel.noteLengthSelector = length.get();
    panel.velocitySelector = velocity.get();
    panel.velocityRandomnessSelector = randomness.get();
    context->InstallPanelActions(panel);

    tempo->SetTempo(88.0f);
    // Setting the value and reporting it are separate here, so the test calls on_change itself.
    // The signature control below needs no such call: its SetSignature() with true reports the
    // change.
    tempo->on_change(tempo.get());
    EXPECT_EQ(context->tempo.load(), 88.0f);
    signature->SetSignature(Signature(5, 8), true);
    EXPECT_EQ(Model().signature, Signature(5, 8));
    octave->SetValue(-2);
    octave->on_change(octave.get());
    EXPECT_EQ(Model().octave_offset, -2);
    length->SetValue(-1);
    length->on_change(length.get());
    EXPECT_EQ(Model().note_length, -1);
    // A selector bound to a variable reads the variable.
    float bound = 0.25f;
    velocity->variable = &bound;
    velocity->on_change(velocity.get());
    EXPECT_EQ(Model().velocity, 0.25f);
    // This selector has no bound variable, so its own value field is what the callback reads.
    randomness->value = 0.5f;
    randomness->on_change(randomness.get());
    EXPECT_EQ(Model().velocity_randomness, 0.5f);
}

} // namespace
