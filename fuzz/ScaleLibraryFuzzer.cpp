// Scale library files ("*.taSCAL"): read by the scale database, written back
// and read again. The scales read are looked up by name and asked for their
// degrees and chords.
#include "BasicChord.h"
#include "FuzzSupport.h"
#include "ScaleDB.h"

#include <string>

namespace
{

constexpr int kInspectedScales = 8;

std::string Values(const short* values, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += std::to_string(values[i]) + ",";
    return text;
}

std::string Describe(const ScaleDB& db, const Record2* record)
{
    const auto* scale = static_cast<const Scale*>(record->object);
    const char* group = db.RecordPhysicalOrVirtualGroup(record);
    std::string text = fuzz::AsWritten(record->name.String()) + "|" +
                       fuzz::AsWritten(group != nullptr ? group : "");
    if (scale == nullptr)
        return text + "|no scale";
    return text + "|" + fuzz::AsWritten(scale->name.String()) + "|" +
           Values(scale->notes, scale->noteCount) + "|" +
           Values(scale->nameAccordingTo, scale->nameAccordingToCount) + "|" +
           Values(scale->noChordBase, scale->noChordBaseCount);
}

void Inspect(ScaleDB& db)
{
    for (int i = 0; i < db.CountPhysicalRecords() && i < kInspectedScales; i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        Scale scale;
        db.FindScale(record->name.String(), &scale);
        scale.SetBaseNote(static_cast<short>(i));
        scale.Dump();
        for (short note = 0; note < 12; note++)
        {
            scale.GetDegreeLabel(note);
            scale.FindNearestScaleNote(static_cast<short>(60 + note));
        }
        BasicChord chord;
        chord.SetToCMajor();
        TList<Scale*> scales;
        db.GetAllScalesForChord(&chord, &scales, false, false);
        for (int k = 0; k < scales.CountItems(); k++)
            delete scales.ItemAt(k);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Scale chords and voiced chords consult the process-wide databases.
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LibraryRoundTrip<ScaleDB>("In.taSCAL", data, size, Describe, Inspect);
    return 0;
}
