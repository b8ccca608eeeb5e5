#pragma once
// Bytes out of our byte buffer, for the test programs that link UtilityKit.
#include "ByteSupport.h"
#include "PBuffer.h"

namespace cantivo_test
{

// Everything written to the buffer.
inline Bytes BytesOf(const PBuffer& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// The record an object writes with Flatten(PBuffer&).
template <class T> Bytes Flattened(T&& object)
{
    PBuffer buffer;
    object.Flatten(buffer);
    return BytesOf(buffer);
}

} // namespace cantivo_test
