#include "SongStructureEditor.h"

#include "BeatTiming.h"
#include "Song.h"

#include <new>
#include <string>

namespace
{
Song* SongOf(SongFragment* node)
{
    return node->song != nullptr ? node->song : node->FindRoot()->song;
}

bool IsChildNode(const SongFragment* node)
{
    return node != nullptr && node->level > SongFragment::kLevelRoot && node->parent != nullptr;
}

void Consolidate(Song* song)
{
    if (song == nullptr)
        return;
    song->MakeStructureDirty();
    song->Consolidate();
}

// Consolidation destroys nodes that end up empty; only the address is
// compared, the node itself is not read.
bool IsInTree(SongFragment* root, SongFragment* node)
{
    return root->FindFragment(node, root) != nullptr;
}

int BarLength(SongFragment* node)
{
    return BeatTiming::BarLengthOf(node->FindSignature(SongFragment::kMasterTrackDefault));
}

SongFragment* NewEmptyFragment(const char* name, int length)
{
    SongFragment* fragment = new (std::nothrow) SongFragment();
    if (fragment == nullptr)
        return nullptr;
    fragment->SetName(name);
    fragment->length = length;
    fragment->colour = 0;
    return fragment;
}

// Before the child at index; appended when there is none.
void InsertAt(SongFragment* parent, SongFragment* child, int index)
{
    SongFragment* sibling = parent->ChildAt(index);
    if (sibling != nullptr)
        parent->AddChildBefore(child, sibling);
    else
        parent->AddChild(child);
}

// A split-marked node is joined with an equal next node at consolidation;
// once something new stands after it, that next node is no longer its other
// half (and the new node must not be swallowed).
void InsertAfter(SongFragment* added, SongFragment* node)
{
    node->splitMarker = false;
    node->parent->AddChildAfter(added, node);
}

SongFragment* Finish(SongFragment* added, SongFragment* parent, Song* song)
{
    if (parent->IndexOfChild(added) < 0)
    {
        delete added;
        return nullptr;
    }
    SongFragment* root = parent->FindRoot();
    Consolidate(song);
    return IsInTree(root, added) ? added : nullptr;
}

SongFragment* AddNextTo(SongFragment* node, bool after)
{
    if (!IsChildNode(node))
        return nullptr;
    Song* song = SongOf(node);
    SongLockHolder guard(song);
    if (!guard.Held())
        return nullptr;
    SongFragment* parent = node->parent;
    const PString name = parent->GetUniqueName();
    SongFragment* added = nullptr;
    if (node->level == SongFragment::kLevelLine || node->level == SongFragment::kLevelPart)
    {
        added = SongFragment::CopyTree(node);
        if (added == nullptr)
            return nullptr;
        added->SetName(name.String());
        added->colour = 0;
        // A new part after the node gets fresh colours down to its lines; one
        // before it keeps its lines' colours.
        if (after && node->level == SongFragment::kLevelPart)
            added->ForEach([](SongFragment* each) { each->colour = 0; });
    }
    else
    {
        added = NewEmptyFragment(name.String(), BarLength(node));
        if (added == nullptr)
            return nullptr;
    }
    if (after)
        InsertAfter(added, node);
    else
        parent->AddChildBefore(added, node);
    return Finish(added, parent, song);
}

// Parent and index of a node its parent lists; false otherwise.
bool PlaceOf(SongFragment* node, SongFragment** parent, int* index)
{
    if (!IsChildNode(node))
        return false;
    *parent = node->parent;
    *index = node->parent->IndexOfChild(node);
    return *index >= 0;
}

SongFragment* MoveBy(SongFragment* node, int step)
{
    SongFragment* parent = nullptr;
    int index = -1;
    if (!PlaceOf(node, &parent, &index))
        return nullptr;
    SongFragment* sibling = parent->ChildAt(index + step);
    if (sibling == nullptr)
        return nullptr;
    Song* song = SongOf(node);
    SongLockHolder guard(song);
    if (!guard.Held())
        return nullptr;
    parent->DetachChild(node);
    if (step < 0)
        parent->AddChildBefore(node, sibling);
    else
        parent->AddChildAfter(node, sibling);
    Consolidate(song);
    return parent->ChildAt(index);
}

// Takes node out of its list and into destination at index (appended for
// -1) with the given colour; the tracks' phrases follow when asked.
void Relocate(SongFragment* node, SongFragment* destination, int index, uint32_t colour,
              bool movePhrases, Song* song)
{
    const int oldPosition = node->position;
    const int oldLength = node->length;
    SongFragment* root = destination->FindRoot();
    node->parent->DetachChild(node);
    InsertAt(destination, node, index);
    node->colour = colour;
    Consolidate(song);
    if (!movePhrases || song == nullptr || !IsInTree(root, node))
        return;
    song->CutTimeTracksOnly(oldPosition, oldLength);
    song->PasteSelectedPhrases(node->position);
}

bool CanMoveInto(SongFragment* node, SongFragment* destination)
{
    // Not into its own subtree, and not into another song's tree.
    return destination != node && !destination->HasParent(node) &&
           destination->FindRoot() == node->FindRoot();
}
} // namespace

bool SongFragment_CanBeAddedBefore(SongFragment* node)
{
    return IsChildNode(node);
}

bool SongFragment_CanBeAddedAfter(SongFragment* node)
{
    return IsChildNode(node);
}

bool SongFragment_CanBeRepeated(SongFragment* node)
{
    return IsChildNode(node);
}

bool SongFragment_CanBeMovedUp(SongFragment* node)
{
    SongFragment* parent = nullptr;
    int index = -1;
    return PlaceOf(node, &parent, &index) && index > 0;
}

bool SongFragment_CanBeMovedDown(SongFragment* node)
{
    SongFragment* parent = nullptr;
    int index = -1;
    return PlaceOf(node, &parent, &index) && index < parent->CountChildren() - 1;
}

bool SongFragment_CanBeRemoved(SongFragment* node)
{
    if (!IsChildNode(node))
        return false;
    SongFragment* walk = node->parent;
    for (int depth = 0; walk != nullptr && depth < SongFragment::kMaxDepth;
         ++depth, walk = walk->parent)
    {
        if (walk->CountChildren() > 1)
            return true;
    }
    return false;
}

SongFragment* SongFragment_AddAfter(SongFragment* node)
{
    return AddNextTo(node, true);
}

SongFragment* SongFragment_AddBefore(SongFragment* node)
{
    return AddNextTo(node, false);
}

SongFragment* SongFragment_Repeat(SongFragment* node)
{
    if (!IsChildNode(node))
        return nullptr;
    Song* song = SongOf(node);
    SongLockHolder guard(song);
    if (!guard.Held())
        return nullptr;
    SongFragment* repeated = nullptr;
    if (node->level == SongFragment::kLevelLine || node->level == SongFragment::kLevelPart)
    {
        repeated = node->CloneTree(false, nullptr, nullptr, nullptr);
        if (repeated == nullptr)
            return nullptr;
        const std::string name = std::string(node->Name()) + " 2";
        repeated->SetName(name.c_str());
    }
    else
    {
        // Unnamed: consolidation gives it the line's default name.
        repeated = NewEmptyFragment("", BarLength(node));
        if (repeated == nullptr)
            return nullptr;
    }
    InsertAfter(repeated, node);
    return Finish(repeated, node->parent, song);
}

SongFragment* SongFragment_MoveUp(SongFragment* node)
{
    return MoveBy(node, -1);
}

SongFragment* SongFragment_MoveDown(SongFragment* node)
{
    return MoveBy(node, 1);
}

bool SongFragment_MoveTo(SongFragment* node, SongFragment* target, bool movePhrases)
{
    if (node == nullptr)
        return false;
    if (node == target)
        return true;
    if (!IsChildNode(node) || target == nullptr || target->parent == nullptr)
        return false;
    SongFragment* destination = target->parent;
    if (!CanMoveInto(node, destination))
        return false;
    Song* song = SongOf(node);
    SongLockHolder guard(song);
    if (!guard.Held())
        return false;
    // Taken before the node leaves its list: in the same list, a node that
    // stood before the target lands right after it.
    const int index = destination->IndexOfChild(target);
    Relocate(node, destination, index, destination->colour, movePhrases, song);
    return true;
}

bool SongFragment_MoveLineToPart(SongFragment* line, SongFragment* target, bool movePhrases)
{
    if (line == nullptr || line->level != SongFragment::kLevelLine || line->parent == nullptr ||
        target == nullptr)
        return false;
    // The line goes first into the target part, or into the part of a
    // target line, and that part becomes its parent.
    SongFragment* part = nullptr;
    if (target->level == SongFragment::kLevelPart)
        part = target;
    else if (target->level == SongFragment::kLevelLine)
        part = target->parent;
    if (part == nullptr || !CanMoveInto(line, part))
        return false;
    Song* song = SongOf(line);
    SongLockHolder guard(song);
    if (!guard.Held())
        return false;
    Relocate(line, part, 0, part->colour, movePhrases, song);
    return true;
}

void SongFragment_Unlink(SongFragment* node)
{
    if (node == nullptr || node->parent == nullptr || !node->parent->HasChildList())
        return;
    SongFragment* parent = node->parent;
    const int index = parent->IndexOfChild(node);
    if (index < 0)
        return;
    Song* song = SongOf(node);
    SongLockHolder guard(song);
    if (!guard.Held())
        return;
    SongFragment* copy = SongFragment::CopyTree(node);
    if (copy == nullptr)
        return;

    // The node itself still counts: its own name is taken. The search ends
    // because every candidate after the first is new.
    const std::string base = parent->GetUniqueName().String();
    std::string name = base;
    if (parent->HasChild(name.c_str()))
    {
        name = base + " 1";
        for (int n = 1; parent->HasChild(name.c_str()); ++n)
            name = base + " " + std::to_string(n);
    }
    copy->SetName(name.c_str());

    parent->DetachChild(node);
    InsertAt(parent, copy, index);
    if (song != nullptr)
    {
        // Before the node goes: the current fragment and the chord cache may
        // point into it.
        song->MakeStructureDirty();
        song->chordList.MakeEmpty();
        song->chordListStale = true;
    }
    delete node;
    if (song != nullptr)
        song->Consolidate();
}

int SongFragment_CountOriginalChildren(SongFragment* node)
{
    if (node == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < node->CountChildren(); ++i)
    {
        if (node->ChildAt(i)->IsOriginal())
            ++count;
    }
    return count;
}

void SongFragment_ZeroLengthsForChildren(SongFragment* node)
{
    if (node != nullptr)
        node->ForEach([](SongFragment* each) { each->length = 0; });
}
