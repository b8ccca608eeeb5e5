#pragma once
// Signature: a time signature as a two-byte value (beats per bar and the note
// value of a beat). Passed by value everywhere; any thread may use its own
// copy.
//
// Records store it as one little-endian 32-bit word: numerator in bits 0-7,
// denominator in bits 8-15, 0 in bits 16-23 and the format version 1 in the
// top byte, so 4/4 is 0x01000404. The structure tree marks a fragment that
// follows the host's signature as 0/255; that marker round-trips like any
// other value.
#include <cstdint>

class PBuffer;
class PString;

class Signature
{
public:
    constexpr Signature() = default;
    constexpr Signature(uint8_t num, uint8_t denom) : numerator(num), denominator(denom) {}

    bool operator==(const Signature& other) const
    {
        return numerator == other.numerator && denominator == other.denominator;
    }
    bool operator!=(const Signature& other) const { return !(*this == other); }

    // Numerator 1..16 and a denominator of 1, 2, 4, 8 or 16. Anything else
    // (the host marker included) shows as dashes.
    bool IsValid() const;

    // The stored word, as written by Flatten.
    uint32_t Word() const;

    void Flatten(PBuffer& buffer) const;
    // 0, or -1 for a word whose top byte is not 1 (a missing word reads as 0);
    // the signature is then unchanged.
    int Unflatten(PBuffer& buffer);

    PString AsString() const;          // "3/4", or "-/-"
    PString NumeratorString() const;   // "3", or "-"
    PString DenominatorString() const; // "4", or "-"
    // Position of the denominator in the 1, 2, 4, 8, 16, 32 menus; anything
    // unexpected (4 included) selects the quarter note, index 2.
    int DenominatorAsIndex() const;
    // Ticks of one beat (256 per quarter note); 0 for a denominator other
    // than 1, 2, 4, 8 or 16.
    int TicksPerBeat() const;
    // True at half a bar (the third beat of 4/4) for numerators 4 and 8 and
    // a valid denominator; false otherwise and for negative positions.
    bool IsOnBeat(int position) const;

    uint8_t numerator = 4;
    uint8_t denominator = 4;
};

static_assert(sizeof(Signature) == 2, "Signature is two bytes, numerator first");
