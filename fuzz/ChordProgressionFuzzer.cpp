// Chord progression atoms ("cprg"), with a chord record per chord; the
// progression read is named as the chord track shows it.
#include "ChordProgression.h"
#include "FuzzSupport.h"
#include "Scale.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto progression = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<ChordProgression>(); },
        [](ChordProgression& value, PBuffer& buffer) { return value.UnflattenBinary(&buffer) == 0; },
        [](const ChordProgression& value, PBuffer& buffer) { value.FlattenBinary(&buffer); });
    if (progression == nullptr)
        return 0;
    Scale major("Major", 0, nullptr);
    progression->GetChordNameList(kChordNamingNoteName, &major);
    progression->GetLength();
    progression->LocateChordAtOffset(1000);
    return 0;
}
