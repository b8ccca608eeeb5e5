// The track's phrase list: keeping it sorted and its linked copies pointing
// at their originals, adding, removing, splitting, repeating and replacing
// phrases, and the time edits the song applies track by track (insert,
// remove, repeat, duplicate, swap, cut, copy and paste of a tick range).
//
// Edits run under the song's lock (re-entrant); while the song is reserved
// to another thread they return without effect.
#include "Track.h"

#include "BasicChord.h"
#include "Scale.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
// Chord and scale lookups in RegeneratePhrase pass this usage to the song fragment.
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
// FillPhrases steps by this, whatever the time signature.
constexpr int kFillStep = 1024;

// Holds the song's lock for a scope; without a song nothing is locked.
class TrackLock
{
public:
    // Lock may be refused, so code using this class has to ask Locked() before it touches the
    // phrase list. The guard itself neither waits nor reports.
    explicit TrackLock(Track* track) : m_track(track), m_locked(track->Lock()) {}
    // Unlocks only what the constructor really locked; after a refused lock an extra Unlock would
    // upset the count of the re-entrant lock.
    ~TrackLock()
    {
        if (m_locked)
            m_track->Unlock();
    }
    // A copied guard would unlock a second time for a single Lock, so copying is ruled out.
    TrackLock(const TrackLock&) = delete;
    TrackLock& operator=(const TrackLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    Track* m_track;
    bool m_locked;
};

bool IsRouting(const PhraseInstance* phrase)
{
    return (phrase->def.flags & kPDefRouting) != 0;
}

// Transition phrases depend on their neighbours: AddPhrase fits one without a length into a gap,
// and CheckPhraseConsistency drops one that does not start exactly where another phrase ends.
bool IsTransition(const PhraseInstance* phrase)
{
    return (phrase->def.flags & kPDefRenderLastCompanion) != 0;
}

// The end is exclusive, the first tick after the phrase. It is summed in 64 bits because a
// position near INT_MAX plus a length would overflow an int.
int64_t EndOf(PhraseInstance* phrase)
{
    return static_cast<int64_t>(phrase->position) + phrase->Length();
}

// Brings a 64-bit tick back to int by clamping, so a far shift ends at the limit instead of
// wrapping to a negative position.
int Saturate(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// IDs count up from the song's counter; a track without a song gives 0 to each phrase, so IDs are
// not unique there.
int TakePhraseID(Song* song)
{
    return song != nullptr ? song->nextPhraseID++ : 0;
}

// The end of a ghost chain; null when the chain runs into a cycle (links
// come from stored songs and may loop).
PhraseInstance* GhostRoot(PhraseInstance* phrase)
{
    // The fast pointer takes two links per round and the slow one takes one, so they can only meet
    // inside a loop. With A linked to B and B to A, they stand at A and B after the first round
    // and both at A after the second, giving null. A phrase without a link is its own root.
    PhraseInstance* slow = phrase;
    PhraseInstance* fast = phrase;
    for (;;)
    {
        if (fast->ghostSource == nullptr)
            return fast;
        fast = fast->ghostSource;
        if (fast->ghostSource == nullptr)
            return fast;
        fast = fast->ghostSource;
        slow = slow->ghostSource;
        if (slow == fast)
            return nullptr;
    }
}

// Takes the instance at index out of the list and hands its role on: ghosts
// on other tracks and linked copies here become independent of it (the
// first copy in list order becomes the group's original). Deletes it with
// deleteIt unless it is the instance AddPhrase is placing, which goes back
// to AddPhrase's caller. Returns the instance when it was not deleted.
PhraseInstance* TakeOut(Track& track, int index, bool deleteIt)
{
    // Detaching comes first, so the search for copies below no longer meets the instance itself.
    PhraseInstance* instance = track.phrases.DetachItem(index);
    if (instance == nullptr)
        return nullptr;
    // The song is told while the instance still has its definition and length, before anything
    // here could delete it.
    if (track.song != nullptr)
        track.song->PhraseWillBeDeletedReplaceGhosts(instance, &track);
    PhraseInstance* first = nullptr;
    for (int i = 0; i < track.phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = track.phrases.ItemAt(i);
        if (phrase->ghostSource != instance)
            continue;
        if (first == nullptr)
        {
            // The first copy found takes over definition and length and loses its link, and later
            // ones are pointed at it. If B and C mirror A, taking out A leaves B as an original
            // with A's material and C mirroring B. This must happen before the delete, since it
            // reads from the instance.
            first = phrase;
            phrase->def.SetTo(&instance->def, true);
            phrase->length = instance->length;
            phrase->ghostSource = nullptr;
        }
        else
            phrase->ghostSource = first;
    }
    // Render bookkeeping must not keep a pointer to it.
    track.deferredPhrases.RemoveItem(instance);
    // Both lists hold plain pointers, so an entry left behind would dangle after the delete below.
    track.passRoutingPhrases.RemoveItem(instance);
    // A list that does not own its instances leaves them to their owner.
    if (!deleteIt || instance == track.addingPhrase || !track.phrases.IsOwning())
        return instance;
    delete instance;
    return nullptr;
}

// A copy that no longer mirrors its ghost source keeps generators of its own.
void TakeGeneratorsOf(PhraseInstance* copy, const PhraseInstance* source)
{
    // Without a source, or with the copy as its own source, nothing changes, and the link stays as
    // it is too.
    if (source == nullptr || source == copy)
        return;
    // The controller is cloned rather than shared, because each definition's controller gets
    // deleted separately, as the next step does with the copy's old one.
    if ((source->def.flags & kPDefGenerated) != 0 && source->def.controller != nullptr)
    {
        delete copy->def.controller;
        copy->def.controller = new PhraseController(*source->def.controller);
    }
    if ((source->def.flags & kPDefWithRhythmGenerator) != 0 &&
        source->def.rhythmGenerator != nullptr)
    {
        delete copy->def.rhythmGenerator;
        copy->def.rhythmGenerator = new PhraseController(*source->def.rhythmGenerator);
    }
    // The link goes even when the source had no generator to hand over; from here on the copy
    // stands alone.
    copy->ghostSource = nullptr;
}

// A copy that will not be placed: copies still linked to it keep its
// material instead, then it is deleted.
void DropCopy(TList<PhraseInstance*>& copies, int index)
{
    // Each copy still linked to the dropped one gets the whole definition, so several may become
    // separate originals; unlike in TakeOut, none of them is linked to another.
    PhraseInstance* dropped = copies.ItemAt(index);
    for (int i = 0; i < copies.CountItems(); ++i)
    {
        PhraseInstance* copy = copies.ItemAt(i);
        if (copy != nullptr && copy != dropped && copy->ghostSource == dropped)
        {
            copy->def.SetTo(&dropped->def, true);
            copy->ghostSource = nullptr;
        }
    }
    // The slot is set to null and not removed, so the indices of callers looping over the list
    // stay right. Those loops have to skip null entries.
    copies.begin()[index] = nullptr;
    delete dropped;
}

// The three ways a time edit can change an envelope; EditEnvelopes applies the same one to the
// phrase envelope, the curves and the variations.
enum class EnvelopeEdit
{
    kAdd,
    kRemove,
    kDuplicate,
};

void EditController(PhraseController& controller, int row, EnvelopeEdit edit, int at, int amount)
{
    switch (edit)
    {
    case EnvelopeEdit::kAdd:
        controller.AddTime(row, at, amount);
        break;
    case EnvelopeEdit::kRemove:
        controller.RemoveTime(row, at, amount);
        break;
    case EnvelopeEdit::kDuplicate:
        controller.DuplicateTime(row, at, amount);
        break;
    }
}

// Envelopes and curves follow the phrases through every time edit: the
// track phrase envelope (when in use), the track's controller curves and
// the enveloped rows of the track variations.
void EditEnvelopes(Track& track, EnvelopeEdit edit, int at, int amount, bool phraseEnvelope)
{
    // Only row 0 of the phrase envelope is edited. Callers that copy phrases elsewhere without
    // shifting time pass false to leave this envelope alone.
    if (phraseEnvelope && track.localEnvelope && track.phraseEnvelope.CountRows() > 0)
        EditController(track.phraseEnvelope, 0, edit, at, amount);
    if (track.curves != nullptr)
    {
        switch (edit)
        {
        case EnvelopeEdit::kAdd:
            track.curves->AddTime(at, amount);
            break;
        case EnvelopeEdit::kRemove:
            track.curves->RemoveTime(at, amount);
            break;
        case EnvelopeEdit::kDuplicate:
            track.curves->DuplicateTime(at, amount);
            break;
        }
    }
    for (int v = 0; v < track.variations.CountItems(); ++v)
    {
        PhraseController* variation = track.variations.ItemAt(v);
        if (variation == nullptr)
            continue;
        // A constant row has no course over time, so there is nothing in it to shift, cut or
        // repeat.
        for (int n = 0; n < variation->CountRows(); ++n)
            if ((variation->rows.ItemAt(n).flags & ROW_CONSTANT) == 0)
                EditController(*variation, n, edit, at, amount);
    }
}

// Ticks per bar, with 1024 to a whole note: 4/4 gives 4 * 1024 / 4 = 1024 and 6/8 gives 6 * 1024 /
// 8 = 768. A signature outside the accepted range falls back to 256, so the result is positive and
// the division never meets a zero. No song or no top fragment counts as 4/4.
int BarLength(Song* song)
{
    SongFragment* root = song != nullptr ? song->TopFragment() : nullptr;
    const Signature signature = root != nullptr ? root->signature : Signature(4, 4);
    const int numerator = signature.numerator;
    const int denominator = signature.denominator;
    const bool valid = numerator >= 1 && numerator <= 16 &&
                       (denominator == 1 || denominator == 2 || denominator == 4 ||
                        denominator == 8 || denominator == 16);
    return valid ? numerator * 1024 / denominator : 256;
}
} // namespace

// Follows the qsort convention: the arguments point at list slots, not at the instances, hence the
// double indirection. CheckPhraseConsistency uses it both for sorting and for deciding which group
// member comes first.
int Track::track_compare_phraseinstances(const void* a, const void* b)
{
    const PhraseInstance* first = *static_cast<PhraseInstance* const*>(a);
    const PhraseInstance* second = *static_cast<PhraseInstance* const*>(b);
    if (first->position != second->position)
        return first->position < second->position ? -1 : 1;
    // Originals sort before copies at the same tick. Nothing else decides:
    // the sorts are stable, so the track's own order does, never addresses
    // (which would make the render order and the events at that tick
    // differ from run to run).
    const bool firstCopy = first->ghostSource != nullptr;
    // The order depends on links as well as positions, so code that changes ghostSource may leave
    // a sorted list out of order.
    const bool secondCopy = second->ghostSource != nullptr;
    if (firstCopy != secondCopy)
        return firstCopy ? 1 : -1;
    return 0;
}

// Both arguments are ignored; the answer is a fixed 1024 ticks, one 4/4 bar.
int Track::GetPhraseLengthFromBrowser(PhraseDef*, Signature)
{
    return 1024;
}

// Restores the list's rules in a fixed order: sort, point links straight at their originals, make
// the earliest member of each group the original, then drop phrases that have no place. The later
// steps rely on the earlier ones. Phrases may be deleted here, so callers must not keep using
// instance pointers without checking that the list still holds them.
void Track::CheckPhraseConsistency()
{
    const int count = phrases.CountItems();
    PhraseInstance** list = phrases.begin();
    const auto before = [](PhraseInstance* a, PhraseInstance* b)
    { return track_compare_phraseinstances(&a, &b) < 0; };
    // The first pair out of order (or one instance twice); count when none.
    const auto inOrder = [&before](PhraseInstance* a, PhraseInstance* b)
    { return a != b && !before(b, a); };
    // Starts at 1 because pairs are compared backwards; lists of zero or one phrase therefore
    // count as sorted at once.
    int broken = 1;
    while (broken < count && inOrder(list[broken - 1], list[broken]))
        ++broken;
    bool sorted = broken >= count;
    // Sorting happens only when the list was flagged as changed. An unsorted list without the flag
    // stays so, and the search for originals below then goes by index instead.
    if (phraseListChanged && !sorted)
    {
        // Phrases at one tick keep their order in the list, whichever way
        // it is reached: a phrase appended to a list in order moves to its
        // place after those at its tick, as the stable sort of any other
        // list would put it.
        PhraseInstance* last = list[count - 1];
        // If only the last phrase is out of place, a binary search and one rotation replace the
        // full sort. With phrases at 0, 1024 and 2048 and a new one appended at 1024, the upper
        // bound is index 2, and the rotation gives 0, 1024, 1024, 2048 with the new one second at
        // its tick.
        PhraseInstance** place =
            broken == count - 1 ? std::upper_bound(list, list + count - 1, last, before) : nullptr;
        // When the found place touches the very same instance, the list holds it twice, and the
        // general sort handles that case.
        if (place != nullptr && *place != last && (place == list || place[-1] != last))
            std::rotate(place, list + count - 1, list + count);
        else
            std::stable_sort(list, list + count, before);
        // A list holding one instance twice stays "unsorted".
        sorted = true;
        // The result is checked again because inOrder also fails on an instance next to itself,
        // which no sorting can mend.
        for (int i = 1; i < count && sorted; ++i)
            sorted = inOrder(list[i - 1], list[i]);
    }

    // Changes are only noted here, so that the whole track is invalidated once at the end rather
    // than after each repair.
    bool wholeDirty = false;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->ghostSource == nullptr)
            continue;
        PhraseInstance* root = GhostRoot(instance);
        if (root == nullptr)
        {
            // A cycle: this instance becomes the group's original.
            instance->ghostSource = nullptr;
            phraseListChanged = true;
            wholeDirty = true;
            continue;
        }
        // Chains are flattened to one link: with C linked to B and B to A, C now points at A.
        // ReplacePhrase and DuplicatePhraseGroup look just one link up and depend on this.
        instance->ghostSource = root;
        // An original on another track cannot be compared by order in this list, so its copies
        // here simply stay linked to it.
        if (root->track != this)
            continue;
        bool later;
        // In a sorted list comparing the two phrases is enough, but the root must also really be
        // in the list. Otherwise its index decides, where a missing root gives a negative index
        // and so never counts as later.
        if (sorted)
            later = track_compare_phraseinstances(&root, &instance) > 0 && phrases.HasItem(root);
        else
            later = phrases.IndexOf(root) > i;
        if (!later)
            continue;
        // The original of a group is its first instance: swap roles.
        instance->def = root->def;
        instance->def.noteList = root->def.noteList;
        // The old original becomes a copy of this one, and members further down still reach the
        // new original through it. With B at 0 and C at 512 mirroring A at 1024, B takes over, A
        // links to B, and C's chain by way of A then resolves to B.
        instance->ghostSource = nullptr;
        root->ghostSource = instance;
        // Changed links can change the order of phrases at one tick, so the list is flagged for
        // sorting again.
        phraseListChanged = true;
        wholeDirty = true;
    }

    SongFragment* top = song != nullptr ? song->TopFragment() : nullptr;
    // A song without any structure yet has no end to measure phrases by.
    if (top != nullptr && top->CountChildren() > 0)
    {
        for (int i = 0; i < phrases.CountItems();)
        {
            PhraseInstance* instance = phrases.ItemAt(i);
            // The comparison is strict: a phrase starting exactly at the song's end is kept, one
            // tick later it goes.
            bool remove = instance->position > top->length;
            if (!remove && IsTransition(instance))
            {
                PhraseInstance* previous = nullptr;
                // Only phrases earlier in the list are searched, and the first one ending at the
                // transition's start decides. A transition cannot follow another transition, so
                // such a match removes it as well.
                for (int j = 0; j < i; ++j)
                {
                    if (EndOf(phrases.ItemAt(j)) == instance->position)
                    {
                        previous = phrases.ItemAt(j);
                        break;
                    }
                }
                remove = previous == nullptr || IsTransition(previous);
            }
            if (remove)
            {
                // The index is not advanced after a removal, since the next phrase has moved into
                // this slot. If the phrase is the one AddPhrase is placing, it is taken out but
                // not deleted.
                TakeOut(*this, i, true);
                wholeDirty = true;
                continue;
            }
            ++i;
        }
    }
    if (wholeDirty)
        InvalidatePhrases(0, kWholeTrackEnd, true);
}

// Each output may be null when the caller does not want it; those given are cleared first, so they
// read null when no neighbour exists or the phrase is not a transition of this track.
void Track::GetTransitionNeighbours(PhraseInstance* transition, PhraseInstance** previous,
                                    PhraseInstance** next) const
{
    if (previous != nullptr)
        *previous = nullptr;
    if (next != nullptr)
        *next = nullptr;
    const int index = transition != nullptr ? phrases.IndexOf(transition) : -1;
    if (index < 0 || !IsTransition(transition))
        return;
    // The previous phrase must end exactly at the transition's start, the same test
    // CheckPhraseConsistency uses to keep a transition.
    for (int j = 0; j < index; ++j)
    {
        if (EndOf(phrases.ItemAt(j)) == transition->position)
        {
            if (previous != nullptr)
                *previous = phrases.ItemAt(j);
            break;
        }
    }
    const int64_t end = EndOf(transition);
    // The next phrase need not touch the transition: the first later one starting at or after its
    // end counts, with other transitions passed over. Being the nearest depends on the list being
    // sorted.
    for (int k = index + 1; k < phrases.CountItems(); ++k)
    {
        PhraseInstance* candidate = phrases.ItemAt(k);
        if (candidate->position >= end && !IsTransition(candidate))
        {
            if (next != nullptr)
                *next = candidate;
            break;
        }
    }
}

// On true the track's list holds the instance; on false the caller still has it and must delete or
// reuse it. False can also come after the phrase was placed, when the list upkeep took it out
// again. Definition, length and position may have been changed even then.
bool Track::AddPhrase(PhraseInstance* instance, int position)
{
    // An owning list must not hold an instance twice (it would delete it
    // twice); a list that holds the caller's instances may repeat one.
    if (instance == nullptr || (phrases.IsOwning() && phrases.HasItem(instance)))
        return false;

    if (trackType == kTrackDrum)
    {
        PhraseDef& definition = instance->def;
        if ((definition.flags & kPDefGenerated) != 0)
        {
            // These generators can stay on a drum track as they are, as can any whose controller
            // is marked as percussion; other generated phrases are turned into a rhythm generator.
            const bool keeps = definition.name == "Phrase Container" ||
                               definition.name == "Phrase Morpher" ||
                               definition.name == "Percussion Generator" ||
                               (definition.controller != nullptr &&
                                (definition.controller->flags & PCF_PERCUSSION) != 0);
            if (!keeps)
            {
                // The transposition is moved to the instance before the controller is set up anew,
                // while its old values can still be read.
                if (definition.controller != nullptr &&
                    (definition.controller->flags & PCF_HAS_TRANSPOSE) != 0)
                    instance->SetTranspose(definition.controller->transpose,
                                           static_cast<TransposeMode>(2), true);
                definition.flags |= kPDefRegenerate;
                // A definition may be flagged as generated and yet have no controller, so one is
                // made before it is initialized.
                if (definition.controller == nullptr)
                    definition.controller = new PhraseController();
                InitializeDummyGenerator(definition.controller);
                definition.name = "Rhythm Generator";
            }
        }
        else
            instance->ConvertForNewDrumMap(&drumMap);
    }

    // A position for which the song finds no fragment is refused before the instance gets a track
    // or an ID.
    if (song != nullptr && song->LocateNearestFragmentByTime(position, -1).first == nullptr)
        return false;

    if (instance->Length() <= 0)
    {
        if (IsTransition(instance))
        {
            // Into the gap after the phrase that ends at or before the tick.
            const int count = phrases.CountItems();
            if (count == 0)
                return false;
            // Counts the leading phrases that end at or before the tick. With phrases at 0 to 1024
            // and 2048 to 3072 and a request at 1500, k becomes 1, the position snaps back to
            // 1024, and the gap up to 2048 gives a length of 1024.
            int k = 0;
            while (k < count && EndOf(phrases.ItemAt(k)) <= position)
                ++k;
            // No phrase ends early enough, so the transition would have nothing to follow.
            if (k == 0)
                return false;
            position = Saturate(EndOf(phrases.ItemAt(k - 1)));
            // Stays 0 when no later phrase starts after the new position; the transition is then
            // set to length 0.
            int gap = 0;
            for (int j = k; j < count; ++j)
            {
                if (phrases.ItemAt(j)->position > position)
                {
                    gap = phrases.ItemAt(j)->position - position;
                    break;
                }
            }
            instance->SetLength(gap);
        }
        else
            instance->SetLength(BarLength(song));
    }

    instance->track = this;
    instance->SetPosition(position);
    instance->relativePosition = position;
    // The ID is taken after the refusals above, so those use up no number.
    instance->id = TakePhraseID(song);

    phrases.AddItem(instance);
    // Adding reports no failure by itself, so looking the instance up shows whether the list could
    // grow.
    if (!phrases.HasItem(instance))
        return false; // no room: the caller keeps it
    // While this is set, TakeOut detaches the phrase but does not delete it. That keeps the
    // pointer valid for the final lookup and for a caller who deletes a refused phrase. It must be
    // cleared right after the upkeep, or a later removal would leave the phrase undeleted.
    addingPhrase = instance;
    MakePhraseListDirty(true, true);
    addingPhrase = nullptr;
    InvalidatePhrases(0, kWholeTrackEnd, true);
    return phrases.HasItem(instance);
}

// Takes the phrase out of the list and does nothing else: no lock, no handing on of its role to
// linked copies, no invalidation. The caller has to see to all of that and owns the instance
// afterwards.
void Track::RemovePhrase_LowLevel_NoDelete(PhraseInstance* instance)
{
    const int index = instance == nullptr ? -1 : phrases.IndexOf(instance);
    if (index >= 0)
        phrases.DetachItem(index);
}

// Returns the instance when it was taken out but not deleted, and the caller then has it. Null has
// several meanings: deleted, not in this track, or the lock was refused.
PhraseInstance* Track::RemovePhrase(PhraseInstance* instance, bool deleteIt, bool check)
{
    TrackLock lock(this);
    if (!lock.Locked() || instance == nullptr)
        return nullptr;
    const int index = phrases.IndexOf(instance);
    if (index < 0)
        return nullptr;
    PhraseInstance* kept = TakeOut(*this, index, deleteIt);
    // Passing check as false skips the upkeep of the list, so a caller removing several phrases
    // can do it once at the end.
    if (check)
        MakePhraseListDirty(true, true);
    InvalidatePhrases(0, kWholeTrackEnd, true);
    return kept;
}

void Track::RegeneratePhrase(PhraseInstance* instance)
{
    if (instance == nullptr || instance->track == nullptr)
        return;
    // The work is done on the instance's own track, which need not be the one the method is called
    // on; its lock, song and parameters are used throughout.
    Track* owner = instance->track;
    TrackLock lock(owner);
    if (!lock.Locked())
        return;
    Song* ownerSong = owner->song;
    instance->def.ForceRegeneration2(true, true, false);
    instance->ResetHighestLowestNote(false);
    const int length = instance->Length();
    SongFragment* first = nullptr;
    SongFragment* last = nullptr;
    if (ownerSong != nullptr)
    {
        first = ownerSong->LocateNearestFragmentByTime(instance->position, -1).first;
        // Looks up the fragment at the last tick inside the phrase, not at its end: from 1024 with
        // length 1024 that is 2047, so a fragment starting at 2048 is not taken in.
        last = ownerSong
                   ->LocateNearestFragmentByTime(
                       Saturate(static_cast<int64_t>(instance->position) + length - 1), -1)
                   .first;
    }
    // Generate reads these parameters, so they have to be prepared for this phrase and its
    // fragments first.
    owner->PrepareGenerationParameters(first, last, instance);
    instance->Generate(&owner->generationParameters);
    // The fragment's own chord and scale come first; the track's lookup at the phrase's start
    // fills in whichever is missing, also when there is no song.
    BasicChord* chord = first != nullptr ? first->FindChord(kUsage) : nullptr;
    Scale* scale = first != nullptr ? first->FindScale(kUsage) : nullptr;
    if (chord == nullptr)
        chord = owner->GetChordAt(instance->position, false);
    if (scale == nullptr)
        scale = owner->GetScaleAt(instance->position, false);
    instance->RenderV2(0, instance->Length(), chord, scale, true, false, false);
    owner->InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::ReplacePhrase(PhraseInstance* instance, PhraseDef* definition, bool resetHistory,
                          PhraseReplaceMode mode)
{
    if (instance == nullptr || definition == nullptr)
        return;
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    // One step up is enough because CheckPhraseConsistency keeps links pointing straight at the
    // original.
    PhraseInstance* root = instance->ghostSource != nullptr ? instance->ghostSource : instance;

    // The group shares one length: take every member's before any changes.
    TList<PhraseInstance*> group;
    TArray<int> oldLengths;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // The group is gathered from this track only; copies on other tracks are not visited here.
        if (phrase == root || (phrase->ghostSource != nullptr && GhostRoot(phrase) == root))
        {
            group.AddItem(phrase);
            oldLengths.AddItem(phrase->Length());
        }
    }
    for (int g = 0; g < group.CountItems(); ++g)
    {
        PhraseInstance* phrase = group.ItemAt(g);
        const int oldLength = oldLengths.ItemAt(g);
        phrase->SetPhrase(definition);
        // A definition without a length of its own takes the phrase's old one, so the length never
        // becomes 0 through this and scaling has no zero to work with unless the phrase itself was
        // empty.
        int newLength = definition->noteList.phraseLength;
        if (newLength == 0)
            newLength = oldLength;
        PhraseNoteList& notes = phrase->def.noteList;
        switch (mode)
        {
        // The notes are fitted to the old length: a definition of 2048 ticks put into a phrase of
        // 1024 passes 2048 and 1024 to ScaleEvents, and both the note list and the phrase then
        // have length 1024.
        case kReplaceKeepLengthScaleNotes:
            notes.ScaleEvents(newLength, oldLength);
            notes.phraseLength = oldLength;
            phrase->length = oldLength;
            break;
        // Notes are cut only if the new material is longer than the phrase. Shorter material stays
        // whole and the note list keeps its own length, while the phrase keeps the old one.
        case kReplaceKeepLengthCutNotes:
            if (oldLength < newLength)
            {
                notes.RemoveNotesAfter(oldLength);
                notes.phraseLength = oldLength;
            }
            phrase->length = oldLength;
            break;
        default:
            phrase->length = newLength;
            break;
        }
        if (resetHistory)
            phrase->ResetLocalHistory();
        else
            phrase->ReplaceCurrentPhraseInLocalHistory();
    }
    InvalidatePhrases(0, kWholeTrackEnd, true);
    // Runs last, once all members have their new lengths, because a transition's place depends on
    // where the phrase before it ends.
    CheckPhraseConsistency();
}

// Clears the range, then places one phrase every 1024 ticks from start while the tick is below
// end; the last may reach past end. From 0 to 3000 the phrases start at 0, 1024 and 2048.
void Track::FillPhrases(PhraseDef* definition, int start, int end, bool select, bool link,
                        bool magnet)
{
    if (definition == nullptr)
        return;
    RemoveAllPhrases(start, end, true);
    PhraseInstance* first = nullptr;
    // The tick is 64 bits wide so that the last step cannot overflow when end lies near INT_MAX;
    // inside the loop it is below end and fits an int again.
    for (int64_t tick = start; tick < end; tick += kFillStep)
    {
        bool present = false;
        for (int i = 0; i < phrases.CountItems() && !present; ++i)
        {
            PhraseInstance* phrase = phrases.ItemAt(i);
            // A phrase of the same name already starting at this tick stays, and no second one is
            // laid over it.
            present = phrase->position == tick && phrase->def.name == definition->name;
        }
        if (present)
            continue;
        auto* instance = new PhraseInstance(definition);
        if ((definition->flags & kPDefGenerated) != 0)
        {
            // Generated phrases take the step as their length, so they join without gaps; other
            // phrases keep the definition's length and may overlap or leave gaps.
            instance->def.length = kFillStep;
            instance->length = kFillStep;
        }
        else
            instance->length = definition->length;
        instance->selected = select;
        // The first phrase placed serves as the original and reference of the others, so it gets
        // neither a link nor the magnet setting itself.
        if (first != nullptr)
        {
            if (magnet)
            {
                instance->magnetMode = 2;
                instance->magnetBaseTransposition = instance->transposition;
            }
            if (link)
                instance->ghostSource = first;
        }
        if (!AddPhrase(instance, static_cast<int>(tick)))
        {
            // Refused here, refused further on: stop rather than walk on.
            delete instance;
            break;
        }
        if (first == nullptr)
            first = instance;
    }
}

// Returns the length of one repeat, not the number of copies made, and 0 for a null instance. A
// phrase at 0 with length 1024 repeated until 3000 gives copies at 1024 and 2048, the last running
// on to 3072.
int Track::RepeatPhrase(PhraseInstance* instance, int until, bool select, bool link)
{
    if (instance == nullptr)
        return 0;
    // The selection passes from the phrase to its copies.
    if (select)
        instance->selected = false;
    const int length = instance->Length();
    // A phrase without length would never get past its own start.
    if (length <= 0)
        return length;
    for (int64_t position = EndOf(instance); position < until; position += length)
    {
        auto* copy = new PhraseInstance(instance, false);
        copy->selected = select;
        // The link is set before AddPhrase, because the sorting there puts originals ahead of
        // copies at the same tick.
        if (link)
            copy->ghostSource = instance;
        if (!AddPhrase(copy, static_cast<int>(position)))
        {
            delete copy;
            break;
        }
    }
    return length;
}

// The instance keeps the part before the tick and the new phrase after it is returned, by then
// held by the list. If the left part has no notes it is removed, so the passed pointer may no
// longer be valid on return. Null means there is no new phrase.
PhraseInstance* Track::SplitPhrase(PhraseInstance* instance, int tick)
{
    if (instance == nullptr || IsRouting(instance) || !phrases.HasItem(instance))
        return nullptr;
    PhraseInstance* right = instance->SplitPhrase(tick);
    if (instance->def.noteList.IsEmpty())
        RemovePhrase(instance, true, true);
    if (right == nullptr)
        return nullptr;
    if (!AddPhrase(right, tick))
    {
        delete right;
        return nullptr;
    }
    InvalidatePhrases(0, kWholeTrackEnd, true);
    return right;
}

void Track::SplitPhrases(int tick)
{
    if (trackType == kTrackAudio)
        return;
    bool split = false;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // Both comparisons are strict, so a phrase starting or ending exactly at the tick is left
        // alone. The right-hand pieces start at the tick and are therefore not split again when
        // the loop reaches them.
        if (phrase->position < tick && EndOf(phrase) > tick && SplitPhrase(phrase, tick) != nullptr)
            split = true;
    }
    if (split)
        InvalidatePhrases(0, kWholeTrackEnd, true);
}

namespace
{
// Starts in [start, end), or ends in (start, end]; a phrase covering the
// whole range does not lie in it.
bool LiesIn(PhraseInstance* phrase, int start, int end)
{
    // For the range 1024 to 2048, phrases at 512 to 1536 and at 1536 to 2560 lie in it. One at 0
    // to 1024 only touches it and one at 0 to 4096 covers it, so neither does.
    if (phrase->position >= start && phrase->position < end)
        return true;
    const int64_t phraseEnd = EndOf(phrase);
    return phraseEnd > start && phraseEnd <= end;
}

void RemovePhrasesInRange(Track& track, int start, int end)
{
    // Linked copies of originals in the range go first, then the phrases
    // lying in it themselves.
    for (int i = 0; i < track.phrases.CountItems();)
    {
        // This pass has to come first: once an original is taken out, TakeOut relinks its copies,
        // and they could no longer be told apart from phrases that should stay. The source is
        // tested wherever it is, even on another track, while only phrases of this track are
        // removed.
        PhraseInstance* source = track.phrases.ItemAt(i)->ghostSource;
        if (source != nullptr && LiesIn(source, start, end))
            TakeOut(track, i, true);
        else
            ++i;
    }
    for (int i = 0; i < track.phrases.CountItems();)
    {
        if (LiesIn(track.phrases.ItemAt(i), start, end))
            TakeOut(track, i, true);
        else
            ++i;
    }
}
} // namespace

// Differs from RemoveAllPhrases in that the consistency check is not optional and the internal
// invalidation is used, which also runs when the lock is refused.
void Track::RemoveAllPhrasesInternal(int start, int end)
{
    TrackLock lock(this);
    if (!lock.Locked())
    {
        InvalidatePhrasesInternal(0, kWholeTrackEnd);
        return;
    }
    RemovePhrasesInRange(*this, start, end);
    // Set before the check, which sorts only a list flagged as changed.
    phraseListChanged = true;
    CheckPhraseConsistency();
    ClearRenderedState();
    InvalidatePhrasesInternal(0, kWholeTrackEnd);
}

void Track::RemoveAllPhrases(int start, int end, bool check)
{
    {
        // The inner scope releases this lock before the invalidation below, which runs whether or
        // not the lock was granted.
        TrackLock lock(this);
        if (lock.Locked())
        {
            RemovePhrasesInRange(*this, start, end);
            phraseListChanged = true;
            // Without the check, sorting and repair are left to a later call, which the flag set
            // above will make sort the list.
            if (check)
                CheckPhraseConsistency();
            ClearRenderedState();
        }
    }
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

// Makes this list match the source position by position, reusing the instances already here: the
// shared indices are overwritten, missing phrases are added and surplus ones trimmed. It takes no
// lock and does not check consistency.
void Track::ClonePhrasesFast(Track* source)
{
    if (source == nullptr || source == this)
        return;
    const int sourceCount = source->phrases.CountItems();
    for (int i = 0; i < phrases.CountItems() && i < sourceCount; ++i)
        phrases.ItemAt(i)->ClonePropertiesFrom(source->phrases.ItemAt(i));
    for (int i = phrases.CountItems(); i < sourceCount; ++i)
    {
        auto* clone = new PhraseInstance(nullptr);
        clone->track = this;
        clone->ClonePropertiesFrom(source->phrases.ItemAt(i));
        phrases.AddItem(clone);
        // The clone did not get into the list, so it is still ours to delete; further ones would
        // fare no better.
        if (!phrases.HasItem(clone))
        {
            delete clone;
            break;
        }
    }
    while (phrases.CountItems() > sourceCount)
    {
        // Trimming goes from the end, so the remaining phrases keep the index that pairs them with
        // the source. The render lists must forget a phrase before it is deleted.
        PhraseInstance* extra = phrases.DetachItem(phrases.CountItems() - 1);
        deferredPhrases.RemoveItem(extra);
        passRoutingPhrases.RemoveItem(extra);
        delete extra;
    }
}

void Track::AddTime(int at, int amount)
{
    if (amount <= 0)
        return;
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // Only the start decides: inserting 512 ticks at 1024 moves a phrase at 1024 to 1536,
        // while one at 0 with length 2048 stays and keeps its length. Everything from the
        // insertion point on moves by the same amount, so the order of the list holds.
        if (phrase->position >= at)
            phrase->SetPosition(Saturate(static_cast<int64_t>(phrase->position) + amount));
    }
    EditEnvelopes(*this, EnvelopeEdit::kAdd, at, amount, true);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::RemoveTime(int at, int amount)
{
    if (amount <= 0)
        return;
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    const int64_t end = static_cast<int64_t>(at) + amount;
    for (int i = 0; i < phrases.CountItems();)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // A phrase starting inside the removed range goes entirely, and one that starts earlier
        // and reaches into it stays uncut. TakeOut hands an original's material to its first copy,
        // so copies outside the range survive, unlike in RemovePhrasesInRange.
        if (phrase->position >= at && phrase->position < end)
        {
            TakeOut(*this, i, true);
            continue;
        }
        // Needs no clamping: a position at or after the end minus the amount is at least the start
        // of the range. Removing 512 ticks at 1024 moves a phrase from 1536 to 1024.
        if (phrase->position >= end)
            phrase->SetPosition(phrase->position - amount);
        ++i;
    }
    EditEnvelopes(*this, EnvelopeEdit::kRemove, at, amount, true);
    MakePhraseListDirty(true, true);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

namespace
{
// Moves the phrases starting at or after from by amount.
void MovePhrasesFrom(Track& track, int64_t from, int amount)
{
    // Works on the list as it is and does not sort; callers mark the list dirty when they are
    // done.
    for (int i = 0; i < track.phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = track.phrases.ItemAt(i);
        if (phrase->position >= from)
            phrase->SetPosition(Saturate(static_cast<int64_t>(phrase->position) + amount));
    }
}

// Goes by the start tick, so a phrase reaching into the range from before is not collected. The
// output holds borrowed pointers and the track still has the phrases.
void CollectStartingIn(Track& track, int start, int64_t end, bool withRouting,
                       TList<PhraseInstance*>& out)
{
    for (int i = 0; i < track.phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = track.phrases.ItemAt(i);
        if (phrase->position >= start && phrase->position < end &&
            (withRouting || !IsRouting(phrase)))
            out.AddItem(phrase);
    }
}

// Appends group copies moved by shift, each with a new phrase ID.
void AppendCopies(Track& track, TList<PhraseInstance*>& copies, int shift)
{
    for (int i = 0; i < copies.CountItems(); ++i)
    {
        PhraseInstance* copy = copies.ItemAt(i);
        if (copy == nullptr)
            continue;
        // Copies go straight into the list without AddPhrase's checks and without a consistency
        // pass for each one, so the caller has to mark the list dirty once afterwards.
        copy->track = &track;
        copy->SetPosition(Saturate(static_cast<int64_t>(copy->position) + shift));
        copy->relativePosition = copy->position;
        copy->id = TakePhraseID(track.song);
        track.phrases.AddItem(copy);
        // A copy that found no room is deleted, after others linked to it have taken its material.
        if (!track.phrases.HasItem(copy))
            DropCopy(copies, i);
    }
}
} // namespace

namespace
{
// Repeats [start, start + length) right after itself, moving what follows
// along: linked copies (ghosts of their sources, routing phrases included)
// or independent ones without routing phrases.
void CopyTimeAfterItself(Track& track, int start, int length, bool linked)
{
    if (length <= 0)
        return;
    TrackLock lock(&track);
    if (!lock.Locked())
        return;
    const int64_t end = static_cast<int64_t>(start) + length;
    TList<PhraseInstance*> sources;
    // The phrases are gathered before anything moves, and the later ones are moved before the
    // copies are appended, or the copies would be shifted too. For 0 to 1024, a phrase at 1024
    // goes to 2048 and the copy of the one at 0 lands at 1024.
    CollectStartingIn(track, start, end, linked, sources);
    MovePhrasesFrom(track, end, length);
    TList<PhraseInstance*> copies;
    if (linked)
    {
        for (int i = 0; i < sources.CountItems(); ++i)
        {
            auto* copy = new PhraseInstance(sources.ItemAt(i), false);
            // The source may itself be a linked copy; CheckPhraseConsistency later follows the
            // chain and points the new one at the original.
            copy->ghostSource = sources.ItemAt(i);
            copies.AddItem(copy);
            // A copy missing from the list would be lost, since AppendCopies only sees what is in
            // there.
            if (!copies.HasItem(copy))
                delete copy;
        }
    }
    else
        Track::DuplicatePhraseGroup(&sources, &copies, nullptr);
    AppendCopies(track, copies, length);
    EditEnvelopes(track, EnvelopeEdit::kDuplicate, start, length, true);
    track.MakePhraseListDirty(true, true);
    track.InvalidatePhrases(0, Track::kWholeTrackEnd, true);
}
} // namespace

// The third argument has no effect, here or in DuplicateTime.
void Track::RepeatTime(int start, int length, int)
{
    CopyTimeAfterItself(*this, start, length, true);
}

void Track::DuplicateTime(int start, int length, int)
{
    CopyTimeAfterItself(*this, start, length, false);
}

// Lays independent copies at the destination; phrases already there are neither moved nor removed.
void Track::CopyPhraseSection(int start, int length, int destination)
{
    if (length <= 0)
        return;
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    TList<PhraseInstance*> sources;
    CollectStartingIn(*this, start, static_cast<int64_t>(start) + length, false, sources);
    TList<PhraseInstance*> copies;
    DuplicatePhraseGroup(&sources, &copies, nullptr);
    // The shift is the distance between the two places and may be negative. From 1024 to 4096 it
    // is 3072, so a phrase at 1536 is copied to 4608 and keeps its offset of 512.
    AppendCopies(*this, copies, Saturate(static_cast<int64_t>(destination) - start));
    EditEnvelopes(*this, EnvelopeEdit::kDuplicate, start, length, false);
    MakePhraseListDirty(true, true);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::SwapTime(int start1, int length1, int start2, int length2)
{
    // With the ranges in time order, the first can be moved later and the second earlier.
    if (start2 < start1)
    {
        std::swap(start1, start2);
        std::swap(length1, length2);
    }
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    TList<PhraseInstance*> first;
    TList<PhraseInstance*> second;
    // Both groups are gathered before either moves, or a phrase moved from the first range could
    // be picked up again by the second. With ranges at 0 of length 1024 and at 1024 of length 512,
    // the first group moves 512 later and the second 1024 earlier, to 0.
    CollectStartingIn(*this, start1, static_cast<int64_t>(start1) + length1, false, first);
    CollectStartingIn(*this, start2, static_cast<int64_t>(start2) + length2, false, second);
    for (int i = 0; i < first.CountItems(); ++i)
        first.ItemAt(i)->SetPosition(
            Saturate(static_cast<int64_t>(first.ItemAt(i)->position) + length2));
    for (int i = 0; i < second.CountItems(); ++i)
    {
        PhraseInstance* phrase = second.ItemAt(i);
        // Overlapping ranges: a phrase moves once, with the first range.
        if (!first.HasItem(phrase))
            phrase->SetPosition(Saturate(static_cast<int64_t>(phrase->position) - length1));
    }
    MakePhraseListDirty(true, true);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

namespace
{
// After the clipboard copies are made: a copy whose phrase's ghost source
// was copied too mirrors that copy; the others become independent.
void RelinkClipboard(TList<PhraseInstance*>& phrasesCopied, TObjectList<PhraseInstance*>& copies)
{
    // The two lists run in parallel: the copy at an index was made from the phrase at that same
    // index. The callers take care to keep them in step.
    for (int i = 0; i < copies.CountItems(); ++i)
    {
        PhraseInstance* source = phrasesCopied.ItemAt(i)->ghostSource;
        if (source == nullptr)
            continue;
        PhraseInstance* copy = copies.ItemAt(i);
        // A piece cut out of a linked phrase is already independent.
        if (copy->ghostSource == nullptr)
            continue;
        // The source's index in one list finds its copy in the other, so the link stays inside the
        // clipboard and no longer leads to a phrase of the track.
        const int linked = phrasesCopied.IndexOf(source);
        if (linked >= 0)
            copy->ghostSource = copies.ItemAt(linked);
        else
            TakeGeneratorsOf(copy, source);
    }
}
} // namespace

void Track::CopyTime(int start, int length)
{
    // A refused lock leaves the previous clipboard as it was.
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    clipboard.MakeEmpty();
    // PasteTime opens a gap of this length, which includes any silence at the ends of the range.
    clipboardLength = length;
    const int64_t end = static_cast<int64_t>(start) + length;
    TList<PhraseInstance*> copied;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // Phrases that overlap the range even partly are taken, but not those that merely touch
        // its borders.
        if (IsRouting(phrase) || phrase->position >= end || EndOf(phrase) <= start)
            continue;
        auto* copy = new PhraseInstance(phrase, true);
        if (phrase->position < start)
        {
            // The split is made on the copy, so the track's phrase stays whole. The part before
            // the range is thrown away and the right part becomes the clipboard copy; when there
            // is none, the phrase is left out.
            PhraseInstance* right = copy->SplitPhrase(start);
            delete copy;
            copy = right;
            if (copy == nullptr)
                continue;
        }
        // The original's end is tested, not the copy's. The part split off beyond the range is
        // deleted at once, and a null result is harmless to delete.
        if (EndOf(phrase) > end)
        {
            delete copy->SplitPhrase(Saturate(end));
            if (copy->def.noteList.IsEmpty())
            {
                delete copy;
                continue;
            }
        }
        // Clipboard positions count from the start of the range. A phrase that began before it,
        // say at 512 for a start of 1024, would get -512 and is set to 0, where its remaining part
        // begins.
        copy->position = std::max(0, Saturate(static_cast<int64_t>(phrase->position) - start));
        clipboard.AddItem(copy);
        if (!clipboard.HasItem(copy))
        {
            delete copy;
            continue;
        }
        copied.AddItem(phrase);
        // If the phrase cannot be noted, its copy leaves the clipboard too, or the index pairing
        // RelinkClipboard needs would be off.
        if (!copied.HasItem(phrase))
            clipboard.RemoveItem(clipboard.CountItems() - 1);
    }
    // Runs after the loop because a copy's original may have been reached later than the copy
    // itself.
    RelinkClipboard(copied, clipboard);
}

void Track::CutTime(int start, int length)
{
    // Copying has to come first, as RemoveTime deletes the phrases that start in the range.
    CopyTime(start, length);
    RemoveTime(start, length);
}

void Track::CopySelectedPhrases(int origin, bool)
{
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    clipboard.MakeEmpty();
    // A length of 0 makes AddTime return early in PasteTime, so pasting selected phrases opens no
    // gap.
    clipboardLength = 0;
    TList<PhraseInstance*> copied;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (!phrase->selected || IsRouting(phrase))
            continue;
        // An origin below -1000 means the first selected phrase sets it: with phrases at 2048 and
        // 3072 the copies get 0 and 1024. After that the origin holds a real position and is not
        // replaced again.
        if (origin < -1000)
            origin = phrase->position;
        auto* copy = new PhraseInstance(phrase, true);
        // May be negative for a phrase before the given origin; pasting then puts it ahead of the
        // paste position by the same distance.
        copy->position = Saturate(static_cast<int64_t>(phrase->position) - origin);
        clipboard.AddItem(copy);
        if (!clipboard.HasItem(copy))
        {
            delete copy;
            continue;
        }
        copied.AddItem(phrase);
        if (!copied.HasItem(phrase))
            clipboard.RemoveItem(clipboard.CountItems() - 1);
    }
    RelinkClipboard(copied, clipboard);
}

void Track::CutSelectedPhrases(int origin)
{
    CopySelectedPhrases(origin, false);
}

namespace
{
void PasteClipboard(Track& track, int at)
{
    // The clipboard is duplicated, not emptied, so it can be pasted again. This plain list only
    // lends its pointers to DuplicatePhraseGroup.
    TList<PhraseInstance*> sources;
    for (int i = 0; i < track.clipboard.CountItems(); ++i)
        sources.AddItem(track.clipboard.ItemAt(i));
    TList<PhraseInstance*> copies;
    Track::DuplicatePhraseGroup(&sources, &copies, nullptr);
    for (int i = 0; i < copies.CountItems(); ++i)
    {
        PhraseInstance* copy = copies.ItemAt(i);
        if (copy == nullptr)
            continue;
        // Clipboard positions are relative, so the paste tick is added to each. A refused copy is
        // still ours, and DropCopy deletes it after passing its material to copies linked to it.
        if (!track.AddPhrase(copy, Saturate(static_cast<int64_t>(at) + copy->position)))
            DropCopy(copies, i);
    }
}
} // namespace

void Track::PasteTime(int at)
{
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    // The gap is opened before pasting, or the pasted phrases would be pushed along with the old
    // ones. AddTime takes the lock again, which works because it is re-entrant.
    AddTime(at, clipboardLength);
    PasteClipboard(*this, at);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::PasteTimeOverwriteMode(int at)
{
    TrackLock lock(this);
    if (!lock.Locked())
        return;
    // No gap is opened here, so phrases after the paste position keep their place.
    PasteClipboard(*this, at);
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::PasteSelectedPhrases(int at)
{
    PasteTime(at);
}

// Makes new instances for the group and rebuilds the links among them, so no copy mirrors a phrase
// outside it. The caller owns the copies. Returns the index of the copy made from focus, or -1
// when focus is null or was not copied.
int Track::DuplicatePhraseGroup(TList<PhraseInstance*>* sources, TList<PhraseInstance*>* copies,
                                PhraseInstance* focus)
{
    if (copies == nullptr)
        return -1;
    // Emptied before sources is checked, so the caller finds no leftovers even when the call
    // fails; the two lists must not be the same one.
    copies->MakeEmpty();
    if (sources == nullptr)
        return -1;
    int result = -1;
    for (int i = 0; i < sources->CountItems(); ++i)
    {
        PhraseInstance* source = sources->ItemAt(i);
        if (source == nullptr)
            continue;
        source->relativePosition = source->position;
        auto* copy = new PhraseInstance(source, true);
        copy->relativePosition = source->position;
        copy->position = source->position;
        copy->ghostSource = nullptr;
        // Marks for the time of this call which source a copy came from; the search below finds
        // the copy of an original by it.
        copy->fragmentReference = source;
        copies->AddItem(copy);
        if (!copies->HasItem(copy))
        {
            delete copy;
            continue;
        }
        if (source->ghostSource != nullptr)
        {
            // First the copy is made independent, with generators of its own, and it is linked
            // again only if its original's copy is found.
            TakeGeneratorsOf(copy, source->ghostSource);
            // Only copies made earlier are searched, so an original has to come before its linked
            // phrases in sources. With A and then B mirroring A, the copy of B links to the copy
            // of A; in the other order it stays independent.
            for (int k = 0; k < copies->CountItems() - 1; ++k)
            {
                PhraseInstance* earlier = copies->ItemAt(k);
                if (earlier->fragmentReference == source->ghostSource)
                {
                    copy->ghostSource = earlier;
                    break;
                }
            }
        }
        // The copy was just appended, so its index is the last one, which differs from the index
        // in sources when entries were skipped.
        if (source == focus)
            result = copies->CountItems() - 1;
    }
    // The copy-source links only hold while the group is being copied.
    for (int i = 0; i < copies->CountItems(); ++i)
        copies->ItemAt(i)->fragmentReference = nullptr;
    return result;
}
