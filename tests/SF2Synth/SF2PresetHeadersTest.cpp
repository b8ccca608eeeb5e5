// Our walk of a SoundFont's preset headers, the names the layer gives
// presets (nameless ones included), and broken SoundFont files: they load
// or fail without a crash and without a line on stderr.
#include "SF2PresetHeaders.h"
#include "SF2SynthSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;
using sf2_test::kTimGM6mb;

namespace
{
using Bytes = std::vector<unsigned char>;

// Writes the lowest byte first, the order RIFF uses for its numbers.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The size counts the body alone, without the eight bytes of id and size. No pad byte is added, so
// a body needs an even length for the next chunk to start where RIFF expects it.
Bytes Chunk(const char* id, const Bytes& body)
{
    Bytes b(id, id + 4);
    Put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The four type letters count as part of the list's body, so the first inner chunk begins 12 bytes
// after the list does.
Bytes List(const char* type, const Bytes& body)
{
    Bytes inner(type, type + 4);
    inner.insert(inner.end(), body.begin(), body.end());
    return Chunk("LIST", inner);
}

// Builds one 38-byte record: the name in bytes 0 to 19, the program at 20, the bank at 22 with its
// low byte first. The zero fill terminates a shorter name, but one of 20 bytes has no terminator.
// nameBytes must not exceed 20, or the name runs into the program.
Bytes Header(const char* name, size_t nameBytes, int program, int bank)
{
    Bytes b(38, 0);
    std::memcpy(b.data(), name, nameBytes);
    b[20] = static_cast<unsigned char>(program);
    b[22] = static_cast<unsigned char>(bank);
    b[23] = static_cast<unsigned char>(bank >> 8);
    return b;
}

// The lambda captures nothing and reaches the vector through the user pointer; the reader's return
// value goes out through result.
std::vector<SF2PresetHeader> Walk(const Bytes& bytes, int* result)
{
    std::vector<SF2PresetHeader> headers;
    *result = SF2ReadPresetHeaders(
        bytes.data(), bytes.size(),
        [](const SF2PresetHeader& h, void* user)
        { static_cast<std::vector<SF2PresetHeader>*>(user)->push_back(h); },
        &headers);
    return headers;
}

// The offset of the preset header chunk's first record in a SoundFont.
size_t PresetHeadersAt(const Bytes& bytes)
{
    // Searching from the end finds the last "phdr", so the same four letters earlier in the file,
    // in sample data for instance, don't matter. The id and the size take 8 bytes, hence i + 8; a
    // return of 0 means not found.
    for (size_t i = bytes.size() - 4; i > 0; --i)
        if (std::memcmp(bytes.data() + i, "phdr", 4) == 0)
            return i + 8;
    return 0;
}

// Everything written to stderr while it lives.
class StderrCapture
{
public:
    // Redirects file descriptor 2 itself, so output from libraries is caught as well as the test's
    // own. Finish must be called once, as it alone puts the old stderr back.
    explicit StderrCapture(const std::string& path) : m_path(path)
    {
        // Text still buffered has to reach the old target first, or it would land in the capture
        // file.
        std::fflush(stderr);
        m_saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    std::string Finish()
    {
        // Flushes while descriptor 2 still points to the file; later the rest would go to the
        // restored stderr and be missing from the result.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        const Bytes bytes = ReadFileBytes(m_path);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string m_path;
    int m_saved = -1;
};
} // namespace

TEST(SF2PresetHeaders, WalkReadsNamesAndRefusesBadBounds)
{
    const Bytes phdr = [&]
    {
        // Three records go in, but the last only marks the end, so the walk must report two.
        Bytes b = Header("Piano", 5, 0, 0);
        const Bytes full = Header("ABCDEFGHIJKLMNOPQRST", 20, 127, 128); // no terminator
        const Bytes end = Header("EOP", 3, 0, 0);
        b.insert(b.end(), full.begin(), full.end());
        b.insert(b.end(), end.begin(), end.end());
        return b;
    }();
    const Bytes pdta = List("pdta", Chunk("phdr", phdr));
    Bytes form(4, 0);
    std::memcpy(form.data(), "sfbk", 4);
    const Bytes info = List("INFO", Chunk("ifil", Bytes(4, 0)));
    form.insert(form.end(), info.begin(), info.end());
    form.insert(form.end(), pdta.begin(), pdta.end());
    const Bytes good = Chunk("RIFF", form);

    int result = 0;
    const std::vector<SF2PresetHeader> headers = Walk(good, &result);
    ASSERT_EQ(result, 2);
    EXPECT_STREQ(headers[0].name, "Piano");
    EXPECT_STREQ(headers[1].name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(headers[1].program, 127);
    EXPECT_EQ(headers[1].bank, 128);

    struct Case
    {
        const char* name;
        size_t offset; // a 32-bit size to overwrite, or the length to keep
        uint32_t value;
        int want;
    };
    // The RIFF header and form type take 12 bytes and the INFO list 24, so the pdta list starts at
    // 36, its size at 40 and the phdr chunk's size at 52.
    const size_t pdtaAt = 12 + info.size();
    // A form size past the end is tolerated and both presets are still read, while a list or chunk
    // that overruns its parent fails. 38 bytes hold just the end record, so the count is 0; 37
    // don't hold even that, so the result is -1. A cut at 60 leaves 4 bytes of the first record.
    for (const Case& c : {Case{"form size past the end", 4, 0xFFFFFFF0u, 2},
                          Case{"list size past the form", pdtaAt + 4, 0x7FFFFFFFu, -1},
                          Case{"chunk size past the list", pdtaAt + 16, 4000, -1},
                          Case{"only the terminal record", pdtaAt + 16, 38, 0},
                          Case{"no record at all", pdtaAt + 16, 37, -1},
                          Case{"truncated in the headers", 0, 60, -1}})
    {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        if (c.offset == 0)
            bad.resize(c.value);
        else
            for (int i = 0; i < 4; ++i)
                bad[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
        Walk(bad, &result);
        EXPECT_EQ(result, c.want);
    }
    Walk(Bytes(), &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(SF2ReadPresetHeaders(nullptr, 100, nullptr, nullptr), -1);
}

TEST(SF2PresetHeaders, LayerNamesPresetsFromTheFileHeaders)
{
    TempDir dir;
    Bytes bytes = ReadFileBytes(kTimGM6mb);
    const size_t at = PresetHeadersAt(bytes);
    ASSERT_GT(at, 0u);
    // Preset 0:5 loses its name; another gets quotes, bytes above 0x7F and
    // no terminating zero.
    const char odd[21] = "Q\"uo'te\xC3\xA9\xFF" "abcdefghij";
    size_t nameless = 0, renamed = 0;
    // Reads the low three bytes of the chunk size, which stands right before the records; that is
    // enough for a chunk below 16 MB.
    const size_t end = at + (bytes[at - 4] | bytes[at - 3] << 8 | bytes[at - 2] << 16);
    for (size_t r = at; r + 38 <= end; r += 38)
    {
        const int program = bytes[r + 20], bank = bytes[r + 22];
        if (bank == 0 && program == 5)
            nameless = r;
        if (bank == 0 && program == 6)
            renamed = r;
    }
    ASSERT_GT(nameless, 0u);
    ASSERT_GT(renamed, 0u);
    std::memset(bytes.data() + nameless, 0, 20);
    // Copies 20 of the 21 characters and leaves out the literal's zero, so the name fills its
    // whole field.
    std::memcpy(bytes.data() + renamed, odd, 20);
    const std::string path = dir / "patched.sf2";
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    sf2_test::Rig rig;
    const int id = rig.synth->Load(path.c_str());
    ASSERT_GT(id, 0);
    EXPECT_EQ(rig.synth->CountPresets(id), 136);
    rig.synth->PresetIterationStart(id);
    char name[64];
    int bank = -1, program = -1, count = 0, lastKey = -1;
    std::string at5, at6;
    while (rig.synth->PresetIterationNext(id, name, sizeof(name), &bank, &program))
    {
        ++count;
        // Strict growth of this key shows both the order and that no pair of bank and program
        // comes twice.
        const int key = bank * 128 + program;
        EXPECT_GT(key, lastKey) << "bank, then program";
        lastKey = key;
        EXPECT_NE(name[0], '\0');
        if (bank == 0 && program == 5)
            at5 = name;
        if (bank == 0 && program == 6)
            at6 = name;
    }
    EXPECT_EQ(count, 136);
    EXPECT_EQ(at5, "Bank #0/Preset #5");
    EXPECT_EQ(at6, std::string(odd, 20));
    EXPECT_FALSE(rig.synth->PresetIterationNext(id, name, sizeof(name), &bank, &program));

    // A small buffer gets a cut, terminated name.
    rig.synth->PresetIterationStart(id);
    // The call is told 3 although the array holds 4: two characters and a zero fit, and the last x
    // shows that nothing was written past the given size.
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(rig.synth->PresetIterationNext(id, small, 3, &bank, &program));
    EXPECT_EQ(small[2], '\0');
    EXPECT_EQ(small[3], 'x');
    EXPECT_FALSE(rig.synth->PresetIterationNext(99, name, sizeof(name), &bank, &program));
    EXPECT_EQ(rig.synth->CountPresets(99), 0);
}

TEST(SF2PresetHeaders, BrokenSoundFontsFailOrLoadQuietly)
{
    TempDir dir;
    const Bytes original = ReadFileBytes(kTimGM6mb);
    const std::string path = dir / "broken.sf2";
    sf2_test::Rig rig;
    // Starts after the Rig is built, so only what loading and playing print is counted.
    StderrCapture capture(dir / "stderr.txt");
    int loaded = 0, refused = 0;
    // A file that loads is also played, which reaches damage that matters only once a preset is
    // used. Unloading it keeps fonts from piling up over the many tries.
    const auto tryLoad = [&]
    {
        const int id = rig.synth->Load(path.c_str());
        if (id < 0)
        {
            ++refused;
            return;
        }
        ++loaded;
        rig.synth->CountPresets(id);
        rig.synth->ProgramSelect(0, id, 0, 0);
        rig.synth->NoteOn(0, 60, 100);
        rig.Render(256);
        rig.synth->NoteOff(0, 60);
        EXPECT_TRUE(rig.synth->Unload(id));
    };

    // Truncated at 64 points: half in the first chunks, half in the preset
    // data at the end. One copy, cut shorter each time.
    ASSERT_TRUE(WriteFileBytes(path, original));
    std::vector<off_t> cuts;
    const size_t pdta = PresetHeadersAt(original) - 200;
    // The cuts must keep falling, because a longer one would make truncate pad the copy with
    // zeros. These run from one byte short of the full size toward the preset data; the next 32 go
    // from 400 down to 28.
    for (int i = 0; i < 32; ++i)
        cuts.push_back(static_cast<off_t>(original.size() - 1 - (original.size() - pdta) * i / 32));
    for (int i = 0; i < 32; ++i)
        cuts.push_back(static_cast<off_t>(400 - 12 * i));
    for (off_t cut : cuts)
    {
        ASSERT_EQ(truncate(path.c_str(), cut), 0);
        tryLoad();
    }
    // Flipped bytes in the chunk headers and the preset headers.
    std::vector<size_t> flips = {0, 4, 7, 8, 12, 16, 19};
    // Starts at the chunk's id and ends within the third record. Steps of 5 hit different fields
    // in each 38-byte record.
    for (size_t i = PresetHeadersAt(original) - 8; i < PresetHeadersAt(original) + 38 * 3; i += 5)
        flips.push_back(i);
    // In each list this picks offsets 4, 7, 10 and 13: the low and high bytes of its size, a
    // letter of its type and one of the first inner chunk's id.
    for (size_t i = 0; i + 12 < original.size(); ++i)
        if (std::memcmp(original.data() + i, "LIST", 4) == 0)
            for (size_t k = 0; k < 12; k += 3)
                flips.push_back(i + k + 4);
    for (size_t flip : flips)
    {
        Bytes bytes = original;
        // XOR with 0xFF inverts all eight bits, so the byte is sure to change, and the fresh copy
        // keeps it to one damaged byte per file.
        bytes[flip] ^= 0xFF;
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        tryLoad();
    }
    // Empty, a folder and a FIFO named .sf2, a text file.
    ASSERT_TRUE(WriteFileBytes(path, Bytes()));
    tryLoad();
    EXPECT_EQ(rig.synth->Load((dir / "missing.sf2").c_str()), -1);
    ASSERT_EQ(mkdir((dir / "folder.sf2").c_str(), 0700), 0);
    EXPECT_EQ(rig.synth->Load((dir / "folder.sf2").c_str()), -1);
    // A plain open of a FIFO for reading waits until a writer comes, so a loader that opened it
    // that way would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo.sf2").c_str(), 0600), 0);
    EXPECT_EQ(rig.synth->Load((dir / "fifo.sf2").c_str()), -1);
    EXPECT_FALSE(SF2Synth::IsSoundFontFile((dir / "fifo.sf2").c_str()));
    ASSERT_TRUE(WriteFileBytes(path, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
    tryLoad();
    const std::string printed = capture.Finish();
    EXPECT_EQ(printed, "");
    // Some damaged files may still load, so only a lower bound on refusals is checked.
    EXPECT_GT(refused, 40);
    EXPECT_TRUE(SF2Synth::IsSoundFontFile(kTimGM6mb));
    std::printf("broken SoundFonts: %d loaded, %d refused\n", loaded, refused);
}
