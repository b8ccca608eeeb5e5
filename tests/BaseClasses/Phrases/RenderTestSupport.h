#pragma once
// Chords and scales for the rendering tests: chords sit in octave -1 (the
// renderer's reference octave) unless given one.
#include "../Theory/ChordTestSupport.h"
#include "../Theory/ScaleTestSupport.h"

#include <initializer_list>
#include <vector>

namespace render_test
{

inline BasicChord MakeChord(std::initializer_list<short> offsets, short root = 0, int octave = -1)
{
    BasicChord chord = chord_test::MakeChord(offsets, root);
    chord.octave = octave;
    return chord;
}

inline Scale MakeScale(std::vector<short> offsets, short root = 0)
{
    return scale_test::MakeScale("Test", std::move(offsets), root);
}

inline Scale CMajor()
{
    return scale_test::MakeScale("Major", {0, 2, 4, 5, 7, 9, 11});
}

} // namespace render_test
