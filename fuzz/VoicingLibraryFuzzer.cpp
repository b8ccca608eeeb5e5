// Chord voicing library files ("*.taVOIC"): read by the voicing database,
// written back and read again. Each voicing read is applied to a chord and
// offered in the voicing menu.
#include "BasicChord.h"
#include "ChordVoicingDB.h"
#include "FuzzSupport.h"
#include "MenuModel.h"
#include "PropertyList.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

constexpr int kInspectedVoicings = 8;

// A name or inversion cut to what the reader takes back.
std::string Cut(const std::string& value, int limit)
{
    return ChordVoicingDB::CutToStoredLength(PString(value.c_str()), limit).String();
}

// The voicing text as the writer stores it: the name before the first "@"
// and each inversion between "$" signs are values of their own, cut to the
// reader's limits, and every inversion after the first is folded (bytes
// above 0x7F become plain letters).
std::string AsStored(const PString& text)
{
    const std::string whole = text.String();
    const size_t at = whole.find('@');
    if (at == std::string::npos)
        return fuzz::AsWritten(Cut(whole, ChordVoicingDB::kMaxNameLength));
    std::string stored =
        fuzz::AsWritten(Cut(whole.substr(0, at), ChordVoicingDB::kMaxNameLength)) + "@";
    size_t from = at + 1;
    for (int piece = 0;; piece++)
    {
        const size_t end = whole.find('$', from);
        std::string value =
            Cut(whole.substr(from, end == std::string::npos ? std::string::npos : end - from),
                ChordVoicingDB::kMaxInversionLength);
        if (piece > 0)
            PropertyList::ConvertQuotationMarkToSingleQuote(value.data());
        stored += fuzz::AsWritten(value);
        if (end == std::string::npos)
            break;
        stored += "$";
        from = end + 1;
    }
    return stored;
}

std::string Describe(const ChordVoicingDB& db, const Record2* record)
{
    const auto* text = static_cast<const PString*>(record->object);
    const char* group = db.RecordPhysicalOrVirtualGroup(record);
    return fuzz::AsWritten(Cut(record->name.String(), ChordVoicingDB::kMaxNameLength)) + "|" +
           fuzz::AsWritten(group != nullptr ? group : "") + "|" +
           (text != nullptr ? AsStored(*text) : "no voicing");
}

void Inspect(ChordVoicingDB& db)
{
    MenuModel menu;
    db.PrepareChordVoicingMenu(&menu, 0, "1ST INV");
    db.PrepareChordVoicingMenu(&menu, 4, nullptr);
    for (int i = 0; i < db.CountPhysicalRecords() && i < kInspectedVoicings; i++)
    {
        PString* text = db.ChordVoicingAt(i);
        if (text == nullptr)
            continue;
        BasicChord chord;
        chord.SetTo("Major 7th", 0, 4, 7, 11);
        chord.SetUniversalVoicing(*text);
        chord.ApplyInversion();
        chord.RenderNotes(nullptr);
        chord.GetLongName(kChordNamingNoteName, nullptr);
    }
}

} // namespace

// Names are cut before they are written, so two names that differ only past
// the cut come back as one record.
template <> bool fuzz::NamesMergeWhenWritten<ChordVoicingDB>(const ChordVoicingDB& db)
{
    std::vector<std::string> keys;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        const Record2* record = db.PhysicalRecordAt(i);
        const char* group = db.RecordPhysicalOrVirtualGroup(record);
        keys.push_back(fuzz::AsWritten(group != nullptr ? group : "") + '\n' +
                       fuzz::AsWritten(Cut(record->name.String(), ChordVoicingDB::kMaxNameLength)));
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Scale chords and voiced chords consult the process-wide databases.
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LibraryRoundTrip<ChordVoicingDB>("In.taVOIC", data, size, Describe, Inspect);
    return 0;
}
