// Time edits of the whole song: stretches of time inserted, removed, copied
// and pasted over every track, the global envelope and the master track
// (the chord fragments of the structure), and whole fragments cut out and
// inserted elsewhere.
//
// Structure edits run on the editing thread; the tracks lock the song for
// their own part, and the fragment removals below take the song lock.
#include "Song.h"

#include "ChordDB.h"
#include "InstrumentDB.h"
#include "NoteRendering.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

namespace
{
// Runs function on the tracks in list order and skips null entries, so the callbacks below may use
// their track without a test. The count is read again on each pass.
template <class Function> void ForEachTrack(Song& song, Function function)
{
    for (int i = 0; i < song.tracks.CountItems(); ++i)
    {
        Track* track = song.tracks.ItemAt(i);
        if (track != nullptr)
            function(track);
    }
}

// Phrase selections of all tracks, copied (or cut) relative to the earliest
// selected start; the clipboard length covers the whole selection.
void CopySelectedPhrasesOfAllTracks(Song& song, bool cut)
{
    // The flag tells "no selection seen yet" from a selection starting at 0. Without it the first
    // track's start would be compared with the initial 0 and the result would stay at 0.
    // Selections 960 to 1920 and 480 to 1200 give start 480 and end 1920.
    bool any = false;
    int start = 0;
    int end = 0;
    ForEachTrack(song,
                 [&](Track* track)
                 {
                     int first = 0;
                     int last = 0;
                     if (!track->HasSelectedPhrase(&first, &last))
                         return;
                     start = any ? std::min(start, first) : first;
                     end = any ? std::max(end, last) : last;
                     any = true;
                 });
    if (!any)
        return;
    // Subtracted in 64 bits and clamped, since the distance between two int ticks may not fit an
    // int. When no track has a selection, the return above leaves the clipboard length as it was.
    song.timeClipboardLength = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(end) - start, INT_MIN, INT_MAX));
    // A second pass is needed because the tracks copy relative to the common start, which is known
    // only after all of them have been asked.
    ForEachTrack(song, [&](Track* track) { track->CopySelectedPhrases(start, cut); });
}
} // namespace

// ---- Time of all tracks ----

void Song::AddTime(int tick, int length)
{
    // Changes the tracks and the global envelope but not the chord fragments; AddTimeV2 is the
    // variant that also makes the structure longer.
    ForEachTrack(*this, [&](Track* track) { track->AddTime(tick, length); });
    globalEnvelope.AddTime(0, tick, length);
}

void Song::RemoveTime(int tick, int length)
{
    ForEachTrack(*this, [&](Track* track) { track->RemoveTime(tick, length); });
    globalEnvelope.RemoveTime(0, tick, length);
}

void Song::RepeatTime(int tick, int length, int value)
{
    ForEachTrack(*this, [&](Track* track) { track->RepeatTime(tick, length, value); });
}

void Song::DuplicateTime(int tick, int length, int value)
{
    ForEachTrack(*this, [&](Track* track) { track->DuplicateTime(tick, length, value); });
}

void Song::SwapTime(int tick1, int length1, int tick2, int length2)
{
    ForEachTrack(*this, [&](Track* track) { track->SwapTime(tick1, length1, tick2, length2); });
}

void Song::CutTimeTracksOnly(int tick, int length)
{
    // All tracks copy before one of them removes, because the stretch is gone afterwards. The
    // structure is left alone: when a fragment is moved, the tree is already rearranged, and its
    // new position is the right paste tick once the old stretch has been cut here. A fragment of
    // 1920 moved from 0 past a neighbour of 1920 has its phrases cut at 0 and pasted at 1920.
    ForEachTrack(*this, [&](Track* track) { track->CopyTime(tick, length); });
    ForEachTrack(*this, [&](Track* track) { track->RemoveTime(tick, length); });
    globalEnvelope.RemoveTime(0, tick, length);
}

int Song::PasteSelectedPhrases(int tick)
{
    // Pastes what the tracks hold in their own clipboards. The master track takes no part, so the
    // caller must have arranged the fragments itself.
    ForEachTrack(*this, [&](Track* track) { track->PasteTime(tick); });
    return timeClipboardLength;
}

void Song::CutSelectedPhrases()
{
    CopySelectedPhrasesOfAllTracks(*this, true);
}

void Song::CopySelectedPhrases()
{
    CopySelectedPhrasesOfAllTracks(*this, false);
}

// ---- Time with structure ----

namespace
{
// The stretch as the master track sees it (from 0, ending at the song's end
// at the latest), so that the tracks' clipboards and the master track's hold
// the same time. A stretch outside the song is left as it is.
void ClampStretchInto(const SongFragment* root, int& tick, int& length)
{
    if (root == nullptr || length < 1)
        return;
    // A start below 0 moves to 0 without shortening the length. The end is then trimmed: with a
    // song of 3840, tick 2880 and length 1920, the room is 960 and so is the new length.
    const int from = std::max(tick, 0);
    const int64_t room = static_cast<int64_t>(root->length) - from;
    if (room < 1)
        return;
    tick = from;
    length = static_cast<int>(std::min<int64_t>(length, room));
}
} // namespace

void Song::AddTimeV2(int tick, int length)
{
    // Inserts time into tracks, envelope and structure together. No new fragment is made: the
    // chord found at tick grows by the whole length.
    if (length < 1 || m_root == nullptr)
        return;
    // The root length has to be current before it is used for the limit below.
    Consolidate();
    // The song's length stays inside int: tracks and structure grow alike.
    length = static_cast<int>(
        std::min<int64_t>(length, static_cast<int64_t>(INT_MAX) - std::max(m_root->length, 0)));
    if (length < 1)
        return;
    ForEachTrack(*this, [&](Track* track) { track->AddTime(tick, length); });
    globalEnvelope.AddTime(0, tick, length);
    Consolidate();
    // The lookup can hand back a node of another level, hence the level test before the length is
    // changed. The tick is first brought into the song, so that time added at or past the end
    // still finds a chord to extend.
    SongFragment* chord =
        LocateFragmentByTime(ClampIntoSong(tick), m_root, SongFragment::kLevelChord, false);
    if (chord != nullptr && chord->level == SongFragment::kLevelChord)
        chord->length += length;
    // The chord's length was written directly, so the flag must be set before Consolidate for the
    // change to reach the rest of the tree. The current fragment is dropped rather than carried
    // over the change.
    lengthsDirty = true;
    m_currentFragment = nullptr;
    Consolidate();
}

void Song::CutTime(int tick, int length)
{
    // The order matters: consolidate so that the clamp sees the true song length, clamp so that
    // both copies and the removal use the same stretch, copy structure and tracks, and remove last
    // because the copies read what is about to go.
    Consolidate();
    ClampStretchInto(m_root, tick, length);
    CopyMasterTrackDontSplitOriginalChords(tick, length, nullptr);
    ForEachTrack(*this, [&](Track* track) { track->CopyTime(tick, length); });
    RemoveTimeV2(tick, length);
}

void Song::CopyTime(int tick, int length)
{
    Consolidate();
    ClampStretchInto(m_root, tick, length);
    CopyMasterTrackDontSplitOriginalChords(tick, length, nullptr);
    ForEachTrack(*this, [&](Track* track) { track->CopyTime(tick, length); });
}

// Ticks below 0 paste at 0 on the tracks too, where the master track pastes.
int Song::PasteTime(int tick)
{
    tick = std::max(tick, 0);
    // The result is ignored on purpose of the flow: the tracks paste even where the master track
    // takes nothing, for instance at or past the song's end, and the caller gets the clipboard
    // length either way.
    PasteMasterTrack(tick);
    ForEachTrack(*this, [&](Track* track) { track->PasteTime(tick); });
    return timeClipboardLength;
}

int Song::PasteTimeOverwriteMode(int tick)
{
    tick = std::max(tick, 0);
    // The cast selects the overload taking a Song; null there means this song's own clipboard.
    PasteMasterTrackOverwriteChords(tick, static_cast<Song*>(nullptr));
    ForEachTrack(*this, [&](Track* track) { track->PasteTimeOverwriteMode(tick); });
    return timeClipboardLength;
}

void Song::CopyMasterTrackDontSplitOriginalChords(int tick, int length, Song* target)
{
    // Copies the fragments under the stretch into the clipboard of target, or of this song when
    // target is null. The old content goes and the length is set before the early returns, so a
    // failed copy leaves an empty list with the requested length.
    Song* to = target != nullptr ? target : this;
    to->timeClipboard.MakeEmpty();
    to->timeClipboardLength = length;
    if (length < 1 || m_root == nullptr)
        return;
    tick = std::max(tick, 0);
    Consolidate();
    if (tick >= m_root->length)
        return;
    // Used just to make sure that something stands at tick; the walk below looks up its own nodes.
    SongFragment* first = LocateFragmentByTime(tick, m_root, -1, false);
    if (first == nullptr)
        return;
    length = std::min(length, m_root->length - tick);
    const int end = tick + length;
    // Looks at the tick after the stretch. At the song's end there may be no fragment there, so
    // the stretch's last tick is tried instead.
    SongFragment* last = LocateFragmentByTime(end, m_root, -1, false);
    if (last == nullptr)
        last = LocateFragmentByTime(end - 1, m_root, -1, false);
    if (last == nullptr)
        return;
    bool onBoundary = false;
    // When end is exactly where a fragment starts, that fragment lies outside the stretch and the
    // one before it is the last. With chords at 0 and 1920 and a stretch from 0 to 1920, last
    // becomes the chord at 0, which is copied to its full end.
    if (end == last->position)
    {
        last = LocateFragmentByTime(end - 1, m_root, -1, false);
        onBoundary = true;
    }

    // p is the tick reached and sum the ticks copied so far; both advance by the length of each
    // copy. Running out of nodes or memory ends the walk and keeps the copies already made.
    int p = tick;
    int sum = 0;
    while (sum < length)
    {
        Consolidate();
        SongFragment* node = LocateFragmentByTime(p, m_root, -1, false);
        if (node == nullptr)
            break;
        auto* copy = new (std::nothrow) SongFragment(*node);
        if (copy == nullptr)
            break;
        copy->selected = false;
        // A clipboard entry belongs to no tree: it must not name one.
        copy->parent = nullptr;
        copy->song = to;
        // The stretch may begin inside a fragment, whose head is then left out. For a chord from 0
        // to 1920 and a stretch of 960 at 480, the copy first becomes 1440 long; as the same chord
        // is also the last, the next step cuts it to 960.
        if (node->position < p)
        {
            copy->position = p;
            copy->length = static_cast<int32_t>(node->EndTick() - p);
        }
        if (node == last && !onBoundary)
            copy->length = length - sum;
        // A copy without length would not advance p, and the loop would not end.
        if (copy->length < 1)
        {
            delete copy;
            break;
        }
        to->timeClipboard.AddItem(copy);
        p += copy->length;
        sum += copy->length;
        if (node == last)
            break;
    }
}

void Song::CopySelectedMasterTrack(int* start, int* end)
{
    timeClipboard.MakeEmpty();
    timeClipboardLength = 0;
    if (m_root == nullptr)
        return;
    TList<SongFragment*> selected;
    // Chords alone are collected. Start and end below take the first and last entry, which relies
    // on the list being in time order. With nothing selected, both outputs stay untouched.
    m_root->CollectSelectedFragments(selected, SongFragment::kLevelChord,
                                     SongFragment::kLevelChord);
    if (selected.IsEmpty())
        return;
    if (start != nullptr)
        *start = selected.FirstItem()->position;
    if (end != nullptr)
        *end = static_cast<int>(std::min<int64_t>(selected.LastItem()->EndTick(), INT_MAX));
    // The sum leaves out gaps between the selected chords: chords at 0 and 3840, each 1920 long,
    // give start 0 and end 5760 but a clipboard length of 3840. A chord that could not be copied
    // is not counted either.
    int64_t total = 0;
    for (int i = 0; i < selected.CountItems(); ++i)
    {
        SongFragment* copy = SongFragment::CopyTree(selected.ItemAt(i));
        if (copy == nullptr)
            continue;
        copy->parent = nullptr;
        timeClipboard.AddItem(copy);
        total += copy->length;
    }
    timeClipboardLength = static_cast<int32_t>(std::min<int64_t>(total, INT_MAX));
}

int Song::PasteMasterTrack(int tick)
{
    // Inserts the clipboard so that later fragments move back. A return of 0 from the checks below
    // means that nothing was inserted; a tick at the song's end is refused as well.
    if (timeClipboard.IsEmpty() || m_root == nullptr)
        return 0;
    tick = std::max(tick, 0);
    Consolidate();
    if (tick >= m_root->length)
        return 0;
    SongFragment* x = LocateFragmentByTime(tick, m_root, -1, false);
    if (x == nullptr || x->parent == nullptr)
        return 0;
    // Inside a fragment, the paste goes between its two halves: a chord of 1920 at 0 pasted into
    // at 480 is split into 480 and 1440, and x becomes the second half.
    if (tick > x->position)
    {
        SongFragment* second = nullptr;
        if (!x->DivideAt(tick - x->position, &second) || second == nullptr)
            return 0;
        x = second;
    }
    m_root->DeselectAll();
    SongFragment* parent = x->parent;
    // Adding each copy before the same x keeps the clipboard's order. The entries are copied, so
    // the clipboard can be pasted again. The name is asked for anew each time, when the previous
    // copy is already among the siblings.
    for (int i = 0; i < timeClipboard.CountItems(); ++i)
    {
        SongFragment* copy = SongFragment::CopyTree(timeClipboard.ItemAt(i));
        if (copy == nullptr)
            continue;
        copy->SetName(parent->GetUniqueName().String());
        copy->selected = true;
        parent->AddChildBefore(copy, x);
    }
    MakeStructureDirty();
    Consolidate();
    return timeClipboardLength;
}

void Song::PasteMasterTrackOverwriteChords(int tick, Song* source)
{
    PasteMasterTrackOverwriteChords(tick,
                                    source != nullptr ? source->timeClipboard : timeClipboard);
}

void Song::PasteMasterTrackOverwriteChords(int tick, const TList<SongFragment*>& list)
{
    if (list.IsEmpty() || m_root == nullptr)
        return;
    tick = std::max(tick, 0);
    Consolidate();
    if (tick >= m_root->length)
        return;
    SongFragment* x = LocateFragmentByTime(tick, m_root, -1, false);
    if (x == nullptr)
        return;
    // Splits at tick so that overwriting starts on a boundary and the part before it survives.
    if (tick > x->position)
        x->DivideAt(tick - x->position);
    m_root->DeselectAll();

    // Held in 64 bits, since adding the copies' lengths may pass the int range; the loop stops
    // there before p is narrowed.
    int64_t p = tick;
    for (int i = 0; i < list.CountItems() && p < INT_MAX; ++i)
    {
        // The previous copy changed the tree, so positions are brought up to date before the next
        // lookup.
        Consolidate();
        SongFragment* at = LocateFragmentByTime(static_cast<int>(p), m_root, -1, false);
        if (at == nullptr || at->parent == nullptr)
            break;
        SongFragment* copy = SongFragment::CopyTree(list.ItemAt(i));
        if (copy == nullptr)
            break;
        copy->parent = nullptr;
        copy->selected = true;
        // Once placed, the copy belongs to the tree; when refused it is still ours and must be
        // deleted.
        if (!OverwriteFragmentAt(static_cast<int>(p), copy))
        {
            delete copy;
            break;
        }
        // The placed length: an overflow into the next line is overwritten
        // by the fragment that follows.
        p += copy->length;
    }
    MakeStructureDirty();
    Consolidate();
}

// ---- Fragments ----

void Song::CutFragment(SongFragment* fragment)
{
    // Takes a fragment out of this song's tree together with its time on the tracks. The fragment
    // is not deleted: the caller holds it from here on and can hand it to InsertFragment, which
    // pastes the phrases the tracks copied here.
    if (fragment == nullptr || m_root == nullptr || fragment == m_root ||
        fragment->parent == nullptr || m_root->FindFragment(fragment, m_root) == nullptr)
        return;
    Consolidate();
    // Read before the fragment is detached, while the position still describes the place its
    // phrases occupy.
    const int tick = fragment->position;
    const int length = fragment->length;
    ForEachTrack(*this, [&](Track* track) { track->CopyTime(tick, length); });
    ForEachTrack(*this, [&](Track* track) { track->RemoveTime(tick, length); });
    globalEnvelope.RemoveTime(0, tick, length);
    fragment->parent->DetachChild(fragment);
    fragment->parent = nullptr;
    // The cache points into the tree, the cut subtree included.
    chordList.MakeEmpty();
    chordListStale = true;
    MakeStructureDirty();
    Consolidate();
}

void Song::InsertFragment(SongFragment* fragment, SongFragment* sibling, bool append)
{
    // The last two tests keep a fragment from being put beside itself or below itself, which would
    // make a loop in the tree.
    if (fragment == nullptr || sibling == nullptr || sibling->parent == nullptr ||
        fragment == sibling || sibling->HasParent(fragment))
        return;
    SongFragment* up = sibling->parent;
    const int tick = sibling->position;
    // A fragment still listed in a tree leaves it: the tree keeps no stale
    // entry.
    if (fragment->parent != nullptr)
        fragment->parent->DetachChild(fragment);
    SongFragment* grand = up->parent;
    const int upIndex = grand != nullptr ? grand->IndexOfChild(up) : -1;
    if (up->IndexOfChild(sibling) == 0 && append && upIndex > 0)
        grand->ChildAt(upIndex - 1)->AddChild(fragment);
    else
        up->AddChildBefore(fragment, sibling);
    MakeStructureDirty();
    Consolidate();
    ForEachTrack(*this, [&](Track* track) { track->PasteTime(tick); });
}

void Song::InsertFragment(SongFragment* fragment, int tick, bool append)
{
    if (fragment == nullptr || m_root == nullptr || fragment == m_root)
        return;
    Consolidate();
    tick = std::max(tick, 0);
    // The neighbour must be of the fragment's own level, because the fragment becomes its sibling.
    const int level = fragment->level;
    SongFragment* node = LocateFragmentByTime(tick, m_root, level, false);
    if (node != nullptr && node->level == level)
    {
        InsertFragment(fragment, node, append);
        return;
    }
    // Going on from here means appending, which is done for ticks at or past the end. A tick
    // inside the song without a node of that level changes nothing.
    if (tick < m_root->length || m_root->length < 1)
        return;
    node = LocateFragmentByTime(m_root->length - 1, m_root, level, false);
    if (node == nullptr || node->level != level || node->parent == nullptr ||
        node->parent == fragment || node->parent->HasParent(fragment))
        return;
    if (fragment->parent != nullptr)
        fragment->parent->DetachChild(fragment);
    // The phrases go where the fragment lands, the song's old end, not to the
    // tick asked for beyond it.
    const int end = m_root->length;
    node->parent->AddChild(fragment);
    MakeStructureDirty();
    Consolidate();
    ForEachTrack(*this, [&](Track* track) { track->PasteTime(end); });
}

void Song::RemoveFragmentButDontDelete(SongFragment* fragment, TList<SongFragment*>& list,
                                       bool movePhrases)
{
    if (fragment == nullptr || fragment->parent == nullptr)
        return;
    SongLockHolder guard(this);
    if (!guard.Held())
        return;
    SongFragment* up = fragment->parent;
    // From here the caller's list holds the detached fragment, to be freed later with
    // DeleteFragmentList. If its parent does not list it, nothing changes.
    if (!up->DetachChild(fragment))
        return;
    fragment->parent = nullptr;
    list.AddItem(fragment);
    chordList.MakeEmpty();
    chordListStale = true;
    // A parent left without children is removed too. movePhrases matters in this case alone;
    // otherwise the tracks are not touched here.
    if (up->CountChildren() == 0)
        RemoveFragment(up, movePhrases);
    MakeStructureDirty();
    Consolidate();
}

void Song::DeleteFragmentList(TList<SongFragment*>& list)
{
    // Deletes the fragments but leaves the pointers in the list, so the caller must not read the
    // entries afterwards.
    for (int i = 0; i < list.CountItems(); ++i)
        delete list.ItemAt(i);
}

// ---- Phrase conversion ----

void Song::ConvertAbsolutePhraseToRelative(PhraseDef* source, PhraseDef* target, bool flag)
{
    if (source == nullptr || target == nullptr || source->length <= 0)
        return;
    // The conversion works on a phrase lying in a song, so a temporary one is built: one part, one
    // line, one C major chord and one track. Target is written only at the very end, so it keeps
    // its content when a step fails.
    auto* song = new (std::nothrow) Song();
    if (song == nullptr)
        return;
    song->SetTitle("tmp");
    song->SetComposer("");
    SongFragment* root = song->TopFragment();
    root->SetName("tmp");
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    root->scale.SetToCMajor();
    root->scale.GetBaseChord(&root->chord);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    auto* chord = new SongFragment();
    chord->chord.SetTo("Major", 0, 4, 7);
    // As long as the source, so that the phrase placed at 0 lies under this single chord.
    chord->length = source->length;
    line->AddChild(chord);
    song->MakeStructureDirty();
    song->Consolidate();

    Instrument* instrument =
        instrument_database != nullptr ? instrument_database->GetGMInstrumentByProgram(0) : nullptr;
    Track* track = song->AddTrack(instrument, false);
    auto* instance = track != nullptr ? new (std::nothrow) PhraseInstance(source) : nullptr;
    if (instance != nullptr)
    {
        // On success the track holds the instance; on failure it is still ours and is deleted
        // below.
        if (track->AddPhrase(instance, 0))
        {
            track->ConvertPhraseToRelativeAndReplaceMasterTrackChords(
                flag ? kRelativeChordScaleSteps : kRelativeScale, instance, 0, chord_database);
            // The conversion deletes a phrase that its structure change left
            // without a line.
            if (track->HasPhrase(instance))
                target->SetTo(&instance->def, true);
        }
        else
            delete instance;
    }
    // Must come after target has taken its copy of the converted phrase.
    delete song;
}
