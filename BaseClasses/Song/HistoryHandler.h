#pragma once
// HistoryHandler: the version history of a song on disk beside the song file
// ("<song>.history": an "index" of 96-byte records and one data file per
// version), so that changes can be undone, redone, jumped to, branched and
// survive a crash. One process-wide instance (Default()); the plug-in unit
// sets its settings folder at start and unloads it at clean-up.
//
// Threads: the set-up calls, SaveEverything, VersionAt and Remove take the
// handler's recursive lock; recording, moving, editing and the other queries
// do not, and their callers serialise them. Never called on the audio thread.
#include "PString.h"
#include "TArray.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

class PBuffer;
class Song;
struct tm;

// How many versions behind the current one survive each save.
extern int32_t history_keep_last_N_entries;
// Returned by the buffer-returning calls when they have nothing to return.
extern PBuffer* empty_buffer;

class HistoryHandler
{
public:
    // One version as it stands in the index file, little-endian. Element 0
    // of the versions is the header: current ID in `id`, next ID in `origin`.
    struct version
    {
        int32_t id;
        int32_t origin;
        uint8_t reserved[8];
        // In memory only: the version's data while it is held; never read
        // from a file (cleared on loading, written as 0).
        PBuffer* data;
        uint8_t flags;
        uint8_t year; // years since 1900, low byte
        uint8_t month;
        uint8_t day;
        uint8_t hour;
        uint8_t minute;
        uint8_t second;
        char explanation[64];
        uint8_t reserved2;
    };
    static_assert(sizeof(version) == 96, "index records are 96 bytes");

    static constexpr int kRecordSize = 96;
    static constexpr uint8_t kFlagBranchStart = 0x01;
    static constexpr uint8_t kFlagMarked = 0x02;
    static constexpr uint8_t kFlagRestorePluginStates = 0x04;
    static constexpr int kExplanationLimit = 63;
    // next() looks only at IDs below this.
    static constexpr int32_t kMaxID = 10000000;
    // Files larger than these read as missing: a data file holds one song,
    // the index 96 bytes a version, "LastSession.txt" one path.
    static constexpr int64_t kMaxDataFileSize = 256LL * 1024 * 1024;
    static constexpr int64_t kMaxIndexFileSize = 96LL * 1000000;
    static constexpr int64_t kMaxSessionFileSize = 64 * 1024;

    // Fills the local date and time; tests install a fake clock.
    using Clock = void (*)(struct tm* out);

    HistoryHandler();
    ~HistoryHandler();
    HistoryHandler(const HistoryHandler&) = delete;
    HistoryHandler& operator=(const HistoryHandler&) = delete;

    // The process-wide instance, created on first use and never destroyed.
    static HistoryHandler* Default();
    // Deletes the process-wide handler (a plug-in module's last exit: the
    // module is unloaded next); the next Default() makes a new one.
    static void ReleaseDefault();

    // ---- Setting up ----
    // Folder of "LastSession.txt" (the plug-in's <data folder>/Settings).
    void SetSettingsFolder(const char* folder);
    const char* SettingsFolder() const { return settingsFolder.String(); }
    void SetOptions(bool enabled);
    void LoadHistory(const char* songFile, bool memoryHistory);
    void UseMemoryHistory(char* songFile);
    void SetHistoryFilename(const char* songFile);
    void UnloadHistory();
    void DeleteUntitledHistory();
    const char* DidAppCrashLastTime();
    // Points at a value that, when non-zero, makes a change with later
    // versions start a branch; null turns branching off.
    void SetBranchOption(int32_t* option) { branchOption = option; }
    // Null restores localtime_r of the current time.
    void SetClock(Clock clock) { m_clock = clock; }

    // ---- Recording ----
    void Do(const char* explanation, Song* song);
    void Do(const char* explanation, PBuffer& data, bool restorePluginStates);
    int MakeBranch(int branchPoint, const char* explanation, PBuffer& data,
                   bool restorePluginStates);
    void SaveEverything(bool fullIndex);
    void SaveIndexFile();

    // ---- Moving ----
    PBuffer* Undo();
    PBuffer* Redo();
    PBuffer* Jump(int id);
    int Undo(Song* song);
    int Redo(Song* song);
    int Jump(int id, Song* song);

    // ---- Queries ----
    int CurrentID() const;
    int LatestID() const;
    int CountVersions() const;
    int VersionAt(int index, uint8_t* year, uint8_t* month, uint8_t* day, uint8_t* hour,
                  uint8_t* minute, uint8_t* second, char** explanation, int* id, int* origin);
    int IndexFromID(int id) const;
    uint8_t FlagsForID(int id) const;
    char* ExplanationForID(int id);
    int FindPreviousID(int id) const;
    int FindNextID(int id) const;
    bool IsAncestor(int id, int candidate) const;
    void GetCurrentDate(uint8_t* year, uint8_t* month, uint8_t* day, uint8_t* hour,
                        uint8_t* minute, uint8_t* second) const;
    PBuffer* ReadDatafile(int id);
    // The version's data made current; the empty buffer when it has none.
    PBuffer* MakeCurrent(int32_t id);

    // ---- Editing the history ----
    int RemoveAllChangesBefore(int id, int ignored);
    void RemoveAllChangesAfter(int id, int depth);
    void Remove(int id);
    void Rename(int id, const char* explanation);
    void StartSession();
    void CloseSession();

    // For tests and the owner: where the history lives; empty when none.
    const char* SongFileName() const { return songFileName.String(); }
    const char* HistoryFolder() const { return historyFolder.String(); }
    const char* IndexPath() const { return indexPath.String(); }
    bool IsMemoryOnly() const { return memoryOnly; }
    bool IsMemoryHistory() const { return memoryHistory; }

private:
    PString settingsFolder;
    PString crashText;
    PString songFileName;
    PString historyFolder;
    PString indexPath;
    int32_t sessionStart = -1;
    TArray<version> versions;
    bool memoryOnly = false;
    bool memoryOnlyBeforeSession = false;
    int32_t lastSaveTime = 0;
    bool enabled = true;
    bool memoryHistory = false;
    int32_t* branchOption = nullptr;
    std::recursive_mutex lock;
    Clock m_clock = nullptr;
    // How many leading elements of the versions stand in the index file as
    // they are in memory: the tail is appended only behind those.
    int m_recordsOnDisk = 0;

    // Whether versions go to disk: a loaded history, not memory only.
    bool OnDisk() const;
    void ResetToHeader();
    void SetPaths(const char* songFile);
    // Reads the index; false when it is missing or shorter than one record.
    // *unusable: it exists but is no regular file or is too large to read.
    bool ReadIndex(bool* unusable);
    // Makes the loaded records safe to walk (see the .cpp).
    void SanitiseLoaded();
    void WriteSessionFile();
    void DeleteSessionFile();
    void WriteFullIndex();
    // Updates the header in the index and appends the records it lacks.
    void UpdateIndexTail(const char* errorTitle2, const char* errorTitle3);
    PString DataPath(int id) const;
    void DeleteDataFile(int id);
    // Takes marked records out, deleting their data (and files unless memory
    // only); returns how many went.
    int RemoveMarked();
    // Element index changed in memory only: the index must be rewritten.
    void Touched(int index) { m_recordsOnDisk = std::min(m_recordsOnDisk, index); }
    void FreeAllData();
    void Now(struct tm* out) const;
    void FillRecord(version& record, int32_t id, int32_t origin, const char* explanation,
                    uint8_t flags, const struct tm& now) const;
    int32_t Previous(int index) const;
    int32_t Next(int index) const;
};
