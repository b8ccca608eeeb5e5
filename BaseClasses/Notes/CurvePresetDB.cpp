/*
 * Stores named controller curves as binary records and manages them as a database of files. A
 * preset writes and reads itself through a PBuffer, and the database hooks move it between that
 * buffer and the object pointer of a Record2. Each preset is owned by its record once that is in
 * the database, and freed through DeleteRecordObject. AddItem is the way in for a new preset,
 * while the constructor scans the folder for existing files.
 */
#include "CurvePresetDB.h"

#include <new>
#include <string>
#include <vector>

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "Record2.h"
#include "TagList.h"

CurvePresetDB* curve_database = nullptr;

namespace
{

// Four floats follow the texts.
constexpr int kFloatsSize = 16;

} // namespace

// The order here is the file format: Unflatten reads the same fields in the same sequence, so a
// change to either needs the other changed and a new version number.
void MIDICCCurvePreset::Flatten(PBuffer& buffer) const
{
    buffer += kTag;
    buffer += kVersion;
    buffer.AddString(name);
    buffer.AddString(group);
    buffer.AddString(text);
    buffer += first;
    buffer += second;
    buffer += storedFirst;
    buffer += storedSecond;
    curve.Flatten(buffer);
}

int MIDICCCurvePreset::Unflatten(PBuffer& buffer)
{
    // Eight bytes cover the tag and version; the sum is done in 64 bits so that it cannot
    // overflow.
    if (buffer.cursor < 0 || int64_t{buffer.capacity} - buffer.cursor < 8)
        return -1;
    int32_t tag = 0;
    int32_t version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kTag || version != kVersion)
        return -1;
    PString readName;
    PString readGroup;
    PString readText;
    buffer -= readName;
    buffer -= readGroup;
    buffer -= readText;
    if (int64_t{buffer.capacity} - buffer.cursor < kFloatsSize)
        return -1;
    float values[4] = {};
    for (float& value : values)
        buffer -= value;
    // Everything is read into locals and copied over once the curve, the last part, has succeeded,
    // so a failure leaves the preset as it was.
    MIDICCCurve readCurve(0);
    if (readCurve.Unflatten(buffer) != 0)
        return -1;
    name = readName;
    group = readGroup;
    text = readText;
    first = values[0];
    second = values[1];
    storedFirst = values[2];
    storedSecond = values[3];
    curve = readCurve;
    return 0;
}

GenericDBT<MIDICCCurvePreset>::GenericDBT(const char* folder) : Database2(kDBBinaryRecords)
{
    // Set ahead of the early return, so a database without a folder has its extension too.
    SetDefaultFileExtensionForNewRecords(kExtension);
    if (folder == nullptr || folder[0] == 0)
        return;
    SetDefaultBasePathForNewRecords(folder, false);
    ScanDBFiles(folder, "*.taCURV", kDBBinaryRecords);
}

GenericDBT<MIDICCCurvePreset>::~GenericDBT()
{
    // Must come before the records are removed, because WriteBinaryRecord takes its data from the
    // preset objects.
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    if (curve_database == this)
        curve_database = nullptr;
}

// The cast is unchecked and relies on ReadBinaryRecord and AddItem storing nothing but a
// MIDICCCurvePreset in a record.
MIDICCCurvePreset* GenericDBT<MIDICCCurvePreset>::GetRecordObject(const Record2* record)
{
    return record != nullptr ? static_cast<MIDICCCurvePreset*>(record->object) : nullptr;
}

int GenericDBT<MIDICCCurvePreset>::ReadRecord(Record2*, PropertyList*)
{
    return DB_SKIP_RECORD;
}

int GenericDBT<MIDICCCurvePreset>::ReadBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr)
        return DB_STOP_READING;
    auto* preset = new (std::nothrow) MIDICCCurvePreset();
    if (preset == nullptr)
        return DB_STOP_READING;
    // A damaged preset hides where the next record of the file begins.
    if (preset->Unflatten(*buffer) != 0)
    {
        delete preset;
        return DB_STOP_READING;
    }
    // From here the record owns the preset.
    record->object = preset;
    record->name = preset->name;
    return 0;
}

void GenericDBT<MIDICCCurvePreset>::WriteBinaryRecord(Record2* record, PBuffer* buffer)
{
    MIDICCCurvePreset* preset = GetRecordObject(record);
    if (preset == nullptr || buffer == nullptr)
        return;
    // A renamed record is written under its new name.
    preset->name = record->name;
    preset->Flatten(*buffer);
}

void GenericDBT<MIDICCCurvePreset>::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete GetRecordObject(record);
    // Cleared so that a second call on the same record deletes null, which does nothing.
    record->object = nullptr;
}

// Takes ownership of a non-null preset at once: a failure here may already have deleted it, so the
// caller must not free it or rely on it after an error.
int32_t GenericDBT<MIDICCCurvePreset>::AddItem(MIDICCCurvePreset* preset, const char* group,
                                               const char* name)
{
    if (preset == nullptr)
        return P_BAD_VALUE;
    if (group == nullptr)
        group = "";
    preset->name = name != nullptr ? name : "";
    preset->group = group;

    auto* record = new (std::nothrow) Record2();
    if (record != nullptr)
        record->tags = new (std::nothrow) TagList();
    if (record == nullptr || record->tags == nullptr)
    {
        delete record;
        delete preset;
        return DB_NO_MEMORY;
    }
    record->phgrp = AddPhysicalOrVirtualGroup(group);
    record->flags = kRecordChanged;
    std::string folder = DefaultBasePathForNewRecords();
    folder += '/';
    folder += group;
    // The conversion edits the path in place, so it gets a writable, NUL-terminated copy. Base
    // "presets" and group "Bass/Slow" give "presets/Bass/Slow" before conversion.
    std::vector<char> path(folder.begin(), folder.end());
    path.push_back(0);
    ConvertGroupSlashesToFileSlashes(path.data());
    record->fil = AddFileOrFolder(path.data());
    record->object = preset;
    record->name = preset->name;
    record->position = -1;

    const int32_t status = AddNewRecord(record, group, nullptr, false, true);
    // An error status alone does not tell whether the record went in, as writing can fail after
    // adding. Looking it up by its object decides: if found, the database keeps both, and freeing
    // them would leave it with dangling pointers.
    if (status != 0 && FindRecordByObject(preset) != record)
    {
        // Not added: the record and its preset are still ours to free.
        record->object = nullptr;
        delete record;
        delete preset;
    }
    return status;
}
