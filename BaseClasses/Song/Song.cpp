/*
 * Keeps a composition as a fragment tree (root, parts, lines, chord fragments) and a list of
 * tracks whose phrases lie on the same tick axis. Edits set dirty flags for structure, lengths or
 * tempo; Consolidate settles them in that order and rebuilds the tempo map last. Lookups of
 * fragments, scales and signatures by tick can run it first, so asking a question may change the
 * tree. The chord and scale lists are only marked stale there and have rebuild calls of their own.
 * Sample and beat conversions go to the tempo map, and several operations on tracks need the song
 * lock, which a reservation by another thread refuses.
 */
#include "Song.h"

#include "ChordDB.h"
#include "ChordProgression.h"
#include "Instrument.h"
#include "InstrumentManager.h"
#include "PSystemTime.h"
#include "PThread.h"
#include "PhraseInstance.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace
{
// Chord and scale lookups here share this one value, so the chord list, the scale list and ScaleAt
// resolve a fragment by the same rule.
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
} // namespace

// The root fragment and the envelope exist before SetTo runs, so a file is loaded into a song that
// already has its defaults. With a null file the song stays at those defaults.
Song::Song(const char* file)
    : title("Composition"), composer("Composer Name"), uniqueID(CreateSongUniqueID())
{
    m_root = new SongFragment();
    m_root->SetName("Composition");
    // The root's back pointer has to be set by hand: CalculateLengths hands the song only to
    // children, never to the node it starts from.
    m_root->song = this;
    m_root->chordNamingOption = 0;
    m_root->chordMagnetMode = 0;

    globalEnvelope.name = "Global Phrase Envelope";
    phrase_control* row = globalEnvelope.rows.AddItemDirect();
    if (row != nullptr)
    {
        row->label = "Envelope Segments";
        row->flags = 0;
        globalEnvelope.AddControlPoint(0, 0, 72.0f);
    }
    if (file != nullptr)
        SetTo(file);
}

Song::~Song()
{
    // Every other thread's Lock() fails from here on; the lock is never
    // released because the song is gone.
    m_lock.AllowLockingForOneThread(PThread::FindCurrent());
    // The reservation above comes first so that callers arriving now are turned away; taking the
    // lock then waits for a thread that still holds it before the tree and the tracks are deleted.
    m_lock.lock();
    delete m_root;
    m_root = nullptr;
    m_currentFragment = nullptr;
    for (int i = 0; i < tracks.CountItems(); ++i)
        delete tracks.ItemAt(i);
    tracks.MakeEmpty();
    // The entries point at chords found through the fragments, see RebuildChordList, so they are
    // dropped here and not deleted.
    chordList.MakeEmpty();
}

SongIdeaParameters::SongIdeaParameters() = default;

// The progressions belong to this object; a pointer taken from the list must not be used after it
// is gone.
SongIdeaParameters::~SongIdeaParameters()
{
    for (int i = 0; i < progressions.CountItems(); ++i)
        delete progressions.ItemAt(i);
}

// The high word is the time in seconds, the low word the low 32 bits of the system timer. Songs
// created within the same second therefore differ only by the timer part.
uint64_t Song::CreateSongUniqueID()
{
    const uint64_t seconds = static_cast<uint64_t>(std::time(nullptr));
    const uint64_t micros = static_cast<uint64_t>(p_system_time());
    return (seconds << 32) | (micros & 0xFFFFFFFFu);
}

// Returns false at once when the song is reserved to another thread, otherwise waits for the lock.
// Each true needs one Unlock; after false the caller must not unlock.
bool Song::Lock()
{
    if (m_lock.IsReservedToOtherThread())
        return false;
    m_lock.lock();
    return true;
}

// The first track with the ID wins. CheckAndFixTrackIDs counts on this: the earlier of two tracks
// keeps the ID, so stored references go on meaning that one.
Track* Song::FindTrack(int id) const
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track != nullptr && track->ID() == id)
            return track;
    }
    return nullptr;
}

// Works in two passes: a rhythm track anywhere in the list beats an earlier track of another type.
// Only without one does the first track that is neither audio nor folder serve. The result is null
// when just the excluded track, audio tracks and folders remain.
Track* Song::FindFirstUsableRhythmTrack(Track* exclude) const
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track != nullptr && track != exclude && track->GetTrackType() == kTrackRhythm)
            return track;
    }
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track != nullptr && track != exclude && track->GetTrackType() != kTrackAudio &&
            track->GetTrackType() != kTrackFolder)
            return track;
    }
    return nullptr;
}

// Picks the lowest channel that no other track of the same group uses. A plug-in's group is its
// instance, so ids 0x1203 and 0x1207 belong together, both masking to 0x1200; for MIDI and SF2 it
// is the kind. The given track is left out, which makes its present channel count as free. With
// all 16 taken, plug-ins share channel 0 and the others 15.
int Song::GetNextMidiChannelForNewTrack(int32_t kind, uint32_t instrumentId, Track* track) const
{
    if (tracks.CountItems() == 0)
        return 0;
    const bool plugin =
        kind == kInstrumentVSTi || kind == kInstrumentVST3 || kind == kInstrumentOtherPlugin;
    if (!plugin && kind != kInstrumentMIDI && kind != kInstrumentSF2)
        return 15;
    // One plug-in instance serves every channel; its id's low 8 bits carry
    // the channel of the slot using it, so they are not part of the instance.
    auto sameGroup = [&](const Track* other)
    {
        const Instrument* slot = other->GetInstrument();
        if (plugin)
            return (slot->instrumentId & ~0xFFu) == (instrumentId & ~0xFFu);
        return slot->kind == kind;
    };
    for (int channel = 0; channel < 16; ++channel)
    {
        bool used = false;
        for (int i = 0; i < tracks.CountItems() && !used; ++i)
        {
            const Track* other = tracks.ItemAt(i);
            if (other != nullptr && other != track && sameGroup(other) &&
                other->MIDIChannel() == channel)
                used = true;
        }
        if (!used)
            return channel;
    }
    return plugin ? 0 : 15;
}

namespace
{
// The span is half open: position 256 with length 256 holds 256 to 511 but not 512, so neighbours
// never both claim a tick and a length of 0 holds nothing. The end is summed in 64 bits because
// position plus length may exceed an int.
bool Holds(const SongFragment* fragment, int tick)
{
    return fragment->position <= tick &&
           static_cast<int64_t>(tick) < static_cast<int64_t>(fragment->position) + fragment->length;
}

// The child whose span holds the tick, null when none: the first one in
// order, or, among consolidated children (each starting where the one
// before ends), the one the halving of the list finds; when that one does
// not hold the tick the list is walked after all.
SongFragment* ChildHolding(SongFragment* node, int tick, bool consolidated)
{
    const int count = node->CountChildren();
    if (consolidated && count > 8)
    {
        // The last child starting at or before the tick.
        int low = 0;
        int high = count;
        // Children before low start at or before the tick, children from high on start after it.
        // With nine children of 256 ticks from 0 and tick 600, low ends at 3, so the search below
        // begins with child 2, which spans 512 to 767. This relies on the positions being in
        // ascending order.
        while (low < high)
        {
            const int middle = low + (high - low) / 2;
            if (node->ChildAt(middle)->position <= tick)
                low = middle + 1;
            else
                high = middle;
        }
        // Fragments of length 0 hold nothing and start where the next one
        // does: the holder is the last one of some length before them.
        for (int i = low - 1; i >= 0; --i)
        {
            SongFragment* child = node->ChildAt(i);
            if (Holds(child, tick))
                return child;
            if (child->length != 0)
                break;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        SongFragment* child = node->ChildAt(i);
        if (Holds(child, tick))
            return child;
    }
    return nullptr;
}
} // namespace

// Goes down one level at a time and remembers the deepest fragment holding the tick. A level of 0
// or more stops the descent there, a negative one goes to the lowest fragment. When the branch
// ends before the wanted level the shallower fragment is returned, so callers that need an exact
// level must check it. Null means the starting fragment does not hold the tick.
SongFragment* Song::LocateFragmentByTime(int tick, SongFragment* from, int level, bool consolidated)
{
    // Levels end at 3, so a deeper chain is a corrupted tree: stop there.
    SongFragment* node = from;
    SongFragment* result = nullptr;
    for (int depth = 0; node != nullptr && depth < SongFragment::kMaxDepth; ++depth)
    {
        if (!Holds(node, tick))
            break;
        result = node;
        if (level >= 0 && level == node->level)
            break;
        node = ChildHolding(node, tick, consolidated);
    }
    return result;
}

// Besides returning the fragment this stores it as the current one, which MakeStructureDirty and
// MakeDurationsDirty clear again. Consolidation may join or remove fragments, so pointers fetched
// before the call should be looked up anew.
SongFragment* Song::LocateFragmentByTime(int tick, int level)
{
    // Lookups by tick see the tree as consolidated; this costs nothing
    // unless the structure is dirty. Consolidated children are halved.
    Consolidate();
    m_currentFragment = LocateFragmentByTime(tick, m_root, level, true);
    return m_currentFragment;
}

// Leaves both the tree and the current fragment untouched. Positions may lag behind a pending
// edit, which is why the children are walked in order instead of halved.
SongFragment* Song::LocateFragmentByTimeNoConsolidate(int tick, int level) const
{
    return LocateFragmentByTime(tick, m_root, level, false);
}

// The upper limit is applied before the lower one, so an empty song gives its start: with position
// 0 and length 0 the end is -1, tick 5 becomes -1 and then 0.
int Song::ClampIntoSong(int tick) const
{
    if (m_root == nullptr)
        return tick;
    const int64_t end = static_cast<int64_t>(m_root->position) + m_root->length - 1;
    if (static_cast<int64_t>(tick) > end)
        tick = static_cast<int>(end < INT_MIN ? INT_MIN : end);
    if (tick < m_root->position)
        tick = m_root->position;
    return tick;
}

// The second value is the tick really looked up, which differs from the argument when that lies
// outside the song. The fragment can still be null, as in a song of length 0, where no tick is
// held.
std::pair<SongFragment*, int> Song::LocateNearestFragmentByTime(int tick, int level)
{
    const int clamped = ClampIntoSong(tick);
    return {LocateFragmentByTime(clamped, level), clamped};
}

void Song::CalculateFragmentLengths(SongFragment* fragment)
{
    SongFragment* node = fragment != nullptr ? fragment : m_root;
    if (node != nullptr)
        CalculateLengths(node, 0);
}

// Lengths flow up and positions flow down: a lowest fragment keeps its own length and passes its
// place to its chord, while a parent's length becomes the sum of its children's. A line at 1024
// with fragments of 256 and 512 puts them at 1024 and 1280 and gets length 768. Whatever length a
// parent had before is overwritten.
void Song::CalculateLengths(SongFragment* node, int depth)
{
    if (node->colour == 0)
        node->SetFragmentColors(node, false);
    if (!node->HasChildList())
    {
        node->chord.position = node->position;
        node->chord.length = node->length;
        return;
    }
    int64_t sum = 0;
    for (int i = 0; i < node->CountChildren(); ++i)
    {
        SongFragment* child = node->ChildAt(i);
        if (child->name.Length() == 0)
        {
            std::string text;
            if (node->level == SongFragment::kLevelPart)
                text = "Line 1";
            else if (node->level == SongFragment::kLevelRoot)
                text = "Part 1";
            else
                text = std::string(node->Name()) + "A";
            // The last character is advanced by the child's index, so the third unnamed part
            // becomes "Part 3" and the second unnamed child of a line called "Verse" becomes
            // "VerseB". Children that have a name keep it.
            text.back() = static_cast<char>(text.back() + i);
            child->SetName(text.c_str());
        }
        child->song = this;
        child->level = node->level + 1;
        // Stored lengths come from files: keep the running sum inside int.
        child->position = static_cast<int32_t>(
            std::min<int64_t>(INT_MAX, static_cast<int64_t>(node->position) + sum));
        // The child's position has to be set before this call, since its own children start from
        // it, and its length may be added to the sum only afterwards, because the call computes
        // it.
        if (depth + 1 < SongFragment::kMaxDepth)
            CalculateLengths(child, depth + 1);
        sum = std::min<int64_t>(INT_MAX, sum + child->length);
    }
    node->length = static_cast<int32_t>(sum);
}

// Ticks outside the song are pulled in first, so they get the scale at its nearest end instead of
// none.
Scale* Song::ScaleAt(int tick)
{
    SongFragment* fragment = LocateFragmentByTime(ClampIntoSong(tick), -1);
    return fragment != nullptr ? fragment->FindScale(kUsage) : nullptr;
}

void Song::ConsolidateIfStale()
{
    if (structureDirty || lengthsDirty || tempoDirty || tempoMap.CountEntries() == 0)
        Consolidate();
}

Signature Song::SignatureAt(int tick)
{
    ConsolidateIfStale();
    return tempoMap.SignatureAt(tick);
}

int Song::GetFirstSignaturePosition(int tick)
{
    ConsolidateIfStale();
    return tempoMap.GetFirstSignaturePosition(tick);
}

void Song::FlattenAllLowestLevelFragments(TList<SongFragment*>& list, bool, SongFragment* from)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        node->CollectLowestLevelFragments(list, node);
}

// Hands out the chords themselves, not copies: the caller must not delete them, and they last no
// longer than the tree. Each one is given its fragment's place on the way.
void Song::GetAllChordPointers(TList<BasicChord*>& list)
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->FindChord(kUsage);
        // The fallback chord is shared by every song and thread: a fragment
        // without a chord of its own contributes nothing rather than write
        // its place into it.
        if (chord == SongFragment::FallbackChord())
            continue;
        chord->position = fragment->position;
        chord->length = fragment->length;
        list.AddItem(chord);
    }
}

// Unlike GetAllChordPointers this makes copies, which the caller has to delete, and leaves the
// song's own chords untouched. When memory runs out the list keeps the copies made so far.
void Song::GetAllChords(TList<BasicChord*>& list)
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->FindChord(kUsage);
        if (chord == SongFragment::FallbackChord())
            continue;
        BasicChord* copy = new (std::nothrow) BasicChord(*chord);
        if (copy == nullptr)
            return;
        copy->position = fragment->position;
        copy->length = fragment->length;
        list.AddItem(copy);
    }
}

// Joins neighbouring fragments of equal scale into one copy, which belongs to the caller. Three
// fragments of 1024 ticks with scales A, A, B give A at 0 with length 2048 and B at 2048 with
// length 1024.
void Song::GetAllScales(TList<Scale*>& list)
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    Scale* run = nullptr;
    for (SongFragment* fragment : fragments)
    {
        Scale* scale = fragment->FindScale(kUsage);
        if (run != nullptr && scale->SameAs(run))
            continue;
        if (run != nullptr)
            run->length = fragment->position - run->position;
        run = new (std::nothrow) Scale(*scale);
        if (run == nullptr)
            return;
        run->position = fragment->position;
        list.AddItem(run);
    }
    // The loop closes a run only when the next one begins, so the last run gets its length here,
    // up to the end of the last fragment.
    if (run != nullptr)
    {
        SongFragment* last = fragments.LastItem();
        run->length = last->position + last->length - run->position;
    }
}

void Song::RebuildChordList()
{
    chordList.MakeEmpty();
    GetAllChordPointers(chordList);
    chordListStale = false;
}

void Song::RebuildScaleList()
{
    scaleList.MakeEmpty();
    TList<Scale*> scales;
    GetAllScales(scales);
    for (Scale* scale : scales)
        scaleList.AddItem(scale);
    scaleListStale = false;
}

// The chord is cleared before anything else, so without override notes or a chord database the
// caller gets an invalid chord and not its old content.
void Song::GetOverriddenChord(BasicChord* chord) const
{
    if (chord == nullptr)
        return;
    chord->Reset();
    chord->valid = 0;
    if (overrideNotes != nullptr && chord_database != nullptr)
        chord_database->FindChordByNoteArray128(overrideNotes, chord, false, true, true);
}

void Song::ClearRenderedState()
{
    renderedStateText = "";
    renderedStateFlag = false;
    renderedStateValue = 0;
}

void Song::RemoveAndDeleteAllTracks()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        delete tracks.ItemAt(i);
    tracks.MakeEmpty();
}

// Only the later of two equal IDs is replaced. With IDs 3, 5, 3 and a next ID of 5, the third
// track gets 6, as 5 is in use, and the next ID becomes 7. The result is the number of tracks, not
// of repairs.
int Song::CheckAndFixTrackIDs()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        bool repeated = false;
        for (int j = 0; j < i && !repeated; ++j)
            repeated = tracks.ItemAt(j)->ID() == track->ID();
        if (!repeated)
            continue;
        // The next ID may already be taken by a later track (files from
        // older versions): skip every ID in use.
        while (FindTrack(nextTrackID) != nullptr)
            ++nextTrackID;
        track->SetID(nextTrackID++);
    }
    return tracks.CountItems();
}

// Turns stored IDs into pointers, so it must run once all tracks are in the list: a source or
// target may stand later than the track naming it. Negative source IDs mean no ghost, and rules
// that already have a target keep it.
void Song::SetupGhostTracksAfterUnflatten()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track->ghostSourceID < 0)
            continue;
        Track* original = FindTrack(track->ghostSourceID);
        // A track never mirrors itself.
        if (original != nullptr && original != track)
        {
            track->ghostSource = original;
            track->MakePhraseListDirty(true, true);
        }
    }
    // Routing rules store their target as an ID; the first track with it.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        TArray<routing_condition>& rules = tracks.ItemAt(i)->routingConditions;
        for (int r = 0; r < rules.CountItems(); ++r)
            if (rules.ItemAt(r).targetTrack == nullptr)
                rules.ItemAt(r).targetTrack = FindTrack(rules.ItemAt(r).targetTrackID);
    }
}

void Song::UnloadTrackInstruments()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->GetInstrument()->Unload();
}

PhraseInstance* Song::LookupPhrasePointerByID(int id) const
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const Track* track = tracks.ItemAt(i);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            if (instance->id == id)
                return instance;
        }
    }
    return nullptr;
}

bool Song::HasPhrase(PhraseInstance* instance)
{
    // While another thread owns the song the search runs without the lock.
    const bool locked = Lock();
    bool found = false;
    for (int i = 0; i < tracks.CountItems() && !found; ++i)
        found = tracks.ItemAt(i)->HasPhrase(instance);
    // Only a lock taken by this call is released; after a refused Lock the hold would be another
    // thread's.
    if (locked)
        Unlock();
    return found;
}

bool Song::HasPhraseInIdea(PhraseInstance* instance)
{
    const bool locked = Lock();
    bool found = false;
    for (int i = 0; i < tracks.CountItems() && !found; ++i)
        found = tracks.ItemAt(i)->HasPhraseInIdea(instance);
    if (locked)
        Unlock();
    return found;
}

// When the song is reserved to another thread nothing is applied and the caller is not told.
// StartEditing behaves the same way.
void Song::ApplyEditing()
{
    if (!Lock())
        return;
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->ApplyEditing(false);
    Unlock();
}

void Song::StartEditing()
{
    if (!Lock())
        return;
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->StartEditing();
    Unlock();
}

void Song::MakeDirtyAllControllers()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->MakeDirtyAllControllers();
}

namespace
{
// The instance's auto-regeneration switch; the rest of the word is read by
// PhraseInstance::AutoRegenerate.
constexpr uint32_t kAutoOn = 0x80;
} // namespace

void Song::ResetAllAutoGenerationCounters()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            // The start value sits in bits 8 to 15 and the running counter in bits 24 to 31. A
            // word of 0x00000480 has start value 4 and becomes 0x04000480; the lower 24 bits,
            // including the switch, stay as they are.
            const uint32_t start = (instance->flags >> 8) & 0xFF;
            instance->flags = (instance->flags & 0x00FFFFFFu) | (start << 24);
        }
    }
}

// Clears just the switch, so start values and counters survive and are still there when the switch
// is set again.
void Song::DisableAllAutoGenerationCounters()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        for (int p = 0; p < track->CountPhrases(); ++p)
            track->PhraseAt(p)->flags &= ~kAutoOn;
    }
}

// Does not stop at the first success: each switched-on instance must get its AutoRegenerate call,
// and the result only tells whether one of them reported a change.
bool Song::AutoRegeneratePhrases(bool trigger)
{
    bool any = false;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            if ((instance->flags & kAutoOn) != 0 && instance->AutoRegenerate(trigger) != 0)
                any = true;
        }
    }
    return any;
}

void Song::Consolidate()
{
    // Taken before the flags are cleared below, because a change of structure or lengths must also
    // rebuild the tempo map.
    const bool anyDirty = structureDirty || lengthsDirty || tempoDirty;
    if (structureDirty)
    {
        JoinSplitFragments(m_root);
        RemoveEmptyLinesAndVerses(m_root);
        if (m_root != nullptr)
            m_root->CloneVirtualChildren(m_root, m_root);
        structureDirty = false;
        chordListStale = true;
        scaleListStale = true;
    }
    if (lengthsDirty)
    {
        CalculateFragmentLengths(m_root);
        lengthsDirty = false;
        chordListStale = true;
        scaleListStale = true;
    }
    if (anyDirty)
    {
        GenerateTempoMap();
        tempoDirty = false;
    }
}

// Only marks the tree; the work waits for the next Consolidate. Lengths are marked too, since
// joined, removed or cloned fragments shift positions. The current fragment is forgotten because
// consolidation may remove it.
void Song::MakeStructureDirty()
{
    structureDirty = true;
    lengthsDirty = true;
    m_currentFragment = nullptr;
    InvalidateTracks(0, Track::kWholeTrackEnd, true);
}

void Song::InvalidateTracks(int start, int end, bool flag)
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track == nullptr)
            break;
        track->InvalidatePhrases(start, end, flag);
    }
    // The rendered ranges are emptied entirely, even when only start to end was invalidated.
    currentEventList = 0;
    renderedRanges[0][0] = renderedRanges[0][1] = 0;
    renderedRanges[1][0] = renderedRanges[1][1] = 0;
    // A walk of its own, its chain starting afresh: carried on from the walk
    // before, the first chord would follow the song's last one, so a walk
    // would voice the chords otherwise than the walk before it did.
    if (m_root != nullptr)
        m_root->SetChordMagnet(m_root->chordMagnetMode, nullptr);
}

// For edits that change lengths but not the set of fragments; the tracks are not invalidated here.
// Without now, the new positions appear at the next lookup that consolidates.
void Song::MakeDurationsDirty(bool now)
{
    lengthsDirty = true;
    m_currentFragment = nullptr;
    if (now)
        Consolidate();
}

void Song::SetGlobalTempoMultiplier(int32_t multiplier)
{
    tempoMap.SetTempoMultiplier(multiplier);
    tempoDirty = true;
}

// Marks and invalidates phrases that overlap the fragment and whose generator depends on chords.
// Both ends are exclusive: for a chord from 1024, a phrase at 0 with length 1024 is left alone.
// The chord's notes are rendered first so that generators meet the new chord, and a track renders
// only after all its phrases have been checked.
bool Song::ChordChangedEvent(SongFragment* fragment)
{
    if (fragment == nullptr)
        return false;
    if (fragment->chord.valid != 0)
        fragment->chord.RenderNotes(fragment->FindScale(kUsage));
    const int64_t fragmentEnd = static_cast<int64_t>(fragment->position) + fragment->length;
    bool changed = false;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            const int64_t end = static_cast<int64_t>(instance->Position()) + instance->Length();
            const PhraseController* generator = instance->def.controller;
            if (instance->Position() < fragmentEnd && end > fragment->position &&
                generator != nullptr && (generator->flags & PCF_CHORD_DEPENDENT) != 0)
            {
                // The pending-regeneration mark makes the generator run again
                // against the new chord.
                instance->def.flags |= kPDefRegenerate;
                track->InvalidatePhrase(instance, true);
                changed = true;
            }
        }
        if (changed)
            track->RenderPhrases();
    }
    return changed;
}

void Song::UpdateAutomaticChordRules(SongFragment* fragment)
{
    if (m_root != nullptr)
        m_root->UpdateAutomaticChordRules(fragment);
}

// Reads stored lengths without consolidating, so after an edit the result is current only once the
// lengths have been calculated.
int Song::GetLongestLine() const
{
    int longest = 0;
    if (m_root == nullptr)
        return 0;
    for (int p = 0; p < m_root->CountChildren(); ++p)
    {
        const SongFragment* part = m_root->ChildAt(p);
        for (int l = 0; l < part->CountChildren(); ++l)
            longest = std::max(longest, part->ChildAt(l)->length);
    }
    return longest;
}

// With adjust the music moves along with the count-in. Going from 0 to 1024 inserts a fragment
// before the first chord and adds 1024 ticks at the start of every track and of the global
// envelope; going on to 512 shortens that fragment and removes 512. A length of 0 cuts the old
// count-in out. Without adjust no fragment or phrase is moved.
void Song::SetPrecount(int length, bool adjust)
{
    if (length == countInLength || !Lock())
        return;
    const int old = countInLength;
    if (adjust && length != 0)
    {
        SongFragment* part = m_root != nullptr ? m_root->ChildAt(0) : nullptr;
        SongFragment* line = part != nullptr ? part->ChildAt(0) : nullptr;
        SongFragment* first = line != nullptr ? line->ChildAt(0) : nullptr;
        // Without a first chord fragment there is nothing to count in from.
        if (first != nullptr)
        {
            bool placed = true;
            // The name is the only mark by which an existing count-in is recognised, so this text
            // and the one set below must stay the same.
            if (first->name == "Count In")
                first->length = length;
            else if (SongFragment* countIn = new (std::nothrow) SongFragment())
            {
                countIn->SetName("Count In");
                countIn->length = length;
                countIn->chord = first->chord;
                line->AddChildBefore(countIn, first);
            }
            else
                placed = false;
            if (placed)
            {
                const int delta = length - old;
                for (int i = 0; i < tracks.CountItems() && tracks.ItemAt(i) != nullptr; ++i)
                {
                    if (delta > 0)
                        tracks.ItemAt(i)->AddTime(0, delta);
                    else
                        tracks.ItemAt(i)->RemoveTime(0, -delta);
                }
                if (delta > 0)
                    globalEnvelope.AddTime(0, 0, delta);
                else
                    globalEnvelope.RemoveTime(0, 0, -delta);
            }
        }
    }
    else if (adjust)
        RemoveTimeV2(0, old);
    CalculateFragmentLengths(m_root);
    GenerateTempoMap();
    countInLength = length;
    Unlock();
}

// Only mode 1 touches the tracks, and a track with a local envelope keeps its own.
void Song::SetCounterpointEnvelopeMode(int32_t mode)
{
    counterpointEnvelopeMode = mode;
    if (mode != 1)
        return;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (!track->localEnvelope)
            track->CopyGlobalCounterPointEnvelope();
    }
}

const char* Song::OriginalFilename() const
{
    return originalFilename.Length() == 0 ? nullptr : originalFilename.String();
}

void Song::SetOriginalFilename(const char* text)
{
    originalFilename = text != nullptr ? text : "";
}

// Raises the number at the end of the name, or appends 1 when there is none: "Song.taCOMP" becomes
// "Song1.taCOMP". The suffix is taken off first so that the digits stand last, and is put back
// even if the name had none.
void Song::IncrementNumberInFilename()
{
    static constexpr const char* kSuffix = ".taCOMP";
    std::string name = originalFilename.String();
    const size_t suffixLength = std::strlen(kSuffix);
    if (name.size() >= suffixLength &&
        name.compare(name.size() - suffixLength, suffixLength, kSuffix) == 0)
        name.resize(name.size() - suffixLength);
    size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0)
        name += "1";
    else
    {
        // Long runs wrap as the unsigned formatting of the original does.
        unsigned number = 0;
        for (size_t i = name.size() - digits; i < name.size(); ++i)
            number = number * 10u + static_cast<unsigned>(name[i] - '0');
        name.resize(name.size() - digits);
        // Indexed by the digit count to keep leading zeros: "007" uses the three-digit format and
        // gives "008", while "99" grows to "100". Six or more digits are written without padding,
        // so "000123" gives "124".
        static const char* const kFormats[] = {"%u", "%u", "%02u", "%03u", "%04u", "%05u"};
        char text[32];
        std::snprintf(text, sizeof(text), digits <= 5 ? kFormats[digits] : "%u", number + 1u);
        name += text;
    }
    name += kSuffix;
    originalFilename = name.c_str();
}

void Song::GenerateTempoMap()
{
    tempoMap.Generate(*this, ContainsOnlyMIDITracks());
}

void Song::CalculateTempoMapSamples(TList<tempomapentry*>* list, int32_t rate)
{
    tempoMap.CalculateTempoMapSamples(list, rate);
}

int32_t Song::TempoMapSampleRate() const
{
    return tempoMap.TempoMapSampleRate();
}

// Reads the tempo map as it stands. Unlike SignatureAt this does not consolidate first, so pending
// edits do not show; BeatAt, TempoAt and IsSampleBetween work alike.
int64_t Song::SampleAt(int32_t tick)
{
    return tempoMap.SampleAt(tick);
}

int32_t Song::BeatAt(int64_t sample)
{
    return tempoMap.BeatAt(sample);
}

int64_t Song::SampleAt(double position)
{
    return tempoMap.SampleAt(position);
}

bool Song::IsSampleBetween(int64_t sample, int32_t a, int32_t b)
{
    return tempoMap.IsSampleBetween(sample, a, b);
}

float Song::TempoAt(int32_t tick)
{
    return tempoMap.TempoAt(tick);
}

int32_t Song::GetBarAndBeat(int32_t tick, int32_t* bar, int32_t* beat, Signature* signature,
                            int32_t* signatureStart)
{
    const Signature root = m_root != nullptr ? m_root->signature : Signature(4, 4);
    return tempoMap.GetBarAndBeat(tick, bar, beat, signature, signatureStart, root);
}

// The result is the tempo map's answer about clips, while done tells whether the map was
// regenerated. Since done is cleared before the lock is tried, a refused call reads as false with
// nothing done, and the caller can try again.
bool Song::TempoChanged(bool mayAllocate, bool* done)
{
    if (done != nullptr)
        *done = false;
    if (IsReservedToOtherThread() || !Lock())
        return false;
    bool regenerated = false;
    const bool clips =
        tempoMap.TempoChanged(*this, ContainsOnlyMIDITracks(), mayAllocate, &regenerated);
    // A map rebuilt over a clean structure is current; otherwise the next
    // consolidation rebuilds it.
    if (regenerated && !structureDirty && !lengthsDirty)
        tempoDirty = false;
    if (done != nullptr)
        *done = regenerated;
    Unlock();
    return clips;
}

bool Song::SampleRateChanged()
{
    // Every clip is set again from its own file before the map follows the
    // new rate.
    for (int t = 0; t < CountTracks(); ++t)
    {
        Track* track = TrackAt(t);
        if (track == nullptr || track->GetTrackType() != kTrackAudio)
            continue;
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            if (phrase == nullptr)
                continue;
            // A copy is needed because SetAudioFile works on the very object that holds this path.
            const PString path = phrase->def.audioFilePath;
            phrase->def.SetAudioFile(path.String(), TempoAt(phrase->position));
        }
    }
    return tempoMap.SampleRateChanged(*this, ContainsOnlyMIDITracks());
}

void Song::RegenerateScaleTempoSignatureChanges()
{
    TempoMap::RegenerateScaleTempoSignatureChanges(m_root);
}
