// Chord detection on real files: hand-written ABC tunes with one chord symbol
// a bar (block chords, oom-pah and arpeggio accompaniments, in 4/4, 3/4 and
// 6/8) are converted with abc2midi at test time and read with PMIDIFileInfo.
// Every bar must be named with its symbol's root and pitch classes, and every
// detected chord must agree with tonal's Chord.detect on the section's pitch
// classes (lowest first), but for the known differences listed below, each
// with its reason; each listed difference must still occur.
#include "ChordDetection.h"
#include "ChordDetectionReference.h"
#include "ChordTestSupport.h"
#include "PMIDIFileInfo.h"
#include "Signature.h"
#include "TList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Tune
{
    // Base name without extension: it finds the .abc source, names the converted .mid file and
    // labels failures.
    const char* name;
    // Must match the metre the ABC file is written in, because the test computes bar starts from
    // it and never reads the metre from the tune.
    Signature signature;
};

const Tune kTunes[] = {
    {"block_4_4", Signature(4, 4)},
    {"oompah_3_4", Signature(3, 4)},
    {"arpeggio_6_8", Signature(6, 8)},
};

// Returns the pitch class (C = 0) of the note letter and optional accidental that begin the
// symbol, and leaves in "at" the index where the chord suffix starts. For "C#dim" the result is 1
// and at is 2. A first character other than A to G makes the map lookup throw.
int NoteClass(const std::string& symbol, size_t& at)
{
    static const std::map<char, int> kLetters = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                 {'G', 7}, {'A', 9}, {'B', 11}};
    int pc = kLetters.at(symbol[0]);
    at = 1;
    if (at < symbol.size() && symbol[at] == '#')
        pc++, at++;
    else if (at < symbol.size() && symbol[at] == 'b')
        pc--, at++;
    // Adding 12 first keeps the remainder from being negative: Cb is 0 - 1 = -1 and wraps to 11,
    // while B# is 12 and wraps to 0.
    return (pc + 12) % 12;
}

// Root and mask (C = 0x800) of a symbol: major, "m", "7" or "dim".
struct Symbol
{
    int root;
    int mask;
    std::string text;
};

// Builds the expected root and mask from the written symbol alone, without the detector, so that
// both can be compared. An unknown suffix is recorded as a test failure and the symbol is then
// treated as major, since a function that returns a value cannot use the ASSERT macros.
Symbol ParseSymbol(const std::string& symbol)
{
    size_t at = 0;
    const int root = NoteClass(symbol, at);
    const std::string suffix = symbol.substr(at);
    std::vector<int> offsets = {0, 4, 7};
    if (suffix == "m")
        offsets = {0, 3, 7};
    else if (suffix == "7")
        offsets = {0, 4, 7, 10};
    else if (suffix == "dim")
        offsets = {0, 3, 6};
    else
        EXPECT_EQ("", suffix) << symbol;
    // Pitch class p is bit 2048 >> p. A7 has root 9 and offsets 0, 4, 7, 10, so its classes are 9,
    // 1, 4 and 7, and the mask is 4 + 1024 + 128 + 16 = 0x494.
    int mask = 0;
    for (int o : offsets)
        mask |= 2048 >> ((root + o) % 12);
    return {root, mask, symbol};
}

// The symbol of each bar, in order.
std::vector<Symbol> BarSymbols(const std::string& path)
{
    // A file that cannot be opened yields no lines and thus an empty list, which the caller's
    // minimum bar count catches.
    std::ifstream in(path);
    std::string line;
    std::vector<Symbol> bars;
    bool body = false;
    while (std::getline(in, line))
    {
        // A prefix test. Music starts after the first K: line, so quotes or bars in the header
        // fields before it are not taken for chords; later K: lines are skipped as well.
        if (line.rfind("K:", 0) == 0)
        {
            body = true;
            continue;
        }
        if (!body || line.empty() || line[0] == '%')
            continue;
        std::stringstream bar(line);
        std::string text;
        while (std::getline(bar, text, '|'))
        {
            // Only the first quoted text of a bar counts. A piece without quotes, such as what
            // follows the last bar line, adds nothing. As the list index serves as the bar number,
            // a real bar without a symbol would shift all later ones.
            const size_t open = text.find('"');
            if (open == std::string::npos)
                continue;
            bars.push_back(ParseSymbol(text.substr(open + 1, text.find('"', open + 1) - open - 1)));
        }
    }
    return bars;
}

// What detection takes from a tune: the notes, and for each pitch class the summed length of its
// notes.
struct Input
{
    TArray<noteinfo> notes;
    long long totals[12] = {};
};

// Merges the notes of all tracks into one list and rescales them from the file's ticks to 256
// units a quarter note, the unit in which the test measures bars.
Input ReadNotes(const std::string& mid)
{
    PMIDIFileInfo info(mid.c_str());
    Input input;
    EXPECT_TRUE(info.IsValid());
    for (int t = 0; t < info.CountTracks(); t++)
    {
        for (const PMIDINote& n : info.TrackAt(t)->notes)
        {
            const int start = static_cast<int>(n.time * 256 / info.division);
            // Widened to 64 bits before multiplying so that a long note cannot overflow.
            const int length = static_cast<int>(int64_t(n.length) * 256 / info.division);
            // The end is inclusive. With 480 ticks a quarter, a quarter note at tick 480 becomes
            // 256 to 511, so it does not overlap a note that starts at 512.
            input.notes.AddItem(noteinfo{start, start + length - 1, n.note});
            input.totals[n.note % 12] += length;
        }
    }
    return input;
}

// Writes the MIDI file into the temporary directory, so dir must outlive the reading of the
// returned path. A failed conversion is recorded here but does not stop the test; the caller's
// check for an empty note list does.
std::string Convert(const cantivo_test::TempDir& dir, const std::string& tune)
{
    const std::string mid = dir / (tune + ".mid");
    const auto result = cantivo_test::RunProgram(
        "abc2midi",
        {cantivo_test::DataPath("BaseClasses/Theory/data/tunes/" + tune + ".abc"), "-o", mid});
    EXPECT_EQ(0, result.exitCode) << result.output;
    return mid;
}

// Tries both names because some systems install the program as nodejs. An empty result means
// neither is on the path, and the comparison with tonal is then left out.
std::string FindNode()
{
    for (const char* name : {"node", "nodejs"})
    {
        const auto result = cantivo_test::RunProgram("/bin/sh", {"-c", std::string("command -v ") + name});
        if (result.exitCode == 0)
            return name;
    }
    return "";
}

// The section's pitch classes, ordered by their lowest note.
std::string LowestFirst(TArray<noteinfo>& notes, int start, int length)
{
    // Flat spellings only, so a lone C# is requested as "Db"; the requests in the table of known
    // tonal differences must be spelled the same way.
    static const char* const kNames[] = {"C", "Db", "D", "Eb", "E", "F",
                                         "Gb", "G", "Ab", "A", "Bb", "B"};
    std::vector<int> pitches;
    for (const noteinfo& n : notes)
    {
        // Takes notes that sound anywhere in the section, including those held over from before
        // it. The end is inclusive, hence >= on one side and < on the other.
        if (n.end >= start && n.start < start + length)
            pitches.push_back(n.note);
    }
    std::sort(pitches.begin(), pitches.end());
    std::string text;
    std::set<int> seen;
    // Going up from the lowest note, a pitch class is written when first met. Pitches 57, 61, 64,
    // 69 give "A,Db,E": 69 is a second A and is dropped.
    for (int p : pitches)
    {
        if (seen.insert(p % 12).second)
            text += (text.empty() ? "" : ",") + std::string(kNames[p % 12]);
    }
    return text;
}

// Reads an integer from one line of JSON by text search. The value starts after the key, its two
// quotes and the colon, hence key.size() + 3. A missing key gives -99, which equals no pitch class
// and so fails the comparison.
int Extract(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -99 : std::atoi(line.c_str() + at + key.size() + 3);
}

// Turns the "pcs" array into the same mask layout as ParseSymbol: [9,1,4] gives 4 + 1024 + 128 =
// 0x484. A missing or empty array gives 0.
int ExtractMask(const std::string& line)
{
    const size_t at = line.find("\"pcs\":[");
    int mask = 0;
    if (at == std::string::npos)
        return 0;
    std::stringstream list(line.substr(at + 7, line.find(']', at) - at - 7));
    std::string item;
    while (std::getline(list, item, ','))
        mask |= 2048 >> (std::atoi(item.c_str()) % 12);
    return mask;
}

// A chord detected inside a bar, from the bar's start.
struct BarChord
{
    int offset;
    int length;
    const char* symbol;
};

// Bars whose chords differ from their symbol, and why.
struct KnownBarDifference
{
    const char* tune;
    chord_detection_options options;
    const char* symbol;
    // All chords expected to start within the bar, in order. For the 6/8 entry the lengths 384 +
    // 256 + 128 fill the bar of 768.
    std::vector<BarChord> chords;
    const char* reason;
};

const KnownBarDifference kKnownBarDifferences[] = {
    {"arpeggio_6_8",
     5,
     "A7",
     {{0, 384, "A"}, {384, 256, "C#dim"}, {640, 128, "C#"}},
     "Four pitch classes with the by-beats bit: the bar is detected again by eighths. The "
     "melody A c e g e c over the arpeggio A C# E C# names A for the first three eighths, "
     "C# E G for the next two, and the last eighth holds C# alone; no beat chord has four "
     "notes, so the bar is replaced by them, and the lone C# is named by the last resort."},
};

// Sections whose pitch classes tonal's Chord.detect reads otherwise.
struct KnownTonalDifference
{
    const char* request; // pitch classes, lowest first
    const char* reason;
};

const KnownTonalDifference kKnownTonalDifferences[] = {
    {"Db", "One pitch class: Chord.detect names no chord; detection's last resort takes the "
           "database's simplest chord that contains it, rooted on it."},
};

class ChordDetectionTunesTest : public chord_test::FactoryChordsTest
{
};

TEST_F(ChordDetectionTunesTest, EveryBarGetsItsSymbolAndTonalAgrees)
{
    cantivo_test::TempDir dir;
    const std::string node = FindNode();
    // Without node or the installed package the tonal checks are skipped, while the symbol and
    // reference checks still run.
    const bool haveTonal =
        !node.empty() && std::filesystem::exists(cantivo_test::DataPath(
                             "tools/tonal/node_modules/tonal/package.json"));
    // Holds the addresses of table entries; a void pointer lets entries of both tables share one
    // set.
    std::set<const void*> seen; // the known differences met
    for (const Tune& tune : kTunes)
    {
        SCOPED_TRACE(tune.name);
        const std::vector<Symbol> bars =
            BarSymbols(cantivo_test::DataPath("BaseClasses/Theory/data/tunes/") + tune.name + ".abc");
        // Guards against a misread tune, which would otherwise leave the bar loop with little or
        // nothing to check.
        ASSERT_GE(bars.size(), 32u);
        Input input = ReadNotes(Convert(dir, tune.name));
        ASSERT_GT(input.notes.CountItems(), 0);
        // A whole note is 1024 units, so a bar is 1024 in 4/4 and 768 in both 3/4 and 6/8.
        const int bar = tune.signature.numerator * 1024 / tune.signature.denominator;
        // The second run adds bit 4 to the first, and the known bar difference belongs to that run
        // alone.
        for (chord_detection_options options : {1u, 5u})
        {
            SCOPED_TRACE(options);
            TObjectList<BasicChord*> result;
            BasicChord::DetectChords(input.notes, 0, 0, result, tune.signature, options,
                                     input.totals);
            ASSERT_GT(result.CountItems(), 0);
            // The bar-by-bar reference gives the same chords.
            TObjectList<BasicChord*> reference;
            chord_reference::DetectChords(input.notes, 0, 0, reference, tune.signature, options,
                                          input.totals);
            ASSERT_EQ(reference.CountItems(), result.CountItems());
            for (int i = 0; i < result.CountItems(); i++)
            {
                EXPECT_EQ(reference.ItemAt(i)->position, result.ItemAt(i)->position) << i;
                EXPECT_EQ(reference.ItemAt(i)->length, result.ItemAt(i)->length) << i;
                // The dumps but for the chords' addresses.
                const std::string expected = reference.ItemAt(i)->Dump().String();
                const std::string got = result.ItemAt(i)->Dump().String();
                EXPECT_EQ(expected.substr(expected.find(')')), got.substr(got.find(')'))) << i;
            }
            // The chords must start at 0 and follow each other without gap or overlap. The lookup
            // by bar start further down relies on this to find exactly one chord.
            int at = 0;
            for (BasicChord* c : result)
            {
                EXPECT_EQ(at, c->position);
                at = c->position + c->length;
            }
            EXPECT_GE(at, int(bars.size()) * bar);
            for (size_t b = 0; b < bars.size(); b++)
            {
                const int start = int(b) * bar;
                const KnownBarDifference* known = nullptr;
                for (const KnownBarDifference& k : kKnownBarDifferences)
                {
                    if (tune.name == std::string(k.tune) && options == k.options &&
                        bars[b].text == k.symbol)
                        known = &k;
                }
                if (known != nullptr)
                {
                    SCOPED_TRACE(known->reason);
                    seen.insert(known);
                    std::vector<BasicChord*> inside;
                    for (BasicChord* c : result)
                        if (c->position >= start && c->position < start + bar)
                            inside.push_back(c);
                    ASSERT_EQ(known->chords.size(), inside.size()) << "bar " << b;
                    for (size_t k = 0; k < inside.size(); k++)
                    {
                        const Symbol expected = ParseSymbol(known->chords[k].symbol);
                        EXPECT_EQ(start + known->chords[k].offset, inside[k]->position);
                        EXPECT_EQ(known->chords[k].length, inside[k]->length);
                        EXPECT_EQ(expected.root, inside[k]->root) << "bar " << b;
                        EXPECT_EQ(expected.mask, inside[k]->GetMask()) << "bar " << b;
                    }
                    continue;
                }
                // The chord has to cover the bar's start but need not begin there, so one long
                // chord may answer for several bars with the same symbol.
                BasicChord* found = nullptr;
                for (BasicChord* c : result)
                    if (c->position <= start && start < c->position + c->length)
                        found = c;
                ASSERT_NE(nullptr, found) << "bar " << b;
                EXPECT_EQ(bars[b].root, found->root) << "bar " << b << " " << found->name.String();
                EXPECT_EQ(bars[b].mask, found->GetMask()) << "bar " << b << " " << found->name.String();
            }
            if (!haveTonal)
                continue;
            // All chords go to the script in one run. After the script path come pairs of "detect"
            // and a request, so the request of chord i is args[2 * i + 2]: args[2] for the first,
            // args[4] for the second.
            std::vector<std::string> args = {
                cantivo_test::DataPath("tools/tonal/tonal_table.js")};
            for (BasicChord* c : result)
            {
                args.push_back("detect");
                args.push_back(LowestFirst(input.notes, c->position, c->length));
            }
            const auto run = cantivo_test::RunProgram(node, args);
            ASSERT_EQ(0, run.exitCode) << run.output;
            const std::vector<std::string> lines = cantivo_test::SplitLines(run.output);
            // The output has one line ahead of the answers, so chord i is answered on line i + 1.
            ASSERT_EQ(size_t(result.CountItems()) + 1, lines.size());
            for (int i = 0; i < result.CountItems(); i++)
            {
                BasicChord* c = result.ItemAt(i);
                const std::string& line = lines[size_t(i) + 1];
                const std::string request = args[size_t(2 * i + 2)];
                const KnownTonalDifference* known = nullptr;
                for (const KnownTonalDifference& k : kKnownTonalDifferences)
                    if (request == k.request)
                        known = &k;
                if (known != nullptr)
                {
                    // The difference itself is asserted, so that a change on
                    // either side shows.
                    seen.insert(known);
                    EXPECT_NE(std::string::npos, line.find("\"empty\":true")) << known->reason;
                    EXPECT_EQ(ParseSymbol(request).root, c->root) << known->reason;
                    continue;
                }
                EXPECT_EQ(c->root, Extract(line, "tonicPc")) << line;
                EXPECT_EQ(c->GetMask(), ExtractMask(line)) << line;
            }
        }
    }
    // An entry that was never met fails the test, so the tables cannot keep differences that have
    // gone away. Tonal entries can be met only if tonal was run.
    for (const KnownBarDifference& k : kKnownBarDifferences)
        EXPECT_EQ(1u, seen.count(&k)) << "not met: " << k.tune << " " << k.symbol;
    if (haveTonal)
    {
        for (const KnownTonalDifference& k : kKnownTonalDifferences)
            EXPECT_EQ(1u, seen.count(&k)) << "not met: " << k.request;
    }
}

} // namespace
