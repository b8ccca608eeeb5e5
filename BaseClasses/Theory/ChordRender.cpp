// Chord rendering to MIDI notes on a scale, access to the rendered notes, the
// nearest-chord-note searches, note and interval names.
//
// RenderNotes runs for every note that phrase rendering places against a
// chord, on the audio thread among others: it and the searches below allocate
// nothing and touch only the chord's own arrays.
#include "BasicChord.h"

#include "PitchClass.h"
#include "Scale.h"
#include "TArray.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{

// Indexed by pitch class with C at 0, so the order must match what PitchClass returns; the other
// three tables share this layout.
const char* const kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
const char* const kFlatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};
const char* const kSharpNamesUTF8[12] = {"C",      "C\u266F", "D",      "D\u266F",
                                         "E",      "F",       "F\u266F", "G",
                                         "G\u266F", "A",      "A\u266F", "B"};
const char* const kFlatNamesUTF8[12] = {"C",      "D\u266D", "D",      "E\u266D",
                                        "E",      "F",       "G\u266D", "G",
                                        "A\u266D", "A",      "B\u266D", "B"};

// Extension candidates of rendered slots 3..6 (7th, 9th, 11th, 13th), in
// order of preference, then the default when the scale holds none.
struct ExtensionSlot
{
    // Semitones above the chord's root pitch, tried from left to right.
    int candidates[3];
    // Number of candidates in use. The 7th row has two, so its third entry, 0, is padding that the
    // search does not reach.
    int count;
    // Offset taken when there is no scale, or when the scale holds none of the candidates.
    int fallback;
};
// Indexed by slot - 3, so slot 3 reads the first row. On root pitch 60 with a scale that has B but
// not Bb, 70 is rejected and 71 accepted, giving a major 7th.
constexpr ExtensionSlot kExtensionTable[4] = {
    {{10, 11, 0}, 2, 11},
    {{14, 13, 15}, 3, 14},
    {{17, 16, 18}, 3, 17},
    {{20, 19, 21}, 3, 21},
};

// Degrees a degree-form root may take: the naming list when it has entries,
// else the scale's notes.
inline int DegreeCount(const Scale* scale)
{
    // The scale must not be null here; the callers test it first.
    return scale->nameAccordingToCount > 0 ? scale->nameAccordingToCount : scale->noteCount;
}

// With a count of 7, degree -2 becomes 0 and degree 9 becomes 6. An empty scale gives 0, where
// count - 1 would give -1.
inline int ClampDegree(int degree, int count)
{
    if (degree < 0 || count <= 0)
        return 0;
    return degree >= count ? count - 1 : degree;
}

// Which note-name table a name comes from. Rule S: without a scale decision
// chord_notation 0 and 1 give sharps. Rule F: there 0 gives flats.
const char* const* NameTable(const Scale* scale, bool unicode, bool ruleF)
{
    bool flats;
    // The scale decides only while chord_notation is 0. A value of 1 forces sharps and other
    // values force flats, so rules S and F differ only at 0 without a scale.
    if (scale != nullptr && chord_notation == 0)
        flats = scale->IsFlatOrSharp() == 1;
    else if (ruleF)
        flats = chord_notation != 1;
    else
        flats = chord_notation != 0 && chord_notation != 1;
    const bool utf8 = unicode && use_utf8_for_sharp_flat != 0;
    if (flats)
        return utf8 ? kFlatNamesUTF8 : kFlatNames;
    return utf8 ? kSharpNamesUTF8 : kSharpNames;
}

// Note or octave text into a caller buffer; the callers give 8 bytes or more.
char* WriteText(char* buffer, const char* text)
{
    if (buffer == nullptr)
        return buffer;
    std::strcpy(buffer, text);
    return buffer;
}

} // namespace

// Gives the root as a pitch class in degree form; otherwise, or without a scale, it returns the
// stored root unchanged. The chord is not modified, unlike in RenderNotes, which writes a clamped
// degree back.
int BasicChord::ResolvedRoot(const Scale* scale) const
{
    if (!degreeForm || scale == nullptr)
        return root;
    const int degree = ClampDegree(root, DegreeCount(scale));
    int p = scale->ConvertScaleDegreeToAbsoluteNote(degree, 0, false) + rootAlteration;
    // The % operator keeps the sign of a negative number, so ten octaves are added first. They
    // leave the pitch class alone: -1 becomes 119, and 119 % 12 is 11.
    if (p < 0)
        p += 120;
    return p % 12;
}

int BasicChord::ResolvedBass(const Scale* scale) const
{
    if (!degreeForm || scale == nullptr)
        return bass;
    // A negative bass means that the chord has no separate bass note, and callers get -1 for it.
    if (bass < 0)
        return -1;
    int degree = bass;
    // The bass is limited by the scale's own note count, not by the naming list that DegreeCount
    // may prefer for the root.
    if (degree >= scale->noteCount)
        degree = scale->noteCount > 0 ? scale->noteCount - 1 : 0;
    int pitch = scale->ConvertScaleDegreeToAbsoluteNote(degree, 0, false) + bassAlteration;
    if (pitch < 0)
        pitch += 120;
    return pitch >= 0 ? pitch % 12 : -1;
}

namespace
{

// The rendered slots of a chord (RenderNotes, RenderInto): the chord's notes
// from the root pitch, then the extension slots up to slot 6. Returns the
// rendered count, or -1 for a degree-form chord without a scale. A degree
// root outside the scale is clamped, and stored in clampedRoot when given.
// Inline, so that per-note rendering pays no extra call.
inline int RenderSlots(const BasicChord& chord, const Scale* scale, int16_t* out,
                       int16_t* clampedRoot)
{
    const int noteCount = chord.noteCount;
    // Writes never pass the rendered slots, whatever the note count says.
    const int count = noteCount < 0                               ? 0
                      : noteCount > BasicChord::kMaxRenderedNotes ? BasicChord::kMaxRenderedNotes
                                                                  : noteCount;
    // These notes are already pitches, so they are copied before the scale is looked at. This case
    // therefore works with a null scale, leaves the root unclamped and fills no extension slots.
    if (chord.degreeForm && chord.absoluteNotes)
    {
        std::memcpy(out, chord.notes, sizeof(int16_t) * static_cast<size_t>(count));
        return noteCount;
    }
    int p;
    if (chord.degreeForm)
    {
        if (scale == nullptr)
            return -1;
        const int degree = ClampDegree(chord.root, DegreeCount(scale));
        if (clampedRoot != nullptr)
            *clampedRoot = static_cast<int16_t>(degree);
        // The alteration is added in semitones after the degree has become a pitch, so it can move
        // the root off the scale.
        p = scale->ConvertScaleDegreeToAbsoluteNote(degree, 0, false) + chord.rootAlteration +
            OctavePart(chord.octave);
    }
    else
    {
        p = chord.root + OctavePart(chord.octave);
    }
    // Absolute notes are copied as they are, yet p is still needed: the extension slots below are
    // built from it.
    if (!chord.degreeForm && chord.absoluteNotes)
        std::memcpy(out, chord.notes, sizeof(int16_t) * static_cast<size_t>(count));
    else
    {
        for (int i = 0; i < count; i++)
            out[i] = static_cast<int16_t>(p + chord.notes[i]);
    }
    // Starts behind the chord's own notes, but not before slot 3. A triad gets slots 3 to 6, a
    // four-note chord 4 to 6. These slots lie beyond the returned count, so a reader that stops at
    // the count does not see them.
    for (int slot = noteCount < 3 ? 3 : noteCount; slot < BasicChord::kExtensionSlots; slot++)
    {
        const ExtensionSlot& e = kExtensionTable[slot - 3];
        int chosen = e.fallback;
        if (scale != nullptr)
        {
            // The first candidate in the scale wins, which makes the order in the table
            // significant. From root pitch 67, a scale with F accepts 77 (offset 10) and never
            // tests 78.
            for (int k = 0; k < e.count; k++)
            {
                if (scale->IncludesNote(static_cast<short>(p + e.candidates[k])))
                {
                    chosen = e.candidates[k];
                    break;
                }
            }
        }
        out[slot] = static_cast<int16_t>(p + chosen);
    }
    return noteCount;
}

} // namespace

// Renders without changing the chord: the result goes to out, a clamped root is not stored and no
// inversion is applied. The array needs room for kMaxRenderedNotes entries and for the extension
// slots.
int BasicChord::RenderInto(const Scale* scale, int16_t* out) const
{
    return RenderSlots(*this, scale, out, nullptr);
}

// Fills renderedNotes and renderedCount, then hands over to ApplyInversion. Passing the address of
// root makes the clamp permanent: degree 9 in a seven-note scale is 6 from then on, even if a
// larger scale follows.
void BasicChord::RenderNotes(Scale* scale)
{
    // A degree root outside the scale is corrected in the chord itself.
    const int count = RenderSlots(*this, scale, renderedNotes, &root);
    if (count < 0)
    {
        // With a count of zero, the indexed note lookups answer 60 instead of reading notes left
        // from an earlier render.
        renderedCount = 0;
        return;
    }
    renderedCount = count;
    ApplyInversion();
}

namespace
{

// Rendered note at index, continuing downwards octave by octave below the
// lowest note for negative indices.
short RenderedNoteAt(const BasicChord& chord, int index)
{
    const int n = chord.renderedCount;
    // Indices past the top do not continue upwards; they give 60.
    if (index >= 0)
        return index < n ? chord.renderedNotes[index] : static_cast<short>(60);
    if (n <= 0)
        return 60;
    // A true modulo keeps the index inside the rendered notes however far
    // down the caller asks.
    int slot = index % n;
    // With three notes, index -1 gives slot 2 one octave down, -3 gives slot 0 one octave down,
    // and -4 gives slot 2 two octaves down. The index + 1 in the octave term keeps -3 in the first
    // octave.
    if (slot < 0)
        slot += n;
    return static_cast<short>(chord.renderedNotes[slot] + 12 * ((index + 1) / n) - 12);
}

} // namespace

// Renders anew on each call with notes, so the rendered arrays afterwards belong to the scale
// passed here.
short BasicChord::NoteAtAbsolute(int index, Scale* scale)
{
    if (noteCount == 0)
        return 60;
    RenderNotes(scale);
    return RenderedNoteAt(*this, index);
}

short BasicChord::NoteAtAbsoluteOffsetFromHighest(int index, Scale* scale)
{
    if (noteCount == 0)
        return 60;
    RenderNotes(scale);
    if (index >= 0)
        return RenderedNoteAt(*this, index);
    // Negative indices count from the top of the chord at its own pitch: with three notes, -1 is
    // slot 2 and -3 is slot 0. In NoteAtAbsolute, -1 is already an octave lower.
    const int k = noteCount + index;
    if (k >= 0)
        return k < renderedCount ? renderedNotes[k] : static_cast<short>(60);
    const int n = renderedCount;
    if (n <= 0)
        return 60;
    // Below the lowest note the pattern repeats downwards. With three notes, index -4 gives k =
    // -1, which is slot 2 lowered by 12; index -7 gives k = -4, slot 2 lowered by 24.
    int slot = k % n;
    if (slot < 0)
        slot += n;
    return static_cast<short>(renderedNotes[slot] - 12 * ((-k - 1) / n) - 12);
}

short BasicChord::GetBaseNoteAbsolute(Scale* scale) const
{
    // An empty chord gives 0 here, not the 60 of the indexed lookups.
    if (noteCount == 0)
        return 0;
    if (degreeForm)
    {
        if (scale == nullptr)
            return root;
        return static_cast<short>(OctavePart(octave) +
                                  scale->ConvertScaleDegreeToAbsoluteNote(root, rootAlteration,
                                                                          false));
    }
    return static_cast<short>(PitchClass(root) + OctavePart(octave));
}

short BasicChord::BassNoteAbsolute(Scale* scale) const
{
    if (degreeForm)
    {
        // Degree and alteration are chosen as a pair, so the root's alteration is not applied to a
        // bass degree.
        const int d = bass >= 0 ? bass : root;
        const int a = bass >= 0 ? bassAlteration : rootAlteration;
        // A degree means nothing without its scale; callers always pass one.
        if (scale == nullptr)
            return static_cast<short>(d);
        return static_cast<short>(OctavePart(octave) +
                                  scale->ConvertScaleDegreeToAbsoluteNote(d, 0, false) + a);
    }
    // Bass and root share the chord's octave. A bass of 7 with a root of 0 therefore comes out
    // seven semitones above the root, not below it.
    return static_cast<short>(OctavePart(octave) + (bass >= 0 ? bass % 12 : root));
}

// Replaces the degrees by pitch classes and moves whole octaves of the root into octave. A chord
// that is already absolute is left alone, so a repeated call changes nothing.
void BasicChord::ConvertFromScaleRelativeMode(Scale* scale, bool carry)
{
    if (scale == nullptr || !degreeForm)
        return;
    root = static_cast<int16_t>(ClampDegree(root, DegreeCount(scale)));
    if (bass >= scale->noteCount)
        bass = static_cast<int16_t>(scale->noteCount > 0 ? scale->noteCount - 1 : 0);
    const int p = scale->ConvertScaleDegreeToAbsoluteNote(root, 0, false) + rootAlteration;
    // Stays -1 when there is no bass, which the assignment to bass below passes on.
    int bassPitch = -1;
    if (bass >= 0)
    {
        bassPitch = scale->ConvertScaleDegreeToAbsoluteNote(bass, 0, false) + bassAlteration;
        if (bassPitch < 0)
            bassPitch += 120;
    }
    // An explicit octave takes in the root's whole octaves whatever the caller passed, because the
    // local carry hides the parameter. Octave 4 with p = 14 becomes 5, and the root becomes 2.
    if (octave >= 0)
    {
        // An octave at the top of the range stays there rather than wrap.
        const int carry = p / 12;
        octave = carry > 0 && octave > INT_MAX - carry ? INT_MAX : octave + carry;
        // Octave 5 is stored as -1, the unset value; the branch below likewise counts an unset
        // octave as 5.
        if (octave == 5)
            octave = -1;
    }
    else if (p > 11 && carry)
    {
        // With an unset octave, p = 14 gives octave 6 and root 2. Without the carry flag, the
        // octave stays unset and the root's extra octave is dropped.
        octave = p / 12 + 5;
    }
    root = static_cast<int16_t>((p < 0 ? p + 120 : p) % 12);
    bass = static_cast<int16_t>(bassPitch >= 0 ? bassPitch % 12 : -1);
    // Both alterations are now contained in root and bass. Clearing degreeForm makes later calls
    // read these fields as pitches.
    rootAlteration = 0;
    bassAlteration = 0;
    degreeForm = 0;
}

// Works from the stored intervals and the resolved root, so no render is needed and an inversion
// does not change the order. Root 0 with notes 0, 4, 7 gives "C, E, G".
PString BasicChord::GetAbsoluteNoteList(Scale* scale, bool unicode) const
{
    const int rootPc = ResolvedRoot(scale);
    const char* const* table = NameTable(scale, unicode, false);
    PString result;
    for (int i = 0; i < noteCount; i++)
    {
        if (i > 0)
            result += ", ";
        result += table[PitchClass(rootPc + notes[i])];
    }
    return result;
}

TArray<short> BasicChord::GetRenderedNotesArray() const
{
    return TArray<short>(renderedNotes, renderedCount);
}

// Searches the voiced notes, so the chord must have been rendered before. The argument has to be a
// pitch class already, since it is compared without reduction.
bool BasicChord::IncludesRenderedNote(short pitchClass) const
{
    const int n = voicedCount < kMaxVoicedNotes ? voicedCount : kMaxVoicedNotes;
    for (int i = 0; i < n; i++)
    {
        if (PitchClass(voicedNotes[i]) == pitchClass)
            return true;
    }
    return false;
}

// Matches by pitch class and returns a position in notes, not in the voiced order. If two notes
// are an octave apart, the lower index is returned; -1 means no match.
int BasicChord::LocateNoteIndexForAbsoluteNote(short note, Scale* scale) const
{
    const int rootPc = ResolvedRoot(scale);
    const int target = PitchClass(note);
    for (int i = 0; i < noteCount; i++)
    {
        if (PitchClass(rootPc + notes[i]) == target)
            return i;
    }
    return -1;
}

short BasicChord::FindNearestChordNote(short note, Scale* scale) const
{
    if (noteCount == 0)
        return -1;
    const int rootPc = ResolvedRoot(scale);
    auto isChordNote = [&](int value) {
        const int pc = PitchClass(value);
        for (int i = 0; i < noteCount; i++)
        {
            if (PitchClass(rootPc + notes[i]) == pc)
                return true;
        }
        return false;
    };
    // The upper side is tested first, so ties go up: for C, E, G and note 62, the result is 64,
    // not 60. A pitch class is at most 6 semitones away in one direction, so a chord with notes
    // ends the loop before its limit.
    for (int d = 0; d <= 7; d++)
    {
        if (isChordNote(note + d))
            return static_cast<short>(note + d);
        if (d > 0 && isChordNote(note - d))
            return static_cast<short>(note - d);
    }
    return -1;
}

// Searches voicedNotes as last rendered, moving each by octaves next to the note. The results
// satisfy note = voicedNotes[index] + 12 * octaves + distance. For voiced 60, 64, 67 and note 74
// they are index 0, octaves 1, distance 2. Without voiced notes, the index is -1 and both outputs
// are 0.
int BasicChord::FindNearestChordNote(short note, signed char* distance,
                                     signed char* octaves) const
{
    int bestDistance = 10000;
    int bestIndex = -1;
    int bestSigned = 0;
    int bestOctaves = 0;
    const int n = voicedCount < kMaxVoicedNotes ? voicedCount : kMaxVoicedNotes;
    for (int i = 0; i < n; i++)
    {
        int v = voicedNotes[i];
        int shift = 0;
        if (v > note)
        {
            while (v > note)
            {
                v -= 12;
                shift--;
            }
        }
        else
        {
            // Stops with v at most 12 below the note, so that v and v + 12 enclose it.
            while (v + 12 < note)
            {
                v += 12;
                shift++;
            }
        }
        // A voiced note whole octaves below the note does not get here: the loop stops at v + 12
        // == note, and the last branch records distance 0 with one more octave. The search then
        // goes on, and a later exact hit here can still replace it.
        if (v == note)
        {
            bestIndex = i;
            bestSigned = 0;
            bestOctaves = shift;
            break;
        }
        const int below = note - v;
        const int above = v + 12 - note;
        // A tritone counts as below the upper octave: voiced 60 and note 66 give distance -6 and
        // octaves 1. The strict comparisons with bestDistance keep the earlier voiced note on a
        // tie.
        if (below < above)
        {
            if (below < bestDistance)
            {
                bestDistance = below;
                bestIndex = i;
                bestSigned = below;
                bestOctaves = shift;
            }
        }
        else if (above < bestDistance)
        {
            bestDistance = above;
            bestIndex = i;
            bestSigned = below - 12;
            bestOctaves = shift + 1;
        }
    }
    if (distance != nullptr)
        *distance = static_cast<signed char>(bestSigned);
    if (octaves != nullptr)
        *octaves = static_cast<signed char>(bestOctaves);
    return bestIndex;
}

int BasicChord::RenderNotesWithInversionAndFindNearestChordNote(Scale* scale, short note,
                                                                signed char* distance,
                                                                signed char* octaves)
{
    // The render must come first, since the search takes no scale and reads only the voiced notes.
    RenderNotes(scale);
    return FindNearestChordNote(note, distance, octaves);
}

// Renders nothing and ignores its first scale; only the bass pitch is compared. The outputs follow
// the nearest-note search: bass 36 and note 47 give distance -1 and octaves 1, as 36 + 12 - 1 is
// 47.
void BasicChord::RenderNotesWithInversionAndFindBassNote(Scale*, Scale* scale, short note,
                                                         signed char* distance,
                                                         signed char* octaves) const
{
    int b = BassNoteAbsolute(scale);
    int shift = 0;
    if (b > note)
    {
        while (b > note)
        {
            b -= 12;
            shift--;
        }
    }
    else
    {
        while (b + 12 < note)
        {
            b += 12;
            shift++;
        }
    }
    int d = 0;
    if (b != note)
    {
        if (note - b < b + 12 - note)
        {
            d = note - b;
        }
        else
        {
            d = note - b - 12;
            shift++;
        }
    }
    if (distance != nullptr)
        *distance = static_cast<signed char>(d);
    if (octaves != nullptr)
        *octaves = static_cast<signed char>(shift);
}

// Uses rule S, while the buffer versions use rule F. Without a scale and with chord_notation 0,
// note 61 is a C# here and a Db there.
PString BasicChord::GetNoteName(short note, bool withOctave, Scale* scale, bool unicode)
{
    PString result(NameTable(scale, unicode, false)[PitchClass(note)]);
    if (withOctave)
    {
        char number[16];
        // Note 60 is numbered 5 + base_octave; GetOctaveForNote uses the same sum, so the two must
        // change together.
        std::snprintf(number, sizeof(number), "%d", note / 12 + base_octave);
        result += number;
    }
    return result;
}

char* BasicChord::GetNoteName(short note, char* buffer, Scale* scale, bool unicode)
{
    if (buffer == nullptr)
        return buffer;
    char text[32];
    std::snprintf(text, sizeof(text), "%s%d", NameTable(scale, unicode, true)[PitchClass(note)],
                  note / 12 + base_octave);
    return WriteText(buffer, text);
}

char* BasicChord::GetNoteNameWithoutOctave(short note, char* buffer, Scale* scale, bool unicode)
{
    return WriteText(buffer, NameTable(scale, unicode, true)[PitchClass(note)]);
}

PString BasicChord::GetOctaveForNote(short note)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", note / 12 + base_octave);
    return PString(text);
}

char* BasicChord::GetOctaveForNote(short note, char* buffer)
{
    if (buffer == nullptr)
        return buffer;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", note / 12 + base_octave);
    return WriteText(buffer, text);
}

// Takes C as 0, so note 61 gives 1 and is black. The note must not be negative, because % would
// then give a negative remainder.
bool BasicChord::IsBlackKey(short note)
{
    switch (note % 12)
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// shortNames is a comma-separated list of alternatives, and the first one is the default.
PString BasicChord::DefaultShortName() const
{
    const char* list = shortNames.String();
    const char* comma = std::strchr(list, ',');
    return comma == nullptr ? PString(list) : PString(list, static_cast<int>(comma - list));
}

// Builds root name, chosen short name and optional bass, such as "Cm7/G". Root and bass are read
// as stored pitch classes, not resolved through the scale, which only helps to choose sharps or
// flats. Each call for a chord with notes overwrites nameBuffer.
PString BasicChord::GetShortNameWithoutOctave(bool withBass, int index, Scale* scale)
{
    if (noteCount == 0)
        return DefaultShortName();
    // Composed in the name buffer, cut to its 127 bytes.
    const char* list = shortNames.String();
    const char* entry = nullptr;
    int entryLength = 0;
    if (std::strchr(list, ',') == nullptr)
    {
        // Without a comma there is one entry, so a higher index gives an empty name.
        if (index > 0)
        {
            nameBuffer[0] = 0;
            return PString();
        }
        entry = list;
        entryLength = static_cast<int>(std::strlen(list));
    }
    else
    {
        const char* p = list;
        // Steps over one comma per index; a negative index counts as 0. In "maj,M,j", index 1
        // stops at "M", and index 3 runs out of commas and gives an empty name.
        for (int k = 0; k < (index > 0 ? index : 0); k++)
        {
            p = std::strchr(p, ',');
            if (p == nullptr)
            {
                nameBuffer[0] = 0;
                return PString();
            }
            p++;
        }
        const char* end = std::strchr(p, ',');
        entry = p;
        // The entry is not terminated at its comma, so its length is kept for the %.*s below.
        entryLength = static_cast<int>(end != nullptr ? end - p : std::strlen(p));
    }
    const char* const* table = NameTable(scale, false, true);
    int n = std::snprintf(nameBuffer, sizeof(nameBuffer), "%s%.*s",
                          table[PitchClass(root + notes[0])], entryLength, entry);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, which can exceed the buffer when the name was cut.
    // This test then skips the bass and keeps the remaining size from wrapping around.
    if (withBass && bass >= 0 && n < kNameBufferSize - 1)
        std::snprintf(nameBuffer + n, sizeof(nameBuffer) - static_cast<size_t>(n), "/%s",
                      table[PitchClass(bass)]);
    return PString(nameBuffer);
}

PString BasicChord::GetIntervalName(signed char degree, signed char alteration, bool unicode)
{
    // Must precede the general prefix, which would make this "m5". Other non-zero schemes do get
    // "m5".
    if (degree == 5 && alteration == -1 && interval_naming_scheme == 1)
        return PString("d5");
    PString result;
    // Alterations other than -1 and 1 add no prefix. Degree 3 with -1 gives "b3" in scheme 0 and
    // "m3" in the others.
    if (alteration == -1)
        result = interval_naming_scheme != 0 ? "m" : (unicode ? "\u266D" : "b");
    else if (alteration == 1)
        result = interval_naming_scheme != 0 ? "A" : (unicode ? "\u266F" : "#");
    if (degree == 1)
    {
        result += "R";
    }
    else if (degree >= 2 && degree <= 13)
    {
        // Two digits and the terminator fit, as the degree is at most 13 here. Degrees outside 1
        // to 13 leave just the prefix, or an empty string.
        char number[4];
        std::snprintf(number, sizeof(number), "%d", degree);
        result += number;
    }
    return result;
}
