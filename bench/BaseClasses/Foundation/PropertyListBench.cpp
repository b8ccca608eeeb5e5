// Reading a library file of 10,000 records, as the content databases do at
// start-up: open, then one view per line reading every property. Reported
// as records per second.
#include "PropertyList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// Write produces this many lines, and ReadLibrary rejects a pass that counts any other number.
constexpr int kRecords = 10000;

// A temporary folder holding the packed and the plain library file, made
// once for all runs and removed at exit.
class LibraryFiles
{
public:
    LibraryFiles()
    {
        char pattern[] = "/tmp/cantivo-bench-XXXXXX";
        // On failure m_folder stays empty and no file is written; the destructor then has nothing
        // to remove.
        if (mkdtemp(pattern) == nullptr)
            return;
        m_folder = pattern;
        Write(Packed(), true);
        Write(Plain(), false);
    }
    ~LibraryFiles()
    {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    std::string Packed() const { return m_folder + "/Phrases.taPHRS"; }
    std::string Plain() const { return m_folder + "/Phrases.txt"; }

private:
    // Writes the same records to either file, so the two benchmarks differ only in packing. Names,
    // repeats and value types must agree with the reads in ReadLibrary.
    static void Write(const std::string& path, bool pack)
    {
        PropertyList list(path.c_str(), true, pack);
        // These comments come before the first record, yet the reader's total must still be
        // exactly kRecords, so they must not count as records.
        list.AddComment("Phrases library");
        list.AddComment("version 5");
        const unsigned char seed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        for (int i = 0; i < kRecords; i++)
        {
            std::string name = "Phrase ";
            name += std::to_string(i);
            list.AddStringWithEscapeSequenceConversion("name", name.c_str());
            list.AddString("group", i % 3 == 0 ? "Bass" : "Melody");
            list.AddString("file", "phrases/melody.phr");
            list.AddInt32("id", i);
            list.AddInt32("flags", i * 7);
            list.AddInt32("length", 1920);
            // A repeated name forms a list in writing order: the reader gets 48 at index 0 and 72
            // at index 1.
            list.AddInt32("range", 48);
            list.AddInt32("range", 72);
            // Varies the digits to parse: record 0 has 0.5 and record 1000 has 1.5.
            list.AddFloat("density", 0.5f + i * 0.001f);
            list.AddString("tags", "pop");
            list.AddString("tags", "4/4");
            list.AddData("seed", seed, sizeof(seed));
            list.AddDate("created", 0);
            // Ends the record. The reader advances by whole lines, so each record must fill
            // exactly one.
            list.AddNewline();
        }
        list.Close();
    }

    std::string m_folder;
};

const LibraryFiles& Files()
{
    static LibraryFiles files;
    return files;
}

void ReadLibrary(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        // Opened anew in each pass, so loading the file is timed along with the parsing.
        PropertyList list(path.c_str(), false);
        if (list.InitCheck() != 0)
        {
            state.SkipWithError("library file did not open");
            return;
        }
        int records = 0;
        // One view is reused for all lines. It is declared after list and therefore destroyed
        // before the list it was set to.
        PropertyList record;
        do
        {
            record.SetTo(&list, false);
            PString name;
            PString group;
            // The call that fills this array is given no size. The path Write stores needs 19
            // bytes with its zero; a longer one must still fit.
            char file[256];
            int id = 0;
            int flags = 0;
            int length = 0;
            int low = 0;
            int high = 0;
            float density = 0;
            void* seed = nullptr;
            int seedLength = 0;
            record.GetStringWithEscapeSequenceConversion("name", name);
            record.GetString("group", group);
            record.GetString("file", file, 0);
            record.GetInt32("id", &id);
            record.GetInt32("flags", &flags);
            record.GetInt32("length", &length);
            record.GetInt32("range", &low, 0);
            record.GetInt32("range", &high, 1);
            record.GetFloat("density", &density);
            // Index 0 is pop and index 1 is 4/4, as written.
            for (int t = 0; t < 2; t++)
            {
                PString tag;
                record.GetString("tags", tag, t);
                benchmark::DoNotOptimize(tag);
            }
            record.GetData("seed", &seed, &seedLength);
            // Summing the numbers gives each read a visible use, so the compiler cannot drop them.
            benchmark::DoNotOptimize(id + flags + length + low + high + seedLength);
            benchmark::DoNotOptimize(density);
            records++;
        } while (list.SkipLine() == 0 && *list.GetLineStart() != '\0');
        // The loop stops when SkipLine fails or the next line starts with a zero byte; this check
        // catches a stop that came too early.
        if (records != kRecords)
        {
            state.SkipWithError("wrong record count");
            return;
        }
    }
    // kIsRate divides the total by the measured time: 10 passes in 0.5 s give 200,000 records per
    // second.
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}

void BM_PropertyListReadPackedLibrary(benchmark::State& state)
{
    // Files() is evaluated before ReadLibrary starts its loop, so the first call's file writing is
    // not timed.
    ReadLibrary(state, Files().Packed());
}
BENCHMARK(BM_PropertyListReadPackedLibrary)->Unit(benchmark::kMillisecond);

void BM_PropertyListReadPlainLibrary(benchmark::State& state)
{
    ReadLibrary(state, Files().Plain());
}
BENCHMARK(BM_PropertyListReadPlainLibrary)->Unit(benchmark::kMillisecond);

} // namespace
