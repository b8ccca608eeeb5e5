/*
 * Gives the fuzz targets their failure exit, byte and text helpers, chord comparison and files on
 * disk. Folder work rests on TempFolder(), which makes one directory per process and keeps its
 * path in g_tempFolder; FreshFolder() builds on it, and UseFactoryDatabases() on that. Failed
 * checks and failed setup both end in Fail(), which does not return.
 */
#include "FuzzSupport.h"

#include "BasicChord.h"
#include "ChordDB.h"
#include "PBuffer.h"
#include "ScaleDB.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz
{

namespace
{

std::string g_tempFolder;

void RemoveTempFolder()
{
    if (g_tempFolder.empty())
        return;
    std::error_code error;
    // The error_code overload reports a failed removal without throwing; an exception leaving an
    // atexit handler would terminate the process.
    std::filesystem::remove_all(g_tempFolder, error);
}

} // namespace

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    // The trap skips normal exit handling, so the message has to be flushed before it.
    __builtin_trap();
}

Bytes WrittenBytes(const PBuffer& buffer)
{
    const int size = buffer.WrittenSize();
    if (size <= 0 || buffer.Data() == nullptr)
        return Bytes();
    return Bytes(buffer.Data(), buffer.Data() + size);
}

std::string Text(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    // The input need not hold a NUL, so the search for one is bounded by size.
    return std::string(text, strnlen(text, size));
}

std::string AsWritten(std::string text)
{
    for (char& c : text)
    {
        // Where char is signed, bytes from 0x80 up would be negative without the cast and turn
        // into blanks.
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    // A backslash before the closing quotation mark would protect it, so
    // the writer puts a blank after it.
    if (!text.empty() && text.back() == '\\')
        text += ' ';
    return text;
}

namespace
{

int PitchClassOrNone(int value)
{
    // All negative values count as none, so -1 and -5 match; 14 gives 2.
    return value < 0 ? -1 : value % 12;
}

} // namespace

bool SameNamedChord(const BasicChord& named, const BasicChord& parsed)
{
    return parsed.name == named.name &&
           PitchClassOrNone(parsed.root) == PitchClassOrNone(named.root) &&
           PitchClassOrNone(parsed.bass) == PitchClassOrNone(named.bass);
}

bool HasAmbiguousSuffix(const BasicChord& chord)
{
    // The high-bit test catches a suffix that starts with a non-ASCII byte, such as a UTF-8 flat
    // sign.
    const char first = chord.shortNames.String()[0];
    return first == 'b' || first == '#' || (first & 0x80) != 0;
}

const std::string& TempFolder()
{
    if (!g_tempFolder.empty())
        return g_tempFolder;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") +
                          "/cantivo-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr)
        Fail("cannot make the temporary folder");
    g_tempFolder = name.data();
    // Reached once per process, because later calls return early on the stored path.
    std::atexit(RemoveTempFolder);
    return g_tempFolder;
}

std::string FreshFolder(const char* name)
{
    const std::string path = TempFolder() + "/" + name;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    std::filesystem::create_directories(path, error);
    if (error)
        Fail("cannot make a temporary sub-folder");
    return path;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open also leaves the stream in a failed state, so one test covers both steps.
    return static_cast<bool>(out);
}

std::string FactoryFile(const char* name)
{
    return std::string(CANTIVO_SOURCE_DIR) + "/App/Resources/DB/" + name;
}

void UseFactoryDatabases()
{
    if (chord_database != nullptr && scale_database != nullptr)
        return;
    // Copies, so that nothing a target does can write into the source tree.
    const std::string folder = FreshFolder("factory");
    std::error_code error;
    for (const char* file : {"Chords.taCHRD", "Scales.taSCAL"})
        std::filesystem::copy_file(FactoryFile(file), folder + "/" + file, error);
    if (error)
        Fail("cannot copy the factory libraries");
    // Kept for the whole process, like the product's own databases.
    chord_database = new ChordDB(folder.c_str());
    scale_database = new ScaleDB(folder.c_str());
    if (chord_database->CountPhysicalRecords() == 0 || scale_database->CountPhysicalRecords() == 0)
        Fail("the factory libraries did not load");
}

} // namespace fuzz
