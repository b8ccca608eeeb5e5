// guitar_fingering: reset, queries, texts and the 'gfng' record.
#include "GuitarFingering.h"
#include "GuitarRecordHeader.h"

#include "GuitarSetup.h"
#include "PBuffer.h"

#include <cstring>

// Edits, queries, prints, compares, scores and stores one chord fingering, held as a counted list
// of neck positions. The count can hold a stray value, so loops over the positions bound it to the
// twelve that exist. Flatten and Unflatten mirror each other field by field, so a change to one
// needs the same change in the other. CalculateScore builds on the fret and string queries, and
// Dump extends DumpShort with the text of each position. That position text also depends on
// global_guitar_setup, so it can change while the fingering stays the same.
void guitar_fingering::Reset()
{
    // Only the first six positions: a standard guitar's strings. Positions
    // beyond count carry no meaning, so the rest may keep old bytes.
    for (int i = 0; i < 6; i++)
        positions[i] = guitar_note{-1, -1, -1, -1};
    count = 0;
    fingers = 0;
    status = 0;
}

void guitar_fingering::Flatten(PBuffer& buffer) const
{
    // The clamped count is both stored and used for the loop, so the count byte matches the
    // positions that follow: 15 is written as 12, -3 as 0.
    const int n = count < 0 ? 0 : (count > kMaxPositions ? kMaxPositions : count);
    buffer += kTag;
    buffer += kVersion;
    buffer += static_cast<signed char>(n);
    for (int i = 0; i < n; i++)
    {
        buffer += positions[i].string;
        buffer += positions[i].fret;
        buffer += positions[i].reserved;
        buffer += positions[i].note;
    }
    buffer += fingers;
    // Four reserved bytes close the record; Unflatten steps over them.
    buffer += static_cast<int32_t>(0);
}

// On a refusal the fingering is untouched, but the cursor may already stand past the header.
// status and the positions beyond the stored count keep their previous values on success too.
int guitar_fingering::Unflatten(PBuffer& buffer)
{
    if (!guitar_records::ReadHeader(buffer, kTag, kVersion))
        return -1;

    // Parse into a copy: a count that is negative, larger than the twelve
    // positions, or longer than the bytes left is not trusted.
    guitar_fingering f = *this;
    signed char n = 0;
    buffer -= n;
    // Each position takes four bytes, so a count of 6 needs at least 24 bytes left.
    if (n < 0 || n > kMaxPositions || 4 * n > buffer.Capacity() - buffer.Cursor())
        return -1;
    f.count = n;
    for (int i = 0; i < n; i++)
    {
        buffer -= f.positions[i].string;
        buffer -= f.positions[i].fret;
        buffer -= f.positions[i].reserved;
        buffer -= f.positions[i].note;
    }
    f.fingers = 0;
    buffer -= f.fingers;
    if (buffer.Cursor() < buffer.Capacity())
    {
        // A record that ends early has fewer than four reserved bytes, so the cursor stops at the
        // end of the buffer.
        const int skip = buffer.Capacity() - buffer.Cursor() < 4
                             ? buffer.Capacity() - buffer.Cursor()
                             : 4;
        buffer.SetCursor(buffer.Cursor() + skip);
    }
    *this = f;
    return 0;
}

// The note, reserved and fingers fields are not compared: two results that differ just there count
// as repeats when a list drops its duplicates.
bool guitar_fingering::SamePositions(const guitar_fingering& other) const
{
    if (count != other.count)
        return false;
    for (int i = 0; i < count && i < kMaxPositions; i++)
    {
        if (positions[i].string != other.positions[i].string ||
            positions[i].fret != other.positions[i].fret)
            return false;
    }
    return true;
}

namespace
{

// Stored counts may be anything; only the twelve positions exist.
int UsableCount(signed char count)
{
    return count < 0 ? 0
                     : (count > guitar_fingering::kMaxPositions ? guitar_fingering::kMaxPositions
                                                                : count);
}

} // namespace

// An open string counts as fret 0, so frets X 3 2 0 1 0 give 0 here, not 1.
int guitar_fingering::LowestFret() const
{
    int lowest = 100;
    for (int i = 0; i < UsableCount(count); i++)
        if (positions[i].fret >= 0 && positions[i].fret < lowest)
            lowest = positions[i].fret;
    return lowest;
}

int guitar_fingering::HighestFret() const
{
    int highest = -1;
    for (int i = 0; i < UsableCount(count); i++)
        if (positions[i].fret > highest)
            highest = positions[i].fret;
    return highest;
}

int guitar_fingering::ActiveStrings() const
{
    int active = 0;
    for (int i = 0; i < UsableCount(count); i++)
        if (positions[i].fret >= 0)
            active++;
    return active;
}

// Asking for fret -1 finds a string that is listed as not played.
bool guitar_fingering::HasNote(int string, int fret) const
{
    for (int i = 0; i < UsableCount(count); i++)
        if (positions[i].string == string && positions[i].fret == fret)
            return true;
    return false;
}

void guitar_fingering::SetNote(int string, int fret)
{
    const int n = UsableCount(count);
    for (int i = 0; i < n; i++)
    {
        // A string already listed changes its fret and keeps its note and reserved values. This
        // search runs before the capacity check, so a full fingering can still be edited.
        if (positions[i].string == string)
        {
            positions[i].fret = static_cast<signed char>(fret);
            return;
        }
    }
    if (n >= kMaxPositions)
        return;
    // Strings are unique, so inserting at the first larger string keeps the
    // positions sorted.
    int at = n;
    // Shifting from the end overwrites nothing still needed: adding string 1 to 0, 2, 3 moves 3,
    // then 2, and leaves index 1 free. The list must already be sorted.
    while (at > 0 && positions[at - 1].string > string)
    {
        positions[at] = positions[at - 1];
        at--;
    }
    positions[at] =
        guitar_note{static_cast<signed char>(string), static_cast<signed char>(fret), -1, 0};
    count = static_cast<signed char>(n + 1);
}

PString guitar_fingering::GetLabel(bool) const
{
    // Zero positions get a fixed text; otherwise the label has one entry per stored position, each
    // followed by a space, and strings without a position are not shown.
    if (IsEmpty())
        return PString("X X X X X X");
    PString text;
    for (int i = 0; i < UsableCount(count); i++)
    {
        const int fret = positions[i].fret;
        if (fret == 0)
            text += "O ";
        else if (fret < 0)
            text += "X ";
        else
            text += PStringF("%d ", fret);
    }
    return text;
}

// Unlike the label, an open string prints as 0: "[X 3 2 0 1 0 ]".
PString guitar_fingering::DumpShort() const
{
    PString text("[");
    for (int i = 0; i < UsableCount(count); i++)
    {
        if (positions[i].fret < 0)
            text += "X ";
        else
            text += PStringF("%d ", positions[i].fret);
    }
    text += "]";
    return text;
}

PString guitar_fingering::Dump() const
{
    PString text = DumpShort();
    text += "  ";
    for (int i = 0; i < UsableCount(count); i++)
    {
        text += positions[i].Dump();
        text += " ";
    }
    text += PStringF("fingers=%d", fingers);
    return text;
}

PString guitar_note::Dump() const
{
    PString text =
        fret >= 0 ? PStringF("[%d:%d", string, fret) : PStringF("[%d:X note:%d", string, note);
    // chd is the note that was asked for, note the one the current set-up gives at this string and
    // fret, so the two need not match.
    if (string >= 0 && fret >= 0)
        text += PStringF(" chd:%d note:%d", note, global_guitar_setup.GetNote(string, fret));
    text += "]";
    return text;
}

PString GetGuitarErrorString(guitar_error_t code)
{
    // The plain codes must be handled before the bit tests: -1 has every bit set and would match
    // all four lines.
    switch (code)
    {
    case -2:
        return PString("Too many chord notes");
    case -1:
        return PString("No fingering found for these constraints!");
    case 0:
        return PString();
    case 1:
        return PString("The guitar notes/chord is found, but the constraints are not met");
    default:
        break;
    }
    static const struct
    {
        int bits;
        const char* line;
    } kLines[] = {
        {3, "Some notes were too low for the tuning (notes were transposed up)"},
        {5, "Some notes were too low for the 'from fret' option (notes were transposed up). "
            "Decrease the 'from fret' setting."},
        {9, "Some notes were too high for the tuning (notes were transposed down)"},
        {17, "Some notes were too high for the 'to fret' option (notes were transposed down). "
             "Increase the 'to fret' setting."},
    };
    PString text;
    for (const auto& entry : kLines)
        if ((code & entry.bits) == entry.bits)
            text += entry.line;
    return text;
}

// Frets X 3 2 0 1 0 with 3 fingers score (6 - 5) + (3 - 0) + 3 = 7. With no string played the
// stretch term is -1 - 100 = -101.
float guitar_fingering::CalculateScore() const
{
    // Summed in this order in single precision, so that ties in the sorting
    // come out as they always did.
    const float stretch = static_cast<float>(HighestFret() - LowestFret());
    const float played = static_cast<float>(ActiveStrings());
    return (6.0f - played) + (stretch + static_cast<float>(fingers));
}
