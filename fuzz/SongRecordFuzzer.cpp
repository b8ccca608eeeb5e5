// Song records ('TA40', with 'sngi', 'frag' and 'GUIT' inside), read over a
// fresh song: a song that read without tracks must write a record that reads
// again, and the records it leads to must stay the same.
#include "FuzzSupport.h"
#include "Song.h"

#include <ctime>

namespace
{

// A fixed save date, so that two writes of one song are comparable.
void FixedDate(struct tm* out)
{
    out->tm_year = 100;
    out->tm_mday = 1;
}

fuzz::Bytes Written(Song& song)
{
    PBuffer buffer;
    fuzz::Require(song.FlattenBinary(buffer) == 0, "song without tracks did not write");
    return fuzz::WrittenBytes(buffer);
}

// Reads bytes into a fresh song; false when the reader refuses them or the
// song has tracks (which cannot be written yet).
bool ReadSong(Song& song, const uint8_t* data, size_t size)
{
    song.saveDateClock = FixedDate;
    PBuffer input;
    input.SetTo(data, static_cast<int>(size), 0);
    return song.UnflattenBinary(input) == 0 && song.CountTracks() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Song song;
    if (!ReadSong(song, data, size))
        return 0;
    // Reading renders every chord, which settles damaged chord values (a
    // base note far out of range) once; from the first written record on,
    // reading and writing must agree byte for byte.
    const fuzz::Bytes first = Written(song);
    Song second;
    fuzz::Require(ReadSong(second, first.data(), first.size()), "written song record did not read");
    const fuzz::Bytes settled = Written(second);
    Song third;
    fuzz::Require(ReadSong(third, settled.data(), settled.size()),
                  "written song record did not read");
    fuzz::Require(Written(third) == settled, "song record changed on a further write");
    return 0;
}
