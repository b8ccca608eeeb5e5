// Track records ('trak' with its 'trki' block, 'ROUT' rules and the 'phrs',
// 'ctrl', 'mctr', 'MCCs', 'GUIT' and 'drm0' records inside) as songs, the
// track clipboard and the plug-in state carry them. A refused record leaves
// the track as it was; an accepted one is written anew, and that must read
// back and write the same bytes again.
#include "ExpressionControllers.h"
#include "FuzzSupport.h"
#include "InstrumentDB.h"
#include "Track.h"
#include "VariationDB.h"

#include <memory>

namespace
{
// The catalogues a track reader looks its variations and instrument up in:
// the default track variations and a database with only its built-in preset.
void UseCatalogues()
{
    static const bool ready = []
    {
        static VariationDB variations(fuzz::FreshFolder("variations").c_str());
        variations.AddVariation(CreateExpressionController());
        variations.AddVariation(CreateAudioVolumeController());
        variation_database = &variations;
        static InstrumentDB instruments(fuzz::FreshFolder("instruments").c_str());
        instrument_database = &instruments;
        return true;
    }();
    (void)ready;
}

std::unique_ptr<Track> NewTrack()
{
    return std::make_unique<Track>(kTrackInstrument, 0, nullptr, nullptr, false);
}

fuzz::Bytes Written(const Track& track)
{
    PBuffer out;
    fuzz::Require(track.FlattenBinary(&out) == 0, "a track that was read cannot be written");
    return fuzz::WrittenBytes(out);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UseCatalogues();
    {
        auto track = NewTrack();
        const fuzz::Bytes before = Written(*track);
        PBuffer input(data, static_cast<int>(size));
        if (track->UnflattenBinary(&input) != 0)
        {
            fuzz::Require(Written(*track) == before, "a refused record changed the track");
            return 0;
        }
    }
    fuzz::RoundTrip(
        data, size, NewTrack,
        [](Track& track, PBuffer& buffer) { return track.UnflattenBinary(&buffer) == 0; },
        [](Track& track, PBuffer& buffer) { track.FlattenBinary(&buffer); });
    return 0;
}
