#include "AllowedNotes.h"

#include "BasicChord.h"
#include "NoteRendering.h"
#include "Scale.h"

#include <algorithm>
#include <cstdio>

namespace
{

bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

bool IsRomanChar(char c)
{
    return c == 'I' || c == 'V' || c == 'X' || c == 'i' || c == 'v' || c == 'x';
}

bool IsNoteLetterChar(char c)
{
    return (c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h');
}

bool IsSign(char c)
{
    return c == '+' || c == '-';
}

// Reads a run of digits at p (which must hold one); long runs saturate so
// that no text can overflow the value.
int ReadDigits(const char*& p)
{
    int value = 0;
    while (IsDigitChar(*p))
    {
        if (value < 100000)
            value = value * 10 + (*p - '0');
        p++;
    }
    return value;
}

signed char ToByte(int value)
{
    return static_cast<signed char>(std::clamp(value, -128, 127));
}

const char* SkipRoman(const char* p)
{
    while (IsRomanChar(*p))
        p++;
    return p;
}

// A chord-note number (after "#" or "(#"): optional sign, digits, optional
// ")". Returns false, leaving p alone, when no digit follows.
bool ReadChordNumber(const char*& p, int& number)
{
    const char* q = p;
    int sign = 1;
    if (IsSign(*q))
    {
        sign = *q == '-' ? -1 : 1;
        q++;
    }
    if (!IsDigitChar(*q))
        return false;
    number = sign * ReadDigits(q);
    if (*q == ')')
        q++;
    p = q;
    return true;
}

signed char ChordIndexForNumber(int number)
{
    if (number >= 1)
        return ToByte(number - 1);
    if (number == 0)
        return -1;
    return ToByte(number);
}

// Octave, then scale steps, then semitones, each optional, in that order.
void ReadModifiers(const char*& p, PhraseNoteEvent& entry)
{
    int stage = 0; // 1 octave read, 2 steps read
    const char* start = p;
    while (IsSign(*p))
    {
        const int sign = *p == '-' ? -1 : 1;
        const char* q = p + 1;
        if (IsDigitChar(*q))
        {
            const int value = sign * ReadDigits(q);
            const bool isOctave = (q[0] == 'o' && q[1] == 'c' && q[2] == 't') ||
                                  (q[0] == 'O' && q[1] == 'C' && q[2] == 'T');
            if (isOctave)
            {
                if (stage >= 1)
                    return; // out of order: the item ends here
                entry.octave = ToByte(value);
                stage = 1;
                p = q + 3;
                continue;
            }
            entry.semitoneOffset = ToByte(value);
            p = q;
            break; // semitones come last
        }
        if (IsRomanChar(*q))
        {
            if (stage >= 2)
                return;
            entry.scaleSteps = ToByte(sign * BasicChord::ParseRomanNumeral(q));
            stage = 2;
            p = SkipRoman(q);
            continue;
        }
        return; // a stray sign: left for the caller to skip
    }
    // After a modifier a doubled separator is taken too.
    if (p != start && *p == ',')
        p++;
}

// One item at p. Returns true and advances p past it when p begins an item;
// otherwise leaves p alone.
bool ReadItem(const char*& p, PhraseNoteEvent& entry)
{
    const char c = p[0];
    const char* q = p;
    int number = 0;
    if (c == '#')
    {
        q++;
        if (!ReadChordNumber(q, number))
            return false;
        entry.flags = kAllowedChordNote;
        entry.noteValue = ChordIndexForNumber(number);
    }
    else if (c == '(' && p[1] == '#')
    {
        q += 2;
        if (!ReadChordNumber(q, number))
            return false;
        entry.flags = kAllowedOptionalChordNote;
        entry.noteValue = ChordIndexForNumber(number);
    }
    else if ((c == 'B' || c == 'b') && !IsDigitChar(p[1]) &&
             !((p[1] == 'b' || p[1] == '#') && (IsDigitChar(p[2]) || p[2] == '-')))
    {
        // "B-1oct" and "B-2" stay the bass with offsets (as the writer
        // writes them); an accidental and an octave make a note name ("Bb3").
        q++;
        entry.flags = kAllowedBassNote;
        entry.noteValue = -1;
    }
    else if (IsRomanChar(c))
    {
        entry.flags = kAllowedScaleDegree;
        // A numeral outside the table ("IIII") reads as I: a negative degree
        // would not read back from its own label.
        entry.noteValue = ToByte(std::max(BasicChord::ParseRomanNumeral(q) - 1, 0));
        q = SkipRoman(q);
    }
    else if (IsNoteLetterChar(c))
    {
        // Letter, accidental and octave number; the octave may be negative
        // ("C-1"), as note names of the lowest octave are written.
        char name[16];
        int n = 0;
        name[n++] = *q++;
        if (*q == 'b' || *q == '#')
            name[n++] = *q++;
        if (*q == '-' && IsDigitChar(q[1]))
            name[n++] = *q++;
        int octave = IsDigitChar(*q) ? ReadDigits(q) : 0;
        std::snprintf(name + n, sizeof(name) - n, "%d", octave);
        entry.flags = kAllowedAbsoluteNote;
        // Names past G9 ("G#9") stay MIDI notes.
        entry.noteValue = ToByte(std::clamp(int(BasicChord::ParseAbsoluteNote(name)), 0, 127));
        if (*q == ',')
            q++;
        p = q;
        return true;
    }
    else
    {
        return false;
    }
    ReadModifiers(q, entry);
    if (*q == ',')
        q++;
    p = q;
    return true;
}

const char* Numeral(int position)
{
    return Scale::RomanNumbers().ItemAt(position);
}

} // namespace

bool InitializeAllowedNotes(TArray<PhraseNoteEvent>& entries, PString const& text)
{
    entries.MakeEmpty();
    entries.setsize(16);
    const char* p = text.String();
    if (p == nullptr || *p == 0)
    {
        PhraseNoteEvent entry;
        entry.flags = kAllowedChordNote;
        entries.AddItem(std::move(entry));
        return entries.CountItems() == 1;
    }
    bool stored = true;
    while (*p != 0)
    {
        PhraseNoteEvent entry;
        if (!ReadItem(p, entry))
        {
            p++; // begins no item: skip it so the reader always moves on
            continue;
        }
        const int before = entries.CountItems();
        entries.AddItem(std::move(entry));
        if (entries.CountItems() == before)
            stored = false;
    }
    return stored;
}

void RemoveUnusedChordNotes(TArray<PhraseNoteEvent>& entries, int chordNoteCount)
{
    for (int i = entries.CountItems() - 1; i >= 0; i--)
    {
        const PhraseNoteEvent& entry = entries.ItemAt(i);
        if ((entry.flags & kNoteChord) == 0)
            continue;
        const int index = entry.noteValue;
        if (index >= chordNoteCount || (index < 0 && index < -chordNoteCount))
            entries.RemoveItem(i);
    }
}

PString GetAllowedNoteLabel(PhraseNoteEvent& entry)
{
    char text[64];
    const int index = entry.noteValue;
    PString label;
    if ((entry.flags & kNoteChord) != 0)
    {
        const int shown = index >= 0 ? index + 1 : index;
        std::snprintf(text, sizeof(text), (entry.flags & kNoteExtendedChord) != 0 ? "(#%d)" : "#%d",
                      shown);
        label = text;
    }
    else if ((entry.flags & kNoteScale) != 0)
    {
        if (index >= 0)
        {
            label = Numeral(index);
        }
        else
        {
            label = "-";
            label += Numeral(-index);
        }
    }
    else if ((entry.flags & kNoteBass) != 0)
    {
        label = "B";
    }
    else if ((entry.flags & kNoteAbsolute) != 0)
    {
        return BasicChord::GetNoteName(entry.noteValue, true, nullptr, false);
    }
    else
    {
        return PString();
    }
    if (entry.octave != 0)
    {
        std::snprintf(text, sizeof(text), "%+doct", entry.octave);
        label += text;
    }
    if (entry.scaleSteps > 0)
    {
        label += "+";
        label += Numeral(entry.scaleSteps - 1);
    }
    else if (entry.scaleSteps < 0)
    {
        label += "-";
        label += Numeral(-entry.scaleSteps - 1);
    }
    if (entry.semitoneOffset != 0)
    {
        std::snprintf(text, sizeof(text), "%+d", entry.semitoneOffset);
        label += text;
    }
    return label;
}

PString AllowedNotesAsString(TArray<PhraseNoteEvent>& entries)
{
    PString result;
    for (int i = 0; i < entries.CountItems(); i++)
    {
        if (i > 0)
            result += ",";
        result += GetAllowedNoteLabel(entries.ItemAt(i));
    }
    return result;
}

void SortAllowedNotes(TArray<PhraseNoteEvent>& entries, BasicChord* chord, Scale* scale)
{
    for (int i = entries.CountItems() - 1; i >= 0; i--)
    {
        if ((entries.ItemAt(i).flags & kNoteMarkedForDeletion) != 0)
            entries.RemoveItem(i);
    }
    for (PhraseNoteEvent& entry : entries)
    {
        // Optional chord notes count as present while the set is ordered.
        const NoteFlag saved = entry.flags;
        entry.flags &= ~kNoteExtendedChord;
        entry.renderedNote =
            RenderSingleEventV2(&entry, chord, scale, false, false, kTransposeOff, 0, true);
        entry.flags = saved;
    }
    // The merge sort falls back to an in-place merge when no buffer can be
    // had, so it never fails; equal entries keep their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                     { return a.renderedNote < b.renderedNote; });
}

PString BeatToString(int ticks)
{
    char text[64];
    const int r = ticks % 256;
    if (r == 0)
    {
        std::snprintf(text, sizeof(text), "%d/4", ticks / 256);
        return PString(text);
    }
    if (ticks % 128 == 0)
    {
        std::snprintf(text, sizeof(text), "%d/8", ticks / 128);
        return PString(text);
    }
    if (ticks % 64 == 0)
    {
        std::snprintf(text, sizeof(text), "%d/16", ticks / 64);
        return PString(text);
    }
    int count = r;
    const char* unit = "1024";
    if (r % 32 == 0)
        count = r / 32, unit = "32";
    else if (r % 16 == 0)
        count = r / 16, unit = "64";
    else if (r % 8 == 0)
        count = r / 8, unit = "128";
    else if (r % 4 == 0)
        count = r / 4, unit = "256";
    else if (r % 2 == 0)
        count = r / 2, unit = "512";
    std::snprintf(text, sizeof(text), "%d/4+%d/%s", ticks / 256, count, unit);
    return PString(text);
}
