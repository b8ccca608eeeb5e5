// Flattened messages, as settings files, shortcut files and dropped data
// hold them: the sized reader, then our writer and the reader once more.
#include "FuzzSupport.h"
#include "PMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PMessage message;
    if (message.Unflatten(data, static_cast<unsigned>(size)) != 0)
        return 0;
    message.Dump();
    const unsigned flatSize = message.FlattenedSize();
    fuzz::Bytes first(flatSize);
    fuzz::Require(message.Flatten(first.data(), flatSize) == 0, "a read message does not flatten");
    PMessage again;
    fuzz::Require(again.Unflatten(first.data(), flatSize) == 0,
                  "the reader refuses a flattened message");
    fuzz::Require(again.FlattenedSize() == flatSize, "the re-read message has another size");
    fuzz::Bytes second(flatSize);
    fuzz::Require(again.Flatten(second.data(), flatSize) == 0 && second == first,
                  "flattening the re-read message gives other bytes");
    return 0;
}
