#pragma once
// The guitar conversion's work list, apart from the fingering search, for
// Track::ConvertPhrasesToGuitar and its tests.
#include "GuitarDecisionTree.h"
#include "TArray.h"

class Track;

// Fills nodes with a start and a release node per note that the guitar can
// play (rendered note below 121, not fixed pitch) of the track's rendered
// notes (with editing: editing notes), in time order with releases before
// starts at equal time, then by pitch. A start of a pitch already sounding and
// a release of one not sounding are removed; where a start finds as many notes
// sounding as the setup has strings, the next release moves to the start's
// time and its note is shortened to match. Returns 1 when a note was
// shortened, 0 when not, -1 when the list could not be had (nodes empty).
// Allocates; the track is not rendered here.
int PrepareGuitarNodes(Track& track, bool editing, TArray<guitar_decision_tree_node>& nodes);
