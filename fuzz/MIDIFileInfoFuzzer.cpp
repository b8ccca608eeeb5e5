// Standard MIDI Files as a dropped or learnt file brings them: the input is
// the whole file, read by PMIDIFileInfo through the byte-level reader, then
// pre-analysed and copied as the melody model's learning does. Whatever the
// bytes, every note kept must be a MIDI pitch with a time and a length that
// are not negative, and the file's length the end of its latest note. The
// song built from it without detection has a track per group, and the
// 'MIDf' record written of it must read back with the same notes.
#include "FuzzSupport.h"
#include "PMIDIFileInfo.h"
#include "Song.h"

#include <algorithm>
#include <memory>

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
    // The song without detection, trimmed or not: one track per group.
    {
        std::unique_ptr<Song> song(info.CreateSongFast(static_cast<int>(size & 1)));
        fuzz::Require(song != nullptr, "a valid file gave no song");
        fuzz::Require(song->CountTracks() == info.CountTracks(), "a group without its track");
    }
    PMIDIFileInfo copy(info);
    Check(copy);

    PBuffer written;
    info.Flatten(written);
    const fuzz::Bytes bytes = fuzz::WrittenBytes(written);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    PMIDIFileInfo back(nullptr);
    fuzz::Require(back.Unflatten(input) == 0, "a written 'MIDf' record does not read");
    fuzz::Require(back.CountTracks() == info.CountTracks(), "groups lost in the record");
    for (int i = 0; i < info.CountTracks(); ++i)
    {
        const TArray<PMIDINote>& a = info.TrackAt(i)->notes;
        const TArray<PMIDINote>& b = back.TrackAt(i)->notes;
        fuzz::Require(a.CountItems() == b.CountItems(), "notes lost in the record");
        for (int k = 0; k < a.CountItems(); ++k)
        {
            const PMIDINote& x = a.ItemAt(k);
            const PMIDINote& y = b.ItemAt(k);
            fuzz::Require(x.time == y.time && x.length == y.length && x.note == y.note &&
                              x.velocity == y.velocity,
                          "a note reads back changed");
        }
    }
    return 0;
}
