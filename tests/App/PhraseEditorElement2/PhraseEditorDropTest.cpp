// Dragging phrase definitions and MIDI files into the element over real
// tracks and real files: the preview's placement, variant switch, drop,
// cancel and merge, the drop handler, and bad messages.
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "MIDIDragState.h"
#include "PApplication.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PhraseDB.h"
#include "PhraseEditorElement2.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "SMFBytes.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
using smf_test::Bytes;

// A Standard MIDI File with one note track per entry of pitches (an empty
// entry makes a track without notes).
Bytes MidiFile(std::initializer_list<std::initializer_list<int>> tracks)
{
    // The header counts every entry, empty ones included, so {{}, {}} still announces two tracks.
    // The division is 480 ticks a quarter.
    Bytes out = smf_test::Header(1, int(tracks.size()), 480);
    for (auto pitches : tracks)
    {
        Bytes events;
        for (int pitch : pitches)
        {
            events.insert(events.end(), {0x00, 0x90, (unsigned char)pitch, 100});
            // The delta 0x83 0x60 is a variable-length number, 3 * 128 + 96 = 480 ticks or one
            // quarter. The next note-on has delta 0, so notes follow without gaps: {60, 64, 67}
            // starts at 0, 480 and 960.
            events.insert(events.end(), {0x83, 0x60, 0x80, (unsigned char)pitch, 0x00});
        }
        // Each track chunk has to close with the end-of-track event. For an empty entry it is the
        // chunk's whole content.
        events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
        out = smf_test::Cat({out, smf_test::Chunk("MTrk", events)});
    }
    return out;
}

// A real editor object with its window; the element (editing mode 1) shows
// two tracks of a song.
class DropRig
{
public:
    // The objects are built in order of need: the unit takes the application, the editor takes the
    // unit, and the element needs the editor's window. With tracks set to false both Track objects
    // still exist, so tests can query track[0], but the element is given neither.
    explicit DropRig(int mode = 1, bool tracks = true)
    {
        // The folder has to exist before the application, unit and editor are constructed below.
        // It lies in the temporary home, so nothing is written to the user's own.
        std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        UIWindowBase* window = editor->Window();
        // The element is added to the root element, so the window must have one by then.
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        element = new PhraseEditorElement2(nullptr, 0, mode);
        // This time range and the 400 by 200 frame decide which position an x coordinate stands
        // for. Changing either moves every expected position, which is why tests compare with
        // Snapped() and not with fixed numbers.
        element->SetStartEndTime(0, 8192);
        window->RootElement()->AddElement(element);
        element->SetParentWindow(window);
        element->SetFrame(PRect(0, 0, 400, 200));
        // A song end far past the view, so no preview lies beyond it.
        if (SongFragment* top = song.TopFragment())
            top->length = 1 << 20;
        for (int i = 0; i < 2; i++)
        {
            // A track gets the song as a pointer but is not added to it here, so the rig deletes
            // both tracks itself.
            track[i] = new Track(kTrackInstrument, i + 1, nullptr, &song, false);
            if (tracks)
                element->AddTrack(track[i]);
        }
        // The modifier keys and the drag state belong to the process, not to the rig, so a value
        // left by an earlier test would change how this one's drags behave.
        p_set_modifiers(0);
        MIDIDragState::GetInstance()->drop_flag = false;
    }
    // Teardown runs against the order of construction. The drag is cancelled first, while the
    // track that may hold the preview still exists; then the element goes, then the tracks, and
    // only then the editor, unit and application. The song is a member, so it outlives the tracks
    // that point to it. A test that has removed the element itself must set the pointer to null,
    // or it would be used after deletion here.
    ~DropRig()
    {
        p_set_modifiers(0);
        if (element != nullptr)
        {
            element->StopMIDIFileDrag(false);
            editor->Window()->RootElement()->RemoveElement(element); // deletes it
        }
        for (Track* t : track)
            delete t;
        delete editor;
        unit->Release();
        delete app;
        // The drag state keeps an imported file even after a drag was cancelled, so without this
        // reset the next test could meet this one's import.
        MIDIDragState::GetInstance()->ResetMIDIDragContext();
    }
    // Writes into the rig's temporary folder and returns the full path. A failed write is an
    // EXPECT, because ASSERT cannot be used in a function that returns a value. A second call with
    // the same name would replace the first file.
    std::string WriteMidi(const Bytes& bytes, const std::string& name = "drag.mid")
    {
        const std::string path = dir / name;
        EXPECT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
        return path;
    }
    // Converts x with the element's own conversion and current snap. Tests using it prove that a
    // phrase sits where the element maps the pointer, not that the mapping itself has a certain
    // scale.
    int Snapped(float x) { return element->GetPositionForX(x, element->GetSnap(), false, nullptr); }
    // Compares addresses only and never reads through p, so it tells whether this very object, not
    // an equal one, is on the track.
    bool OnFirstTrack(PhraseInstance* p)
    {
        for (int i = 0; i < track[0]->CountPhrases(); i++)
            if (track[0]->PhraseAt(i) == p)
                return true;
        return false;
    }

    // Members are destroyed from last to first, so the temporary home and folder outlast the song
    // and everything the destructor body deletes.
    cantivo_test::TempHome home;
    cantivo_test::TempDir dir;
    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    PhraseEditorElement2* element = nullptr;
    Song song;
    Track* track[2] = {};
};

// Builds the message of a file drag. The path goes in as plain bytes, so names that are not UTF-8
// can be tested too.
PMessage FileMessage(const std::string& path)
{
    PMessage m(p_fourcc("_DRP"));
    m.AddString("file", path.c_str());
    return m;
}

// The process's phrase database for one test, holding the given definitions.
class Database
{
public:
    // Swaps the global pointer and remembers the old one, so a test that leaves early through
    // ASSERT still restores it. Tests declare this after the rig, so it is destroyed first and the
    // editor is torn down with the previous database back in place.
    Database() : db("", "Phrases.taPHRS"), saved(phrase_database) { phrase_database = &db; }
    ~Database() { phrase_database = saved; }
    PhraseDef* Add(const char* name, bool generator)
    {
        auto* def = new PhraseDef();
        def->name = name;
        // 1024 is four quarters of 256 ticks.
        def->length = 1024;
        if (generator)
            def->controller = nullptr;
        db.AddPhrase(true, def, "Test", false);
        return def;
    }
    PhraseDB db;
    PhraseDB* saved;
};
} // namespace

// Follows one preview from creation to drop. The first call creates it on the track, a later call
// moves the same object, and a stop with true leaves that object on the track and returns it.
TEST(PhraseEditorDrop, PhraseDefinitionIsPlacedMovedAndDropped)
{
    DropRig rig;
    Database db;
    PhraseDef* def = db.Add("Plain", false);
    // Switched off beforehand, so finding the flag set after the drop shows that the stop sets it
    // and does not just restore the earlier state.
    rig.element->edit_flags &= ~PE_FIT_HEIGHT;
    PMessage m(p_fourcc("DRph"));
    m.AddPointer("phrase", def);

    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    PhraseInstance* preview = rig.element->drag_phrase;
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(rig.OnFirstTrack(preview));
    EXPECT_EQ(preview->Position(), rig.Snapped(40));
    EXPECT_TRUE(rig.element->drag_is_phrase);
    EXPECT_EQ(rig.element->edit_flags & PE_FIT_HEIGHT, 0u) << "cleared while dragging";

    rig.element->StartMIDIFileDrag(PPoint(120, 20), &m);
    // The address must stay the same: a move may not replace the preview with a new phrase.
    EXPECT_EQ(rig.element->drag_phrase, preview);
    EXPECT_EQ(preview->Position(), rig.Snapped(120));

    PhraseInstance* dropped = rig.element->StopMIDIFileDrag(true);
    EXPECT_EQ(dropped, preview);
    EXPECT_TRUE(dropped->selected);
    EXPECT_TRUE(rig.OnFirstTrack(dropped)) << "the track owns the dropped phrase";
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_FALSE(rig.element->midi_drag_active);
    EXPECT_NE(rig.element->edit_flags & PE_FIT_HEIGHT, 0u);
    // By now the element has let go of the phrase, so a repeated stop has nothing to return and
    // must not touch the phrase the track owns.
    EXPECT_EQ(rig.element->StopMIDIFileDrag(true), nullptr) << "a second stop does nothing";
}

TEST(PhraseEditorDrop, LeavingDeletesThePreview)
{
    DropRig rig;
    Database db;
    PMessage m(p_fourcc("DRph"));
    m.AddPointer("phrase", db.Add("Plain", false));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_NE(rig.element->drag_phrase, nullptr);
    // Checked before leaving, so that the count of 0 below proves a removal and not a preview that
    // was never placed.
    EXPECT_EQ(rig.track[0]->CountPhrases(), 1);
    // A null message is the signal for leaving. It ends the drag like a cancel: the preview goes
    // from the track and the height flag is set again.
    rig.element->StartMIDIFileDrag(PPoint(0, 0), nullptr); // the pointer leaves
    EXPECT_EQ(rig.track[0]->CountPhrases(), 0);
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_FALSE(rig.element->midi_drag_active);
    EXPECT_NE(rig.element->edit_flags & PE_FIT_HEIGHT, 0u);
}

TEST(PhraseEditorDrop, RefusedDefinitionsShowNoPreview)
{
    DropRig rig;
    Database db;
    PhraseDef* morpher = db.Add("Phrase Morpher", true);
    // The object is alive on the stack, yet its address is unknown to the database. Being refused
    // therefore depends on the lookup, not on what the memory holds.
    PhraseDef deleted; // never in the database: stands for one deleted while dragged
    // Both addresses are cast to const void* so that the list has one element type.
    for (const void* pointer : {(const void*)morpher, (const void*)&deleted})
    {
        PMessage m(p_fourcc("DRph"));
        m.AddPointer("phrase", pointer);
        rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
        EXPECT_FALSE(rig.element->midi_drag_active);
        EXPECT_EQ(rig.element->drag_phrase, nullptr);
        EXPECT_EQ(rig.track[0]->CountPhrases(), 0);
    }
    // Without a pointer the preview is an empty phrase.
    PMessage none(p_fourcc("DRph"));
    // A missing pointer is thus treated differently from an unknown one, which is refused. This
    // drag is left running and the rig's destructor cancels it.
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &none);
    EXPECT_TRUE(rig.element->midi_drag_active);
    EXPECT_TRUE(rig.OnFirstTrack(rig.element->drag_phrase));
}

TEST(PhraseEditorDrop, OnlyEditingModesWithTracksTakePart)
{
    // Each mode gets a fresh rig with both tracks and a definition that mode 1 accepts, so the
    // mode alone accounts for the refusal.
    for (int mode : {2, 3, 6})
    {
        DropRig rig(mode);
        Database db;
        PMessage m(p_fourcc("DRph"));
        m.AddPointer("phrase", db.Add("Plain", false));
        rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
        EXPECT_FALSE(rig.element->midi_drag_active) << mode;
        EXPECT_EQ(rig.track[0]->CountPhrases(), 0) << mode;
    }
    // Without a window editor nothing happens either.
    PhraseEditorElement2 loose(nullptr, 0, 1);
    // The same message without a pointer does give a preview in a rig, so the refusal comes from
    // the element having no window.
    PMessage m(p_fourcc("DRph"));
    loose.StartMIDIFileDrag(PPoint(40, 20), &m);
    EXPECT_FALSE(loose.midi_drag_active);
}

// The first call makes both imports at once. Only one of them is on the track at a time, while the
// element holds the other, so switching swaps two existing phrases.
TEST(PhraseEditorDrop, OneTrackFileSwitchesImportsWithControl)
{
    DropRig rig;
    const std::string path = rig.WriteMidi(MidiFile({{60, 64, 67}}));
    PMessage m = FileMessage(path);
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    PhraseInstance* plain = rig.element->drag_phrase;
    PhraseInstance* alt = rig.element->drag_phrase_alt;
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(alt, nullptr) << "a one-track file offers the analysed import";
    EXPECT_TRUE(rig.element->drag_uses_plain_variant);
    EXPECT_TRUE(rig.OnFirstTrack(plain));
    EXPECT_FALSE(rig.OnFirstTrack(alt));
    EXPECT_FALSE(rig.element->drag_is_phrase);

    // The key state is read when the drag is next reported, so the swap shows only after the
    // following call.
    p_set_modifiers(kModifierControl);
    rig.element->StartMIDIFileDrag(PPoint(80, 20), &m);
    EXPECT_FALSE(rig.element->drag_uses_plain_variant);
    EXPECT_FALSE(rig.OnFirstTrack(plain));
    EXPECT_TRUE(rig.OnFirstTrack(alt));
    // The phrase swapped in takes the current pointer position, not the one where the plain import
    // was left.
    EXPECT_EQ(alt->Position(), rig.Snapped(80));

    // Cancelling after the switch takes the analysed phrase out and deletes
    // both (the sanitizer build proves nothing is left or freed twice).
    EXPECT_EQ(rig.element->StopMIDIFileDrag(false), nullptr);
    EXPECT_EQ(rig.track[0]->CountPhrases(), 0);
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_EQ(rig.element->drag_phrase_alt, nullptr);
}

// A file another program saved (python3-mido: a tempo track, then a named
// melody track at 480 ticks) dragged over the editor in editing mode 1 and
// dropped: the plain import's notes, converted to 256 ticks a quarter, land
// on the first track at the pointer's snapped position.
TEST(PhraseEditorDrop, MidoFileIsDraggedAndDroppedInEditingModeOne)
{
    DropRig rig(1);
    // The script gets the temporary folder as its argument and leaves melody.mid there. Its exit
    // code 77 means the module is missing and skips the test; any other code but 0 is a failure.
    const cantivo_test::ProcessResult made = cantivo_test::RunPython(
        "App/PhraseEditorElement2/data/mido_drag_file.py", {rig.dir.Path()});
    if (made.exitCode == 77)
        GTEST_SKIP() << "python3-mido is not installed";
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PMessage m = FileMessage(rig.dir / "melody.mid");
    rig.element->StartMIDIFileDrag(PPoint(120, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    // The tempo track has no notes and does not count, so a file with two track chunks can still
    // offer both imports.
    ASSERT_NE(rig.element->drag_phrase_alt, nullptr) << "one melody track: both imports";
    EXPECT_TRUE(rig.element->drag_uses_plain_variant);
    PhraseInstance* dropped = rig.element->StopMIDIFileDrag(true);
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(rig.OnFirstTrack(dropped));
    EXPECT_EQ(dropped->Position(), rig.Snapped(120));
    const PhraseNoteList& notes = dropped->def.noteList;
    // This has to be an ASSERT, because the loop below reads four events without checking again.
    ASSERT_EQ(notes.CountEvents(), 4);
    // Starts count from the phrase's own beginning. File ticks are scaled by 256 / 480, so 480
    // becomes 256 and 1920 becomes 1024. The third note ends at 768, which leaves a rest of one
    // quarter before the last.
    const int starts[4] = {0, 256, 512, 1024};
    const int pitches[4] = {60, 62, 64, 67};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(notes.EventAt(i).start, starts[i]) << i;
        EXPECT_EQ(notes.EventAt(i).length, 256) << i;
        EXPECT_EQ(notes.EventAt(i).renderedNote, pitches[i]) << i;
    }
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_EQ(rig.element->drag_phrase_alt, nullptr);
}

// A file whose imported tracks hold no phrase (here the held import is
// emptied, as nothing in a real file can) shows "Empty tracks found in MIDI
// file" in the editor window and ends the drag with nothing placed.
TEST(PhraseEditorDrop, EmptyImportedTracksShowTheirMessage)
{
    DropRig rig;
    const std::string path = rig.WriteMidi(MidiFile({{60}, {62}}));
    PMessage m = FileMessage(path);
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    // Cancelling removes the preview but keeps the import in the drag state. The test relies on
    // this to get at the imported song and change it.
    rig.element->StopMIDIFileDrag(false);
    Song* held = MIDIDragState::GetInstance()->GetCurrentMIDIDragSong(path.c_str(), false);
    ASSERT_NE(held, nullptr);
    // Emptying the held song works because the next drag of the same path uses it again. If the
    // file were read anew, its notes would be back and no message would appear.
    for (int t = 0; t < held->CountTracks(); t++)
        held->TrackAt(t)->RemoveAllPhrasesInternal(0, 1 << 30);
    UIWindowBase* window = rig.editor->EditorWindow();
    ASSERT_NE(window, nullptr);
    // The count before the drag is also the index of the message the drag should add.
    const int before = window->CountAnimatedMessages();

    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    EXPECT_FALSE(rig.element->midi_drag_active);
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_EQ(rig.track[0]->CountPhrases(), 0);
    // The failed drag also clears the held path, so the emptied import is not taken up again.
    EXPECT_STREQ(MIDIDragState::GetInstance()->GetCurrentMIDIDragFile().String(), "");
    ASSERT_EQ(window->CountAnimatedMessages(), before + 1);
    UIAnimatedMessage message;
    ASSERT_TRUE(window->AnimatedMessageAt(before, &message));
    EXPECT_STREQ(message.text.String(), "Empty tracks found in MIDI file");
}

// With two note tracks there is no second import to switch to, so Control must leave the plain one
// in place instead of swapping in a null phrase.
TEST(PhraseEditorDrop, SeveralTracksOfferNoAlternative)
{
    DropRig rig;
    PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60}, {62, 64}})));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    EXPECT_EQ(rig.element->drag_phrase_alt, nullptr);
    p_set_modifiers(kModifierControl);
    rig.element->StartMIDIFileDrag(PPoint(60, 20), &m);
    EXPECT_TRUE(rig.element->drag_uses_plain_variant);
    PhraseInstance* dropped = rig.element->StopMIDIFileDrag(true);
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(rig.OnFirstTrack(dropped));
    EXPECT_TRUE(dropped->selected);
}

TEST(PhraseEditorDrop, BadFilesLeaveNoPreview)
{
    DropRig rig;
    // Both tracks are well formed but hold no notes. The junk file lacks the MThd header, and the
    // path of 4096 characters plus its terminator is one byte over Linux's PATH_MAX.
    const std::string empty = rig.WriteMidi(MidiFile({{}, {}}), "empty.mid");
    const std::string junk = rig.WriteMidi(Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'}, "junk.mid");
    const std::string longPath = std::string(4096, 'x');
    for (const std::string& path : {empty, junk, longPath, std::string("/no/such/\xff\xfe.mid"),
                                    std::string("")})
    {
        PMessage m = FileMessage(path);
        rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
        EXPECT_FALSE(rig.element->midi_drag_active) << path.size();
        EXPECT_EQ(rig.element->drag_phrase, nullptr);
        EXPECT_EQ(rig.track[0]->CountPhrases(), 0);
    }
    // Missing and mistyped fields.
    PMessage noFile(p_fourcc("_DRP"));
    // For these messages the point is that the calls return at all; only the final count is
    // checked.
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &noFile);
    PMessage mistyped(p_fourcc("_DRP"));
    mistyped.AddInt32("file", 7);
    mistyped.AddString("drop_point", "here");
    rig.element->HandleDroppedMessage(&mistyped);
    PMessage phraseAsText(p_fourcc("DRph"));
    phraseAsText.AddString("phrase", "x");
    phraseAsText.AddInt32("disable_transpose", 1);
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &phraseAsText);
    // A phrase message without a pointer can produce an empty preview, so the drag is cancelled
    // before the track is counted.
    rig.element->StopMIDIFileDrag(false);
    EXPECT_EQ(rig.track[0]->CountPhrases(), 0);
}

// The handler is called without a drag before it. With a callback set it only hands over the path;
// without one, the same message imports the file, places it at drop_point and ends the drag in one
// call.
TEST(PhraseEditorDrop, DropHandlerReportsThePathOrPlacesThePhrase)
{
    DropRig rig;
    const std::string path = rig.WriteMidi(MidiFile({{60}, {62}}), "two tracks \xe9.mid");
    PMessage m = FileMessage(path);
    m.AddPoint("drop_point", PPoint(50, 20));

    std::string got;
    rig.element->midi_file_dropped_callback = [&](const char* file) { got = file; };
    rig.element->HandleDroppedMessage(&m);
    EXPECT_EQ(got, path);
    EXPECT_EQ(rig.track[0]->CountPhrases(), 0) << "the callback takes the file";

    rig.element->midi_file_dropped_callback = nullptr;
    rig.element->HandleDroppedMessage(&m);
    ASSERT_EQ(rig.track[0]->CountPhrases(), 1);
    PhraseInstance* placed = rig.track[0]->PhraseAt(0);
    EXPECT_TRUE(placed->selected);
    EXPECT_EQ(placed->Position(), rig.Snapped(50));
    EXPECT_FALSE(rig.element->midi_drag_active);

    // This code starts a drag when given to StartMIDIFileDrag, but the drop handler does not act
    // on it, so the count stays at 1.
    PMessage other(p_fourcc("DRph"));
    rig.element->HandleDroppedMessage(&other); // other codes are ignored
    EXPECT_EQ(rig.track[0]->CountPhrases(), 1);
}

TEST(PhraseEditorDrop, DAWViewReportsTheDragAndItsEnd)
{
    DropRig rig;
    // Set before the first drag call, since the view decides whether the analysed import is made.
    // The same kind of one-track file offers both imports in the other view.
    rig.song.dawView = true;
    std::vector<std::pair<int, int>> calls;
    rig.element->midi_drag_callback = [&](int8_t kind, PPoint, Song*, int flag,
                                          PhraseEditorElement2*) { calls.push_back({kind, flag}); };
    PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60}})));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    EXPECT_EQ(rig.element->drag_phrase_alt, nullptr) << "no analysed import in DAW view";
    rig.element->StartMIDIFileDrag(PPoint(60, 20), &m);
    rig.element->StopMIDIFileDrag(true);
    // Each pair is kind and flag. The two position reports have kind 0 and the stop has kind 1, so
    // the end is reported once and last.
    const std::vector<std::pair<int, int>> want = {{0, 1}, {0, 1}, {1, 1}};
    EXPECT_EQ(calls, want);
}

TEST(PhraseEditorDrop, WithoutTracksThePreviewJoinsThePhraseList)
{
    DropRig rig(1, false);
    PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60, 62}})));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    ASSERT_EQ(rig.element->phrase_list.CountItems(), 1);
    PhraseInstance* preview = rig.element->phrase_list.ItemAt(0);
    EXPECT_EQ(preview, rig.element->drag_phrase);
    rig.element->StartMIDIFileDrag(PPoint(90, 20), &m); // the list is no longer empty
    // The second call keeps the preview but does not move it: it stays at the position for x = 40
    // although the pointer is at 90.
    EXPECT_EQ(preview->Position(), rig.Snapped(40));
    EXPECT_EQ(rig.element->StopMIDIFileDrag(true), preview);
    EXPECT_TRUE(preview->selected);
    // No track owns the dropped phrase here, so the test deletes it. It is taken off the list
    // first, or the element would keep a pointer to freed memory until teardown.
    rig.element->phrase_list.MakeEmpty();
    delete preview;
}

TEST(PhraseEditorDrop, MultipleDragPlacesOneTrackOfASong)
{
    DropRig rig;
    Song source;
    if (SongFragment* top = source.TopFragment())
        top->length = 1 << 20;
    Track* empty = new Track(kTrackInstrument, 1, nullptr, &source, false);
    Track* full = new Track(kTrackInstrument, 2, nullptr, &source, false);
    // Unlike the rig's tracks, these are added to their song, and the test does not delete them.
    source.AddTrack(empty);
    source.AddTrack(full);
    auto* phrase = new PhraseInstance(nullptr);
    ASSERT_TRUE(full->AddPhrase(phrase, 0));

    // The last argument is the track's index in the song. The result says only whether a song was
    // given: it is true even for the empty track 0 and for index 99, which does not exist. Callers
    // must look at midi_drag_active to learn whether there is a preview.
    EXPECT_TRUE(rig.element->StartMIDIFileDragMultiple(PPoint(40, 20), &source, 0));
    EXPECT_FALSE(rig.element->midi_drag_active) << "a track without phrase gives no preview";
    EXPECT_TRUE(rig.element->StartMIDIFileDragMultiple(PPoint(40, 20), &source, 99));
    EXPECT_FALSE(rig.element->midi_drag_active);
    EXPECT_TRUE(rig.element->StartMIDIFileDragMultiple(PPoint(40, 20), &source, 1));
    ASSERT_TRUE(rig.element->midi_drag_active);
    PhraseInstance* preview = rig.element->drag_phrase;
    // The preview is a separate object, so ending the drag can delete it while the source track
    // keeps its phrase.
    EXPECT_NE(preview, phrase);
    EXPECT_TRUE(rig.OnFirstTrack(preview));
    EXPECT_TRUE(rig.element->StartMIDIFileDragMultiple(PPoint(100, 20), &source, 1));
    EXPECT_EQ(preview->Position(), rig.Snapped(100));
    EXPECT_FALSE(rig.element->StartMIDIFileDragMultiple(PPoint(100, 20), nullptr, 1));
    EXPECT_EQ(rig.track[0]->CountPhrases(), 0) << "a null song cancels";
}

// The target was never rendered, so its working list still has length 0.
TEST(PhraseEditorDrop, MergeAddsThePreviewNotesToTheFirstPhrase)
{
    DropRig rig;
    auto* target = new PhraseInstance(nullptr);
    rig.track[0]->AddPhrase(target, 0);
    target->StartEditing();
    // Counted before the drag, so the check after the merge holds whatever number of notes the
    // target starts with.
    const int before = rig.element->GetNoteList(target)->CountEvents();
    PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60}, {62, 64}})));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_NE(rig.element->drag_phrase, nullptr);
    // Read now, because the merge deletes the preview and its note list.
    const int added = rig.element->drag_phrase->def.noteList.CountEvents();
    ASSERT_GT(added, 0);
    rig.element->PhraseEditor_StopMIDIFileDragAndAddNotesToPhrase();
    EXPECT_EQ(rig.track[0]->CountPhrases(), 1) << "the preview is gone";
    EXPECT_EQ(rig.track[0]->PhraseAt(0), target);
    EXPECT_EQ(rig.element->GetNoteList(target)->CountEvents(), before + added);
    EXPECT_EQ(target->def.noteList.CountEvents(), before + added) << "kept in the definition";
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_NE(rig.element->edit_flags & PE_FIT_HEIGHT, 0u);
}

TEST(PhraseEditorDrop, BusyFlagCancelsAndStopGuardHolds)
{
    DropRig rig;
    PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60}, {62}})));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    rig.element->midi_drag_stop_guard = 1;
    // While the guard is set, even a stop that would drop the phrase returns null and leaves the
    // drag running.
    EXPECT_EQ(rig.element->StopMIDIFileDrag(true), nullptr);
    EXPECT_TRUE(rig.element->midi_drag_active) << "a re-entrant stop does nothing";
    // It must be cleared again, or the rig's own stop at teardown would do nothing either.
    rig.element->midi_drag_stop_guard = 0;
    // The busy flag set by a host: the next call drops the old preview
    // first and starts afresh.
    MIDIDragState::GetInstance()->drop_flag = true;
    rig.element->StartMIDIFileDrag(PPoint(60, 20), &m);
    EXPECT_FALSE(MIDIDragState::GetInstance()->drop_flag);
    // One phrase, not two: the old preview was removed before the new one was placed. The flag is
    // cleared by the same call.
    EXPECT_EQ(rig.track[0]->CountPhrases(), 1);
    EXPECT_TRUE(rig.element->midi_drag_active);
}

// An element that goes while a drag runs takes its preview with it: off the
// track or out of its phrase list, deleted once (the sanitizer build proves
// no leak and no double delete).
TEST(PhraseEditorDrop, DestroyingTheElementEndsTheDrag)
{
    // The two rounds cover both places a preview can be: on a track, and in the element's own
    // phrase list.
    for (bool tracks : {true, false})
    {
        DropRig rig(1, tracks);
        PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60, 64}})));
        rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
        ASSERT_TRUE(rig.element->midi_drag_active) << tracks;
        ASSERT_NE(rig.element->drag_phrase_alt, nullptr);
        // With this flag the element owns its list as well, so in the round without tracks the
        // preview must not be deleted by both the drag's end and the list's cleanup.
        rig.element->edit_flags |= PE_OWNS_PHRASES;
        rig.editor->Window()->RootElement()->RemoveElement(rig.element);
        // The element is already deleted, and the null keeps the rig's destructor away from it.
        rig.element = nullptr;
        EXPECT_EQ(rig.track[0]->CountPhrases(), 0) << tracks;
    }
}

// The import panel lists the dragged file's tracks that have notes, and a
// choice re-imports that track into the preview.
TEST(PhraseEditorDrop, ImportPanelListsAndReimportsTheDraggedTracks)
{
    DropRig rig;
    PMessage m = FileMessage(rig.WriteMidi(MidiFile({{60}, {62, 64}, {65, 67, 69}})));
    rig.element->StartMIDIFileDrag(PPoint(40, 20), &m);
    ASSERT_TRUE(rig.element->midi_drag_active);
    // A null path asks for whatever file is being dragged. The changes below are made in this held
    // song, which the panel then reads.
    Song* imported = MIDIDragState::GetInstance()->GetCurrentMIDIDragSong(nullptr, false);
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->CountTracks(), 3);
    imported->TrackAt(0)->SetName("");                       // shown by its index
    imported->TrackAt(1)->PhraseAt(0)->def.noteList.MakeEmpty(); // left out
    const std::string third = std::string(imported->TrackAt(2)->Name()) + " (3 notes)";

    // The caller owns the returned panel, and nothing here adds it to a window.
    std::unique_ptr<UIElement> panel(rig.element->BuildMIDIImportWithCCElement(nullptr));
    UIMenuField* field = nullptr;
    for (int i = 0; i < panel->ChildAt(0)->CountChildren() && field == nullptr; i++)
        field = dynamic_cast<UIMenuField*>(panel->ChildAt(0)->ChildAt(i));
    ASSERT_NE(field, nullptr);
    UIPopUp* menu = field->Menu();
    // Three tracks less the emptied one.
    ASSERT_EQ(menu->CountItems(), 2);
    EXPECT_STREQ(menu->ItemAt(0)->Label(), "Track 0 (1 notes)");
    EXPECT_EQ(menu->ItemAt(1)->Label(), third);
    // The item carries the track's index in the song, which differs from its place in the menu
    // once a track is left out: place 1 stands for track 2.
    EXPECT_EQ(menu->ItemAt(1)->Data().GetInt32(), 2);
    EXPECT_TRUE(menu->ItemAt(0)->IsMarked());
    EXPECT_FALSE(menu->ItemAt(1)->IsMarked());
    EXPECT_STREQ(field->MenuLabel(), "Track 0 (1 notes)");

    // Called directly, as a choice in the menu would do. The preview then has the third track's 3
    // notes in place of the first track's single one.
    field->callback(field, menu->ItemAt(1));
    EXPECT_EQ(rig.element->drag_phrase->def.noteList.CountEvents(), 3);
    EXPECT_TRUE(rig.OnFirstTrack(rig.element->drag_phrase));
}

// A dragged definition takes the pitch under the pointer; a melody
// generator's phrase keeps its own.
TEST(PhraseEditorDrop, DraggedDefinitionIsTransposedToThePointerUnlessAMelodyGenerator)
{
    DropRig rig;
    SongFragment* root = rig.song.TopFragment();
    root->scale.SetToCMajor();
    // Adds a child of the given length and returns it, so that levels can be nested in one
    // expression. The parent takes the child.
    auto add = [](SongFragment* parent, int length) {
        auto* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    };
    SongFragment* line = add(add(root, 0), 0);
    // 128 bars of 1024 ticks reach 131072, far beyond the 8192 in view. Chord and scale are the
    // same in every bar, so moving sideways meets no other harmony and the transposition depends
    // on the pointer's height alone.
    for (int bar = 0; bar < 128; bar++)
        add(line, 1024)->chord.SetTo("Major", 0, 4, 7);
    rig.song.CalculateFragmentLengths(nullptr);
    rig.element->SetOneNoteHeight(8.0f); // rows tall enough to aim at a pitch
    ASSERT_GT(rig.element->OneNoteHeight(), 2.0f);
    // Half a row is added to aim at the middle of the row for note 72 and not at its edge, where
    // rounding could pick a neighbour.
    const float y = rig.element->GetYForNoteAsFloat(72.0f) + rig.element->OneNoteHeight() / 2;
    const int aimed = rig.element->GetNoteForY(y, true);

    Database db;
    struct Case
    {
        const char* name;
        bool generator;
        bool transposed;
    };
    // The cases show that name and controller count together. A longer name beginning with the
    // same words still keeps its pitch, while the name without a controller is transposed like a
    // plain phrase.
    for (const Case& c : {Case{"Plain", false, true}, Case{"Melody Generator", true, false},
                          Case{"Melody Generator v2", true, false},
                          Case{"Melody Generator", false, true}}) // no generator: just a name
    {
        PhraseDef* def = db.Add(c.name, false);
        // The single note is 60, so the expected transposition is the aimed note minus 60: aiming
        // at 72 gives 12.
        def->noteList.AddEvent(PhraseNoteEvent(0, 256, 60, -1));
        if (c.generator)
            def->controller = new PhraseController();
        PMessage m(p_fourcc("DRph"));
        m.AddPointer("phrase", def);
        rig.element->StartMIDIFileDrag(PPoint(40, y), &m);
        PhraseInstance* preview = rig.element->drag_phrase;
        ASSERT_NE(preview, nullptr) << c.name;
        ASSERT_TRUE(rig.OnFirstTrack(preview));
        ASSERT_FALSE(preview->renderedNotes.IsEmpty()) << c.name;
        if (c.transposed)
            EXPECT_EQ(preview->Transpose(), aimed - 60) << c.name;
        else
            EXPECT_EQ(preview->Transpose(), 0) << c.name;
        // A move keeps following the pointer, or keeps the pitch.
        rig.element->StartMIDIFileDrag(PPoint(120, y + 5 * rig.element->OneNoteHeight()), &m);
        ASSERT_EQ(rig.element->drag_phrase, preview);
        if (c.transposed)
            EXPECT_NE(preview->Transpose(), aimed - 60) << c.name;
        else
            EXPECT_EQ(preview->Transpose(), 0) << c.name;
        // The preview is taken off before the next case, which needs a free spot on the track.
        rig.element->StopMIDIFileDrag(false);
    }
}

// A definition over an existing phrase shows no preview and highlights that
// phrase; moving off places a fresh preview.
TEST(PhraseEditorDrop, DefinitionOverAPhraseHighlightsIt)
{
    DropRig rig;
    Database db;
    auto* existing = new PhraseInstance(nullptr);
    // 4096 is the middle of the visible range, which leaves room to its left for the point at x =
    // 10.
    ASSERT_TRUE(rig.track[0]->AddPhrase(existing, 4096));
    rig.track[0]->RenderPhrases();
    const PRect box = rig.element->PhrasePosition(existing);
    ASSERT_TRUE(box.IsValidAndNotEmpty());
    const PPoint inside((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    PMessage m(p_fourcc("DRph"));
    m.AddPointer("phrase", db.Add("Plain", false));

    rig.element->StartMIDIFileDrag(inside, &m);
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_FALSE(rig.element->midi_drag_active);
    EXPECT_EQ(rig.element->phrase_to_drop_onto, existing);
    EXPECT_EQ(rig.track[0]->CountPhrases(), 1);

    rig.element->StartMIDIFileDrag(PPoint(10, 20), &m); // off the phrase
    ASSERT_NE(rig.element->drag_phrase, nullptr);
    EXPECT_TRUE(rig.OnFirstTrack(rig.element->drag_phrase));
    EXPECT_EQ(rig.element->phrase_to_drop_onto, nullptr);

    rig.element->StartMIDIFileDrag(inside, &m); // back over it: the preview goes
    EXPECT_EQ(rig.element->drag_phrase, nullptr);
    EXPECT_EQ(rig.element->phrase_to_drop_onto, existing);
    EXPECT_EQ(rig.track[0]->CountPhrases(), 1);
    // The existing phrase must come through all moves as the same object, since only previews may
    // be deleted.
    EXPECT_EQ(rig.track[0]->PhraseAt(0), existing);
    EXPECT_EQ(rig.element->StopMIDIFileDrag(true), nullptr) << "nothing to drop";
    EXPECT_EQ(rig.element->phrase_to_drop_onto, existing) << "kept for the drop's receiver";
    // The stop leaves the highlighted phrase set, so whoever takes the drop has to clear it with
    // this call.
    rig.element->EnableHighlightingOfPhraseToDrop(nullptr, false);
    EXPECT_EQ(rig.element->phrase_to_drop_onto, nullptr);
}
