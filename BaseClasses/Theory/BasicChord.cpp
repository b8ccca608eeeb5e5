// BasicChord: construction, copying, values, root and bass, the 'chrd' record
// and the conversion into degree form.
#include "BasicChord.h"

#include "PBuffer.h"
#include "PitchClass.h"
#include "Scale.h"

#include <cstring>

// The notation settings that belong to the chords; use_traditional_notation
// and use_utf8_for_sharp_flat are defined with Scale, which reads them too.
int chord_notation = 0;
int base_octave = -1;
int interval_naming_scheme = 0;
int use_slash_note_for_voicings = 1;
int chord_note_style = 1;
int chord_name_style = 32;
int chord_inversion_style = 35;

namespace
{

// Consonance of an interval, by semitones modulo 12.
constexpr float kHarmonyWeights[12] = {1.0f, 0.1f, 0.3f, 0.5f, 0.6f,  0.55f,
                                       0.2f, 0.85f, 0.25f, 0.5f, 0.2f, 0.1f};

// Cost of a note in the simplicity index, by its offset from the root.
constexpr int kSimplicityWeights[24] = {0,   80,  12,  2,   1,   13,  22,  1,
                                        9,   6,   4,   9,   0,   210, 200, 220,
                                        310, 300, 320, 510, 500, 520, 710, 720};

} // namespace

Triad TriadFromMask(TriadMask mask)
{
    for (int bit = 0; bit < 4; bit++)
    {
        if (mask & (1 << bit))
            return static_cast<Triad>(bit);
    }
    return kTriadNone;
}

PString TriadName(Triad triad)
{
    switch (triad)
    {
    case kTriadMinor:
        return PString("m");
    case kTriadDiminished:
        return PString("dim");
    case kTriadAugmented:
        return PString("aug");
    default:
        return PString();
    }
}

void BasicChord::ClearArrays()
{
    std::memset(inversion, 0, sizeof(inversion));
    std::memset(duplicatedNotes, 0, sizeof(duplicatedNotes));
    duplicatedNotes[0] = 127;
    std::memset(voicingWork, 0, sizeof(voicingWork));
    std::memset(storedInversion, 0, sizeof(storedInversion));
    std::memset(notes, 0, sizeof(notes));
    std::memset(renderedNotes, 0, sizeof(renderedNotes));
    std::memset(voicedNotes, 0, sizeof(voicedNotes));
    std::memset(nameBuffer, 0, sizeof(nameBuffer));
    std::memset(fingeringNotes, 0, sizeof(fingeringNotes));
    fingering.Reset();
}

BasicChord::BasicChord()
{
    ClearArrays();
}

BasicChord::BasicChord(const char* chordName, int count, short* noteList, signed char absolute,
                       short bassNote, int fromMidi)
{
    ClearArrays();
    if (chordName != nullptr && std::strcmp(chordName, "tmp") == 0)
        SetToCMajor();
    else if (chordName != nullptr)
        name = chordName;
    if (noteList != nullptr && count > 0)
    {
        // The note array holds 32; a longer list keeps its lowest 32 entries.
        noteCount = count > kMaxNotes ? kMaxNotes : count;
        for (int i = 0; i < noteCount; i++)
            notes[i] = noteList[i];
    }
    absoluteNotes = static_cast<uint8_t>(absolute);
    bass = bassNote;
    if (fromMidi != 0 && noteCount > 0)
    {
        const int first = notes[0];
        octave = first / 12;
        root = static_cast<int16_t>(first % 12);
        for (int i = 0; i < noteCount; i++)
            notes[i] = static_cast<int16_t>(notes[i] - first);
    }
    fingering.Reset();
    ComputeHarmony();
}

BasicChord::BasicChord(const BasicChord& other)
{
    ClearArrays();
    name = other.name;
    shortNames = other.shortNames;
    noteCount = other.noteCount;
    std::memcpy(notes, other.notes, sizeof(notes));
    absoluteNotes = other.absoluteNotes;
    kind = other.kind;
    bass = other.bass;
    std::memcpy(inversion, other.inversion, sizeof(inversion));
    voicingText = other.voicingText;
    std::memcpy(duplicatedNotes, other.duplicatedNotes, sizeof(duplicatedNotes));
    root = other.root;
    rootAlteration = other.rootAlteration;
    bassAlteration = other.bassAlteration;
    degreeForm = other.degreeForm;
    renderedCount = other.renderedCount;
    std::memcpy(renderedNotes, other.renderedNotes, sizeof(renderedNotes));
    voicedCount = other.voicedCount;
    std::memcpy(voicedNotes, other.voicedNotes, sizeof(voicedNotes));
    octave = other.octave;
    namingFlags = other.namingFlags;
    savedOctave = other.savedOctave;
    std::memcpy(storedInversion, other.storedInversion, sizeof(storedInversion));
    position = other.position;
    length = other.length;
    fingering = other.fingering;
    ComputeHarmony();
}

BasicChord& BasicChord::operator=(const BasicChord& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    shortNames = other.shortNames;
    root = other.root;
    bass = other.bass;
    rootAlteration = other.rootAlteration;
    bassAlteration = other.bassAlteration;
    degreeForm = other.degreeForm;
    valid = other.valid;
    absoluteNotes = other.absoluteNotes;
    kind = other.kind;
    octave = other.octave;
    position = other.position;
    length = other.length;
    harmony = other.harmony;
    std::memcpy(inversion, other.inversion, sizeof(inversion));
    std::memcpy(duplicatedNotes, other.duplicatedNotes, sizeof(duplicatedNotes));
    std::memcpy(voicingWork, other.voicingWork, sizeof(voicingWork));
    voicingText = other.voicingText;
    savedVoicingText = other.savedVoicingText;
    savedOctave = other.savedOctave;
    std::memcpy(storedInversion, other.storedInversion, sizeof(storedInversion));
    noteCount = other.noteCount;
    std::memcpy(notes, other.notes, sizeof(notes));
    renderedCount = other.renderedCount;
    std::memcpy(renderedNotes, other.renderedNotes, sizeof(renderedNotes));
    voicedCount = other.voicedCount;
    std::memcpy(voicedNotes, other.voicedNotes, sizeof(voicedNotes));
    namingFlags = other.namingFlags;
    std::memcpy(nameBuffer, other.nameBuffer, sizeof(nameBuffer));
    fingering = other.fingering;
    fingeringNoteCount = other.fingeringNoteCount;
    std::memcpy(fingeringNotes, other.fingeringNotes, sizeof(fingeringNotes));
    return *this;
}

void BasicChord::Reset()
{
    name = "";
    shortNames = "";
    voicingText = "";
    savedVoicingText = "";
    noteCount = 0;
    bass = -1;
    absoluteNotes = 0;
    kind = 0;
    harmony = 0.0f;
    inversion[0] = 0;
    // Unlike the empty chord, a reset leaves 0 (not the end mark 127) here.
    duplicatedNotes[0] = 0;
    voicingWork[0] = 0;
    savedOctave = kMagnetOff;
    storedInversion[0] = 0;
    root = 0;
    octave = -1;
    renderedCount = 0;
    voicedCount = 0;
    namingFlags = 0;
    nameBuffer[0] = 0;
    position = 0;
    length = 0;
    rootAlteration = 0;
    bassAlteration = 0;
    degreeForm = 0;
    valid = 1;
    fingering.Reset();
}

void BasicChord::SetToCMajor()
{
    Reset();
    name = "Major";
    shortNames = ",M,Maj";
    noteCount = 3;
    notes[0] = 0;
    notes[1] = 4;
    notes[2] = 7;
}

void BasicChord::SetTo(short rootNote, bool minor)
{
    SetToCMajor();
    root = rootNote;
    if (minor)
    {
        name = "Minor";
        shortNames = "m";
        notes[1] = 3;
    }
}

void BasicChord::SetToC13Major()
{
    SetToCMajor();
    name = "13th";
    shortNames = "13";
    static constexpr int16_t kNotes[7] = {0, 4, 7, 10, 14, 17, 21};
    noteCount = 7;
    std::memcpy(notes, kNotes, sizeof(kNotes));
}

void BasicChord::SetTo(const char* chordName, short n1, short n2, short n3, short n4, short n5,
                       short n6, short n7)
{
    name = chordName;
    const short values[7] = {n1, n2, n3, n4, n5, n6, n7};
    noteCount = 0;
    for (short v : values)
    {
        if (v != 255)
            notes[noteCount++] = v;
    }
    absoluteNotes = 0;
    fingering.Reset();
    ComputeHarmony();
}

bool BasicChord::IsValid() const
{
    return name.Length() > 0 && noteCount != 0 && valid != 0;
}

bool BasicChord::IsValidContents() const
{
    return name.Length() > 0 && noteCount != 0;
}

void BasicChord::ComputeHarmony()
{
    // Single precision in pair order, so stored values repeat bit for bit.
    // Fewer than two notes give 0 / 0, not a number, as callers expect.
    float sum = 0.0f;
    int pairs = 0;
    for (int i = 0; i < noteCount; i++)
    {
        for (int j = i + 1; j < noteCount; j++)
        {
            int interval = notes[j] - notes[i];
            if (interval < 0)
                interval = -interval;
            sum += kHarmonyWeights[interval % 12];
            pairs++;
        }
    }
    harmony = sum / static_cast<float>(pairs);
}

int BasicChord::ComputeSimplicityIndex() const
{
    if (noteCount == 0)
        return 0;
    if (noteCount == 2 && notes[0] == 0 && notes[1] == 7)
        return 4;
    int sum = 0;
    for (int i = 0; i < noteCount; i++)
    {
        const int offset = notes[i];
        sum += (offset >= 0 && offset < 24) ? kSimplicityWeights[offset] : 1000;
    }
    return sum;
}

Triad BasicChord::GetTriad() const
{
    if (noteCount < 3)
        return kTriadNone;
    const int d1 = notes[1] - notes[0];
    const int d2 = notes[2] - notes[0];
    if (d1 == 4 && d2 == 7)
        return kTriadMajor;
    if (d1 == 3 && d2 == 7)
        return kTriadMinor;
    if (d1 == 3 && d2 == 6)
        return kTriadDiminished;
    if (d1 == 4 && d2 == 8)
        return kTriadAugmented;
    return kTriadNone;
}

bool BasicChord::IsMajor() const
{
    return noteCount == 3 && notes[1] - notes[0] == 4 && notes[2] - notes[0] == 7;
}

void BasicChord::MakeMinorTriad()
{
    if (noteCount < 2)
        return;
    const int d1 = notes[1] - notes[0];
    if (d1 >= 2 && d1 <= 5)
        notes[1] = static_cast<int16_t>(notes[0] + 3);
}

void BasicChord::MakeMajorTriad()
{
    if (noteCount < 2)
        return;
    const int d1 = notes[1] - notes[0];
    if (d1 >= 2 && d1 <= 5)
        notes[1] = static_cast<int16_t>(notes[0] + 4);
}

int BasicChord::GetMask() const
{
    int mask = 0;
    for (int i = 0; i < noteCount; i++)
        mask |= 1 << (11 - PitchClass(root + notes[i]));
    return mask;
}

uint32_t BasicChord::GetChordNotesMask() const
{
    uint32_t mask = 0;
    for (int i = 0; i < noteCount; i++)
        mask |= 1u << (notes[i] & 31);
    return mask;
}

void BasicChord::SetBaseNote(short note)
{
    root = note;
    if (note >= 12)
        root = static_cast<int16_t>(note % 12);
    if (note > 23)
        octave = note / 12;
}

void BasicChord::TransposeBaseNote(int semitones)
{
    if (noteCount == 0 || degreeForm)
        return;
    if (octave < 0)
    {
        root = static_cast<int16_t>(PitchClass(root + semitones + 120));
        return;
    }
    int r = root + semitones;
    if (r < 0)
    {
        r += 12;
        octave--;
    }
    else if (r > 11)
    {
        r -= 12;
        if (octave < INT32_MAX)
            octave++;
    }
    root = static_cast<int16_t>(r);
}

void BasicChord::TransposeBassNote(int semitones)
{
    if (noteCount == 0 || degreeForm || bass < 0)
        return;
    bass = static_cast<int16_t>(PitchClass(bass + semitones + 120));
}

short BasicChord::GetBaseNote() const
{
    return noteCount == 0 ? 0 : root;
}

void BasicChord::SetBassNote(short note)
{
    bass = note < 0 ? -1 : static_cast<int16_t>(note % 12);
}

short BasicChord::BassNoteRelative() const
{
    return bass >= 0 ? static_cast<short>(bass % 12) : root;
}

void BasicChord::MakeAbsolute()
{
    if (octave < 0 && !absoluteNotes)
        octave = 5;
}

void BasicChord::MakeRelative()
{
    octave = -1;
}

bool BasicChord::IsAbsolute() const
{
    return octave >= 0 || absoluteNotes;
}

void BasicChord::SetOctaveOffset(int newOctave)
{
    octave = newOctave;
}

// Record 'chrd'. Texts end with a NUL; integers are little-endian.

namespace
{

// The bytes of an inversion array as the record stores them: the array up to
// and including its end byte, never more than the array holds. An array
// without an end byte is stored cut to 64 bytes with its last byte made the
// end, so that no reader meets bytes from beyond it.
int InversionRecordLength(const signed char* inversion, signed char* out)
{
    int n = BasicChord::GetInversionSize(inversion);
    if (n < 1)
        n = 1;
    if (n > BasicChord::kInversionSize)
        n = BasicChord::kInversionSize;
    std::memcpy(out, inversion, static_cast<size_t>(n));
    if (n == BasicChord::kInversionSize && inversion[n - 1] != 0)
        out[n - 1] = 0;
    if (n == 1)
        out[0] = 0;
    return n;
}

// Reads an inversion block (length, then bytes) into target. -1 for a length
// that is negative or runs past the end of the record; a length outside
// 1..64 skips the block and leaves the array empty.
int ReadInversionBlock(PBuffer& buffer, signed char* target)
{
    target[0] = 0;
    if (buffer.Cursor() >= buffer.Capacity())
        return 0;
    int32_t n = 0;
    buffer -= n;
    if (n < 0 || n > buffer.Capacity() - buffer.Cursor())
        return -1;
    if (n >= 1 && n <= BasicChord::kInversionSize)
        std::memcpy(target, buffer.Data() + buffer.Cursor(), static_cast<size_t>(n));
    buffer.SetCursor(buffer.Cursor() + n);
    return 0;
}

} // namespace

int BasicChord::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    PBuffer& b = *buffer;
    b += kRecordTag;
    b += kRecordVersion;
    b += name;
    b += shortNames;
    b += absoluteNotes;
    b += static_cast<uint8_t>(degreeForm ? 1 : 0);
    b += bass;
    b += root;
    b += rootAlteration;
    b += bassAlteration;
    b += octave;
    b += position;
    b += length;
    b += static_cast<uint8_t>(valid ? 1 : 0);
    b += static_cast<uint8_t>(0);
    b += voicingText;
    const int32_t count = noteCount < 0 ? 0 : (noteCount > kMaxNotes ? kMaxNotes : noteCount);
    b += count;
    for (int i = 0; i < count; i++)
        b += notes[i];
    signed char bytes[kInversionSize];
    int32_t n = InversionRecordLength(inversion, bytes);
    b += n;
    for (int i = 0; i < n; i++)
        b += bytes[i];
    b += savedOctave;
    n = InversionRecordLength(storedInversion, bytes);
    b += n;
    for (int i = 0; i < n; i++)
        b += bytes[i];
    b += static_cast<int16_t>(1);
    fingering.Flatten(b);
    return 0;
}

int BasicChord::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    PBuffer& b = *buffer;
    if (b.Cursor() >= b.Capacity())
        return -1;
    int32_t tag = 0;
    b -= tag;
    if (tag != kRecordTag)
        return -1;
    if (b.Cursor() >= b.Capacity())
        return -1;
    uint8_t version = 0;
    b -= version;
    if (version != kRecordVersion)
        return -1;

    // Read into a copy, so that a record we cannot trust leaves this chord
    // as it was. Fields the record lacks keep this chord's values.
    BasicChord c;
    c = *this;
    b.GetString(c.name);
    b.GetString(c.shortNames);
    // A record cut short reads its missing scalars as 0 (PBuffer yields 0
    // for a value that does not lie wholly inside the buffer).
    b -= c.absoluteNotes;
    b -= c.degreeForm;
    b -= c.bass;
    b -= c.root;
    b -= c.rootAlteration;
    b -= c.bassAlteration;
    b -= c.octave;
    // Every chord pitch is a 16-bit note: an octave beyond what one can hold
    // is no chord we wrote.
    if (c.octave > kMaxChordOctave)
        return -1;
    b -= c.position;
    b -= c.length;
    b -= c.valid;
    if (b.Cursor() < b.Capacity())
        b.SetCursor(b.Cursor() + 1);
    PString voicing;
    b.GetString(voicing);

    int32_t count = 0;
    b -= count;
    // Two bytes per note must remain; more than 32 notes are read up to the
    // array's size and the rest skipped.
    if (count < 0 || count > (b.Capacity() - b.Cursor()) / 2)
        return -1;
    c.noteCount = count > kMaxNotes ? kMaxNotes : count;
    for (int i = 0; i < count; i++)
    {
        int16_t note = 0;
        b -= note;
        if (i < kMaxNotes)
            c.notes[i] = note;
    }
    // The voicing text is applied once the notes are known: the doubled-note
    // list it yields depends on the chord's note count, which must be the
    // stored chord's and not the one this object had before.
    c.SetUniversalVoicing(voicing);

    if (ReadInversionBlock(b, c.inversion) < 0)
        return -1;
    c.savedOctave = 0;
    b -= c.savedOctave;
    // The saved octave becomes the octave again when the magnet is let go.
    if (c.savedOctave > kMaxChordOctave)
        return -1;
    if (ReadInversionBlock(b, c.storedInversion) < 0)
        return -1;
    if (b.Cursor() < b.Capacity())
    {
        int16_t flags = 0;
        b -= flags;
        if ((flags & 1) && c.fingering.Unflatten(b) < 0)
            return -1;
    }
    *this = c;
    return 0;
}

// Degree form on a scale.

bool BasicChord::ConvertToScaleRelativeMode(Scale* scale, bool adjust)
{
    namingFlags = 0;
    if (degreeForm)
        return true;
    if (scale == nullptr)
    {
        namingFlags = 1;
        return false;
    }
    signed char rootAcc = 0;
    const int d = scale->GetDegreeOf(root, &rootAcc);
    if (d < 0)
    {
        namingFlags = 1;
        return false;
    }
    signed char bassAcc = 0;
    int bassDegree = -1;
    if (bass >= 0)
        bassDegree = scale->GetDegreeOf(bass, &bassAcc);
    const int oldRoot = root;
    root = static_cast<int16_t>(d);
    rootAlteration = rootAcc;
    bass = static_cast<int16_t>(bass >= 0 ? bassDegree : -1);
    bassAlteration = bass >= 0 ? bassAcc : 0;
    degreeForm = 1;
    if (adjust && oldRoot < scale->BaseNote())
        octave = octave < 0 ? 4 : octave - 1;
    if (scale->IncludesChord(this))
        return true;
    namingFlags = 1;
    return false;
}
