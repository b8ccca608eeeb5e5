// BasicChord: colours of the chord displays (by consonance, by the triads a
// chord holds, by the distance of its root from the tonic on the circle of
// fifths) and the stored guitar fingering.
#include "BasicChord.h"

#include "GuitarChordSearch.h"
#include "PColorSpace.h"
#include "Scale.h"

// Colour settings, set from the preferences and read without a lock.
uint32_t harmony_harmonic = 0xFF5BEF71;
uint32_t harmony_medium = 0xFFFFE800;
uint32_t harmony_disharmonic = 0xFFFF0000;
uint32_t distance_close = 0xFF5BEF71;
uint32_t distance_farther = 0xFFFFE800;
uint32_t distance_distant = 0xFFFF0000;
uint32_t tonality_major = 0xFFFF0000;
uint32_t tonality_minor = 0xFF0070FF;
uint32_t tonality_suspended = 0xFF00FF00;
uint32_t tonality_diminished = 0xFFFFFF00;
uint32_t tonality_augmented = 0xFF00FFFF;
int tonality_saturation = 100;
int tonality_value = 255;
int tonality_value_decrease_for_unknown_triads = 40;

namespace
{

uint32_t WithAlpha(uint32_t color, int alpha)
{
    return (color & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha & 0xFF) << 24);
}

// Three-colour ramp in single precision: below 0 low, up to 0.5 low blending
// into middle, up to 1 middle blending into high, above high. A NaN fails
// every comparison and gives high.
uint32_t Ramp(float x, uint32_t low, uint32_t middle, uint32_t high)
{
    if (x < 0.0f)
        return low;
    if (x < 0.5f)
        return OverlayColor(low, WithAlpha(middle, static_cast<int>(x * 511.0f)));
    if (x <= 1.0f)
        return OverlayColor(middle, WithAlpha(high, static_cast<int>((x - 0.5f) * 511.0f)));
    return high;
}

int ClampByte(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

// Triads that may start at a chord note: the two offsets above it and the
// colour they add, in the order they are tested.
struct TriadTest
{
    int second;
    int third;
    const uint32_t* color;
};

const TriadTest kTriadTests[] = {
    {4, 7, &tonality_major},      {5, 9, &tonality_major},      {3, 7, &tonality_minor},
    {4, 9, &tonality_minor},      {2, 7, &tonality_suspended},  {5, 7, &tonality_suspended},
    {3, 6, &tonality_diminished}, {4, 6, &tonality_diminished}, {4, 8, &tonality_augmented},
};

} // namespace

uint32_t BasicChord::GetColorByHarmony()
{
    if (harmony == 0.0f)
        ComputeHarmony();
    // Harmony up to 0.3 is the dissonant end, from 0.6333 the consonant one.
    return Ramp((harmony - 0.3f) * 3.0f, harmony_disharmonic, harmony_medium, harmony_harmonic);
}

uint32_t BasicChord::GetColorByDistanceFromTonalCenter(int fifths)
{
    if (fifths >= 7)
        fifths -= 12;
    const int steps = fifths < 0 ? -fifths : fifths;
    const float x = static_cast<float>(6 - steps) / 6.0f;
    return Ramp(x, distance_distant, distance_farther, distance_close);
}

uint32_t BasicChord::GetColorByDistanceFromTonalCenter(Scale* scale) const
{
    if (scale == nullptr)
        return 0xFFFFFFFFu;
    const int chordRoot = ResolvedRoot(scale);
    int p = scale->BaseNote() % 12;
    if (p < 0)
        p += 12;
    // Up by fifths from the tonic; seven to eleven steps up are one to five
    // down. A root no step reaches counts as the tonic.
    int fifths = 0;
    for (int step = 0; step < 12; ++step)
    {
        if (p == chordRoot)
        {
            fifths = step <= 6 ? step : step - 12;
            break;
        }
        p = (p + 7) % 12;
    }
    const int steps = fifths < 0 ? -fifths : fifths;
    const float x = static_cast<float>(6 - steps) / 6.0f;
    return Ramp(x, distance_distant, distance_farther, distance_close);
}

uint32_t BasicChord::GetColorByTonality() const
{
    uint32_t base = 0xFFFFFFFFu;
    int unknown = 0;
    if (noteCount >= 3)
    {
        int sums[3] = {0, 0, 0};
        int triads = 0;
        // The last two notes start no triad.
        for (int i = 0; i <= noteCount - 3 && i < kMaxNotes; ++i)
        {
            const int n = notes[i];
            bool matched = false;
            for (const TriadTest& test : kTriadTests)
            {
                if (HasNote(static_cast<short>(n + test.second)) &&
                    HasNote(static_cast<short>(n + test.third)))
                {
                    const uint32_t c = *test.color;
                    sums[0] += (c >> 16) & 0xFF;
                    sums[1] += (c >> 8) & 0xFF;
                    sums[2] += c & 0xFF;
                    ++triads;
                    matched = true;
                }
            }
            if (!matched)
                ++unknown;
        }
        if (triads > 0)
            base = 0xFF000000u | (static_cast<uint32_t>(sums[0] / triads) << 16) |
                   (static_cast<uint32_t>(sums[1] / triads) << 8) |
                   static_cast<uint32_t>(sums[2] / triads);
    }
    const uint32_t hsv = ConvertRGBToHSV(base);
    const int saturation = ClampByte(tonality_saturation);
    const int value =
        ClampByte(tonality_value - unknown * tonality_value_decrease_for_unknown_triads);
    return ConvertHSVToRGB((hsv & 0xFFFF0000u) | (static_cast<uint32_t>(saturation) << 8) |
                           static_cast<uint32_t>(value));
}

namespace
{

// The search's answer for the chord's notes under one set of limits; false
// when it found nothing.
bool SearchChord(TArray<int>& notes, TArray<guitar_fingering>& found, signed char fromFret,
                 signed char toFret, signed char spread, signed char fingers,
                 guitar_fingering_sorting sorting, signed char minimumInterval,
                 guitar_error_t& answer)
{
    const guitar_setup& setup = global_guitar_setup;
    answer = FindPossibleFingerings2(notes, found, setup, fromFret, toFret, spread, fingers,
                                     sorting, setup.minimum_note_count, minimumInterval);
    return answer != -1 && !found.IsEmpty();
}

} // namespace

void BasicChord::GetGuitarChordFingering(bool recompute)
{
    const bool cached = !fingering.IsEmpty();
    if (!recompute && cached)
    {
        bool stale = fingeringNoteCount > 0 && fingeringNoteCount != renderedCount;
        for (int i = 0; !stale && i < fingeringNoteCount && i < kMaxNotes; i++)
            stale = fingeringNotes[i] != renderedNotes[i];
        if (!stale)
            return;
        fingering.Reset();
    }

    if (renderedCount <= 0)
    {
        // A degree chord cannot be rendered without its scale.
        if (degreeForm)
            return;
        RenderNotes(nullptr);
    }

    const int count = renderedCount < 0 ? 0 : (renderedCount > kMaxNotes ? kMaxNotes : renderedCount);
    fingeringNoteCount = count;
    TArray<int> notesToFind;
    for (int i = 0; i < count; i++)
    {
        fingeringNotes[i] = renderedNotes[i];
        notesToFind.Add(renderedNotes[i]);
    }

    const guitar_setup& setup = global_guitar_setup;
    TArray<guitar_fingering> found;
    guitar_error_t answer = 0;
    if (SearchChord(notesToFind, found, setup.from_fret, setup.to_fret, setup.max_frets_strech,
                    setup.max_fingers_needed, setup.sorting, setup.minimum_interval, answer))
    {
        if (recompute && !fingering.IsEmpty())
        {
            for (const guitar_fingering& f : found)
                if (f.SamePositions(fingering))
                    return;
        }
        fingering = found.ItemAt(0);
        fingering.status = answer;
        return;
    }
    // Wider limits: a larger spread, a fifth finger, best score first and
    // unisons allowed; then the whole neck.
    if (SearchChord(notesToFind, found, setup.from_fret, setup.to_fret, 8, 5, sort_by_score, 0,
                    answer) ||
        SearchChord(notesToFind, found, 0, 23, 12, 5, sort_by_score, 0, answer))
    {
        fingering = found.ItemAt(0);
        fingering.status = 1;
        return;
    }
    fingering.status = -1;
}

void BasicChord::LocateGuitarChord(Scale*, BasicChord* target)
{
    GetGuitarChordFingering(false);
    BasicChord* out = target != nullptr ? target : this;
    if (fingering.ActiveStrings() == 0)
    {
        if (out != this)
            *out = *this;
        return;
    }
    // The fingering may come from a file or an older set-up: positions that
    // name no string of the tuning or sound outside MIDI are left out.
    const guitar_setup& setup = global_guitar_setup;
    const guitar_fingering located = fingering;
    int n = 0;
    for (int i = 0; i < located.count && i < guitar_fingering::kMaxPositions && n < kMaxNotes; i++)
    {
        const guitar_note& position = located.positions[i];
        if (position.fret < 0 || position.string < 0 || position.string >= setup.string_count)
            continue;
        const int note = setup.notes[position.string] + position.fret;
        if (note < 0 || note > 127)
            continue;
        out->notes[n++] = static_cast<int16_t>(note);
    }
    out->noteCount = n;
    out->absoluteNotes = 1;
}

void BasicChord::SetGuitarChordFingering(guitar_fingering& found)
{
    fingering = found;
    fingering.status = 0;
}

void BasicChord::ResetGuitarChordFingering()
{
    fingering.Reset();
}
