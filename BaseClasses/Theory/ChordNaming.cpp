// BasicChord: names. The naming scheme picks how the root is written (note
// name, scale degree, roman-numeral analysis, harmonic function); the short
// symbol, the long name, the styled symbol with markup, the step list and the
// debug text are built here. Names depend on the process-wide notation
// settings and, for degrees, on a Scale.
#include "BasicChord.h"

#include "PTextStyleCodes.h"
#include "PitchClass.h"
#include "Scale.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace
{

// All four name tables are indexed by pitch class 0..11 and agree except in how the five altered
// notes are spelled, so PitchClassName can switch table without touching the index.
const char* const kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
const char* const kFlatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};
const char* const kSharpNamesUTF8[12] = {"C",  "C♯", "D",  "D♯", "E",  "F",
                                         "F♯", "G",  "G♯", "A",  "A♯", "B"};
const char* const kFlatNamesUTF8[12] = {"C",  "D♭", "D",  "E♭", "E",  "F",
                                        "G♭", "G",  "A♭", "A",  "B♭", "B"};

// Upper-case numerals, then the lower-case row (scale_degrees_minor).
const char* const scale_degrees[24] = {
    "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII",
    "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii",
};
// Adding 12 moves to the lower-case half, so the same index gives the same numeral in the other
// case: index 4 is "V" in one row and "v" in the other.
const char* const* const scale_degrees_minor = scale_degrees + 12;
// Twelve entries keep any pitch class a valid index, though only indexes 0..6 hold function names;
// the rest are numerals marked with "!".
const char* const scale_degrees_SDT_major_name[12] = {"T",   "Sp",    "Dp",  "S",  "D",   "Tp",
                                                      "D/7", "!VIII", "!IX", "!X", "!XI", "!XII"};
const char* const scale_degrees_SDT_minor_name[12] = {"T",   "sP",    "dP",  "S",  "D",   "tP",
                                                      "D/7", "!VIII", "!IX", "!X", "!XI", "!XII"};

// Step names of offsets 0..22 from the first note.
const char* const kStepNames[23] = {"R",   "b2", "2",   "b3", "3",   "4",  "b5", "5",
                                    "#5",  "6",  "b7",  "7",  "8",   "b9", "9",  "#9",
                                    "b11", "11", "#11", "12", "b13", "13", "#13"};
const char* const kStepNamesUTF8[23] = {"R",   "♭2", "2",   "♭3", "3",   "4",  "♭5", "5",
                                        "♯5",  "6",  "♭7",  "7",  "8",   "♭9", "9",  "♯9",
                                        "♭11", "11", "♯11", "12", "♭13", "13", "♯13"};

// Each sign is three bytes in UTF-8. GetShortName relies on this when it adds two to symbolLength
// for every one-byte sign replaced.
const char* const kSharpSign = "♯";
const char* const kFlatSign = "♭";

// Separate bits of namingFlags, written by SetAnalysisFlags; a new bit must not overlap these or
// any other bit kept in that field.
constexpr uint32_t kNotInScale = 1;
constexpr uint32_t kNotSevenDegrees = 4;
constexpr uint32_t kNeitherMajorNorMinor = 8;

// Drops option bits such as kChordNamingWithOctave, so the result can be compared with plain
// scheme numbers.
int Scheme(ChordNaming naming)
{
    return static_cast<int>(naming & kChordNamingRootMask);
}

// Both schemes write an alteration sign and an upper-case numeral. They differ for a chord not in
// degree form: the name builders convert it through a DegreeView under scheme 1, but leave it as
// note names under 15.
bool IsDegreeScheme(int scheme)
{
    return scheme == 1 || scheme == 15;
}

// chord_notation 0 lets the scale decide (flats without a scale), 1 asks for
// sharps, anything else for flats.
bool UseFlats(const Scale* scale)
{
    // Only the answer 1 from the scale selects flats; any other answer gives sharps.
    if (chord_notation == 0)
        return scale == nullptr || scale->IsFlatOrSharp() == 1;
    return chord_notation != 1;
}

// The result points into a static table, so the caller neither frees nor copies it. Callers may
// pass sums such as scale base plus degree, which is why the note goes through PitchClass before
// it becomes an index.
const char* PitchClassName(int note, const Scale* scale, bool unicode)
{
    const int pc = PitchClass(note);
    if (UseFlats(scale))
        return unicode ? kFlatNamesUTF8[pc] : kFlatNames[pc];
    return unicode ? kSharpNamesUTF8[pc] : kSharpNames[pc];
}

// Double alterations are written as the single sign twice. Zero and anything beyond -2..2 give an
// empty string, so callers can append the result without testing it.
const char* AlterationSign(int alteration, bool unicode)
{
    switch (alteration)
    {
    case 1:
        return unicode ? "♯" : "#";
    case 2:
        return unicode ? "♯♯" : "##";
    case -1:
        return unicode ? "♭" : "b";
    case -2:
        return unicode ? "♭♭" : "bb";
    default:
        return "";
    }
}

// The stored notes are compared as they are, not relative to the first one: {2, 6, 9} does not
// match {0, 4, 7}, although AnalysisQuality calls it major. Checking the count first keeps the
// loop within the chord's notes and rejects chords that merely begin with the pattern.
bool NotesAre(const BasicChord& chord, std::initializer_list<int> offsets)
{
    if (chord.noteCount != static_cast<int>(offsets.size()))
        return false;
    int i = 0;
    for (int offset : offsets)
    {
        if (chord.notes[i++] != offset)
            return false;
    }
    return true;
}

// The first short name without a leading "m", unless it begins with "maj".
PString Stripped(const PString& first)
{
    // Used for minor and diminished chords, whose numeral is already lower case: "m7" on "ii"
    // reads "ii7" instead of "iim7".
    if (first.BeginsWith("m") && !first.BeginsWith("maj"))
        return PString(first.String() + 1);
    return first;
}

// A pitch-class chord shown in degree form on a scale, in place rather than
// as a copy (a copy costs two allocations when the names are long). What the
// conversion changes is put back when the view ends, with what naming writes
// into the chord: the naming flags, the name buffer and a voicing text filled
// in from the inversion. Active() is false when the scale cannot place the
// root as a degree; the chord is then left as it was.
class DegreeView
{
public:
    // The initialiser list saves the old values before the body changes any of them. The view
    // holds a reference, so the chord must outlive it.
    DegreeView(BasicChord& chord, const Scale* scale)
        : m_chord(chord), m_root(chord.root), m_bass(chord.bass),
          m_rootAlteration(chord.rootAlteration), m_bassAlteration(chord.bassAlteration),
          m_degreeForm(chord.degreeForm), m_namingFlags(chord.namingFlags),
          m_hadVoicingText(chord.voicingText.Length() > 0)
    {
        signed char alteration = 0;
        const int degree = scale->GetDegreeOf(chord.root, &alteration);
        // Nothing has been written to the chord yet, so leaving with m_active false makes the
        // destructor a no-op.
        if (degree < 0)
            return;
        std::memcpy(m_nameBuffer, chord.nameBuffer, sizeof(m_nameBuffer));
        m_active = true;
        chord.root = static_cast<int16_t>(degree);
        chord.rootAlteration = alteration;
        // A negative bass means the chord has none, and it has to stay negative so that no "/" is
        // written.
        if (m_bass >= 0)
        {
            signed char bassAlteration = 0;
            chord.bass = static_cast<int16_t>(scale->GetDegreeOf(m_bass, &bassAlteration));
            chord.bassAlteration = bassAlteration;
        }
        // This also ends the recursion: the name builders open a view only while degreeForm is 0,
        // so the nested call goes straight to the degree branch.
        chord.degreeForm = 1;
    }
    // Runs after the nested call's result has been built, so the caller gets the degree name while
    // the chord returns to its note form. The name buffer gets its earlier bytes back too, so a
    // name made through a view exists only in the returned string.
    ~DegreeView()
    {
        if (!m_active)
            return;
        m_chord.root = m_root;
        m_chord.bass = m_bass;
        m_chord.rootAlteration = m_rootAlteration;
        m_chord.bassAlteration = m_bassAlteration;
        m_chord.degreeForm = m_degreeForm;
        m_chord.namingFlags = m_namingFlags;
        std::memcpy(m_chord.nameBuffer, m_nameBuffer, sizeof(m_nameBuffer));
        // The old voicing text is not saved, only whether there was one; a text that was empty
        // before is emptied again.
        if (!m_hadVoicingText)
            m_chord.voicingText = "";
    }
    // A copy would restore the chord a second time when it ended, overwriting whatever had changed
    // in between.
    DegreeView(const DegreeView&) = delete;
    DegreeView& operator=(const DegreeView&) = delete;

    // Has to be tested before the nested call; when false, the builders carry on and name the
    // chord by note names.
    bool Active() const { return m_active; }

private:
    BasicChord& m_chord;
    int16_t m_root;
    int16_t m_bass;
    int8_t m_rootAlteration;
    int8_t m_bassAlteration;
    uint8_t m_degreeForm;
    uint32_t m_namingFlags;
    bool m_hadVoicingText;
    bool m_active = false;
    // Filled only once the view is active, and read only then.
    char m_nameBuffer[BasicChord::kNameBufferSize];
};

// Schemes 2 and 3 record what they found out about the chord and the scale;
// each bit follows the current answer, other bits stay.
void SetAnalysisFlags(BasicChord& chord, Scale* scale, bool function)
{
    // Without a scale there is no answer to record, so the flags keep their earlier values.
    if (scale == nullptr)
        return;
    // Clearing first keeps bits from an earlier scale from lingering. The major/minor bit is
    // touched only for scheme 3: with flags 9 and a chord that fits a seven-degree scale, scheme 2
    // leaves 8.
    uint32_t flags = chord.namingFlags & ~(kNotInScale | kNotSevenDegrees);
    if (!scale->IncludesChord(&chord))
        flags |= kNotInScale;
    if (!scale->Is7Degree())
        flags |= kNotSevenDegrees;
    if (function)
    {
        flags &= ~kNeitherMajorNorMinor;
        if (scale->GetMajorOrMinor() < 0)
            flags |= kNeitherMajorNorMinor;
    }
    chord.namingFlags = flags;
}

// Minor names need a scale that answers exactly 1; no scale, or any other answer, gives the major
// row. Degree 1 is "Sp" in major and "sP" in minor.
const char* FunctionName(const Scale* scale, int root)
{
    const bool minor = scale != nullptr && scale->GetMajorOrMinor() == 1;
    return (minor ? scale_degrees_SDT_minor_name : scale_degrees_SDT_major_name)[PitchClass(root)];
}

// Triad quality that scheme 2 reads from the first three notes.
Triad AnalysisQuality(const BasicChord& chord)
{
    if (chord.noteCount < 3)
        return kTriadNone;
    // Intervals are taken from the first note, so a chord need not start at 0. Notes after the
    // third are ignored: {0, 4, 7, 10} counts as major and {0, 3, 6, 9} as diminished. A second
    // note at any distance other than 3 or 4, as in {0, 5, 7}, gives no triad.
    const int d1 = chord.notes[1] - chord.notes[0];
    const int d2 = chord.notes[2] - chord.notes[0];
    if (d1 == 3)
        return d2 == 7 ? kTriadMinor : d2 == 6 ? kTriadDiminished : kTriadNone;
    if (d1 == 4)
        return d2 == 7 ? kTriadMajor : d2 == 8 ? kTriadAugmented : kTriadNone;
    return kTriadNone;
}

// The root part of the short and styled symbols. quality receives the triad
// that scheme 2 found (none for every other scheme).
PString SymbolRoot(BasicChord& chord, int scheme, Scale* scale, bool withOctave, bool unicode,
                   Triad& quality)
{
    // Musical signs need both the caller's request and the global setting; otherwise "#" and "b"
    // are used.
    const bool signs = unicode && use_utf8_for_sharp_flat != 0;
    // Set before any return, because SymbolSuffix reads it whatever the scheme was.
    quality = kTriadNone;
    if (!chord.degreeForm)
    {
        // The octave is shown only for chords named by note; a negative octave means that none is
        // set. OctavePart plus the root gives the full note number that GetNoteName expects.
        if (withOctave && chord.octave >= 0)
            return BasicChord::GetNoteName(
                static_cast<short>(OctavePart(chord.octave) + chord.root), true, scale, unicode);
        return PString(PitchClassName(chord.root, scale, signs));
    }
    PString out;
    switch (scheme)
    {
    case 0:
    {
        // Without a scale the degree cannot be resolved; the degree index is
        // shown as if it were a pitch class.
        const int pc =
            scale != nullptr
                ? scale->ConvertScaleDegreeToAbsoluteNote(chord.root, chord.rootAlteration, false)
                : chord.root + chord.rootAlteration;
        out = PitchClassName(pc, scale, signs);
        break;
    }
    case 1:
    case 15:
        out = AlterationSign(chord.rootAlteration, signs);
        out += scale_degrees[PitchClass(chord.root)];
        break;
    case 2:
        SetAnalysisFlags(chord, scale, false);
        out = AlterationSign(chord.rootAlteration, signs);
        quality = AnalysisQuality(chord);
        // Upper case stands for a major or augmented triad. Everything else is lower case,
        // including chords where no triad was recognised.
        out += (quality == kTriadMajor || quality == kTriadAugmented
                    ? scale_degrees
                    : scale_degrees_minor)[PitchClass(chord.root)];
        break;
    case 3:
        SetAnalysisFlags(chord, scale, true);
        out = FunctionName(scale, chord.root);
        break;
    // An unknown scheme gives an empty root, so the symbol starts with its suffix.
    default:
        break;
    }
    return out;
}

// The chord-symbol suffix: scheme 2 on a degree chord writes the analysis
// forms, every other case the first short name.
PString SymbolSuffix(const BasicChord& chord, int scheme, Triad quality)
{
    const PString first = chord.DefaultShortName();
    if (!chord.degreeForm || scheme != 2)
        return first;
    switch (quality)
    {
    // Only the exact four-note set gets "M7"; other chords on a major triad keep their first short
    // name.
    case kTriadMajor:
        return NotesAre(chord, {0, 4, 7, 11}) ? PString("M7") : first;
    // The lower-case numeral already says minor, so a plain minor triad needs no suffix.
    case kTriadMinor:
        return NotesAre(chord, {0, 3, 7}) ? PString() : Stripped(first);
    // The quality covers just the first three notes, so the full set decides between the special
    // forms. {0, 3, 6, 10} gives "ø7", while a larger chord such as {0, 3, 6, 10, 14} matches none
    // and falls through to its stripped short name.
    case kTriadDiminished:
        if (NotesAre(chord, {0, 3, 6, 9}))
            return PString("◦7");
        if (NotesAre(chord, {0, 3, 6, 10}))
            return PString("ø7");
        if (NotesAre(chord, {0, 3, 6}))
            return PString("◦");
        return Stripped(first);
    case kTriadAugmented:
        if (NotesAre(chord, {0, 4, 8, 10}))
            return PString("+7");
        if (NotesAre(chord, {0, 4, 8}))
            return PString("+");
        return first;
    default:
        return first;
    }
}

// "/" and the bass of the short and styled symbols (nothing without a bass).
PString SymbolBass(const BasicChord& chord, int scheme, Scale* scale, bool unicode)
{
    if (chord.bass < 0)
        return PString();
    const bool signs = unicode && use_utf8_for_sharp_flat != 0;
    PString out("/");
    if (!chord.degreeForm)
    {
        out += PitchClassName(chord.bass, scale, signs);
        return out;
    }
    switch (scheme)
    {
    case 0:
    {
        char buffer[16];
        // The bass degree index counts as semitones above the scale's root, or above pitch class 0
        // without a scale.
        const int base = scale != nullptr ? scale->BaseNote() : 0;
        out += BasicChord::GetNoteNameWithoutOctave(static_cast<short>(base + chord.bass), buffer,
                                                    scale, unicode);
        break;
    }
    case 1:
    case 15:
        out += AlterationSign(chord.bassAlteration, signs);
        out += scale_degrees[PitchClass(chord.bass)];
        break;
    // The bass is a plain upper-case numeral even under scheme 3, where the root is a function
    // name: root 0 over bass 4 starts with "T" and ends with "/V".
    case 2:
    case 3:
        out += scale_degrees[PitchClass(chord.bass)];
        break;
    default:
        break;
    }
    return out;
}

// Replaces "#" by "♯" and "b" by "♭" in the first `end` bytes, sharps first;
// with skipCodes a "b" right before "]" is part of a markup code and stays.
// Returns how many signs were replaced.
int ReplaceSigns(PString& text, int end, bool skipCodes)
{
    // end is a byte offset and must not exceed the text's length, or substr throws. Callers pass
    // the length measured before the voicing was appended, which keeps the voicing name in tail
    // and out of the replacement.
    std::string s(text.String());
    std::string head = s.substr(0, static_cast<size_t>(end));
    const std::string tail = s.substr(static_cast<size_t>(end));
    int replaced = 0;
    std::string out;
    // Working byte by byte is sound in UTF-8, since every byte of a multi-byte character is 0x80
    // or above and cannot equal "#" or "b".
    for (size_t i = 0; i < head.size(); ++i)
    {
        if (head[i] == '#')
        {
            out += kSharpSign;
            ++replaced;
        }
        else
            out += head[i];
    }
    // The first pass's output becomes the second pass's input; out must then be emptied before it
    // is reused.
    head.swap(out);
    out.clear();
    for (size_t i = 0; i < head.size(); ++i)
    {
        // With codes skipped, "[b]Bb[/b]" becomes "[b]B♭[/b]": both code letters stand right
        // before "]", while the flat is followed by "[".
        const bool code = skipCodes && i + 1 < head.size() && head[i + 1] == ']';
        if (head[i] == 'b' && !code)
        {
            out += kFlatSign;
            ++replaced;
        }
        else
            out += head[i];
    }
    // The text may have grown, so byte offsets taken earlier no longer hold behind the first
    // replaced sign.
    text = PString(out + tail);
    return replaced;
}

} // namespace

namespace
{

// The voicing name shown in brackets; an inversion without a voicing text
// gets "Custom@" and its inversion text first.
PString VoicingName(BasicChord& chord)
{
    return BasicChord::GetInversionName(chord.GetUniversalVoicing());
}

// Names are also left in the chord's 128-byte name buffer, cut at a UTF-8
// character boundary.
void StoreName(BasicChord& chord, const PString& text)
{
    int length = text.Length();
    const char* s = text.String();
    // The byte tested is the first one cut off. If it continues a character, the cut moves back to
    // that character's lead byte: with a "♭" at bytes 126..128, length goes from 127 to 126 and
    // the whole sign is dropped.
    if (length > BasicChord::kNameBufferSize - 1)
    {
        length = BasicChord::kNameBufferSize - 1;
        while (length > 0 && (static_cast<unsigned char>(s[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(chord.nameBuffer, s, static_cast<size_t>(length));
    // length is at most 127 here, so the terminator stays inside the buffer.
    chord.nameBuffer[length] = 0;
}

} // namespace

PString BasicChord::GetLongName(ChordNaming naming, Scale* scale)
{
    // A chord without notes returns its stored name alone; the name buffer and flags are not
    // touched.
    if (noteCount == 0)
        return name;
    const int scheme = Scheme(naming);
    // Scheme 0 wants note names and 15 never converts, so neither opens a view. For the others,
    // the nested call replaces the scheme bits with kChordNamingDegree.
    if (!degreeForm && scale != nullptr && scheme != 0 && scheme != 15)
    {
        const DegreeView view(*this, scale);
        if (view.Active())
            return GetLongName((naming & ~kChordNamingRootMask) | kChordNamingDegree, scale);
    }
    PString out;
    // Turned off only for an unknown scheme on a degree chord, where a separating space would
    // otherwise lead the name.
    bool rootText = true;
    const int base = scale != nullptr ? scale->BaseNote() : 0;
    if (degreeForm)
    {
        switch (scheme)
        {
        case 0:
            // The degree index counts as semitones above the scale's root
            // here, as stored names have always shown it.
            if (octave >= 0)
                out = GetNoteName(
                    static_cast<short>(base + rootAlteration + root + OctavePart(octave)), true,
                    scale, false);
            else
                out = PitchClassName(base + root + rootAlteration, scale, false);
            break;
        case 1:
        case 15:
            out = AlterationSign(rootAlteration, false);
            out += scale_degrees[PitchClass(root)];
            break;
        case 2:
            SetAnalysisFlags(*this, scale, false);
            // Same rule as AnalysisQuality: a third of 4 with a fifth of 7 or 8 gets upper case.
            // The count is tested first so that unused note slots are not read.
            out = noteCount >= 3 && notes[1] - notes[0] == 4 &&
                          (notes[2] - notes[0] == 7 || notes[2] - notes[0] == 8)
                      ? scale_degrees[PitchClass(root)]
                      : scale_degrees_minor[PitchClass(root)];
            break;
        case 3:
            SetAnalysisFlags(*this, scale, true);
            out = FunctionName(scale, root);
            break;
        default:
            rootText = false;
            break;
        }
        // Scheme 0 is left out because GetNoteName has already written its octave. A note sum of
        // 64 gives 64 / 12 = 5, plus the base_octave setting.
        if ((IsDegreeScheme(scheme) || scheme == 2 || scheme == 3) &&
            (naming & kChordNamingWithOctave) && octave >= 0)
            out += PStringF("%d", (root + OctavePart(octave)) / 12 + base_octave);
    }
    else if (octave >= 0)
        out = GetNoteName(static_cast<short>(OctavePart(octave) + root), true, scale, false);
    else
        out = PitchClassName(root, scale, false);
    if (rootText)
        out += " ";
    out += name;
    // In degree form, scheme 0 adds the bass to the scale's base as semitones: base 7 and bass 4
    // make 11, "B".
    if (bass >= 0)
    {
        out += "/";
        if (!degreeForm)
            out += PitchClassName(bass, scale, false);
        else if (scheme == 0)
            out += PitchClassName(base + bass, scale, false);
        else if (IsDegreeScheme(scheme))
        {
            out += AlterationSign(bassAlteration, false);
            out += scale_degrees[PitchClass(bass)];
        }
        else if (scheme == 2 || scheme == 3)
            out += scale_degrees[PitchClass(bass)];
    }
    if (inversion[0] != 0)
    {
        out += " [";
        out += VoicingName(*this);
        out += "]";
    }
    StoreName(*this, out);
    return out;
}

// rootLength and symbolLength are byte counts into the returned text: the root part, and
// everything before the voicing. Unlike the long and styled names, this one is not stored in the
// name buffer.
PString BasicChord::GetShortName(ChordNaming naming, Scale* scale, bool withBass, bool withOctave,
                                 int& rootLength, bool unicode, bool withVoicing, int& symbolLength)
{
    // The short name counts wholly as symbol with no root part; bass and voicing are left out.
    if (noteCount == 0)
    {
        const PString first = DefaultShortName();
        rootLength = 0;
        symbolLength = first.Length();
        return first;
    }
    const int scheme = Scheme(naming);
    if (!degreeForm && scale != nullptr && scheme != 0 && scheme != 15)
    {
        const DegreeView view(*this, scale);
        // naming is passed on unchanged, so schemes 2 and 3 reach the degree branch and write
        // their analysis forms.
        if (view.Active())
            return GetShortName(naming, scale, withBass, withOctave, rootLength, unicode,
                                withVoicing, symbolLength);
    }
    Triad quality;
    // Has to run before SymbolSuffix, which depends on the quality it sets.
    PString out = SymbolRoot(*this, scheme, scale, withOctave, unicode, quality);
    rootLength = out.Length();
    out += SymbolSuffix(*this, scheme, quality);
    if (withBass)
        out += SymbolBass(*this, scheme, scale, unicode);
    // Measured before the voicing is added, so the sign replacement below cannot change letters in
    // the voicing name.
    symbolLength = out.Length();
    if (withVoicing && inversion[0] != 0)
    {
        out += " [";
        out += VoicingName(*this);
        out += "]";
    }
    if (unicode && use_utf8_for_sharp_flat != 0)
    {
        // A replaced sign is three bytes in place of one.
        const int replaced = ReplaceSigns(out, symbolLength, false);
        // "C7b5" has symbolLength 4 and becomes "C7♭5" with 6. rootLength is not corrected, since
        // PitchClassName and AlterationSign have already written three-byte signs in the root.
        symbolLength += 2 * replaced;
    }
    return out;
}

PString BasicChord::GetShortName(ChordNaming naming, Scale* scale, bool withBass, bool withOctave)
{
    int rootLength = 0;
    int symbolLength = 0;
    return GetShortName(naming, scale, withBass, withOctave, rootLength, false, false,
                        symbolLength);
}

// Asks for musical signs, but they appear only while use_utf8_for_sharp_flat is set.
PString BasicChord::GetShortNameUTF8(ChordNaming naming, Scale* scale, bool withBass,
                                     bool withOctave)
{
    int rootLength = 0;
    int symbolLength = 0;
    return GetShortName(naming, scale, withBass, withOctave, rootLength, true, false, symbolLength);
}

PString32 BasicChord::GetShortNameStyled(ChordNaming naming, Scale* scale, bool withBass,
                                         bool withOctave, int& rootLength, bool unicode,
                                         bool withVoicing, float sizeFactor)
{
    if (noteCount == 0)
    {
        rootLength = 0;
        return PString32(DefaultShortName());
    }
    // Written to the chord itself and kept after the call.
    if (root < 0)
        root = 0;
    const int scheme = Scheme(naming);
    if (degreeForm)
    {
        rootLength = 0;
        // Brings the scale in line with the global notation setting before it is used for naming.
        // This changes the caller's scale, and also happens for chords that arrive here through a
        // view.
        if (scale != nullptr && scale->mappedTraditional != use_traditional_notation)
            scale->SetUseTraditionalNotation(use_traditional_notation);
    }
    else if (scale != nullptr && scheme != 0 && scheme != 15)
    {
        const DegreeView view(*this, scale);
        if (view.Active())
            return GetShortNameStyled((naming & ~kChordNamingRootMask) | kChordNamingDegree, scale,
                                      withBass, withOctave, rootLength, unicode, withVoicing,
                                      sizeFactor);
    }
    PString start;
    PString end;
    Triad quality;
    const PString rootPart = SymbolRoot(*this, scheme, scale, withOctave, unicode, quality);
    // start and end are refilled for each part, so a part's closing code must be appended before
    // the next call.
    GetCodesForStyle(chord_note_style, start, end);
    PString out;
    if (start.Length() > 0)
    {
        out = start;
        out += rootPart;
        out += end;
    }
    else
        out = rootPart;
    // Markup counts here: if the codes were "[b]" and "[/b]", root "C" would give 3 + 1 + 4 = 8.
    rootLength = out.Length();

    GetCodesForStyle(chord_name_style, start, end);
    out += start;
    out += SymbolSuffix(*this, scheme, quality);
    out += end;
    if (withBass)
        out += SymbolBass(*this, scheme, scale, unicode);
    // Marks where sign replacement stops, keeping the voicing and its codes unchanged.
    const int symbolEnd = out.Length();

    if (withVoicing && inversion[0] != 0)
    {
        const bool scaled = sizeFactor != 1.0f;
        out += " ";
        if (scaled)
            out += PStringF("[*%.1f]", static_cast<double>(sizeFactor));
        GetCodesForStyle(chord_inversion_style, start, end);
        out += start;
        out += "(";
        out += VoicingName(*this);
        out += scaled ? ")[/*]" : ")";
        if (start.Length() > 0)
            out += end;
    }
    // The text now holds markup, so a "b" inside a code has to be spared, unlike in GetShortName.
    if (unicode && use_utf8_for_sharp_flat != 0)
        ReplaceSigns(out, symbolEnd, true);
    StoreName(*this, out);
    return PString32(out);
}

// Steps are counted from the first note, so {0, 4, 7, 10} and {2, 6, 9, 12} both give "R-3-5-b7".
PString BasicChord::GetRootPlusStepsName(bool unicode) const
{
    PString out;
    for (int i = 0; i < noteCount && i < kMaxNotes; ++i)
    {
        if (i > 0)
            out += "-";
        const int step = notes[i] - notes[0];
        // The step tables end at 22; a wider step or a note below the first is shown as "?"
        // instead of being looked up.
        if (step < 0 || step > 22)
            out += "?";
        else
            out += unicode ? kStepNamesUTF8[step] : kStepNames[step];
    }
    return out;
}

PString BasicChord::Dump()
{
    // With no scale, no DegreeView is opened, so the symbol shows the chord in the form it is
    // stored in.
    const PString symbol = GetShortName(kChordNamingDegreeOnly, nullptr, true, false);
    PString out = PStringF("Chord(%p) @ 0x%X (len=%X): \"%s\" relative=%d base=%d (%+d) "
                           "octave=%d bass=%d (%+d)  ",
                           static_cast<void*>(this), static_cast<unsigned>(position),
                           static_cast<unsigned>(length), symbol.String(), degreeForm, root,
                           rootAlteration, octave, bass, bassAlteration);
    out += PStringF("%d", noteCount);
    out += "{";
    for (int i = 0; i < noteCount && i < kMaxNotes; ++i)
        out += PStringF("%d ", notes[i]);
    out += "}";
    // The count is printed as stored, while the loop stops at the array's capacity, so an
    // oversized count shows up in the text without being read past.
    out += PStringF(" rendered: %d{", voicedCount);
    for (int i = 0; i < voicedCount && i < kMaxVoicedNotes; ++i)
        out += PStringF("%d ", voicedNotes[i]);
    out += "}";
    out += PStringF("  harmony=%.3f  simplicity=%d", static_cast<double>(harmony),
                    ComputeSimplicityIndex());
    return out;
}

// Appends four characters in place, so the caller's buffer needs room for them beyond the current
// text and its terminator. Null is ignored.
void MakeOutOfScaleStringInPlace(char* text)
{
    if (text == nullptr)
        return;
    std::strcat(text, " (!)");
}
