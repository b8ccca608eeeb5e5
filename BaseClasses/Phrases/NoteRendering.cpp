#include "NoteRendering.h"

#include "BasicChord.h"
#include "IntegerMath.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"

#include <algorithm>
#include <climits>
#include <cstdint>

int v47_color_chord_notes = 0;
// Off: a guitar voicing is a fingering, which a transposition would break.
int app_allow_transposition_in_guitar_track = 0;
int midi_export_always_use_0_noteoff_velocity = 0;

namespace
{

int FloorMod(int64_t a, int64_t b)
{
    return static_cast<int>(a - static_cast<int64_t>(FloorDiv(a, b)) * b);
}

int ScaleCount(const Scale* scale)
{
    if (scale == nullptr)
        return 0;
    return std::clamp<int>(scale->noteCount, 0, Scale::kMaxNotes);
}

// Whole-octave part of a mode-3 transposition of chord pitches: half an
// octave rounds away from 0.
int NearestOctaves(int amount)
{
    return amount > 0 ? 12 * ((amount + 6) / 12) : 12 * ((amount - 6) / 12);
}

// Whole-octave part of a mode-3 transposition of scale notes: any amount
// moves at least one octave.
int WholeOctavesAwayFromZero(int amount)
{
    return amount > 0 ? 12 * ((amount + 11) / 12) : 12 * ((amount - 11) / 12);
}

// Scale steps from one pitch to another. The step count depends only on
// pitch classes, so both pitches are moved by whole octaves until `to` lies
// in the middle of the MIDI range: the walk of FindScaleOffset stops at 1
// and 127, and transposition hands it pitches near 0 (a scale's base note
// minus the amount).
int ScaleStepsBetween(const Scale* scale, int from, int to)
{
    const int shift = 60 - 12 * FloorDiv(to, 12);
    signed char steps = 0;
    scale->FindScaleOffset(static_cast<short>(from + shift), static_cast<short>(to + shift), &steps,
                           false);
    return steps;
}

// Moves x by |steps| scale notes, one semitone at a time. Pitch classes are
// taken as true remainders, so a pitch far below 0 (a note without pitch
// carries -1000 through) still finds the scale and stays where it was.
int WalkScaleSteps(int x, int steps, unsigned mask)
{
    if (mask == 0)
        return x;
    const int direction = steps < 0 ? -1 : 1;
    for (int i = steps < 0 ? -steps : steps; i > 0; i--)
    {
        do
            x += direction;
        while ((mask & (1u << FloorMod(x, 12))) == 0);
    }
    return x;
}

// Snap to scale: to the nearer scale pitch class within the octave (no wrap),
// upward on a tie. A scale without notes leaves the pitch alone.
int SnapToScale(int x, unsigned mask)
{
    const int p = FloorMod(x, 12);
    if (mask == 0 || (mask & (1u << p)) != 0)
        return x;
    int up = 100;
    int down = 100;
    for (int c = 0; c < 12; c++)
    {
        if ((mask & (1u << c)) == 0)
            continue;
        if (c > p)
            up = std::min(up, c - p);
        else if (c < p)
            down = std::min(down, p - c);
    }
    if (up <= down)
        return x + up;
    return x - down;
}

// Chord-note pitch by index on the rendered notes (count n >= 1). An index
// past the chord that needs permission and has none gives -1000; *ends
// tells whether that ends the note's rendering (window rule).
int ChordIndexPitch(PhraseNoteEvent* note, const NoteRenderContext& in, int v, bool* ends)
{
    const short* notes = in.chordNotes;
    const int n = in.chordCount;
    const NoteFlag flags = note->flags;
    // A chord wider than an octave stacks its extensions one more octave up.
    const bool wide = notes[n - 1] - notes[0] > 11;
    if (v >= 0 && v < n)
        return notes[v];
    if (v >= n)
    {
        const int t = 12 * (v / n) + notes[v % n];
        if ((flags & kNoteExtendedChord) == 0)
            return t;
        if (!in.allowOutOfRange)
        {
            *ends = in.window;
            return kRenderedNoteNone;
        }
        note->flags |= kNoteRenderedAsExtension;
        return wide ? t + 12 : t;
    }
    const int w = v + n;
    if ((flags & kNoteFromTop) != 0 && w >= 0)
        return notes[w];
    const int k = (flags & kNoteFromTop) != 0 ? w : v;
    const int t = 12 * ((k + 1) / n) + notes[FloorMod(static_cast<int64_t>(k) + 100 * n, n)];
    // Only a window rendering treats an extension counted down from the top
    // as one; a single note renders it as any other low index.
    if (in.window && (flags & kNoteFromTop) != 0 && (flags & kNoteExtendedChord) != 0)
    {
        if (!in.allowOutOfRange)
        {
            *ends = true;
            return kRenderedNoteNone;
        }
        note->flags |= kNoteRenderedAsExtension;
        return wide ? t : t - 12;
    }
    return t - 12;
}

// Scale-degree pitch on the scale (count m >= 1); octave 0 starts at MIDI 60
// plus the base note.
int ScaleIndexPitch(PhraseNoteEvent* note, const NoteRenderContext& in, const Scale* scale, int m,
                    int v, bool* ends)
{
    const NoteFlag flags = note->flags;
    const int base = scale->baseNote;
    const short* s = scale->notes;
    if (v >= 0 && v < m)
        return base + s[v] + 60;
    if (v >= m)
    {
        if ((flags & kNoteExtendedChord) != 0)
        {
            if (!in.allowOutOfRange)
            {
                *ends = in.window;
                return kRenderedNoteNone;
            }
            note->flags |= kNoteRenderedAsExtension;
        }
        return base + 12 * (v / m) + s[v % m] + 60;
    }
    if ((flags & kNoteFromTop) != 0 && v + m >= 0)
        return base + s[v + m] + 60;
    const int k = (flags & kNoteFromTop) != 0 ? v + m : v;
    return base + 12 * ((k + 1) / m) + s[FloorMod(static_cast<int64_t>(k) + 100 * m, m)] + 48;
}

struct RelativeNote
{
    NoteFlag flags = 0;
    int noteValue = 0;
    int scaleSteps = 0;
    int semitoneOffset = 0;
    int octave = 0;
};

void Store(const RelativeNote& out, NoteFlag* flags, signed char* noteValue,
           signed char* scaleSteps, signed char* semitoneOffset, signed char* octave)
{
    if (flags != nullptr)
        *flags = out.flags;
    if (noteValue != nullptr)
        *noteValue = static_cast<signed char>(out.noteValue);
    if (scaleSteps != nullptr)
        *scaleSteps = static_cast<signed char>(out.scaleSteps);
    if (semitoneOffset != nullptr)
        *semitoneOffset = static_cast<signed char>(out.semitoneOffset);
    if (octave != nullptr)
        *octave = static_cast<signed char>(out.octave);
}

RelativeNote AbsoluteForm(short pitch)
{
    RelativeNote out;
    out.flags = kNoteAbsolute;
    out.noteValue = pitch;
    return out;
}

RelativeNote ScaleForm(short pitch, const Scale* scale)
{
    RelativeNote out;
    signed char offset = 0;
    signed char octave = 0;
    out.noteValue = scale->FindNearestScaleNote(pitch, &offset, &octave);
    out.flags = kNoteScale | kNoteSemitoneDistance;
    out.semitoneOffset = offset;
    out.octave = octave;
    return out;
}

// The chord-relative result once the nearest chord note is known. The pitch
// is expressed in scale steps from the chord note when inScale allows it.
RelativeNote ChordForm(RelativeMode mode, short pitch, int index, int chordNote, int distance,
                       int octave, const Scale* testScale)
{
    RelativeNote out;
    out.octave = octave;
    if (index < 0)
    {
        out.flags = kNoteBass | kNoteSemitoneDistance;
        out.semitoneOffset = distance;
        return out;
    }
    out.noteValue = index;
    if (mode != kRelativeChordSemitones && testScale != nullptr && testScale->IncludesNote(pitch))
    {
        out.flags = kNoteChord | kNoteStepDistance;
        signed char steps = 0;
        testScale->FindScaleOffset(static_cast<short>(chordNote + 12 * octave), pitch, &steps,
                                   false);
        out.scaleSteps = steps;
        return out;
    }
    out.flags = kNoteChord | kNoteSemitoneDistance;
    out.semitoneOffset = distance;
    return out;
}

int VoicedNote(const BasicChord* chord, int index)
{
    const int count = std::clamp<int>(chord->voicedCount, 0, BasicChord::kMaxVoicedNotes);
    if (index < 0 || index >= count)
        return 0;
    return chord->voicedNotes[index];
}

} // namespace

unsigned ScalePitchClasses(const Scale* scale)
{
    unsigned mask = 0;
    const int m = ScaleCount(scale);
    for (int j = 0; j < m; j++)
        mask |= 1u << FloorMod(static_cast<int64_t>(scale->baseNote) + scale->notes[j], 12);
    return mask;
}

int NotePitchByKind(PhraseNoteEvent* note, const NoteRenderContext& in, bool* ended)
{
    bool ends = false;
    // A note awaiting removal has no pitch, in both renderings.
    if ((note->flags & kNoteMarkedForDeletion) != 0)
    {
        *ended = true;
        return kRenderedNoteNone;
    }
    note->flags &= ~kNoteRenderedAsExtension;
    const NoteFlag flags = note->flags;
    int v = note->noteValue;
    int pitch = 0;
    // First matching kind wins; a note without any other flag is a chord
    // note.
    if ((flags & kNoteChord) != 0 || flags == 0)
    {
        pitch = in.chordCount > 0 ? ChordIndexPitch(note, in, v, &ends) : kRenderedNoteNone;
    }
    else if ((flags & kNoteSemitone) != 0)
    {
        pitch = v;
    }
    else if ((flags & kNoteBass) != 0)
    {
        pitch = in.bass;
    }
    else if ((flags & kNoteAbsolute) != 0)
    {
        pitch = v;
        if ((flags & kNoteFixedPitch) == 0)
            pitch += in.absoluteShift;
    }
    else if ((flags & kNoteScale) != 0)
    {
        v = ApplyTransposeToScaleNote(static_cast<short>(v), in.degreeScale, in.degreeMode,
                                      in.degreeAmount);
        const int m = ScaleCount(in.degreeScale);
        pitch = m > 0 ? ScaleIndexPitch(note, in, in.degreeScale, m, v, &ends) : kRenderedNoteNone;
    }
    else
    {
        pitch = note->renderedNote;
    }
    *ended = ends;
    return pitch;
}

int ApplyScaleStepsAndOffset(const PhraseNoteEvent& note, int pitch, unsigned scaleMask)
{
    if (note.scaleSteps != 0)
        pitch = WalkScaleSteps(pitch, note.scaleSteps, scaleMask);
    return pitch + note.semitoneOffset;
}

int ApplySnapAndOctave(const PhraseNoteEvent& note, int pitch, unsigned scaleMask)
{
    if ((note.flags & kNoteSnapToScale) != 0)
        pitch = SnapToScale(pitch, scaleMask);
    return pitch + 12 * note.octave;
}

void PhraseNoteEvent::CalculateNoteDegree(BasicChord* chord, Scale* scale)
{
    const int r = renderedNote;
    // The plain remainder: a pitch far below 0 matches no pitch class.
    const int pc = (r + 120) % 12;
    if (chord != nullptr && (flags & (kNoteChord | kNoteAbsolute)) != 0)
    {
        const int n = std::clamp<int>(chord->renderedCount, 0, BasicChord::kMaxRenderedNotes);
        bool inChord = false;
        for (int k = 0; k < n && !inChord; k++)
            inChord = FloorMod(chord->renderedNotes[k], 12) == pc;
        if (inChord)
        {
            noteClass = 2;
            const int j = chord->LocateNoteIndexForAbsoluteNote(static_cast<short>(r), scale);
            if (j >= 0)
            {
                signed char accidental = 0;
                const int degree = chord->GuessChordNoteDegree(j, accidental);
                noteClassIndex = static_cast<signed char>(j);
                noteClassDegree = static_cast<signed char>(degree);
                degreeAccidental = accidental;
            }
            return;
        }
    }
    if (v47_color_chord_notes == 2 && chord != nullptr)
    {
        noteClass = 2;
        const int first =
            chord->GetBaseNoteAbsolute(scale) + (chord->noteCount > 0 ? chord->notes[0] : 0);
        signed char accidental = 0;
        const int degree = BasicChord::GuessChordNoteDegreeForOffset(r - first, accidental);
        noteClassDegree = static_cast<signed char>(degree);
        degreeAccidental = accidental;
        return;
    }
    if (scale == nullptr)
        return;
    signed char accidental = 0;
    const int degree = scale->GetDegreeOf(static_cast<short>(r), &accidental);
    noteClassDegree = static_cast<signed char>(degree);
    degreeAccidental = accidental;
    if (!scale->IncludesNote(static_cast<short>(r)))
    {
        noteClass = 0;
        noteClassIndex = static_cast<signed char>(r & 0xFF);
        return;
    }
    noteClass = 1;
    const int m = ScaleCount(scale);
    for (int i = 0; i < m; i++)
    {
        if ((scale->baseNote + scale->notes[i]) % 12 == pc)
        {
            noteClassIndex = static_cast<signed char>(i);
            break;
        }
    }
}

int compare_notes_phr(const void* a, const void* b)
{
    return *static_cast<const int16_t*>(a) - *static_cast<const int16_t*>(b);
}

void ApplyTransposeV2(TransposeMode mode, int amount, int count, short* pitches, bool guitar)
{
    if (count <= 0 || pitches == nullptr || mode == kTransposeOff || amount == 0)
        return;
    if (guitar && app_allow_transposition_in_guitar_track == 0)
        return;
    if (mode == kTransposeWholeOctaves)
    {
        const int shift = NearestOctaves(amount);
        for (int i = 0; i < count; i++)
            pitches[i] = static_cast<short>(pitches[i] + shift);
        return;
    }
    auto lowest = [&] { return *std::min_element(pitches, pitches + count); };
    auto highest = [&] { return *std::max_element(pitches, pitches + count); };
    // Each pass moves the outermost note past the other end of the chord
    // (the first of equal notes), as an inversion does, until the chord has
    // moved by the amount. A target beyond the 16-bit pitches ends the walk.
    if (amount > 0)
    {
        const int64_t target = static_cast<int64_t>(lowest()) + amount;
        for (;;)
        {
            const int lo = lowest();
            if (lo >= target)
                break;
            const int hi = highest();
            const int raised = lo + 12 * ((hi - lo) / 12 + 1);
            if (raised > SHRT_MAX)
                break;
            *std::find(pitches, pitches + count, static_cast<short>(lo)) =
                static_cast<short>(raised);
        }
    }
    else
    {
        const int64_t target = static_cast<int64_t>(highest()) + amount;
        for (;;)
        {
            const int hi = highest();
            if (hi <= target)
                break;
            const int lo = lowest();
            const int lowered = hi - 12 * ((hi - lo) / 12 + 1);
            if (lowered < SHRT_MIN)
                break;
            *std::find(pitches, pitches + count, static_cast<short>(hi)) =
                static_cast<short>(lowered);
        }
    }
    if (mode == kTransposeSorted)
        std::sort(pitches, pitches + count);
}

int ApplyTransposeToScaleNote(short index, Scale* scale, TransposeMode mode, int amount)
{
    if (scale == nullptr || mode == kTransposeOff || amount == 0)
        return index;
    const int m = ScaleCount(scale);
    int from = scale->baseNote;
    int to = 0;
    if (mode == kTransposeSorted)
    {
        to = from + amount;
    }
    else if (mode == kTransposeWholeOctaves)
    {
        to = from + WholeOctavesAwayFromZero(amount);
    }
    else
    {
        // A degree has no pitch on a scale without notes.
        if (m <= 0)
            return index;
        const int turns = FloorDiv(index, m);
        from = scale->baseNote + 12 * turns + scale->notes[index - turns * m];
        to = from + amount;
    }
    return index + ScaleStepsBetween(scale, from, to);
}

short RenderSingleEventV2(PhraseNoteEvent* note, BasicChord* chord, Scale* scale, bool transpose,
                          bool allowOutOfRange, TransposeMode mode, int amount, bool renderChord)
{
    if (note == nullptr || chord == nullptr || scale == nullptr)
        return kRenderedNoteNone;
    if (renderChord)
        chord->RenderNotes(scale);
    const int n = std::clamp<int>(chord->renderedCount, 0, BasicChord::kMaxRenderedNotes);
    if (n <= 0)
        return kRenderedNoteNone;
    short notes[BasicChord::kMaxRenderedNotes];
    std::copy(chord->renderedNotes, chord->renderedNotes + n, notes);
    short bass = chord->BassNoteAbsolute(scale);
    if (transpose)
    {
        ApplyTransposeV2(mode, amount, n, notes, false);
        std::sort(notes, notes + n);
        // The bass moves as a chord of one note.
        ApplyTransposeV2(mode, amount, 1, &bass, false);
    }

    NoteRenderContext in;
    in.chordNotes = notes;
    in.chordCount = n;
    in.degreeScale = scale;
    in.degreeMode = transpose ? mode : kTransposeOff;
    in.degreeAmount = transpose ? amount : 0;
    in.bass = bass;
    in.absoluteShift = transpose ? amount : 0;
    in.scaleMask = ScalePitchClasses(scale);
    in.allowOutOfRange = allowOutOfRange;
    in.window = false;

    note->flags &= ~kNoteRenderedAsExtension;
    bool ended = false;
    int pitch = NotePitchByKind(note, in, &ended);
    if (ended)
        return kRenderedNoteNone;
    // An index without permission leaves -1000 standing; the remaining steps
    // still apply and callers treat anything outside 0..127 as no pitch.
    pitch = ApplyScaleStepsAndOffset(*note, pitch, in.scaleMask);
    note->CalculateNoteDegree(chord, scale);
    pitch = ApplySnapAndOctave(*note, pitch, in.scaleMask);
    return static_cast<short>(pitch);
}

void ConvertToRelativeNoteV2(RelativeMode mode, short pitch, Scale* scale, BasicChord* chord,
                             NoteFlag* flags, signed char* noteValue, signed char* scaleSteps,
                             signed char* semitoneOffset, signed char* octave)
{
    RelativeNote out;
    // A scale without notes has no degree to offer and a missing chord no
    // note: both keep the pitch as it is rather than lose it.
    if (mode == kRelativeScale && ScaleCount(scale) > 0)
    {
        out = ScaleForm(pitch, scale);
    }
    else if (mode == kRelativeAbsolute || mode == kRelativeScale || chord == nullptr)
    {
        out = AbsoluteForm(pitch);
    }
    else if (mode == kRelativeBassScaleSteps || mode == kRelativeBassSemitones)
    {
        signed char distance = 0;
        signed char octaves = 0;
        chord->RenderNotesWithInversionAndFindBassNote(scale, scale, pitch, &distance, &octaves);
        out.octave = octaves;
        if (mode == kRelativeBassScaleSteps && scale != nullptr && scale->IncludesNote(pitch))
        {
            out.flags = kNoteBass | kNoteStepDistance;
            signed char steps = 0;
            scale->FindScaleOffset(
                static_cast<short>(chord->BassNoteAbsolute(scale) + 12 * octaves), pitch, &steps,
                false);
            out.scaleSteps = steps;
        }
        else
        {
            out.flags = kNoteBass | kNoteSemitoneDistance;
            out.semitoneOffset = distance;
        }
    }
    else
    {
        signed char distance = 0;
        signed char octaves = 0;
        const int index = chord->RenderNotesWithInversionAndFindNearestChordNote(
            scale, pitch, &distance, &octaves);
        out = ChordForm(mode, pitch, index, VoicedNote(chord, index), distance, octaves, scale);
    }
    Store(out, flags, noteValue, scaleSteps, semitoneOffset, octave);
}

void ConvertToRelativeNoteV21(RelativeMode mode, short pitch, Scale* scale, Scale* testScale,
                              BasicChord* chord, NoteFlag* flags, signed char* noteValue,
                              signed char* scaleSteps, signed char* semitoneOffset,
                              signed char* octave)
{
    RelativeNote out;
    if (mode == kRelativeScale && ScaleCount(scale) > 0)
    {
        out = ScaleForm(pitch, scale);
    }
    else if (mode == kRelativeAbsolute || mode == kRelativeScale || chord == nullptr)
    {
        out = AbsoluteForm(pitch);
    }
    else
    {
        signed char distance = 0;
        signed char octaves = 0;
        const int index = chord->FindNearestChordNote(pitch, &distance, &octaves);
        out = ChordForm(mode, pitch, index, VoicedNote(chord, index), distance, octaves, testScale);
    }
    Store(out, flags, noteValue, scaleSteps, semitoneOffset, octave);
}

void ConvertToRelativeNoteForceChordIndex(short pitch, int index, bool fromTop, Scale* scale,
                                          BasicChord* chord, NoteFlag* flags, signed char* outIndex,
                                          signed char* offset)
{
    // A missing chord answers as a chord without notes does: middle C.
    int chordNote = 60;
    if (chord != nullptr)
    {
        chordNote = fromTop ? chord->NoteAtAbsoluteOffsetFromHighest(index, scale)
                            : chord->NoteAtAbsolute(index, scale);
    }
    NoteFlag kind = kNoteChord | kNoteSemitoneDistance | (fromTop ? kNoteFromTop : 0);
    int value = pitch - chordNote;
    signed char steps = 0;
    if (scale != nullptr &&
        scale->FindScaleOffset(static_cast<short>(chordNote), pitch, &steps, true))
    {
        // The step form carries no top-note count: notes stored in this form
        // count a negative index from the bottom, and must go on doing so.
        kind = kNoteChord | kNoteStepDistance;
        value = steps;
    }
    if (flags != nullptr)
        *flags = kind;
    if (outIndex != nullptr)
        *outIndex = static_cast<signed char>(index);
    if (offset != nullptr)
        *offset = static_cast<signed char>(value);
}
