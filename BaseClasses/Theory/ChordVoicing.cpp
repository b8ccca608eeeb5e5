// BasicChord: inversions and universal voicings. The voicing text says, per
// chord note, in which octaves the note sounds; the inversion array is its
// compact form for the chord's own note count; the duplicated-notes list keeps
// the doubled copies apart when the inversion holds one shift per note.
#include "BasicChord.h"

#include "TArray.h"

#include <cstdio>
#include <cstring>

namespace
{

// Inversion array entries: a header byte (bits 0-4 number of shifts, bits 5-7
// extension code), then the shifts; 0xFF is a left-out note, 0 the end.
constexpr unsigned char kLeftOut = 0xFF;
constexpr int kMaxShifts = 31; // what five header bits can count
// Every entry takes at least one byte and the end byte must fit.
constexpr int kMaxEntries = BasicChord::kInversionSize - 1;
constexpr signed char kDuplicatesEnd = 127;
// Texts made from an inversion are cut to this (a 128-byte buffer).
constexpr int kInversionTextMax = 127;

const char* const kExtensionMarkers[5] = {"", "+7:", "+9:", "+11:", "+13:"};

// One entry of an inversion text: its extension code (0 none, 1..4 for the
// 7th, 9th, 11th and 13th) and its shifts; no shifts is a left-out note.
struct InversionEntry
{
    unsigned char code = 0;
    unsigned char count = 0;
    signed char shifts[kMaxShifts];
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A signed decimal number; a missing number is 0. Values beyond a byte are
// clamped so that a long digit run cannot overflow.
signed char ReadShift(const char*& p)
{
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    int value = 0;
    while (IsDigit(*p))
    {
        if (value < 1000)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    if (value > 127)
        value = 127;
    if (value < -128)
        value = -128;
    return static_cast<signed char>(value);
}

// Parses an inversion text into entries. At most maxEntries are read; the
// callers' arrays cannot hold more anyway.
int ParseInversionText(const char* text, InversionEntry* entries, int maxEntries)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    if (*p == '[')
        ++p;
    int count = 0;
    while (*p != 0 && *p != ']' && count < maxEntries)
    {
        InversionEntry& entry = entries[count++];
        entry.code = 0;
        entry.count = 0;
        if (*p == ';')
        {
            ++p;
            continue;
        }
        for (unsigned char code = 4; code >= 1; --code)
        {
            const size_t length = std::strlen(kExtensionMarkers[code]);
            if (std::strncmp(p, kExtensionMarkers[code], length) == 0)
            {
                entry.code = code;
                p += length;
                break;
            }
        }
        entry.shifts[entry.count++] = ReadShift(p);
        while (*p == ',')
        {
            ++p;
            while (*p == ' ' || *p == '\t')
                ++p;
            const signed char shift = ReadShift(p);
            // Shifts beyond what the header can count are dropped.
            if (entry.count < kMaxShifts)
                entry.shifts[entry.count++] = shift;
        }
        // Anything else up to the end of the entry is not part of it.
        while (*p != 0 && *p != ';' && *p != ']')
            ++p;
        if (*p == ';')
            ++p;
        else if (*p == ']')
            break;
    }
    return count;
}

// The one shift the single form keeps: 0, else 1, else -1, else the one of
// smallest magnitude (the first on a tie).
signed char ChosenShift(const InversionEntry& entry)
{
    for (signed char preferred : {0, 1, -1})
    {
        for (int i = 0; i < entry.count; ++i)
        {
            if (entry.shifts[i] == preferred)
                return preferred;
        }
    }
    signed char best = entry.shifts[0];
    for (int i = 1; i < entry.count; ++i)
    {
        const int magnitude = entry.shifts[i] < 0 ? -entry.shifts[i] : entry.shifts[i];
        const int bestMagnitude = best < 0 ? -best : best;
        if (magnitude < bestMagnitude)
            best = entry.shifts[i];
    }
    return best;
}

// Writes entries into a 64-byte inversion array; an entry that would not fit
// before the end byte ends the array. Returns the number of entries written.
int WriteInversion(const InversionEntry* entries, int count, bool single, signed char* out)
{
    int pos = 0;
    int written = 0;
    for (; written < count; ++written)
    {
        const InversionEntry& entry = entries[written];
        if (entry.count == 0)
        {
            if (pos + 1 > BasicChord::kInversionSize - 1)
                break;
            out[pos++] = static_cast<signed char>(kLeftOut);
            continue;
        }
        const int shifts = single ? 1 : entry.count;
        if (pos + 1 + shifts > BasicChord::kInversionSize - 1)
            break;
        out[pos++] = static_cast<signed char>((entry.code << 5) | shifts);
        if (single)
            out[pos++] = ChosenShift(entry);
        else
        {
            for (int i = 0; i < shifts; ++i)
                out[pos++] = entry.shifts[i];
        }
    }
    out[pos] = 0;
    return written;
}

// The byte offset of the entry after the one at pos, or -1 when that entry
// runs past the array.
int NextEntry(const signed char* inversion, int pos)
{
    const unsigned char header = static_cast<unsigned char>(inversion[pos]);
    const int next = header == kLeftOut ? pos + 1 : pos + 1 + (header & 0x1F);
    return next > BasicChord::kInversionSize ? -1 : next;
}

int CountChar(const PString& text, char c)
{
    return text.Count(c);
}

int NotesWithoutExtras(const PString& piece)
{
    return CountChar(piece, ';') - CountChar(piece, '+') + 1;
}

// Splits a universal voicing text into its head (up to and including the
// first "@", empty without one) and its "$"-separated inversion texts.
void SplitUniversal(const PString& text, PString& head, TArray<PString>& pieces)
{
    const char* s = text.String();
    const char* at = std::strchr(s, '@');
    const char* rest = s;
    if (at != nullptr)
    {
        head = PString(s, static_cast<int>(at - s) + 1);
        rest = at + 1;
    }
    else
        head = "";
    pieces.MakeEmpty();
    if (*rest == 0)
        return;
    for (;;)
    {
        const char* dollar = std::strchr(rest, '$');
        if (dollar == nullptr)
        {
            pieces.AddItem(PString(rest));
            return;
        }
        pieces.AddItem(PString(rest, static_cast<int>(dollar - rest)));
        rest = dollar + 1;
    }
}

// Head and pieces back into one text: each piece preceded by "$" unless the
// text built so far ends with "@" (with an empty head the first piece gets
// a "$" too, as stored texts have it).
PString JoinUniversal(const PString& head, const TArray<PString>& pieces)
{
    PString out = head;
    for (const PString& piece : pieces)
    {
        if (!out.EndsWith("@"))
            out += "$";
        out += piece;
    }
    return out;
}

PString InversionPartFor(const PString& text, int noteCount)
{
    PString part;
    for (int count = noteCount; count >= 0; --count)
    {
        part = BasicChord::GetInversionForNoteCount(text, count);
        if (part.Length() > 0)
            break;
    }
    return part;
}

// Insertion sorts: stable, and they allocate nothing, as rendering must not.
void SortNotes(int16_t* notes, int count)
{
    for (int i = 1; i < count; ++i)
    {
        const int16_t value = notes[i];
        int j = i;
        for (; j > 0 && notes[j - 1] > value; --j)
            notes[j] = notes[j - 1];
        notes[j] = value;
    }
}

void SortWorkList(uint32_t* words, int count)
{
    for (int i = 1; i < count; ++i)
    {
        const uint32_t value = words[i];
        int j = i;
        for (; j > 0 && (words[j - 1] & 0xFFFF) > (value & 0xFFFF); --j)
            words[j] = words[j - 1];
        words[j] = value;
    }
}

} // namespace

int compare_notes(const void* a, const void* b)
{
    const int16_t x = *static_cast<const int16_t*>(a);
    const int16_t y = *static_cast<const int16_t*>(b);
    return (x > y) - (x < y);
}

int compare_notes_with_inversion(const void* a, const void* b)
{
    const uint32_t x = *static_cast<const uint32_t*>(a) & 0xFFFF;
    const uint32_t y = *static_cast<const uint32_t*>(b) & 0xFFFF;
    return (x > y) - (x < y);
}

void BasicChord::ConvertInversionToText(const signed char* inv, char* text)
{
    if (text == nullptr)
        return;
    text[0] = 0;
    if (inv == nullptr)
        return;
    // Built in a local buffer that holds any 64-byte array, then cut to the
    // 128 bytes callers provide.
    char out[BasicChord::kInversionSize * 6 + 8];
    int length = 0;
    int pos = 0;
    while (pos < kInversionSize && inv[pos] != 0)
    {
        const int next = NextEntry(inv, pos);
        if (next < 0)
            break;
        const unsigned char header = static_cast<unsigned char>(inv[pos]);
        if (header != kLeftOut)
        {
            const int code = header >> 5;
            if (code >= 1 && code <= 4)
                length += std::snprintf(out + length, sizeof(out) - length, "%s",
                                        kExtensionMarkers[code]);
            for (int i = 0; i < (header & 0x1F); ++i)
                length += std::snprintf(out + length, sizeof(out) - length, i ? ",%d" : "%d",
                                        inv[pos + 1 + i]);
        }
        pos = next;
        if (pos < kInversionSize && inv[pos] != 0)
            out[length++] = ';';
        else if (header == kLeftOut)
            out[length++] = ';'; // the reader drops an empty last piece
    }
    if (length > kInversionTextMax)
        length = kInversionTextMax;
    std::memcpy(text, out, static_cast<size_t>(length));
    text[length] = 0;
}

void BasicChord::ConvertTextToInversion(const char* text, signed char* inv)
{
    if (inv == nullptr)
        return;
    InversionEntry entries[kMaxEntries];
    const int count = ParseInversionText(text, entries, kMaxEntries);
    WriteInversion(entries, count, false, inv);
}

void BasicChord::ConvertTextToInversionWithoutDuplicatedNotes(const char* text, signed char* inv)
{
    if (inv == nullptr)
        return;
    InversionEntry entries[kMaxEntries];
    const int count = ParseInversionText(text, entries, kMaxEntries);
    WriteInversion(entries, count, true, inv);
}

void BasicChord::GetDuplicatedNotesInInversion(const char* text, signed char* list)
{
    if (list == nullptr)
        return;
    InversionEntry entries[kMaxEntries];
    const int count = ParseInversionText(text, entries, kMaxEntries);
    // The records cover the entries that both forms hold.
    signed char scratch[kInversionSize];
    const int full = WriteInversion(entries, count, false, scratch);
    const int single = WriteInversion(entries, count, true, scratch);
    const int pairs = full < single ? full : single;
    int pos = 0;
    for (int e = 0; e < pairs; ++e)
    {
        const InversionEntry& entry = entries[e];
        signed char extra[kMaxShifts];
        int extraCount = 0;
        if (entry.count > 0)
        {
            const signed char chosen = ChosenShift(entry);
            for (int i = 0; i < entry.count; ++i)
            {
                if (entry.shifts[i] != chosen)
                    extra[extraCount++] = entry.shifts[i];
            }
        }
        // A record that would not leave room for the end byte ends the list.
        if (pos + 2 + extraCount > kInversionSize - 1)
            break;
        list[pos++] = static_cast<signed char>(e);
        list[pos++] = static_cast<signed char>(extraCount);
        for (int i = 0; i < extraCount; ++i)
            list[pos++] = extra[i];
    }
    list[pos] = kDuplicatesEnd;
}

int BasicChord::GetInversionSize(const signed char* inv)
{
    if (inv == nullptr)
        return 0;
    int pos = 0;
    while (pos < kInversionSize && inv[pos] != 0)
    {
        const int next = NextEntry(inv, pos);
        if (next < 0)
            return kInversionSize;
        pos = next;
    }
    // Never more than the array, so that a copy of this size stays inside it.
    return pos + 1 > kInversionSize ? kInversionSize : pos + 1;
}

PString BasicChord::GetInversionForNoteCount(const PString& text, int noteCount)
{
    PString head;
    TArray<PString> pieces;
    SplitUniversal(text, head, pieces);
    for (const PString& piece : pieces)
    {
        if (NotesWithoutExtras(piece) == noteCount)
            return piece;
    }
    return PString();
}

PString BasicChord::GetInversionName(const PString& text)
{
    const int at = text.LocateChar('@');
    if (at < 0)
        return PString();
    return PString(text.String(), at);
}

PString BasicChord::GetShortestInversion(PString& text)
{
    PString head;
    TArray<PString> pieces;
    SplitUniversal(text, head, pieces);
    if (pieces.CountItems() == 0)
        return PString();
    int best = 0;
    for (int i = 1; i < pieces.CountItems(); ++i)
    {
        if (NotesWithoutExtras(pieces.ItemAt(i)) < NotesWithoutExtras(pieces.ItemAt(best)))
            best = i;
    }
    return pieces.ItemAt(best);
}

int BasicChord::GetNumberOfNotesInInversionText(PString& text)
{
    return CountChar(text, ';') + 1;
}

int BasicChord::GetNumberOfNotesInInversionTextWithoutExtraNotes(PString& text)
{
    return NotesWithoutExtras(text);
}

bool BasicChord::InversionIncludesExtraNote(const PString& text, int extension)
{
    switch (extension)
    {
    case 7:
        return text.Contains("+7:");
    case 9:
        return text.Contains("+9:");
    case 11:
        return text.Contains("+11:");
    case 13:
        return text.Contains("+13:");
    default:
        return false;
    }
}

void BasicChord::ReplaceInversionInUniversalInv(PString& universal, PString& inversionText)
{
    PString head;
    TArray<PString> pieces;
    SplitUniversal(universal, head, pieces);
    const int wanted = NotesWithoutExtras(inversionText);
    for (PString& piece : pieces)
    {
        if (NotesWithoutExtras(piece) == wanted)
        {
            piece = inversionText;
            universal = JoinUniversal(head, pieces);
            return;
        }
    }
    PString out = JoinUniversal(head, pieces);
    if (out.Length() > 0 && !out.EndsWith("@"))
        out += "$";
    out += inversionText;
    universal = out;
}

void BasicChord::RemoveExtraNoteFromInversionInUniversalInv(PString& universal, int extension,
                                                            int noteCount)
{
    PString head;
    TArray<PString> pieces;
    SplitUniversal(universal, head, pieces);
    const char* marker = extension == 7    ? "+7:"
                         : extension == 9  ? "+9:"
                         : extension == 11 ? "+11:"
                                           : "+13:";
    for (PString& piece : pieces)
    {
        if (NotesWithoutExtras(piece) != noteCount)
            continue;
        const int at = piece.Find(PString(marker));
        if (at < 0)
            return;
        const char* s = piece.String();
        const char* semicolon = std::strchr(s + at, ';');
        PString cut;
        if (semicolon != nullptr)
        {
            cut = PString(s, at);
            cut += semicolon + 1;
        }
        else
        {
            // The last entry: the ";" that led to it goes too.
            const int keep = at > 0 && s[at - 1] == ';' ? at - 1 : at;
            cut = PString(s, keep);
        }
        piece = cut;
        universal = JoinUniversal(head, pieces);
        return;
    }
}

void BasicChord::SetUniversalVoicingButRenderDuplicatedNotes(PString text)
{
    voicingText = text;
    duplicatedNotes[0] = kDuplicatesEnd;
    if (text.Length() == 0)
    {
        inversion[0] = 0;
        return;
    }
    const PString part = InversionPartFor(text, noteCount);
    ConvertTextToInversion(part.String(), inversion);
}

// Writes at most 31 offsets (what one entry can hold) into out, which may be
// null to count them only.
int BasicChord::GetDuplicatedOctavesForChordNote(int index, int* out) const
{
    if (index < 0)
        return 0;
    // The chosen shift of the chord note: the first shift of its entry.
    int chosen = 0;
    int pos = 0;
    for (int e = 0; e < index && pos >= 0 && pos < kInversionSize && inversion[pos] != 0; ++e)
        pos = NextEntry(inversion, pos);
    if (pos >= 0 && pos < kInversionSize - 1 && inversion[pos] != 0)
    {
        const unsigned char header = static_cast<unsigned char>(inversion[pos]);
        if (header != kLeftOut && (header & 0x1F) > 0)
            chosen = inversion[pos + 1];
    }
    pos = 0;
    while (pos + 1 < kInversionSize && duplicatedNotes[pos] != kDuplicatesEnd)
    {
        const int ordinal = static_cast<unsigned char>(duplicatedNotes[pos]);
        const int count = static_cast<unsigned char>(duplicatedNotes[pos + 1]);
        if (pos + 2 + count > kInversionSize)
            return 0;
        if (ordinal == index)
        {
            int written = 0;
            for (int i = 0; i < count && written < kMaxShifts; ++i)
            {
                const int shift = duplicatedNotes[pos + 2 + i];
                if (shift == chosen)
                    continue;
                if (out != nullptr)
                    out[written] = shift - chosen;
                ++written;
            }
            return written;
        }
        pos += 2 + count;
    }
    return 0;
}

void BasicChord::ResetInversion()
{
    inversion[0] = 0;
    voicingText = "";
    duplicatedNotes[0] = kDuplicatesEnd;
}

void BasicChord::ApplyInversion()
{
    if (inversion[0] == 0)
    {
        const int count = renderedCount < 0                   ? 0
                          : renderedCount > kMaxRenderedNotes ? kMaxRenderedNotes
                                                              : renderedCount;
        std::memcpy(voicedNotes, renderedNotes, sizeof(int16_t) * static_cast<size_t>(count));
        voicedCount = count;
        return;
    }
    // Every shift of every entry sounds; the 64-byte array holds at most 63.
    int16_t voiced[kInversionSize];
    int voicedTotal = 0;
    int index = 0;
    int pos = 0;
    while (pos < kInversionSize && inversion[pos] != 0 && index < kInversionSize)
    {
        const int next = NextEntry(inversion, pos);
        if (next < 0)
            break;
        const unsigned char header = static_cast<unsigned char>(inversion[pos]);
        if (header == kLeftOut)
        {
            voicingWork[index++] = 0xFFFFFFFFu;
            pos = next;
            continue;
        }
        const int code = header >> 5;
        if (code >= 1 && code <= 4)
            index = code + 2;
        // The rendered slots end at 32; chord notes past them do not sound.
        if (index >= kMaxRenderedNotes)
            break;
        const int k = header & 0x1F;
        const int r = renderedNotes[index];
        const int s = k > 0 ? inversion[pos + 1] : 0;
        voicingWork[index] = (static_cast<uint32_t>(r + 12 * s) & 0xFFFFu) |
                             (static_cast<uint32_t>(index) << 16) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(s)) << 24);
        for (int i = 0; i < k && voicedTotal < kInversionSize; ++i)
            voiced[voicedTotal++] = static_cast<int16_t>(r + 12 * inversion[pos + 1 + i]);
        ++index;
        pos = next;
    }
    SortNotes(voiced, voicedTotal);
    // The count never claims more notes than were stored.
    voicedCount = voicedTotal > kMaxRenderedNotes ? kMaxRenderedNotes : voicedTotal;
    std::memcpy(voicedNotes, voiced, sizeof(int16_t) * static_cast<size_t>(voicedCount));
    SortWorkList(voicingWork, index);
}

void BasicChord::SetUniversalVoicing(PString text)
{
    voicingText = text;
    if (text.Length() == 0)
    {
        inversion[0] = 0;
        duplicatedNotes[0] = kDuplicatesEnd;
        return;
    }
    const PString part = InversionPartFor(text, noteCount);
    ConvertTextToInversionWithoutDuplicatedNotes(part.String(), inversion);
    GetDuplicatedNotesInInversion(part.String(), duplicatedNotes);
}

PString& BasicChord::GetUniversalVoicing()
{
    if (voicingText.Length() == 0 && inversion[0] != 0)
    {
        char text[kInversionTextMax + 1];
        ConvertInversionToText(inversion, text);
        voicingText = "Custom@";
        voicingText += text;
        if (voicingText.Length() > kInversionTextMax)
            voicingText = PString(voicingText.String(), kInversionTextMax);
    }
    return voicingText;
}

void BasicChord::SetTo(const BasicChord* other, bool keepVoicing)
{
    if (other == nullptr)
        return;
    // Taken first: other may be this chord.
    const PString text = keepVoicing ? voicingText : other->voicingText;
    if (other != this)
    {
        name = other->name;
        shortNames = other->shortNames;
        noteCount = other->noteCount;
        std::memcpy(notes, other->notes, sizeof(notes));
        absoluteNotes = other->absoluteNotes;
        root = other->root;
        bass = other->bass;
        rootAlteration = other->rootAlteration;
        bassAlteration = other->bassAlteration;
        degreeForm = other->degreeForm;
        renderedCount = other->renderedCount;
        std::memcpy(renderedNotes, other->renderedNotes, sizeof(renderedNotes));
        octave = other->octave;
        namingFlags = other->namingFlags;
        valid = other->valid;
        fingering = other->fingering;
    }
    savedOctave = kMagnetOff;
    SetUniversalVoicing(text);
    ComputeHarmony();
}
