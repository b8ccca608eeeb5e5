// Byte buffers from files: the 'PBuf' record and packed (zlib) records,
// with and without their magic. What unpacks is packed again and must
// unpack to the same bytes.
#include "FuzzSupport.h"

namespace
{

void Flattened(const uint8_t* data, size_t size)
{
    fuzz::RoundTrip(
        data, size, [] { return std::make_unique<PBuffer>(); },
        [](PBuffer& target, PBuffer& source) { return target.Unflatten(source) == 0; },
        [](PBuffer& value, PBuffer& out) { value.Flatten(out); });
}

void Packed(const uint8_t* data, size_t size, bool magicConsumed)
{
    PBuffer input(data, static_cast<int>(size));
    PBuffer unpacked;
    if (unpacked.Unzip(input, magicConsumed) != 0)
        return;
    // Unzip leaves the cursor at 0; the packer takes the written bytes.
    unpacked.SetCursor(unpacked.Capacity());
    const fuzz::Bytes plain = fuzz::WrittenBytes(unpacked);
    PBuffer packed;
    fuzz::Require(unpacked.Zip(packed) == 0, "what unpacked does not pack");
    PBuffer again;
    packed.SetCursor(0);
    fuzz::Require(again.Unzip(packed) == 0, "what we packed does not unpack");
    again.SetCursor(again.Capacity());
    fuzz::Require(fuzz::WrittenBytes(again) == plain, "packing and unpacking changes the bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Flattened(data, size);
    Packed(data, size, false);
    Packed(data, size, true);
    return 0;
}
