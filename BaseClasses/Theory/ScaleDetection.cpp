// Scale names, selection by name or text, the kinds of the scale detectors
// and the automatic scale of a chord.
#include "BasicChord.h"
#include "Scale.h"
#include "ScaleDB.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{
const short kMajorNotes[7] = {0, 2, 4, 5, 7, 9, 11};
const short kMinorNotes[7] = {0, 2, 3, 5, 7, 8, 10};

// The index in this table is a result in itself: GetModeIndex returns it and GetSortOrder adds it
// to 20 or 40, so reordering the names changes mode numbers and list order.
const char* const kChurchModes[7] = {"Ionian",     "Dorian",  "Phrygian", "Lydian",
                                     "Mixolydian", "Aeolian", "Locrian"};

bool EqualsIgnoringCase(const PString& text, const char* other)
{
    return strcasecmp(text.String(), other) == 0;
}

bool ContainsIgnoringCase(const PString& text, const char* part)
{
    return strcasestr(text.String(), part) != nullptr;
}

// The comparison is by position, so the notes must be stored ascending from the root, as in the
// pattern. The count is tested first, which keeps larger scales that merely begin with the pattern
// from matching.
bool HasSevenNotes(const Scale& scale, const short (&pattern)[7])
{
    return scale.noteCount == 7 && std::equal(pattern, pattern + 7, scale.notes);
}

bool IsChromaticPattern(const Scale& scale)
{
    if (scale.noteCount != 12)
        return false;
    for (int i = 0; i < 12; i++)
    {
        if (scale.notes[i] != i)
            return false;
    }
    return true;
}

bool IsNamedChromatic(const Scale& scale)
{
    return EqualsIgnoringCase(scale.name, "Chromatic") || EqualsIgnoringCase(scale.name, "None");
}

// The automatic scale's candidates in the order they are tried. Masks put
// pitch class 0 (the chord root) in bit 0.
struct auto_candidate
{
    const char* name;
    int mask;
};
// The first fit wins, so the order decides between scales that share the chord's notes. Offsets 0,
// 4, 7, 10 fail the first four masks and fit Melodic Major (0x5B5), so Mixolydian, which also
// holds them, is not reached.
const auto_candidate kAutoCandidates[] = {
    {"Major", 0xAB5},          {"Minor", 0x5AD},         {"Harmonic Major", 0x9B5},
    {"Harmonic Minor", 0x9AD}, {"Melodic Major", 0x5B5}, {"Melodic Minor", 0xAAD},
    {"Dorian", 0x6AD},         {"Phrygian", 0x5AB},      {"Lydian", 0xAD5},
    {"Mixolydian", 0x6B5},     {"Locrian", 0x56B},
};

// The name of a pitch class as this scale spells it; naming only reads the
// scale.
PString RootName(const Scale& scale, int pitchClass)
{
    // GetNoteName takes a non-const Scale, hence the cast.
    return BasicChord::GetNoteName(static_cast<short>(pitchClass), false,
                                   const_cast<Scale*>(&scale), true);
}
} // namespace

// ---- Names and keys ----

PString Scale::GetLongName() const
{
    // An automatic scale is labelled by the chord it follows instead of by a root. Without a valid
    // chord the label is plain "Auto", and a chord with an empty name shows as "Wrong Chord!".
    if (name == "Auto")
    {
        PString text("Auto");
        if (HasValidAutoChord())
        {
            text += " (";
            if (autoChord->name.Length() == 0)
                text += "Wrong Chord!";
            else
                text += autoChord->GetLongName(0, const_cast<Scale*>(this));
            text += ")";
        }
        return text;
    }
    PString text = RootName(*this, baseNote);
    text += " ";
    text += name;
    return text;
}

// Lists the notes in scale order and wraps those the chord sounds in the two markers. The
// separator is added before the marker, so commas stay outside the styling: with "[" and "]" one
// marked note gives "C, [E], G". Either marker may be null, and a null chord marks nothing.
PString Scale::GetScaleNotesStyledText(const BasicChord* chord, const char* before,
                                       const char* after) const
{
    PString text;
    for (int i = 0; i < std::min<int>(noteCount, kMaxNotes); i++)
    {
        // Offsets count from the root, so root 7 with offset 11 gives 18 and wraps to pitch class
        // 6.
        const int pc = (baseNote + notes[i]) % 12;
        if (i > 0)
            text += ", ";
        const bool marked = chord != nullptr && chord->IncludesRenderedNote(static_cast<short>(pc));
        if (marked && before != nullptr)
            text += before;
        text += RootName(*this, pc);
        if (marked && after != nullptr)
            text += after;
    }
    return text;
}

// Goes by name alone and does not look at the notes. Major and Minor share the indices of Ionian
// (0) and Aeolian (5); a name outside these gives -1.
int Scale::GetModeIndex() const
{
    if (name == "Major")
        return 0;
    if (name == "Minor")
        return 5;
    for (int i = 0; i < 7; i++)
    {
        if (name == kChurchModes[i])
            return i;
    }
    return -1;
}

// Smaller keys come first. Whole-name matches are tried before partial ones, so "Harmonic Minor"
// gets 11 and not the 31 of other names containing "Minor". Among partial matches Major and Minor
// go before the modes: "Phrygian Major" gets 30, "Phrygian Dominant" 42. Unmatched names fall back
// to the note count, 100 for seven notes and, for example, 205 for five.
int Scale::GetSortOrder() const
{
    static const char* const kFirst[6] = {"Major",          "Minor",         "Harmonic Major",
                                          "Harmonic Minor", "Melodic Major", "Melodic Minor"};
    static const int kFirstKeys[6] = {0, 1, 10, 11, 12, 13};
    for (int i = 0; i < 6; i++)
    {
        if (EqualsIgnoringCase(name, kFirst[i]))
            return kFirstKeys[i];
    }
    for (int i = 0; i < 7; i++)
    {
        if (EqualsIgnoringCase(name, kChurchModes[i]))
            return 20 + i;
    }
    if (name.Contains("Major"))
        return 30;
    if (name.Contains("Minor"))
        return 31;
    for (int i = 0; i < 7; i++)
    {
        if (name.Contains(kChurchModes[i]))
            return 40 + i;
    }
    return noteCount == 7 ? 100 : 200 + noteCount;
}

// ---- Selecting a scale ----

void Scale::SetTo(const char* scaleName, int root)
{
    if (scale_database != nullptr && scaleName != nullptr)
        scale_database->FindScale(scaleName, this);
    // The root is taken as given, even when the name was not found.
    baseNote = static_cast<short>(root);
    // Comes last so that the mapping is built after both the notes and the root have been set.
    PrepareMapping();
}

// Skips space-separated words until one starts with a letter from A to H in either case, reads it
// as the root, and hands the rest to the other SetTo as the scale name. "in Bb Minor" skips "in",
// takes B (11) lowered to 10, and looks up "Minor". Text without such a word leaves the scale
// unchanged.
void Scale::SetTo(const char* text)
{
    if (text == nullptr)
        return;
    static const int kLetterPitch[8] = {9, 11, 0, 2, 4, 5, 7, 11}; // A to H
    const char* p = text;
    for (;;)
    {
        while (*p == ' ')
            p++;
        if (*p == 0)
            return;
        const char letter = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
        if (letter >= 'A' && letter <= 'H')
        {
            int root = kLetterPitch[letter - 'A'];
            p++;
            // Not reduced: C flat is -1 and B sharp 12.
            if (*p == 'b')
            {
                root--;
                p++;
            }
            else if (*p == '#')
            {
                root++;
                p++;
            }
            while (*p == ' ')
                p++;
            SetTo(p, root);
            return;
        }
        while (*p != 0 && *p != ' ')
            p++;
    }
}

// ---- Classification and the automatic scale ----

bool Scale::IsScaleFitsScaleKind(const Scale* scale, scale_kind kind)
{
    if (scale == nullptr)
        return false;
    if (kind == 255)
        return true;
    if ((kind & 0x80) && scale->noteCount == 7)
        return true;
    if ((kind & 0x01) &&
        (HasSevenNotes(*scale, kMajorNotes) || HasSevenNotes(*scale, kMinorNotes)) &&
        (EqualsIgnoringCase(scale->name, "Major") || EqualsIgnoringCase(scale->name, "Minor")))
        return true;
    if (kind & 0x02)
    {
        static const short kHarmonicMajor[7] = {0, 2, 4, 5, 7, 8, 11};
        static const short kHarmonicMinor[7] = {0, 2, 3, 5, 7, 8, 11};
        if ((HasSevenNotes(*scale, kHarmonicMajor) || HasSevenNotes(*scale, kHarmonicMinor)) &&
            ContainsIgnoringCase(scale->name, "Harmonic"))
            return true;
    }
    if (kind & 0x04)
    {
        static const short kMelodicMajor[7] = {0, 2, 4, 5, 7, 8, 10};
        static const short kMelodicMinor[7] = {0, 2, 3, 5, 7, 9, 11};
        if ((HasSevenNotes(*scale, kMelodicMajor) || HasSevenNotes(*scale, kMelodicMinor)) &&
            ContainsIgnoringCase(scale->name, "Melodic"))
            return true;
    }
    if (kind & 0x08)
    {
        static const short kModes[7][7] = {{0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 9, 10},
                                           {0, 1, 3, 5, 7, 8, 10}, {0, 2, 4, 6, 7, 9, 11},
                                           {0, 2, 4, 5, 7, 9, 10}, {0, 2, 3, 5, 7, 8, 10},
                                           {0, 1, 3, 5, 6, 8, 10}};
        // Any church-mode pattern under any church-mode name.
        bool pattern = false;
        for (const auto& mode : kModes)
            pattern = pattern || HasSevenNotes(*scale, mode);
        bool named = false;
        for (const char* modeName : kChurchModes)
            named = named || EqualsIgnoringCase(scale->name, modeName);
        if (pattern && named)
            return true;
    }
    if ((kind & 0x10) && IsChromaticPattern(*scale) && IsNamedChromatic(*scale))
        return true;
    // Must stay after the 0x10 test, because it returns either way. With 0x30 the chromatic scale
    // is accepted above and everything else here; in the reverse order the chromatic scale would
    // be refused.
    if (kind & 0x20)
        return !(IsChromaticPattern(*scale) && IsNamedChromatic(*scale));
    return false;
}

void Scale::PrepareAutoScale(const BasicChord* chord)
{
    // Done before the early returns, so a null or empty chord does not leave the previous
    // automatic chord marked valid.
    InvalidateAutoChord();
    if (chord == nullptr)
        return;
    // An empty chord still passes on its position and length, while the name, notes and root stay
    // as they were.
    position = chord->position;
    length = chord->length;
    if (chord->noteCount <= 0)
        return;

    // Stays chosen when no candidate fits, as with offsets 0, 3, 4, since no mask holds both
    // thirds.
    const char* chosen = "Major";
    const int count = std::min<int>(chord->noteCount, BasicChord::kMaxNotes);
    for (const auto_candidate& candidate : kAutoCandidates)
    {
        bool fits = true;
        for (int i = 0; i < count && fits; i++)
        {
            // The unsigned conversion turns a negative offset into a large number, so one
            // comparison rejects both ends before the shift is evaluated.
            const unsigned offset = static_cast<uint16_t>(chord->notes[i]);
            fits = offset <= 11 && (candidate.mask & (1 << offset)) != 0;
        }
        if (fits)
        {
            chosen = candidate.name;
            break;
        }
    }

    // Assignment, not copy construction: the chord keeps its own valid flag.
    if (autoChord == nullptr)
        autoChord.reset(new (std::nothrow) BasicChord());
    if (autoChord != nullptr)
        *autoChord = *chord;

    // The lookup fills a temporary, and only name, count and notes are taken from it, so the
    // position and length set above survive. Without a database the values of a default Scale are
    // used.
    Scale found;
    if (scale_database != nullptr)
        scale_database->FindScale(chosen, &found);
    name = found.name;
    // Keeps later loops over the notes inside the array.
    noteCount = std::clamp<int32_t>(found.noteCount, 0, kMaxNotes);
    std::copy(found.notes, found.notes + kMaxNotes, notes);
    baseNote = static_cast<short>(chord->root < 0 ? chord->root + 12 : chord->root);
    PrepareMapping();
}

// Looks for a full major (1) or minor (2) scale inside a larger set of 9 to 11 notes, measured
// from the root. Major is tested first, so a set holding both, which takes at least ten notes,
// gives 1.
int Scale::IsMajorOrMinorSet() const
{
    if (noteCount < 9 || noteCount > 11)
        return 0;
    auto containsAll = [this](const short(&set)[7])
    {
        for (short value : set)
        {
            bool found = false;
            // Reduced to one octave, so a stored 14 counts as 2.
            for (int i = 0; i < noteCount && !found; i++)
                found = notes[i] % 12 == value;
            if (!found)
                return false;
        }
        return true;
    };
    if (containsAll(kMajorNotes))
        return 1;
    if (containsAll(kMinorNotes))
        return 2;
    return 0;
}
