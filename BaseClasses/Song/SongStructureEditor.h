#pragma once
// Structure-editor operations on song fragments: which commands a selected
// node allows, and the commands themselves (add, repeat, move, unlink,
// clear). Every command leaves the node's song consolidated. Callers hold no
// lock: the commands take the song's lock themselves and do nothing while it
// is reserved to another thread. UI thread only.
#include "SongFragment.h"

// Queries: false for the root and for nodes without a parent.
bool SongFragment_CanBeAddedBefore(SongFragment* node);
bool SongFragment_CanBeAddedAfter(SongFragment* node);
bool SongFragment_CanBeRepeated(SongFragment* node);
bool SongFragment_CanBeMovedUp(SongFragment* node);
bool SongFragment_CanBeMovedDown(SongFragment* node);
// Whether removing the node leaves the song at least one chord fragment.
bool SongFragment_CanBeRemoved(SongFragment* node);

// A copy of a line or part (a new empty bar for a chord fragment) next to the
// node; null for a node without a parent.
SongFragment* SongFragment_AddAfter(SongFragment* node);
SongFragment* SongFragment_AddBefore(SongFragment* node);
// A clone of a line or part named after the node with " 2" (a new empty,
// unnamed bar for a chord fragment) right after the node; null for a node
// without a parent.
SongFragment* SongFragment_Repeat(SongFragment* node);

// Swap with the previous or next sibling; return the sibling now standing at
// the node's former index, null (nothing moved) when there is none.
SongFragment* SongFragment_MoveUp(SongFragment* node);
SongFragment* SongFragment_MoveDown(SongFragment* node);

// Moves the node to the target's place among the target's siblings (after
// the target when the node stood before it in the same list, else before
// it). With movePhrases the tracks' phrases travel with it. False for a null
// node and when the target cannot take it (no target, no target parent, the
// target inside the node); true without change when node is target.
bool SongFragment_MoveTo(SongFragment* node, SongFragment* target, bool movePhrases);
// Moves a line to the front of a part: the target part, or the part of a
// target line. False (nothing moved) unless line is a line and target a part
// or a line.
bool SongFragment_MoveLineToPart(SongFragment* line, SongFragment* target, bool movePhrases);

// Replaces the node by an independent deep copy under a fresh name at the
// same index; the node is destroyed.
void SongFragment_Unlink(SongFragment* node);

int SongFragment_CountOriginalChildren(SongFragment* node);
// Length 0 for the node and every node below it; no consolidation.
void SongFragment_ZeroLengthsForChildren(SongFragment* node);
