// Note preview: scrubbing the time pointer plays the notes it passes, and
// the edit loops play the notes they drag. Everything goes through the audio
// engine front of the editor object that owns the element's window; the
// element keeps no preview state. Window thread.
#include "PhraseEditorElement2.h"

#include "AudioEngine.h"
#include "CantivoEditor.h"
#include "NoteRendering.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <climits>

namespace
{
// Sounds notes either from a span of ticks the pointer has crossed or from a list of notes being
// dragged. Both paths find the engine, ask the owner's callback for instrument, channel and tempo,
// render each note to a pitch against a private copy of a chord, and queue it with
// AddNotePreviewExt. The span path goes through the tracks, or through the element's own phrases
// when there are no tracks, and hands each phrase in reach to PreviewNotesBetween_Internal. A
// missing engine, callback or instrument ends a preview quietly.
struct PreviewVoice
{
    Instrument* instrument = nullptr;
    int channel = 0;
    float tempo = 120.0f;
};

// Asks the owner's callback; false when it is missing or names no instrument.
bool AskInstrument(PhraseEditorElement2& element, PreviewVoice& voice)
{
    // Reset before the early return, so a failed ask never leaves the instrument of an earlier one
    // in a voice that is used again.
    voice = PreviewVoice{};
    if (!element.preview_instrument_callback)
        return false;
    element.preview_instrument_callback(voice.instrument, voice.channel, voice.tempo);
    return voice.instrument != nullptr;
}

RTAudioEngine* EngineOf(PhraseEditorElement2& element)
{
    CantivoEditor* object = CantivoEditor::FromWindow(element.ParentWindow());
    return object != nullptr ? object->AudioEngine() : nullptr;
}

uint8_t VelocityOf(const PhraseNoteEvent& note)
{
    // Clamped before narrowing, because a uint8_t wraps: 300 would become 44.
    return uint8_t(std::clamp(GuessVelocityFromLevel(note.velocityLevel), 0, 127));
}
} // namespace

void PhraseEditorElement2::InitializeNotePreview()
{
    RTAudioEngine* engine = EngineOf(*this);
    PreviewVoice voice;
    if (engine == nullptr || !AskInstrument(*this, voice))
        return;
    engine->MutePreviewExt(voice.instrument, voice.channel);
    engine->StartNotePreviewExt(voice.instrument, voice.channel);
}

void PhraseEditorElement2::PreviewNotesBetween(int from, int to)
{
    // Ordering the ends lets a scrub to the left work like one to the right. Equal ends span no
    // ticks, so nothing can be passed.
    const int lo = std::min(from, to), hi = std::max(from, to);
    if (lo == hi || EngineOf(*this) == nullptr)
        return;
    if (track_list.CountItems() == 0)
    {
        for (int i = 0; i < phrase_list.CountItems(); i++)
        {
            PhraseInstance* phrase = phrase_list.ItemAt(i);
            if (phrase == nullptr)
                continue;
            // Leaving at the first phrase beyond hi relies on the list being ordered by position.
            if (phrase->Position() > hi)
                break;
            // The sum is widened because position plus length can exceed an int. The test is
            // generous at the edges, so a phrase that merely touches the span gets through; its
            // notes are then filtered one by one.
            if ((long long)phrase->Position() + phrase->Length() >= lo)
                PreviewNotesBetween_Internal(lo, hi, phrase, &current_chord, &current_scale);
        }
        return;
    }
    SongFragment* fragment = nullptr;
    for (int t = 0; t < track_list.CountItems(); t++)
    {
        Track* track = track_list.ItemAt(t);
        if (track == nullptr)
            continue;
        // Phrases are walked under the song's lock; a song another thread
        // owns is skipped, as drawing does.
        if (!track->Lock())
            continue;
        Song* song = track->GetSong();
        if (fragment == nullptr && song != nullptr)
            fragment = song->LocateNearestFragmentByTime(hi, 3).first;
        // The element's current chord and scale are the fallback. The fragment's chord and scale
        // replace them independently, so a fragment with a chord but no scale is still used for
        // its chord.
        BasicChord* chord = &current_chord;
        Scale* scale = &current_scale;
        if (fragment != nullptr)
        {
            BasicChord* c = fragment->FindChord(SongFragment::kMasterTrackDefault);
            Scale* s = fragment->FindScale(SongFragment::kMasterTrackDefault);
            if (c != nullptr)
                chord = c;
            if (s != nullptr)
                scale = s;
        }
        for (int i = 0; i < track->CountPhrases(); i++)
        {
            PhraseInstance* phrase = track->PhraseAt(i);
            if (phrase == nullptr)
                continue;
            if (phrase->Position() > hi)
                break;
            if ((long long)phrase->Position() + phrase->Length() >= lo)
                PreviewNotesBetween_Internal(lo, hi, phrase, chord, scale);
        }
        // The phrase loop is left only by break or by running out, so each successful Lock reaches
        // this line. A return added inside the loop would leave the song locked.
        track->Unlock();
    }
}

// Plays the notes of one phrase whose absolute start lies in the half-open span from lo up to but
// not including hi. Successive spans that share an edge therefore play a note on that edge once:
// with 0 to 256 and then 256 to 512, a note at 256 sounds only in the second. A null chord is
// tolerated, a null scale is not.
void PhraseEditorElement2::PreviewNotesBetween_Internal(int from, int to, PhraseInstance* phrase,
                                                        BasicChord* chord, Scale* scale)
{
    RTAudioEngine* engine = EngineOf(*this);
    PhraseNoteList* list = phrase != nullptr ? GetNoteList(phrase) : nullptr;
    if (engine == nullptr || list == nullptr || list->CountEvents() == 0 || scale == nullptr)
        return;
    const int lo = std::min(from, to), hi = std::max(from, to);
    // Notes render against the chord's sounding notes: the element's own
    // chord is never rendered, so a copy is, as the engine does.
    BasicChord rendered = chord != nullptr ? *chord : BasicChord("tmp");
    rendered.RenderNotes(scale);
    for (int i = 0; i < list->CountEvents(); i++)
    {
        PhraseNoteEvent& note = list->EventAt(i);
        // Note starts are relative to the phrase, while the span is in absolute ticks.
        const long long at = (long long)phrase->Position() + note.start;
        if (at < lo)
            continue;
        // Breaking here needs the events sorted by start; with unsorted events, later notes inside
        // the span would be missed.
        if (at >= hi)
            break;
        const short pitch = PhraseInstance::RenderSingleEventV2(
            &note, &rendered, scale, true, false, TransposeMode(phrase->transposeMode),
            phrase->transposition, false);
        // Must come before the cast to uint8_t below, where -1 would turn into 255.
        if (pitch < 0 || pitch > 127)
            continue;
        // The voice is asked for only when a note is about to sound, and again for each one. A
        // refusal ends the whole phrase, not just this note.
        PreviewVoice voice;
        if (!AskInstrument(*this, voice))
            return;
        engine->AddNotePreviewExt(voice.tempo, voice.instrument, voice.channel, -1, note.length,
                                  uint8_t(pitch), VelocityOf(note), 0xFFFFFFFFu);
    }
}

void PhraseEditorElement2::PreviewDraggedNotes(PhraseInstance* const* phrases,
                                               PhraseNoteEvent* const* notes, int count, bool move)
{
    // A preview needs edit mode 2, the general switch and bit 8 of the option mask, all together.
    if (edit_mode != 2 || app_enable_note_phrase_preview == 0 || !(app_note_preview_option & 8) ||
        count <= 0)
        return;
    CantivoEditor* object = CantivoEditor::FromWindow(ParentWindow());
    RTAudioEngine* engine = object != nullptr ? object->AudioEngine() : nullptr;
    if (engine == nullptr)
        return;
    if (renderer_handler != nullptr)
    {
        // While the song's own player is running, dragged notes stay silent. With no handler or no
        // player found, the preview goes ahead.
        RTSongRenderer* player =
            renderer_handler->FindSongRendererByCookie(object->SongPlayerKey());
        if (player != nullptr && player->playing.load())
            return;
    }
    PreviewVoice voice;
    if (!AskInstrument(*this, voice))
        return;
    // Done once per call, ahead of the loop, so the mute cannot hit notes this call adds.
    engine->MutePreviewExt(voice.instrument, voice.channel);
    engine->StartNotePreviewExt(voice.instrument, voice.channel);
    BasicChord rendered = current_chord;
    rendered.RenderNotes(&current_scale);
    // If each pair has a null in it this stays at LLONG_MAX, but the next loop skips the same
    // pairs, so it is never subtracted.
    long long earliest = LLONG_MAX;
    for (int i = 0; i < count; i++)
        if (phrases[i] != nullptr && notes[i] != nullptr)
            earliest = std::min(earliest, (long long)phrases[i]->Position() + notes[i]->start);
    for (int i = 0; i < count; i++)
    {
        if (phrases[i] == nullptr || notes[i] == nullptr)
            continue;
        PhraseInstance* phrase = phrases[i];
        const short pitch = PhraseInstance::RenderSingleEventV2(
            notes[i], &rendered, &current_scale, true, false,
            TransposeMode(phrase->transposeMode), phrase->transposition, false);
        if (pitch < 0 || pitch > 127)
            continue;
        // A move keeps the rhythm of the dragged notes, measured from the earliest: notes at 512
        // and 640 get delays 0 and 128. Other edits give each note delay 0, so they sound
        // together. The earliest note counts even if its own pitch is out of range and skipped.
        const int delay =
            move
                ? int(std::min<long long>(INT_MAX, phrase->Position() + notes[i]->start - earliest))
                : 0;
        engine->AddNotePreviewExt(voice.tempo, voice.instrument, voice.channel, delay,
                                  notes[i]->length, uint8_t(pitch), VelocityOf(*notes[i]),
                                  0xFFFFFFFFu);
    }
}
