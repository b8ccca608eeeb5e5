/*
 * Moves a track's phrases between absolute pitches and notes expressed against the song's chords
 * and scales, and also splits, joins, unpacks and clones phrases, swaps the drum map and saves the
 * mute state. The relative conversions first set note offsets, then go through ConvertNotes, which
 * renders each note to a pitch and re-expresses that pitch against the song fragment found under
 * it. One variant first writes chords analysed from the phrase into the song's structure, so that
 * the notes are then read against those chords. Edits that remove a phrase from the track can
 * delete it, so positions, modes and notes are read beforehand.
 */
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <new>

// While this is false, SetDrumMap replaces the map and leaves the notes of existing phrases as
// they are.
bool track_convert_phrases_for_drummap_change = false;

namespace
{

// Flags a note keeps through a conversion: the user's selection and lock.
constexpr NoteFlag kKeptThroughConversion = kNoteSelected | kNoteLocked;

// One absolute note is enough to make a whole list count as absolute; an empty list does not.
// JoinPhrases uses this to decide whether the joined phrase may become relative again.
bool HasAbsoluteNote(const PhraseNoteList& list)
{
    for (const PhraseNoteEvent& note : list.events)
    {
        if ((note.flags & kNoteAbsolute) != 0)
            return true;
    }
    return false;
}

signed char ClampToChar(int value)
{
    return static_cast<signed char>(std::clamp(value, -128, 127));
}

// The range is half-open: a fragment at 1024 with length 512 holds 1024 to 1535, and 1536 belongs
// to the next one. The end is summed in 64 bits so that a fragment near the largest tick does not
// overflow.
bool Holds(const SongFragment* fragment, int64_t time)
{
    return fragment != nullptr && fragment->position <= time &&
           time < static_cast<int64_t>(fragment->position) + fragment->length;
}

// Re-expresses the definition notes of phrase against the chord and scale of
// the fragment under each. Stops at the first fragment without chord; the
// transposition is reset only when every note was reached.
void ConvertNotes(Track* track, RelativeMode mode, PhraseInstance* phrase, bool nearestFragment,
                  bool foldOctaves)
{
    Song* song = track->GetSong();
    if (song == nullptr)
        return;
    SongFragment* fragment = nullptr;
    for (PhraseNoteEvent& note : phrase->def.noteList.events)
    {
        // Song time of the note with its start offset taken out: start 260 with offset 4 in a
        // phrase at 1024 gives 1280, so a slightly late note is still matched to the fragment its
        // beat lies in.
        const int64_t time = static_cast<int64_t>(note.start) + phrase->position - note.startOffset;
        // Consecutive notes mostly fall in the same fragment, so the last one found is kept and
        // the song is searched only when a note lies outside it.
        if (!Holds(fragment, time))
        {
            const int tick = static_cast<int>(std::clamp<int64_t>(time, INT_MIN, INT_MAX));
            fragment = song->LocateFragmentByTime(tick, -1);
            if (fragment == nullptr && nearestFragment)
                fragment = song->LocateNearestFragmentByTime(tick, -1).first;
            // A note with no fragment under it is skipped unchanged and the loop goes on, unlike a
            // missing chord below, which ends the conversion.
            if (fragment == nullptr)
                continue;
        }
        BasicChord* chord = fragment->FindChord(SongFragment::kMasterTrackDefault);
        // The fallback chord stands for "no chord anywhere above".
        if (chord == nullptr || chord == SongFragment::FallbackChord())
            return;
        Scale* scale = fragment->FindScale(SongFragment::kMasterTrackDefault);
        // A guitar track's voicing goes into this local copy; the fragment's own chord is shared
        // by other notes and must not be overwritten.
        BasicChord work(*chord);
        if (track->UsesGuitarVoicing())
            chord->LocateGuitarChord(scale, &work);
        // The pitch is rendered with the phrase's transposition included, which is why that
        // transposition is set to zero at the end; kept, it would be applied a second time.
        const short pitch = PhraseInstance::RenderSingleEventV2(&note, &work, scale, true, false,
                                                                phrase->GetTransposeMode(),
                                                                phrase->Transpose(), true);
        note.renderedNote = pitch;
        note.originalNote = pitch;
        NoteFlag flags = 0;
        PhraseInstance::ConvertToRelativeNoteV2(mode, pitch, scale, &work, &flags, &note.noteValue,
                                                &note.scaleSteps, &note.semitoneOffset,
                                                &note.octave);
        // The old flags are replaced, not merged: apart from selection and lock, whatever the note
        // carried, kNoteAbsolute included, survives only if the conversion sets it again.
        note.flags = flags | (note.flags & kKeptThroughConversion) | kNoteOriginalKept;
        if (foldOctaves && scale != nullptr)
        {
            // Folds octave and steps into a single scale-step number: value 2, octave 1 and 1
            // extra step in a seven-note scale become 2 + 7 + 1 = 10. The other two fields are
            // then cleared so they do not count twice.
            note.noteValue =
                ClampToChar(note.noteValue + note.octave * scale->noteCount + note.scaleSteps);
            note.octave = 0;
            note.scaleSteps = 0;
        }
    }
    phrase->SetTranspose(0, kTransposeSorted, true);
}

} // namespace

void PostProcessAbsolutePhrase(PhraseInstance* phrase, bool convertTempo, bool adjustPositions)
{
    if (phrase == nullptr)
        return;
    if (convertTempo)
        phrase->PostProcessAbsolutePhrase_ConvertBPM();
    if (adjustPositions)
        phrase->PostProcessAbsolutePhrase_AdjustNotePositions();
}

// Generated phrases are left untouched. The offsets are set first because ConvertNotes subtracts
// them when it looks for the fragment under a note.
void Track::ConvertPhraseToRelative(RelativeMode mode, PhraseInstance* phrase)
{
    if (phrase == nullptr || (phrase->def.flags & kPDefGenerated) != 0)
        return;
    phrase->PostProcessAbsolutePhrase_SetOffsets();
    ConvertNotes(this, mode, phrase, false, false);
}

void Track::ConvertPhraseToScaleRelativeAndApplyOctaveOffset(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return;
    phrase->PostProcessAbsolutePhrase_SetOffsets();
    ConvertNotes(this, kRelativeScale, phrase, true, true);
}

// Returns 0 once the chords are written and the phrase converted, and -1 on missing input or when
// the phrase was lost while the structure changed. After -1 the caller must not assume that the
// phrase still exists.
int Track::ConvertPhraseToRelativeAndReplaceMasterTrackChords(RelativeMode mode,
                                                              PhraseInstance* phrase, short option,
                                                              ChordDB* db)
{
    Song* owner = GetSong();
    if (phrase == nullptr || db == nullptr || owner == nullptr)
        return -1;
    // Asked before the structure changes: only a phrase that was on the track can be dropped from
    // it, so the check further down must not reject one that never was.
    const bool onTrack = HasPhrase(phrase);
    const int position = phrase->position;
    SongFragment* nearest = owner->LocateNearestFragmentByTime(position, -1).first;
    const Signature inForce = nearest != nullptr
                                  ? nearest->FindSignature(SongFragment::kMasterTrackDefault)
                                  : Signature(4, 4);
    int numerator = inForce.numerator;
    int denominator = inForce.denominator;
    int beat = 256;
    // This call also replaces an unusable signature with 4/4, so the Signature must be built after
    // it. In 4/4 a phrase at 1300 lies in beat index 5, which gives a pickup of 1.
    const int pickup = BeatInBarForSignature(position, &numerator, &denominator, &beat);
    const Signature signature(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));

    TObjectList<BasicChord*> chords;
    phrase->AnalyzeAbsolutePhraseForChordsAndFragment(signature, pickup, db, &chords, true, option);

    // The analysis counts chord positions from the beat the phrase starts
    // in. A fixed quarter-note grid would place the chords of eighth-note
    // bars up to an eighth early, and of half-note bars a quarter late.
    const int origin = position - (position & (beat - 1));
    // Positions are held relative while fragments are overwritten and turned back to absolute ones
    // afterwards, so both calls must enclose the whole loop.
    owner->ConvertPhrasesToRelativePositions();
    for (BasicChord* chord : chords)
    {
        // The shift of a first chord that starts late can leave it without
        // length; such a chord has no place in the structure.
        if (chord == nullptr || chord->length <= 0)
            continue;
        auto* fragment = new (std::nothrow) SongFragment();
        if (fragment == nullptr)
            break;
        fragment->level = SongFragment::kLevelChord;
        fragment->song = owner;
        fragment->SetName("");
        fragment->chord = *chord;
        fragment->length = chord->length;
        // A phrase at 1300 in 4/4 has origin 1280, so a chord at 512 lands on tick 1792. The
        // 64-bit sum lets the range check below see an overflow.
        const int64_t tick = static_cast<int64_t>(chord->position) + origin;
        if (tick < INT_MIN || tick > INT_MAX ||
            !owner->OverwriteFragmentAt(static_cast<int>(tick), fragment))
            delete fragment;
    }
    owner->MakeStructureDirty();
    owner->ConvertPhrasesToAbsolutePositions();
    // Converting back drops phrases whose line went or that now lie past its
    // end; such a phrase is deleted and cannot be converted.
    if (onTrack && !HasPhrase(phrase))
        return -1;
    // Runs last, so that the notes are expressed against the chords just written and not against
    // the ones they replaced.
    ConvertPhraseToRelative(mode, phrase);
    return 0;
}

// Returns the zero-based beat within the bar and writes the signature actually used back through
// the pointers. Null pointers are accepted and count as 4; a numerator outside 1 to 16 or an
// unlisted denominator turns the whole signature into 4/4.
int Track::BeatInBarForSignature(int tick, int* numerator, int* denominator, int* beatLength)
{
    int num = numerator != nullptr ? *numerator : 4;
    int den = denominator != nullptr ? *denominator : 4;
    const bool denominatorOk = den == 1 || den == 2 || den == 4 || den == 8 || den == 16;
    if (num < 1 || num > 16 || !denominatorOk)
    {
        num = 4;
        den = 4;
    }
    // A whole note is 1024 ticks, so a quarter is 256 and an eighth 128. The accepted denominators
    // keep this a power of two, which the caller's bit mask for the origin relies on.
    const int beat = 1024 / den;
    if (numerator != nullptr)
        *numerator = num;
    if (denominator != nullptr)
        *denominator = den;
    if (beatLength != nullptr)
        *beatLength = beat;
    // Floor division: a phrase before the song's start still lands in a bar.
    int64_t index = tick / beat;
    if (tick % beat != 0 && tick < 0)
        index--;
    // The remainder of a negative index is negative, hence the second step: tick -100 in 4/4 has
    // index -1, and (-1 + 4) % 4 gives beat 3, the last of the bar before.
    return static_cast<int>(((index % num) + num) % num);
}

PhraseInstance* Track::SplitPhraseHorizontally(PhraseInstance* phrase, short pitch)
{
    if (phrase == nullptr || !HasPhrase(phrase) || (phrase->def.flags & kPDefRouting) != 0)
        return nullptr;
    // Read now because the phrase may be removed below, when the split leaves it without notes.
    // Callers must likewise not rely on the phrase they passed in after this returns.
    const int position = phrase->position;
    PhraseInstance* upper = phrase->SplitPhraseHorizontally(pitch);
    if (phrase->def.noteList.IsEmpty())
        RemovePhrase(phrase, true, true);
    if (upper != nullptr && !AddPhrase(upper, position))
    {
        delete upper;
        upper = nullptr;
    }
    InvalidatePhrases(0, kWholeTrackEnd, true);
    return upper;
}

// Returns the new phrase, owned by the track, or null when fewer than two distinct phrases of this
// track are listed. The list passed in is not changed, so its pointers to joined phrases are stale
// afterwards.
PhraseInstance* Track::JoinPhrases(TList<PhraseInstance*>& list)
{
    // Only phrases of this track, each once: the track deletes them below.
    TList<PhraseInstance*> joined;
    for (int i = 0; i < list.CountItems(); i++)
    {
        PhraseInstance* phrase = list.ItemAt(i);
        if (phrase != nullptr && HasPhrase(phrase) && !joined.HasItem(phrase))
            joined.AddItem(phrase);
    }
    if (joined.CountItems() < 2)
        return nullptr;

    // The search starts from the largest tick, so phrases placed late in a
    // long song still give the true start.
    int64_t start = INT_MAX;
    int64_t end = INT64_MIN;
    for (int i = 0; i < joined.CountItems(); i++)
    {
        PhraseInstance* phrase = joined.ItemAt(i);
        start = std::min<int64_t>(start, phrase->position);
        end = std::max<int64_t>(end, static_cast<int64_t>(phrase->position) + phrase->Length());
        phrase->ConvertToNonGenerator();
    }
    // Has to be settled before the phrases are restored to absolute below, which would hide how
    // they were stored. The last phrase without absolute notes decides the mode; a single absolute
    // one keeps the result absolute.
    RelativeMode mode = kRelativeChordScaleSteps;
    bool anyAbsolute = false;
    for (int i = 0; i < joined.CountItems(); i++)
    {
        PhraseInstance* phrase = joined.ItemAt(i);
        if (HasAbsoluteNote(phrase->def.noteList))
            anyAbsolute = true;
        else
            mode = static_cast<RelativeMode>(phrase->relativeMode);
    }

    PhraseInstance* glued = new (std::nothrow) PhraseInstance(static_cast<PhraseDef*>(nullptr));
    if (glued == nullptr)
        return nullptr;
    const int total = static_cast<int>(std::clamp<int64_t>(end - start, 0, INT_MAX));
    // Inserts stop at the list's length: it is set first.
    glued->def.noteList.phraseLength = total;
    for (int i = 0; i < joined.CountItems(); i++)
    {
        PhraseInstance* phrase = joined.ItemAt(i);
        phrase->RestorePhraseToAbsolute();
        // Phrases at 1024 and 3072, each 1024 long, give a total of 3072 and are inserted at 0 and
        // 2048.
        glued->def.noteList.InsertEvents(&phrase->def.noteList,
                                         static_cast<int>(phrase->position - start));
    }
    for (int i = 0; i < joined.CountItems(); i++)
        RemovePhrase(joined.ItemAt(i), true, true);

    glued->def.name = "Glued";
    glued->def.length = total;
    glued->length = total;
    if (!AddPhrase(glued, static_cast<int>(start)))
    {
        delete glued;
        InvalidatePhrases(0, kWholeTrackEnd, true);
        return nullptr;
    }
    glued->relativeMode = mode;
    // Done only after AddPhrase, since the conversion looks up chords by the phrase's position in
    // the song.
    if (!anyAbsolute)
        ConvertPhraseToRelative(mode, glued);
    InvalidatePhrases(0, kWholeTrackEnd, true);
    return glued;
}

void Track::BreakUpPhraseContainer(PhraseInstance* phrase)
{
    if (phrase == nullptr || !HasPhrase(phrase))
        return;
    PhraseController* generator = phrase->def.controller;
    if (generator == nullptr || (generator->flags & PCF_CONTAINER) == 0)
        return;
    if (generator->subphrase_instances != nullptr)
    {
        TObjectList<PhraseInstance*>& held = *generator->subphrase_instances;
        // The sections keep the positions the container gave them.
        while (held.CountItems() > 0)
        {
            // Detaching takes the section out of the container's list before the container is
            // removed, so it is not deleted along with it. A section the track refuses has no
            // owner left and is deleted here.
            PhraseInstance* section = held.DetachItem(0);
            if (section != nullptr && !AddPhrase(section, section->position))
                delete section;
        }
    }
    RemovePhrase(phrase, true, true);
}

// Appends to the list without clearing it first. Phrases with a ghostSource count as linked and
// are left out unless asked for.
void Track::GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool includeLinked) const
{
    if (list == nullptr)
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->selected && (includeLinked || instance->ghostSource == nullptr))
            list->AddItem(instance);
    }
}

void Track::SetDrumMap(drummap* map)
{
    if (map == nullptr)
        return;
    if (track_convert_phrases_for_drummap_change && drumMap.entries.CountItems() > 0 &&
        phrases.CountItems() > 0)
    {
        for (int i = 0; i < phrases.CountItems(); i++)
        {
            PhraseInstance* phrase = phrases.ItemAt(i);
            // The assignments are taken from the old map before the notes are converted to the new
            // one, so drumMap may be overwritten only after this loop.
            phrase->InitializeDrumAssignments(&drumMap);
            phrase->ConvertForNewDrumMap(map);
        }
    }
    if (map != &drumMap)
        drumMap = *map;
}

// Appends copies behind the phrases already here. Cloning a track onto itself is refused because
// the list would grow as fast as the loop walks it.
void Track::ClonePhrases(Track* source)
{
    if (source == nullptr || source == this)
        return;
    const bool fromGhost = source->ghostSource != nullptr;
    for (int i = 0; i < source->phrases.CountItems(); ++i)
    {
        PhraseInstance* original = source->phrases.ItemAt(i);
        PhraseInstance* copy = new (std::nothrow) PhraseInstance(original, false);
        if (copy == nullptr)
            return;
        // A ghost track's phrases sound as rendered, not as defined.
        if (fromGhost)
            copy->def.noteList = original->renderedNotes;
        copy->track = this;
        const int before = phrases.CountItems();
        phrases.AddItem(copy);
        // An unchanged count means the list could not take the copy, which then still belongs to
        // this method. The copies added before it stay.
        if (phrases.CountItems() == before)
        {
            delete copy;
            return;
        }
    }
}

// Must be paired with RestoreSavedMuteSolo: a second save in between would record the temporary
// mute as the user's setting. IsMuted is asked before the flags change, so it reports the state
// being saved.
void Track::SaveMuteSoloAndMuteTrack()
{
    savedMute = mute;
    savedSolo = solo;
    savedWasSilent = IsMuted();
    // Plain flags: a temporary mute must not touch the folders' flags.
    mute = true;
    solo = false;
}

void Track::RestoreSavedMuteSolo()
{
    mute = savedMute;
    solo = savedSolo;
}
