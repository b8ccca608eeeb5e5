// Chord library files ("*.taCHRD", plain, scrambled or packed): read by the
// chord database, written back and read again. The chords read are looked up
// by name, identified from their notes, named and rendered, as the chord
// track does with them.
#include "BasicChord.h"
#include "ChordDB.h"
#include "FuzzSupport.h"
#include "Scale.h"
#include "TList.h"

#include <string>

namespace
{

constexpr int kInspectedChords = 8;

std::string Describe(const ChordDB& db, const Record2* record)
{
    const auto* chord = static_cast<const BasicChord*>(record->object);
    const char* group = db.RecordPhysicalOrVirtualGroup(record);
    std::string text = fuzz::AsWritten(record->name.String()) + "|" +
                       fuzz::AsWritten(group != nullptr ? group : "");
    if (chord == nullptr)
        return text + "|no chord";
    text += "|" + fuzz::AsWritten(chord->name.String()) + "|" +
            fuzz::AsWritten(chord->shortNames.String()) +
            "|" + std::to_string(chord->kind) + "|";
    for (int i = 0; i < chord->noteCount; i++)
        text += std::to_string(chord->notes[i]) + ",";
    return text;
}

void Inspect(ChordDB& db)
{
    Scale major("Major", 0, nullptr);
    for (int i = 0; i < db.CountPhysicalRecords() && i < kInspectedChords; i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        BasicChord* stored = db.GetRecordObject(record);
        BasicChord found;
        db.FindChord(record->name.String(), &found);
        BasicChord chord(*stored);
        chord.RenderNotes(&major);
        chord.GetLongName(kChordNamingNoteName, nullptr);
        chord.GetShortName(kChordNamingNoteName, &major, true, true);
        BasicChord identified;
        db.FindChordByChordNotes(&chord, &identified, false, false, true);
        TList<BasicChord*> including;
        db.FindAllChordsByMaskIncludingNotes(chord.GetMask(), &including, false);
        for (int k = 0; k < including.CountItems(); k++)
            delete including.ItemAt(k);
        char token[64];
        for (const char* name : {"chordkind", "notecount", "aliases", "harmony"})
            db.SynthesizeToken(record, name, token, static_cast<int>(sizeof(token)));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Naming and rendering consult the process-wide databases.
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LibraryRoundTrip<ChordDB>("In.taCHRD", data, size, Describe, Inspect);
    return 0;
}
