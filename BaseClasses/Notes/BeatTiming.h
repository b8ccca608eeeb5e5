#pragma once
// BeatTiming: a groove as moved beat positions inside one bar. For a time
// signature it keeps the tick at which each beat of the bar really begins,
// maps positions between the plain and the moved time axis with linear
// interpolation inside each beat, and is stored as the record 'Tmng'.
// A plain value; no lock.
#include "Signature.h"

#include <cstdint>

class PBuffer;

class BeatTiming
{
public:
    static constexpr int32_t kRecordTag = 0x546D6E67; // 'Tmng'
    static constexpr int16_t kRecordVersion = 1;
    static constexpr int kMaxBeats = 16;
    static constexpr int kEntryCount = kMaxBeats + 1;

    // 4/4 with every beat in place.
    BeatTiming();

    // A different signature resets the positions; an equal one changes
    // nothing.
    void SetSignature(Signature signature);
    Signature GetSignature() const { return m_signature; }
    void Reset();
    // Puts beat k (clamped into 0..15) back in place.
    void Reset(int k);
    // Displacement of beat k in ticks; 0 for a beat outside the table.
    int GetAdjustmentIn1024th(int k) const;

    int MapNormalToTransformed(int position) const;
    int MapTransformedToNormal(int position) const;

    void Flatten(PBuffer& buffer) const;
    // 0, or -1 (unchanged) for a foreign tag, version or signature, or
    // positions the remaining bytes do not hold.
    int Unflatten(PBuffer& buffer);

    // Ticks of one beat and of one bar: 1024 to the whole note for a
    // numerator of 1..16 and a denominator of 1, 2, 4, 8 or 16, else one
    // quarter note for both.
    static int BeatLengthOf(Signature signature);
    static int BarLengthOf(Signature signature);

    // Tick offsets from the bar start at which beats 0..16 begin; entries
    // 0..numerator are meaningful.
    int32_t positions[kEntryCount] = {};

private:
    // The numerator as the stored byte read signed.
    int Numerator() const { return static_cast<signed char>(m_signature.numerator); }
    bool IsBeatMoved(int k) const;

    Signature m_signature;
};
