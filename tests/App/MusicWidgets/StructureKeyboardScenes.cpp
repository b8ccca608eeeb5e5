// The gallery's structure outline and vertical keyboard scenes, each over a
// song of its own that the context releases after the window.
#include "GalleryScenes.h"

#include "Instrument.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIStructureView.h"
#include "UIVerticalKeyboard.h"

#include <vector>

namespace
{

UIElement* Group(UIGroupKind kind, float spacing)
{
    UIElement* group = new UIElement(kind, "group", 0, 0);
    group->SetMinimumViewDistance(spacing);
    return group;
}

SongFragment* AddFragment(SongFragment* parent, const char* name, int length)
{
    auto* child = new SongFragment();
    child->length = length;
    parent->AddChild(child);
    if (name != nullptr)
        child->SetName(name);
    return child;
}

// One chord fragment of a bar under each line, so lengths come from chords.
SongFragment* AddLine(SongFragment* part, int bars)
{
    SongFragment* line = AddFragment(part, nullptr, 0);
    for (int bar = 0; bar < bars; ++bar)
        AddFragment(line, nullptr, 1024)->chord.SetTo(short((bar * 5) % 12), bar % 2 == 1);
    return line;
}

} // namespace

// Song (C major, 120 BPM, 4/4): Verse with two lines (the second at 97.5
// BPM), Chorus in 3/4 with one line. One row per fragment; a click selects
// the row's fragment, a length change is applied and shown.
UIElement* StructureViewScene(MusicGalleryContext& context)
{
    auto* song = new Song();
    auto* selected = new SongFragment*(nullptr);
    context.cleanups.push_back(
        [song, selected]
        {
            delete selected;
            delete song;
        });
    SongFragment* root = song->TopFragment();
    root->RemoveChildFragments();
    root->SetName("Song");
    song->SetTitle("Song");
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    SongFragment* verse = AddFragment(root, "Verse", 0);
    AddLine(verse, 2);
    AddLine(verse, 2)->tempo = 97.5f;
    SongFragment* chorus = AddFragment(root, "Chorus", 0);
    chorus->signature = Signature(3, 4);
    chorus->chordRules = "Pop";
    AddLine(chorus, 3);
    song->MakeStructureDirty();
    song->Consolidate();

    UIElement* column = Group(VERTICAL, 0);
    std::vector<UIStructureView*> rows;
    root->ForEach(
        [&](SongFragment* f)
        {
            if (f->level > SongFragment::kLevelLine)
                return;
            auto* row = new UIStructureView(f, selected);
            row->on_click = [selected, column](SongFragment* fragment, UIStructureView*, bool)
            {
                *selected = fragment;
                column->Invalidate();
            };
            row->on_length_change = [row](SongFragment* fragment, int length)
            {
                fragment->length = length;
                row->LengthChanged();
            };
            column->AddElement(row);
            rows.push_back(row);
        });
    context.elements["structure.root"] = rows.front();
    context.elements["structure.part"] = rows[1];
    return column;
}

// A keyboard strip beside a piano roll of one track: eight notes rising
// over two bars, rows of 8 pixels from note 52.
UIElement* VerticalKeyboardScene(MusicGalleryContext& context)
{
    auto* song = new Song();
    context.cleanups.push_back([song] { delete song; });
    SongFragment* root = song->TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    AddLine(AddFragment(root, nullptr, 0), 4);
    song->MakeStructureDirty();
    song->Consolidate();
    Instrument instrument;
    instrument.kind = kInstrumentMIDI;
    auto* track = new Track(kTrackInstrument, 0, &instrument, song, false);
    song->AddTrack(track);
    auto* phrase = new PhraseInstance(nullptr);
    phrase->length = 2048;
    phrase->def.length = 2048;
    phrase->editingNotes.MakeEmpty(2048);
    for (int i = 0; i < 8; i++)
    {
        PhraseNoteEvent note(i * 256, 224, short(57 + i * 2), 90);
        note.flags |= kNoteAbsolute;
        phrase->def.noteList.AddEvent(note);
        note.renderedNote = short(57 + i * 2);
        phrase->editingNotes.AddEvent(note);
    }
    if (!track->AddPhrase(phrase, 0))
        delete phrase;
    track->InvalidatePhrases(0, 2048, false);
    song->RenderPhrases();

    UIElement* row = Group(HORIZONTAL, 0);
    auto* keyboard = new UIVerticalKeyboard(2);
    keyboard->SetSizeLimits(40, 40, 200, 200);
    auto* editor = new PhraseEditorElement2(nullptr, PE_SHOW_BARS | PE_BORDER | PE_FIT_WIDTH, 2);
    editor->SetPreferredWidth(360);
    editor->SetPreferredHeight(200);
    editor->SetStartEndTime(0, 2048);
    editor->AddTrack(track);
    // The editor shows the phrases it lists.
    for (int i = 0; i < track->CountPhrases(); i++)
        editor->AddPhrase(track->PhraseAt(i));
    editor->zoom_note_height = 8;
    editor->zoom_lowest_note = 52;
    editor->CalculateHighestLowestNote();
    keyboard->editor = editor;
    row->AddElement(keyboard);
    row->AddElement(editor);
    context.elements["keyboard"] = keyboard;
    context.elements["keyboard.editor"] = editor;
    return row;
}
