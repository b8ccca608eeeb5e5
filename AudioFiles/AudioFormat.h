#pragma once
// The format of uncompressed audio as the file classes report and accept
// it, and as the sample converters read it.
#include <cstdint>

enum AudioFormatKind : uint32_t
{
    kAudioKindUnspecified = 0,
    kAudioKindPCM = 1,
    kAudioKindPCMUnsigned = 2, // offset-binary integers
    kAudioKindFloat = 3,
    kAudioKindMuLaw = 4,
    kAudioKindALaw = 5,
    kAudioKindADPCM = 6,
};

struct AudioFormat
{
    uint32_t kind = kAudioKindUnspecified;
    int16_t channels = 0;
    uint16_t bits = 0;
    int32_t sampleRate = 0;
};
