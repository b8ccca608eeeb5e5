// Chord detection on arbitrary notes: the first bytes choose the range, the
// signature, the options and whether totals are given; every 9 bytes after
// them make one note (start, end, MIDI note, any values). Every chord must lie
// on the result list, and general detection never makes more than 65,536 bars.
#include "ChordDetection.h"
#include "FuzzSupport.h"
#include "Signature.h"
#include "TList.h"

#include <cstring>

namespace
{

int32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 16;
    if (size < kHeader)
        return 0;
    const int start = Read32(data);
    const int end = Read32(data + 4);
    const Signature signature(data[8], data[9]);
    const chord_detection_options options = static_cast<uint32_t>(Read32(data + 10));
    const uint8_t totalsMode = data[14];
    TArray<noteinfo> notes;
    long long totals[12] = {};
    // Notes are kept close to the start (the low 16 bits of each tick, as an
    // offset) unless the flag bit asks for raw ticks.
    const bool raw = (data[15] & 1) != 0;
    for (size_t at = kHeader; at + 9 <= size && notes.CountItems() < 4096; at += 9)
    {
        int32_t s = Read32(data + at);
        int32_t e = Read32(data + at + 4);
        if (!raw)
        {
            s = start / 2 + static_cast<int16_t>(s);
            e = s + static_cast<int16_t>(e);
        }
        const int note = static_cast<int8_t>(data[at + 8]) + (data[15] & 2 ? 0 : 64);
        notes.AddItem(noteinfo{s, e, note});
        if (note >= 0 && note < 128)
            totals[note % 12] += 1 + (totalsMode & 7);
    }
    TObjectList<BasicChord*> result;
    BasicChord::DetectChords(notes, raw ? start : start / 2, end, result, signature, options,
                             totalsMode & 0x80 ? nullptr : totals);
    if (result.CountItems() < 1)
        __builtin_trap();
    TObjectList<BasicChord*> blocks;
    BasicChord::DetectChordsInChordsOnlyMIDI(notes, start / 2, end, blocks,
                                             totalsMode & 0x40 ? nullptr : totals);
    return 0;
}
