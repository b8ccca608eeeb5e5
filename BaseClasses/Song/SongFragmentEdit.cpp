// Structure edits of the song: removing time and fragments, overwriting chord
// fragments and the clean-up passes of Consolidate.
#include "Song.h"

#include "ChildNames.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

namespace
{
// The index is read against the list as it stands before the insertion: the child now there moves
// one place back, and an index with no child, such as CountChildren(), appends.
void InsertAt(SongFragment* parent, SongFragment* child, int index)
{
    SongFragment* sibling = parent->ChildAt(index);
    if (sibling != nullptr)
        parent->AddChildBefore(child, sibling);
    else
        parent->AddChild(child);
}
} // namespace

// Takes over a node its caller has already detached; deleting one still listed would leave its
// parent with a dangling pointer.
void Song::DestroyFragment(SongFragment* fragment)
{
    if (fragment == nullptr)
        return;
    // The current fragment may be a descendant rather than the node itself, so the subtree is
    // searched, and this has to happen before the delete.
    if (m_currentFragment != nullptr &&
        fragment->FindFragment(m_currentFragment, fragment) != nullptr)
        m_currentFragment = nullptr;
    // The cache points into the tree: it must be rebuilt before use.
    chordList.MakeEmpty();
    chordListStale = true;
    delete fragment;
}

// Builds one part, line and chord under a childless root. Only the chord gets a length, 256 ticks
// or one quarter note; RemoveTimeV2 marks the structure dirty and consolidates after the call.
void Song::AttachDefaultStructure()
{
    if (m_root == nullptr || m_root->CountChildren() > 0)
        return;
    SongFragment* part = new (std::nothrow) SongFragment();
    SongFragment* line = new (std::nothrow) SongFragment();
    SongFragment* chord = new (std::nothrow) SongFragment();
    // Nothing is attached until the three nodes exist, so a failed allocation leaves the root as
    // it was.
    if (part == nullptr || line == nullptr || chord == nullptr)
    {
        delete part;
        delete line;
        delete chord;
        return;
    }
    part->SetName("Part 1");
    line->SetName("Line 1");
    chord->SetName("AA");
    chord->length = 256;
    m_root->AddChild(part);
    part->AddChild(line);
    line->AddChild(chord);
}

SongFragment* Song::FindFragmentByName(const char* text)
{
    return FindFragmentByName(text, nullptr);
}

SongFragment* Song::FindFragmentByName(const char* text, SongFragment* from)
{
    SongFragment* start = from != nullptr ? from : m_root;
    return start != nullptr ? start->FindFragment(text, start) : nullptr;
}

void Song::ConvertPhrasesToRelativePositions()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->ConvertPhrasesToRelativePositions();
}

void Song::ConvertPhrasesToAbsolutePositions()
{
    Consolidate();
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->ConvertPhrasesToAbsolutePositions();
}

// Must run while the instance still exists, since each ghost copies its definition from it. Ghosts
// on the given track are passed over; with a null track the walk covers every track.
void Song::PhraseWillBeDeletedReplaceGhosts(PhraseInstance* instance, Track* track)
{
    if (instance == nullptr)
        return;
    for (int t = 0; t < tracks.CountItems(); ++t)
    {
        Track* other = tracks.ItemAt(t);
        if (other == nullptr || other == track)
            continue;
        for (int p = 0; p < other->CountPhrases(); ++p)
        {
            PhraseInstance* ghost = other->PhraseAt(p);
            if (ghost == nullptr || ghost->ghostSource != instance)
                continue;
            ghost->def.SetTo(&instance->def, true);
            ghost->ghostSource = nullptr;
            ghost->ghostSourceId = 0;
            // It plays its own copy from now on, not the deleted phrase's.
            other->InvalidatePhrase(ghost, true);
        }
    }
}

// Writes a chord fragment over whatever the line holds in its span, trimming, splitting or
// destroying the chords there. On true the tree owns the fragment; on false the caller still does,
// though its position may already have changed. Example: 256 ticks written at 512 into a chord
// spanning 0 to 1024 leave 0 to 512, the new 512 to 768, and a copy of the old chord from 768 to
// 1024.
bool Song::OverwriteFragmentAt(int tick, SongFragment* fragment, ChildNames* names)
{
    if (fragment == nullptr)
        return false;
    SongLockHolder guard(this);
    if (!guard.Held())
        return false;
    fragment->position = tick;
    // A bulk write (with names) starts on a consolidated tree and keeps its
    // places itself: the children can be halved, as an import writes
    // thousands of chords.
    SongFragment* x = LocateFragmentByTime(tick, m_root, -1, names != nullptr);
    if (x == nullptr)
        return false;
    SongFragment* line = nullptr;
    if (x->level == SongFragment::kLevelLine)
        line = x;
    else if (x->level == SongFragment::kLevelChord)
        line = x->parent;
    // Hanging a fragment below itself would make the tree a cycle.
    if (line == nullptr || fragment == line || line->HasParent(fragment))
        return false;

    const auto uniqueName = [line, names]
    { return names != nullptr ? names->Take(line) : line->GetUniqueName(); };
    const auto destroy = [this, line, names](SongFragment* child)
    {
        line->DetachChild(child);
        if (names != nullptr)
            names->Release(line, child);
        DestroyFragment(child);
    };
    fragment->SetName(uniqueName().String());
    fragment->parent = line;
    const int64_t fStart = tick;
    const int64_t fEnd = fStart + fragment->length;
    int k = 0;
    if (x == line)
    {
        // No chord fragment holds the tick: overwrite from the first child
        // that ends after it.
        while (k < line->CountChildren() && line->ChildAt(k)->EndTick() <= fStart)
            ++k;
    }
    else
    {
        const int c = line->IndexOfChild(x);
        const int64_t xEnd = x->EndTick();
        if (fStart == x->position)
        {
            if (fEnd == xEnd)
            {
                destroy(x);
                InsertAt(line, fragment, c);
                return true;
            }
            // Both start together and the new one ends first, so the old chord keeps its tail: 0
            // to 1024 overwritten by 0 to 256 becomes 256 to 1024.
            if (fEnd < xEnd)
            {
                InsertAt(line, fragment, c);
                x->position = static_cast<int32_t>(fEnd);
                x->length = static_cast<int32_t>(xEnd - fEnd);
                return true;
            }
            // The fragment outlasts this chord, so the loop below starts with the chord itself and
            // destroys it too.
            k = c;
        }
        else
        {
            // The old chord keeps its head. Its former end was saved in xEnd above, because
            // EndTick() gives the shortened end from here on.
            x->length = static_cast<int32_t>(fStart - x->position);
            if (fEnd == xEnd)
            {
                InsertAt(line, fragment, c + 1);
                return true;
            }
            if (fEnd < xEnd)
            {
                InsertAt(line, fragment, c + 1);
                SongFragment* rest = new (std::nothrow) SongFragment(*x);
                if (rest != nullptr)
                {
                    // The copy brought the old chord's name along, so it needs one of its own.
                    rest->SetName(uniqueName().String());
                    rest->position = static_cast<int32_t>(fEnd);
                    rest->length = static_cast<int32_t>(xEnd - fEnd);
                    InsertAt(line, rest, c + 2);
                }
                return true;
            }
            k = c + 1;
        }
    }

    // Destroys the children that end before the fragment does. k stays put, as each removal slides
    // the next child into its place; the loop ends at a child that ends with the fragment or
    // outlasts it.
    while (k < line->CountChildren())
    {
        SongFragment* h = line->ChildAt(k);
        const int64_t hEnd = h->EndTick();
        if (hEnd == fEnd)
        {
            destroy(h);
            InsertAt(line, fragment, k);
            return true;
        }
        if (hEnd > fEnd)
        {
            h->position = static_cast<int32_t>(fEnd);
            h->length = static_cast<int32_t>(hEnd - fEnd);
            InsertAt(line, fragment, k);
            return true;
        }
        destroy(h);
    }

    line->AddChild(fragment);
    const int64_t lineEnd = line->EndTick();
    // What sticks out of the line goes on in whatever follows. With a line ending at 1024, a
    // fragment from 768 to 1280 keeps 256 ticks and the other 256 are written at 1024 by a nested
    // call, which takes the song lock again while this one holds it.
    if (fEnd > lineEnd && lineEnd > fStart)
    {
        SongFragment* overflow = new (std::nothrow) SongFragment();
        if (overflow == nullptr)
        {
            fragment->length = static_cast<int32_t>(lineEnd - fStart);
            return true;
        }
        *overflow = *fragment;
        fragment->length = static_cast<int32_t>(lineEnd - fStart);
        overflow->length = static_cast<int32_t>(fEnd - lineEnd);
        // Past the last line there is no place for the rest.
        if (!OverwriteFragmentAt(static_cast<int>(lineEnd), overflow, names))
            delete overflow;
    }
    return true;
}

// Removes a fragment and, above the chord level, parents left childless by it. The root has no
// parent, so the first check ends the climb there.
void Song::RemoveFragment(SongFragment* fragment, bool movePhrases)
{
    if (fragment == nullptr || fragment->parent == nullptr || fragment->song == nullptr)
        return;
    SongLockHolder guard(this);
    if (!guard.Held())
        return;
    SongFragment* up = fragment->parent;
    if (fragment->level == SongFragment::kLevelChord)
    {
        SongFragment* part = up->parent;
        // True when chord, line and part are each the sole child, so removing the chord would
        // leave the song without one.
        const bool lastOfSong = up->CountChildren() == 1 && part != nullptr &&
                                part->CountChildren() == 1 && part->parent != nullptr &&
                                part->parent->CountChildren() == 1;
        if (lastOfSong)
            return;
        // Phrases are converted while the fragment is still in the tree and converted back at the
        // end, on the consolidated tree; the two calls belong together.
        if (movePhrases)
            ConvertPhrasesToRelativePositions();
        if (up->DetachChild(fragment))
            DestroyFragment(fragment);
        MakeStructureDirty();
        Consolidate();
    }
    else
    {
        if (movePhrases)
            ConvertPhrasesToRelativePositions();
        if (up->DetachChild(fragment))
            DestroyFragment(fragment);
        // This call may destroy up, so nothing after it may use that pointer.
        if (up->CountChildren() == 0)
            RemoveFragment(up, movePhrases);
        MakeStructureDirty();
        Consolidate();
    }
    if (movePhrases)
    {
        Consolidate();
        ConvertPhrasesToAbsolutePositions();
    }
}

// Takes the time out of tracks and envelope, cuts the fragments at both edges, then removes the
// whole fragments between. Example: tick 100, length 200, chords 0 to 256 and 256 to 512. The cuts
// at 300 and 100 leave pieces of 156 and 44 ticks to remove, together 200.
void Song::RemoveTimeV2(int tick, int length)
{
    if (length < 1 || m_root == nullptr)
        return;
    tick = std::max(tick, 0);
    const int rootLength = m_root->length;
    if (tick >= rootLength)
        return;
    // A range past the end shrinks to what is left: at 768 of 1024, a length of 1000 becomes 256.
    // The sum is taken in 64 bits, as it could overflow an int.
    if (static_cast<int64_t>(tick) + length > rootLength ||
        static_cast<uint32_t>(length) > 0x7fff0000u)
        length = rootLength - tick;

    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->RemoveTime(tick, length);
    globalEnvelope.RemoveTime(0, tick, length);
    Consolidate();

    SongFragment* first = LocateFragmentByTime(tick, m_root, -1, false);
    if (first == nullptr)
        return;
    const int end = tick + length;
    SongFragment* last = LocateFragmentByTime(end, m_root, -1, false);
    if (last == nullptr)
        last = LocateFragmentByTime(end - 1, m_root, -1, false);
    if (last == nullptr)
        return;
    // An end on a boundary finds the fragment after the range, which must stay, so the lookup
    // steps back one tick.
    if (end == last->position)
        last = LocateFragmentByTime(end - 1, m_root, -1, false);
    else
        last->DivideAt(end - last->position);
    // The start is cut after the end. If one fragment holds both edges, cutting the start first
    // would leave last pointing at the piece before the range, where the end offset no longer
    // fits.
    if (tick != first->position)
        first->DivideAt(tick - first->position);

    int64_t removed = 0;
    while (removed < length)
    {
        // Consolidating closes the gap of the previous removal, so the next fragment to remove is
        // found at the same tick.
        Consolidate();
        SongFragment* node = LocateFragmentByTime(tick, m_root, -1, false);
        if (node == nullptr)
            break;
        // The comparison and the length are taken first because RemoveFragment may delete the
        // node.
        const bool wasLast = node == last;
        removed += node->length;
        // The tracks lost this time above, so moving the phrases here would shift them twice.
        RemoveFragment(node, false);
        if (wasLast)
            break;
    }
    if (m_root->CountChildren() == 0)
    {
        AttachDefaultStructure();
        MakeStructureDirty();
        Consolidate();
    }
}

// Rejoins neighbours that a split left behind: the first carries the split marker and the two
// still agree in SameAs. The first survives with the summed length.
void Song::JoinSplitFragments(SongFragment* from)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node == nullptr || !node->HasChildList())
        return;
    for (int i = 0; i < node->CountChildren(); ++i)
    {
        SongFragment* child = node->ChildAt(i);
        SongFragment* next = node->ChildAt(i + 1);
        if (child->splitMarker && next != nullptr && child->SameAs(next))
        {
            child->length = static_cast<int32_t>(
                std::min<int64_t>(INT_MAX, static_cast<int64_t>(child->length) + next->length));
            node->DetachChild(next);
            DestroyFragment(next);
        }
        // Descends as far as lines, whose children are the chords. Requiring a rising level also
        // ends the recursion in a damaged tree.
        if (child->level <= SongFragment::kLevelLine && child->level > node->level)
            JoinSplitFragments(child);
    }
}

int Song::RemoveEmptyLinesAndVerses(SongFragment* from)
{
    SongFragment* node = from != nullptr ? from : m_root;
    return node != nullptr ? RemoveEmptyAt(node, 0) : 0;
}

// Works from the leaves up and returns the node's length: its own without a child list, otherwise
// the sum of its children. A line whose chords are all 0 long loses them, returns 0 and is removed
// by its part in turn. The node passed in first is not removed itself.
int Song::RemoveEmptyAt(SongFragment* node, int depth)
{
    if (!node->HasChildList())
        return node->length;
    // At the depth limit the stored length stands in for the subtree, which is left unpruned.
    if (depth + 1 >= SongFragment::kMaxDepth)
        return node->length;
    int64_t sum = 0;
    int i = 0;
    while (i < node->CountChildren())
    {
        SongFragment* child = node->ChildAt(i);
        const int result = RemoveEmptyAt(child, depth + 1);
        if (result == 0)
        {
            node->DetachChild(child);
            DestroyFragment(child);
            // i stays, as the next child has moved into this place.
            continue;
        }
        sum += result;
        ++i;
    }
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}
