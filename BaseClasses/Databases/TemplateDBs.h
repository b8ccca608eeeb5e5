#pragma once
// Song templates, track templates and ideas: three small databases whose
// records are whole files rather than parsed lines.
//
// SongTemplateDB lists song files that serve as templates for new songs,
// IdeaDB lists idea files, TrackTemplateDB stores single tracks (with their
// instrument) as reusable templates and rebuilds them into songs. Each is
// reached through a process-wide pointer that start-up sets to null. No lock
// of their own: the base locks its record list, replace mode the song.
#include "Database2.h"
#include "PString.h"

class PBuffer;
class PLocker;
class Song;
class Track;

class SongTemplateDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = kDBReadsOwnFiles | kDBSingleRecordFiles; // 144
    static constexpr const char* kExtension = "taCOMP";

    // Scans folder for "*.taCOMP" files; folder may be null.
    explicit SongTemplateDB(const char* folder);
    ~SongTemplateDB() override;

    // The record's object becomes a copy of its file's path; -2 for a
    // record without a file.
    int ReadRecord(Record2* record, PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // The record's path, or "Not found" for a record that is not ours.
    const char* GetRecordObject(Record2* record) const;
    // Adds one song file as a record: 0, or -1 for a missing file.
    int LoadSong(const char* path);
    const char* TemplatePath() const { return DefaultBasePathForNewRecords(); }
};

class IdeaDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = kDBReadsOwnFiles | kDBSingleRecordFiles; // 144
    static constexpr const char* kExtension = "taIDEA";

    // Scans folder for "*.taIDEA" files; folder may be null.
    explicit IdeaDB(const char* folder);
    ~IdeaDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // Saves data as <folder>/<name>.taIDEA, replacing any file, and adds a
    // record for it. Null when the name would leave the folder, there is no
    // folder, or the file cannot be written.
    Record2* AddIdea(PBuffer* data, const char* name);
    const char* IdeaPath() const { return DefaultBasePathForNewRecords(); }
};

class TrackTemplateDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = kDBBinaryRecords | kDBUnreadRecordFiles; // 768
    // Record flag: the object is a PBuffer holding a flattened track (else
    // a Track, or nothing).
    static constexpr uint8_t kRecordHoldsBuffer = kRecordOwnFlag1;

    // folder (may be null) is the base for new templates; fileName must
    // hold a '.': the text after its first '.' is the default extension,
    // and the file of that name inside folder is read as one record.
    TrackTemplateDB(const char* folder, const char* fileName);
    // Writes every changed template, then removes all records.
    ~TrackTemplateDB() override;

    // A template's content is read only when it is instantiated.
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override;
    void WriteBinaryRecord(Record2* record, PBuffer* buffer) override;
    void DeleteRecordObject(Record2* record) override;
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

    // A new track read from the record's file, owned by the caller and not
    // added to the song; null for a missing, empty, foreign or unreadable
    // file.
    Track* InstantiateTrackObject(Record2* record, Song* song);
    // Puts a new track from the record in old's place (old is deleted).
    // Null, with nothing changed, when the record cannot be read or the
    // lock is reserved to another thread.
    Track* InstantiateTrackObjectReplaceMode(Record2* record, Song* song, Track* old,
                                             PLocker* lock);
    // 0 with the track in *out (when given), or -1 with *out unchanged.
    int FindTrack(const char* name, const char* group, Track** out, Song* song);
    // Stores the track (flattened now) under name (null: the track's name)
    // in group and writes it. One record per name and group: a second call
    // replaces the first one's track. 0, or the database's error (a name
    // or group that would leave the folder, no folder, a failed write).
    int32_t AddTrack(Track* track, const char* name, const char* group);

    // Adds the templates of a second folder; nothing for a null or empty
    // text.
    void LoadCustomTracks(const char* folder);
    // Writes the changed templates of that folder and drops them all.
    void SaveAndRemoveCustomTracks();
    const char* CustomTracksFolder() const { return m_customTracksFolder.String(); }

private:
    PString m_customTracksFolder;
};

// Set to null at start-up, which defines them; the plug-in never fills them.
extern SongTemplateDB* song_template_database;
extern TrackTemplateDB* track_template_database;
extern IdeaDB* idea_database;
