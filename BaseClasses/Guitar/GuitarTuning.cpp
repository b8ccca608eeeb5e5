// guitar_tuning: note look-ups, the dump text and the built-in tunings.
#include "GuitarTuning.h"

#include "BasicChord.h"

#include <cstdio>

// The other look-ups go through here, so an outside string behaves like an open note of 0 and
// GetNote then returns the bare fret. The test is against the array size, not string_count: string
// 8 of a six-string tuning still reads its stored slot.
int guitar_tuning::OpenNote(int string) const
{
    // Positions and callers may name any string byte; only twelve exist.
    if (string < 0 || string >= kMaxStrings)
        return 0;
    return notes[string];
}

// Takes the fret as it is, without the muted-string rule of the overload below: with an open note
// of 40, fret 3 gives 43 and fret -1 gives 39. The capo is not added.
signed char guitar_tuning::GetNote(int string, int fret) const
{
    return static_cast<signed char>(OpenNote(string) + fret);
}

signed char guitar_tuning::GetNote(const guitar_note& position) const
{
    // Muted strings carry fret -1; raising it to 0 yields the open note, 40 on the lowest standard
    // string, where plain addition would give 39.
    const int fret = position.fret < 1 ? 0 : position.fret;
    return static_cast<signed char>(OpenNote(position.string) + fret);
}

// Inverse of GetNote for one string. With an open note of 40 and a limit of 24, note 43 gives fret
// 3, note 39 gives -1, and note 64 (fret 24) gives -1 too, because the limit itself is excluded.
// To allow fret 24, a caller passes 25.
signed char guitar_tuning::GetFretForNote(int string, int note, int fret_limit) const
{
    const int fret = note - OpenNote(string);
    if (fret < 0 || fret >= fret_limit)
        return -1;
    return static_cast<signed char>(fret);
}

PString guitar_tuning::Dump() const
{
    PString text = PStringF("Tuning: %d strings: ", string_count);
    // string_count is a plain field that a caller can set to more than twelve, so the second test
    // keeps the index inside the array.
    for (int i = 0; i < string_count && i < kMaxStrings; i++)
        text += PStringF("%d ", notes[i]);
    if (capo > 0)
        text += PStringF("  Capo: %d", capo);
    return text;
}

namespace
{

// One line of the built-in table, in a form that needs no PString; BuildTunings turns it into a
// guitar_tuning.
struct TuningRow
{
    const char* name;
    // Must match the number of notes listed in the row: it becomes string_count and decides how
    // many note names are added to the tuning's name. 0 marks a heading or separator.
    int count;
    // Slots that a row doesn't list are zero, by the rules of aggregate initialisation.
    signed char notes[guitar_tuning::kMaxStrings];
};

// The order is what menus show; headings have no strings.
const TuningRow kTunings[] = {
    {"Standard Tuning", 6, {40, 45, 50, 55, 59, 64}},
    {"Bass Guitar Standard Tuning", 4, {28, 33, 38, 43}},
    {"4-string Cuatro Tuning", 4, {57, 62, 66, 59}},
    {"5-string Bass Guitar Standard Tuning", 5, {23, 28, 33, 38, 43}},
    {"6-string Bass Guitar Standard Tuning", 6, {23, 28, 33, 38, 43, 48}},
    {"7-string Standard Tuning", 7, {35, 40, 45, 50, 55, 59, 64}},
    {"8-string Standard Tuning", 8, {30, 35, 40, 45, 50, 55, 59, 64}},
    {"8-string Pedal Steel B6 Tuning", 8, {47, 50, 54, 56, 59, 62, 66, 68}},
    {"8-string Pedal Steel E7 Tuning", 8, {47, 50, 52, 56, 59, 64, 68, 62}},
    {"10-string Pedal Steel E9 Tuning", 10, {47, 50, 52, 54, 56, 59, 64, 68, 63, 66}},
    {"10-string Pedal Steel C6 Tuning", 10, {36, 41, 45, 48, 52, 55, 57, 60, 64, 62}},
    {"10-string Cuatro Tuning", 10, {59, 47, 64, 52, 57, 57, 62, 62, 67, 67}},
    {"12-string Pedal Steel Universal E9/B6 Tuning",
     12,
     {48, 52, 54, 56, 59, 61, 64, 66, 68, 71, 63, 62}},
    {"-", 0, {}},
    {"-6-string tunings:", 0, {}},
    {"Drop D Tuning", 6, {38, 45, 50, 55, 59, 64}},
    {"Open D Tuning", 6, {38, 45, 50, 54, 57, 62}},
    {"Open G Tuning", 6, {38, 43, 50, 55, 59, 62}},
    {"Open E Tuning", 6, {40, 47, 52, 56, 59, 64}},
    {"DADGAD Tuning", 6, {38, 45, 50, 55, 57, 62}},
    {"Open C Tuning", 6, {36, 43, 48, 55, 60, 64}},
    {"Drop C Tuning", 6, {36, 43, 48, 53, 57, 62}},
    {"Double Drop D Tuning", 6, {38, 45, 50, 55, 59, 62}},
    {"Half Step Down Tuning", 6, {39, 44, 49, 54, 58, 63}},
    {"Whole Step Down Tuning", 6, {38, 43, 48, 53, 57, 62}},
    {"Open A Tuning", 6, {36, 45, 50, 55, 59, 64}},
    {"Open E Minor Tuning", 6, {40, 47, 52, 55, 59, 64}},
    {"Open D Minor Tuning", 6, {38, 45, 50, 53, 57, 62}},
    {"Open G Minor Tuning", 6, {38, 43, 50, 53, 57, 62}},
    {"Dobro Open G Tuning", 6, {38, 43, 50, 55, 59, 62}},
    {"Dobro High G Tuning", 6, {38, 43, 50, 55, 59, 67}},
    {"New Standard Tuning", 6, {38, 45, 52, 59, 64, 69}},
    {"Nashville Tuning", 6, {52, 59, 64, 69, 74, 79}},
    {"All Fourths Tuning", 6, {36, 41, 46, 51, 56, 61}},
    {"Open C Minor Tuning", 6, {36, 43, 48, 51, 55, 60}},
    {"C6 Tuning", 6, {48, 55, 60, 64, 67, 72}},
    {"CGCGCE Tuning", 6, {48, 55, 60, 67, 72, 76}},
    {"Open D Minor 7 Tuning", 6, {38, 45, 50, 53, 57, 69}},
    {"Open E Major Tuning", 6, {40, 47, 54, 59, 64, 69}},
    {"Open G Major Tuning", 6, {38, 43, 47, 50, 55, 59}},
    {"Open A Minor Tuning", 6, {36, 45, 52, 57, 64, 69}},
    {"Open A Major Tuning", 6, {36, 45, 52, 56, 61, 64}},
    {"Open B Minor Tuning", 6, {38, 47, 54, 59, 62, 69}},
    {"Open C6 Tuning", 6, {48, 55, 60, 64, 67, 71}},
    {"-", 0, {}},
    {"-Bass tunings:", 0, {}},
    {"Bass Drop D Tuning", 4, {26, 33, 38, 43}},
    {"Bass Drop C Tuning", 4, {24, 31, 36, 41}},
    {"Bass Half-Step Down (Eb) Tuning", 4, {27, 32, 37, 42}},
    {"Bass Whole-Step Down (D) Tuning", 4, {26, 31, 36, 41}},
    {"Bass C-G-D-A Tuning", 4, {24, 31, 38, 45}},
};

// Keeps the table's order, headings included, so an index into the list is also a row number of
// kTunings.
TArray<guitar_tuning> BuildTunings()
{
    TArray<guitar_tuning> list;
    for (const TuningRow& row : kTunings)
    {
        guitar_tuning t;
        t.name = row.name;
        t.string_count = static_cast<signed char>(row.count);
        // Copying all twelve slots is fine for short rows, since their unused slots hold zeros.
        for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
            t.notes[i] = row.notes[i];
        t.capo = 0;
        // Names carry their open strings so a menu tells alike-named
        // tunings apart: "Standard Tuning (E2 A2 D3 G3 B3 E4)".
        if (t.string_count > 0)
        {
            t.name += " (";
            for (int i = 0; i < t.string_count; i++)
            {
                // The blank goes before each name but the first, which leaves none ahead of the
                // closing bracket.
                if (i > 0)
                    t.name += " ";
                t.name += BasicChord::GetNoteName(t.notes[i], true, nullptr, false);
            }
            t.name += ")";
        }
        list.Add(t);
    }
    return list;
}

} // namespace

const TArray<guitar_tuning>& guitar_tuning::GetTunings()
{
    // A local static is initialised when control first reaches it, so the table is converted on
    // first use and not at program start. Later calls return the same list, and the reference
    // stays valid until the program's static objects are destroyed.
    static const TArray<guitar_tuning> tunings = BuildTunings();
    return tunings;
}
