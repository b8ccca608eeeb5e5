// Standard MIDI Files as a dropped or learnt file brings them: the input is
// the whole file, read by PMIDIFileInfo through the byte-level reader, then
// pre-analysed and copied as the melody model's learning does. Whatever the
// bytes, every note kept must be a MIDI pitch with a time and a length that
// are not negative, and the file's length the end of its latest note.
#include "FuzzSupport.h"
#include "PMIDIFileInfo.h"

#include <algorithm>

namespace
{
void Check(const PMIDIFileInfo& info)
{
    int64_t latest = 0;
    for (int i = 0; i < info.CountTracks(); ++i)
    {
        const PMIDITrackInfo* group = info.TrackAt(i);
        fuzz::Require(group != nullptr && group->channel < 16, "a group without a channel");
        for (const PMIDINote& n : group->notes)
        {
            fuzz::Require(n.note < 128 && n.time >= 0 && n.length >= 0, "a note out of range");
            latest = std::max<int64_t>(latest, n.time + n.length);
        }
        fuzz::Require(group->kind_text.Length() > 0, "a group without a kind after analysis");
    }
    fuzz::Require(info.end_time == std::min<int64_t>(latest, INT32_MAX),
                  "the file's length is not the end of its latest note");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::FreshFolder("midi") + "/in.mid";
    if (!fuzz::WriteFile(path, data, size))
        return 0;
    PMIDIFileInfo info(path.c_str());
    if (!info.IsValid())
    {
        fuzz::Require(info.CountTracks() == 0 && info.markers.CountItems() == 0,
                      "an invalid file left groups or markers");
        return 0;
    }
    info.PreAnalyze();
    Check(info);
    PMIDIFileInfo copy(info);
    Check(copy);
    return 0;
}
