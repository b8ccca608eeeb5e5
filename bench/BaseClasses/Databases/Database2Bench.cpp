// Scanning a packed library of 5,000 records: records per second, and the
// share of that time spent in zlib. The share comes from a separate timing
// of just loading and unpacking the same file; both rates are reported, and
// the scan benchmarks carry the share as the counter "zlib_share".
#include "Database2.h"
#include "PBuffer.h"
#include "PropertyList.h"
#include "TagList.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

// The writer, the check after each scan and the rates of the unpack-only benchmarks all use this
// count, so a change here keeps them in step. The product i * 7919 in Library is an int, which
// limits the count to about 271,000.
constexpr int kRecords = 5000;

// Each record's object is its text, as in a small concrete database.
class BenchTextDB : public Database2
{
public:
    // Flag 0 here goes with the 0 that BM_ScanPackedTextLibrary hands to ScanDBFiles; the binary
    // class pairs kDBBinaryRecords in the same way.
    BenchTextDB() : Database2(0) {}
    // Records have to go while this class still exists: once the base destructor runs, virtual
    // calls no longer reach the DeleteRecordObject below, and the strings would stay allocated.
    ~BenchTextDB() override { RemoveAllRecords(); }

    int ReadRecord(Record2* record, PropertyList* list) override
    {
        // The base reader runs first because the lines below take name and text out of the tags it
        // fills. A non-zero result is passed on before the tags are touched.
        const int result = Database2::ReadRecord(record, list);
        if (result != 0)
            return result;
        record->name = record->tags->TagValue("name");
        // The record holds this string through an untyped pointer until DeleteRecordObject frees
        // it.
        record->object = new std::string(record->tags->TagValue("text").String());
        record->tags->RemoveTag("name");
        record->tags->RemoveTag("text");
        return 0;
    }
    void DeleteRecordObject(Record2* record) override
    {
        // The cast must name the type that ReadRecord allocated. Clearing the pointer makes a
        // second call harmless, since deleting null does nothing.
        delete static_cast<std::string*>(record->object);
        record->object = nullptr;
    }
};

class BenchBinDB : public Database2
{
public:
    BenchBinDB() : Database2(kDBBinaryRecords) {}
    ~BenchBinDB() override { RemoveAllRecords(); }

    // Reads one record in the layout Library writes: the four bytes TREC, then name, text and tags
    // as strings. The order of the GetString calls must match the AddString calls there.
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override
    {
        const int start = buffer->Cursor();
        // The length test comes first so that memcmp stays inside the buffer. On a mismatch the
        // cursor has not moved and the record is untouched.
        if (buffer->Capacity() - start < 4 || std::memcmp(buffer->Data() + start, "TREC", 4) != 0)
            return -2;
        buffer->SetCursor(start + 4);
        PString name, text, tags;
        buffer->GetString(name);
        buffer->GetString(text);
        buffer->GetString(tags);
        record->name = name;
        record->object = new std::string(text.String());
        // A record with an empty tag string gets no TagList from this reader.
        if (tags.Length() > 0)
            record->tags = new TagList(tags.String());
        return 0;
    }
    void DeleteRecordObject(Record2* record) override
    {
        delete static_cast<std::string*>(record->object);
        record->object = nullptr;
    }
};

// A folder holding one packed text library and one packed binary library of
// kRecords records each, made once per process and removed at exit.
class Library
{
public:
    static Library& Get()
    {
        // Built on the first call and destroyed at normal exit. The benchmarks call Get before
        // their loops, so writing the files is not timed.
        static Library library;
        return library;
    }
    const std::string& TextFolder() const { return m_textFolder; }
    const std::string& BinaryFolder() const { return m_binaryFolder; }
    std::string TextFile() const { return m_textFolder + "/Library.taBENCH"; }
    std::string BinaryFile() const { return m_binaryFolder + "/Library.taBBIN"; }

private:
    Library()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and holds the real folder name afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cantivo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_root = pattern;
        m_textFolder = m_root + "/text";
        m_binaryFolder = m_root + "/binary";
        std::filesystem::create_directories(m_textFolder);
        std::filesystem::create_directories(m_binaryFolder);

        std::string text = "#Benchmark library\r\n";
        PBuffer binary;
        // TABN stands once at the head of the file, while TREC is repeated before each record.
        for (char c : {'T', 'A', 'B', 'N'})
            binary += c;
        for (int i = 0; i < kRecords; i++)
        {
            const std::string name = "Record " + std::to_string(i);
            // Since 7919 and 10007 share no factor and kRecords is below 10007, no two records get
            // the same text. Record 1 gets number 7919; record 2 gets 15838 % 10007 = 5831.
            const std::string value = "text of record " + std::to_string(i * 7919 % 10007);
            // Both libraries receive the same tag text, so the two scans parse equal content.
            // Record 41, for example, gets mood m2 and Group 1.
            const std::string tags = "@mood=m" + std::to_string(i % 13) +
                                     "; creationdate=2021-03-04; group2=Group " +
                                     std::to_string(i % 40) + "; ";
            text += "name=\"" + name + "\"; text=\"" + value + "\"; " + tags + "\r\n";
            for (char c : {'T', 'R', 'E', 'C'})
                binary += c;
            binary.AddString(name.c_str());
            binary.AddString(value.c_str());
            binary.AddString(tags.c_str());
        }
        PBuffer plain;
        for (char c : text)
            plain += c;
        // The closing zero is packed with the text, so the unpacked bytes end as a C string.
        plain += '\0';
        Pack(plain, TextFile());
        Pack(binary, BinaryFile());
    }
    ~Library()
    {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    static void Pack(const PBuffer& data, const std::string& path)
    {
        PBuffer packed;
        // Save runs only if Zip succeeded. Either failure ends the process, because no benchmark
        // here can measure anything without its file.
        if (data.Zip(packed, static_cast<unsigned>(PBuffer::kZipMagicLibrary)) != 0 ||
            packed.Save(path.c_str()) != 0)
            std::abort();
    }

    std::string m_root;
    std::string m_textFolder;
    std::string m_binaryFolder;
};

// Loading and unpacking one file, as the readers do before parsing.
void LoadAndUnpack(const std::string& path)
{
    PBuffer file;
    if (file.Load(path.c_str()) != 0)
        std::abort();
    PBuffer unpacked;
    if (unpacked.Unzip(file) != 0)
        std::abort();
    benchmark::DoNotOptimize(unpacked.Data());
}

double SecondsToUnpack(const std::string& path)
{
    constexpr int kRuns = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; i++)
        LoadAndUnpack(path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
}

// DB decides which record reader is exercised, so flags must suit its constructor and pattern must
// match the name of file, which has to lie in folder.
template <class DB>
void ScanLibrary(benchmark::State& state, const std::string& folder, const char* pattern,
                 DatabaseFlags flags, const std::string& file)
{
    // Measured before start is taken, so this time does not count towards perScan.
    const double unpackSeconds = SecondsToUnpack(file);
    const auto start = std::chrono::steady_clock::now();
    int64_t records = 0;
    for (auto _ : state)
    {
        // A new database for each pass keeps the count to one scan. Making it and freeing its
        // records are part of the measured time.
        DB db;
        db.ScanDBFiles(folder.c_str(), pattern, flags);
        records += db.CountPhysicalRecords();
        if (db.CountPhysicalRecords() != kRecords)
            state.SkipWithError("the library did not read whole");
    }
    const double perScan =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.SetItemsProcessed(records);
    // A fraction, not a percentage: 0.005 s of unpacking in a scan of 0.050 s gives 0.1. File
    // loading is included in the upper figure.
    state.counters["zlib_share"] = unpackSeconds / perScan;
    state.counters["unpack_ms"] = unpackSeconds * 1000.0;
}

void BM_ScanPackedTextLibrary(benchmark::State& state)
{
    Library& library = Library::Get();
    ScanLibrary<BenchTextDB>(state, library.TextFolder(), "*.taBENCH", 0, library.TextFile());
}
BENCHMARK(BM_ScanPackedTextLibrary)->Unit(benchmark::kMillisecond);

void BM_ScanPackedBinaryLibrary(benchmark::State& state)
{
    Library& library = Library::Get();
    ScanLibrary<BenchBinDB>(state, library.BinaryFolder(), "*.taBBIN", kDBBinaryRecords,
                            library.BinaryFile());
}
BENCHMARK(BM_ScanPackedBinaryLibrary)->Unit(benchmark::kMillisecond);

// The zlib part alone, over the same files, at the same record count so the
// rates compare directly.
void BM_UnpackTextLibraryOnly(benchmark::State& state)
{
    // Fetching the path first keeps the making of the library out of the timing.
    const std::string file = Library::Get().TextFile();
    for (auto _ : state)
        LoadAndUnpack(file);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_UnpackTextLibraryOnly)->Unit(benchmark::kMillisecond);

void BM_UnpackBinaryLibraryOnly(benchmark::State& state)
{
    const std::string file = Library::Get().BinaryFile();
    for (auto _ : state)
        LoadAndUnpack(file);
    // No record is parsed here; the count only puts the result in the unit of the scan benchmarks.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_UnpackBinaryLibraryOnly)->Unit(benchmark::kMillisecond);

} // namespace
