/*
 * Keeps one placed use of a phrase: a definition of its own in def, a position and length on a
 * track, and lists of variations and history entries that it deletes itself. Length() follows
 * ghost links to the instance that supplies the length, while the setters write the instance and
 * its def together so the two agree. A temporaryLength of 0 means not yet worked out, so code that
 * changes the length resets it. The history list is reached under historyLock, and copying
 * releases the source's lock before taking its own, so two instances are never locked at once.
 */
#include "PhraseInstance.h"

#include "PhraseController.h"
#include "Song.h"
#include "SongFragment.h"
#include "TokenHandler.h"
#include "Track.h"

#include <algorithm>
#include <cstdio>
#include <utility>

// Read by SetupLockToScaleMode when an instance is built from a definition; changing it does not
// by itself update instances that already exist.
bool enable_lock_to_scale_for_all_phrases = false;
int32_t global_default_voicing_apply_on_chord = 0;

namespace
{

bool HasAbsoluteNote(const PhraseNoteList& list)
{
    for (const PhraseNoteEvent& note : list.events)
    {
        if ((note.flags & kNoteAbsolute) != 0)
            return true;
    }
    return false;
}

// Accepts a null controller, so callers can ask without checking first.
bool ControllerNamed(const PhraseController* c, const char* name)
{
    return c != nullptr && c->name == name;
}

// Takes no lock. Callers whose list is a shared history hold historyLock already, and std::mutex
// cannot be locked twice by the same thread.
void DeleteEntries(TList<PhraseDef*>& entries)
{
    for (int i = 0; i < entries.CountItems(); i++)
        delete entries.ItemAt(i);
    entries.MakeEmpty();
}

// Copies of the entries, taken under the owner's lock so that a concurrent
// load or reset never hands us a half-deleted definition.
void CopyEntries(const TList<PhraseDef*>& from, std::mutex& lock, TList<PhraseDef*>& to)
{
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < from.CountItems(); i++)
    {
        const PhraseDef* entry = from.ItemAt(i);
        if (entry != nullptr)
            to.AddItem(new PhraseDef(*entry));
    }
}

} // namespace

// A null source is allowed and leaves a default definition with C major as chord and scale.
PhraseInstance::PhraseInstance(PhraseDef* source)
{
    duplicateNotes = global_default_voicing_apply_on_chord;
    ownChord.SetToCMajor();
    ownScale.SetToCMajor();
    if (source != nullptr)
    {
        def.SetTo(source, true);
        length = source->length;
    }
    // Has to run after def is filled, because it decides by the definition's flags, name,
    // controller and notes.
    SetupLockToScaleMode();
    if (ControllerNamed(def.controller, "Rhythm Mapper"))
        mapperSourceNotes = def.noteList;
}

// Only ever switches the mode on; when no case matches, lockToScaleMode keeps its value.
void PhraseInstance::SetupLockToScaleMode()
{
    const bool generated = (def.flags & kPDefGenerated) != 0 && def.controller != nullptr;
    if (enable_lock_to_scale_for_all_phrases)
    {
        // A generated phrase qualifies unless it is the percussion generator. Otherwise the phrase
        // must have no controller and no absolute note. A definition flagged as generated but
        // lacking a controller is judged by its notes.
        if (generated ? !ControllerNamed(def.controller, "Percussion Generator")
                      : (def.controller == nullptr && !HasAbsoluteNote(def.noteList)))
            lockToScaleMode = 1;
    }
    else if (def.name == "Piano Chord Pattern Generator")
    {
        lockToScaleMode = 1;
    }
}

// A null or self argument yields a fresh default instance. SetupLockToScaleMode is not run here,
// since the mode is copied with the other fields.
PhraseInstance::PhraseInstance(PhraseInstance* other, bool withHistory)
{
    duplicateNotes = global_default_voicing_apply_on_chord;
    ownChord.SetToCMajor();
    ownScale.SetToCMajor();
    if (other == nullptr || other == this)
        return;
    CopyFrom(*other, true);
    if (withHistory)
    {
        TList<PhraseDef*> copies;
        // The copies go through a local list so that the source's lock is free again before this
        // instance's lock is taken.
        CopyEntries(other->localHistory, other->historyLock, copies);
        std::lock_guard<std::mutex> guard(historyLock);
        for (int i = 0; i < copies.CountItems(); i++)
            localHistory.AddItem(copies.ItemAt(i));
    }
}

PhraseInstance& PhraseInstance::operator=(const PhraseInstance& other)
{
    // Without this check a self-assignment would delete the very variations it is about to copy.
    if (&other == this)
        return *this;
    // CopyFrom adds to the variations without clearing them, so the old ones must go first.
    DeleteVariations();
    // Passing false keeps this instance's own editingNotes; the copy constructor takes them over.
    CopyFrom(other, false);
    TList<PhraseDef*> copies;
    CopyEntries(other.localHistory, other.historyLock, copies);
    // Locked only after the source's lock is released, so two threads assigning a pair of
    // instances to each other cannot deadlock. The old entries are deleted once the new copies
    // exist.
    std::lock_guard<std::mutex> guard(historyLock);
    DeleteEntries(localHistory);
    for (int i = 0; i < copies.CountItems(); i++)
        localHistory.AddItem(copies.ItemAt(i));
    return *this;
}

// The fields both copies take. The ID, flags, temporary length, variation
// transposition record, fragment reference, routing IDs and ghost copies
// describe this very instance in its song and are never taken.
void PhraseInstance::CopyFrom(const PhraseInstance& other, bool withEditingNotes)
{
    // A plain pointer that is not owned: the copy follows the same source, and the destructor
    // leaves it alone.
    ghostSource = other.ghostSource;
    ghostFollowsDefinition = other.ghostFollowsDefinition;
    def.SetTo(&other.def, true);
    renderedNotes = other.renderedNotes;
    if (withEditingNotes)
        editingNotes = other.editingNotes;
    position = other.position;
    length = other.length;
    magnetMode = other.magnetMode;
    magnetBaseTransposition = other.magnetBaseTransposition;
    track = other.track;
    transposition = other.transposition;
    transposeMode = other.transposeMode;
    editingHighestNote = other.editingHighestNote;
    editingLowestNote = other.editingLowestNote;
    playbackHighestNote = other.playbackHighestNote;
    playbackLowestNote = other.playbackLowestNote;
    articulation = other.articulation;
    controllerSet = other.controllerSet;
    articulationSet = other.articulationSet;
    articulationHash = other.articulationHash;
    relativeMode = other.relativeMode;
    lockToScaleMode = other.lockToScaleMode;
    {
        // This is the source's lock, as its index may be changed by ResetLocalHistory on another
        // thread.
        std::lock_guard<std::mutex> guard(other.historyLock);
        historyIndex = other.historyIndex;
    }
    for (int i = 0; i < other.variations.CountItems(); i++)
    {
        PhraseController* source = other.variations.ItemAt(i);
        if (source != nullptr)
            AddVariation(source, -1);
    }
    selected = other.selected;
    voicingKind = other.voicingKind;
    voicingMode = other.voicingMode;
    voicingText = other.voicingText;
    duplicateNotes = other.duplicateNotes;
    muted = other.muted;
    useOwnChord = other.useOwnChord;
    ownChord = other.ownChord;
    useOwnScale = other.useOwnScale;
    ownScale = other.ownScale;
    mapperSourceNotes = other.mapperSourceNotes;
    furtherValue1 = other.furtherValue1;
    furtherValue2 = other.furtherValue2;
    id = 0;
    // Zero makes TemporaryLength() work the value out afresh instead of reusing one from before
    // the copy.
    temporaryLength = 0;
    temporaryPositionOffset = 0;
}

PhraseInstance::~PhraseInstance()
{
    {
        std::lock_guard<std::mutex> guard(historyLock);
        DeleteEntries(localHistory);
    }
    // Variations and history entries are freed here; track and ghostSource belong elsewhere.
    DeleteVariations();
}

void PhraseInstance::DeleteVariations()
{
    for (int i = 0; i < variations.CountItems(); i++)
        delete variations.ItemAt(i);
    variations.MakeEmpty();
}

// Fills in whichever length is missing. An instance of length 0 takes the definition's, and a
// definition of length 0 takes a positive one from the instance. When both are set they stay as
// they are, so an instance of 1024 keeps that over a definition of 512.
void PhraseInstance::SetPhrase(PhraseDef* source)
{
    if (source == nullptr)
        return;
    def.SetTo(source, true);
    if (length == 0)
    {
        if (def.length > 0)
            length = def.length;
    }
    else if (length > 0 && def.length == 0)
    {
        def.length = length;
    }
}

void PhraseInstance::SetPosition(int newPosition)
{
    if (newPosition != position)
    {
        // A generator that follows another track's rhythm sees a different
        // stretch of that rhythm at the new place.
        PhraseController* rhythm = def.rhythmGenerator;
        if (rhythm != nullptr && (rhythm->flags & PCF_FOLLOWS_TRACK) != 0)
        {
            rhythm->flags |= PCF_DIRTY;
            // Runs while position still holds the old place; the new one is stored at the end of
            // the method.
            if (track != nullptr)
                track->InvalidatePhrase(this, true);
        }
        for (int i = 0; i < variations.CountItems(); i++)
        {
            PhraseController* variation = variations.ItemAt(i);
            if (variation == nullptr || (variation->flags & PCF_FOLLOWS_TRACK) == 0)
                continue;
            // A variation that follows a track marks the definition's rhythm generator as dirty,
            // not itself.
            if (rhythm != nullptr)
                rhythm->flags |= PCF_DIRTY;
            if (track != nullptr)
                track->InvalidatePhrase(this, true);
        }
    }
    position = newPosition;
}

// For a ghost the answer comes from the end of its chain: if A points to B and B to C, A reports
// C's length and its own is ignored. A source pointing to itself ends the chain.
int PhraseInstance::Length()
{
    PhraseInstance* end = this;
    for (int hops = 0; end->ghostSource != nullptr && end->ghostSource != end; hops++)
    {
        // Ghost links come from stored songs and may cycle.
        if (hops == kMaxGhostChain)
        {
            // Past the hop limit the links are given up and the instance answers with its own
            // length.
            end = this;
            break;
        }
        end = end->ghostSource;
    }
    // The definition's length is stored in the instance at the end of the chain, so asking a ghost
    // can change its source. This is why the method is not const.
    if (end->length == 0)
        end->length = end->def.length;
    return end->length;
}

// Writes this instance even when it is a ghost, for which Length() goes on reporting the source's
// value.
void PhraseInstance::SetLength(int newLength)
{
    length = newLength;
    def.length = newLength;
    editingNotes.phraseLength = newLength;
    temporaryLength = 0;
}

// Returns the stored value until something resets it to 0, so a caller that needs rendered notes
// counted must run CalculateTemporaryLength() first.
int PhraseInstance::TemporaryLength()
{
    if (temporaryLength > 0)
        return temporaryLength;
    temporaryLength = Length();
    return temporaryLength;
}

// Only notes starting before the phrase matter: a first time of -24 gives -24, while 48 gives 0.
int PhraseInstance::TemporaryPositionOffset() const
{
    return temporaryPositionOffset < 0 ? temporaryPositionOffset : 0;
}

void PhraseInstance::CalculateTemporaryLength()
{
    // Notes may sound past the end: rendered notes of length 1100 in a phrase of 1024 give 1100.
    // The result is only as current as renderedNotes.
    temporaryLength = std::max(renderedNotes.GetLength(), Length());
    temporaryPositionOffset = renderedNotes.LocateFirstTime();
}

void PhraseInstance::ResetHighestLowestNote(bool editing)
{
    if (editing)
    {
        editingHighestNote = kEmptyHighestNote;
        editingLowestNote = kEmptyLowestNote;
    }
    else
    {
        playbackHighestNote = kEmptyHighestNote;
        playbackLowestNote = kEmptyLowestNote;
    }
}

// Changes the chosen notes in place, except for a generated phrase in regenerate mode, which is
// only flagged. A phrase that is not generated has nothing to regenerate, so that mode scales its
// notes.
void PhraseInstance::ResizeDestructively(int newLength, V5ResizeMode mode, bool fromEditing)
{
    PhraseNoteList& notes = fromEditing ? editingNotes : def.noteList;
    const bool generated = (def.flags & kPDefGenerated) != 0;
    if (generated && mode == kResizeRegenerate)
    {
        def.flags |= kPDefRegenerate;
    }
    else
    {
        const bool repeat = mode == kResizeRepeatOrCut;
        PhraseController* rhythm = def.rhythmGenerator;
        if (generated && (def.flags & kPDefWithRhythmGenerator) != 0 && rhythm != nullptr)
        {
            // Missing rhythm lengths are taken from the notes before these are resized below, so
            // that they record the old length.
            if (def.rhythmList.phraseLength == 0)
                def.rhythmList.phraseLength = def.noteList.phraseLength;
            if (rhythm->rhythm_length == 0)
                rhythm->rhythm_length = repeat ? notes.phraseLength : def.noteList.phraseLength;
            // The rhythm follows the same choice as the notes: stretched when they are scaled, not
            // when they are repeated or cut.
            rhythm->scale_to_fit = !repeat;
        }
        if (repeat)
            notes.ApplyRepeatOrCut(newLength, &notes);
        else
            notes.ApplyScaling(newLength, &notes);
    }
    length = newLength;
    def.length = newLength;
    temporaryLength = 0;
}

void PhraseInstance::UpdateTokens(TokenHandler* handler)
{
    if (handler == nullptr)
        return;
    handler->ReplaceToken("name", def.name.String());
    char number[16];
    // A beat is 256 ticks, and the division drops any remainder: a length of 1000 gives "3".
    std::snprintf(number, sizeof number, "%d", def.length / 256);
    handler->ReplaceToken("length", number);

    Song* song = track != nullptr ? track->GetSong() : nullptr;
    // Name and length need no song; without one the remaining tokens are not replaced.
    if (song == nullptr)
        return;
    const struct
    {
        const char* token;
        int32_t level;
    } fragments[] = {{"line", SongFragment::kLevelLine}, {"part", SongFragment::kLevelPart}};
    for (const auto& f : fragments)
    {
        SongFragment* fragment = song->LocateNearestFragmentByTime(position, f.level).first;
        // The nearest fragment may be of another level, in which case its name would be wrong for
        // this token.
        if (fragment != nullptr && fragment->level == f.level)
            handler->ReplaceToken(f.token, fragment->Name());
    }

    TObjectList<BasicChord*> chords;
    song->GetAllChords(chords);
    const int end = position + Length();
    const struct
    {
        const char* token;
        ChordNaming naming;
    } namings[] = {{"chords", kChordNamingNoteName},
                   {"chordsr", kChordNamingDegree},
                   {"chordst", kChordNamingAnalysis}};
    for (const auto& n : namings)
    {
        PString joined;
        bool first = true;
        for (int i = 0; i < chords.CountItems(); i++)
        {
            BasicChord* chord = chords.ItemAt(i);
            if (chord == nullptr)
                continue;
            // Takes the chord already sounding at the start as well as those starting inside. For
            // a phrase from 1024 to 2048, a chord at 768 of length 512 counts and so does one at
            // 1536, but one starting at 2048 does not.
            const bool holdsPosition =
                position >= chord->position && position < chord->position + chord->length;
            const bool startsInside = chord->position >= position && chord->position < end;
            if (!holdsPosition && !startsInside)
                continue;
            if (!first)
                joined += " - ";
            // The scale is looked up at the chord's own position, so names follow a scale change
            // within the phrase.
            joined += chord->GetShortName(n.naming, song->ScaleAt(chord->position), false, false);
            first = false;
        }
        // With no matching chord the token is replaced by an empty text.
        handler->ReplaceToken(n.token, joined.String());
    }
}

// snprintf cuts the text to the buffer. Calling Length() may fill in a length that was still 0, so
// even a dump can change the instance.
PString PhraseInstance::Dump()
{
    const int shown = Length();
    char out[256];
    std::snprintf(out, sizeof out,
                  "PhraseInstance[%p] : ID=%d  track=%p (id=%d)   ghostof=%p\n   pos=0x%X  "
                  "len=0x%X  resizedlen=0x%X\n",
                  static_cast<void*>(this), id, static_cast<void*>(track),
                  track != nullptr ? track->id : 0, static_cast<void*>(ghostSource),
                  static_cast<unsigned>(position), static_cast<unsigned>(shown),
                  static_cast<unsigned>(shown));
    return PString(out);
}

void PhraseInstance::ResetLocalHistory()
{
    // Entries and index are reset under one lock, so no other holder of it sees an index into
    // deleted entries.
    std::lock_guard<std::mutex> guard(historyLock);
    DeleteEntries(localHistory);
    historyIndex = 0;
}

// The count may be out of date once the lock is released, so it does not guarantee that an entry
// still exists.
int PhraseInstance::CountHistoryEntries()
{
    std::lock_guard<std::mutex> guard(historyLock);
    return localHistory.CountItems();
}
