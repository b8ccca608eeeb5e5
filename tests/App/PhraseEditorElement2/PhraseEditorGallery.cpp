// cantivo-phrase-editor-gallery: fixed scenes of the phrase editor, each
// built from real engine objects (the melody model, the generators, songs
// rendered against their chords), for people to look at and for the golden
// images under data/gallery.
//
//   cantivo-phrase-editor-gallery [DIR]          every scene drawn headlessly,
//                                                written as DIR/<scene>.png
//   cantivo-phrase-editor-gallery --x11-shot DIR every scene shown in a real
//                                                X11 window and read back
//   cantivo-phrase-editor-gallery --x11 SCENE    one scene shown live
//   cantivo-phrase-editor-gallery --x11-gestures DIR
//                                                the Melody Editor's scene live
//                                                for gestures sent from outside
//                                                (in a scroll group, a little wider
//                                                than its view);
//                                                after each one, its state on
//                                                stdout and DIR/gesture-N.png;
//                                                ends when stdin is closed
//   cantivo-phrase-editor-gallery --x11-tab-gestures DIR TUNE.mid
//                                                the same for the tablature (mode
//                                                101) of a guitar track made from
//                                                the file; when stdin is closed
//                                                the track goes to DIR/tab.musicxml
#include "GalleryRunner.h"
#include "PhraseEditorSongs.h"

#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "ChordProgression.h"
#include "Context.h"
#include "MelodyEditorContext.h"
#include "MelodySectionColours.h"
#include "PFontEngine.h"
#include "PMIDIFileInfo.h"
#include "PhraseEditorElement2.h"
#include "PhraseNoteList.h"
#include "PRasterFill.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIBackground.h"
#include "UIColorManager.h"
#include "UIScrollGroup.h"
#include "midifile.h"
#include "rnd_context.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr unsigned kBackdrop = 0xFF101418;
constexpr int kBars = 30;

// Engine objects the scenes point at; they outlive every window.
struct Engine
{
    Engine()
    {
        cantivo_test::BuildFourTrackSong(song, kBars);
        song.globalEnvelope.ClearControlPoints(0);
        for (int i = 0; i <= 8; ++i)
            song.globalEnvelope.AddControlPoint(0, i * 2048, float(60 + (i % 3) * 8 - (i % 2) * 5));
        Track* melody = song.TrackAt(0);
        melody->UseLocalCounterPointEnvelope(true);
        melody->phraseEnvelope.ClearControlPoints(0);
        for (int i = 0; i <= 16; ++i)
            melody->phraseEnvelope.AddControlPoint(0, i * 1024, float(64 + (i % 4) * 4));

        // The Melody Editor's model over C, Am, F and G.
        editor = std::make_unique<MelodyEditorContext>(&root, &players);
        static const short roots[4] = {0, 9, 5, 7};
        for (int bar = 0; bar < 8; ++bar)
        {
            BasicChord chord;
            chord.SetTo(roots[bar % 4], bar % 4 == 1);
            editor->chordTrack.AddChordAt(&chord, bar * 1024, 1024);
        }
        editor->chordsTrackOn = 1;
        editor->melodyLength = 32;
        editor->GenerateNewMelody();
    }

    Song song;
    Context root{nullptr, "gallery"};
    RTSongRendererHandler players;
    std::unique_ptr<MelodyEditorContext> editor;
    // Phrases the scenes own through the gallery, not through the element.
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
};

struct Scene
{
    const char* name;
    float width;
    float height;
    std::function<UIElement*(Engine&)> build;
};

UIElement* Backdrop(float width, float height, UIGroupKind kind)
{
    auto* root = new UIBackground(kBackdrop);
    root->SetGroupKind(kind);
    root->SetInsideMargins(8, 8, 8, 8);
    root->SetMinimumViewDistance(8);
    root->SetSizeLimits(width, width, height, height);
    return root;
}

// The element takes the size it prefers.
template <class E> E* Sized(E* editor, float width, float height)
{
    editor->SetPreferredWidth(width);
    editor->SetPreferredHeight(height);
    return editor;
}

// ---- the gesture run ----
// Mouse-down and wheel events handled so far (a drag's loop returns with
// its mouse-down).
std::atomic<int> g_handled{0};
bool g_gestureRun = false;
// How much wider than its view the gesture run's element is.
constexpr float kGestureExtraWidth = 64;

class GestureEditor : public PhraseEditorElement2
{
public:
    using PhraseEditorElement2::PhraseEditorElement2;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override
    {
        PhraseEditorElement2::MouseDown(point, buttons, clicks, modifiers);
        g_handled.fetch_add(1);
    }
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        PhraseEditorElement2::MouseWheel(point, delta, modifiers);
        g_handled.fetch_add(1);
    }
};
// ---- end the gesture run ----

PhraseEditorElement2* Editor(EditingFlags2 flags, EditingMode2 mode, int start, int end)
{
    auto* editor = g_gestureRun ? new GestureEditor(nullptr, flags, mode)
                                : new PhraseEditorElement2(nullptr, flags, mode);
    editor->SetStartEndTime(start, end);
    return editor;
}

// Chord regions of a fixed four-chord cycle in C major, one per bar, and
// the scale over them.
void AddSongRegions(PhraseEditorElement2* editor, int bars)
{
    Scale scale;
    scale.SetToCMajor();
    static const short roots[4] = {0, 9, 5, 7};
    for (int bar = 0; bar < bars; ++bar)
    {
        BasicChord chord;
        chord.SetTo(roots[bar % 4], bar % 4 == 1);
        editor->AddChordRegion(bar * 1024, 1024, &chord, &scale);
    }
    editor->AddScaleRegion(0, bars * 1024, &scale);
}

UIElement* MelodyEditorScene(Engine& engine)
{
    UIElement* root = Backdrop(960, 380, VERTICAL);
    // The Melody Editor's flags; its "no Edited mark" bit is left out so
    // that the caption of the hand-edited melody shows.
    auto* editor = Editor(0x2016030074393ull & ~PE_NO_EDITED_MARK, 2, 0, 8 * 1024);
    PhraseInstance* melody = engine.editor->MelodyInstance();
    melody->def.flags |= kPDefEditedByHand;
    editor->AddPhrase(melody);
    editor->SetNoteColoring2(15);
    editor->SetKeyboardWidth(48);
    editor->SetChordNoteColoring(1);
    MelodyEditorSettings* model = engine.editor->Model();
    // Sections follow each other from tick 0, each in its motive's colour,
    // as the panel shows them.
    int start = 0;
    for (int i = 0; i < model->CountSections(); ++i)
    {
        MelodyEditorSettings::MelodySegment* section = model->sections.ItemAt(i);
        editor->AddRegion(start, section->length, section,
                          MelodySectionColourToken(section->motive));
        start += section->length;
    }
    editor->SetCurrentRegionIndex(1);
    Scale scale;
    scale.SetToCMajor();
    editor->AddChordRegions(0, &engine.editor->chordTrack, &scale);
    editor->AddScaleRegion(0, 8 * 1024, &scale);
    PhraseNoteList* notes = editor->GetNoteList(melody);
    for (int i = 2; notes != nullptr && i < 5 && i < notes->CountEvents(); ++i)
        notes->events.ItemAt(i).flags |= 0x400;
    editor->time_pointer_pos = 1536;
    // A file dropped on the live window: its path in hex, byte for byte.
    editor->midi_file_dropped_callback = [](const char* path) {
        std::printf("dropped ");
        for (const char* c = path; *c != 0; ++c)
            std::printf("%02x", unsigned(static_cast<unsigned char>(*c)));
        std::printf("\n");
        std::fflush(stdout);
    };
    editor->CalculateHighestLowestNote();
    if (!g_gestureRun)
    {
        Sized(editor, 944, 364);
        root->AddElement(editor);
        return root;
    }
    // The gesture run holds the element in a scroll group with a sideways
    // bar, as the Melody Editor does, and makes it a little wider than the
    // view so that Shift+wheel has room to move it. In frame mode only the
    // rows with both bars keep the content's own size (the vertical bar has
    // nothing to scroll here).
    Sized(editor, 944 + kGestureExtraWidth, 364 - 14);
    editor->SetSizeLimits(944 + kGestureExtraWidth, 944 + kGestureExtraWidth, 16, 64000, -2, 0);
    auto* group = new UIScrollGroup(UIScrollGroup::kFrameMode, "gesture-scroll", 2, 2, editor, nullptr);
    group->SetSizeLimits(944, 944, 364, 364);
    root->AddElement(group);
    return root;
}

UIElement* SongScene(Engine& engine, bool daw)
{
    UIElement* root = Backdrop(1200, 600, VERTICAL);
    auto* editor = Editor(PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_SHADE_BLACK_KEYS |
                              PE_WHITE_KEY_LINES | PE_BORDER | PE_FIT_WIDTH | PE_FIT_HEIGHT,
                          1, 0, kBars * 1024);
    for (int t = 0; t < engine.song.CountTracks(); ++t)
        editor->AddTrack(engine.song.TrackAt(t));
    editor->SetKeyboardWidth(48);
    editor->SetGrid(64);
    editor->SetChordNoteColoring(1);
    AddSongRegions(editor, kBars);
    editor->SetDAWView(daw);
    Sized(editor, 1184, 584);
    editor->CalculateHighestLowestNote();
    root->AddElement(editor);
    return root;
}

UIElement* DrumScene(Engine& engine)
{
    UIElement* root = Backdrop(800, 300, VERTICAL);
    auto* editor = Editor(PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_DRUM_MAP | PE_BORDER | PE_FIT_WIDTH |
                              PE_FIT_HEIGHT,
                          1, 0, 4 * 1024);
    editor->AddTrack(engine.song.TrackAt(3));
    editor->SetKeyboardWidth(48);
    editor->SetHighestLowestNote(52, 34);
    Sized(editor, 784, 284);
    root->AddElement(editor);
    return root;
}

UIElement* RhythmScene(Engine& engine)
{
    UIElement* root = Backdrop(800, 80, VERTICAL);
    auto* editor = Editor(PE_SHOW_BARS | PE_SINGLE_ROW | PE_BORDER | PE_FIT_WIDTH, 3, 0, 4 * 1024);
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->length = 4096;
    phrase->def.length = 4096;
    for (int i = 0; i < 16; ++i)
        phrase->def.noteList.AddEvent(PhraseNoteEvent(i * 256 + (i % 3) * 64, 96, 60, 100));
    phrase->renderedNotes = phrase->def.noteList;
    editor->AddPhrase(phrase.get());
    engine.phrases.push_back(std::move(phrase));
    Sized(editor, 784, 64);
    root->AddElement(editor);
    return root;
}

UIElement* EnvelopeScene(Engine& engine)
{
    UIElement* root = Backdrop(800, 420, VERTICAL);
    for (EditingMode2 mode : {10, 11})
    {
        auto* editor = Editor(PE_SHOW_BARS | PE_BORDER | PE_FIT_WIDTH | PE_FIT_HEIGHT, mode, 0,
                              8 * 1024);
        editor->AddTrack(engine.song.TrackAt(0));
        editor->ShowCounterPointEnvelope(true);
        Sized(editor, 784, 198);
        editor->CalculateHighestLowestNote();
        root->AddElement(editor);
    }
    return root;
}

PhraseInstance* PhraseOf(Engine& engine, std::initializer_list<PhraseNoteEvent> notes, int length)
{
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->length = length;
    phrase->def.length = length;
    for (const PhraseNoteEvent& note : notes)
        phrase->def.noteList.AddEvent(note);
    // Every list a mode may show.
    phrase->renderedNotes = phrase->def.noteList;
    phrase->editingNotes = phrase->def.noteList;
    engine.phrases.push_back(std::move(phrase));
    return engine.phrases.back().get();
}

UIElement* ColourPreviewScene(Engine&)
{
    UIElement* root = Backdrop(420, 180, VERTICAL);
    // The preview owns its phrase.
    auto* phrase = new PhraseInstance(nullptr);
    phrase->length = 2048;
    phrase->def.length = 2048;
    const short pitches[8] = {60, 64, 67, 72, 71, 67, 65, 62};
    for (int i = 0; i < 8; ++i)
        phrase->def.noteList.AddEvent(PhraseNoteEvent(i * 256, 224, pitches[i], 100));
    phrase->renderedNotes = phrase->def.noteList;
    auto* editor = Editor(0x200000180E2ull, 6, 0, 2048);
    editor->AddPhrase(phrase);
    Sized(editor, 404, 164);
    editor->CalculateHighestLowestNote();
    root->AddElement(editor);
    return root;
}

UIElement* OverlapScene(Engine& engine)
{
    UIElement* root = Backdrop(800, 360, VERTICAL);
    for (int mode : {1, 2})
    {
        // Mode 2: the lanes of a phrase list are those of the edited notes.
        auto* editor = Editor(PE_SHOW_BARS | PE_BORDER | PE_FIT_WIDTH | PE_FIT_HEIGHT, 2, 0, 2048);
        PhraseInstance* phrase =
            PhraseOf(engine,
                     {PhraseNoteEvent(0, 512, 60, 100), PhraseNoteEvent(128, 512, 60, 90),
                      PhraseNoteEvent(256, 256, 60, 80), PhraseNoteEvent(768, 512, 64, 100),
                      PhraseNoteEvent(896, 512, 64, 70), PhraseNoteEvent(1536, 256, 67, 100)},
                     2048);
        editor->AddPhrase(phrase);
        editor->SetOverlappingMode(mode);
        editor->SetHighestLowestNote(70, 56);
        Sized(editor, 784, 168);
        root->AddElement(editor);
    }
    return root;
}

// The bar shape is a process-wide setting read while drawing: each of these
// editors draws with its own.
class ShapedEditor : public PhraseEditorElement2
{
public:
    ShapedEditor(EditingFlags2 flags, int shape)
        : PhraseEditorElement2(nullptr, flags, 2), m_shape(shape)
    {
    }
    void Render(PBufferWindow* window) override
    {
        const int32_t saved = global_phraseditor_note_rendering_type;
        global_phraseditor_note_rendering_type = m_shape;
        PhraseEditorElement2::Render(window);
        global_phraseditor_note_rendering_type = saved;
    }

private:
    int m_shape;
};

UIElement* ShapesScene(Engine& engine)
{
    UIElement* root = Backdrop(800, 520, VERTICAL);
    for (int labels : {1, 3})
    {
        UIElement* row = new UIElement(HORIZONTAL, "row", 1, 0);
        row->SetMinimumViewDistance(8);
        for (int shape = 0; shape < 4; ++shape)
        {
            auto* editor =
                new ShapedEditor(PE_BORDER | PE_FIT_WIDTH | PE_FIT_HEIGHT | PE_SHOW_KEYBOARD, shape);
            editor->SetStartEndTime(0, 1024);
            PhraseInstance* phrase =
                PhraseOf(engine,
                         {PhraseNoteEvent(0, 192, 60, 100), PhraseNoteEvent(256, 192, 64, 100),
                          PhraseNoteEvent(512, 192, 67, 100), PhraseNoteEvent(768, 192, 72, 100)},
                         1024);
            editor->AddPhrase(phrase);
            editor->ShowNoteParameters(labels);
            editor->SetShowAllNotes(1);
            editor->SetKeyboardWidth(40);
            editor->SetHighestLowestNote(74, 58);
            Sized(editor, 188, 248);
            row->AddElement(editor);
        }
        root->AddElement(row);
    }
    return root;
}

// A bitmap made elsewhere, drawn at the element's top-left corner; the
// element owns it.
class Picture : public UIElement
{
public:
    explicit Picture(PBufferWindow* bitmap)
        : UIElement(UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0), m_bitmap(bitmap)
    {
        const float w = bitmap != nullptr ? float(bitmap->width) : 1.0f;
        const float h = bitmap != nullptr ? float(bitmap->height) : 1.0f;
        SetSizeLimits(w, w, h, h);
    }
    ~Picture() override { delete m_bitmap; }
    void Render(PBufferWindow* window) override
    {
        if (m_bitmap == nullptr)
            return;
        const PRect frame = Frame();
        for (int y = 0; y < m_bitmap->height; ++y)
            for (int x = 0; x < m_bitmap->width; ++x)
            {
                const uint32_t pixel = m_bitmap->GetPixel(x, y);
                if ((pixel >> 24) != 0)
                    p_bufferfill_rectangle(window,
                                           PRect(frame.left + float(x), frame.top + float(y),
                                                 frame.left + float(x + 1), frame.top + float(y + 1)),
                                           1, pixel);
            }
    }

private:
    PBufferWindow* m_bitmap;
};

// Thumbnails of the song's phrases (melody, chords, bass, drums) at 200 x 60
// and the drum groove as a rhythm.
// ---- guitar tablature ----
// Mode 101 on a phrase of no track under the element's own set-up: a
// line over every string, a two-note chord, a selected note, a note of
// fret -1 (not drawn) and a phrase beyond the view (not drawn).
UIElement* TabScene(Engine& engine, float width, float height, std::vector<int> open)
{
    UIElement* root = Backdrop(width, height, VERTICAL);
    auto* editor = Editor(PE_SHOW_BARS | PE_BORDER | PE_FIT_WIDTH | PE_RESIZE_ALL_PHRASES, 101, 0,
                          4 * 1024);
    guitar_setup setup;
    setup.string_count = (signed char)open.size();
    for (size_t i = 0; i < open.size(); ++i)
        setup.notes[i] = (signed char)open[i];
    editor->SetGuitarSetup(setup);
    const int n = int(open.size());
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->length = 4096;
    phrase->def.length = 4096;
    phrase->renderedNotes.MakeEmpty(4096);
    for (int i = 0; i < 14; ++i)
    {
        const int string = (i * 5) % n;
        const int fret = (i * 7) % 13;
        PhraseNoteEvent note(i * 256 + (i % 2) * 64, 192 + (i % 3) * 64, short(open[size_t(string)] + fret), 100);
        note.guitarPosition.string = (signed char)string;
        note.guitarPosition.fret = (signed char)(i == 9 ? -1 : fret);
        if (i == 4)
            note.flags |= 0x400;
        phrase->renderedNotes.InsertEvent(&note, false);
    }
    PhraseNoteEvent chordTop(3584, 384, short(open[size_t(n - 1)] + 3), 100);
    chordTop.guitarPosition.string = (signed char)(n - 1);
    chordTop.guitarPosition.fret = 3;
    phrase->renderedNotes.InsertEvent(&chordTop, false);
    PhraseNoteEvent chordLow(3584, 384, short(open[0] + 12), 100);
    chordLow.guitarPosition.string = 0;
    chordLow.guitarPosition.fret = 12;
    phrase->renderedNotes.InsertEvent(&chordLow, false);
    editor->AddPhrase(phrase.get());
    engine.phrases.push_back(std::move(phrase));
    auto later = std::make_unique<PhraseInstance>(nullptr);
    later->length = 1024;
    later->def.length = 1024;
    later->SetPosition(8192);
    later->renderedNotes.MakeEmpty(1024);
    PhraseNoteEvent hidden(0, 256, short(open[0] + 5), 100);
    hidden.guitarPosition.string = 0;
    hidden.guitarPosition.fret = 5;
    later->renderedNotes.InsertEvent(&hidden, false);
    editor->AddPhrase(later.get());
    engine.phrases.push_back(std::move(later));
    Sized(editor, width - 16, height - 16);
    root->AddElement(editor);
    return root;
}
// ---- end guitar tablature ----

UIElement* ThumbnailScene(Engine& engine)
{
    UIElement* root = Backdrop(1100, 84, HORIZONTAL);
    for (int t = 0; t < engine.song.CountTracks(); ++t)
        root->AddElement(new Picture(
            PhraseEditorElement2::RenderPhraseThumbnail(engine.song.TrackAt(t)->PhraseAt(0), 200, 60)));
    root->AddElement(new Picture(PhraseEditorElement2::RenderRhythmThumbnail(
        &engine.song.TrackAt(3)->PhraseAt(0)->def, 200, 60)));
    return root;
}

const Scene kScenes[] = {
    {"melody-editor", 960, 380, MelodyEditorScene},
    {"song", 1200, 600, [](Engine& e) { return SongScene(e, false); }},
    {"song-daw", 1200, 600, [](Engine& e) { return SongScene(e, true); }},
    {"drum-map", 800, 300, DrumScene},
    {"rhythm-row", 800, 80, RhythmScene},
    {"envelope", 800, 420, EnvelopeScene},
    {"colour-preview", 420, 180, ColourPreviewScene},
    {"overlaps", 800, 360, OverlapScene},
    {"shapes", 800, 520, ShapesScene},
    {"thumbnails", 1100, 84, ThumbnailScene},
    {"tab-six", 900, 260, [](Engine& e) { return TabScene(e, 900, 260, {40, 45, 50, 55, 59, 64}); }},
    {"tab-four", 900, 200, [](Engine& e) { return TabScene(e, 900, 200, {28, 33, 38, 43}); }},
    {"tab-twelve", 900, 420,
     [](Engine& e) {
         return TabScene(e, 900, 420, {40, 52, 45, 57, 50, 62, 55, 67, 59, 59, 64, 64});
     }},
};

// ---- the tablature gesture run ----
// Four bars of 4/4 in C and a guitar track (standard tuning) holding the
// notes of a MIDI file in one phrase, fingered by the phrase search.
struct TabSong
{
    bool Load(const char* midi)
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        auto* part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        for (int bar = 0; bar < 4; ++bar)
        {
            auto* chord = new SongFragment();
            chord->length = 1024;
            chord->chord.SetTo("Major", 0, 4, 7);
            line->AddChild(chord);
        }
        song.MakeStructureDirty();
        song.Consolidate();
        Instrument instrument;
        instrument.kind = kInstrumentMIDI;
        track = new Track(kTrackGuitar, 0, &instrument, &song, false);
        track->guitarNotes = true;
        song.AddTrack(track);
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = 4096;
        phrase->def.length = 4096;
        // Editing takes the phrase's length from its note list's.
        phrase->def.noteList.MakeEmpty(4096);
        PMIDIFileInfo info(midi);
        // The reader's error route is shared with the writer: give it back.
        Mf_error = nullptr;
        if (!info.IsValid() || info.division <= 0)
        {
            delete phrase;
            return false;
        }
        for (int g = 0; g < info.CountTracks(); g++)
            for (const PMIDINote& n : info.TrackAt(g)->notes)
            {
                const int64_t start = n.time * 256 / info.division;
                const int64_t end = (n.time + n.length) * 256 / info.division;
                if (start < 4096)
                    phrase->def.noteList.AddEvent(
                        PhraseNoteEvent(int(start), int(end - start), short(n.note), 100));
            }
        track->AddPhrase(phrase, 0);
        std::printf("fingering %s\n", track->ConvertPhrasesToGuitar(false).String());
        track->StartEditing();
        return true;
    }

    Song song;
    Track* track = nullptr;
};

UIElement* TabGestureScene(TabSong& tab)
{
    UIElement* root = Backdrop(1040, 300, VERTICAL);
    auto* editor = Editor(PE_SHOW_BARS | PE_BORDER | PE_FIT_WIDTH | PE_RESIZE_ALL_PHRASES, 101, 0,
                          4 * 1024);
    editor->AddTrack(tab.track);
    Sized(editor, 1024, 284);
    root->AddElement(editor);
    return root;
}

// The tab's geometry (window coordinates), the set-up's open strings, and
// every note of the track as the element shows it.
void PrintTabState(int handled, PhraseEditorElement2* editor, Track* track)
{
    float left = 0, width = 0;
    editor->GetEditorFrame(left, width);
    const PRect frame = editor->Frame();
    const guitar_setup* setup = editor->GetGuitarSetup();
    const int n = editor->GuitarStringCount();
    std::printf("state %d\n", handled);
    std::printf("geom %g %g %g %g %g %g %g %d %g %d %g %g %d %d\n", frame.left, frame.top,
                frame.right, frame.bottom, left, width, editor->margin, editor->view_start,
                editor->one_beat_width, editor->GetSnap_NoShiftCheck(),
                editor->guitar_string_spacing, editor->guitar_top_offset, n,
                setup != nullptr ? int(setup->to_fret) : 0);
    std::printf("tuning");
    for (int s = 0; s < n; s++)
        std::printf(" %d", int(setup->notes[s]));
    std::printf("\n");
    for (int p = 0; p < track->CountPhrases(); p++)
    {
        PhraseInstance* phrase = track->PhraseAt(p);
        TArray<PhraseNoteEvent>* events = editor->GetEvents(phrase, nullptr);
        for (int i = 0; events != nullptr && i < events->CountItems(); i++)
        {
            const PhraseNoteEvent& note = events->ItemAt(i);
            std::printf("note %d %d %d %d %d %u\n", phrase->Position() + int(note.start),
                        int(note.length), int(note.renderedNote), int(note.guitarPosition.string),
                        int(note.guitarPosition.fret), unsigned(note.flags));
        }
    }
    std::printf("end %d\n", handled);
}
// ---- end the tablature gesture run ----

// ---- the gesture run ----
PhraseEditorElement2* FindEditor(UIElement* element)
{
    if (auto* editor = dynamic_cast<PhraseEditorElement2*>(element))
        return editor;
    for (int i = 0; i < element->CountChildren(); ++i)
        if (PhraseEditorElement2* editor = FindEditor(element->ChildAt(i)))
            return editor;
    return nullptr;
}

// One line of the view's geometry (window coordinates) and one per note:
// what the driver needs to compute the expected notes.
void PrintState(int handled, PhraseEditorElement2* editor, PhraseInstance* melody)
{
    float left = 0, width = 0;
    editor->GetEditorFrame(left, width);
    const PRect frame = editor->Frame();
    const PRect keys = editor->GetKeyboardFrame();
    std::printf("state %d\n", handled);
    std::printf("geom %g %g %g %g %g %g %g %d %d %g %d %d %g %g %g\n", frame.left, frame.top,
                frame.right, frame.bottom, left, width, editor->margin, editor->view_start,
                editor->lowest_note, editor->one_note_height, editor->note_area_offset,
                editor->GetSnap_NoShiftCheck(), editor->one_beat_width, keys.left,
                editor->keyboard_column_width);
    const PhraseNoteList* notes = editor->GetNoteList(melody);
    for (int i = 0; notes != nullptr && i < notes->CountEvents(); ++i)
    {
        const PhraseNoteEvent& note = notes->events.ItemAt(i);
        std::printf("note %d %d %d %u\n", int(note.start), int(note.length), int(note.renderedNote),
                    unsigned(note.flags));
    }
    std::printf("end %d\n", handled);
}

int RunGestures(const Scene& scene, const std::function<UIElement*()>& build,
                const std::function<void(int, PhraseEditorElement2*)>& print,
                const std::function<void()>& finish, const std::string& folder)
{
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    // The gestures need the window's editor object (snap, player, preview);
    // it reads and writes its settings under HOME.
    auto* unit = new CantivoPluginUnit(app.get());
    auto* cantivo = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    auto* backend = new UIX11Backend;
    const gallery::Setup setup{"cantivo-phrase-editor-gallery", scene.name, scene.name, scene.width,
                               scene.height, build};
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
    PhraseEditorElement2* editor = FindEditor(root);
    window->Run();
    window->OpenWindow();
    int printed = -1;
    while (!closed.load() && backend->IsLive())
    {
        backend->Pump();
        usleep(5000);
        // The driver ends the run by closing our stdin.
        pollfd input{0, POLLIN, 0};
        char byte = 0;
        if (poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP)) && read(0, &byte, 1) <= 0)
            break;
        const int handled = g_handled.load();
        if (handled == printed || editor == nullptr)
            continue;
        // Once the animated scroll has stopped.
        if (window->CountAnimations() > 0)
            continue;
        const std::string path = folder + "/gesture-" + std::to_string(handled) + ".png";
        WriteX11WindowPNG(window, path.c_str());
        if (window->LockViewHierarchy())
        {
            print(handled, editor);
            window->UnlockViewHierarchy();
            printed = handled;
        }
    }
    if (finish)
        finish();
    if (!closed.load())
        window->Quit();
    delete cantivo;
    unit->Release();
    return 0;
}
// ---- end the gesture run ----

} // namespace

int main(int argc, char** argv)
{
    const bool live = argc > 2 && std::strcmp(argv[1], "--x11") == 0;
    const bool shot = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0;
    const bool tabGestures = argc > 3 && std::strcmp(argv[1], "--x11-tab-gestures") == 0;
    const bool gestures = tabGestures || (argc > 2 && std::strcmp(argv[1], "--x11-gestures") == 0);
    g_gestureRun = gestures;
    const std::string folder = live ? "" : (shot || gestures) ? argv[2] : argc > 1 ? argv[1] : ".";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The melody model and the generators draw from the process-wide random
    // context too: a fixed start makes every run the same.
    global_rnd_context = rnd_context{0x5EED5EED12345678ull, 0x0BADC0FFEE0DDF00ull};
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
        if (tabGestures)
        {
            TabSong tab;
            if (!tab.Load(argv[3]))
            {
                std::fprintf(stderr, "cannot read %s\n", argv[3]);
                result = 1;
            }
            else
            {
                const Scene scene{"tab-gestures", 1040, 300, nullptr};
                const std::string exported = folder + "/tab.musicxml";
                result = RunGestures(
                    scene, [&] { return TabGestureScene(tab); },
                    [&](int handled, PhraseEditorElement2* editor) {
                        PrintTabState(handled, editor, tab.track);
                    },
                    [&] {
                        std::printf("exported %d\n",
                                    tab.song.ExportGuitarTabAsMusicXML(exported.c_str(), tab.track));
                        // What the export wrote from: the track's rendered notes.
                        for (int p = 0; p < tab.track->CountPhrases(); p++)
                        {
                            PhraseInstance* phrase = tab.track->PhraseAt(p);
                            for (const PhraseNoteEvent& note : phrase->renderedNotes.events)
                                std::printf("rendered %d %d %d %d %d\n",
                                            phrase->Position() + int(note.start), int(note.length),
                                            int(note.renderedNote), int(note.guitarPosition.string),
                                            int(note.guitarPosition.fret));
                        }
                    },
                    folder);
            }
        }
        else if (gestures)
        {
            const Scene& scene = kScenes[0];
            PhraseInstance* melody = engine.editor->MelodyInstance();
            result = RunGestures(
                scene, [&] { return scene.build(engine); },
                [&](int handled, PhraseEditorElement2* editor) { PrintState(handled, editor, melody); },
                nullptr, folder);
        }
        for (const Scene& scene : kScenes)
        {
            if (gestures || (live && std::strcmp(argv[2], scene.name) != 0))
                continue;
            const std::string path = folder + "/" + scene.name + ".png";
            const gallery::Setup setup{"cantivo-phrase-editor-gallery", scene.name, scene.name,
                                       scene.width, scene.height,
                                       [&] { return scene.build(engine); }};
            if (live)
                result |= gallery::RunX11(setup, nullptr);
            else if (shot)
                result |= gallery::RunX11(setup, path.c_str());
            else
                result |= gallery::RunHeadless(setup, path.c_str());
        }
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return result;
}
