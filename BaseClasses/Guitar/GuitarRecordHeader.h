// Internal to the guitar records: both open with a 32-bit tag and a version
// byte, and refuse anything else before parsing further.
#pragma once

#include "PBuffer.h"

#include <cstdint>

namespace guitar_records
{

inline bool ReadHeader(PBuffer& buffer, int32_t expectedTag, uint8_t expectedVersion)
{
    if (buffer.Capacity() - buffer.Cursor() < 4)
        return false;
    int32_t tag = 0;
    buffer -= tag;
    if (tag != expectedTag)
        return false;
    if (buffer.Cursor() >= buffer.Capacity())
        return false;
    uint8_t version = 0;
    buffer -= version;
    return version == expectedVersion;
}

} // namespace guitar_records
