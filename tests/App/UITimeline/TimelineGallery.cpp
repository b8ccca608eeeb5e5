// cantivo-timeline-gallery: the ruler's view over a phrase editor with a
// loop range, chord controls, a scale control and keyboards in five display
// modes, on the factory chord and scale libraries (copied into a temporary
// folder).
//
//   cantivo-timeline-gallery [DIR]           drawn headlessly, DIR/timeline.png
//   cantivo-timeline-gallery --x11-shot DIR  shown in a real X11 window and
//                                            read back into DIR/timeline.png
//   cantivo-timeline-gallery --x11 -         shown live
//   cantivo-timeline-gallery --x11-gestures DIR
//                                            live, in a real editor object's
//                                            window, for gestures sent from
//                                            outside: after each mouse-down or
//                                            wheel event on the ruler, the
//                                            state on stdout and
//                                            DIR/gesture-N.png. Lines on stdin:
//                                            "state", "play" / "stop" (the host
//                                            transport through the Melody
//                                            Editor context), "shot NAME". Ends
//                                            when stdin is closed.
#include "GalleryRunner.h"

#include "BasicChord.h"
#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "ChordProgression.h"
#include "Context.h"
#include "ChordDB.h"
#include "ChordVoicingDB.h"
#include "ChordVoicingEditor.h"
#include "Instrument.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "PFontEngine.h"
#include "PSystemTime.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Scale.h"
#include "Song.h"
#include "ScaleDB.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIBackground.h"
#include "UIChordController2.h"
#include "UIColorManager.h"
#include "UIKeyboard.h"
#include "UIScaleController2.h"
#include "UITimeline.h"
#include "UITimelineView.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr unsigned kBackdrop = 0xFF101418;
constexpr float kWidth = 1000;
constexpr float kHeight = 360;
constexpr int kEnd = 8 * 1024;

// The factory chord and scale libraries in a temporary folder for the
// gallery's lifetime.
class Libraries
{
public:
    Libraries()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(CANTIVO_DB_RESOURCES, error))
        {
            const std::string ext = entry.path().extension().string();
            if (ext == ".taCHRD" || ext == ".taSCAL" || ext == ".taVOIC")
                fs::copy_file(entry.path(), m_dir / entry.path().filename().string(), error);
        }
        chord_database = new ChordDB(m_dir.Path().c_str());
        scale_database = new ScaleDB(m_dir.Path().c_str());
        chord_voicing_database = new ChordVoicingDB(m_dir.Path().c_str());
    }
    ~Libraries()
    {
        delete chord_voicing_database;
        chord_voicing_database = nullptr;
        delete chord_database;
        delete scale_database;
        chord_database = nullptr;
        scale_database = nullptr;
    }

private:
    cantivo_test::TempDir m_dir;
};

// What the scene points at; it outlives the window.
struct Engine
{
    Engine()
    {
        phrase.length = kEnd;
        phrase.def.length = kEnd;
        phrase.editingNotes.MakeEmpty(kEnd);
        static const short pitches[8] = {60, 64, 67, 72, 69, 65, 62, 67};
        for (int i = 0; i < 32; ++i)
        {
            PhraseNoteEvent note;
            note.InitAsAbsoluteNote(i * 256, 192, short(pitches[i % 8] + (i / 8 % 2) * 2), 100);
            phrase.editingNotes.AddEvent(note);
        }
        phrase.def.noteList = phrase.editingNotes;
        phrase.renderedNotes = phrase.editingNotes;
        slot.kind = kInstrumentMIDI;
        slot.channel = &channel;
        slot.port = &port;
    }

    Libraries libraries;
    PhraseInstance phrase{nullptr};
    bool rangeActive = true;
    int rangeStart = 1024;
    int rangeEnd = 3072;
    int rangeSnap = 64;
    // The preview's MIDI instrument.
    Instrument slot;
    int32_t channel = 0;
    int32_t port = 0;
};

// ---- the gesture run ----
// Mouse-down and wheel events the view handled (a drag's loop returns with
// its mouse-down).
std::atomic<int> g_handled{0};

class GalleryView : public UITimelineView
{
public:
    using UITimelineView::UITimelineView;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override
    {
        UITimelineView::MouseDown(point, buttons, clicks, modifiers);
        g_handled.fetch_add(1);
    }
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        UITimelineView::MouseWheel(point, delta, modifiers);
        g_handled.fetch_add(1);
    }
};
// ---- end the gesture run ----

struct Scene
{
    UITimelineView* view = nullptr;
    PhraseEditorElement2* editor = nullptr;
    UIChordController2* chords[3] = {};
    UIScaleController2* scale = nullptr;
    UIKeyboard* keyboard = nullptr;
};

UIElement* Row(float gap)
{
    auto* row = new UIElement(HORIZONTAL, "row", 1, 0);
    row->SetMinimumViewDistance(gap);
    return row;
}

UIElement* Build(Engine& engine, Scene& scene)
{
    auto* root = new UIBackground(kBackdrop);
    root->SetGroupKind(VERTICAL);
    root->SetInsideMargins(8, 8, 8, 8);
    root->SetMinimumViewDistance(12);
    root->SetSizeLimits(kWidth, kWidth, kHeight, kHeight);

    // The Melody Editor's arrangement: view flags 2, a 6-unit keyboard
    // column, the ruler's loop range.
    auto* view = new GalleryView(2, 0);
    view->SetKeyboardWidth(UIElement::Unit(6));
    view->SetInsideMargins(0, 24, 0, 0);
    view->SetSizeLimits(kWidth - 16, kWidth - 16, 230, 230);
    auto* editor = new PhraseEditorElement2(
        nullptr, PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_SHOW_TIME_POINTER | PE_BORDER | PE_FIT_HEIGHT, 2);
    // The keyboard column under the view's.
    editor->SetKeyboardWidth(UIElement::Unit(6));
    editor->SetStartEndTime(0, kEnd);
    editor->one_beat_width = 36.0f;
    editor->AddPhrase(&engine.phrase);
    Scale cMajor;
    cMajor.SetToCMajor();
    editor->current_scale = cMajor;
    editor->current_chord.SetTo(short(0), false);
    editor->SetHighestLowestNote(76, 55);
    editor->SetSizeLimits(400, 64000, 206, 206);
    editor->preview_instrument_callback = [&engine](Instrument*& i, int& c, float& tempo)
    {
        i = &engine.slot;
        c = 0;
        tempo = 120.0f;
    };
    view->AddElement(editor);
    view->AttachToEditor(editor);
    UITimeline* ruler = view->Timeline();
    // Not laid out yet: following the pointer would scroll the view.
    ruler->follow_pointer = false;
    view->SetTimePosition(512, false);
    ruler->follow_pointer = true;
    ruler->range_active = &engine.rangeActive;
    ruler->range_start = &engine.rangeStart;
    ruler->range_end = &engine.rangeEnd;
    ruler->range_snap = &engine.rangeSnap;
    root->AddElement(view);
    scene.view = view;
    scene.editor = editor;

    // Chord controls: drop help with the "M" hidden or shown, and one with
    // octave, voicing and bass; a scale control.
    UIElement* controls = Row(16);
    static const ChordControllerFlag flags[3] = {0x90, 0xB0, 0xB};
    static const char* const names[3] = {"Major", "Minor 7th", "Major"};
    static const short roots[3] = {0, 9, 7};
    for (int i = 0; i < 3; ++i)
    {
        auto* control = new UIChordController2(flags[i]);
        control->SetScale(&cMajor, false);
        BasicChord chord;
        chord_database->FindChord(names[i], &chord);
        chord.root = roots[i];
        if (flags[i] & CHORD_CONTROLLER_BASS)
        {
            chord.bass = 11;
            chord.SetUniversalVoicing(PString("Drop 2@0;0;-1$0;0;-1;0"));
        }
        control->SetChord(&chord, false);
        controls->AddElement(control);
        scene.chords[i] = control;
    }
    auto* scale = new UIScaleController2(false, false);
    scale->SetScale(&cMajor, false);
    controls->AddElement(scale);
    scene.scale = scale;
    root->AddElement(controls);

    // Keyboards in display modes 0, 1, 3, 4 and 5 over a C major 7th with
    // labels, base and bass notes.
    UIElement* keys = Row(12);
    for (int mode : {0, 1, 3, 4, 5})
    {
        auto* keyboard = new UIKeyboard(48, 71, 48, mode != 0, nullptr);
        keyboard->display_mode = mode;
        static const int notes[4] = {48, 52, 55, 59};
        for (int k = 0; k < 4; ++k)
        {
            keyboard->SetNote(notes[k], true, false, 0, k == 0 ? "R" : "");
            keyboard->SetNoteLabel(notes[k], uint8_t(k + 1), false);
        }
        keyboard->SetBaseNote(48, true);
        keyboard->SetBassNote(52, true);
        keys->AddElement(keyboard);
        if (mode == 0)
        {
            // A right click offers the octaves one below to two above.
            keyboard->SetOctavePopupForRightClick(-1, 2);
            scene.keyboard = keyboard;
        }
    }
    root->AddElement(keys);
    return root;
}

// ---- the gesture run ----
// Counts the note-ons of the preview (and of the host transport) out of the
// players' owner's blocks, rendered in real time at 480 frames a block.
struct BlockLoop
{
    RTSongRendererHandler* players = nullptr;
    std::vector<TAVstMidiEvent> events = std::vector<TAVstMidiEvent>(kTAVstMidiEventCapacity);
    int64_t started = 0;
    int64_t blocks = 0;
    int64_t host = 0;
    bool hostPlaying = false;
    int noteOns = 0;

    void Run()
    {
        const int64_t now = p_system_time();
        if (started == 0)
            started = now;
        const int64_t due = (now - started) * 100 / 1000000; // 100 blocks a second
        for (; blocks < due; ++blocks)
        {
            int count = 0;
            players->RenderAllRenderersMIDI(hostPlaying, host, 0, 480, &count, events.data());
            for (int i = 0; i < count; ++i)
                if ((events[i].midiData[0] & 0xF0) == 0x90 && events[i].midiData[2] > 0)
                    noteOns++;
            if (hostPlaying)
                host += 480;
        }
    }
};

// The Melody Editor context's timeline calls, forwarded to the view; called
// on the window's thread with the view lock held.
class ViewPort : public MelodyEditorPanelPort
{
public:
    explicit ViewPort(UITimelineView* v) : view(v) {}
    bool HasTimeline() override { return true; }
    int TimelinePosition() override { return view->GetTimePosition(); }
    void SetTimelinePosition(int tick) override { view->SetTimePosition(tick, false); }
    void SetTimelineTimeSource(std::function<int()> source) override
    {
        view->SetTimelineTimeSource(std::move(source));
    }
    void EnableRealtimeTimeline(bool on, int from, int) override
    {
        view->EnableRealtimeTimeline(on, from, -1);
    }
    UITimelineView* view;
};

void PrintState(int handled, Engine& engine, Scene& scene, const BlockLoop& loop)
{
    UITimeline* ruler = scene.view->Timeline();
    PhraseEditorElement2* editor = scene.editor;
    const PRect ruler_frame = scene.view->TimelineFrame();
    const PRect view = scene.view->Frame();
    std::printf("state %d\n", handled);
    // Ruler frame, Z, the editor's data x, S, E, W, the view's frame and
    // data x and data width, the pointer.
    std::printf("geom %g %g %g %g %g %g %d %d %g %g %g %g %g %g %d\n", ruler_frame.left,
                ruler_frame.top, ruler_frame.right, ruler_frame.bottom, ruler->TimelineZeroOffset(),
                editor->DataPosition().x, editor->view_start, editor->view_end,
                editor->one_beat_width, view.left, view.right, scene.view->DataPosition().x,
                scene.view->DataRectangle().Width(), double(editor->max_one_beat_width),
                ruler->TimePosition());
    std::printf("range %d %d %d\n", engine.rangeActive ? 1 : 0, engine.rangeStart, engine.rangeEnd);
    std::printf("preview %d\n", loop.noteOns);
    std::printf("host %lld\n", static_cast<long long>(loop.host));
    for (int i = 0; i < engine.phrase.editingNotes.CountEvents(); ++i)
    {
        const PhraseNoteEvent& note = engine.phrase.editingNotes.events.ItemAt(i);
        std::printf("note %d %d\n", int(note.start), int(note.renderedNote));
    }
    for (UIChordController2* chord : scene.chords)
        std::printf("chord %s|%s|%s\n", chord->NoteText(), chord->ChordText(), chord->BassText());
    std::printf("scale %s|%s\n", scene.scale->NoteText(), scene.scale->ScaleText());
    // Where the first chord control and the scale control take their
    // clicks and wheels, and the buttons of the chord control's open bubble.
    const auto rect = [](const char* name, PRect r)
    { std::printf("rect %s %g %g %g %g\n", name, r.left, r.top, r.right, r.bottom); };
    rect("chordnote", scene.chords[0]->NoteRect());
    rect("keyboard", scene.keyboard->Frame());
    rect("voicing", scene.chords[2]->VoicingRect());
    std::printf("voicing %s\n", scene.chords[2]->VoicingText());
    std::printf("keys %d %d\n", scene.keyboard->MinimumNote(), scene.keyboard->MaximumNote());
    rect("chordname", scene.chords[0]->ChordRect());
    const PRect scaleNote = scene.scale->NoteRect();
    const PRect scaleFrame = scene.scale->Frame();
    rect("scalenote", scaleNote);
    rect("scalename", PRect(scaleNote.right + 2, scaleFrame.top, scaleFrame.right, scaleFrame.bottom));
    UIWindowBase* window = scene.view->Window();
    for (UIChordController2* chord : {scene.chords[0], scene.chords[2]})
    {
        layer_info* layer = window != nullptr ? window->LayerByID(chord->OpenBubble()) : nullptr;
        if (layer == nullptr || layer->root == nullptr)
            continue;
        layer->root->FindChildElement(
            [](UIElement* e)
            {
                if (auto* b = dynamic_cast<UIButton*>(e))
                {
                    const PRect f = b->Frame();
                    std::printf("button %g %g %g %g %s\n", f.left, f.top, f.right, f.bottom,
                                b->Label().String());
                }
                if (auto* v = dynamic_cast<ChordVoicingEditor*>(e))
                {
                    const PRect f = v->Keyboard()->Frame();
                    std::printf("rect voicingkeys %g %g %g %g\n", f.left, f.top, f.right, f.bottom);
                    std::printf("voicingwhite %d %d %d\n", v->Keyboard()->WhiteKeyWidth(),
                                v->Keyboard()->MinimumNote(), v->Keyboard()->display_mode);
                }
                return false;
            });
    }
    std::printf("end %d\n", handled);
}

int RunGestures(Engine& engine, const std::string& folder)
{
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    // The preview and the playhead need the window's editor object; it reads
    // and writes its settings under HOME.
    auto* unit = new CantivoPluginUnit(app.get());
    auto* cantivo = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    auto* backend = new UIX11Backend;
    Scene scene;
    const gallery::Setup setup{"cantivo-timeline-gallery", "timeline", "timeline", kWidth, kHeight,
                               [&] { return Build(engine, scene); }};
    UIWindowVisage* window = gallery::MakeWindow(setup, backend, app.get());
    if (!backend->Exists())
    {
        std::fprintf(stderr, "no X server (is DISPLAY set?)\n");
        delete window;
        delete cantivo;
        unit->Release();
        return 1;
    }
    std::atomic<bool> closed{false};
    window->SetQuitHook([&](UIWindowBase*) { closed.store(true); });
    window->SetEditorObject(cantivo);
    UIElement* root = setup.build();
    window->SetRootElement(root, false, true, false);
    gallery::LayOut(setup, window, root);
    BlockLoop loop;
    loop.players = unit->SongPlayerOwner();
    ViewPort port(scene.view);
    // The Melody Editor's model on the unit's players: its host player sounds
    // the melody and feeds the playhead while the host plays.
    Context appContext(nullptr, "gallery");
    auto melodyEditor =
        std::make_unique<MelodyEditorContext>(&appContext, unit->SongPlayerOwner());
    MelodyEditorContext* context = melodyEditor.get();
    context->GenerateNewMelody();
    context->SetPanelPort(&port);
    window->Run();
    window->OpenWindow();
    int printed = -1;
    std::string line;
    bool ask = false;
    while (!closed.load() && backend->IsLive())
    {
        backend->Pump();
        loop.Run();
        usleep(5000);
        pollfd input{0, POLLIN, 0};
        char byte = 0;
        bool ended = false;
        while (poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP)))
        {
            if (read(0, &byte, 1) <= 0)
            {
                ended = true;
                break;
            }
            if (byte != '\n')
            {
                line += byte;
                continue;
            }
            if (!window->LockViewHierarchy())
                break;
            if (line == "state")
                ask = true;
            else if (line == "play" || line == "stop")
            {
                loop.hostPlaying = line == "play";
                if (loop.hostPlaying)
                {
                    // The stop brings the pointer back here.
                    context->savedTimePosition = scene.view->GetTimePosition();
                    context->UpdateMelodySong();
                }
                context->ExternalHostPlayback(loop.hostPlaying);
            }
            else if (line.rfind("shot ", 0) == 0)
            {
                window->UnlockViewHierarchy();
                WriteX11WindowPNG(window, (folder + "/" + line.substr(5) + ".png").c_str());
                window->LockViewHierarchy();
                std::printf("shot %s\n", line.substr(5).c_str());
            }
            window->UnlockViewHierarchy();
            line.clear();
        }
        if (ended)
            break;
        const int handled = g_handled.load();
        if ((handled == printed && !ask) || window->CountAnimations() > 0)
            continue;
        if (handled != printed)
        {
            const std::string path = folder + "/gesture-" + std::to_string(handled) + ".png";
            WriteX11WindowPNG(window, path.c_str());
        }
        if (window->LockViewHierarchy())
        {
            PrintState(handled, engine, scene, loop);
            window->UnlockViewHierarchy();
            printed = handled;
            ask = false;
        }
    }
    if (window->LockViewHierarchy())
    {
        context->ExternalHostPlayback(false);
        context->SetPanelPort(nullptr);
        window->UnlockViewHierarchy();
    }
    if (!closed.load())
        window->Quit();
    melodyEditor.reset();
    delete cantivo;
    unit->Release();
    return 0;
}
// ---- end the gesture run ----

} // namespace

int main(int argc, char** argv)
{
    const bool live = argc > 1 && std::strcmp(argv[1], "--x11") == 0;
    const bool shot = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0;
    const bool gestures = argc > 2 && std::strcmp(argv[1], "--x11-gestures") == 0;
    const std::string folder = live ? "" : (shot || gestures) ? argv[2] : argc > 1 ? argv[1] : ".";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!live)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }

    PFontEngine::Acquire();
    PFontEngine* fonts = PFontEngine::Default();
    fonts->LoadAvailableFonts(PString(""));
    fonts->AssignFontForFunction("system", PString("Roboto"));
    // As the editor's window: "Dark V5", then the application's tokens.
    UIColorManager::Acquire(nullptr, nullptr);
    UIColorManager::Default()->SetTheme("Dark V5", false);
    CantivoEditor::RegisterAppSpecificColors();
    InstallSVGIcons();

    int result = 0;
    {
        Engine engine;
        Scene scene;
        const std::string path = folder + "/timeline.png";
        const gallery::Setup setup{"cantivo-timeline-gallery", "timeline", "timeline", kWidth,
                                   kHeight, [&] { return Build(engine, scene); }};
        if (gestures)
            result = RunGestures(engine, folder);
        else if (live)
            result = gallery::RunX11(setup, nullptr);
        else if (shot)
            result = gallery::RunX11(setup, path.c_str());
        else
            result = gallery::RunHeadless(setup, path.c_str());
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return result;
}
