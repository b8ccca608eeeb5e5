#pragma once
// A long melody as a host's project holds it: generated once per length
// (4/4, fixed seed), its Melody Editor record and the plug-in state that
// carries it. Shared by the load benchmarks and the view's attach in a real
// window.
#include "Context.h"
#include "MelodyEditorContext.h"
#include "PBuffer.h"
#include "RTSongRendererHandler.h"
#include "rnd_context.h"

#include <cstdint>
#include <map>
#include <vector>

namespace long_melody
{
constexpr int kBeatsPerBar = 4;

struct LongMelody
{
    std::vector<uint8_t> record; // the Melody Editor's state record
    std::vector<uint8_t> state;  // the plug-in's state as a host stores it
};

inline void PutLE32(std::vector<uint8_t>& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
}

// A melody of the given length from a fixed seed, its record and the
// plug-in state that carries it ('Cnt2' chunk, then the bypass word).
inline const LongMelody& MelodyOfBars(int bars)
{
    static std::map<int, LongMelody> made;
    auto found = made.find(bars);
    if (found != made.end())
        return found->second;
    rnd_context seed{0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
    rnd_setseed_global(&seed);
    Context root(nullptr, "app");
    RTSongRendererHandler players;
    MelodyEditorContext context(&root, &players);
    context.melodyLength = bars * kBeatsPerBar;
    context.melodyVariety = 4;
    context.rhythmVariety = 4;
    context.GenerateNewMelody();
    PBuffer written;
    context.FlattenMelody(written);

    LongMelody melody;
    melody.record.assign(written.Data(), written.Data() + written.WrittenSize());
    PutLE32(melody.state, 0x436E7432); // 'Cnt2'
    PutLE32(melody.state, 600);
    PutLE32(melody.state, 400);
    PutLE32(melody.state, 0);
    PutLE32(melody.state, 0);
    PutLE32(melody.state, static_cast<int32_t>(melody.record.size()));
    melody.state.insert(melody.state.end(), melody.record.begin(), melody.record.end());
    PutLE32(melody.state, 0); // not bypassed
    return made.emplace(bars, std::move(melody)).first->second;
}
} // namespace long_melody
