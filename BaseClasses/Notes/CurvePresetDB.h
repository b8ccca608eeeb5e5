#pragma once
// Controller-curve presets: a selected stretch of a curve saved under a name
// and a group by MIDICCCurve::SaveToBrowser, and the database that keeps
// them, one binary file per preset below its folder.
//
// The process-wide curve_database is null unless someone creates it (the
// start-up of the shared databases leaves it so); savers test it. Used on
// the thread that edits curves, like the other databases' record changes.
#include <cstdint>

#include "Database2.h"
#include "MIDICCCurve.h"
#include "PString.h"

class PBuffer;

struct MIDICCCurvePreset
{
    // Record of one preset file: tag 'CrvP', int32 version 1, name, group
    // and text (NUL-terminated), the four floats, then the curve's 'Mcrv'.
    static constexpr int32_t kTag = 0x43727650; // 'CrvP'
    static constexpr int32_t kVersion = 1;

    explicit MIDICCCurvePreset(midicc controller = 0) : curve(controller) {}

    void Flatten(PBuffer& buffer) const;
    // 0, or -1 with the preset unchanged for a foreign tag or version, a
    // record cut short or a curve that does not read.
    int Unflatten(PBuffer& buffer);

    PString name;
    PString group;
    PString text; // left empty
    // The two values the saver gives, each kept twice.
    float first = 0.0f;
    float second = 1.0f;
    float storedFirst = 0.0f;
    float storedSecond = 1.0f;
    MIDICCCurve curve;
};

template <class T> class GenericDBT;

// The curve preset database. Every record owns one MIDICCCurvePreset.
template <> class GenericDBT<MIDICCCurvePreset> : public Database2
{
public:
    static constexpr const char* kExtension = "taCURV";

    // Reads every preset file below the folder; new presets are written
    // there, in a sub-folder per group. A null folder gives an empty
    // database that cannot save.
    explicit GenericDBT(const char* folder);
    // Writes changed records, then deletes every record and its preset.
    ~GenericDBT() override;

    // Preset files are binary: a file that holds no preset record (empty, or
    // text) adds no record, where the base would take its text as one with
    // no preset behind it.
    int ReadRecord(Record2* record, PropertyList* list) override;
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override;
    void WriteBinaryRecord(Record2* record, PBuffer* buffer) override;
    void DeleteRecordObject(Record2* record) override;

    // Takes the preset, names it, adds it as a new record of the group and
    // writes the database. 0; or an error of the database, with the preset
    // deleted when the record could not be added (a write failure keeps the
    // record, which stays marked changed).
    int32_t AddItem(MIDICCCurvePreset* preset, const char* group, const char* name);

    static MIDICCCurvePreset* GetRecordObject(const Record2* record);
};

using CurvePresetDB = GenericDBT<MIDICCCurvePreset>;

extern CurvePresetDB* curve_database;
