// Curve preset files ("*.taCURV", binary records, plain or packed): read by
// the preset database, written back and read again.
#include "CurvePresetDB.h"
#include "FuzzSupport.h"

#include <string>

namespace
{

std::string Describe(const CurvePresetDB& db, const Record2* record)
{
    const MIDICCCurvePreset* preset = CurvePresetDB::GetRecordObject(record);
    // Every record the database lists owns a preset: files without one add
    // no record.
    fuzz::Require(preset != nullptr, "a listed curve preset record has no preset");
    const char* group = db.RecordPhysicalOrVirtualGroup(record);
    std::string text = std::string(record->name.String()) + "|" + (group != nullptr ? group : "");
    PBuffer flat;
    preset->Flatten(flat);
    const fuzz::Bytes bytes = fuzz::WrittenBytes(flat);
    return text + "|" + std::string(bytes.begin(), bytes.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LibraryRoundTrip<CurvePresetDB>("In.taCURV", data, size, Describe,
                                          [](CurvePresetDB&) {});
    return 0;
}
