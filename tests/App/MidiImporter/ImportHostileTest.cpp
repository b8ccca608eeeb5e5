// Outside bytes through the load and the quick import: cut and flipped
// files, hostile header and meta values, and loads on several threads at
// once. Loads report or succeed, imports give songs; the sanitizer build
// proves that nothing reads out of bounds or overflows.
#include "ImportFiles.h"

#include "Song.h"
#include "SongFragment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace import_test;
using smf_test::Cat;
using smf_test::Header;

namespace
{

// Two chunks with names, notes, controllers, pitch bends, a marker, tempo,
// time and key signatures, running status and a sysex.
Bytes MixedFile()
{
    Bytes first = smf_test::TextMeta(3, "Lead");
    first.insert(first.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,    // 120 BPM
                               0x00, 0xFF, 0x58, 0x04, 3,    2,    24,   8, // 3/4
                               0x00, 0xFF, 0x59, 0x02, 0x01, 0x00,          // G major
                               0x00, 0xC0, 0x05,                            // program
                               0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7});        // sysex
    first.insert(first.end(), {0x00, 0xFF, 0x06, 0x01, 'C'});
    Note(first, 0, 96, 0, 60);
    // 0x30 is a delta of 48 ticks, and the 67, 90 behind it has no status byte, so it reuses 0x90.
    // Pitch 64 starts at tick 96 and 67 at 144; the next event closes both at 192, the second
    // again by running status.
    Event(first, 0, {0x90, 64, 90, 0x30, 67, 90}); // running status
    Event(first, 48, {0x80, 64, 0, 0x00, 67, 0});
    Event(first, 0, {0xB0, 7, 100, 0x10, 11, 90});
    Event(first, 0, {0xE0, 0x00, 0x40});
    Bytes second = smf_test::TextMeta(4, "Drums");
    Note(second, 24, 12, 9, 36);
    Note(second, 12, 12, 9, 38);
    return Cat({Header(1, 2, 96), Trk(first), Trk(second)});
}

// Loads, and imports what loaded.
void LoadAndImport(const Bytes& bytes, int mode)
{
    // A folder and a context of its own for each call, so that no load sees what an earlier one
    // left behind.
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    const Loaded loaded = Load(context, dir, bytes);
    // A non-empty result means the load refused the file, which passes here. A test that needs a
    // certain outcome has to check it itself.
    if (loaded.result.Length() > 0)
        return;
    // The song belongs to the caller. Locals are destroyed in reverse order, so it goes before the
    // context it was made from.
    std::unique_ptr<Song> song(context.ImportMIDIToSong(mode));
    ASSERT_NE(nullptr, song);
    EXPECT_LE(song->CountTracks(), context.file_info.CountTracks());
}

} // namespace

TEST(ImportHostile, EveryCutAndFlipLoadsOrReports)
{
    const Bytes file = MixedFile();
    {
        // The undamaged file has to load and give two groups first; otherwise the cuts and flips
        // below could all pass merely by being refused.
        cantivo_test::TempDir dir;
        MidiImportContext context(nullptr);
        ASSERT_STREQ("", Load(context, dir, file).result.String());
        ASSERT_EQ(2, context.file_info.CountTracks());
    }
    // Cut 0 is an empty file and the last cut lacks a single byte; the whole file was checked
    // above.
    for (size_t cut = 0; cut < file.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        LoadAndImport(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), 1);
    }
    for (size_t at = 0; at < file.size(); ++at)
    {
        // 0x80 toggles only the top bit, which tells status from data bytes and continues a delta;
        // 0xFF inverts the whole byte. A delta of 0x60 becomes 0xE0 in one run and 0x9F in the
        // other.
        for (unsigned char flip : {0x80, 0xFF})
        {
            SCOPED_TRACE(testing::Message() << at << " ^ " << int(flip));
            Bytes changed = file;
            changed[at] ^= flip;
            LoadAndImport(changed, 0);
        }
    }
}

TEST(ImportHostile, HostileValues)
{
    struct Case
    {
        const char* what;
        Bytes file;
        const char* refusal = nullptr; // what the load must say, if anything
    };
    Bytes notes;
    Note(notes, 0, 96, 0, 60);
    Bytes farDeltas;
    // 0x0FFFFFFF is the largest value four delta bytes can hold. Each note writes it twice, so the
    // last note-off lies at 80 * 268,435,455 = 21,474,836,400 ticks, about ten times the largest
    // 32-bit int.
    for (int i = 0; i < 40; ++i) // 40 deltas of 2^28 - 1: far past any int position
        Note(farDeltas, 0x0FFFFFFF, 0x0FFFFFFF, 0, 60);
    Bytes unclosed;
    // The pitches wrap at 128, so each one is opened 15 or 16 times without a note-off, and open
    // notes pile up per pitch.
    for (int i = 0; i < 2000; ++i)
        Event(unclosed, 1, {0x90, static_cast<unsigned char>(i % 128), 100});
    Bytes metas = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,    // tempo 0
                   0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,    // tempo 0xFFFFFF
                   0x00, 0xFF, 0x58, 0x04, 0,    0,    24,   8, // 0/0
                   0x00, 0xFF, 0x58, 0x04, 4,    255,  24,   8, // 4/2^255
                   0x00, 0xFF, 0x58, 0x02, 4,    2,             // cut short
                   0x00, 0xFF, 0x59, 0x02, 100,  0,             // 100 sharps
                   0x00, 0xFF, 0x59, 0x02, 0x9C, 1};            // 100 flats
    // The note behind the metas keeps the file from being refused as empty, so the import gets to
    // work with these values.
    metas.insert(metas.end(), notes.begin(), notes.end());
    Bytes emptyTracks = Header(1, 10000, 96);
    // Each chunk holds nothing but End of Track: 8 bytes of chunk header and 4 of data, so 120,014
    // bytes with the file header.
    for (int i = 0; i < 10000; ++i)
    {
        const Bytes t = Trk({});
        emptyTracks.insert(emptyTracks.end(), t.begin(), t.end());
    }
    // A delta of ten bytes (2^64) is more than the format's four: the load
    // reports a damaged file, as for the notes fuzzing found after deltas of
    // many bytes of 0xFF.
    Bytes overlong = {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100};
    Event(overlong, 0, {0x80, 60, 0});
    const char* const damaged = "corrupted MIDI file?\n";
    // Cases without a refusal may load or report; those with one must give exactly that text. In
    // 0xE728 the high byte is -25 (frames per second) and the low byte 40 (ticks per frame), so
    // time runs at 1000 ticks per second instead of in quarters.
    const Case cases[] = {
        {"SMPTE division", Cat({Header(0, 1, 0xE728), Trk(notes)})},
        {"ten-byte delta", Cat({Header(0, 1, 96), Trk(notes), Trk(overlong)}), damaged},
        {"fuzzed note after a 25-byte delta",
         cantivo_test::ReadFileBytes(
             cantivo_test::DataPath("App/MidiImporter/data/fuzz/note-at-largest-time.mid")),
         damaged},
        {"fuzzed note after a ten-byte delta",
         cantivo_test::ReadFileBytes(
             cantivo_test::DataPath("App/MidiImporter/data/fuzz/note-end-past-largest-time.mid")),
         damaged},
        {"division 0", Cat({Header(0, 1, 0), Trk(notes)})},
        {"far deltas", Cat({Header(0, 1, 96), Trk(farDeltas)})},
        {"never closed", Cat({Header(0, 1, 96), Trk(unclosed)})},
        {"meta values", Cat({Header(0, 1, 96), Trk(metas)})},
        {"10,000 empty tracks", emptyTracks},
        {"chunk claiming 1 GB", Cat({Header(0, 1, 96), smf_test::Chunk("MTrk", notes)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.file;
        // The file header takes 14 bytes and the "MTrk" tag 4, so byte 18 is the high byte of the
        // big-endian chunk length. The patch is tied to the case's text: renaming the case in the
        // table drops it.
        if (std::string(c.what) == "chunk claiming 1 GB")
            bytes[18] = 0x40; // length 0x40000000 and more
        // Checked apart from LoadAndImport, which accepts any refusal and so would not notice a
        // wrong message.
        if (c.refusal != nullptr)
        {
            cantivo_test::TempDir dir;
            MidiImportContext context(nullptr);
            EXPECT_STREQ(c.refusal, Load(context, dir, bytes).result.String());
        }
        // Each mode loads the bytes afresh; a refused file ends before the import, whatever the
        // mode.
        for (int mode : {0, 1, 2})
            LoadAndImport(bytes, mode);
    }
}

TEST(ImportHostile, ChannelEventsWithoutNotesAreAnEmptyFile)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    // Both chunks are well formed, one with a program change and one with a volume controller. The
    // refusal therefore comes from the missing notes and differs from the message for damaged
    // files.
    const Bytes file =
        Cat({Header(1, 2, 96), Trk({0x00, 0xC0, 0x05}), Trk({0x00, 0xB1, 0x07, 0x64})});
    EXPECT_STREQ("Invalid or empty MIDI file.", Load(context, dir, file).result.String());
}

TEST(ImportHostile, ConcurrentLoadsWaitForEachOther)
{
    // Two files of different shape, each loaded alone first.
    Bytes a;
    for (int i = 0; i < 300; ++i)
        Note(a, 0, 24, 0, 40 + i % 30);
    Bytes b;
    for (int i = 0; i < 200; ++i)
    {
        Note(b, 5, 10, 1, 70);
        Note(b, 0, 10, 2, 72);
    }
    // The files differ in all that the threads check: division 96, one group and 300 notes against
    // division 480, two groups and 200 notes in the first. State leaking from one load into
    // another would show up as a mismatch.
    const Bytes files[2] = {Cat({Header(0, 1, 96), Trk(a)}), Cat({Header(0, 1, 480), Trk(b)})};
    cantivo_test::TempDir dir;
    std::string paths[2];
    for (int i = 0; i < 2; ++i)
    {
        paths[i] = dir / ("f" + std::to_string(i) + ".mid");
        ASSERT_TRUE(cantivo_test::WriteFileBytes(paths[i], files[i]));
    }
    // One slot per thread, sized before the threads start. Each thread writes only its own
    // element, so the counters need no lock.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop goes on changing it; paths and failures are
        // shared by reference.
        threads.emplace_back(
            [&, t]
            {
                const int which = t % 2;
                for (int round = 0; round < 20; ++round)
                {
                    MidiImportContext context(nullptr);
                    PString warnings;
                    const PString result = context.LoadMIDIFile(paths[which].c_str(), warnings);
                    const MIDIFileInfo& info = context.file_info;
                    // The order matters: TrackAt(0) is reached only after the load succeeded and
                    // the group count matched.
                    const bool good =
                        result.Length() == 0 && info.division == (which == 0 ? 96 : 480) &&
                        info.CountTracks() == (which == 0 ? 1 : 2) &&
                        info.TrackAt(0)->notes.CountItems() == (which == 0 ? 300 : 200);
                    failures[static_cast<size_t>(t)] += good ? 0 : 1;
                }
            });
    }
    // Joining comes before the counters are read, and before the paths and the folder that the
    // threads use go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(0, failures[static_cast<size_t>(t)]) << "thread " << t;
}

// Fragment names stay the smallest free ones with many chord fragments (the
// naming is one pass over a line's children).
TEST(ImportHostile, ManyChordFragmentsKeepSmallestFreeNames)
{
    SongFragment line;
    line.level = SongFragment::kLevelLine;
    auto add = [&line](const char* name)
    {
        auto* chord = new SongFragment();
        chord->SetName(name);
        line.AddChild(chord);
    };
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        // Leaving a gap at Q shows that a free single letter is found in the middle, not just
        // after the last name.
        if (c != 'Q')
            add(std::string(1, c).c_str());
    }
    EXPECT_STREQ("Q", line.GetUniqueName().String());
    add("Q");
    EXPECT_STREQ("A1", line.GetUniqueName().String());
    // A1, A2 and A4 are taken, which leaves A3. "A01" and "Ax" only resemble numbered names, and
    // the last number does not fit into 32 bits; none of them may occupy A3 or upset the search.
    for (const char* name : {"A1", "A2", "A01", "A4", "Ax", "A3000000000000"})
        add(name);
    EXPECT_STREQ("A3", line.GetUniqueName().String());
    // Fills A3 to A4999 and adds A4 a second time, so a duplicate name must not shift the result
    // either.
    for (int n = 3; n < 5000; ++n)
        add(("A" + std::to_string(n)).c_str());
    EXPECT_STREQ("A5000", line.GetUniqueName().String());

    SongFragment root;
    root.level = SongFragment::kLevelRoot;
    EXPECT_STREQ("Part 1", root.GetUniqueName().String());
}
