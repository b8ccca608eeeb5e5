#pragma once
// guitar_note and guitar_fingering: one way to play a chord on a guitar, as
// every chord value carries it and stores it in its 'gfng' record. Plain
// values, copied byte for byte; no locks.
#include <cstdint>

#include "PString.h"
#include "TArray.h"

class PBuffer;

// Result code of the fingering searches: -2, -1, 0 and 1 are plain codes,
// any other value is a set of bits (1 transposed, 2/4/8/16 why).
typedef signed char guitar_error_t;

// The message of a result code; empty for 0 and for bit sets without a line.
PString GetGuitarErrorString(guitar_error_t code);

// One position on the neck, four bytes stored as one 32-bit word.
struct guitar_note
{
    signed char string = -1;   // string index, -1 when none
    signed char fret = -1;     // 0 open, -1 not played
    signed char reserved = -1; // right-hand finger 0..4, -1 none
    signed char note = 0;      // requested pitch class (chords) or MIDI note (phrases)

    // "[1:3 chd:7 note:48]"; the sounding note comes from global_guitar_setup.
    PString Dump() const;
};
static_assert(sizeof(guitar_note) == 4, "guitar_note is a 4-byte record");

struct guitar_fingering
{
    static constexpr int kMaxPositions = 12;
    static constexpr int32_t kTag = 0x67666E67; // 'gfng'
    static constexpr uint8_t kVersion = 1;

    guitar_note positions[kMaxPositions];
    signed char count = 0;   // meaningful positions, 0..12
    signed char fingers = 0; // fingers the fingering needs
    signed char status = 0;  // guitar_error_t of the search that found it; not stored

    // The first six positions become -1 in all four bytes; count, fingers
    // and status 0. Positions 7 to 12 are left as they are.
    void Reset();
    bool IsEmpty() const { return count == 0; }

    // Smallest fret of 0 or more, 100 when none sounds.
    int LowestFret() const;
    // Largest fret of 0 or more, -1 when none sounds.
    int HighestFret() const;
    // Positions with a fret of 0 or more.
    int ActiveStrings() const;
    bool HasNote(int string, int fret) const;
    // Changes the fret of the string's position, or inserts {string, fret,
    // -1, 0} in string order. A thirteenth string does not fit and is dropped.
    void SetNote(int string, int fret);
    // Chord-diagram text: "X 3 2 O 1 O "; "X X X X X X" when empty.
    PString GetLabel(bool unused = false) const;
    PString DumpShort() const;
    PString Dump() const;

    // Appends the 'gfng' record (11 + 4 n bytes) at the buffer's cursor.
    void Flatten(PBuffer& buffer) const;
    // Reads a 'gfng' record at the cursor: 0, or -1 for a wrong tag, a
    // wrong version or an untrustworthy count (the fingering is then
    // unchanged). Missing trailing bytes read as 0.
    int Unflatten(PBuffer& buffer);

    // Same count and the same string and fret at every counted position.
    bool SamePositions(const guitar_fingering& other) const;

    // Lower is easier: 6 - played strings + stretch in frets + fingers, on
    // the stored frets. The 6 holds for every string count.
    float CalculateScore() const;
};
static_assert(sizeof(guitar_fingering) == 51, "guitar_fingering is copied as plain bytes");

// Fingering lists drop repeats by their positions (SamePositions), keeping
// first occurrences in order, through a hash of the positions: the found lists
// of the chord search run to a million entries.
template <>
int TArray<guitar_fingering>::RemoveDuplicateItems();
