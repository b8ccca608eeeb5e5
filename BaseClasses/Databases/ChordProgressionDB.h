#pragma once
// ChordProgressionDB: named chord progressions, one per record, each stored as
// one line of a "*.taCHPR" text library ("name", "chords", optional
// "lengths"). The start-up does not create one, so every user tests
// chord_progression_database first. Used on the thread that edits songs.
#include "Database2.h"

class ChordProgression;
class PropertyList;
class Record2;

class ChordProgressionDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = 0;
    static constexpr const char* kExtension = "taCHPR";
    // A "chords" value (or the whole single-value form) longer than this is
    // cut before it is parsed.
    static constexpr int kMaxChordText = 255;

    // Reads every "*.taCHPR" below folder; new records get files of their
    // own there.
    explicit ChordProgressionDB(const char* folder);
    // Writes changed records, then deletes every record and progression.
    ~ChordProgressionDB() override;

    // 0, or DB_SKIP_RECORD for a line without "name".
    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;
    // "progkind", "chordcount", "length", "namewithlength", "complexity" and
    // "chordlist"; false for other tokens or a record without progression.
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

    // The record's progression; one shared empty progression for a record
    // that is not ours (never null).
    ChordProgression* GetRecordObject(Record2* record);
    // Null outside 0..count-1.
    ChordProgression* ChordProgressionAt(int index);
    // 0 and a copy into progression (when given), or -1 when no record of
    // that name (ignoring case) is in group (null: any group).
    int FindChordProgression(const char* name, const char* group, ChordProgression* progression);
    // Stores progression as a new record with a file of its own below the
    // folder and writes it; the database owns progression from now on (it is
    // deleted when the database refuses the record). 0, or the database's
    // error.
    int32_t AddProgression(ChordProgression* progression, const char* group);
    // Deletes the record holding progression (and progression with it).
    void RemoveProgression(ChordProgression* progression);
    // Refreshes the list panel when a record holds progression; the text has
    // no effect.
    void ProgressionChanged(ChordProgression* progression, const char* text);
};

// The process-wide progression database (defined with the other start-up
// pointers); the start-up leaves it null.
extern ChordProgressionDB* chord_progression_database;
