#pragma once
// ScaleDB: the database of scales and modes. Every record owns one Scale,
// read from the "*.taSCAL" library files below its folder. Besides look-ups
// by name it answers which scales contain a chord or a chord progression
// and which scales fit a histogram of pitch classes best.
//
// One instance per process, reached through scale_database. The look-ups take
// no lock and work on copies, so several may run at once as long as no record
// is added or removed meanwhile.
#include "Database2.h"
#include "Scale.h"
#include "TList.h"

#include <cstdint>

class BasicChord;
class MenuModel;
class PMessage;

class ScaleDB : public Database2
{
public:
    // Reads every "*.taSCAL" file below the folder; new records go to the
    // library file "UserScales.taSCAL" in it.
    explicit ScaleDB(const char* folder);
    // Saves changed records, then deletes every record and its scale.
    ~ScaleDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

    // Takes ownership of the scale. A built-in record is only added; any
    // other goes to the end of "UserScales.taSCAL", which is saved. Null
    // when the record could not be added (the scale is then deleted).
    Record2* AddScale(Scale* scale, const char* group, bool builtIn);
    // The record's scale, or one shared empty scale for a record that is not
    // ours; never null.
    Scale* GetRecordObject(Record2* record) const;
    Scale* ScaleAt(int index) const;

    // Copy the named scale (names compared ignoring case) into the caller's
    // scale: 0, or -1 with the caller's scale unchanged.
    int FindScale(const char* name, Scale* scale) const;
    int FindScale(const char* name, const char* group, Scale* scale) const;
    // The stored scale itself; when missing, the shared empty scale if
    // wantEmpty is set, else null.
    Scale* FindScale(const char* name, bool wantEmpty) const;

    // Appends new copies (owned by the caller) of every scale, at every root,
    // that contains the chord; the list is not emptied first.
    void GetAllScalesForChord(const BasicChord* chord, TList<Scale*>* list, bool majorMinorOnly,
                              bool addNone) const;
    // The scales that contain every chord of a progression, given as its
    // chords in order; in the order of GetAllScalesForChord for the first.
    void GetAllScalesForChordProgression(const TList<BasicChord*>* chords,
                                         TObjectList<Scale*>* list, bool majorMinorOnly,
                                         bool addNone) const;
    // counts: 12 note counts by pitch class (C = 0). Empties the list (its
    // former entries stay the caller's) and fills it with new copies of every
    // scale and root of the smallest penalty, in record and root order.
    void GetBestScalesForNoteList64(const long long* counts, TList<Scale*>* list, scale_kind kind,
                                    const int32_t* rootWeights) const;
    // The single best scale and root; an empty scale when no record fits.
    void GetBestScaleForNoteList64(const long long* counts, Scale* scale, scale_kind kind,
                                   const int32_t* rootWeights) const;

    // The sum of the counts of the pitch classes the scale lacks.
    static long long Penalty(const Scale& scale, const long long* counts);

    // ---- Menus ----
    // As the chord database's menus, with the scale as "object": mode 0 a
    // flat list, 1 the records without group before the group submenus, 2
    // after them, other modes the submenus alone. Appends.
    void PrepareMenuItems(MenuModel* menu, uint32_t what, const char* current, int mode,
                          const PMessage* message) const;
    void AddSubgroupsToPopup(MenuModel* menu, const char* groupPath, const PMessage* message,
                             const char* current) const;

    static constexpr const char* kUserFileName = "UserScales.taSCAL";
    static constexpr const char* kExtension = "taSCAL";

private:
    // The stored scale of a record, null when it has none.
    static Scale* StoredScale(const Record2* record);
};

// The process-wide scale database; null until the databases start.
extern ScaleDB* scale_database;
