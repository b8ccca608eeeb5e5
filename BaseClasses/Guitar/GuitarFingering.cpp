// guitar_fingering: reset and the 'gfng' record.
#include "GuitarFingering.h"

#include "PBuffer.h"

#include <cstring>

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
    buffer += static_cast<int32_t>(0);
}

int guitar_fingering::Unflatten(PBuffer& buffer)
{
    if (buffer.Capacity() - buffer.Cursor() < 4)
        return -1;
    int32_t tag = 0;
    buffer -= tag;
    if (tag != kTag)
        return -1;
    if (buffer.Cursor() >= buffer.Capacity())
        return -1;
    uint8_t version = 0;
    buffer -= version;
    if (version != kVersion)
        return -1;

    // Parse into a copy: a count that is negative, larger than the twelve
    // positions, or longer than the bytes left is not trusted.
    guitar_fingering f = *this;
    signed char n = 0;
    buffer -= n;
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
        const int skip = buffer.Capacity() - buffer.Cursor() < 4
                             ? buffer.Capacity() - buffer.Cursor()
                             : 4;
        buffer.SetCursor(buffer.Cursor() + skip);
    }
    *this = f;
    return 0;
}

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
