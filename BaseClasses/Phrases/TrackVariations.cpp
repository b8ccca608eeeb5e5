// Track-wide material: the track variations, the track controller curves,
// the transposition the "Transpose" variation implies and the automatic
// transposition of a run of phrases, the counterpoint envelope, the
// realtime-note counters of the song player and the collection of every
// rendered note into one definition.
#include "PBuffer.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// Tracks whose material the copy operations leave alone.
bool TakesNoCopies(const Track* track)
{
    // Both copy operations test the target and the source with this, so a track of these kinds
    // neither gives nor receives material.
    return track->GetTrackType() == kTrackAudio || track->GetTrackType() == kTrackFolder ||
           track->IsMetronomeTrack();
}

// Rounds towards minus infinity, where a plain cast would cut towards zero: -0.5 becomes -1 here,
// not 0.
int FloorToInt(float value)
{
    return static_cast<int>(std::floor(value));
}
} // namespace

// ---- Variations ----

PhraseController* Track::FindVariation(const char* name) const
{
    // Guards the comparison with the name below; the caller gets the same null as for a name that
    // is not in the list.
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        // Empty slots are passed over and the search runs from the front, so of two variations
        // with the same name the one with the lower index is returned.
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && variation->name == name)
            return variation;
    }
    return nullptr;
}

bool Track::IsLastVariation(PhraseController* controller) const
{
    // An empty list answers true for whatever controller is passed. Otherwise the controller must
    // be found in the list, so a null or foreign pointer that IndexOf reports as negative gives
    // false.
    const int count = variations.CountItems();
    if (count == 0)
        return true;
    const int index = variations.IndexOf(controller);
    return index >= 0 && index == count - 1;
}

void Track::AddVariation(PhraseController* controller, int index)
{
    if (controller != nullptr)
        variations.AddItem(controller, index);
    // The flag is raised even when nothing was added, so callers may see a change reported for a
    // null controller.
    variationsChanged = true;
}

// A controller that is not in the list leaves the list as it was, yet the changed flag is still
// set.
void Track::RemoveVariation(PhraseController* controller)
{
    const int index = variations.IndexOf(controller);
    if (index >= 0)
        variations.RemoveItem(index);
    variationsChanged = true;
}

void Track::MoveUpVariation(PhraseController* controller)
{
    if (controller == nullptr)
        return;
    // Index 0 has nowhere to go and a negative index means the controller is not in this track;
    // both leave the order alone.
    const int index = variations.IndexOf(controller);
    if (index > 0)
        variations.MoveItem(index, index - 1);
}

void Track::MoveDownVariation(PhraseController* controller)
{
    if (controller == nullptr)
        return;
    const int index = variations.IndexOf(controller);
    // Covers a controller that is not in the list as well as one already at the end.
    if (index < 0 || index >= variations.CountItems() - 1)
        return;
    // Take it out, then insert it after its old successor.
    variations.RemoveItem(index);
    // After the removal the old successor has slid into index, so index + 1 is the place right
    // behind it. With A, B, C and A moving down, the list becomes B, C and inserting at 1 gives B,
    // A, C. The same pointer goes back in, so RemoveItem must not destroy what it takes out.
    variations.AddItem(controller, index + 1);
}

void Track::MuteAllVariationsExceptExpression()
{
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        PhraseController* variation = variations.ItemAt(i);
        // Variations flagged permanent keep whatever mute state they have.
        if (variation != nullptr && (variation->flags & PCF_PERMANENT) == 0)
            variation->flags |= PCF_MUTED;
    }
}

// Clears the mute on each variation that is not permanent, including one muted by hand before the
// matching mute call, because no earlier state is remembered.
void Track::UnmuteAllVariationsExceptExpression()
{
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && (variation->flags & PCF_PERMANENT) == 0)
            variation->flags &= ~PCF_MUTED;
    }
}

void Track::CopyVariationsFrom(Track* source)
{
    // Copying a track onto itself must stop here: the removal below would empty the source before
    // it is read.
    if (source == nullptr || source == this || TakesNoCopies(this) || TakesNoCopies(source))
        return;
    RemoveAllVariations();
    // Through the record, so the copy is whatever the variation database
    // makes of it now: an unknown variation is left out.
    for (int i = 0; i < source->variations.CountItems(); ++i)
    {
        PhraseController* variation = source->variations.ItemAt(i);
        if (variation == nullptr)
            continue;
        // A fresh buffer for each variation keeps one record per buffer, so a failed flatten
        // cannot leave remains in front of the next record.
        PBuffer scratch;
        if (variation->FlattenBinary(&scratch) != 0)
            continue;
        // Writing leaves the cursor behind the record; reading has to begin at its start.
        scratch.SetCursor(0);
        PhraseController* copy = PhraseController::InstantiateAndUnflatten(nullptr, &scratch);
        if (copy != nullptr)
            variations.AddItem(copy);
    }
    variationsChanged = true;
    // Phrases rendered with the former variations are out of date over the whole track, so they
    // are invalidated after the new list is complete.
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

// ---- Controller curves ----

int Track::CountMIDIControllers() const
{
    // The curve list is created only when first needed, so a null pointer simply means no curves.
    // The loops below rely on this zero to avoid touching a null list.
    return curves != nullptr ? curves->CountCurves() : 0;
}

MIDICCCurve* Track::MIDIControllerAt(int index) const
{
    return curves != nullptr ? curves->CurveAt(index) : nullptr;
}

bool Track::HasMIDIController(midicc cc)
{
    return curves != nullptr && curves->FindCC(cc, 255, false) != nullptr;
}

// Creates the curve list on first use. Returns null when that allocation fails, so the result
// needs a check before use.
MIDICCCurve* Track::AddMIDIController(midicc cc, bool atFront)
{
    if (curves == nullptr)
    {
        curves = new (std::nothrow) MIDICCCurveList();
        if (curves == nullptr)
            return nullptr;
    }
    return curves->AddCC(cc, 1, false, atFront ? 0 : -1);
}

void Track::RemoveMIDIController(midicc cc)
{
    if (curves != nullptr)
        curves->RemoveCC(cc);
}

bool Track::IsFirstMIDIController(midicc cc) const
{
    const MIDICCCurve* first = MIDIControllerAt(0);
    return first != nullptr && first->Controller() == cc;
}

bool Track::IsLastMIDIController(midicc cc) const
{
    // With no curves the index passed is -1, so an existing but empty list must answer null for
    // it.
    const MIDICCCurve* last = MIDIControllerAt(CountMIDIControllers() - 1);
    return last != nullptr && last->Controller() == cc;
}

void Track::MoveUpMIDIController(midicc cc)
{
    if (curves != nullptr)
        curves->MoveUpCC(cc);
}

void Track::MoveDownMIDIController(midicc cc)
{
    if (curves != nullptr)
        curves->MoveDownCC(cc);
}

void Track::MakeDirtyAllControllers()
{
    for (int i = 0; i < CountMIDIControllers(); ++i)
        if (MIDICCCurve* curve = curves->CurveAt(i))
            curve->SetFlags(MIDICCCurve::kDirty);
}

void Track::MuteAllMIDICCs()
{
    // Only the request flag is set here; kMuted is left to other code.
    for (int i = 0; i < CountMIDIControllers(); ++i)
        if (MIDICCCurve* curve = curves->CurveAt(i))
            curve->SetFlags(MIDICCCurve::kMuteRequested);
}

void Track::UnmuteAllMIDICCs()
{
    // Both flags go together, so neither an outstanding request nor a mute already in effect
    // survives.
    for (int i = 0; i < CountMIDIControllers(); ++i)
        if (MIDICCCurve* curve = curves->CurveAt(i))
            curve->ClearFlags(MIDICCCurve::kMuteRequested | MIDICCCurve::kMuted);
}

void Track::CopyMIDICCsFrom(Track* source)
{
    if (source == nullptr || source == this || TakesNoCopies(this) || TakesNoCopies(source))
        return;
    // The target is emptied before the source is looked at, so copying from a track without curves
    // leaves this one without any.
    if (curves != nullptr)
        curves->MakeEmpty();
    if (source->curves != nullptr)
    {
        if (curves == nullptr)
            curves = new (std::nothrow) MIDICCCurveList();
        if (curves != nullptr)
        {
            PBuffer scratch;
            // The curves travel through a buffer, so the target builds its own from the data
            // instead of sharing pointers with the source. The cursor is rewound between writing
            // and reading.
            source->curves->Flatten(scratch);
            scratch.SetCursor(0);
            curves->Unflatten(scratch);
        }
    }
    MakeDirtyAllControllers();
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

// ---- Transposition ----

int Track::GetTransposition()
{
    PhraseController* transpose = nullptr;
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation == nullptr)
            return 0;
        // A muted "Transpose" is skipped and the search goes on, so the first unmuted one decides.
        if (variation->name == "Transpose" && (variation->flags & PCF_MUTED) == 0)
        {
            transpose = variation;
            break;
        }
    }
    if (transpose == nullptr || transpose->CountRows() == 0)
        return 0;
    int result = 0;
    // Rows are recognised by their label, and a row with another label adds nothing. A semitone
    // value of 3 with an octave value of -1 gives 3 - 12 = -9.
    if (transpose->rows.ItemAt(0).label == "Semitone Transpose")
        result = FloorToInt(transpose->FindValue(0, 0, nullptr));
    // The octave row follows the semitone row; alone it is the first row.
    const int octaveRow = transpose->CountRows() > 1 ? 1 : 0;
    if (transpose->rows.ItemAt(octaveRow).label == "Octave Transpose")
        result += 12 * FloorToInt(transpose->FindValue(octaveRow, 0, nullptr));
    return result;
}

// Fits the phrases strictly between first and last to a straight line drawn through the highest
// rendered notes of those two. Each one is transposed step by step and rendered again after each
// step until its own highest note meets the line. The two end phrases are only read.
void Track::AutoTranspose(int first, int last, TransposeMode mode)
{
    if (song == nullptr)
        return;
    first = std::max(first, 0);
    last = std::max(last, 0);
    const int count = phrases.CountItems();
    // Negative indexes were raised to 0 above. With a difference of 1 or less there is no phrase
    // in between to adjust.
    if (first >= count || last >= count || last - first <= 1)
        return;

    // The highest notes are read from rendered material, so rendering must come before the two end
    // phrases are measured.
    song->RenderPhrases();
    PhraseInstance* from = phrases.ItemAt(first);
    PhraseInstance* to = phrases.ItemAt(last);
    const float c = static_cast<float>(from->renderedNotes.GetHighestRenderedNote());
    const float d = static_cast<float>(to->renderedNotes.GetHighestRenderedNote());
    const int a = from->position;
    const float quarters = static_cast<float>(to->position - a) / 256.0f;
    // Both ends at one position: no line to follow, only its height.
    const float slope = quarters != 0.0f ? (d - c) / quarters : 0.0f;

    constexpr int kMaxSteps = 48;
    for (int i = first + 1; i < last; ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase == nullptr)
            continue;
        // Start from 0 so that an earlier transposition does not shift the measured starting note.
        phrase->SetTranspose(0, mode, true);
        if (song->LocateFragmentByTime(phrase->position, -1) == nullptr)
            return;
        auto highestAfterRender = [&]()
        {
            song->RenderPhrases();
            return static_cast<float>(phrase->renderedNotes.GetHighestRenderedNote());
        };
        const float m = highestAfterRender();
        // Height of the line at this phrase. With slope 3 and a start at note 60, a phrase 512
        // units after the first one aims at 2 * 3 + 60 = 66.
        const float target = static_cast<float>(phrase->position - a) / 256.0f * slope + c;

        // Walk away from 0 until the highest note reaches (passes) the target;
        // the step before and the step reaching it form the pair.
        const int direction = target > m ? 1 : -1;
        int previous = 0;
        float previousNote = m;
        // Stands when no step reaches the target, which leaves the phrase at the limit of 48 or
        // -48.
        int chosen = direction * kMaxSteps;
        for (int step = 1; step <= kMaxSteps; ++step)
        {
            const int t = direction * step;
            phrase->SetTranspose(t, mode, true);
            const float note = highestAfterRender();
            const bool reached = direction > 0 ? note >= target : note <= target;
            if (reached)
            {
                // The lower transposition only when strictly nearer.
                const int lower = std::min(previous, t);
                const int higher = std::max(previous, t);
                const float lowerNote = lower == t ? note : previousNote;
                const float higherNote = lower == t ? previousNote : note;
                // Ties go to the higher value. With a target of 62.5, if transposition 2 gives
                // note 62 and 3 gives 63, both are 0.5 away and 3 is chosen.
                chosen =
                    std::fabs(lowerNote - target) < std::fabs(higherNote - target) ? lower : higher;
                break;
            }
            previous = t;
            previousNote = note;
        }
        // The walk ends on the last step tried, which may not be the chosen one, so the value is
        // set again.
        phrase->SetTranspose(chosen, mode, true);
        InvalidatePhrases(0, kWholeTrackEnd, true);
    }
}

// ---- Counterpoint envelope ----

void Track::CopyGlobalCounterPointEnvelope()
{
    // Replaces only the envelope contents; whether the track uses its local envelope is a separate
    // flag that stays as it is.
    if (song != nullptr)
        phraseEnvelope = song->globalEnvelope;
}

void Track::UseLocalCounterPointEnvelope(bool flag)
{
    localEnvelope = flag;
}

void Track::UseGlobalCounterPointEnvelope()
{
    // The track's own control points are cleared along with the switch, so going back to the local
    // envelope later does not bring them back.
    phraseEnvelope.ClearControlPoints(0);
    localEnvelope = false;
}

void Track::StoreEnvelopeToTemp()
{
    // Store and restore both act only while the local envelope is in use, so the flag has to be
    // set at both calls for the pair to bring the envelope back.
    if (localEnvelope)
        envelopeTemp = phraseEnvelope;
}

void Track::RestoreEnvelopeFromTemp()
{
    if (localEnvelope)
        phraseEnvelope = envelopeTemp;
}

// ---- Articulations ----

void Track::RemoveAllPhraseAndNoteArticulations()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        phrase->SetControllerSet(0);
        phrase->SetArticulationSet(0);
        phrase->SetDefaultArticulation(0, static_cast<unsigned>(-1));
        phrase->RemoveNoteArticulations();
    }
}

// ---- Realtime notes ----

namespace
{
// A change is packed into 16 bits: the note in the low seven, 0x100 for on, 0x200 for a reset of
// all counters. Note 60 on is 0x13C, and note 60 off is the bare 0x3C.
constexpr uint16_t kParkedOn = 0x100;
constexpr uint16_t kParkedReset = 0x200;

// One change to the counters; the caller holds realtimeNoteLock.
void ApplyRealtimeNoteChange(int8_t* counters, uint16_t change)
{
    // Reset is tested first, so the note bits of such a change do not matter.
    if ((change & kParkedReset) != 0)
    {
        std::memset(counters, 0, Track::kRealtimeNotes);
        return;
    }
    // Counting instead of a single flag lets overlapping presses of one note work: two ons need
    // two offs before it stops being active. The count stays between 0 and INT8_MAX, so a stray
    // off, for example after a reset, has no effect.
    int8_t& counter = counters[change & 0x7F];
    if ((change & kParkedOn) != 0)
    {
        if (counter < INT8_MAX)
            ++counter;
    }
    else if (counter > 0)
        --counter;
}

// Applies what the audio thread parked, oldest first; the caller holds the
// lock, which makes it the ring's only reader.
void FoldParkedRealtimeNotes(Track& track)
{
    uint32_t head = track.realtimeNotesParkedHead.load(std::memory_order_relaxed);
    // The acquire pairs with the release store of the tail in ChangeRealtimeNotesNoWait, so each
    // slot below the tail read here already holds its change.
    const uint32_t tail = track.realtimeNotesParkedTail.load(std::memory_order_acquire);
    for (; head != tail; ++head)
        ApplyRealtimeNoteChange(track.realtimeNotes,
                                track.realtimeNotesParked[head % Track::kParkedNoteChanges].load(
                                    std::memory_order_relaxed));
    // Published only after the slots have been read; from then on the writer may fill them again.
    track.realtimeNotesParkedHead.store(head, std::memory_order_release);
}

// Applies the change now when the lock is free, else parks it.
void ChangeRealtimeNotesNoWait(Track& track, uint16_t change)
{
    // The realtime path must not block, so the lock is only tried. Parked changes are folded in
    // before the new one, otherwise an older on could be applied after a newer off and leave the
    // note active.
    if (track.realtimeNoteLock.try_lock())
    {
        FoldParkedRealtimeNotes(track);
        ApplyRealtimeNoteChange(track.realtimeNotes, change);
        track.realtimeNoteLock.unlock();
        return;
    }
    // The relaxed read is enough because only this function moves the tail, which requires that a
    // single thread at a time makes the NoWait calls.
    const uint32_t tail = track.realtimeNotesParkedTail.load(std::memory_order_relaxed);
    const uint32_t head = track.realtimeNotesParkedHead.load(std::memory_order_acquire);
    // Head and tail run on without being reduced to the ring size, so their unsigned difference is
    // the number of parked changes. When the ring is full the new change is counted as dropped and
    // the older ones stay.
    if (tail - head >= static_cast<uint32_t>(Track::kParkedNoteChanges))
    {
        track.realtimeNotesDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    track.realtimeNotesParked[tail % Track::kParkedNoteChanges].store(change,
                                                                      std::memory_order_relaxed);
    // The slot is written before the tail moves, so a reader that sees the new tail also sees the
    // change.
    track.realtimeNotesParkedTail.store(tail + 1, std::memory_order_release);
}

void AppendActiveRealtimeNotes(const int8_t* counters, TArray<short>& notes)
{
    for (short note = 0; note < Track::kRealtimeNotes; ++note)
        if (counters[note] > 0)
            notes.AddItem(note);
}
} // namespace

void Track::SetRealtimeNoteState(short note, bool on)
{
    // Rejecting notes outside the range also keeps stray bits out of the packed change, where they
    // could be taken for the on or reset flag.
    if (note < 0 || note >= kRealtimeNotes)
        return;
    // Waits for the lock, so this version is for threads that may block; the NoWait version serves
    // the others.
    std::lock_guard<std::mutex> guard(realtimeNoteLock);
    FoldParkedRealtimeNotes(*this);
    ApplyRealtimeNoteChange(realtimeNotes, static_cast<uint16_t>(note | (on ? kParkedOn : 0)));
}

void Track::GetAllActiveRealtimeNotes(TArray<short>& notes)
{
    // The list is appended to, not cleared, in ascending note order. Parked changes are folded in
    // first so that the answer includes them.
    std::lock_guard<std::mutex> guard(realtimeNoteLock);
    FoldParkedRealtimeNotes(*this);
    AppendActiveRealtimeNotes(realtimeNotes, notes);
}

void Track::ResetAllActiveRealtimeNotes()
{
    std::lock_guard<std::mutex> guard(realtimeNoteLock);
    // Parked changes are older than this reset, so they are used up first; left in the ring, a
    // parked on would make its note active again afterwards.
    FoldParkedRealtimeNotes(*this);
    ApplyRealtimeNoteChange(realtimeNotes, kParkedReset);
}

void Track::ResetPendingEvents()
{
    eventLists[0].ResetPendingEvents();
    eventLists[1].ResetPendingEvents();
    ResetAllActiveRealtimeNotes();
}

void Track::SetRealtimeNoteStateNoWait(short note, bool on)
{
    if (note < 0 || note >= kRealtimeNotes)
        return;
    ChangeRealtimeNotesNoWait(*this, static_cast<uint16_t>(note | (on ? kParkedOn : 0)));
}

void Track::ResetAllActiveRealtimeNotesNoWait()
{
    ChangeRealtimeNotesNoWait(*this, kParkedReset);
}

// Same sequence as ResetPendingEvents, but if the counter lock is taken the reset is parked and
// applied by the next holder that folds the ring.
void Track::ResetPendingEventsNoWait()
{
    eventLists[0].ResetPendingEvents();
    eventLists[1].ResetPendingEvents();
    ResetAllActiveRealtimeNotesNoWait();
}

bool Track::TryGetAllActiveRealtimeNotes(TArray<short>& notes)
{
    // On false the list is untouched and says nothing about active notes, so the caller must not
    // read it as silence.
    if (!realtimeNoteLock.try_lock())
        return false;
    FoldParkedRealtimeNotes(*this);
    AppendActiveRealtimeNotes(realtimeNotes, notes);
    realtimeNoteLock.unlock();
    return true;
}

// ---- Rendered notes ----

int Track::MakePhraseFromRenderedNotes(PhraseDef& definition)
{
    // Earlier contents of the definition are discarded, even when the track has no phrases.
    definition.noteList.MakeEmpty();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // Takes the notes as they were last rendered; nothing is rendered here, so the caller must
        // see to that beforehand.
        const PhraseNoteList& rendered = phrase->renderedNotes;
        for (int n = 0; n < rendered.CountEvents(); ++n)
        {
            PhraseNoteEvent copy = rendered.EventAt(n);
            // Moves the start from phrase time to track time: a note at 64 in a phrase at 1024
            // lands at 1088. The shift is made on a copy, so the phrase's own notes stay relative.
            copy.start += phrase->position;
            definition.noteList.AddEvent(&copy);
        }
    }
    // This is the number of phrases, not of notes, so a positive result can come with an empty
    // note list.
    return phrases.CountItems();
}
