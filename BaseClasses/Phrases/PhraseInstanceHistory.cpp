/*
 * Keeps stored copies of a phrase's definition, regenerates the phrase on a trigger, and glues,
 * splits and clones instances. The history methods share localHistory and historyIndex under
 * historyLock, and copy between def, the live version, and the entry at historyIndex.
 * AutoRegenerate builds on them and stores the result after the track has rendered. Both splits
 * follow one order: freeze the content into plain notes, detach a ghost from its source, copy the
 * instance, then trim the two copies. Gluing joins rendered notes instead.
 */
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>

namespace
{

// Bits of the instance's auto-regeneration word.
constexpr uint32_t kAutoOn = 0x80;
constexpr uint32_t kAutoAtStop = 0x1;     // reacts to trigger false, else to true
constexpr uint32_t kAutoKeepRhythm = 0x2; // the rhythm seed stays
constexpr uint32_t kAutoKeepShape = 0x4;  // the generator seed stays
constexpr uint32_t kAutoCounterMask = 0x00FFFFFFu;

// Entries kept by the automatic history, 0 when it is not used.
int AutoHistorySize(uint32_t flags)
{
    // Bits 3 to 6, so 0 to 15: a word of 0x98 is kAutoOn plus 3 << 3 and gives 3.
    return static_cast<int>((flags >> 3) & 15);
}

PhraseDef* CopyOf(const PhraseDef& def)
{
    PhraseDef* copy = new (std::nothrow) PhraseDef();
    if (copy != nullptr)
        copy->SetTo(&def, true);
    return copy;
}

// Checked before historyIndex is used to reach an entry, since it is -1 once the last entry is
// removed and can come unchecked from a record. Callers hold historyLock, or the answer could be
// outdated at once.
bool Designates(const TList<PhraseDef*>& list, int index)
{
    return index >= 0 && index < list.CountItems() && list.ItemAt(index) != nullptr;
}

} // namespace

// Appends a copy of def and makes it current, even when historyIndex stood further back; the
// entries after the old position stay. Without memory for the copy the history is left as it was.
void PhraseInstance::AddCurrentPhraseToLocalHistory()
{
    {
        std::lock_guard<std::mutex> guard(historyLock);
        PhraseDef* copy = CopyOf(def);
        if (copy == nullptr)
            return;
        const int before = localHistory.CountItems();
        localHistory.AddItem(copy);
        if (localHistory.CountItems() == before)
        {
            delete copy; // no room in the list
            return;
        }
        historyIndex = localHistory.CountItems() - 1;
    }
    // Limiting takes the lock again.
    LimitLocalHistoryItems(kMaxLocalHistory);
}

void PhraseInstance::LimitLocalHistoryItems(int n)
{
    if (n < 0)
        return;
    std::lock_guard<std::mutex> guard(historyLock);
    if (n == 0)
    {
        for (int i = 0; i < localHistory.CountItems(); i++)
            delete localHistory.ItemAt(i);
        localHistory.MakeEmpty();
        historyIndex = 0;
        return;
    }
    // Only entries older than the current one go, so stepping forward again
    // after stepping back still finds what was there.
    while (localHistory.CountItems() > n && historyIndex > 0)
    {
        // The index drops with each removal so that it still names the same entry. With five
        // entries, historyIndex 1 and n = 3, one entry goes, the index reaches 0 and the loop ends
        // with four left.
        delete localHistory.RemoveItem(0);
        historyIndex--;
    }
}

void PhraseInstance::ReplaceCurrentPhraseInLocalHistory()
{
    {
        std::lock_guard<std::mutex> guard(historyLock);
        if (Designates(localHistory, historyIndex))
        {
            // Copied before the old entry is deleted, so that running out of memory keeps the old
            // one.
            PhraseDef* copy = CopyOf(def);
            if (copy == nullptr)
                return;
            delete localHistory.RemoveItem(historyIndex);
            localHistory.AddItem(copy, historyIndex);
            return;
        }
    }
    // Reached after the guard's block has ended: adding locks historyLock itself, and one thread
    // must not lock a std::mutex twice.
    AddCurrentPhraseToLocalHistory();
}

void PhraseInstance::RemoveCurrentPhraseFromLocalHistory()
{
    std::lock_guard<std::mutex> guard(historyLock);
    if (!Designates(localHistory, historyIndex))
        return;
    delete localHistory.RemoveItem(historyIndex);
    // The following entry slides into the freed index; past the end the index steps back. Removing
    // index 2 of three entries gives 1, and removing a sole entry gives -1, which Designates
    // rejects.
    if (historyIndex >= localHistory.CountItems())
        historyIndex = localHistory.CountItems() - 1;
}

void PhraseInstance::LoadCurrentPhraseFromLocalHistory()
{
    std::lock_guard<std::mutex> guard(historyLock);
    if (Designates(localHistory, historyIndex))
        def.SetTo(localHistory.ItemAt(historyIndex), true);
}

// Overwrites the current entry in place, so the count and historyIndex stay. With no current entry
// nothing is stored, whereas ReplaceCurrentPhraseInLocalHistory would append one.
void PhraseInstance::StoreCurrentPhraseToLocalHistory()
{
    std::lock_guard<std::mutex> guard(historyLock);
    if (Designates(localHistory, historyIndex))
        localHistory.ItemAt(historyIndex)->SetTo(&def, true);
}

int PhraseInstance::AutoRegenerate(bool trigger)
{
    if ((flags & kAutoOn) == 0 || trigger != ((flags & kAutoAtStop) == 0))
        return 0;
    // Bits 16 to 23 hold how many matching triggers to let pass, the top byte how many have
    // passed. With a period of 2 the counter goes 0, 1, 2; the third trigger regenerates and the
    // count restarts.
    const uint32_t period = (flags >> 16) & 0xFF;
    const uint32_t counter = flags >> 24;
    if (counter < period)
    {
        flags = (flags & kAutoCounterMask) | ((counter + 1) << 24);
        return 0;
    }
    const bool generator = (def.flags & kPDefGenerated) != 0;
    if (generator)
    {
        const int historySize = AutoHistorySize(flags);
        if (historySize != 0 && CountHistoryEntries() == 0)
            AddCurrentPhraseToLocalHistory();
        def.flags |= kPDefRegenerate;
        // A ghost takes its notes from its source: new seeds would be lost.
        if (ghostSource == nullptr)
            def.ForceRegeneration2((flags & kAutoKeepRhythm) == 0, (flags & kAutoKeepShape) == 0,
                                   (flags & kAutoKeepShape) == 0);
        // Rendering comes before the copy below, so whatever it changes in def is stored too.
        if (track != nullptr)
        {
            track->InvalidatePhrase(this, true);
            track->RenderPhrases();
        }
        if (historySize != 0)
            AddCurrentPhraseToLocalHistory();
        // One more than the history size, to make room for the current version: a size of 3 keeps
        // up to four entries.
        LimitLocalHistoryItems(historySize + 1);
    }
    flags &= kAutoCounterMask;
    return generator ? 1 : 0;
}

void PhraseInstance::SetDefaultArticulation(unsigned hash, unsigned articulationWord)
{
    articulationHash = hash;
    articulation = static_cast<int32_t>(articulationWord);
}

void PhraseInstance::RemoveNoteArticulations()
{
    def.noteList.RemoveNoteArticulations();
    editingNotes.RemoveNoteArticulations();
}

void PhraseInstance::RemoveNotesByPitch(short pitch, bool above)
{
    def.noteList.RemoveNotesByPitch(pitch, above);
}

// Joins the rendered notes of the listed instances into a new one, owned by the caller, with the
// first one's position as tick 0. A null list or a null first item gives an instance built without
// a definition.
PhraseInstance* PhraseInstance::GluePhraseList(TList<PhraseInstance*>* list)
{
    PhraseInstance* first = list != nullptr ? list->FirstItem() : nullptr;
    if (first == nullptr)
        return new (std::nothrow) PhraseInstance(static_cast<PhraseDef*>(nullptr));
    PhraseInstance* glued = new (std::nothrow) PhraseInstance(first, false);
    if (glued == nullptr)
        return nullptr;
    const int64_t origin = first->position;
    // The end is known before inserting: inserts stop at the list's length.
    int64_t end = INT64_MIN;
    // With the first at 480 lasting 960 and a second at 1920 lasting 480, the end is 2400, the
    // total 1920, and the second's notes go in at 1440. Sums are 64-bit so that large positions
    // cannot overflow.
    for (int i = 0; i < list->CountItems(); i++)
    {
        const PhraseInstance* instance = list->ItemAt(i);
        if (instance != nullptr)
            end = std::max(end, static_cast<int64_t>(instance->position) +
                                    instance->renderedNotes.GetLength());
    }
    const int total = static_cast<int>(std::clamp<int64_t>(end - origin, 0, INT_MAX));
    glued->renderedNotes.phraseLength = total;
    for (int i = 1; i < list->CountItems(); i++)
    {
        const PhraseInstance* instance = list->ItemAt(i);
        if (instance == nullptr || instance == first)
            continue;
        const int64_t shift = static_cast<int64_t>(instance->position) - origin;
        glued->renderedNotes.InsertEvents(
            &instance->renderedNotes,
            static_cast<int>(std::clamp<int64_t>(shift, INT_MIN, INT_MAX)));
    }
    glued->def.length = total;
    glued->length = total;
    glued->temporaryLength = 0;
    return glued;
}

namespace
{

// Bakes what the phrase plays into plain notes, so that both halves of a
// split keep sounding as before.
void FreezeContent(PhraseInstance* phrase)
{
    if ((phrase->def.flags & kPDefGenerated) != 0)
    {
        phrase->ConvertToNonGenerator();
        phrase->RenderWithVariations(false);
        return;
    }
    const PString32 name = phrase->def.name;
    phrase->RenderWithVariations(false);
    phrase->def.name = name;
}

// A ghost about to be cut becomes an independent copy of its source.
void DetachFromGhostSource(PhraseInstance* phrase)
{
    PhraseInstance* source = phrase->ghostSource;
    if (source == nullptr || source == phrase)
        return;
    Track* track = phrase->track;
    const int position = phrase->position;
    const int amount = phrase->transposition;
    const int mode = phrase->transposeMode;
    *phrase = *source;
    phrase->ghostSource = nullptr;
    phrase->track = track;
    phrase->position = position;
    // Below 128 the amount is the ghost's own and is kept: 5 stays 5, while 128 leaves what the
    // source supplied. A negative mode gives way to the source's in the same way.
    if (amount < 128)
        phrase->transposition = amount;
    if (mode >= 0)
        phrase->transposeMode = mode;
    if (track != nullptr)
    {
        track->InvalidatePhrase(phrase, true);
        if (Song* song = track->GetSong())
            song->RenderPhrases();
    }
}

void SetAllLengths(PhraseInstance* phrase, int newLength)
{
    phrase->def.noteList.phraseLength = newLength;
    phrase->def.length = newLength;
    phrase->editingNotes.phraseLength = newLength;
    phrase->length = newLength;
    phrase->temporaryLength = 0;
    // Copied last, so that it takes over the new phraseLength as well.
    phrase->renderedNotes = phrase->def.noteList;
}

// Strict at both ends, so neither part can have zero length: position 960 and length 1920 accept
// ticks 961 to 2879.
bool Inside(PhraseInstance* phrase, int tick)
{
    const int64_t start = phrase->position;
    return start < tick && tick < start + phrase->Length();
}

} // namespace

PhraseInstance* PhraseInstance::SplitPhrase(int tick)
{
    if (!Inside(this, tick))
        return nullptr;
    FreezeContent(this);
    // Checked again because freezing may have changed the length.
    if (!Inside(this, tick))
        return nullptr;
    DetachFromGhostSource(this);

    PhraseInstance* right = new (std::nothrow) PhraseInstance(this, false);
    if (right == nullptr)
        return nullptr;
    // Read after detaching, which may bring in the source's length. With position 960, length 1920
    // and tick 1600, left is 640 and the new part lasts 1280.
    const int whole = Length();
    const int left = tick - position;

    def.noteList.SplitEvents(left, true);
    SetAllLengths(this, left);

    // Notes crossing the cut start the new part with their remaining piece.
    right->def.noteList.OffsetEvents(0, -left);
    right->def.noteList.SplitEvents(whole - left, false);
    SetAllLengths(right, whole - left);
    // A generator following another track's rhythm is re-marked by the move.
    right->SetPosition(tick);

    // The cut stays made: this phrase keeps its shortened length even though no new part is
    // returned.
    if (right->def.noteList.IsEmpty())
    {
        delete right;
        return nullptr;
    }
    return right;
}

PhraseInstance* PhraseInstance::SplitPhraseHorizontally(short pitch)
{
    auto inside = [this, pitch]()
    {
        // These two outputs go unused; the test reads the playback range members after the scan.
        // It wants notes on both sides of the pitch: a range of 48 to 72 accepts 49 to 71.
        short lowest = 255;
        short highest = 255;
        RescanLowestAndHighestNoteInRenderedDef(&lowest, &highest);
        return playbackLowestNote < pitch && pitch < playbackHighestNote;
    };
    if (!inside())
        return nullptr;
    FreezeContent(this);
    if (!inside())
        return nullptr;
    DetachFromGhostSource(this);

    PhraseInstance* upper = new (std::nothrow) PhraseInstance(this, false);
    if (upper == nullptr)
        return nullptr;
    RemoveNotesByPitch(pitch, true);
    renderedNotes = def.noteList;
    upper->RemoveNotesByPitch(pitch, false);
    upper->renderedNotes = upper->def.noteList;
    if (upper->def.noteList.IsEmpty())
    {
        delete upper;
        return nullptr;
    }
    return upper;
}

void PhraseInstance::ClonePropertiesFrom(PhraseInstance* source)
{
    if (source == nullptr || source == this)
        return;
    position = source->position;
    length = source->length;
    lockToScaleMode = source->lockToScaleMode;
    ghostFollowsDefinition = source->ghostFollowsDefinition;
    id = source->id;
    temporaryLength = source->temporaryLength;
    temporaryPositionOffset = source->temporaryPositionOffset;
    transposition = source->transposition;
    transposeMode = source->transposeMode;
    ghostSource = nullptr;
    def.name = source->def.name;
    def.length = source->def.length;
    // A clone mirrors notes; it never generates them itself.
    def.flags = source->def.flags & ~(kPDefGenerated | kPDefWithRhythmGenerator);
    // Saved because replacing or emptying the list may change its length; it is set again at the
    // end.
    const int listLength = source->def.noteList.phraseLength;
    if (source->muted != 0)
        def.noteList.MakeEmpty();
    else if (track != nullptr && track->cloneOption)
        def.noteList = source->ghostCopy2;
    else
        def.noteList = source->ghostCopy1;
    def.noteList.phraseLength = listLength;
}
