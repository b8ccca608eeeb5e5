// The renders and commands of the phrase editor (working notes with
// expression, no variations), rhythm-track conversions, and the conversion
// of phrase and envelope positions to positions relative to the song's
// lines and back, which the song runs around structure edits so that
// phrases move with the lines they belong to.
#include "Track.h"

#include "BasicChord.h"
#include "DisplayMetrics.h"
#include "ExpressionControllers.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"

#include <algorithm>

namespace
{
// Takes a track's phrases into and out of editing, renders them for the editor, and keeps
// positions as offsets from song lines. Both editing renders meet in RenderEditing, which holds
// the song lock, resets the track's note extremes and passes the phrases touched by dirtyStart and
// dirtyEnd to RenderPhraseForEditing. That function walks the song fragments under a phrase, so
// each stretch gets the chord and scale in force there. The position conversions work in pairs:
// the relative pass stores a line and an offset, the structure may then change, and the absolute
// pass uses up the stored line.
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
// Both bits have to be set; the test compares the masked flags with the whole mask, so one bit
// alone does not count.
constexpr uint32_t kNextPhraseFlags = kPDefGenerated | kPDefNeedsNextPhrase;
// Both extremes start from this value, so a range without phrases leaves them at 255.
constexpr int16_t kUnsetExtreme = 255;
// Height of a track that stops being a rhythm track.
constexpr int kPlainTrackHeight = 200;
const char* const kExpressionName = "Expression";

// Packs four characters into one parameter key, first character in the top byte: 'X', 'n', 'o',
// 't' gives 0x586E6F74.
constexpr uint32_t Key(char a, char b, char c, char d)
{
    // The cast through uint8_t comes first because a negative char would otherwise sign-extend
    // over the other bytes.
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

bool NoEditingRenders(TrackType type)
{
    return type == kTrackAudio || type == kTrackFolder;
}

// The editor's chord: the fragment's chord in force without any voicing (a
// guitar-voiced track takes its fingered notes), neither the override nor the
// phrase's own chord and scale. The scale is
// copied into storage, so nothing shared is handed on.
void EditingChordAndScale(const Track& track, SongFragment* fragment, BasicChord& chord,
                          Scale& storage)
{
    BasicChord* inForce = fragment->FindChord(kUsage);
    // Without a chord in force, chord keeps what the caller passed in, which on later fragments of
    // a phrase is the chord of the fragment before.
    if (inForce != nullptr)
        chord = *inForce;
    Scale* scale = fragment->FindScale(kUsage);
    storage = scale != nullptr ? *scale : *SongFragment::FallbackScale();
    // The fragment's chord keeps the fingering it finds, so the next edit
    // does not search again; the copy gets its notes.
    if (inForce != nullptr && track.UsesGuitarVoicing())
        inForce->LocateGuitarChord(&storage, &chord);
    // Has to follow the assignment, which may bring the shared chord's voicing along; only the
    // caller's copy is cleared.
    chord.SetUniversalVoicing(PString(""));
}

// The line holding a tick, for relative positions: ticks before the song
// use the first line, ticks at or after its length the last one.
SongFragment* LineForTime(Song* song, int time)
{
    const SongFragment* top = song->TopFragment();
    if (top == nullptr)
        return nullptr;
    if (time < 0)
        time = 0;
    // Ends are exclusive: in a song of 4096 ticks, tick 5000 becomes 4095, which still lies in the
    // last line.
    if (time >= top->length)
        time = top->length - 1;
    return song->LocateFragmentByTimeNoConsolidate(time, SongFragment::kLevelLine);
}

// Asks the current tree whether it still holds this pointer. Callers do this before they read a
// position or an end from the line, which may have been deleted.
bool InStructure(Song* song, SongFragment* line)
{
    SongFragment* top = song->TopFragment();
    return top != nullptr && top->FindFragment(line) == line;
}

// Only the first row's envelope takes part in the conversions. The result points into the
// controller's rows, so it lasts only as long as they stay unchanged.
MIDICCCurve* FirstEnvelope(PhraseController* envelope)
{
    if (envelope == nullptr || envelope->rows.CountItems() == 0)
        return nullptr;
    return &envelope->rows.ItemAt(0).envelope;
}
} // namespace

// ---- Editing life cycle ----

void Track::StartEditing()
{
    if (NoEditingRenders(trackType))
        return;
    // Besides rendering, this deletes the track's variations other than the one named Expression,
    // and it does so before the phrases enter editing.
    if (trackType == kTrackGuitar && guitarNotes)
        RenderWithVariations(false);
    for (int i = 0; i < phrases.CountItems(); ++i)
        phrases.ItemAt(i)->StartEditing();
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::ApplyEditing(bool keepPosition)
{
    // A guitar track writes its edits back only while guitarNotes is set; otherwise neither the
    // phrases nor their display state change.
    if (NoEditingRenders(trackType) || (trackType == kTrackGuitar && !guitarNotes))
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
        phrases.ItemAt(i)->ApplyEditing(keepPosition);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::RenderWithVariations(bool force)
{
    if (NoEditingRenders(trackType))
        return;
    // Without the lock the method returns before anything changes, so the variations are still
    // there for another try.
    SongLockHolder lock(song);
    if (!lock.Held())
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
        phrases.ItemAt(i)->RenderWithVariations(force);
    InvalidatePhrases(0, kWholeTrackEnd, true);
    // Follows the loop because the phrase renders may still read the variations deleted here.
    RemoveAllVariationsExceptExpression();
    variationsChanged = true;
}

void Track::RemoveAllVariationsExceptExpression()
{
    // Runs backwards, so that removing entry i does not shift the entries still to be visited.
    for (int i = variations.CountItems() - 1; i >= 0; --i)
    {
        PhraseController* variation = variations.ItemAt(i);
        // A null entry fails this test and is removed too; deleting null does nothing.
        if (variation != nullptr && variation->Name() == kExpressionName)
            continue;
        variations.RemoveItem(i);
        delete variation;
    }
    variationsChanged = true;
}

void Track::RemoveAllVariations()
{
    // The list holds bare pointers, so the objects are deleted before it is emptied. The
    // Expression variation goes as well.
    for (int i = 0; i < variations.CountItems(); ++i)
        delete variations.ItemAt(i);
    variations.MakeEmpty();
    variationsChanged = true;
}

void Track::RemoveAllMIDIControllers()
{
    if (curves != nullptr)
        curves->MakeEmpty();
}

// ---- Editing renders ----

namespace
{
// Whether the editing render redoes a phrase: the dirty range starts or
// ends inside it, or holds it whole.
bool EditingRenderTouches(const Track& track, int64_t position, int64_t end)
{
    const int64_t start = track.dirtyStart;
    const int64_t stop = track.dirtyEnd;
    // For a phrase at 1024 to 2048, a dirty range of 1500 to 1600 starts inside and one of 0 to
    // 4096 holds it whole. A range ending exactly at 1024 also counts, one starting at 2048 does
    // not.
    return (start >= position && start < end) || (stop >= position && stop < end) ||
           (position >= start && end <= stop);
}

// Takes the index, not the phrase, because the search for the following phrase goes on from there.
// The list must be sorted by position, which RenderEditing sees to.
void RenderPhraseForEditing(Track& track, int index, bool generate)
{
    PhraseInstance* phrase = track.phrases.ItemAt(index);
    Song* song = track.GetSong();
    SongFragment* fragment = song->LocateFragmentByTime(phrase->position, -1);
    // A phrase may begin before the song, where no fragment lies; it then starts with the fragment
    // at tick 0.
    if (fragment == nullptr && phrase->position < 0)
        fragment = song->LocateFragmentByTime(0, -1);
    if (fragment == nullptr)
        return;

    const int position = phrase->position;
    const int64_t phraseEnd = static_cast<int64_t>(position) + phrase->Length();

    if (generate)
    {
        // The next phrase's current notes, as they are: it is not rendered.
        int nextNote = 0;
        int nextFlags = 0;
        int nextValue = 0;
        int nextSteps = 0;
        if ((phrase->def.flags & kNextPhraseFlags) == kNextPhraseFlags)
        {
            for (int i = index + 1; i < track.phrases.CountItems(); ++i)
            {
                PhraseInstance* next = track.phrases.ItemAt(i);
                // Overlapping phrases are passed over: after a phrase from 0 to 1024, one at 512
                // is skipped and one at 1024 is taken.
                if (next->position < phraseEnd)
                    continue;
                // Stands when the next phrase has no rendered notes; the other three values then
                // stay 0.
                nextNote = 60;
                if (next->renderedNotes.CountEvents() > 0)
                {
                    const PhraseNoteEvent& first = next->renderedNotes.EventAt(0);
                    nextNote = first.renderedNote;
                    nextFlags = static_cast<int>(first.flags);
                    nextValue = first.noteValue;
                    nextSteps = first.scaleSteps;
                }
                break;
            }
        }
        // Comes before the next-note values, which are added to the same parameter set.
        track.PrepareGenerationParameters(fragment, nullptr, phrase);
        // Still 0 when the flags do not ask for a next phrase or none follows; the generator then
        // gets none of the four keys.
        if (nextNote > 0)
        {
            controller_parameters& params = track.generationParameters;
            params.AddInt32(Key('X', 'n', 'o', 't'), nextNote);
            params.AddInt32(Key('X', 'f', 'l', 'g'), nextFlags);
            params.AddInt32(Key('X', 'i', 'd', 'x'), nextValue);
            params.AddInt32(Key('X', 'o', 'f', 's'), nextSteps);
        }
        phrase->GenerateForEditing(&track.generationParameters);
    }

    BasicChord chord;
    Scale scale;
    EditingChordAndScale(track, fragment, chord, scale);
    // One render per fragment, in ticks relative to the phrase: a phrase from 0 to 1536 over
    // fragments of 1024 renders 0 with length 1024, then 1024 with length 512.
    while (fragment != nullptr)
    {
        const int64_t fragmentEnd = fragment->EndTick();
        const int start = std::max(position, fragment->position);
        const int end = static_cast<int>(std::min(phraseEnd, fragmentEnd));
        phrase->RenderV2(start - position, end - start, &chord, &scale, true, true, true);
        phrase->ApplyExpression(true);
        // A fragment without length would lead back to the same tick and keep the loop running.
        if (fragmentEnd >= phraseEnd || fragment->length <= 0)
            break;
        fragment = song->LocateFragmentByTime(static_cast<int>(fragmentEnd), -1);
        if (fragment != nullptr)
            EditingChordAndScale(track, fragment, chord, scale);
    }
}

void RenderEditing(Track& track, int from, int to, bool generate)
{
    if (NoEditingRenders(track.GetTrackType()) || track.GetSong() == nullptr)
        return;
    SongLockHolder lock(track.GetSong());
    if (!lock.Held())
        return;
    track.lowestRenderedNote = kUnsetExtreme;
    track.highestRenderedNote = kUnsetExtreme;
    // The early break below and the search for the next phrase both rely on this order.
    track.SortPhrases(true);

    for (int i = 0; i < track.phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = track.phrases.ItemAt(i);
        if (phrase->position >= to)
            break;
        const int64_t end = static_cast<int64_t>(phrase->position) + phrase->Length();
        if (end < from)
            continue;
        if (EditingRenderTouches(track, phrase->position, end))
            RenderPhraseForEditing(track, i, generate);
        // Also asked of phrases that were not rendered again, since the reset above dropped their
        // share of the extremes.
        phrase->GetLowestAndHighestNote(true, &track.lowestRenderedNote,
                                        &track.highestRenderedNote);
    }
}
} // namespace

// Leaves generation out: the existing definitions are only rendered again with the current chords
// and scales.
void Track::RenderEditingDefsOnly(int from, int to)
{
    RenderEditing(*this, from, to, false);
}

void Track::RenderForEditing(int from, int to, bool skipGeneration)
{
    RenderEditing(*this, from, to, !skipGeneration);
}

// ---- Rhythm tracks ----

void Track::ConvertToRhythmTrack()
{
    // The rendered notes become the new definitions below, so they have to be up to date first.
    RenderPhrasesV5();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        phrase->renderedNotes.ConvertToRhythm();
        // Overlaps are settled before the list is copied, so definition and rendering hold the
        // same notes.
        phrase->renderedNotes.CheckOverlappingNotesAndSetLengths2();
        phrase->def.noteList = phrase->renderedNotes;
        const PhraseController* generator = phrase->def.controller;
        // The notes are fixed now, so the flags that mark a phrase as generated go; a generator
        // with PCF_REST keeps them.
        if (generator == nullptr || (generator->flags & PCF_REST) == 0)
            phrase->def.flags = 0;
    }
    trackType = kTrackRhythm;
    RemoveAllVariations();
    RemoveAllMIDIControllers();
    height = GetRhythmTrackHeight();
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::ConvertFromRhythmTrack()
{
    if (trackType != kTrackRhythm)
        return;
    trackType = kTrackInstrument;
    height = kPlainTrackHeight;
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        PhraseController* variation = variations.ItemAt(i);
        // An Expression variation that is already there is kept, so no second one is added.
        if (variation != nullptr && variation->Name() == kExpressionName)
            return;
    }
    if (PhraseController* expression = CreateExpressionController())
    {
        variations.AddItem(expression);
        variationsChanged = true;
    }
}

int Track::GetRhythmTrackHeight()
{
    return static_cast<int>(DisplayMetrics::Unit(1.3f));
}

// ---- Positions relative to the structure's lines ----

void Track::ConvertEnvelopeToRelativePositions(PhraseController* envelope)
{
    MIDICCCurve* curve = FirstEnvelope(envelope);
    if (curve == nullptr || song == nullptr)
        return;
    TArray<CurvePoint>& points = curve->Points();
    for (int i = 0; i < points.CountItems(); ++i)
    {
        CurvePoint& point = points.ItemAt(i);
        SongFragment* line = LineForTime(song, point.time);
        point.fragmentReference = line;
        // A point at tick 1300 in a line starting at 1024 gets 276. Without a line the offset is 0
        // and the null reference leaves the point's time alone later.
        point.relativeTime = line != nullptr ? point.time - line->position : 0;
    }
}

void Track::ConvertEnvelopeToAbsolutePositions(PhraseController* envelope)
{
    MIDICCCurve* curve = FirstEnvelope(envelope);
    if (curve == nullptr || song == nullptr)
        return;
    TArray<CurvePoint>& points = curve->Points();
    int i = 0;
    while (i < points.CountItems())
    {
        CurvePoint& point = points.ItemAt(i);
        auto* line = static_cast<SongFragment*>(point.fragmentReference);
        // Used once: a later conversion must not meet a line deleted since.
        point.fragmentReference = nullptr;
        bool remove = false;
        if (line != nullptr)
        {
            if (!InStructure(song, line))
                remove = true;
            else
            {
                const int64_t time = static_cast<int64_t>(line->position) + point.relativeTime;
                point.time = static_cast<int>(time);
                // If the line has moved to 2048, offset 276 gives 2324; a line shortened to end at
                // 2304 no longer reaches that far and loses the point.
                remove = time >= line->EndTick();
            }
        }
        // i moves on only when the point stays, because a removal brings the next point to the
        // same index.
        if (remove)
            curve->RemovePoint(i, true, true);
        else
            ++i;
    }
    // Lines may have changed places, so the new times need not be in order any more.
    curve->SortControlPointsAfterMove_Obsolete(0);
}

void Track::ConvertEnvelopeToRelativePositions()
{
    if (localEnvelope)
        ConvertEnvelopeToRelativePositions(&phraseEnvelope);
    if (song != nullptr)
        ConvertEnvelopeToRelativePositions(&song->globalEnvelope);
}

void Track::ConvertEnvelopeToAbsolutePositions()
{
    if (localEnvelope)
        ConvertEnvelopeToAbsolutePositions(&phraseEnvelope);
    // When several tracks convert in turn, the later ones find the references already null and
    // leave the global envelope's times as they are.
    if (song != nullptr)
        ConvertEnvelopeToAbsolutePositions(&song->globalEnvelope);
}

void Track::ConvertPhrasesToRelativePositions()
{
    ConvertEnvelopeToRelativePositions();
    if (song == nullptr)
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        SongFragment* line = LineForTime(song, phrase->position);
        phrase->fragmentReference = line;
        // Uses the unclamped position: a phrase at -100 before a line at 0 stores -100 and returns
        // there.
        phrase->relativePosition = line != nullptr ? phrase->position - line->position : 0;
    }
}

void Track::ConvertPhrasesToAbsolutePositions()
{
    ConvertEnvelopeToAbsolutePositions();
    if (song == nullptr)
        return;
    // Phrases are collected first, because removing them inside the loop would shift the list
    // under its index.
    TList<PhraseInstance*> removed;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        auto* line = static_cast<SongFragment*>(phrase->fragmentReference);
        if (line == nullptr)
            continue;
        // Used once: the reference also serves phrase duplication, and a
        // later conversion must not meet a line deleted since.
        phrase->fragmentReference = nullptr;
        if (!InStructure(song, line))
        {
            removed.AddItem(phrase);
            continue;
        }
        const int64_t position = static_cast<int64_t>(line->position) + phrase->relativePosition;
        phrase->position = static_cast<int>(position);
        if (position >= line->EndTick())
            removed.AddItem(phrase);
    }
    // Linked copies and ghost tracks take over what a removed phrase held.
    for (int i = 0; i < removed.CountItems(); ++i)
        RemovePhrase(removed.ItemAt(i), true, false);
    if (removed.CountItems() > 0)
        song->MakeStructureDirty();
    // Runs after the removals, so the consistency check sees the final list and positions, and
    // what was rendered at the old places is dropped.
    phraseListChanged = true;
    CheckPhraseConsistency();
    ClearRenderedState();
}
