/*
 * Converts a time signature to and from its stored word, to display text and to tick positions.
 * Loading checks only the format version, so values outside the musical range can be held; the
 * text methods ask IsValid and show dashes for them, while the timing methods test the denominator
 * themselves.
 */
#include "Signature.h"

#include "PBuffer.h"
#include "PString.h"

namespace
{

constexpr uint32_t kFormatVersion = 1;

} // namespace

bool Signature::IsValid() const
{
    if (numerator < 1 || numerator > 16)
        return false;
    switch (denominator)
    {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return true;
    default:
        return false;
    }
}

uint32_t Signature::Word() const
{
    return (kFormatVersion << 24) | (static_cast<uint32_t>(denominator) << 8) | numerator;
}

void Signature::Flatten(PBuffer& buffer) const
{
    buffer += Word();
}

int Signature::Unflatten(PBuffer& buffer)
{
    unsigned int word = 0;
    buffer -= word;
    // Bits 16-23 are not checked: the format only promises they are 0.
    if ((word >> 24) != kFormatVersion)
        return -1;
    // Both fields are written only after the version check, so a rejected word leaves no
    // half-loaded signature.
    numerator = static_cast<uint8_t>(word & 0xFF);
    denominator = static_cast<uint8_t>((word >> 8) & 0xFF);
    return 0;
}

PString Signature::AsString() const
{
    if (!IsValid())
        return PString("-/-");
    return PStringF("%d/%d", numerator, denominator);
}

PString Signature::NumeratorString() const
{
    if (!IsValid())
        return PString("-");
    return PStringF("%d", numerator);
}

PString Signature::DenominatorString() const
{
    if (!IsValid())
        return PString("-");
    return PStringF("%d", denominator);
}

int Signature::TicksPerBeat() const
{
    switch (denominator)
    {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return 1024 / denominator;
    default:
        return 0;
    }
}

int Signature::DenominatorAsIndex() const
{
    switch (denominator)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 8:
        return 3;
    case 16:
        // 32 has a menu position although IsValid and TicksPerBeat do not accept it.
        return 4;
    case 32:
        return 5;
    default:
        return 2;
    }
}

bool Signature::IsOnBeat(int position) const
{
    // The TicksPerBeat test also keeps a zero denominator away from the division below.
    if (position < 0 || (numerator != 4 && numerator != 8) || TicksPerBeat() == 0)
        return false;
    // For 8/8 a bar is 1024 ticks, so position 1536 leaves 512, half a bar, and counts.
    const int bar = numerator * 1024 / denominator;
    return position % bar == bar / 2;
}
