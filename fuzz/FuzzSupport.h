#pragma once
// What the fuzz targets share: the round-trip checks, a private temporary
// folder per process for the readers that take files, and the process-wide
// databases that chord text and scale code look names up in.
//
// A target parses the input and, when the reader accepts it, writes it back
// with our own writer and reads that again. A writer's output that its own
// reader refuses, or that reads into something else, is a fault as real as a
// crash, so Require() ends the run the way a crash does and libFuzzer keeps
// the input.
#include "PBuffer.h"
#include "Record2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class BasicChord;

namespace fuzz
{

using Bytes = std::vector<unsigned char>;

// Prints what failed and traps.
[[noreturn]] void Fail(const char* what);

inline void Require(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

// The bytes a writer put into the buffer (its first cursor bytes).
Bytes WrittenBytes(const PBuffer& buffer);

// The input up to its first NUL: the text readers take C texts.
std::string Text(const uint8_t* data, size_t size);

// A folder of this process under $TMPDIR (else /tmp), made on first use
// and removed at exit. The fuzz script points TMPDIR at a folder of its own
// that it empties, so a run that ends in a crash leaves nothing behind either.
const std::string& TempFolder();
// The named sub-folder of TempFolder(), made when missing and emptied.
std::string FreshFolder(const char* name);
// The bytes as the whole content of the file; false when it cannot be written.
bool WriteFile(const std::string& path, const void* data, size_t size);

// The factory chord and scale libraries of the source tree, copied into the
// temporary folder and opened as chord_database and scale_database, once per
// process. Chord text, scale chords and progressions look names up there.
void UseFactoryDatabases();
// The factory library file of that name ("Chords.taCHRD") in the source tree.
std::string FactoryFile(const char* name);

// One value as a property-list writer stores it: quotation marks become
// apostrophes, control bytes blanks and a final backslash gets a blank
// after it, so that the value stays one quoted value on its line.
std::string AsWritten(std::string text);

// Whether a chord read back from its own name is the chord that was named:
// the same database chord on the same root and bass pitch classes (a bass
// spelled "B#" is 12 and is named "C").
bool SameNamedChord(const BasicChord& named, const BasicChord& parsed);
// A suffix that begins with an accidental ("b5" of "Flat 5th") joins the
// root when the name is read: "D" + "b5" reads as D flat. Such names are
// ambiguous by notation, not by fault.
bool HasAmbiguousSuffix(const BasicChord& chord);

// The round trip of a binary record. make() gives a fresh value (a
// unique_ptr), read(value, buffer) parses at the buffer's cursor and says
// whether it accepted, write(value, buffer) appends the record. When the input
// reads, what the writer makes must read again, up to the byte where the
// writer stopped, and write the same bytes a second time. Returns the value
// read from the input, or null when the reader refused it.
template <class Make, class Read, class Write>
auto RoundTrip(const uint8_t* data, size_t size, Make make, Read read, Write write)
    -> decltype(make())
{
    PBuffer input(data, static_cast<int>(size));
    auto first = make();
    if (!read(*first, input))
        return nullptr;
    PBuffer written;
    write(*first, written);
    const Bytes bytes = WrittenBytes(written);
    PBuffer reread(bytes.data(), static_cast<int>(bytes.size()));
    auto second = make();
    Require(read(*second, reread), "the reader refuses what the writer wrote");
    Require(reread.Cursor() == static_cast<int>(bytes.size()),
            "the reader stops elsewhere than the writer");
    PBuffer rewritten;
    write(*second, rewritten);
    Require(WrittenBytes(rewritten) == bytes, "writing what was read back gives other bytes");
    return first;
}

// A library file: the input becomes the one file (fileName) of a fresh
// folder, which a new database of type DB opens and scans. Every record read
// is then marked changed and written back by the database's own writer; a
// second database on the folder must read the same records, as describe(db,
// record) tells them apart. inspect(db) may look the records up meanwhile.
// Whether two records of the database get the same group and name once
// written.
template <class DB> bool NamesMergeWhenWritten(const DB& db)
{
    std::vector<std::string> keys;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        const Record2* record = db.PhysicalRecordAt(i);
        const char* group = db.RecordPhysicalOrVirtualGroup(record);
        keys.push_back(AsWritten(group != nullptr ? group : "") + '\n' +
                       AsWritten(record->name.String()));
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

template <class DB, class Describe, class Inspect>
void LibraryRoundTrip(const char* fileName, const uint8_t* data, size_t size, Describe describe,
                      Inspect inspect)
{
    const std::string folder = FreshFolder("library");
    if (!WriteFile(folder + "/" + fileName, data, size))
        return;
    // describe() gives "" for a record it leaves out of the comparison.
    auto describeAll = [&](DB& db)
    {
        std::vector<std::string> all;
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
        {
            std::string text = describe(db, db.PhysicalRecordAt(i));
            if (!text.empty())
                all.push_back(text);
        }
        return all;
    };
    std::vector<std::string> first;
    // Names that differ only in bytes the writer replaces come back as one
    // record: of equal records in one file the reader keeps the first.
    bool namesMerge = false;
    {
        DB db(folder.c_str());
        first = describeAll(db);
        namesMerge = NamesMergeWhenWritten(db);
        inspect(db);
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
            db.PhysicalRecordAt(i)->flags |= kRecordChanged;
        Require(db.WriteDatabase() == 0, "a library that was read cannot be written");
    }
    if (first.empty() || namesMerge)
        return;
    DB again(folder.c_str());
    const std::vector<std::string> second = describeAll(again);
    if (second != first)
    {
        for (size_t i = 0; i < first.size() || i < second.size(); i++)
            std::fprintf(stderr, "record %zu: [%s] -> [%s]\n", i,
                         i < first.size() ? first[i].c_str() : "(none)",
                         i < second.size() ? second[i].c_str() : "(none)");
        Fail("a written library reads back other records");
    }
}

} // namespace fuzz
