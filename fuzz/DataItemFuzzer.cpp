// Data item records ('Data', and the older untagged form) of settings and
// object records.
#include "DataItem.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RoundTrip(
        data, size, [] { return std::make_unique<DataItem>(); },
        [](DataItem& value, PBuffer& buffer) {
            const int32_t result = value.Unflatten(buffer);
            return result == 0 || result == DataItem::kUntaggedRecord;
        },
        [](const DataItem& value, PBuffer& buffer) { value.Flatten(buffer); });
    return 0;
}
