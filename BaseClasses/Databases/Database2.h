#pragma once
// Database2: the one record store behind every content database (chords,
// scales, phrases, rhythms, instruments ...). A concrete database derives from
// it, chooses its DatabaseFlags, default extension and base folder, and
// overrides the record hooks that turn a record's text or binary form into
// its value object. The base owns the records, the table of library files
// they came from, the group tables, the tag names in use, the change
// subscribers and a lock; it reads and writes library files (LibraryFile.cpp).
//
// Threads: record insertion, look-ups, selection and notification take no
// lock and run on the thread that changes the database; subscribers are
// called on that thread. Record removal and the single-record reader lock the
// database exclusively; while the lock is reserved to one thread (tear-down)
// they do nothing on other threads.
#include "PString.h"
#include "Record2.h"
#include "TList.h"

#include <cstdint>

class Context;
class DatabaseUI;
class MenuModel;
class PBuffer;
class PLocker;
class PMessage;
class PropertyList;
class TagList;

using DatabaseFlags = uint16_t;
using EditorOptionsFlags = uint8_t;

// Every file of a folder scan holds exactly one record.
inline constexpr DatabaseFlags kDBSingleRecordFiles = 0x10;
// Folders give no group: a record's group comes only from its group tags.
inline constexpr DatabaseFlags kDBNoFolderGroups = 0x40;
// The concrete database reads a record's file itself (ReadRecord(record, null)).
inline constexpr DatabaseFlags kDBReadsOwnFiles = 0x80;
// Library files hold 'TABN' records in a 'TACD' container.
inline constexpr DatabaseFlags kDBBinaryRecords = 0x100;
// Every scanned file is one record whose content is not read while scanning.
inline constexpr DatabaseFlags kDBUnreadRecordFiles = 0x200;

// One display group of the list panel.
struct group_desc
{
    PString name;
    int32_t useCount = 0; // number of AddGroup calls for the name
    grp_id id = 0;
    bool expanded = false;
};

// Case-insensitive comparison of two pointers to C texts, as qsort takes it;
// sorts the tag-name list.
int dbeditor_compare_strings(const void* a, const void* b);

class Database2
{
public:
    struct event_subscriber2
    {
        void* user_data;
        void (*callback)(Database2* db, void* user_data, int event);
    };

    // Events passed to subscribers; other codes pass through CallSubscribers.
    static constexpr int kEventRecordAdded = 0;
    static constexpr int kEventRecordRemoved = 1;
    static constexpr int kEventRecordChanged = 2;

    // Room of the callers' path buffers, terminator included.
    static constexpr int kPathBufferSize = 1024;
    // Folders deeper than this below the base folder are not scanned.
    static constexpr int kMaxScanDepth = 12;

    explicit Database2(DatabaseFlags flags);
    virtual ~Database2();
    Database2(const Database2&) = delete;
    Database2& operator=(const Database2&) = delete;

    // Record hooks. ReadRecord and ReadBinaryRecord return 0 for a record
    // read, DB_SKIP_RECORD (-2) to skip it and go on, DB_STOP_READING (-1) to
    // stop reading the file. The base ReadRecord makes the list's current
    // line the record's tags (-2 without a list, or for a line longer than a
    // tag list can hold). The base WriteRecord appends the record's tag text
    // and returns DB_NO_RECORD_WRITER (-100): the base has no record writer,
    // so text library files are not written. A concrete WriteRecord writes
    // its own keys, removes them from the tags, calls the base and returns 0.
    virtual int ReadRecord(Record2* record, PropertyList* list);
    virtual int WriteRecord(Record2* record, PropertyList* list);
    virtual int ReadBinaryRecord(Record2* record, PBuffer* buffer);
    virtual void WriteBinaryRecord(Record2* record, PBuffer* buffer);
    virtual void WriteHeaderComments(PropertyList* list);
    virtual void DeleteRecordObject(Record2* record);
    // A database-specific template token into out (outSize bytes); false
    // when the database knows no such token.
    virtual bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize);
    // Expands a token template for one of this database's records (see the
    // free EvaluateToken of TokenTemplate.h).
    void EvaluateToken(Record2* record, const char* tmpl, char* out, bool evaluate, int depth,
                       int outSize = 1024);

    // The list panel is made of widgets: the widget library installs these
    // hooks, and without them no panel is made (CreateUI returns null).
    struct ListPanelHooks
    {
        // A panel of options with the message code value and target ctx.
        DatabaseUI* (*create)(Database2* db, EditorOptionsFlags options, unsigned value,
                              Context* ctx);
        // Regroups with the current grouping and rebuilds the list.
        void (*refresh)(DatabaseUI* panel);
        void (*destroy)(DatabaseUI* panel);
        // The panel stops owning its list (the window that shows the list
        // deletes it).
        void (*releaseList)(DatabaseUI* panel);
        // The expanded top-level rows' names into the expanded-groups list.
        void (*collectExpanded)(DatabaseUI* panel, Database2* db);
    };
    static void SetListPanelHooks(const ListPanelHooks* hooks);
    // Creates the panel once and keeps it (owned); later calls return it.
    DatabaseUI* CreateUI(EditorOptionsFlags options, unsigned value, Context* ctx);
    DatabaseUI* ListPanel() const { return m_ui; }
    // Called before the windows go: the panel, when there is one, no longer
    // deletes its list, which the window tree deletes.
    void ReleaseListPanelList();
    void Dump() const;

    // Records.
    // Appends the record and adds its tag names; no lock, no notification,
    // no change flag. The database owns the record from now on.
    void AddRecord(Record2* record);
    // Adds a record with a group and a file (see the .cpp). 0, or an error
    // with the record not added and still the caller's: DB_BAD_NAME for a
    // name or group that cannot become a path, DB_PATH_OUTSIDE when there is
    // no base folder, DB_LOCK_RESERVED while another thread holds the
    // reservation. With writeNow the database is written, and a write failure
    // is returned (the record stays added).
    int32_t AddNewRecord(Record2* record, const char* group, const char* basePath, bool noFolder,
                         bool writeNow);
    // Takes in a new record that already holds its object: built-in records
    // join without a file, others go through AddNewRecord and the database
    // is written. When the database refuses the record, the record and its
    // object are deleted and the result is null.
    Record2* AdoptNewRecord(Record2* record, const char* group, bool builtIn);
    // Whether the record is one of this database's records.
    bool HoldsRecord(const Record2* record) const;
    void RemoveRecord(Record2* record);
    void RemoveRecordFromDB(Record2* record);
    void RemoveAllRecords();
    void ChangeRecord(Record2* record);
    Record2* FindRecordByNameAndGroup(const char* name, const char* group,
                                      const char* basePath) const;
    Record2* FindRecordByNameAndGroupID(const char* name, phgrp_id group) const;
    Record2* FindRecordByObject(const void* object) const;
    int CountPhysicalRecords() const { return m_records.CountItems(); }
    Record2* PhysicalRecordAt(int index) const { return m_records.ItemAt(index); }
    // Stable: records that compare equal keep their order. The list panel
    // sorts the record list itself with it.
    template <class Less> void SortRecords(Less less) { m_records.Sort(less); }

    // Selection (the records' selected flag).
    void SetSelectionForAllRecords(bool selected);
    void GetSelectedRecords(TList<Record2*>* out) const;
    int CountSelectedRecords() const;
    Record2* GetFirstSelectedRecord() const;

    // Subscribers, called in registration order on the changing thread.
    void AddSubscriber(void* user_data, void (*callback)(Database2*, void*, int));
    void RemoveSubscriber(void* user_data);
    void CallSubscribers(int event);
    // false suspends notification; true re-enables it and notifies the first
    // event held meanwhile (see the .cpp).
    void EnableUpdates(bool enable);
    bool UpdatesEnabled() const { return m_updatesEnabled; }

    // Display groups.
    grp_id AddGroup(const char* name);
    group_desc* FindGroupDesc(grp_id id) const;
    const char* FindGroup(grp_id id) const;
    grp_id FindGroupID(const char* name, bool* expanded) const;
    void ResetGroups();
    int CountGroupDescs() const { return m_groupDescs.CountItems(); }
    group_desc* GroupDescAt(int index) const { return m_groupDescs.ItemAt(index); }

    // Group-name table and path table.
    phgrp_id AddPhysicalOrVirtualGroup(const char* name);
    const char* FindPhysicalOrVirtualGroup(phgrp_id id) const;
    const char* RecordPhysicalOrVirtualGroup(const Record2* record) const;
    int CountPhysicalOrVirtualGroups() const { return m_groupNames.CountItems(); }
    fil_id AddFileOrFolder(const char* path);
    const char* FindFileOrFolder(fil_id id) const;
    int CountFilesOrFolders() const { return m_paths.CountItems(); }

    // Tag names in use ("name" first).
    void AddUserTag(const char* name);
    void SortUserTags();
    int CountUserTags() const { return m_tagNames.CountItems(); }
    const char* UserTagAt(int index) const { return m_tagNames.ItemAt(index); }

    // Defaults for new records.
    const char* DefaultFileExtensionForNewRecords() const { return m_defaultExtension.String(); }
    void SetDefaultFileExtensionForNewRecords(const char* extension);
    const char* DefaultBasePathForNewRecords() const { return m_defaultBasePath.String(); }
    void SetDefaultBasePathForNewRecords(const char* path, bool isFile);
    bool IsDefaultBasePathFilename() const { return m_basePathIsFile; }

    // Menus and group renaming (DatabaseGroups.cpp).
    // One entry per tag name (see the .cpp); the entries carry a message of
    // code with "context" and "name" when code is not 0. Never leaves the
    // menu empty, and marks its first entry when none is marked.
    void PrepareAllTagsMenuItems(void* context, MenuModel* menu, unsigned code,
                                 const char* current, bool addNone, bool addAny,
                                 bool includeName, bool addFile) const;
    // Empties menu, then lists every record (an entry carrying the record
    // pointer as data) under submenus of its group levels.
    void BuildMenuOfRecords(MenuModel* menu) const;
    // Whether the record's group is group or lies below it; "" holds the
    // records without group, a virtual group lies under none.
    bool RecordIsUnderGroup(const Record2* record, const char* group) const;
    // Gives the last level of group the name newName in the tables and, for
    // a database of one file per record, on disk. 0; DB_BAD_NAME for a name
    // that cannot be one folder (empty, dot names, separators, control
    // characters); DB_NO_SUCH_GROUP; DB_RENAME_FAILED when the folder could
    // not be renamed (nothing is changed then).
    int32_t RenameGroup(const char* group, const char* newName);
    // Rewrites a group name (isGroup) or a path relative to the base folder
    // that lies under group for group renamed to newName. False when text
    // is not under group or the result does not fit outSize bytes.
    static bool ReplaceGroupInGroupOrPathName(bool isGroup, const char* text, const char* group,
                                              const char* newName, char* out,
                                              int outSize = kPathBufferSize);
    // Whether newName may become a group level and a folder name.
    static bool IsValidGroupLevelName(const char* newName);

    // Expand state of the display groups.
    void ArchiveExpandedGroups(PMessage* msg);
    void UnarchiveExpandedGroups(PMessage* msg);
    bool LookUpGroupIsExpanded(const char* name) const;
    int32_t ExpandState() const { return m_expandState; }
    void SetExpandState(int32_t state) { m_expandState = state; }
    TObjectList<PString*>& ExpandedGroups() { return m_expandedGroups; }

    DatabaseFlags Flags() const { return m_flags; }
    bool HasBinaryRecords() const { return m_binaryRecords; }
    PLocker* Locker() const { return m_lock; }
    // The file a reader is working on (a path of the path table); null before
    // the first read.
    const char* FileBeingRead() const { return m_fileBeingRead; }
    bool ScanningEnabled() const { return m_scanningEnabled; }
    void SetScanningEnabled(bool enabled) { m_scanningEnabled = enabled; }

    // Library files (LibraryFile.cpp). Readers return 0 on success and -1
    // on failure; records read before a failure stay in the database.
    int32_t AddDBFile_SingleRecord(const char* basePath, const char* path, DatabaseFlags flags);
    int32_t AddDBFile_MultipleRecords(const char* basePath, const char* path, DatabaseFlags flags);
    int32_t AddDBFile_MultipleRecordsV5(const char* basePath, const char* path,
                                        DatabaseFlags flags);
    int32_t AddDBFile_MultipleRecords_FromMemory(char* text, const char* fileName,
                                                 DatabaseFlags flags);
    void ScanDBFiles(const char* folder, const char* pattern, DatabaseFlags flags);
    // Sets up a database whose new records all go into one library file of
    // the folder (userFileName, with extension for new records) and scans
    // the folder's files matching pattern. An empty folder scans nothing.
    void OpenLibraryFolder(const char* folder, const char* userFileName, const char* extension,
                           const char* pattern, DatabaseFlags flags);
    void ScanDBFiles_recursor(const char* basePath, const char* folder, const char* pattern,
                              DatabaseFlags flags, int depth, int maxDepth);

    // Writes every file that holds a changed record, each through a
    // temporary file renamed over the old one. 0; DB_NO_RECORD_WRITER when
    // the database has no text record writer (nothing more is written);
    // DB_WRITE_FAILED when a file could not be written (its records stay
    // changed, the old file is unchanged, the other files are still written).
    int32_t WriteDatabase();
    // Writes the file of each given changed record (text files plain), then
    // removes the given records from the database. A record whose file could
    // not be written stays in the database, and DB_WRITE_FAILED is returned.
    int32_t WriteRecordsAndDeleteFromDB(TList<Record2*>* records);

    // Path helpers. The char forms write at most outSize bytes (1024 by
    // default) and return the length, or -1 with "" when the path is longer.
    PString GetRecordPathAndFilename(const Record2* record) const;
    int GetRecordPathAndFilename(const Record2* record, char* out,
                                 int outSize = kPathBufferSize) const;
    PString GetRecordPath(const Record2* record) const;
    int GetRecordPath(const Record2* record, char* out, int outSize = kPathBufferSize) const;
    PString GetRecordBasePath(const Record2* record) const;
    int GetRecordBasePath(const Record2* record, char* out, int outSize = kPathBufferSize) const;
    void CollectRecordsInTheSameFile(TList<Record2*>* out, const char* path) const;
    int CountRecordsInTheSameFile(const char* path) const;
    void CollectRecordsWithBasePath(TList<Record2*>* out, const char* basePath) const;
    static void ConvertFileSlashesToGroupSlashes(char* text);
    static void ConvertGroupSlashesToFileSlashes(char* text);
    // In place; -1 (text unchanged) when the longer result does not fit size.
    static int ReplaceInvalidFileSystemChars(char* text, int size);
    // Creates the missing folders of the part before the last '/' (or, with
    // none, the last backslash). 0, or -1 when there is no separator or a
    // folder could not be made.
    static int32_t CreateDirectoriesForPath(const char* path);

protected:
    // A concrete WriteRecord writes something once per text library file
    // while this is false, then sets it; the writer clears it per file.
    bool PerFileFlag() const { return m_perFileFlag; }
    void SetPerFileFlag(bool value) { m_perFileFlag = value; }

private:
    struct PendingBackup;

    // The list panel hooks: regroup and rebuild it after a change, delete it,
    // and collect the expanded top-level rows of the "lua" database.
    void RefreshListPanel();
    void DeleteListPanel();
    void CollectExpandedPanelRows();

    void Notify(int event);
    void DeleteRecord(Record2* record);
    // Removes an older record of the same name and group that a new record
    // replaces, without moving its file away before the new one is written.
    int32_t ReplaceDuplicate(Record2* old, const PString& newPath, const Record2* by);
    int32_t BuildOwnFilePath(const Record2* record, const char* group, bool noFolder,
                             PString& out) const;
    void RunPendingBackups(const Record2* record);
    void DropPendingBackups(const Record2* record);
    static void MakeBackup(const char* path);

    // Readers and writers (LibraryFile.cpp).
    int32_t ReadTextLibrary(PropertyList& list, const char* basePath, const char* path,
                            DatabaseFlags flags);
    int32_t ReadTextRecords(PropertyList& list, fil_id file, bool useFolderGroup,
                            const char* folderGroup);
    int32_t WriteFile(const char* path, bool packedText, bool ignoreWriterResult);
    bool ApplyGroupTags(Record2* record, PString& group) const;
    void DiscardRecord(Record2* record);
    void SetDefaultBasePathFromReader(const char* basePath, const char* path);

    bool m_perFileFlag = false;
    int32_t m_expandState = 0;
    bool m_scanningEnabled = true;
    DatabaseFlags m_flags;
    TList<char*> m_paths;
    TList<group_desc*> m_groupDescs;
    TList<char*> m_groupNames;
    TList<Record2*> m_records;
    TList<char*> m_tagNames;
    TList<event_subscriber2*> m_subscribers;
    DatabaseUI* m_ui = nullptr;
    TObjectList<PString*> m_expandedGroups;
    int16_t m_nextGroupId = 1;
    PString m_defaultExtension;
    PString m_defaultBasePath;
    bool m_basePathIsFile = false;
    bool m_binaryRecords = false;
    PLocker* m_lock = nullptr;
    const char* m_fileBeingRead = nullptr;
    bool m_updatesEnabled = true;
    int32_t m_heldEvent = 0;
    TList<PendingBackup*> m_pendingBackups;
};
