// Degrees, accidentals and the chords of a scale. The phrase and chord
// renderers call the note and degree look-ups for every note, so those
// allocate nothing; the chord operations build chords and may.
#include "BasicChord.h"
#include "ChordDB.h"
#include "ChordSuggestions.h"
#include "IntegerMath.h"
#include "Scale.h"
#include "TList.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Key signature of major and natural minor keys by root: 1 spells with flats.
const signed char kMajorKeyFlats[12] = {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0};
const signed char kMinorKeyFlats[12] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0};

const short kTriadNotes[4][3] = {{0, 4, 7}, {0, 3, 7}, {0, 3, 6}, {0, 4, 8}};

// (note + 120) mod 12: exact for notes down to -120; lower notes give a
// negative value that matches no pitch class.
int PitchClassOf(int note)
{
    return (note + 120) % 12;
}

const char* AccidentalPrefix(int accidental, bool utf8)
{
    switch (accidental)
    {
    case -2:
        return utf8 ? "\u266D\u266D" : "bb";
    case -1:
        return utf8 ? "\u266D" : "b";
    case 1:
        return utf8 ? "\u266F" : "#";
    case 2:
        return utf8 ? "\u266F\u266F" : "##";
    default:
        return "";
    }
}

int KeyTable(const signed char* table, int root)
{
    // A root outside the table, such as a negative one, spells with flats.
    return root >= 0 && root < 12 ? table[root] : 1;
}
} // namespace

// ---- Accidentals and the degree map ----

int Scale::IsFlatOrSharp() const
{
    // The answer rests on the name and root alone, never on the notes, so a renamed scale needs
    // PrepareMapping again to be spelled to match.
    if (name == "Major" || name == "major" || name == "Harmonic Major" || name == "Melodic Major" ||
        name == "Ionian")
        return KeyTable(kMajorKeyFlats, baseNote);
    if (name == "Minor" || name == "minor" || name == "Harmonic Minor" || name == "Melodic Minor" ||
        name == "Aeolian")
        return KeyTable(kMinorKeyFlats, baseNote);
    // The amounts are the ones the modes have always used, not the distances
    // to their relative major keys.
    if (name == "Dorian")
        return KeyTable(kMajorKeyFlats, (baseNote + 2) % 12);
    if (name == "Phrygian")
        return KeyTable(kMajorKeyFlats, (baseNote + 4) % 12);
    if (name == "Lydian")
        return KeyTable(kMajorKeyFlats, (baseNote + 7) % 12);
    if (name == "Mixolydian")
        return KeyTable(kMajorKeyFlats, (baseNote + 1) % 12);
    if (name == "Locrian")
        return KeyTable(kMajorKeyFlats, (baseNote + 5) % 12);
    return -1;
}

// Spells all twelve pitch classes against a naming table: the major scale under traditional
// notation, else nameAccordingTo if it has entries, else the scale's own notes. Call it after any
// change to the name, root, notes, naming table or notation setting, because the degree look-ups
// and chord builders read the stored map.
void Scale::PrepareMapping()
{
    mappedTraditional = use_traditional_notation;
    const short* table = notes;
    int count = noteCount;
    if (use_traditional_notation)
    {
        table = major_scale_degrees;
        count = 7;
    }
    else if (nameAccordingToCount > 0)
    {
        table = nameAccordingTo;
        count = nameAccordingToCount;
    }
    if (count <= 0)
        return;
    count = std::min(count, kMaxNotes);

    auto degreeOf = [&](int pc)
    {
        for (int l = 0; l < count; l++)
        {
            // The first match wins, so a pitch class listed twice gets the lower degree. With a
            // negative root the sum can stay negative and then matches no pitch class.
            if ((baseNote + table[l]) % 12 == pc)
                return l;
        }
        return -1;
    };
    // An unrecognised name (-1) spells with flats, as flat keys do.
    const bool flats = IsFlatOrSharp() != 0;
    for (int pc = 0; pc < 12; pc++)
    {
        int degree = degreeOf(pc);
        int accidental = 0;
        for (int k = 1; degree < 0 && k <= 6; k++)
        {
            // Flats look upward for the degree being lowered, sharps downward for the one being
            // raised. In C major, which uses sharps, pitch class 1 finds 0 and becomes degree 0
            // with +1; in F major it finds 2 and becomes degree 5 with -1. If six steps find
            // nothing, the degree stays -1.
            degree = degreeOf(flats ? (pc + k) % 12 : (pc - k + 12) % 12);
            accidental = flats ? -k : k;
        }
        degreeMap[pc].degree = static_cast<signed char>(degree);
        degreeMap[pc].accidental = static_cast<signed char>(accidental);
    }
}

// ---- Queries ----

bool Scale::IncludesNote(short note) const
{
    const int pc = PitchClassOf(note);
    for (int i = 0; i < noteCount; i++)
    {
        if ((baseNote + notes[i]) % 12 == pc)
            return true;
    }
    return false;
}

bool Scale::IncludesNoteInNotesArray(short note) const
{
    return NoteIndexInNotesArrayFor(note) >= 0;
}

int Scale::NoteIndexInNotesArrayFor(short note) const
{
    const int pc = PitchClassOf(note);
    for (int i = 0; i < noteCount; i++)
    {
        // The root is left out here, so the argument is an offset from it: in D major 2 gives
        // index 1, whereas IncludesNote(2) matches the root.
        if (notes[i] % 12 == pc)
            return i;
    }
    return -1;
}

short Scale::GetDegreeNote(int degree) const
{
    if (noteCount <= 0)
        return 0;
    // A true modulo: degrees far below zero must not index before the array.
    degree %= noteCount;
    if (degree < 0)
        degree += noteCount;
    return notes[degree];
}

int Scale::GetDegreeOf(short note, signed char* accidental) const
{
    const int pc = PitchClassOf(note);
    if (pc < 0)
    {
        if (accidental != nullptr)
            *accidental = 0;
        return -1;
    }
    // Passing accidental changes the question: the map's spelling is returned even for a note
    // outside the scale, which gives -1 without it. In C major 61 gives degree 0 and +1 with the
    // pointer, and -1 without.
    if (accidental != nullptr)
    {
        *accidental = degreeMap[pc].accidental;
        return degreeMap[pc].degree;
    }
    if (noteCount <= 0 || !IncludesNote(note))
        return -1;
    return degreeMap[pc].degree;
}

bool Scale::IncludesRelativeNoteUnmapped(short degree, int semitones) const
{
    if (noteCount <= 0)
        return false;
    int pc =
        static_cast<int>((static_cast<int64_t>(semitones) + baseNote + GetDegreeNote(degree)) % 12);
    if (pc < 0)
        pc += 12;
    return IncludesNote(static_cast<short>(pc));
}

bool Scale::IncludesRelativeNoteMapped(int degree, int accidental) const
{
    const int pc = ConvertScaleDegreeToAbsoluteNote(degree, accidental, true);
    if (pc < 0 || noteCount <= 0)
        return false;
    return IncludesNote(static_cast<short>(pc));
}

int Scale::GetMajorOrMinor() const
{
    if (noteCount <= 0)
        return -1;
    // Root and perfect fifth are both required, so Locrian gives -1. The major third is tested
    // first, so a scale with both thirds, such as Chromatic, counts as major.
    if (!IncludesNote(baseNote) || !IncludesNote(static_cast<short>(baseNote + 7)))
        return -1;
    if (IncludesNote(static_cast<short>(baseNote + 4)))
        return 0;
    if (IncludesNote(static_cast<short>(baseNote + 3)))
        return 1;
    return -1;
}

// ---- Conversions ----

int Scale::FindNearestScaleNote(short note, signed char* offset, signed char* octave) const
{
    // Returns the degree nearest to the note, with the octave counted from 60 and the remaining
    // distance as offset. A note of the scale is found exactly with offset 0; in C major 61 lies
    // as close to C as to D and gives degree 0, octave 0, offset 1. An empty scale gives -1 and
    // two zeros.
    if (noteCount <= 0)
    {
        if (offset != nullptr)
            *offset = 0;
        if (octave != nullptr)
            *octave = 0;
        return -1;
    }
    const int count = std::min<int>(noteCount, kMaxNotes);
    const int pc = PitchClassOf(note);
    auto degreePitchClass = [&](int i) { return (baseNote + notes[i]) % 12; };

    int exact = degreePitchClass(0) == pc ? 0 : -1;
    int kept = -1;
    int keptDistance = 0;
    int keptOctave = 0;
    for (int i = 0; exact < 0 && i < count; i++)
    {
        // The octave move that brings the note into [c - 6, c + 6).
        const int c = baseNote + notes[i] + 60;
        // Rounding down matters below c: for note 50 and c = 60 the quotient of -4 and 12 is -1,
        // and the distance becomes 50 - 60 + 12 = 2.
        const int moves = FloorDiv(static_cast<int64_t>(note) - c + 6, 12);
        const int distance = note - c - 12 * moves;
        const int absDistance = distance < 0 ? -distance : distance;
        const int keptAbs = keptDistance < 0 ? -keptDistance : keptDistance;
        // At equal distance the scale note below the note wins.
        if (kept < 0 || absDistance < keptAbs ||
            (absDistance == keptAbs && keptDistance < 0 && distance > 0))
        {
            kept = i;
            keptDistance = distance;
            keptOctave = moves;
        }
        if (i + 1 < count && degreePitchClass(i + 1) == pc)
            exact = i + 1;
    }
    if (exact >= 0)
    {
        keptDistance = 0;
        keptOctave = (note - (baseNote + notes[exact] + 60)) / 12;
        kept = exact;
    }
    if (offset != nullptr)
        *offset = static_cast<signed char>(keptDistance);
    if (octave != nullptr)
        *octave = static_cast<signed char>(keptOctave);
    return kept;
}

void Scale::ConvertAbsoluteToScale(short note, int& degree, int& octave, int& offset) const
{
    signed char o = 0;
    signed char oct = 0;
    degree = FindNearestScaleNote(note, &o, &oct);
    offset = o;
    octave = oct;
}

void Scale::ConvertAbsoluteToScaleIndex(short note, int& index, int& offset) const
{
    int degree = 0;
    int octave = 0;
    ConvertAbsoluteToScale(note, degree, octave, offset);
    // Counts scale steps from the root at octave 0: in C major 74 is degree 1 of octave 1, so
    // index 8. ConvertScaleToAbsolute turns it back when given 8 as degree and octave 0.
    index = degree + octave * noteCount;
}

short Scale::ConvertScaleToAbsolute(int degree, int octave, int offset, int shift) const
{
    int64_t d = static_cast<int64_t>(degree) + shift;
    int64_t oct = octave;
    short note = 0;
    if (noteCount > 0)
    {
        // Whole turns of the scale move whole octaves.
        const int count = std::min<int>(noteCount, kMaxNotes);
        // Rounds down, so degree -1 of C major is one turn down and degree 6: 11 - 12 + 60 = 59.
        // An empty scale skips this and ignores the degree.
        const int turns = FloorDiv(d, count);
        d -= static_cast<int64_t>(turns) * count;
        oct += turns;
        note = notes[d];
    }
    return static_cast<short>(static_cast<int64_t>(offset) + baseNote + note + 12 * oct + 60);
}

int Scale::ConvertScaleDegreeToAbsoluteNote(int degree, int accidental, bool strict) const
{
    // Undoes the degree map: a spelling found there returns its pitch class, any other is worked
    // out from the table. Degrees are limited by the naming table when there is one, else by the
    // notes.
    const int limit = std::min(nameAccordingToCount > 0 ? nameAccordingToCount : noteCount,
                               static_cast<int32_t>(kMaxNotes));
    if (limit <= 0)
    {
        // A scale without degrees has only its root to offer.
        if (strict)
            return -1;
        return (accidental + baseNote) % 12;
    }
    if (degree < 0)
        degree = 0;
    if (degree >= limit)
    {
        if (strict)
            return -1;
        degree = limit - 1;
    }
    for (int pc = 0; pc < 12; pc++)
    {
        if (degreeMap[pc].degree == degree && degreeMap[pc].accidental == accidental)
            return pc;
    }
    // Reached when the map spells the pitch otherwise: C major has pitch class 1 as degree 0 with
    // +1, so degree 1 with -1 is not found there and is computed as -1 + 0 + 2 = 1.
    const short* table = nameAccordingToCount > 0 ? nameAccordingTo : notes;
    // The remainder keeps the sign of the sum.
    return static_cast<int>((static_cast<int64_t>(accidental) + baseNote + table[degree]) % 12);
}

short Scale::AddScaleSteps(short note, int steps) const
{
    if (noteCount <= 0 || steps == 0 || !IncludesNote(note))
        return note;
    const int degree = degreeMap[PitchClassOf(note)].degree;
    if (degree < 0)
        return note;
    // Truncating: a negative sum gives a degree that nothing matches.
    const int64_t target = (static_cast<int64_t>(degree) + steps) % noteCount;
    const int direction = steps > 0 ? 1 : -1;
    // Walks in semitones towards the target degree: in C major 64 plus 2 steps looks for degree 4
    // and stops at 67. If 23 semitones bring no match, the note is returned as it came.
    for (int i = 0; i <= 23; i++)
    {
        const int candidate = note + direction * i;
        const int pc = PitchClassOf(candidate);
        // Notes outside the scale have to be skipped because the map gives them a degree as well:
        // 66 in C major has degree 3.
        if (pc < 0 || !IncludesNote(static_cast<short>(candidate)))
            continue;
        if (degreeMap[pc].degree == target)
            return static_cast<short>(candidate);
    }
    return note;
}

bool Scale::FindScaleOffset(short from, short to, signed char* steps, bool requireInScale) const
{
    // Counts the scale notes passed on the way from one note to the other, negative when going
    // down: in C major 60 to 67 is 4 and 67 to 60 is -4. On refusal steps is left unwritten.
    if (requireInScale && (noteCount <= 0 || !IncludesNote(to)))
        return false;
    int at = from;
    int count = 0;
    if (at < to)
    {
        if (at <= to - 12)
        {
            // Whole octaves hold noteCount steps each, which assumes that no pitch class is listed
            // twice, and leave less than twelve semitones to scan. From 60 to 86 in C major two
            // octaves give 14 and the last two semitones one more, 15 in all.
            const int octaves = (to - at) / 12;
            at += 12 * octaves;
            count += noteCount * octaves;
        }
        // One step for every scale note above `at` up to and including `to`.
        while (at < to)
        {
            int i = at;
            while (i < to && i < 127 && !IncludesNote(static_cast<short>(i + 1)))
                i++;
            if (i >= to || i >= 127)
                break;
            count++;
            at = i + 1;
        }
    }
    else if (at > to)
    {
        if (at >= to + 12)
        {
            const int octaves = (at - to) / 12;
            at -= 12 * octaves;
            count -= noteCount * octaves;
        }
        while (at > to)
        {
            int i = at;
            while (i > to && i > 1 && !IncludesNote(static_cast<short>(i - 1)))
                i--;
            if (i <= to || i <= 1)
                break;
            count--;
            at = i - 1;
        }
    }
    if (steps != nullptr)
        *steps = static_cast<signed char>(count);
    return true;
}

// ---- Degree labels ----

PString Scale::GetDegreeLabel(short note) const
{
    const int pc = PitchClassOf(note);
    if (pc < 0)
        return PString();
    const scale_degree& entry = degreeMap[pc];
    // A pitch class that found no degree has -1 in the map and gets an empty label; in C major 61
    // gives #I.
    if (entry.degree < 0 || entry.degree > 11)
        return PString();
    const TArray<const char*>& numerals = RomanNumbers();
    PString label(AccidentalPrefix(entry.accidental, false));
    label += numerals.ItemAt(entry.degree);
    return label;
}

PString Scale::GetDegreeLabelUTF8(short note) const
{
    const int pc = PitchClassOf(note);
    if (pc < 0)
        return PString();
    const scale_degree& entry = degreeMap[pc];
    if (entry.degree < 0 || entry.degree > 11)
        return PString();
    PString label(AccidentalPrefix(entry.accidental, true));
    label += RomanNumbers().ItemAt(entry.degree);
    return label;
}

PString Scale::GetScaleDegree(signed char degree, signed char accidental, bool utf8)
{
    // ItemAt clamps: 0 or below gives the first numeral, past the end the last.
    const TArray<const char*>& numerals = utf8 ? RomanNumbersUTF8() : RomanNumbers();
    PString label(AccidentalPrefix(accidental, utf8));
    label += numerals.ItemAt(degree);
    return label;
}

// ---- Chords of the scale ----

namespace
{
// Whether a value is one of the scale's own offsets modulo 12 (the root is
// not added: these tests work on the scale's shape).
bool InShape(const Scale& scale, int value)
{
    for (int j = 0; j < scale.noteCount; j++)
    {
        if (value % 12 == scale.notes[j] % 12)
            return true;
    }
    return false;
}

// The root is an offset from the scale's own root. In a major scale offset 2 with kind 1 needs 2,
// 5 and 9 and has them, while kind 0 needs 6 and fails.
bool ShapeHasTriad(const Scale& scale, int root, int kind)
{
    return InShape(scale, root + kTriadNotes[kind][0]) &&
           InShape(scale, root + kTriadNotes[kind][1]) &&
           InShape(scale, root + kTriadNotes[kind][2]);
}

void LookUpTriad(Triad kind, BasicChord& chord)
{
    // Any kind outside 0..3, -1 included, is built as a major triad.
    const int k = kind >= 0 && kind <= 3 ? kind : 0;
    if (chord_database != nullptr)
    {
        unsigned char triad[3] = {static_cast<unsigned char>(kTriadNotes[k][0]),
                                  static_cast<unsigned char>(kTriadNotes[k][1]),
                                  static_cast<unsigned char>(kTriadNotes[k][2])};
        chord_database->FindChord(triad, 3, &chord, false, false);
        return;
    }
    // Without the database the chord still has the triad's notes.
    static const char* const kNames[4] = {"Major", "Minor", "Diminished", "Augmented"};
    chord.Reset();
    chord.SetTo(kNames[k], kTriadNotes[k][0], kTriadNotes[k][1], kTriadNotes[k][2]);
}
} // namespace

int Scale::GetAllDegreeTriads(int degree) const
{
    // Returns TriadMask bits. A degree can carry both major and minor, giving 3, but diminished
    // and augmented are looked at only when neither fits: offset 11 of a major scale has 11, 2 and
    // 5 and gives 4.
    if (noteCount <= 0 || degree < 0 || degree >= std::min<int>(noteCount, kMaxNotes))
        return 0;
    const int r = notes[degree];
    const int major = ShapeHasTriad(*this, r, 0) ? 1 : 0;
    if (ShapeHasTriad(*this, r, 1))
        return major + 2;
    if (major)
        return 1;
    return (ShapeHasTriad(*this, r, 2) ? 4 : 0) + (ShapeHasTriad(*this, r, 3) ? 8 : 0);
}

void Scale::GetDegreeTriads(Triad* kinds) const
{
    if (kinds == nullptr)
        return;
    for (int degree = 0; degree < std::min<int>(noteCount, kMaxNotes); degree++)
    {
        // Kinds are tried in order and the first that fits wins; a degree without a triad is
        // reported as major, so use GetAllDegreeTriads to tell the two apart.
        Triad found = kTriadMajor;
        for (int kind = 0; kind < 4; kind++)
        {
            if (ShapeHasTriad(*this, notes[degree], kind))
            {
                found = static_cast<Triad>(kind);
                break;
            }
        }
        kinds[degree] = found;
    }
}

BasicChord Scale::GetChordForTriad(Triad kind, signed char degree, signed char alteration) const
{
    BasicChord chord;
    LookUpTriad(kind, chord);
    // Set after the look-up, which writes into the chord. In degree form the root is a degree and
    // rootAlteration its accidental; the overload below stores a pitch instead. An octave of -1
    // means none, for which OctavePart gives 60.
    chord.degreeForm = 1;
    chord.root = degree;
    chord.rootAlteration = alteration;
    chord.bass = -1;
    chord.octave = -1;
    return chord;
}

BasicChord Scale::GetChordForTriad(Triad kind, short note) const
{
    BasicChord chord;
    LookUpTriad(kind, chord);
    chord.degreeForm = 0;
    chord.root = note;
    chord.rootAlteration = 0;
    chord.bass = -1;
    chord.octave = -1;
    return chord;
}

TArray<BasicChord> Scale::GetDegreeChords_Relative() const
{
    TArray<BasicChord> chords;
    const int count = std::min<int>(noteCount, kMaxNotes);
    const int excluded = std::clamp<int>(noChordBaseCount, 0, kMaxNotes);
    auto isExcluded = [&](short value)
    { return std::find(noChordBase, noChordBase + excluded, value) != noChordBase + excluded; };
    for (int i = 0; i < count - excluded; i++)
    {
        // The i-th note that may carry a chord.
        int seen = -1;
        int value = 0;
        bool found = false;
        for (int n = 0; n < count && !found; n++)
        {
            if (isExcluded(notes[n]))
                continue;
            if (++seen == i)
            {
                value = notes[n];
                found = true;
            }
        }
        if (!found)
            continue;
        int bits = 0;
        for (int d = 0; d < count; d++)
        {
            if (notes[d] % 12 == value % 12)
            {
                bits = GetAllDegreeTriads(d);
                break;
            }
        }
        Triad kind;
        // Each degree yields one chord at most, chosen in the order major, minor, diminished,
        // augmented; a degree without a triad is left out, so the result can be shorter than the
        // scale.
        if (bits & 1)
            kind = kTriadMajor;
        else if (bits & 2)
            kind = kTriadMinor;
        else if (bits & 4)
            kind = kTriadDiminished;
        else if (bits & 8)
            kind = kTriadAugmented;
        else
            continue;
        // The result indexes degreeMap, so a negative sum is lifted: root -1 with offset 0 gives
        // 11.
        int pc = (baseNote + value) % 12;
        if (pc < 0)
            pc += 12;
        chords.AddItem(GetChordForTriad(kind, degreeMap[pc].degree, degreeMap[pc].accidental));
    }
    return chords;
}

TArray<BasicChord> Scale::GetDegreeChords_Absolute() const
{
    TArray<BasicChord> chords = GetDegreeChords_Relative();
    // The conversion only reads the scale.
    for (BasicChord& chord : chords)
        chord.ConvertFromScaleRelativeMode(const_cast<Scale*>(this), false);
    return chords;
}

TArray<BasicChord> Scale::GetBorrowedChords_Relative() const
{
    // Each degree chord becomes the first chord the parallel modes lend it.
    TArray<BasicChord> chords = GetDegreeChords_Relative();
    Scale* self = const_cast<Scale*>(this); // the suggestions only read the scale
    for (BasicChord& chord : chords)
    {
        TObjectList<BorrowedChordInfo*> borrowed;
        GetBorrowedChords(&chord, self, borrowed);
        // A chord for which nothing is suggested stays as it is, so the result keeps the count and
        // order of the degree chords.
        if (borrowed.CountItems() > 0)
            chord.SetTo(borrowed.ItemAt(0)->name.String());
    }
    return chords;
}

TArray<BasicChord> Scale::GetBorrowedChords_Absolute() const
{
    TArray<BasicChord> chords = GetBorrowedChords_Relative();
    for (BasicChord& chord : chords)
        chord.ConvertFromScaleRelativeMode(const_cast<Scale*>(this), false);
    return chords;
}

void Scale::GetBestChordForSemitone_Absolute(short semitone, BasicChord& chord) const
{
    // Base scores 4, 3, 2, 1 rank the kinds when nothing else decides.
    int best = 0;
    int bestScore = -1;
    for (int kind = 0; kind < 4; kind++)
    {
        // A third or fifth that belongs to the scale adds 10, more than the base scores can
        // differ, so fit always outranks kind and no two kinds can tie. In a major scale semitone
        // 2 scores 14, 23, 12 and 1, and minor wins.
        int score = 4 - kind;
        if (InShape(*this, semitone + kTriadNotes[kind][1]))
            score += 10;
        if (InShape(*this, semitone + kTriadNotes[kind][2]))
            score += 10;
        if (score > bestScore)
        {
            bestScore = score;
            best = kind;
        }
    }
    chord = GetChordForTriad(static_cast<Triad>(best), semitone);
}

void Scale::GetBaseChord(BasicChord* chord) const
{
    // Takes the major or minor triad on the root if the scale has one, else the first chord that
    // the database finds for the scale, else C major. Without a database the chord is left as it
    // was.
    if (chord == nullptr || chord_database == nullptr)
        return;
    const int tonic = GetMajorOrMinor();
    if (tonic == 0 || tonic == 1)
    {
        chord_database->FindChord(tonic == 0 ? "Major" : "Minor", chord);
        chord->SetBaseNote(baseNote);
        return;
    }
    TList<BasicChord*> fitting;
    chord_database->GetAllChordsForScaleForBaseNote(const_cast<Scale*>(this), baseNote, &fitting);
    if (fitting.CountItems() > 0)
    {
        *chord = *fitting.ItemAt(0);
        chord->SetBaseNote(baseNote);
    }
    else
    {
        chord_database->FindChord("Major", chord);
        chord->SetBaseNote(0);
    }
    // The scan's chords belong to this method, which may free them only after the first has been
    // copied.
    for (BasicChord* item : fitting)
        delete item;
}

bool Scale::IncludesChord(const BasicChord& chord) const
{
    // Rendered beside the chord: the database scans test every record at
    // every root, and a copy of a chord with long names allocates.
    int16_t rendered[BasicChord::kMaxRenderedNotes];
    const int count = chord.RenderInto(this, rendered);
    // Tested before the scale's own emptiness, so a chord that renders no notes fits even an empty
    // scale.
    if (count <= 0)
        return true;
    if (noteCount <= 0)
        return false;
    for (int i = 0; i < std::min<int>(count, BasicChord::kMaxRenderedNotes); i++)
    {
        if (!IncludesNote(rendered[i]))
            return false;
    }
    return true;
}

bool Scale::IncludesChord(const BasicChord* chord) const
{
    return chord != nullptr && IncludesChord(*chord);
}
