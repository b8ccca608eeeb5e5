#pragma once
// The bar-by-bar chord detection kept as a reference for the equality tests.
#include "BasicChord.h"
#include "ChordDetection.h"
#include "Signature.h"
#include "TList.h"

namespace chord_reference
{

// As BasicChord::DetectChords, one section per bar.
void DetectChords(TArray<noteinfo>& notes, int start, int end, TList<BasicChord*>& result,
                  Signature signature, chord_detection_options options, long long* totals);

} // namespace chord_reference
