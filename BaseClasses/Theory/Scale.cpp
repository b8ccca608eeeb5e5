/*
 * Creates, copies, compares and serialises scales and supplies the fixed text tables for modes,
 * note names, intervals and numerals. Constructors that take arguments, assignment, the setters
 * and the record reader first put name, root and notes in place and then call PrepareMapping,
 * which derives the degree map from them; the map itself is neither copied nor stored. Code that
 * writes those public fields directly has to make that call itself. Flatten and UnflattenBinary
 * handle the same fields in the same order, so a change to one needs the matching change in the
 * other.
 */
#include "Scale.h"

#include "BasicChord.h"
#include "PBuffer.h"
#include "ScaleDB.h"

#include <algorithm>
#include <cstdio>

int use_traditional_notation = 0;
int use_utf8_for_sharp_flat = 1;
const short major_scale_degrees[7] = {0, 2, 4, 5, 7, 9, 11};

namespace
{
const short kMajorNotes[7] = {0, 2, 4, 5, 7, 9, 11};
const short kMinorNotes[7] = {0, 2, 3, 5, 7, 8, 10};
const short kChromaticNotes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The count fields are public and records can hold any number, so this keeps loops and copies
// inside the twelve-entry arrays: 15 becomes 12 and -3 becomes 0.
int ClampCount(int count)
{
    return std::clamp(count, 0, Scale::kMaxNotes);
}

// The tables live for the process; their texts are literals.
TArray<const char*> MakeTable(std::initializer_list<const char*> items)
{
    return TArray<const char*>(items.begin(), static_cast<int>(items.size()));
}

// Reads the 'scal' record's fields. A field that does not lie wholly before
// the end of the data reads as 0 and ends the record: every later field then
// takes its default as well.
class RecordReader
{
public:
    explicit RecordReader(PBuffer& buffer) : m_buffer(buffer) {}

    bool Available() const { return !m_ended && m_buffer.Cursor() < m_buffer.Capacity(); }

    template <class T> T Read()
    {
        T value = 0;
        // With three bytes left, a 32-bit read returns 0 and sets m_ended, and a 16-bit read after
        // it gets 0 too although two bytes would fit. This keeps later fields from being read out
        // of step.
        if (!Available() || m_buffer.Capacity() - m_buffer.Cursor() < static_cast<int>(sizeof(T)))
        {
            m_ended = true;
            return 0;
        }
        m_buffer -= value;
        return value;
    }

    // Reads count 16-bit values and keeps the first twelve; values beyond
    // the array are consumed so that what follows the record stays in step.
    void ReadNotes(int count, short* out)
    {
        for (int i = 0; i < count; i++)
        {
            // Stops a huge stored count from looping on after the data has run out; a negative
            // count never enters the loop.
            if (!Available())
                break;
            const short value = Read<short>();
            if (i < Scale::kMaxNotes)
                out[i] = value;
        }
    }

private:
    PBuffer& m_buffer;
    bool m_ended = false;
};
} // namespace

// ---- Construction ----

Scale::Scale() = default;

Scale::Scale(const char* text, int count, const short* offsets)
{
    // A null text leaves the name empty; it then matches none of the fixed names, and the caller's
    // offsets are used.
    if (text != nullptr)
        name = text;
    if (name == "Major")
        SetNotes(7, kMajorNotes);
    else if (name == "Minor")
        SetNotes(7, kMinorNotes);
    else if (name == "Chromatic" || name == "tmp")
        SetNotes(12, kChromaticNotes);
    else
        SetNotes(count, offsets);
    PrepareMapping();
}

Scale::Scale(int modeIndex)
{
    const TArray<const char*>& modes = Modes();
    // An index outside the table is moved to its nearest end: -4 gives Major and 99 gives Locrian.
    const char* modeName = modes.ItemAt(std::clamp(modeIndex, 0, modes.CountItems() - 1));
    const Scale* found =
        scale_database != nullptr ? scale_database->FindScale(modeName, false) : nullptr;
    // A found record is taken whole, its root included; only the fallback below needs the mapping
    // call at the end, as the assignment has already made one.
    if (found != nullptr)
    {
        *this = *found;
    }
    else
    {
        name = "Major";
        SetNotes(7, kMajorNotes);
    }
    PrepareMapping();
}

Scale::Scale(const Scale& other)
{
    CopyFrom(other);
    PrepareMapping();
}

Scale& Scale::operator=(const Scale& other)
{
    // CopyFrom must not run on the scale itself, because std::copy does not allow the target to
    // start inside the source range.
    if (this == &other)
        return *this;
    CopyFrom(other);
    valid = other.valid;
    PrepareMapping();
    return *this;
}

Scale::~Scale() = default;

// Leaves the degree map and mappedTraditional alone, so each caller has to run PrepareMapping
// afterwards.
void Scale::CopyFrom(const Scale& other)
{
    name = other.name;
    noteCount = ClampCount(other.noteCount);
    std::copy(other.notes, other.notes + noteCount, notes);
    baseNote = other.baseNote;
    position = other.position;
    length = other.length;
    nameAccordingToCount = ClampCount(other.nameAccordingToCount);
    if (nameAccordingToCount > 0)
        std::copy(other.nameAccordingTo, other.nameAccordingTo + kMaxNotes, nameAccordingTo);
    noChordBaseCount = ClampCount(other.noChordBaseCount);
    if (noChordBaseCount > 0)
        std::copy(other.noChordBase, other.noChordBase + kMaxNotes, noChordBase);
    // Only automatic scales carry a chord; a plain copy stays free of the heap.
    if (other.autoChord == nullptr)
        autoChord.reset();
    else if (autoChord != nullptr)
        *autoChord = *other.autoChord;
    else
    {
        // If this allocation fails, autoChord stays null and HasValidAutoChord reports false,
        // while the rest of the copy stands.
        autoChord.reset(new (std::nothrow) BasicChord());
        if (autoChord != nullptr)
            *autoChord = *other.autoChord;
    }
}

// With null offsets the count still changes but the array does not: a newly built scale then has
// that many offsets of 0.
void Scale::SetNotes(int count, const short* offsets)
{
    noteCount = ClampCount(count);
    if (offsets != nullptr)
        std::copy(offsets, offsets + noteCount, notes);
}

void Scale::InvalidateAutoChord()
{
    if (autoChord != nullptr)
        autoChord->valid = 0;
}

bool Scale::HasValidAutoChord() const
{
    return autoChord != nullptr && autoChord->valid != 0;
}

void Scale::SetToCMajor()
{
    name = "Major";
    baseNote = 0;
    SetNotes(7, kMajorNotes);
    valid = true;
    position = 0;
    length = 0;
    // Drops a naming table left by an earlier scale, which PrepareMapping would otherwise prefer
    // to the new notes.
    nameAccordingToCount = 0;
    PrepareMapping();
}

void Scale::SetTo(short root, bool minor)
{
    name = minor ? "Minor" : "Major";
    SetNotes(7, minor ? kMinorNotes : kMajorNotes);
    valid = true;
    position = 0;
    length = 0;
    // Truncating remainder on purpose: a negative root stays negative.
    baseNote = static_cast<short>(root % 12);
    nameAccordingToCount = 0;
    PrepareMapping();
}

void Scale::SetBaseNote(short note)
{
    // The remainder truncates: 14 becomes 2, but -1 stays -1. The map is indexed by absolute pitch
    // class, so moving the root makes the old one stale.
    baseNote = static_cast<short>(note % 12);
    PrepareMapping();
}

void Scale::SetUseTraditionalNotation(int value)
{
    // The value only decides whether a rebuild is needed; PrepareMapping itself follows
    // use_traditional_notation, so that global has to be set before this call.
    if (value == mappedTraditional)
        return;
    PrepareMapping();
}

// ---- Queries ----

bool Scale::IsValid() const
{
    return name.Length() > 0 && noteCount != 0 && valid;
}

bool Scale::IsValidContents() const
{
    return name.Length() > 0 && noteCount != 0;
}

bool Scale::SameAs(const Scale* other) const
{
    if (other == nullptr)
        return false;
    auto isEmpty = [](const Scale& s)
    { return s.name.Length() == 0 || s.noteCount == 0 || !s.valid; };
    if (isEmpty(*this) && isEmpty(*other))
        return true;
    // Roots are compared as stored, so -1 and 11 count as different; position, length and the
    // naming table play no part.
    if (baseNote != other->baseNote || noteCount != other->noteCount || name != other->name)
        return false;
    return std::equal(notes, notes + ClampCount(noteCount), other->notes);
}

int Scale::GetMask() const
{
    int mask = 0;
    for (int i = 0; i < ClampCount(noteCount); i++)
    {
        // A pitch class made negative by a negative root matches nothing.
        const int pc = (baseNote + notes[i]) % 12;
        // C sets 0x800 and B sets 0x001, so C major, with pitch classes 0, 2, 4, 5, 7, 9 and 11,
        // gives 0xAD5. A pitch class that occurs twice sets its bit once.
        if (pc >= 0)
            mask |= 0x800 >> pc;
    }
    return mask;
}

PString Scale::Dump() const
{
    PString text = PStringF("%s root=%d notes=", name.String(), baseNote);
    for (int i = 0; i < ClampCount(noteCount); i++)
        text += PStringF(i == 0 ? "%d" : ",%d", notes[i]);
    if (!valid)
        text += " invalid";
    return text;
}

// ---- Name tables ----

const TArray<const char*>& Scale::Modes()
{
    // The order is part of the interface: Scale(int) indexes this table, and the two tables below
    // list the same modes in the same places.
    static const TArray<const char*> table =
        MakeTable({"Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor", "Locrian"});
    return table;
}

const TArray<const char*>& Scale::ModesWithMajorMinor()
{
    static const TArray<const char*> table = MakeTable(
        {"Major/Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor/Aeolian", "Locrian"});
    return table;
}

const TArray<const char*>& Scale::ModesWithoutMajorMinor()
{
    static const TArray<const char*> table =
        MakeTable({"Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian"});
    return table;
}

const TArray<const char*>& Scale::NotesWithSharp()
{
    static const TArray<const char*> table =
        MakeTable({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"});
    return table;
}

const TArray<const char*>& Scale::NotesWithFlat()
{
    static const TArray<const char*> table =
        MakeTable({"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"});
    return table;
}

const TArray<const char*>& Scale::NotesWithSharpAndFlat()
{
    static const TArray<const char*> table =
        MakeTable({"C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B"});
    return table;
}

const TArray<const char*>& Scale::NotesWithSharpUTF8()
{
    static const TArray<const char*> table = MakeTable(
        {"C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"});
    return table;
}

const TArray<const char*>& Scale::NotesWithFlatUTF8()
{
    static const TArray<const char*> table = MakeTable(
        {"C", "D\u266D", "D", "E\u266D", "E", "F", "G\u266D", "G", "A\u266D", "A", "B\u266D", "B"});
    return table;
}

const TArray<const char*>& Scale::NotesWithSharpAndFlatUTF8()
{
    static const TArray<const char*> table =
        MakeTable({"C", "C\u266F/D\u266D", "D", "D\u266F/E\u266D", "E", "F", "F\u266F/G\u266D", "G",
                   "G\u266F/A\u266D", "A", "A\u266F/B\u266D", "B"});
    return table;
}

const TArray<const char*>& Scale::NoteOffsets()
{
    // The index is the distance from the root in semitones, from 0 to 22: 10 gives b7, 12 gives 8
    // and 22 gives #13.
    static const TArray<const char*> table =
        MakeTable({"Root", "b2", "2", "b3", "3",   "4",  "b5",  "5",  "#5",  "6",  "b7", "7",
                   "8",    "b9", "9", "#9", "b11", "11", "#11", "12", "b13", "13", "#13"});
    return table;
}

const TArray<const char*>& Scale::NoteOffsetsUTF8()
{
    static const TArray<const char*> table = MakeTable(
        {"Root",     "\u266D2", "2",        "\u266D3", "3",        "4",       "\u266D5", "5",
         "\u266F5",  "6",       "\u266D7",  "7",       "8",        "\u266D9", "9",       "\u266F9",
         "\u266D11", "11",      "\u266F11", "12",      "\u266D13", "13",      "\u266F13"});
    return table;
}

const TArray<const char*>& Scale::NoteOffsetsScales()
{
    // Differs from NoteOffsets at index 8 alone, where the sixth degree is lowered (b6) instead of
    // the fifth raised (#5).
    static const TArray<const char*> table =
        MakeTable({"Root", "b2", "2", "b3", "3",   "4",  "b5",  "5",  "b6",  "6",  "b7", "7",
                   "8",    "b9", "9", "#9", "b11", "11", "#11", "12", "b13", "13", "#13"});
    return table;
}

const TArray<const char*>& Scale::NoteOffsetsScalesUTF8()
{
    static const TArray<const char*> table = MakeTable(
        {"Root",     "\u266D2", "2",        "\u266D3", "3",        "4",       "\u266D5", "5",
         "\u266D6",  "6",       "\u266D7",  "7",       "8",        "\u266D9", "9",       "\u266F9",
         "\u266D11", "11",      "\u266F11", "12",      "\u266D13", "13",      "\u266F13"});
    return table;
}

const TArray<const char*>& Scale::RomanNumbers()
{
    static const TArray<const char*> table =
        MakeTable({"I",    "II",    "III", "IV",  "V",    "VI",   "VII",   "VIII",
                   "IX",   "X",     "XI",  "XII", "XIII", "XIV",  "XV",    "XVI",
                   "XVII", "XVIII", "XIX", "XX",  "XXI",  "XXII", "XXIII", "XXIV"});
    return table;
}

const TArray<const char*>& Scale::RomanNumbersUTF8()
{
    // Unicode has single characters for the numerals one to twelve; from XIII on the entries are
    // plain letters, as in RomanNumbers.
    static const TArray<const char*> table =
        MakeTable({"\u2160", "\u2161", "\u2162", "\u2163", "\u2164", "\u2165", "\u2166", "\u2167",
                   "\u2168", "\u2169", "\u216A", "\u216B", "XIII",   "XIV",    "XV",     "XVI",
                   "XVII",   "XVIII",  "XIX",    "XX",     "XXI",    "XXII",   "XXIII",  "XXIV"});
    return table;
}

// ---- The 'scal' record ----

int Scale::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    Flatten(*buffer);
    return 0;
}

void Scale::Flatten(PBuffer& buffer) const
{
    // Clamped once, so that the written count and the number of values after it agree even if the
    // field is out of range.
    const int count = ClampCount(noteCount);
    const int naming = ClampCount(nameAccordingToCount);
    // The record is tag, version, name, valid byte, root, note count, notes, flags, naming count
    // and naming notes. The automatic chord, noChordBase, position and length are not stored.
    buffer += static_cast<int32_t>(kRecordTag);
    buffer += static_cast<unsigned char>(kRecordVersion);
    buffer += name;
    buffer += static_cast<unsigned char>(valid ? 1 : 0);
    buffer += static_cast<short>(baseNote);
    buffer += static_cast<int32_t>(count);
    for (int i = 0; i < count; i++)
        buffer += static_cast<short>(notes[i]);
    // Bit 0 of the flags word: a naming block follows.
    buffer += static_cast<short>(1);
    buffer += static_cast<int32_t>(naming);
    for (int i = 0; i < naming; i++)
        buffer += static_cast<short>(nameAccordingTo[i]);
}

PBuffer Scale::Flatten() const
{
    PBuffer buffer;
    Flatten(buffer);
    return buffer;
}

int Scale::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    RecordReader reader(*buffer);
    if (!reader.Available())
        return -1;
    // These checks run before any field is assigned, which keeps the scale unchanged on refusal;
    // the buffer's cursor, though, has moved past what was read.
    if (reader.Read<int32_t>() != kRecordTag || !reader.Available())
        return -1;
    if (reader.Read<unsigned char>() != kRecordVersion)
        return -1;

    // From here on the record is accepted; a missing tail reads as defaults.
    PString readName;
    if (reader.Available())
        *buffer -= readName;
    const bool readValid = reader.Read<unsigned char>() != 0;
    const short readBase = reader.Read<short>();
    // Counts are kept within the twelve slots; a negative count reads none.
    const int32_t storedCount = reader.Read<int32_t>();
    // Starts as zeros and is copied whole below, which clears notes of the previous scale. A
    // record that ends among its notes keeps its stored count, with 0 for each missing note.
    short readNotes[kMaxNotes] = {};
    reader.ReadNotes(storedCount, readNotes);
    int32_t storedNaming = 0;
    short readNaming[kMaxNotes] = {};
    if (reader.Available() && (reader.Read<short>() & 1) != 0)
    {
        storedNaming = reader.Read<int32_t>();
        reader.ReadNotes(storedNaming, readNaming);
    }

    name = readName;
    valid = readValid;
    baseNote = readBase;
    noteCount = ClampCount(storedCount);
    std::copy(readNotes, readNotes + kMaxNotes, notes);
    nameAccordingToCount = ClampCount(storedNaming);
    if (nameAccordingToCount > 0)
        std::copy(readNaming, readNaming + kMaxNotes, nameAccordingTo);
    PrepareMapping();
    return 0;
}

int Scale::Unflatten(PBuffer& buffer)
{
    return UnflattenBinary(&buffer);
}
