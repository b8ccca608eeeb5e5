#pragma once
// Pitch arithmetic shared by the chord code: pitch classes and the pitch at
// which a chord's octave starts.
#include <climits>

// The pitch class of a note or offset, 0..11 for any value: the true
// remainder, so -1 is B and -13 is B as well.
inline int PitchClass(int value)
{
    const int r = value % 12;
    return r < 0 ? r + 12 : r;
}

// The highest chord octave whose start (12 x octave) a 16-bit note can hold.
// Rendered and named pitches are 16-bit, so no meaningful chord lies above
// it; the 'chrd' reader refuses records that claim more.
inline constexpr int kMaxChordOctave = SHRT_MAX / 12;

// Where a chord's root octave starts: 60 for a chord without octave (any
// negative value), else 12 x octave. Octaves above kMaxChordOctave are taken
// as kMaxChordOctave, so that no octave a caller sets can overflow.
inline int OctavePart(int octave)
{
    if (octave < 0)
        return 60;
    return 12 * (octave < kMaxChordOctave ? octave : kMaxChordOctave);
}
