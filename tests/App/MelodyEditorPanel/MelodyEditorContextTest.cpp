// The Melody Editor's context: a fresh context, its preferences, the command
// dispatch, the panel hooks and the refresh, through a recording panel port
// and the real song players' owner.
#include "MelodyEditorContext.h"

#include "Context.h"
#include "GenericPresetDB.h"
#include "MelodyEditorPanelPort.h"
#include "PApplication.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Packs a four-character command code into one number, first character in the highest byte: "MElo"
// gives 0x4D456C6F. The parameter is an array of five chars, so only a literal of exactly four
// characters plus its terminator compiles. That is why the cut command is spelled "cut " with a
// trailing space.
constexpr uint32_t Code(const char (&c)[5])
{
    // Each character goes through unsigned char first. Where plain char is signed, a value above
    // 127 would otherwise widen to a negative number and set all the bits above it.
    return (static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
}

// The tests compare this text exactly with what the context hands to AnimatedError, so a change of
// wording in the context has to be made here as well.
constexpr const char* kNeedSection = "Move the mouse over a section first";

using Section = MelodyEditorContext::Section;

// A port that answers the queries the commands ask.
class AnsweringPort : public RecordingPort
{
public:
    bool HasTimeline() override { return timeline; }
    int TimelinePosition() override { return timelinePosition; }
    int PhraseEditorTimePointer() override { return timePointer; }
    bool UseHostTempo() override { return hostTempo; }
    // The request is recorded before the answer is given, so a refused lock still counts as a
    // call. The window lock test relies on that to tell "asked and refused" from "not asked".
    bool LockAndDisableUpdates() override
    {
        RecordingPort::LockAndDisableUpdates();
        return lockable;
    }
    bool ChordTrackVisible() override { return chordTrackVisible; }
    // Remembers the new state besides recording the call, so that the next refresh sees the
    // visibility it set itself. Without that, a repeated refresh would find the old state again
    // and the "changes only when it differs" check could not work.
    void SetChordTrackVisible(bool visible) override
    {
        RecordingPort::SetChordTrackVisible(visible);
        chordTrackVisible = visible;
    }
    // Null until a scale has been set, which stands for a selector with no choice made yet.
    const Scale* SelectedScale() override { return selected.get(); }
    void SetSelectedScale(const Scale& scale) override
    {
        RecordingPort::SetSelectedScale(scale);
        // Keeps its own copy, so the answer of SelectedScale() does not depend on how long the
        // caller's scale lives.
        selected = std::make_unique<Scale>(scale);
    }
    // Stands in for the phrase editor: one new instance per copy.
    void CopySelectionToClipboard(TList<PhraseInstance*>* clipboard) override
    {
        RecordingPort::CopySelectionToClipboard(clipboard);
        // Numbered: a copy may take the address of the one it replaced.
        auto* copy = new PhraseInstance(nullptr);
        // The first copy gets id 1, the next id 2, and so on. The clipboard test compares these
        // ids instead of pointers.
        copy->id = ++copies;
        clipboard->AddItem(copy);
    }
    void PasteClipboard(PhraseInstance* source, int tick) override
    {
        RecordingPort::PasteClipboard(source, tick);
        // Only the pointers are kept. They can be compared with the clipboard's items as long as
        // no later copy has replaced those.
        pasted.push_back(source);
    }

    bool timeline = false;
    int timelinePosition = 0;
    int timePointer = 0;
    bool hostTempo = false;
    // False by default, so a refresh in a window asks for the lock and is turned down, unless a
    // test switches this on.
    bool lockable = false;
    bool chordTrackVisible = false;
    std::unique_ptr<Scale> selected;
    std::vector<PhraseInstance*> pasted;
    int32_t copies = 0;
};

// Fixture shared by all tests here. Commands go in through MessageReceived() or direct calls on
// the context, and the effects are read back from two sides: the calls the port recorded and the
// state of the context, its model and the player owner.
class MelodyEditorContextTest : public ::testing::Test
{
protected:
    // The modifier state is set through a free function and is not part of the fixture, so it is
    // cleared on both sides of each test. A test that stops early with Control set then cannot
    // change the moves of the next one.
    void SetUp() override { p_set_modifiers(0); }
    void TearDown() override { p_set_modifiers(0); }

    // A context under the root "app", with the port attached.
    MelodyEditorContext* Make()
    {
        // On a second call the new context is constructed before the assignment destroys the old
        // one, and both would share the root and the player owner. Tests that need a second
        // context therefore call context.reset() first.
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        // The port is attached after construction, so nothing the constructor does is recorded by
        // it.
        context->SetPanelPort(&port);
        return context.get();
    }
    size_t CountCalls(const char* name) { return port.CallsNamed(name).size(); }

    // The order of these four members matters. They are destroyed from the last to the first, so
    // the context goes while its port, the player owner and the root still exist; its destructor
    // uses the owner and writes its preferences into the root.
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    AnsweringPort port;
    std::unique_ptr<MelodyEditorContext> context;
};

TEST_F(MelodyEditorContextTest, FreshContextHasTheStartingValues)
{
    MelodyEditorContext* c = Make();
    EXPECT_STREQ(c->Name().String(), "melodyeditor");
    EXPECT_EQ(c->Parent(), &root);
    EXPECT_EQ(c->Priority(), 50);
    // The empty melody is 16 beats long and sets the length.
    EXPECT_EQ(c->melodyLength, 16);
    EXPECT_EQ(c->melodyVariety, 2);
    EXPECT_EQ(c->rhythmVariety, 2);
    EXPECT_EQ(c->rhythmStyle, 0);
    EXPECT_FLOAT_EQ(c->tempo.load(), 120.0f);
    // Position -1 with a count of 0 is the empty history: constructing a context stores no step.
    // The first stored step gets position 0.
    EXPECT_EQ(c->HistoryPosition(), -1);
    EXPECT_EQ(c->HistoryCount(), 0);
    EXPECT_EQ(c->loopFlag, 0);
    EXPECT_TRUE(c->zoomOutPending);

    ASSERT_NE(c->MelodyPhrase(), nullptr);
    EXPECT_STREQ(c->MelodyPhrase()->name.String(), "Motive Generator");
    EXPECT_STREQ(c->MelodyPhrase()->group.String(), "Generators");
    EXPECT_EQ(c->MelodyPhrase()->flags, 0x300u);
    // Lengths in the model are in ticks with 256 to the beat, so the 16 beats checked above are 16
    // * 256 = 4096 here.
    EXPECT_EQ(c->MelodyPhrase()->length, 4096);
    MelodyEditorSettings* model = c->Model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetLength(), 4096);
    EXPECT_TRUE(model->signature == Signature(4, 4));
    EXPECT_GT(model->CountSections(), 0);
    ASSERT_NE(c->MelodyInstance(), nullptr);
    EXPECT_EQ(c->MelodyInstance()->relativeMode, 0);

    // Without a scale selector the current scale is a fresh "Major".
    context->SetPanelPort(nullptr);
    EXPECT_STREQ(c->CurrentScale().name.String(), "Major");
    context->SetPanelPort(&port);

    // The host player: under the context as key, with a song.
    ASSERT_NE(c->HostPlayer(), nullptr);
    // The context's own address is the key in the owner, so each context can find its player again
    // among those of others.
    EXPECT_EQ(players.FindSongRendererByCookie(c), c->HostPlayer());
    EXPECT_NE(c->HostPlayer()->GetSong(), nullptr);
}

TEST_F(MelodyEditorContextTest, HostTempoOnlyInAWindowThatFollowsTheHost)
{
    // The host tempo is a process-wide value. It is saved here and put back at the end, because
    // later tests in the same process would otherwise start from 97.5.
    const float saved = global_vst_tempo.load();
    // Any value other than the default 120 would do; it has to differ so that the rows show which
    // of the two sources was used.
    global_vst_tempo.store(97.5f);
    MelodyEditorContext* c = Make();
    struct Row
    {
        bool inWindow;
        bool hostTempo;
        float expected;
    } rows[] = {{true, true, 97.5f}, {false, true, 120.0f}, {true, false, 120.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.inWindow) + "/" + std::to_string(row.hostTempo));
        port.inWindow = row.inWindow;
        port.hostTempo = row.hostTempo;
        // The tempo is chosen anew with each new melody, so the same context can serve all three
        // rows. Both conditions must hold for the host's 97.5; if either is missing the result is
        // 120.
        c->CreateNewEmptyMelody();
        EXPECT_FLOAT_EQ(c->tempo.load(), row.expected);
    }
    global_vst_tempo.store(saved);
}

TEST_F(MelodyEditorContextTest, PreferencesReadRegisteredDefaultsAndWriteBack)
{
    // The rows must stand in the order in which the context registers its bindings, since row i is
    // compared with BindingAt(i). The member pointer ties each key to the field it is expected to
    // fill.
    struct Row
    {
        const char* key;
        int32_t MelodyEditorContext::*member;
        int32_t defaultValue;
    } rows[] = {
        {"me_restore_scale", &MelodyEditorContext::restoreScale, 1},
        {"me_show_all_keyboard_notes", &MelodyEditorContext::showAllKeyboardNotes, 1},
        {"me_show_all_keyboard_scale_degrees", &MelodyEditorContext::showAllKeyboardScaleDegrees,
         1},
        {"me_shade_scale_notes", &MelodyEditorContext::shadeScaleNotes, 4},
        {"me_show_parameters", &MelodyEditorContext::showParameters, 1},
        {"me_shade_chord_notes", &MelodyEditorContext::shadeChordNotes, 1},
        // Starts as 1, registered default 0.
        {"me_short_chord_names", &MelodyEditorContext::shortChordNames, 0},
        {"me_snap", &MelodyEditorContext::snap, 64},
        {"me_grid", &MelodyEditorContext::grid, 64},
        {"me_zoom_out_auto", &MelodyEditorContext::zoomOutAuto, 15},
        {"me_persist_name", &MelodyEditorContext::persistName, 0},
        {"me_auto_increment", &MelodyEditorContext::autoIncrement, 0},
        {"first_explanation_displayed", &MelodyEditorContext::firstExplanationDisplayed, 0},
        {"chords_track_explanation_displayed",
         &MelodyEditorContext::chordsTrackExplanationDisplayed, 0},
    };

    // An empty preference message: every key its registered default.
    Make();
    // An assertion rather than an expectation: with fewer bindings the loop below would ask for
    // entries that do not exist.
    ASSERT_EQ(context->CountBindings(), 14);
    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(rows[i].key);
        // Binding names are kept to 31 characters.
        EXPECT_EQ(context->BindingAt(i)->name, std::string(rows[i].key).substr(0, 31));
        EXPECT_EQ(context.get()->*rows[i].member, rows[i].defaultValue);
    }

    // Stored values are read; the destructor writes the current ones back
    // into the parent's message under "melodyeditor".
    PMessage stored;
    for (int i = 0; i < 14; ++i)
        stored.AddInt32(std::string(rows[i].key).substr(0, 31).c_str(), 100 + i);
    // The old context has to go before the message is set. Its destructor writes its own values
    // under the same name and would overwrite the stored ones if it ran later.
    context.reset();
    root.SetMessage("melodyeditor", &stored);
    Make();
    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(rows[i].key);
        // Each key was stored with its own value, 100 plus its row, so two bindings mixed up with
        // each other would show here.
        EXPECT_EQ(context.get()->*rows[i].member, 100 + i);
    }
    context->snap = 7;
    context.reset();
    PMessage written;
    // A return value of 0 means the message was found.
    ASSERT_EQ(root.GetMessage("melodyeditor", &written), 0);
    EXPECT_EQ(written.FindInt32("me_snap"), 7);
    // me_grid is row 8, so it was read as 108 and is written back unchanged, while me_snap carries
    // the 7 assigned after reading. Both show that the destructor writes the current field values.
    EXPECT_EQ(written.FindInt32("me_grid"), 108);
}

TEST_F(MelodyEditorContextTest, EveryCommandCodeIsAcceptedAndOthersRefused)
{
    MelodyEditorContext* c = Make();
    // With no active section each of the section commands has to stop at its check. They still
    // return true, because a refused command counts as handled.
    c->Model()->active_section = nullptr;
    // Codes that need the section under the mouse.
    const std::vector<uint32_t> sectionCodes = {Code("Dupl"), Code("RemS"), Code("GenM"),
                                                Code("GenR"), Code("Gene"), Code("RstV"),
                                                Code("Glue")};
    const std::vector<uint32_t> otherCodes = {
        Code("GEN!"), Code("MUT!"), Code("ME>>"), Code("ME2>"), Code("MElo"), Code("HUnd"),
        Code("HRed"), Code("Add1"), Code("DupM"), Code("Splt"), Code("SAll"), Code("seal"),
        Code("Dese"), Code("dese"), Code("Remo"), Code("remo"), Code("mvlt"), Code("mvrt"),
        Code("mvup"), Code("mvdn"), Code("Quan"), Code("copy"), Code("cut "), Code("past")};

    // The same codes run with and without a window: the return value stays the same, only the
    // message on screen depends on the window.
    for (bool inWindow : {true, false})
    {
        port.inWindow = inWindow;
        for (uint32_t code : sectionCodes)
        {
            SCOPED_TRACE(code);
            port.Clear();
            PMessage message(code);
            EXPECT_TRUE(c->MessageReceived(&message));
            const auto errors = port.CallsNamed("AnimatedError");
            // The message is shown only when the panel is in a window.
            ASSERT_EQ(errors.size(), inWindow ? 1u : 0u);
            if (inWindow)
            {
                EXPECT_EQ(errors[0].text, kNeedSection);
            }
        }
    }
    for (uint32_t code : otherCodes)
    {
        SCOPED_TRACE(code);
        // All these codes run one after another on the same context, so each must cope with
        // whatever melody, clipboard and history the ones before it have left. Only the return
        // value is checked here; the effects have tests of their own.
        PMessage message(code);
        EXPECT_TRUE(c->MessageReceived(&message));
    }

    port.Clear();
    // Taken only now, because the commands above may have stored steps. An unknown code or a null
    // message must add none and must not reach the port.
    const int history = c->HistoryCount();
    PMessage unknown(Code("XXXX"));
    EXPECT_FALSE(c->MessageReceived(&unknown));
    EXPECT_FALSE(c->MessageReceived(nullptr));
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_EQ(c->HistoryCount(), history);
}

TEST_F(MelodyEditorContextTest, LoopToggleAndButtonCommands)
{
    MelodyEditorContext* c = Make();
    PMessage loop(Code("MElo"));
    struct Row
    {
        // Toggling is "zero becomes 1, anything else becomes 0" and not a flip of one bit: 5 and
        // -1 both end at 0. The button must be sent the new value, not the old one.
        int32_t before;
        int32_t after;
    } rows[] = {{0, 1}, {1, 0}, {5, 0}, {-1, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.before);
        port.Clear();
        c->loopFlag = row.before;
        c->MessageReceived(&loop);
        EXPECT_EQ(c->loopFlag, row.after);
        const auto states = port.CallsNamed("SetButtonState");
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].a, MelodyEditorPanelPort::kLoopButton);
        EXPECT_EQ(states[0].b, row.after);
    }

    // Generate and Mutate show their button pressed while they run.
    for (uint32_t code : {Code("GEN!"), Code("MUT!")})
    {
        SCOPED_TRACE(code);
        port.Clear();
        PMessage message(code);
        c->MessageReceived(&message);
        const auto states = port.CallsNamed("SetButtonState");
        // At least two, since the work between press and release may set button states of its own.
        // Only the first and the last are checked: pressed at the start, released at the end.
        ASSERT_GE(states.size(), 2u);
        const uint32_t button = code == Code("GEN!") ? MelodyEditorPanelPort::kGenerateButton
                                                     : MelodyEditorPanelPort::kMutateButton;
        EXPECT_EQ(states.front().a, button);
        EXPECT_EQ(states.front().b, 1);
        EXPECT_EQ(states.back().a, button);
        EXPECT_EQ(states.back().b, 0);
    }
}

TEST_F(MelodyEditorContextTest, PhraseEditorCommandsReachThePort)
{
    MelodyEditorContext* c = Make();
    // Differs from the registered default of 64, so the -48 and 48 in the rows can only come from
    // this field. Moves up and down go by 1 and ignore the snap.
    c->snap = 48;
    c->quantizeDivision = 0;
    struct Row
    {
        // The first column is the code sent to the context, the second the one expected at the
        // port. The lower-case forms "seal" and "dese" are translated and arrive as "SAll" and
        // "Dese".
        uint32_t code;
        uint32_t command;
        int64_t a;
        uint32_t modifiers;
        int64_t b;
    } rows[] = {
        {Code("SAll"), Code("SAll"), 0, 0, 0},
        {Code("seal"), Code("SAll"), 0, 0, 0},
        {Code("Dese"), Code("Dese"), 0, 0, 0},
        {Code("dese"), Code("Dese"), 0, 0, 0},
        {Code("mvlt"), Code("mvlt"), -48, 0, 0},
        {Code("mvrt"), Code("mvrt"), 48, 0, 0},
        {Code("mvup"), Code("mvup"), 1, 0, 0},
        {Code("mvdn"), Code("mvdn"), -1, 0, 0},
        // Control held (bit 2) is the move's third argument; Shift is not.
        {Code("mvrt"), Code("mvrt"), 48, kModifierControl, 1},
        {Code("mvup"), Code("mvup"), 1, kModifierShift, 0},
        {Code("Quan"), Code("Quan"), 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.code);
        port.Clear();
        // Set before the message is sent, because the context looks at the modifiers while it
        // handles the move. A row with 0 also clears what the row before it had set.
        p_set_modifiers(row.modifiers);
        PMessage message(row.code);
        EXPECT_TRUE(c->MessageReceived(&message));
        const auto commands = port.Commands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].code, row.command);
        EXPECT_EQ(commands[0].a, row.a);
        EXPECT_EQ(commands[0].b, row.b);
    }
    p_set_modifiers(0);

    // Delete Selection maps the edit back and refreshes once more itself.
    for (uint32_t code : {Code("Remo"), Code("remo")})
    {
        port.Clear();
        // Read again for each of the two codes, so that each deletion is shown to add exactly one
        // history step.
        const int history = c->HistoryCount();
        PMessage message(code);
        c->MessageReceived(&message);
        ASSERT_EQ(port.Commands().size(), 1u);
        EXPECT_EQ(port.Commands()[0].code, Code("Remo"));
        EXPECT_EQ(c->HistoryCount(), history + 1);
    }

    // Without a port the commands still count as handled and touch nothing.
    c->SetPanelPort(nullptr);
    PMessage select(Code("SAll"));
    EXPECT_TRUE(c->MessageReceived(&select));
}

TEST_F(MelodyEditorContextTest, DeleteSelectionMapsTheEditBackIntoTheMotives)
{
    // Stands in for the phrase editor: the removal takes the first note out
    // of the editing notes and records its position.
    class EditingPort : public AnsweringPort
    {
    public:
        // Answering false is how the port says that no edit is to be mapped. Otherwise the caller
        // receives pointers to this port's own arrays, which stay owned by the port.
        bool EditedPositions(TArray<int>** outPositions, TArray<int>** outBefore) override
        {
            if (!editing)
                return false;
            *outPositions = &positions;
            *outBefore = &before;
            return true;
        }
        void PhraseEditorCommand(uint32_t code, int64_t a, int64_t b) override
        {
            // The call is recorded for all codes; only "Remo" goes on to change notes, and only
            // when there is a note to take away.
            AnsweringPort::PhraseEditorCommand(code, a, b);
            if (code != Code("Remo") || instance == nullptr || instance->editingNotes.IsEmpty())
                return;
            positions.MakeEmpty();
            // The start has to be read before the note is removed, since afterwards index 0 is a
            // different note or none at all.
            positions.AddItem(instance->editingNotes.EventAt(0).start);
            if (editing)
                instance->editingNotes.RemoveEvent(0);
        }
        bool editing = false;
        PhraseInstance* instance = nullptr;
        TArray<int> positions;
        TArray<int> before;
    } editingPort;

    // Counts the notes of all motives, which is the stored material and not the rendered result. A
    // motive used by several sections counts once. Letters are numbered from 1; 0 stands for a
    // muted section and has no notes.
    auto letterNotes = [](MelodyEditorSettings* model)
    {
        int count = 0;
        for (int n = 1; n <= model->CountLetters(); ++n)
            count += model->GetLetter(n)->CountNotes();
        return count;
    };
    MelodyEditorContext* c = Make();
    c->SetPanelPort(&editingPort);
    editingPort.inWindow = false;
    editingPort.instance = c->MelodyInstance();
    MelodyEditorSettings* model = c->Model();
    // Plain sections: every rendered note is one of a motive's.
    for (int i = 0; i < model->CountSections(); ++i)
    {
        model->sections.ItemAt(i)->ResetVariations();
        model->sections.ItemAt(i)->caesura_start = -1;
        model->sections.ItemAt(i)->caesura_end = -1;
    }
    // The sections were changed directly in the model, so this refresh is needed to render them
    // and to fill the editing notes from which the port takes its note.
    c->UpdateUIForNewMelody(true, true);
    const int notes = letterNotes(model);
    ASSERT_GT(notes, 0);

    // Without edited positions nothing is mapped.
    PMessage remove(Code("Remo"));
    // The port still records a position here but answers EditedPositions() with false, so the
    // motives must keep all their notes.
    c->MessageReceived(&remove);
    EXPECT_EQ(letterNotes(model), notes);

    editingPort.editing = true;
    c->MessageReceived(&remove);
    // One note removed from the editing notes costs the motives exactly one note, which shows that
    // the edit went into the model and was not just lost at the next rendering.
    EXPECT_EQ(letterNotes(model), notes - 1);
    // The port is a local object while the context belongs to the fixture and lives longer, so it
    // is detached before it goes out of scope.
    c->SetPanelPort(nullptr);
}

TEST_F(MelodyEditorContextTest, CopyReplacesTheClipboardAndPasteRepeats)
{
    MelodyEditorContext* c = Make();
    // The tick that both pastes below are expected to receive.
    port.timePointer = 768;
    PMessage paste(Code("past"));

    // An empty clipboard pastes nothing.
    c->MessageReceived(&paste);
    EXPECT_TRUE(port.CallsNamed("PasteClipboard").empty());

    PMessage copy(Code("copy"));
    c->MessageReceived(&copy);
    ASSERT_EQ(c->clipboard.CountItems(), 1);
    const int32_t first = c->clipboard.ItemAt(0)->id;
    c->MessageReceived(&copy);
    ASSERT_EQ(c->clipboard.CountItems(), 1);
    // Still one item but with the next id: the second copy replaced the first instead of adding to
    // it.
    EXPECT_EQ(c->clipboard.ItemAt(0)->id, first + 1);

    c->MessageReceived(&paste);
    c->MessageReceived(&paste);
    const auto pastes = port.CallsNamed("PasteClipboard");
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[0].a, 768);
    EXPECT_EQ(pastes[1].a, 768);
    EXPECT_EQ(port.pasted[0], c->clipboard.ItemAt(0));
    // Pasting does not use up the clipboard; the second paste gets the very same instance as the
    // first.
    EXPECT_EQ(port.pasted[1], c->clipboard.ItemAt(0));

    // Cut is a copy, then the selection goes.
    port.Clear();
    PMessage cut(Code("cut "));
    c->MessageReceived(&cut);
    EXPECT_EQ(port.CallsNamed("CopySelectionToClipboard").size(), 1u);
    ASSERT_EQ(port.Commands().size(), 1u);
    EXPECT_EQ(port.Commands()[0].code, Code("Remo"));
    EXPECT_EQ(c->clipboard.CountItems(), 1);
}

TEST_F(MelodyEditorContextTest, SectionCommandsCheckTheSectionUnderTheMouse)
{
    MelodyEditorContext* c = Make();
    MelodyEditorSettings* model = c->Model();
    ASSERT_GT(model->CountSections(), 0);
    Section* section = model->sections.ItemAt(0);

    // 'Gene' needs equal letters; a muted section (0 and 0) passes.
    struct Row
    {
        int32_t motive;
        int32_t rhythm;
        // With shape 1 and rhythm 2 the shortcut would not know which letter is meant and refuses
        // with a message. The pairs 1/1 and 0/0 are equal and go through.
        bool refused;
    } rows[] = {{1, 2, true}, {1, 1, false}, {0, 0, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.motive) + "/" + std::to_string(row.rhythm));
        port.Clear();
        section->motive = row.motive;
        section->rhythm = row.rhythm;
        model->active_section = section;
        PMessage message(Code("Gene"));
        EXPECT_TRUE(c->MessageReceived(&message));
        const auto errors = port.CallsNamed("AnimatedError");
        ASSERT_EQ(errors.size(), row.refused ? 1u : 0u);
        if (row.refused)
        {
            EXPECT_EQ(errors[0].text, "Shape and rhythm should be the same to use this shortcut");
        }
    }

    // A section pointer that is not the model's is not trusted.
    Section stranger;
    // The address is valid but not in the model's section list, so the command has to answer as if
    // there were no section under the mouse.
    model->active_section = &stranger;
    port.Clear();
    PMessage remove(Code("RemS"));
    c->MessageReceived(&remove);
    ASSERT_EQ(port.CallsNamed("AnimatedError").size(), 1u);
    EXPECT_EQ(port.CallsNamed("AnimatedError")[0].text, kNeedSection);
    // The stranger ends with this test function while the model lives on in the fixture, so the
    // pointer to it is taken out first.
    model->active_section = nullptr;
}

TEST_F(MelodyEditorContextTest, AddOneBarZoomsOutWhenAddingIsAnOccasion)
{
    MelodyEditorContext* c = Make();
    // Bit 0 of the preference decides about the zoom after adding: 15 & 1 is 1 and zooms, 14 & 1
    // is 0 and does not. The other bits are equal in both values.
    for (int32_t zoom : {15, 14})
    {
        SCOPED_TRACE(zoom);
        c->zoomOutAuto = zoom;
        port.Clear();
        const int sections = c->Model()->CountSections();
        const int length = c->Model()->GetLength();
        const int history = c->HistoryCount();
        PMessage message(Code("Add1"));
        c->MessageReceived(&message);
        EXPECT_EQ(c->Model()->CountSections(), sections + 1);
        // The index is the old count, so this is the section just appended at the end; it uses
        // motive 1.
        EXPECT_EQ(c->Model()->sections.ItemAt(sections)->motive, 1);
        EXPECT_GT(c->Model()->GetLength(), length);
        // The context's length is in beats, the model's in ticks, 256 to the beat. It has to
        // follow when the model grows.
        EXPECT_EQ(c->melodyLength, c->Model()->GetLength() / 256);
        EXPECT_EQ(c->HistoryCount(), history + 1);
        EXPECT_EQ(port.Regions().size(), static_cast<size_t>(sections + 1));
        const auto zooms = port.CallsNamed("ZoomOutAll");
        ASSERT_EQ(zooms.size(), zoom & 1 ? 1u : 0u);
        if (!zooms.empty())
        {
            EXPECT_EQ(zooms[0].a, 1); // animated
        }
    }
}

TEST_F(MelodyEditorContextTest, SplitAtThePlaybackPosition)
{
    MelodyEditorContext* c = Make();
    MelodyEditorSettings* model = c->Model();
    port.timeline = true;

    // Inside the first section: it splits in two.
    Section* first = model->sections.ItemAt(0);
    first->motive = 1;
    first->rhythm = 1;
    const int firstLength = first->length;
    // Makes sure that 256 lies strictly inside the first section; at its very end there would be
    // nothing to split off.
    ASSERT_GT(firstLength, 256);
    port.timelinePosition = 256;
    const int sections = model->CountSections();
    const int history = c->HistoryCount();
    PMessage split(Code("Splt"));
    EXPECT_TRUE(c->MessageReceived(&split));
    EXPECT_EQ(model->CountSections(), sections + 1);
    EXPECT_EQ(model->sections.ItemAt(0)->length, 256);
    // The two parts add up to the old length, so the sections after them keep their start times.
    EXPECT_EQ(model->sections.ItemAt(1)->length, firstLength - 256);
    EXPECT_EQ(c->HistoryCount(), history + 1);
    EXPECT_TRUE(port.CallsNamed("AnimatedError").empty());

    // With all eight letters in use the model refuses: the message, and the
    // refresh still runs.
    while (model->CountLetters() < MelodyEditorSettings::kMaxLetters)
        ASSERT_GT(model->AddNewLetter(1024, nullptr), 0);
    // The loop above fills the model up to its limit of letters. Its assertion also ends the test
    // if no letter can be added, as the loop would otherwise never finish.
    port.Clear();
    // Inside the first section, which is 256 long since the split above. The position itself is
    // fine, so the refusal can only come from the letters being used up.
    port.timelinePosition = 128;
    const int before = model->CountSections();
    c->MessageReceived(&split);
    EXPECT_EQ(model->CountSections(), before);
    ASSERT_EQ(port.CallsNamed("AnimatedError").size(), 1u);
    EXPECT_EQ(port.CallsNamed("AnimatedError")[0].text, "Could not split. All 8 motives are used.");
    // One step for the split that worked and one for the refused split, because the refresh stores
    // a step in both cases.
    EXPECT_EQ(c->HistoryCount(), history + 2);

    // Past the end, before the start, or without a timeline: no section,
    // only the refresh.
    for (int position : {0x7fff0000, -1, 256})
    {
        SCOPED_TRACE(position);
        // The row 256 doubles as the case without a timeline: the position would be usable, but
        // the port reports that there is no timeline to take it from. The other two rows keep the
        // timeline and have positions outside the melody.
        port.timeline = position != 256;
        port.timelinePosition = position;
        port.Clear();
        const int count = model->CountSections();
        const int stored = c->HistoryCount();
        c->MessageReceived(&split);
        EXPECT_EQ(model->CountSections(), count);
        EXPECT_EQ(c->HistoryCount(), stored + 1);
        EXPECT_TRUE(port.CallsNamed("AnimatedError").empty());
    }
}

TEST_F(MelodyEditorContextTest, PanelAttachedStartsANewMelodyAndDisplayedZoomsOutOnce)
{
    MelodyEditorContext* c = Make();
    port.timeline = true;
    c->PanelAttached();
    EXPECT_EQ(c->HistoryCount(), 1);
    // The first stored step moves the position from -1 to 0.
    EXPECT_EQ(c->HistoryPosition(), 0);
    EXPECT_EQ(port.CallsNamed("ZoomOutAll").size(), 1u);

    port.Clear();
    // Attaching has already zoomed once, yet the pending flag still holds. The first call zooms
    // and clears it, the second finds it cleared and does nothing.
    c->PanelDisplayed();
    c->PanelDisplayed();
    const auto zooms = port.CallsNamed("ZoomOutAll");
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].a, 0); // without animation
    EXPECT_FALSE(c->zoomOutPending);

    // Without a timeline the flag is cleared all the same.
    port.timeline = false;
    // Set again by hand, since the calls above have used it up. With no timeline there is nothing
    // to zoom, but the request must not stay behind and fire later.
    c->zoomOutPending = true;
    port.Clear();
    c->PanelDisplayed();
    EXPECT_TRUE(port.CallsNamed("ZoomOutAll").empty());
    EXPECT_FALSE(c->zoomOutPending);
}

TEST_F(MelodyEditorContextTest, RefreshRendersTheModelAndOneRegionPerSection)
{
    MelodyEditorContext* c = Make();
    MelodyEditorSettings* model = c->Model();
    // Letters 0 (muted) .. 3 on consecutive sections.
    for (int i = 0; i < model->CountSections(); ++i)
        model->sections.ItemAt(i)->motive = i % 4;
    port.Clear();
    c->UpdateUIForNewMelody(true, true);

    const int len = model->GetLength();
    PhraseInstance* instance = c->MelodyInstance();
    // The length is held in several places: the phrase, the instance's definition, its note list
    // and, in beats, the context. A refresh must bring all of them into line with the model.
    EXPECT_EQ(c->MelodyPhrase()->length, len);
    EXPECT_EQ(instance->def.length, len);
    EXPECT_EQ(instance->def.noteList.phraseLength, len);
    EXPECT_EQ(c->melodyLength, len / 256);
    EXPECT_FALSE(instance->renderedNotes.IsEmpty());
    EXPECT_EQ(instance->editingNotes.CountEvents(), instance->renderedNotes.CountEvents());
    for (int i = 0; i < instance->renderedNotes.CountEvents(); ++i)
        EXPECT_LT(instance->renderedNotes.EventAt(i).start, len);

    const auto regions = port.Regions();
    ASSERT_EQ(regions.size(), static_cast<size_t>(model->CountSections()));
    // Sections store only a length and no start, so the expected start of each region is the sum
    // of the lengths before it.
    int start = 0;
    for (size_t i = 0; i < regions.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Section* section = model->sections.ItemAt(static_cast<int>(i));
        EXPECT_EQ(regions[i].start, start);
        EXPECT_EQ(regions[i].length, section->length);
        // The colour token goes up by 0x10000 per letter: 0x670000 for a muted section, 0x680000
        // for motive 1, 0x6A0000 for motive 3.
        EXPECT_EQ(regions[i].token, 0x670000u + static_cast<uint32_t>(section->motive) * 0x10000u);
        EXPECT_EQ(regions[i].section, section);
        start += section->length;
    }
    const auto range = port.CallsNamed("SetPhraseEditorRange");
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].b, len);
    EXPECT_EQ(port.CallsNamed("RebuildSectionHeaders").size(), 1u);
    EXPECT_EQ(port.CallsNamed("RebuildChordTrack").size(), 1u);
    // A fresh context has stored nothing, so this single step comes from the refresh with header
    // rebuild.
    EXPECT_EQ(c->HistoryCount(), 1);

    // The chord-note colouring follows the chords track; the chord track's
    // visibility changes only when it differs.
    struct Row
    {
        int32_t chordsOn;
        int64_t coloring;
        // The port starts with the chord track hidden. The first row shows it with one call, the
        // second finds it visible and makes none, the third hides it with one call. The rows
        // therefore depend on their order.
        size_t visibilityCalls;
    } rows[] = {{1, 3, 1}, {1, 3, 0}, {0, 0, 1}};
    // The value to be passed on while the chords track is on; with the track off the port must get
    // 0 whatever is set here.
    c->shadeChordNotes = 3;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.chordsOn);
        port.Clear();
        c->chordsTrackOn = row.chordsOn;
        c->UpdateUIForNewMelody(true, false);
        const auto coloring = port.CallsNamed("SetChordNoteColoring");
        ASSERT_EQ(coloring.size(), 1u);
        EXPECT_EQ(coloring[0].a, row.coloring);
        EXPECT_EQ(port.CallsNamed("SetChordTrackVisible").size(), row.visibilityCalls);
        EXPECT_EQ(port.chordTrackVisible, row.chordsOn != 0);
    }

    // Without header rebuild: no headers, and nothing stored.
    port.Clear();
    const int history = c->HistoryCount();
    c->UpdateUIForNewMelody(false, false);
    EXPECT_TRUE(port.CallsNamed("RebuildSectionHeaders").empty());
    EXPECT_EQ(c->HistoryCount(), history);
}

TEST_F(MelodyEditorContextTest, RefreshLeavesTheProcessWideGeneratorAlone)
{
    // The picks of a mutation after a refresh follow the generator's state
    // before it, so rebuilding the host player's song must not draw.
    MelodyEditorContext* c = Make();
    for (bool headers : {true, false})
    {
        SCOPED_TRACE(headers);
        // A copy of the whole state, taken after the context is made, so that only the refresh is
        // measured. Equal state words afterwards mean that no number was drawn.
        const rnd_context before = global_rnd_context;
        // Kept only to compare addresses. The refresh replaces the song, and a different pointer
        // proves that it really was rebuilt and that the check on the generator is not passed by
        // doing nothing.
        const Song* song = c->HostPlayer()->GetSong();
        c->UpdateUIForNewMelody(headers, true);
        EXPECT_EQ(global_rnd_context.s0, before.s0);
        EXPECT_EQ(global_rnd_context.s1, before.s1);
        EXPECT_NE(c->HostPlayer()->GetSong(), song);
    }
}

TEST_F(MelodyEditorContextTest, ScaleToRestoreAppliesOnceAndOnlyWhenSwitchedOn)
{
    MelodyEditorContext* c = Make();
    const Scale minor("Minor", 0, nullptr);
    ASSERT_TRUE(minor.IsValid());

    c->restoreScale = 0;
    c->scaleToRestore = minor;
    c->UpdateUIForNewMelody(false, false);
    EXPECT_TRUE(port.CallsNamed("SetSelectedScale").empty());
    // With the preference off the scale is not thrown away; it stays pending and can still be
    // applied by the refresh after the switch is turned on.
    EXPECT_TRUE(c->scaleToRestore.IsValid());

    c->restoreScale = 1;
    c->UpdateUIForNewMelody(false, false);
    c->UpdateUIForNewMelody(false, false);
    EXPECT_EQ(port.CallsNamed("SetSelectedScale").size(), 1u);
    // Applying the scale makes the pending one invalid, which is why the second refresh sends
    // nothing. A scale the user picks later is thus not overwritten.
    EXPECT_FALSE(c->scaleToRestore.IsValid());
    EXPECT_STREQ(c->CurrentScale().name.String(), "Minor");
}

TEST_F(MelodyEditorContextTest, ChordAndScaleRegionsSpanTheEditorRange)
{
    class RangePort : public AnsweringPort
    {
    public:
        int PhraseEditorStartTime() override { return 512; }
        int PhraseEditorEndTime() override { return end; }
        int end = 4096;
    } rangePort;
    MelodyEditorContext* c = Make();
    // Outside a window no lock is taken, so lock and unlock calls do not appear among the three
    // calls counted below.
    rangePort.inWindow = false;
    c->SetPanelPort(&rangePort);
    // The first end gives 4096 + 81920 = 86016. The second, 2147418112, would reach 2147500032,
    // which is above 2147483647 and has to be cut to that limit.
    for (int end : {4096, 0x7fff0000})
    {
        SCOPED_TRACE(end);
        rangePort.Clear();
        rangePort.end = end;
        c->UpdateChordAndScaleRegions();
        // The order is part of the check: clearing has to come first, or it would remove the
        // regions just added.
        const auto calls = rangePort.Calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].call, "ClearChordAndScaleRegions");
        EXPECT_EQ(calls[1].call, "AddScaleRegion");
        EXPECT_EQ(calls[1].a, 512);
        // 81920 ticks past the end, kept inside the int range.
        EXPECT_EQ(calls[1].b, std::min<int64_t>(int64_t{end} + 81920, 0x7fffffff));
        EXPECT_EQ(calls[2].call, "AddChordRegions");
        EXPECT_EQ(calls[2].a, 512);
    }
    // The local port ends before the fixture's context does, so it is detached here.
    c->SetPanelPort(nullptr);
}

TEST_F(MelodyEditorContextTest, RefreshHoldsTheWindowLockWhenItCanHaveIt)
{
    MelodyEditorContext* c = Make();
    struct Row
    {
        bool inWindow;
        bool lockable;
        // Requests and releases are counted apart. A lock that was refused has been asked for but
        // must not be released, and outside a window it is not even asked for.
        size_t locks;
        size_t unlocks;
    } rows[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, true, 0, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.inWindow) + "/" + std::to_string(row.lockable));
        port.inWindow = row.inWindow;
        port.lockable = row.lockable;
        port.Clear();
        // The chord and scale shading inside takes the lock again.
        c->UpdateUIForNewMelody(false, false);
        // Two requests per refresh, the outer one and the nested one of the shading. Each lock
        // granted needs its own release, so the counts have to match in the first row.
        EXPECT_EQ(CountCalls("LockAndDisableUpdates"), row.locks * 2);
        EXPECT_EQ(CountCalls("UnlockAndEnableUpdates"), row.unlocks * 2);
    }
}

TEST_F(MelodyEditorContextTest, ReplacedMelodyPartsAndThePlayerAreFreed)
{
    MelodyEditorContext* c = Make();
    PhraseDef* phrase = c->MelodyPhrase();
    PhraseInstance* instance = c->MelodyInstance();
    // A new controller and model each time; the phrase and instance stay.
    // The old controller is marked: a new one may take its address.
    phrase->controller->help = "replaced";
    for (int i = 0; i < 3; ++i)
        c->CreateNewEmptyMelody();
    EXPECT_EQ(c->MelodyPhrase(), phrase);
    EXPECT_EQ(c->MelodyInstance(), instance);
    EXPECT_STRNE(phrase->controller->help.String(), "replaced");

    // Leaving, the context takes its host player out of the owner (the
    // sanitizer build checks that nothing it made is leaked).
    ASSERT_EQ(players.CountSongRenderers(), 1);
    context.reset();
    // The owner may outlive the context, so a player left in it would remain under the key of a
    // context that no longer exists.
    EXPECT_EQ(players.CountSongRenderers(), 0);
    EXPECT_EQ(root.CountChildren(), 0);

    // Without an owner the context deletes its player itself.
    MelodyEditorContext alone(nullptr, nullptr);
    EXPECT_NE(alone.HostPlayer(), nullptr);
}

} // namespace

namespace
{

TEST_F(MelodyEditorContextTest, PresetStoreReadsMelodyPresetsOfTheDataFolder)
{
    // Without an application at the root there is no data folder.
    EXPECT_EQ(Make()->PresetStore(), nullptr);
    // The first context has to go before the second is made further down, with the application in
    // place.
    context.reset();

    cantivo_test::TempDir data;
    std::filesystem::create_directories(data.Path() + "/MelodyPresets/Sub");
    for (const char* file : {"/MelodyPresets/Calm.taCNTV", "/MelodyPresets/Other.txt",
                             "/MelodyPresets/Sub/Deep.taCNTV"})
        std::ofstream(data.Path() + file) << "MelX";
    // Local to this test while the root belongs to the fixture. This is the reason for the
    // clean-up order at the end: first the context, then the root's pointer to the application,
    // then the application itself.
    PApplication application(PApplication::kSignature, false);
    application.SetDataFolder(data.Path().c_str());
    // Set before the context is made, so that the store can find the data folder through the root.
    root.SetApplication(&application);

    GenericPresetDB* store = Make()->PresetStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(std::string(store->BaseFolder().String()), data.Path() + "/MelodyPresets");
    EXPECT_STREQ(store->FileType().String(), "taCNTV");
    // Only files of the type, directly in the folder, without categories.
    EXPECT_EQ(store->CountPresets(PString("")), 1);
    // Presets are looked up by file name without the extension. Other.txt has the wrong type and
    // Deep lies one folder further down, so Calm is the only one counted.
    EXPECT_NE(store->GetPreset(PString(""), PString("Calm")), nullptr);
    context.reset();
    root.SetApplication(nullptr);
}

} // namespace
