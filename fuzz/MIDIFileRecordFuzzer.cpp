// 'MIDf' and 'MIDt' records as a stored file brings them: the first byte
// picks the record, the rest is read by Unflatten. A record that reads must
// write the same bytes back and read again; one that does not read leaves
// the object it was read into as it was.
#include "FuzzSupport.h"
#include "PBuffer.h"
#include "PMIDIFileInfo.h"

#include <memory>

namespace
{
// A group of one note, to tell whether a refused record changed it.
void Fill(PMIDITrackInfo& group)
{
    group.channel = 5;
    group.name = "Kept";
    group.OpenNote(7, 60, 90);
    group.CloseNote(19, 60, 1);
}

bool Unchanged(const PMIDITrackInfo& group)
{
    return group.channel == 5 && group.name == "Kept" && group.notes.CountItems() == 1 &&
           group.notes.ItemAt(0).time == 7 && group.notes.ItemAt(0).length == 12;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool file = (data[0] & 1) != 0;
    ++data;
    --size;
    if (file)
    {
        auto info = fuzz::RoundTrip(
            data, size, [] { return std::make_unique<PMIDIFileInfo>(nullptr); },
            [](PMIDIFileInfo& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
            [](const PMIDIFileInfo& value, PBuffer& buffer) { value.Flatten(buffer); });
        if (!info)
        {
            PMIDIFileInfo kept(nullptr);
            kept.tracks.AddItem(new PMIDITrackInfo());
            Fill(*kept.TrackAt(0));
            kept.division = 123;
            PBuffer input(data, static_cast<int>(size));
            fuzz::Require(kept.Unflatten(input) == -1, "a refused record reads the second time");
            fuzz::Require(kept.CountTracks() == 1 && Unchanged(*kept.TrackAt(0)) &&
                              kept.division == 123,
                          "a refused 'MIDf' record changed the object");
        }
        else if (info->division > 0)
        {
            info->PreAnalyze();
        }
        return 0;
    }
    auto group = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<PMIDITrackInfo>(); },
        [](PMIDITrackInfo& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const PMIDITrackInfo& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (!group)
    {
        PMIDITrackInfo kept;
        Fill(kept);
        PBuffer input(data, static_cast<int>(size));
        fuzz::Require(kept.Unflatten(input) == -1, "a refused record reads the second time");
        fuzz::Require(Unchanged(kept), "a refused 'MIDt' record changed the group");
    }
    else
    {
        group->PreAnalyze(96);
    }
    return 0;
}
