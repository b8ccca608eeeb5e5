#pragma once
// ChordVoicingDB: named chord voicings read from "*.taVOIC" library files.
// Every record owns one universal voicing text ("name@inversion$inversion..."),
// which says for chords of several note counts in which octaves each chord
// note sounds. The chord voicing editor lists the voicings that fit a chord
// and stores newly edited ones here, one file per record.
//
// Used from the thread that runs the voicing editor; no lock beyond the base
// class's.
#include "Database2.h"
#include "PString.h"

#include <cstdint>

class MenuModel;
class PropertyList;

class ChordVoicingDB : public Database2
{
public:
    static constexpr const char* kExtension = "taVOIC";
    // Longest name and inversion text a record may hold.
    static constexpr int kMaxNameLength = 127;
    static constexpr int kMaxInversionLength = 255;

    // A name or inversion as the writer stores it: cut to limit bytes, at a
    // whole UTF-8 character, and one byte shorter where it would end in a
    // backslash at the limit (the writer's blank after it would not fit).
    static PString CutToStoredLength(const PString& value, int limit);

    // Reads every "*.taVOIC" file below the folder; new records get files of
    // their own below it.
    explicit ChordVoicingDB(const char* folder);
    // Saves changed records, then deletes every record and its text.
    ~ChordVoicingDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // The record's voicing text, or one shared empty text for a record that
    // is not ours; never null.
    PString* GetRecordObject(Record2* record) const;
    // The voicing text of the physical record at index; null out of range.
    PString* ChordVoicingAt(int index) const;

    // Stores a new voicing in a file of its own (one folder per group level)
    // and saves it. The database owns the text from the call on, also when it
    // fails. 0; DB_BAD_NAME for a name that cannot become a file name (the
    // text is then deleted); a write failure leaves the record added.
    int32_t AddVoicing(PString* voicingText, const char* group);
    // Deletes the record of that name (ignoring case) in that group; nothing
    // when there is none.
    void RemoveVoicing(const char* name, const char* group);

    // The voicing menu: every record in order, or with noteCount > 0 only
    // those with an inversion for that note count. Each entry is labelled
    // with the voicing's name, has no message and carries the full voicing
    // text as its data (a PString); the one whose label equals currentName
    // is marked. The menu is emptied first.
    void PrepareChordVoicingMenu(MenuModel* menu, int noteCount, const char* currentName) const;

private:
    static PString* StoredText(const Record2* record);
};

// The process-wide voicing database; the start-up does not create one, so it
// stays null unless a caller sets it.
extern ChordVoicingDB* chord_voicing_database;
