// Chords a chord editor can suggest for a chord in a scale.
#include "ChordSuggestions.h"

#include "ChordDB.h"
#include "ChordProgression.h"
#include "Scale.h"
#include "TArray.h"
#include "rnd_context.h"

#include <algorithm>
#include <new>

namespace
{

const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
const char* const kNumerals[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                   "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Both lists end at a null that the loop in GetChordSubstitutions depends on. The longest rows
// fill the arrays exactly, six triads or eight sevenths plus the null, so a longer row needs a
// larger array.
struct FamilyRow
{
    const char* description;
    const char* triads[7];
    const char* sevenths[9];
};

// Chords of the same tonic family, by degree; lists end at null.
const FamilyRow kFamily[7] = {
    {"from same tonic family (Tonic)",
     {"III", "IIIm", "IIIdim", "VI", "VIm", "VIdim", nullptr},
     {"IIIm7", "VIm7", "IIImaj7", "III7", "IIIm7b5", "VImaj7", "VIm7b5", "VI7", nullptr}},
    {"from same tonic family (Sub-dominant)",
     {"IV", "IVm", "IVdim", nullptr},
     {"IVmaj7", "IVm7", "IV7", "IVm7b5", nullptr}},
    {"from same tonic family (Tonic)",
     {"I", "Im", "Idim", "VI", "VIm", "VIdim", nullptr},
     {"Imaj7", "VIm7", "I7", "Imin7", "Im7b5", "VImaj7", "VIm7b5", "VI7", nullptr}},
    {"from same tonic family (Sub-dominant)",
     {"II", "IIm", "IIdim", nullptr},
     {"IIm7", "II7", "IImaj7", "IIm7b5", nullptr}},
    {"from same tonic family (Dominant)",
     {"VII", "VIIm", "VIIdim", nullptr},
     {"VIIm7b5", "VIIm7", "VIImaj7", "VII7", nullptr}},
    {"from same tonic family (Tonic)",
     {"I", "Im", "Idim", "III", "IIIm", "IIIdim", nullptr},
     {"Imaj7", "IIIm7", "I7", "Imin7", "Im7b5", "IIImaj7", "III7", "IIIm7b5", nullptr}},
    {"from same tonic family (Dominant)",
     {"V", "Vm", "Vdim", nullptr},
     {"V7", "Vm7", "Vmaj7", "Vm7b5", nullptr}},
};

// degree counts from 0 and ignores accidentals, so "bII" has degree 1 like "II". The number in a
// label says how many further modes the description names: "(Ionian +2)" on the first row stands
// for Ionian, Lydian and Mixolydian.
struct BorrowedRow
{
    int degree;
    const char* name;
    float weight;
    const char* label;
    const char* description;
};

// Chords borrowed from the parallel modes, grouped by degree in table order.
const BorrowedRow kBorrowed[] = {
    {0, "I", 1.0f, "(Ionian +2)", "from Ionian (Natural Major), Lydian, Mixolydian"},
    {0, "Im", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Phrygian"},
    {0, "Imaj7", 1.0f, "(Ionian +1)", "from Ionian (Natural Major) and Lydian"},
    {0, "I7", 0.5f, "(Mixolydian)", "from Mixolydian"},
    {0, "Im7", 0.5f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Phrygian"},
    {0, "Im6", 0.5f, "(Dorian +1)", "from Dorian, Melodic Minor"},
    {0, "Im7b5", 0.1f, "(Locrian)", "from Locrian"},
    {0, "Iminmaj7", 0.1f, "(Harm+Mel Minor)", "from Harmonic Minor, Melodic Minor"},
    {1, "II", 1.0f, "(Lydian)", "from Lydian"},
    {1, "IIm", 1.0f, "(Ionian +3)",
     "from Ionian (Natural Major), Dorian, Mixolydian, Melodic Minor"},
    {1, "bII", 1.0f, "(Locrian +1)", "from Locrian, Phrygian"},
    {1, "II7", 1.0f, "(Lydian)", "from Lydian"},
    {1, "IIm7", 1.0f, "(Ionian +3)",
     "from Ionian (Natural Major), Dorian, Mixolydian, Melodic Minor"},
    {1, "IIm7b5", 1.0f, "(Aeolian)", "from Aeolian (Natural Minor)"},
    {1, "bIImaj7", 1.0f, "(Phrygian +1)", "from Phrygian, Locrian"},
    {2, "IIIm", 1.0f, "(Ionian +2)", "from Ionian (Natural Major), Lydian, Phrygian"},
    {2, "bIII", 1.0f, "(Dorian +2)", "from Dorian, Aeolian (Natural Minor), Phrygian"},
    {2, "IIIm7", 1.0f, "(Ionian +2)", "from Ionian (Natural Major), Lydian, Melodic Minor"},
    {2, "bIIImaj7", 1.0f, "(Dorian +1)", "from Dorian, Aeolian (Natural Minor)"},
    {2, "IIIm7b5", 0.5f, "(Mixolydian)", "from Mixolydian"},
    {2, "bIII7", 0.1f, "(Phrygian)", "from Phrygian"},
    {2, "bIIIm", 0.1f, "(Locrian)", "from Locrian"},
    {2, "bIIIm7", 0.1f, "(Locrian)", "from Locrian"},
    {3, "IV", 1.0f, "(Ionian +2)", "from Ionian, Dorian, Mixolydian"},
    {3, "IVm", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Phrygian, Locrian"},
    {3, "IV7", 1.0f, "(Dorian)", "from Dorian"},
    {3, "IVmaj7", 1.0f, "(Ionian +1)", "from Ionian, Mixolydian"},
    {3, "IVm7", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Phrygian, Locrian"},
    {3, "IVm6", 1.0f, "(Aeolian)", "from Aeolian (Natural Minor)"},
    {3, "#IVm7b5", 1.0f, "(Lydian)", "from Lydian"},
    {4, "V", 1.0f, "(Ionian +1)", "from Ionian, Lydian"},
    {4, "Vm", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Mixolydian"},
    {4, "bV", 1.0f, "(Locrian)", "from Locrian"},
    {4, "V7", 1.0f, "(Ionian)", "from Ionian"},
    {4, "Vm7", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Dorian, Mixolydian"},
    {4, "bVmaj7", 1.0f, "(Locrian)", "from Locrian"},
    {4, "Vmaj7", 0.1f, "(Lydian)", "from Lydian"},
    {4, "Vm7b5", 0.1f, "(Phrygian)", "from Phrygian"},
    {5, "VIm", 1.0f, "(Ionian +2)", "from Ionian, Lydian, Mixolydian"},
    {5, "bVI", 1.0f, "(Aeolian +2)", "from Aeolian (Natural Minor), Phrygian, Locrian"},
    {5, "VIm7", 1.0f, "(Ionian +2)", "from Ionian, Lydian, Mixolydian"},
    {5, "bVImaj7", 1.0f, "(Aeolian +1)", "from Aeolian (Natural Minor), Phrygian"},
    {5, "VIm7b5", 0.5f, "(Dorian)", "from Dorian"},
    {5, "bVI7", 0.1f, "(Locrian)", "from Locrian"},
    {6, "VIIm7b5", 1.0f, "(Ionian)", "from Ionian"},
    {6, "bVIImaj7", 1.0f, "(Mixolydian +1)", "from Mixolydian, Dorian"},
    {6, "VIIm", 0.1f, "(Lydian)", "from Lydian"},
    {6, "VIIm7", 0.1f, "(Lydian)", "from Lydian"},
    {6, "bVII7", 0.1f, "(Aeolian)", "from Aeolian (Natural Minor)"},
    {6, "bVIIm7", 0.1f, "(Phrygian +1)", "from Phrygian, Locrian"},
};

// Six names for inversions 0 to 5; CollectPedalChords caps its inversion at 5 to stay inside.
const char* const kInversionNames[6] = {"No inversion",  "1st inversion", "2nd inversion",
                                        "3rd inversion", "4th inversion", "5th inversion"};

int PitchClassOf(int value)
{
    // The remainder of a negative value is negative or zero in C++: -1 % 12 is -1, which becomes
    // 11.
    const int pc = value % 12;
    return pc < 0 ? pc + 12 : pc;
}

// Appends an entry; a failed allocation just leaves it out.
void Append(TList<BorrowedChordInfo*>& list, const char* name, float weight, const char* label,
            const char* description)
{
    auto* entry = new (std::nothrow) BorrowedChordInfo(name, weight, label, description);
    if (entry == nullptr)
        return;
    const int before = list.CountItems();
    list.AddItem(entry);
    if (list.CountItems() == before)
        delete entry;
}

void Append(TList<FullChordInfo*>& list, const BasicChord& chord, const char* text)
{
    auto* entry = new (std::nothrow) FullChordInfo(chord, 1.0f, text, text);
    if (entry == nullptr)
        return;
    const int before = list.CountItems();
    list.AddItem(entry);
    if (list.CountItems() == before)
        delete entry;
}

BasicChord RelativeCopy(const BasicChord& chord, Scale* scale)
{
    // Works on a copy, so the caller's chord keeps its form. A chord already in degree form is
    // passed on as it is, since its root is a degree and no longer a note to convert.
    BasicChord copy(chord);
    if (!copy.degreeForm)
        copy.ConvertToScaleRelativeMode(scale, false);
    return copy;
}

BasicChord AbsoluteCopy(const BasicChord& chord, Scale* scale)
{
    BasicChord copy(chord);
    if (copy.degreeForm)
        copy.ConvertFromScaleRelativeMode(scale, false);
    return copy;
}

// The roman-numeral name of the chord made scale-relative.
PString RelativeName(const BasicChord& chord, Scale* scale)
{
    BasicChord relative = RelativeCopy(chord, scale);
    return relative.GetShortName(kChordNamingDegree, scale, true, false);
}

void MoveRoot(BasicChord& chord, int semitones)
{
    // Semitones make sense only on an absolute root, so callers pass a chord that went through
    // AbsoluteCopy. The root wraps within the octave: a move of 8 equals one of -4.
    chord.SetBaseNote(static_cast<short>(PitchClassOf(chord.root + semitones)));
}

bool ScaleIncludes(Scale* scale, const char* text)
{
    const BasicChord chord(text);
    return scale->IncludesChord(&chord);
}

// The lowest voiced note as pitch class, the lowest rendered note when the
// chord has no voicing; -1 when it has neither.
int LowestNote(const BasicChord& chord)
{
    const int16_t* notes = chord.voicedCount > 0 ? chord.voicedNotes : chord.renderedNotes;
    const int count = chord.voicedCount > 0 ? chord.voicedCount : chord.renderedCount;
    if (count <= 0)
        return -1;
    // The minimum is found on the full note numbers and reduced only at the end. Notes 52, 55 and
    // 60 give 52, hence 4; reducing first would give 0, the top note.
    int lowest = notes[0];
    for (int i = 1; i < count; i++)
        lowest = std::min<int>(lowest, notes[i]);
    return PitchClassOf(lowest);
}

// Chords of the scale in each inversion (up to the fifth) whose lowest note
// is the pedal; skip decides which chords take no part.
template <class Skip>
void CollectPedalChords(int pedal, Scale* scale, TList<FullChordInfo*>& list, Skip skip)
{
    if (chord_database == nullptr)
        return;
    TObjectList<BasicChord*> chords;
    chord_database->GetAllChordsForScale(scale, &chords);
    for (BasicChord* chord : chords)
    {
        if (chord->noteCount < 3 || skip(chord))
            continue;
        const int last = std::min(chord->noteCount - 1, 5);
        for (int inversion = 0; inversion <= last; inversion++)
        {
            // A fresh copy for each inversion, so that no voicing carries over from the one
            // before. The bass note is set only for the voicings that are kept.
            BasicChord voiced(*chord);
            voiced.SetInversion(inversion, scale);
            if (LowestNote(voiced) != pedal)
                continue;
            voiced.AutoSetBassNoteAfterVoicingChange(scale);
            Append(list, voiced, kInversionNames[inversion]);
        }
    }
    // Sorts the whole list, including entries the caller already had in it, with the lowest
    // simplicity index first.
    list.Sort([](FullChordInfo* a, FullChordInfo* b)
              { return a->chord.ComputeSimplicityIndex() < b->chord.ComputeSimplicityIndex(); });
}

// The scale's degree triads as roman-numeral chords and their absolute forms.
void CollectDegreeChords(Scale* scale, TArray<BasicChord>& relative, TArray<BasicChord>& absolute)
{
    for (int i = 0; i < scale->noteCount && i < Scale::kMaxNotes; i++)
    {
        signed char accidental = 0;
        // GetDegreeOf gives the degree and the accidental separately, so a flattened third turns
        // into "b" plus "III". The clamp keeps the index within the twelve numerals.
        int degree = scale->GetDegreeOf(static_cast<short>(scale->BaseNote() + scale->notes[i]),
                                        &accidental);
        degree = std::clamp(degree, 0, 11);
        const char* prefix = accidental == -2   ? "bb"
                             : accidental == -1 ? "b"
                             : accidental == 1  ? "#"
                             : accidental == 2  ? "##"
                                                : "";
        const int triads = scale->GetAllDegreeTriads(i);
        // Bit 1 stands for a major and bit 2 for a minor triad on this degree. A degree with both
        // adds two chords, one with neither adds none.
        for (int bit : {1, 2})
        {
            if ((triads & bit) == 0)
                continue;
            PString text(prefix);
            text += kNumerals[degree];
            if (bit == 2)
                text += "m";
            BasicChord chord;
            chord.SetTo(text.String());
            // Added in degree form before the same object is converted in place. Both arrays grow
            // together, so equal indexes mean the same chord; GetPivotChords relies on it.
            relative.AddItem(chord);
            chord.ConvertFromScaleRelativeMode(scale, false);
            absolute.AddItem(chord);
        }
    }
}

} // namespace

BorrowedChordInfo::BorrowedChordInfo(const char* name, float weight, const char* label,
                                     const char* description)
    : name(name != nullptr ? name : ""), weight(weight), label(label != nullptr ? label : ""),
      description(description != nullptr ? description : "")
{
}

FullChordInfo::FullChordInfo(const BasicChord& chord, float weight, const char* label,
                             const char* description)
    : chord(chord), weight(weight), label(label != nullptr ? label : ""),
      description(description != nullptr ? description : "")
{
}

// Appends substitutes in a fixed order: mirrored, family, inversion, diminished and tritone. The
// conversions work on copies of the chord, and nothing removes duplicates, so a chord reached by
// two routes is listed twice.
void GetChordSubstitutions(BasicChord* chord, Scale* scale, TList<BorrowedChordInfo*>& list)
{
    if (chord == nullptr || scale == nullptr)
        return;
    const BasicChord relative = RelativeCopy(*chord, scale);
    const bool extended = relative.HasExtensionNote(6) || relative.HasExtensionNote(7);

    // Negative harmony mirrors every note around the axis between E and Eb.
    if (chord_database != nullptr)
    {
        BasicChord absolute = AbsoluteCopy(*chord, scale);
        absolute.RenderNotes(scale);
        short mirrored[BasicChord::kMaxRenderedNotes];
        const int count = std::clamp(absolute.renderedCount, 0, BasicChord::kMaxRenderedNotes);
        // Each note n becomes 7 - n modulo 12, which swaps E (4) and Eb (3). C major, 0 4 7,
        // becomes 7 3 0, sorted 0 3 7: C minor.
        for (int i = 0; i < count; i++)
            mirrored[i] = static_cast<short>(PitchClassOf(7 - absolute.renderedNotes[i]));
        std::sort(mirrored, mirrored + count);
        if (count > 0)
        {
            BasicChord negative;
            chord_database->FindChord(mirrored, count, &negative, true, false);
            Append(list, RelativeName(negative, scale).String(), 1.0f, "(Negative)",
                   "Negative harmony substitution");
        }
    }

    if (relative.root >= 0 && relative.root <= 6)
    {
        const FamilyRow& row = kFamily[relative.root];
        const char* const* candidates = extended ? row.sevenths : row.triads;
        for (int i = 0; candidates[i] != nullptr; i++)
        {
            if (ScaleIncludes(scale, candidates[i]))
                Append(list, candidates[i], 1.0f, "(Family)", row.description);
        }
    }

    struct InversionRelation
    {
        const char* shortName;
        int semitones;
        const char* suffix;
    };
    // Each row leads to a chord with the same notes under another root: C6 is C E G A, and nine
    // semitones above C lies A, giving Am7. The reverse row moves by 3, as 9 + 3 closes the
    // octave.
    static const InversionRelation kRelations[] = {
        {"6", 9, "m7"}, {"m7", 3, "6"}, {"m6", 9, "m7b5"}, {"m7b5", 3, "m6"}};
    for (const InversionRelation& relation : kRelations)
    {
        if (!chord->HasShortName(relation.shortName))
            continue;
        BasicChord moved = AbsoluteCopy(*chord, scale);
        MoveRoot(moved, relation.semitones);
        PString text(kNoteNames[PitchClassOf(moved.root)]);
        text += relation.suffix;
        const BasicChord related(text.String());
        Append(list, RelativeName(related, scale).String(), 1.0f, "(Inversion)",
               "inversion of current chord");
    }
    if (chord->HasShortName("dim7"))
    {
        BasicChord moved = AbsoluteCopy(*chord, scale);
        // Minor thirds split the octave into four, so moving a dim7 chord by 3 lands on its own
        // notes. moved keeps its position between rounds: from B come D, F and G#.
        for (int i = 0; i < 3; i++)
        {
            MoveRoot(moved, 3);
            Append(list, moved.GetShortName(kChordNamingDegree, scale, true, false).String(), 1.0f,
                   "(Inversion)", "inversion of current chord");
        }
    }
    if (chord->HasShortName("7"))
    {
        BasicChord moved = AbsoluteCopy(*chord, scale);
        // Six semitones away, the third and the seventh trade places: G7 has B and F, and so has
        // C#7 (7 + 6 = 13, wrapped to 1).
        MoveRoot(moved, 6);
        Append(list, RelativeName(moved, scale).String(), 1.0f, "(Tritone)",
               "Tritone (flat-five) substitution used in pop and jazz");
    }
}

// Finds the major and minor triads that both scales hold on their degrees. Absolute forms are
// compared, since the same chord bears a different numeral in each scale: C major and G major
// share C, Em, G and Am, and Am is VIm in the first but IIm in the second.
void GetPivotChords(Scale* first, Scale* second, TList<BorrowedChordInfo*>& list)
{
    if (first == nullptr || second == nullptr)
        return;
    TArray<BasicChord> firstRelative, firstAbsolute, secondRelative, secondAbsolute;
    CollectDegreeChords(first, firstRelative, firstAbsolute);
    CollectDegreeChords(second, secondRelative, secondAbsolute);
    const PString firstName = first->GetLongName();
    const PString secondName = second->GetLongName();
    for (int i = 0; i < firstAbsolute.CountItems(); i++)
    {
        for (int j = 0; j < secondAbsolute.CountItems(); j++)
        {
            if (!firstAbsolute.ItemAt(i).SameAs(&secondAbsolute.ItemAt(j)))
                continue;
            const PString name =
                firstAbsolute.ItemAt(i).GetShortName(kChordNamingNoteName, first, true, false);
            const PString a =
                firstRelative.ItemAt(i).GetShortName(kChordNamingDegree, first, true, false);
            const PString b =
                secondRelative.ItemAt(j).GetShortName(kChordNamingDegree, second, true, false);
            const PString label = PStringF("%s ▸ %s", a.String(), b.String());
            const PString description =
                PStringF("%s in %s▸ %s in %s", a.String(), firstName.String(), b.String(),
                         secondName.String());
            Append(list, name.String(), 1.0f, label.String(), description.String());
            break;
        }
    }
}

// Tries eight chords a major or minor third away, four of the chord's own quality and four of the
// opposite one, and lists them by the number of notes they share with it. A chord whose triad is
// neither major nor minor yields nothing.
void GetChromaticMediantChords(BasicChord* chord, Scale* scale, TList<BorrowedChordInfo*>& list)
{
    if (chord == nullptr || scale == nullptr)
        return;
    const Triad triad = chord->GetTriad();
    if (triad != kTriadMajor && triad != kTriadMinor)
        return;
    const BasicChord absolute = AbsoluteCopy(*chord, scale);
    BasicChord other(absolute);
    if (triad == kTriadMajor)
        other.MakeMinorTriad();
    else
        other.MakeMajorTriad();
    if (chord_database != nullptr)
    {
        // The lookup reads and writes the same object, so the bass is kept aside and put back
        // afterwards.
        const int16_t bass = other.bass;
        const int8_t bassAlteration = other.bassAlteration;
        chord_database->FindChordByChordNotes(&other, &other, false, false, false);
        other.bass = bass;
        other.bassAlteration = bassAlteration;
    }
    // Moves go up only: 8 and 9 semitones reach the same roots as going down 4 and 3, which is why
    // their labels read -M3 and -m3. The labels repeat because candidates 4 to 7 use the same
    // moves.
    static const int kMoves[4] = {3, 4, 8, 9};
    static const char* const kLabels[8] = {"+m3", "+M3", "-M3", "-m3", "+m3", "+M3", "-M3", "-m3"};
    BasicChord candidates[8];
    int common[8];
    for (int c = 0; c < 8; c++)
    {
        candidates[c] = c < 4 ? absolute : other;
        MoveRoot(candidates[c], kMoves[c % 4]);
        common[c] = 0;
        const int notes = std::min(3, candidates[c].noteCount);
        for (int k = 0; k < notes; k++)
        {
            const short note = static_cast<short>(candidates[c].root + candidates[c].notes[k]);
            if (chord->IncludesNote(note, scale))
                common[c]++;
        }
    }
    static const char* const kKinds[3] = {"Diatonic ", "Chromatic ", "Dbl.Chr. "};
    for (int pass = 0; pass < 3; pass++)
    {
        for (int c = 0; c < 8; c++)
        {
            // The three passes list candidates with two, one and no shared notes, in that order.
            // For C major, Em shares E and G, E major only E, and Eb minor nothing. A candidate
            // whose three notes all lie in the chord, such as E, G and B against Cmaj7, belongs to
            // no pass and is left out.
            if (common[c] != 2 - pass)
                continue;
            PString text(kKinds[pass]);
            text += kLabels[c];
            Append(list, RelativeName(candidates[c], scale).String(), 1.0f, text.String(),
                   text.String());
        }
    }
}

void GetBassPedalChords(BasicChord* chord, Scale* scale, TList<FullChordInfo*>& list)
{
    if (chord == nullptr || scale == nullptr)
        return;
    // The chord's own lowest note is the pedal. Over C, the scale of C major offers Am in first
    // inversion (C E A) and F in second (C F A). The skip test leaves the chord itself out in all
    // its inversions.
    const int pedal = LowestNote(*chord);
    if (pedal < 0)
        return;
    CollectPedalChords(pedal, scale, list, [chord](BasicChord* c) { return c->SameAs(chord); });
}

void GetPedalChords(short pedal, signed char skipRootPosition, Scale* scale,
                    TList<FullChordInfo*>& list)
{
    if (scale == nullptr)
        return;
    const int pitchClass = PitchClassOf(pedal);
    CollectPedalChords(pitchClass, scale, list,
                       [&](BasicChord* c)
                       {
                           // With the flag set, a chord whose root position already rests on the
                           // pedal is left out altogether, other inversions included. The test
                           // runs on a copy, so the chord's own voicing is not changed.
                           if (skipRootPosition == 0)
                               return false;
                           BasicChord root(*c);
                           root.SetInversion(0, scale);
                           return LowestNote(root) == pitchClass;
                       });
}

// Only the target decides; the chord before it has no part in the choice. Degrees count from 0, so
// 1 to 5 are II to VI, and a target with an altered root gets nothing.
void GetPassingChords(BasicChord*, BasicChord* target, Scale* scale,
                      TList<BorrowedChordInfo*>& list)
{
    if (target == nullptr || scale == nullptr)
        return;
    const BasicChord relative = RelativeCopy(*target, scale);
    const BasicChord absolute = AbsoluteCopy(*target, scale);
    const int degree = relative.root;
    if (relative.rootAlteration != 0)
        return;
    if (degree >= 1 && degree <= 5)
    {
        BasicChord dominant(absolute);
        MoveRoot(dominant, 7);
        Append(list, RelativeName(dominant, scale).String(), 1.0f, "(Sec. Dominant)",
               "Secondary Dominant");
    }
    if (degree == 1 || degree == 2 || degree == 5 || degree == 6)
    {
        // The diminished chord sits a semitone below the target: for D (2) the texts are "C#dim"
        // and "C#dim7". text serves as the triad first and is then extended by "7", so the order
        // of the two steps matters.
        const PString below(kNoteNames[PitchClassOf(absolute.root - 1)]);
        PString text = below;
        text += "dim";
        Append(list, RelativeName(BasicChord(text.String()), scale).String(), 1.0f, "(Chromatic)",
               "Chromatic Passing Chord (Diminished)");
        text += "7";
        Append(list, RelativeName(BasicChord(text.String()), scale).String(), 1.0f, "(Chromatic)",
               "Chromatic Passing Chord (Diminished 7th)");
    }
}

void GetBorrowedChords(BasicChord* chord, Scale* scale, TList<BorrowedChordInfo*>& list)
{
    if (chord == nullptr || scale == nullptr)
        return;
    const int degree = RelativeCopy(*chord, scale).root;
    if (degree < 0 || degree > 6)
        return;
    for (const BorrowedRow& row : kBorrowed)
    {
        if (row.degree == degree && !ScaleIncludes(scale, row.name))
            Append(list, row.name, row.weight, row.label, row.description);
    }
}

// Replaces up to maxCount randomly chosen chords by borrowed ones and returns how many were
// replaced. A chosen chord for which nothing can be borrowed stays, so the result may be smaller
// than maxCount; without a scale it is 0.
int ChordProgression::AddBorrowedChords(int maxCount, int degreeMask, Scale* scale)
{
    if (maxCount < 1)
        return 0;
    TArray<int> candidates;
    for (int i = 0; i < chords.CountItems(); i++)
    {
        const int base = chords.ItemAtFast(i)->GetBaseNote();
        // Bit n of the mask admits chords with base note n: mask 18 (bits 1 and 4) admits 1 and 4.
        // The range test keeps the shift defined for an int.
        if (base >= 0 && base < 31 && (degreeMask & (1 << base)) != 0)
            candidates.AddItem(i);
    }
    if (candidates.CountItems() == 0)
        return 0;
    TArray<signed char> marks;
    for (int i = 0; i < candidates.CountItems(); i++)
        marks.AddItem(0);
    if (marks.CountItems() != candidates.CountItems())
        return 0;
    marks.RandomPlacement(std::min(maxCount, candidates.CountItems()), 1, 0, nullptr);
    int replaced = 0;
    for (int k = 0; k < candidates.CountItems(); k++)
    {
        if (marks.ItemAt(k) != 1)
            continue;
        BasicChord* chord = chords.ItemAtFast(candidates.ItemAt(k));
        TObjectList<BorrowedChordInfo*> borrowed;
        GetBorrowedChords(chord, scale, borrowed);
        const int count = borrowed.CountItems();
        if (count == 0)
            continue;
        // Fifteen random bits give x from 0 to just below 1. With six chords x = 0.5 picks index
        // 3; the very top goes straight to the last index. The entries' weights have no influence,
        // and a chord with nothing to borrow uses up no draw here.
        const float x = static_cast<float>(rnd32bit() & 0x7FFFu) / 32768.0f;
        const int pick = x > 0.9999f ? count - 1 : static_cast<int>(x * static_cast<float>(count));
        chord->SetTo(borrowed.ItemAt(pick)->name.String());
        replaced++;
    }
    return replaced;
}
