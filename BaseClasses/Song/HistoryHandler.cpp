/*
 * Keeps the undo history of a song as an array of versions, each with an ID, a time stamp, an
 * explanation and flattened song data. Record 0 is a header: its id names the current version and
 * its origin holds the next free ID. Do() appends a version or starts a branch; Undo(), Redo() and
 * Jump() fetch a version's data and then move the current ID. On disk a history is a folder with
 * an index of fixed-size records and one data file per ID, and SaveEverything() moves data from
 * memory into those files. LoadHistory() or ResetToHeader() must have set up the header before a
 * version can be added.
 */
#include "HistoryHandler.h"

#include "PBuffer.h"
#include "PSimpleAlert.h"
#include "PropertyList.h"
#include "Song.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// SaveEverything() subtracts this from the current ID, so it is a distance between IDs and not an
// exact count of versions kept.
int32_t history_keep_last_N_entries = 50;

namespace
{

PBuffer s_emptyBuffer;

constexpr const char* kSessionFileName = "LastSession.txt";

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, so that a leap day falls at the end of one; January and
    // February belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A linear count of seconds of a local date as the records store it, so that
// two stamps compare across midnight and across days.
int64_t Stamp(uint8_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
              uint8_t second)
{
    // The year argument counts from 1900, as in struct tm. 23:59:59 and 00:00:00 of the next day
    // come out 1 apart, where bare clock times would differ by 86399.
    return DaysFromCivil(1900 + year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

int32_t TimeOfDay(const struct tm& t)
{
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// LoadHistory() depends on the difference between the two failures: a missing index may be
// created, while an unusable one must be left alone.
enum ReadResult
{
    kReadOk = 0,
    kReadMissing = -1,
    // There, but no regular file or above the cap: never opened for reading
    // in a way that could block (a FIFO) or exhaust memory (/dev/zero).
    kReadUnusable = -2,
};

// Reads at most cap bytes into out. A read that stops early still gives kReadOk with the shorter
// content, so a caller has to judge the length itself, as ReadIndex() does against kRecordSize.
ReadResult ReadRegularFile(const char* path, int64_t cap, std::vector<unsigned char>& out)
{
    out.clear();
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? kReadMissing : kReadUnusable;
    struct stat info;
    // The check is made on the open descriptor and not on the path, so the file examined is the
    // file that is read. A size equal to cap is still accepted.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > cap)
    {
        close(fd);
        return kReadUnusable;
    }
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size())
    {
        const ssize_t got = read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    // A file that shrank under us keeps what was read.
    out.resize(done);
    return kReadOk;
}

// Repeats short and interrupted writes until all bytes are out. The explicit offset leaves the
// descriptor's file position alone and lets UpdateIndexTail() write at two places; a size of 0
// succeeds without a write.
bool WriteAll(int fd, const void* data, size_t size, off_t offset)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t put = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Both failures leave the old file in place. They are kept apart so that the caller can word its
// alert.
enum WriteResult
{
    kWriteOk = 0,
    kWriteCannotCreate = -1,
    kWriteFailed = -2,
};

// The whole file through a temporary file renamed over the old one, so that
// a failed write leaves the old file as it was.
WriteResult WriteWholeFile(const char* path, const void* data, size_t size)
{
    // The temporary file lies in the same folder as the target, because rename() can only replace
    // a file within one file system. mkostemp() writes the chosen name into this string, which the
    // later rename() and unlink() rely on.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return kWriteCannotCreate;
    // mkostemp() creates the file readable by its owner alone, and rename() would carry that mode
    // over to the final file.
    fchmod(fd, 0644);
    bool ok = WriteAll(fd, data, size, 0);
    // A write error may be reported only by close(), so its result counts too. close() stands
    // first in the expression so that it also runs after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0)
    {
        unlink(temp.c_str());
        return kWriteFailed;
    }
    return kWriteOk;
}

// Puts the path in place of the first "%s" by plain text replacement, so percent signs inside a
// path are not taken as format directives here. A null path becomes empty text.
void Alert(const char* title, const char* format, const char* path)
{
    std::string text(format);
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path != nullptr ? path : "");
    PSimpleAlert(title, text.c_str());
}

// Deletes the entries of a folder (not the folder, nothing below a
// sub-folder).
void EmptyFolder(const char* folder)
{
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Without AT_REMOVEDIR the call fails on a directory, which is what keeps sub-folders in
        // place. A symbolic link is removed itself, not its target.
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// The test for "this version's data is in memory". SaveEverything() skips buffers that fail it,
// and ReadDatafile() goes to the disk for them.
bool HasBytes(const PBuffer* buffer)
{
    return buffer != nullptr && buffer->Data() != nullptr && buffer->Capacity() > 0;
}

// The caller owns the returned buffer, which is never null. If nothing was written to data, the
// new buffer stays as constructed.
PBuffer* CopyOfWritten(const PBuffer& data)
{
    auto* copy = new PBuffer();
    const int size = data.WrittenSize();
    if (size > 0 && data.Data() != nullptr)
        copy->SetTo(data.Data(), size, 0);
    return copy;
}

// The target must be a 64-byte field and text must not point into it, since the field is cleared
// before the copy. The clearing also supplies the zero bytes after a short text; a longer one is
// cut at kExplanationLimit.
void CopyExplanation(char* target, const char* text)
{
    std::memset(target, 0, 64);
    if (text != nullptr)
        std::strncpy(target, text, HistoryHandler::kExplanationLimit);
}

} // namespace

// Shared result for "no such version", returned so that callers get a valid pointer instead of
// null. It belongs to this module: callers must not delete it, and can recognise it by its having
// no bytes.
PBuffer* empty_buffer = &s_emptyBuffer;

HistoryHandler::HistoryHandler()
{
    ResetToHeader();
}

HistoryHandler::~HistoryHandler()
{
    FreeAllData();
}

namespace
{
// Guards only the creation and release of the shared handler; the work done through the handler
// has its own lock member.
std::mutex default_history_lock;
HistoryHandler* default_history_handler = nullptr;
} // namespace

HistoryHandler* HistoryHandler::Default()
{
    // Not destroyed at process exit: callers may reach it then. A plug-in
    // module releases it before it is unloaded.
    std::lock_guard<std::mutex> guard(default_history_lock);
    if (default_history_handler == nullptr)
        default_history_handler = new HistoryHandler();
    return default_history_handler;
}

// Pointers obtained from Default() are invalid after this. A later call of Default() builds a new,
// empty handler.
void HistoryHandler::ReleaseDefault()
{
    std::lock_guard<std::mutex> guard(default_history_lock);
    delete default_history_handler;
    default_history_handler = nullptr;
}

// Leaves an empty history: current ID 0, meaning before the first version, and 1 as the first ID
// to hand out.
void HistoryHandler::ResetToHeader()
{
    FreeAllData();
    versions.MakeEmpty();
    versions.check_if_resizing_is_needed_and_resize(128);
    version* header = versions.AddItemDirect();
    if (header != nullptr)
    {
        header->id = 0;
        header->origin = 1;
    }
}

// Frees the data but leaves the records in the array. The pointers are cleared, so a second call,
// as from the destructor after an unload, frees nothing twice.
void HistoryHandler::FreeAllData()
{
    for (version& record : versions)
    {
        delete record.data;
        record.data = nullptr;
    }
}

void HistoryHandler::SetSettingsFolder(const char* folder)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    settingsFolder = folder != nullptr ? folder : "";
}

void HistoryHandler::SetOptions(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    enabled = on;
}

// A song "a/b" gets the folder "a/b.history" and the index "a/b.history/index". The count of
// records on disk goes back to 0, because it described the index of the previous path.
void HistoryHandler::SetPaths(const char* songFile)
{
    m_recordsOnDisk = 0;
    songFileName = songFile;
    historyFolder = (std::string(songFile) + ".history").c_str();
    indexPath = (std::string(historyFolder.String()) + "/index").c_str();
}

// Data files are named by the bare ID, so version 7 is the file "7" beside the index. IDs must
// therefore not be reused while a file of that number may exist.
PString HistoryHandler::DataPath(int id) const
{
    return PString((std::string(historyFolder.String()) + "/" + std::to_string(id)).c_str());
}

// memoryOnly decides this, not memoryHistory. The latter records the mode asked for, while
// memoryOnly is also set for an unusable index and for the length of a session.
bool HistoryHandler::OnDisk() const
{
    return !memoryOnly && historyFolder.Length() > 0;
}

// Replaces whatever history is loaded. A null songFile gives an empty history in memory without
// any paths; otherwise an existing index is read even for a memory history, but nothing is written
// for it.
void HistoryHandler::LoadHistory(const char* songFile, bool isMemoryHistory)
{
    // The lock has to be recursive: UnloadHistory(), called below, takes it again.
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!enabled)
        return;
    if (songFileName.Length() > 0)
        UnloadHistory();
    sessionStart = -1;
    if (songFile == nullptr)
    {
        memoryOnly = true;
        ResetToHeader();
        memoryHistory = true;
        return;
    }
    memoryHistory = isMemoryHistory;
    memoryOnly = isMemoryHistory;
    SetPaths(songFile);
    bool unusable = false;
    // SanitiseLoaded() must follow a successful read at once. Until then the records hold pointers
    // that came from the file, and FreeAllData() would delete them.
    if (ReadIndex(&unusable))
    {
        SanitiseLoaded();
        if (!memoryOnly)
            WriteSessionFile();
        return;
    }
    // Reached when there is no index, when it is shorter than one record, or when it could not be
    // used. Only the last case sets unusable; in the others a new index may be written.
    ResetToHeader();
    if (unusable)
    {
        // An index we cannot read is never overwritten: this run keeps its
        // versions in memory.
        memoryOnly = true;
        return;
    }
    if (!memoryHistory)
    {
        mkdir(historyFolder.String(), 0755);
        WriteFullIndex();
        WriteSessionFile();
    }
}

// Returns true if at least the header record was read. Data files are not opened here;
// ReadDatafile() fetches them when a version is asked for.
bool HistoryHandler::ReadIndex(bool* unusable)
{
    std::vector<unsigned char> bytes;
    const ReadResult result = ReadRegularFile(indexPath.String(), kMaxIndexFileSize, bytes);
    *unusable = result == kReadUnusable;
    if (result != kReadOk || bytes.size() < static_cast<size_t>(kRecordSize))
        return false;
    // The division drops a torn record at the end. UpdateIndexTail() later sees that the file size
    // is no multiple of kRecordSize and rewrites the file.
    const int count = static_cast<int>(bytes.size() / kRecordSize);
    FreeAllData();
    versions.MakeEmpty();
    if (!versions.check_if_resizing_is_needed_and_resize(count))
        return false;
    versions.SetSize(count);
    // The file holds the records as they lie in memory, so a change to the layout of version or to
    // kRecordSize makes existing index files unreadable.
    std::memcpy(static_cast<void*>(versions.Items()), bytes.data(),
                static_cast<size_t>(count) * kRecordSize);
    m_recordsOnDisk = count;
    return true;
}

// Index files come from disk and may be damaged or hostile. Pointers and
// stray removal marks are cleared, every explanation ends in a NUL, records
// whose ID cannot be told apart (below 1, beyond what next() looks at, or
// repeated) are dropped, the next ID lies above every ID so that no data file
// is overwritten, and the current ID names a record. Origin cycles stay:
// every walk is bounded by the record count.
void HistoryHandler::SanitiseLoaded()
{
    const int count = versions.CountItems();
    version* items = versions.Items();
    for (int i = 0; i < count; i++)
    {
        items[i].data = nullptr;
        items[i].flags &= static_cast<uint8_t>(~kFlagMarked);
        items[i].explanation[kExplanationLimit] = 0;
    }
    std::unordered_map<int32_t, int> seen;
    seen.reserve(static_cast<size_t>(count));
    int kept = 1;
    int32_t maxID = 0;
    // The first record with a given ID wins and later ones are dropped. Survivors move down over
    // the gaps, so their order is kept and the header stays at index 0.
    for (int i = 1; i < count; i++)
    {
        const int32_t id = items[i].id;
        if (id < 1 || id >= kMaxID || !seen.emplace(id, kept).second)
            continue;
        maxID = std::max(maxID, id);
        items[kept++] = items[i];
    }
    versions.SetSize(kept);
    // The file now differs from memory by more than its tail. With 0 here, UpdateIndexTail() finds
    // more records in the file than it may rely on and writes the index whole.
    if (kept != count)
        m_recordsOnDisk = 0;
    version& header = versions.ItemAt(0);
    // With versions 3 and 7 and a stored next ID of 5, the header gets 8. A value above maxID + 1
    // is left as it is, since gaps in the numbering do no harm.
    if (header.origin <= maxID || header.origin >= kMaxID)
        header.origin = maxID + 1;
    // ID 0 (before the first version) is current only in an empty history.
    if (seen.find(header.id) == seen.end())
        header.id = kept > 1 ? versions.ItemAt(kept - 1).id : 0;
}

// The first call starts a memory history. A later call with a file name turns that history into
// one on disk; a later call with null changes nothing.
void HistoryHandler::UseMemoryHistory(char* songFile)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!memoryHistory)
    {
        LoadHistory(songFile, songFile != nullptr);
        return;
    }
    if (songFile != nullptr)
    {
        memoryHistory = false;
        SetHistoryFilename(songFile);
    }
}

// Moves a history that lives in memory to the disk. It does nothing if the history is already
// written to files.
void HistoryHandler::SetHistoryFilename(const char* songFile)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!memoryOnly || songFile == nullptr || versions.CountItems() == 0)
        return;
    SetPaths(songFile);
    mkdir(historyFolder.String(), 0755);
    // Files of an earlier history in this folder carry the same small numbers as names, and would
    // otherwise be read as data of the new versions.
    EmptyFolder(historyFolder.String());
    // Must come before SaveEverything(), which returns at once while OnDisk() is false.
    memoryOnly = false;
    SaveEverything(true);
    WriteSessionFile();
}

// Drops the history without saving it, so data not yet written is lost unless SaveEverything() ran
// first. The array ends up without even a header, which is why other methods test for a count of
// 0.
void HistoryHandler::UnloadHistory()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!enabled)
        return;
    FreeAllData();
    versions.MakeEmpty();
    songFileName = "";
    historyFolder = "";
    indexPath = "";
    m_recordsOnDisk = 0;
    sessionStart = -1;
    lastSaveTime = 0;
    // The marker file stands for an open history; removing it is what tells the next start that
    // this one ended properly.
    DeleteSessionFile();
}

void HistoryHandler::DeleteUntitledHistory()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const std::string settings = settingsFolder.String();
    const size_t slash = settings.rfind('/');
    if (slash == std::string::npos)
        return;
    // The folder lies beside the settings folder, not in it: "/x/conf" leads to
    // "/x/Untitled.taCOMP.history".
    const std::string folder = settings.substr(0, slash + 1) + "Untitled.taCOMP.history";
    struct stat info;
    // lstat() does not follow links, so a symbolic link under this name is left alone and the
    // folder it points to is not emptied.
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        EmptyFolder(folder.c_str());
}

// Returns the content of the marker, normally the song's path, or null if there is none. It has to
// be called before LoadHistory(), which overwrites or deletes the marker. The text belongs to
// crashText and lasts until that changes.
const char* HistoryHandler::DidAppCrashLastTime()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (settingsFolder.Length() == 0)
        return nullptr;
    const std::string path = std::string(settingsFolder.String()) + "/" + kSessionFileName;
    std::vector<unsigned char> bytes;
    if (ReadRegularFile(path.c_str(), kMaxSessionFileSize, bytes) != kReadOk)
        return nullptr;
    bytes.push_back(0);
    // An empty marker still marks a session that did not end.
    crashText = reinterpret_cast<const char*>(bytes.data());
    return crashText.String();
}

// Writes the song's path with its closing NUL. A failure is not reported, as the marker only
// serves DidAppCrashLastTime().
void HistoryHandler::WriteSessionFile()
{
    if (settingsFolder.Length() == 0)
        return;
    const std::string path = std::string(settingsFolder.String()) + "/" + kSessionFileName;
    WriteWholeFile(path.c_str(), songFileName.String(),
                   static_cast<size_t>(songFileName.Length()) + 1);
}

void HistoryHandler::DeleteSessionFile()
{
    if (settingsFolder.Length() == 0)
        return;
    const std::string path = std::string(settingsFolder.String()) + "/" + kSessionFileName;
    unlink(path.c_str());
}

// Gives local time, or whatever m_clock supplies if it is set. The struct is cleared first, so
// fields that m_clock leaves out are 0.
void HistoryHandler::Now(struct tm* out) const
{
    std::memset(out, 0, sizeof(*out));
    if (m_clock != nullptr)
    {
        m_clock(out);
        return;
    }
    const time_t now = time(nullptr);
    localtime_r(&now, out);
}

// Overwrites the whole record, including its data pointer. The caller must free the old data
// beforehand and set the new data afterwards.
void HistoryHandler::FillRecord(version& record, int32_t id, int32_t origin,
                                const char* explanation, uint8_t flags,
                                const struct tm& now) const
{
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.id = id;
    record.origin = origin;
    record.flags = flags;
    // The year is kept as years since 1900 in one byte, which lasts until 2155. The month is
    // stored as 1 to 12, where struct tm counts from 0.
    record.year = static_cast<uint8_t>(now.tm_year & 0xFF);
    record.month = static_cast<uint8_t>(now.tm_mon + 1);
    record.day = static_cast<uint8_t>(now.tm_mday);
    record.hour = static_cast<uint8_t>(now.tm_hour);
    record.minute = static_cast<uint8_t>(now.tm_min);
    record.second = static_cast<uint8_t>(now.tm_sec);
    CopyExplanation(record.explanation, explanation);
}

// Flattens the song and records the result. If flattening fails no version is added, though
// historyFlag has been cleared by then.
void HistoryHandler::Do(const char* explanation, Song* song)
{
    if (song == nullptr || !enabled || versions.CountItems() == 0)
        return;
    song->historyFlag = false;
    PBuffer buffer;
    if (song->FlattenBinary(buffer) != 0)
        return;
    // Works on the buffer in place and only over the bytes up to the cursor, so it must run before
    // Do() copies them into a record.
    PropertyList::ProcessData(reinterpret_cast<char*>(buffer.Data()), buffer.Cursor());
    Do(explanation, buffer, false);
}

// Adds a version after the current one. What would be redone is either kept, by starting a branch,
// or removed first, depending on branchOption.
void HistoryHandler::Do(const char* explanation, PBuffer& data, bool restorePluginStates)
{
    if (!enabled || versions.CountItems() == 0)
        return;
    const int32_t current = CurrentID();
    // With versions 1 to 3 and 2 current, branching makes 4 a branch from 2 and keeps 3; without
    // it 3 is removed and 4 follows 2 directly. At the end of a line both ways simply append.
    if (branchOption != nullptr && *branchOption != 0)
    {
        if (FindNextID(current) != -1)
        {
            MakeBranch(current, explanation, data, restorePluginStates);
            return;
        }
    }
    else
    {
        RemoveAllChangesAfter(current, 0);
    }
    struct tm now;
    Now(&now);

    // A continuous drag: the same '*' explanation within 2 s replaces the
    // current, last version. Full timestamps, so that yesterday's version
    // with a later clock time is left alone.
    const int count = versions.CountItems();
    if (explanation != nullptr && explanation[0] == '*' && count > 1)
    {
        version& last = versions.ItemAt(count - 1);
        char stored[64];
        CopyExplanation(stored, explanation);
        const int64_t then =
            Stamp(last.year, last.month, last.day, last.hour, last.minute, last.second);
        const int64_t at = Stamp(static_cast<uint8_t>(now.tm_year & 0xFF),
                                 static_cast<uint8_t>(now.tm_mon + 1),
                                 static_cast<uint8_t>(now.tm_mday),
                                 static_cast<uint8_t>(now.tm_hour),
                                 static_cast<uint8_t>(now.tm_min),
                                 static_cast<uint8_t>(now.tm_sec));
        if (last.id == CurrentID() && last.explanation[0] == '*' &&
            std::strcmp(last.explanation, stored) == 0 && at - then >= 0 && at - then < 2)
        {
            delete last.data;
            Touched(count - 1);
            // FillRecord() clears the record before it copies the text, so the explanation comes
            // from the local copy and not from last.explanation. ID, origin and flags go in by
            // value and survive.
            FillRecord(last, last.id, last.origin, stored, last.flags, now);
            last.data = CopyOfWritten(data);
            return;
        }
    }

    // A new version takes over the origin of the current one, which is what places it on the same
    // line. Without a current version the origin is 0, the main line.
    const int currentIndex = IndexFromID(current);
    const int32_t origin = currentIndex > 0 ? versions.ItemAt(currentIndex).origin : 0;
    version record;
    FillRecord(record, versions.ItemAt(0).origin, origin, explanation,
               restorePluginStates ? kFlagRestorePluginStates : 0, now);
    record.data = CopyOfWritten(data);
    // AddItem() is judged by whether the count grew. If it did not, the header stays untouched, so
    // the ID is not used up, and the copy is freed here.
    const int before = versions.CountItems();
    versions.AddItem(record);
    if (versions.CountItems() == before)
    {
        delete record.data;
        return;
    }
    version& header = versions.ItemAt(0);
    header.id = record.id;
    header.origin = record.id + 1;

    if (!OnDisk())
        return;
    // Writes at most about every 10 seconds, since saving after each edit would be slow; in
    // between, versions wait in memory. The first comparison handles midnight: after a save at
    // 86395, a time of 3 is smaller and saves at once.
    const int32_t timeOfDay = TimeOfDay(now);
    if (timeOfDay < lastSaveTime || timeOfDay >= lastSaveTime + 10)
    {
        SaveEverything(false);
        lastSaveTime = timeOfDay;
    }
}

// Adds a version whose origin is the branch point's ID and marks it as the start of a branch.
// Unlike Do(), it writes its data file at once. Returns 0 on success or when disabled, -1 when no
// version was added.
int HistoryHandler::MakeBranch(int branchPoint, const char* explanation, PBuffer& data,
                               bool restorePluginStates)
{
    if (!enabled)
        return 0;
    if (versions.CountItems() == 0)
        return -1;
    // The ID is taken before the branch point is checked, so a refused branch leaves a gap in the
    // numbering. IndexFromID() copes with gaps.
    const int32_t id = versions.ItemAt(0).origin++;
    if (versions.CountItems() < 2 || IndexFromID(branchPoint) < 0)
        return -1;
    struct tm now;
    Now(&now);
    version record;
    FillRecord(record, id, branchPoint, explanation,
               static_cast<uint8_t>(kFlagBranchStart |
                                    (restorePluginStates ? kFlagRestorePluginStates : 0)),
               now);
    record.data = CopyOfWritten(data);
    const int before = versions.CountItems();
    versions.AddItem(record);
    if (versions.CountItems() == before)
    {
        delete record.data;
        return -1;
    }
    versions.ItemAt(0).id = id;
    if (!OnDisk())
        return 0;
    UpdateIndexTail("History Error #2", "History Error #3");
    version& added = versions.ItemAt(versions.CountItems() - 1);
    const PString path = DataPath(id);
    const WriteResult result = WriteWholeFile(path.String(), added.data->Data(),
                                              static_cast<size_t>(added.data->Capacity()));
    if (result == kWriteCannotCreate)
        Alert("History Error", "Could not create data file:\n%s", path.String());
    else if (result == kWriteFailed)
        Alert("History Error", "Could not write data file:\n%s", path.String());
    // Kept in memory on failure, so that the next save tries again.
    if (result == kWriteOk)
    {
        delete added.data;
        added.data = nullptr;
    }
    return 0;
}

// Prunes old versions, writes the data still in memory and then brings the index up to date. Data
// is freed once its file is written, and ReadDatafile() loads it again on demand.
void HistoryHandler::SaveEverything(bool fullIndex)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!OnDisk() || versions.CountItems() == 0)
        return;
    // With 120 current and the default of 50, version 70 and its descendants stay. Up to a current
    // ID of 50 the result is below 1, which is no ancestor, so nothing is removed.
    if (CurrentID() > 0)
        RemoveAllChangesBefore(CurrentID() - history_keep_last_N_entries, 0);
    for (version& record : versions)
    {
        // Skips the header and versions without data in memory, which is the usual state of one
        // already written. Buffers loaded again by ReadDatafile() do pass, so they are written
        // once more and released.
        if (&record == versions.Items() || !HasBytes(record.data))
            continue;
        const PString path = DataPath(record.id);
        const WriteResult result = WriteWholeFile(path.String(), record.data->Data(),
                                                  static_cast<size_t>(record.data->Capacity()));
        if (result == kWriteCannotCreate)
            Alert("History Error", "Could not create data file:\n%s", path.String());
        else if (result == kWriteFailed)
            Alert("History Error", "Could not write data file:\n%s", path.String());
        // A version that did not reach the disk stays in memory for the next
        // save instead of being lost.
        if (result != kWriteOk)
            continue;
        delete record.data;
        record.data = nullptr;
    }
    if (fullIndex)
        WriteFullIndex();
    else
        UpdateIndexTail("History Error #2", "History Error #3");
}

void HistoryHandler::SaveIndexFile()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (OnDisk() && versions.CountItems() > 0)
        WriteFullIndex();
}

namespace
{

// Records as the file holds them: the data link never leaves the process.
std::vector<unsigned char> RecordBytes(const HistoryHandler::version* records, int count)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * HistoryHandler::kRecordSize);
    if (count > 0)
        std::memcpy(bytes.data(), records, bytes.size());
    // Blanks the 8 bytes at offset 16 of each record, where the data pointer lies. The offset must
    // follow any change to the layout of version.
    for (int i = 0; i < count; i++)
        std::memset(bytes.data() + static_cast<size_t>(i) * HistoryHandler::kRecordSize + 16, 0,
                    8);
    return bytes;
}

} // namespace

void HistoryHandler::WriteFullIndex()
{
    const std::vector<unsigned char> bytes = RecordBytes(versions.Items(), versions.CountItems());
    const WriteResult result = WriteWholeFile(indexPath.String(), bytes.data(), bytes.size());
    // After a failure the content of the index is not relied on: 0 makes the next
    // UpdateIndexTail() write it whole again.
    m_recordsOnDisk = result == kWriteOk ? versions.CountItems() : 0;
    if (result == kWriteCannotCreate)
        Alert("History Error", "Could not create index file:\n%s", indexPath.String());
    else if (result == kWriteFailed)
        Alert("History Error", "Could not write index file:\n%s", indexPath.String());
}

// Cheap update for the common case, in which only the header changed and versions were appended.
// Changes to records already in the file are not written by the tail path; those need
// WriteFullIndex().
void HistoryHandler::UpdateIndexTail(const char* errorTitle2, const char* errorTitle3)
{
    int fd = open(indexPath.String(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))
    {
        close(fd);
        Alert("History Error", "Could not write index file:\n%s", indexPath.String());
        return;
    }
    if (fd < 0)
    {
        // Whole records or nothing: a missing index is written at once.
        WriteFullIndex();
        return;
    }
    const int length = versions.CountItems();
    const int64_t size = info.st_size;
    // Whole records in the file, header included. Records from this index on are the ones to
    // append.
    const int64_t have = size / kRecordSize;
    // A torn last record or records we no longer hold: rewrite it whole
    // rather than append behind them.
    if (size % kRecordSize != 0 || have > length || have == 0 || have > m_recordsOnDisk)
    {
        close(fd);
        WriteFullIndex();
        return;
    }
    // The current and the next ID are the first 8 bytes of the header record, so they can be
    // overwritten in place.
    int32_t ids[2] = {versions.ItemAt(0).id, versions.ItemAt(0).origin};
    if (!WriteAll(fd, ids, sizeof(ids), 0))
        Alert(errorTitle2, "Could not write index file:\n%s", indexPath.String());
    // With 5 records in the file and 7 in memory, records 5 and 6 go to offset 5 * kRecordSize. If
    // that write fails, m_recordsOnDisk keeps its old value, so a partly grown file is noticed
    // next time and rewritten.
    if (have < length)
    {
        const std::vector<unsigned char> bytes =
            RecordBytes(versions.Items() + have, length - static_cast<int>(have));
        if (!WriteAll(fd, bytes.data(), bytes.size(), static_cast<off_t>(have * kRecordSize)))
            Alert(errorTitle3, "Could not write index file:\n%s", indexPath.String());
        else
            m_recordsOnDisk = length;
    }
    close(fd);
}

void HistoryHandler::DeleteDataFile(int id)
{
    if (historyFolder.Length() == 0)
        return;
    unlink(DataPath(id).String());
}

// ---- Queries ----

int HistoryHandler::CurrentID() const
{
    return versions.CountItems() > 0 ? versions.ItemAt(0).id : 0;
}

// The last ID handed out, which is one below the next free one. A version with that ID need not
// exist any more.
int HistoryHandler::LatestID() const
{
    return versions.CountItems() > 0 ? versions.ItemAt(0).origin - 1 : 0;
}

int HistoryHandler::CountVersions() const
{
    return enabled && versions.CountItems() > 0 ? versions.CountItems() - 1 : 0;
}

// Index 0 is the first version, as the header is left out of the count. Returns -1 for an index
// out of range, and output pointers may be null.
int HistoryHandler::VersionAt(int index, uint8_t* year, uint8_t* month, uint8_t* day,
                              uint8_t* hour, uint8_t* minute, uint8_t* second,
                              char** explanation, int* id, int* origin)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!enabled || index < 0 || index >= versions.CountItems() - 1)
        return -1;
    version& record = versions.ItemAt(index + 1);
    if (year != nullptr)
        *year = record.year;
    if (month != nullptr)
        *month = record.month;
    if (day != nullptr)
        *day = record.day;
    if (hour != nullptr)
        *hour = record.hour;
    if (minute != nullptr)
        *minute = record.minute;
    if (second != nullptr)
        *second = record.second;
    // Points into the record itself and is not a copy. It becomes stale when the array changes,
    // and writing through it changes the version.
    if (explanation != nullptr)
        *explanation = record.explanation;
    if (id != nullptr)
        *id = record.id;
    if (origin != nullptr)
        *origin = record.origin;
    return 0;
}

// Returns -1 for an unknown ID and never 0, so the header is never taken for a version. Callers
// therefore test for a result above 0.
int HistoryHandler::IndexFromID(int id) const
{
    const int count = versions.CountItems();
    // IDs grow with the array as a rule: look where the ID would stand first.
    if (id >= 1 && id < count && versions.ItemAt(id).id == id)
        return id;
    // Needed once versions were removed or pruned: with 1 to 20 gone, ID 30 stands at index 10.
    // Searching from the end finds recent versions soonest.
    for (int i = count - 1; i >= 1; i--)
    {
        if (versions.ItemAt(i).id == id)
            return i;
    }
    return -1;
}

uint8_t HistoryHandler::FlagsForID(int id) const
{
    const int index = IndexFromID(id);
    return index > 0 ? versions.ItemAt(index).flags : 0;
}

char* HistoryHandler::ExplanationForID(int id)
{
    const int index = IndexFromID(id);
    return index > 0 ? versions.ItemAt(index).explanation : nullptr;
}

// Returns an ID, not an index, or -1. Take 1, 2, 3 with origin 0, then 4 as a branch from 2 and 5
// after it, both with origin 2: before 5 comes 4, before 4 comes 2, and before 3 comes 2.
int32_t HistoryHandler::Previous(int index) const
{
    const version& record = versions.ItemAt(index);
    if ((record.flags & kFlagBranchStart) != 0)
        return record.origin;
    int32_t best = -1;
    for (int i = index - 1; i >= 1; i--)
    {
        const version& other = versions.ItemAt(i);
        if (other.origin == record.origin && other.id < record.id && other.id > best)
        {
            best = other.id;
            // No smaller ID can be closer than this one, so the search may end; on an unbranched
            // history it stops after one step.
            if (best == record.id - 1)
                break;
        }
    }
    return best;
}

// The counterpart of Previous(): the smallest larger ID with the same origin. In the example
// there, 2 is followed by 3 and not by 4, because a branch start carries the branch point as its
// origin; a branch is entered by Jump().
int32_t HistoryHandler::Next(int index) const
{
    const int count = versions.CountItems();
    const version& record = versions.ItemAt(index);
    int32_t best = -1;
    for (int i = index + 1; i < count; i++)
    {
        const version& other = versions.ItemAt(i);
        if (other.origin == record.origin && other.id > record.id && other.id < kMaxID &&
            (best == -1 || other.id < best))
        {
            best = other.id;
            if (best == record.id + 1)
                break;
        }
    }
    return best;
}

// A negative id stands for the current version. The result is an ID, or -1 if there is no
// neighbour.
int HistoryHandler::FindPreviousID(int id) const
{
    const int index = IndexFromID(id < 0 ? CurrentID() : id);
    return index > 0 ? Previous(index) : -1;
}

int HistoryHandler::FindNextID(int id) const
{
    const int index = IndexFromID(id < 0 ? CurrentID() : id);
    return index > 0 ? Next(index) : -1;
}

// Follows Previous() from id towards the first version. A version counts as its own ancestor, and
// a negative id means the current one.
bool HistoryHandler::IsAncestor(int id, int candidate) const
{
    int32_t walk = id < 0 ? CurrentID() : id;
    if (walk == candidate)
        return true;
    // Origins read from a file may form a cycle.
    for (int steps = versions.CountItems(); steps > 0 && walk >= 1; steps--)
    {
        const int index = IndexFromID(walk);
        if (index < 0)
            return false;
        walk = Previous(index);
        if (walk >= 1 && walk == candidate)
            return true;
    }
    return false;
}

// Uses the same encoding as the records, years since 1900 and months from 1, so the values compare
// directly with those from VersionAt().
void HistoryHandler::GetCurrentDate(uint8_t* year, uint8_t* month, uint8_t* day, uint8_t* hour,
                                    uint8_t* minute, uint8_t* second) const
{
    struct tm now;
    Now(&now);
    if (year != nullptr)
        *year = static_cast<uint8_t>(now.tm_year & 0xFF);
    if (month != nullptr)
        *month = static_cast<uint8_t>(now.tm_mon + 1);
    if (day != nullptr)
        *day = static_cast<uint8_t>(now.tm_mday);
    if (hour != nullptr)
        *hour = static_cast<uint8_t>(now.tm_hour);
    if (minute != nullptr)
        *minute = static_cast<uint8_t>(now.tm_min);
    if (second != nullptr)
        *second = static_cast<uint8_t>(now.tm_sec);
}

// Returns the version's data, loading it from its file if necessary. The buffer stays owned by the
// record and is freed by a save or a removal, so callers must neither delete nor keep it. A failed
// load gives a buffer without bytes.
PBuffer* HistoryHandler::ReadDatafile(int id)
{
    const int index = IndexFromID(id);
    if (index < 1)
        return empty_buffer;
    version& record = versions.ItemAt(index);
    if (HasBytes(record.data))
        return record.data;
    if (record.data == nullptr)
        record.data = new PBuffer();
    // Asks for a folder and not for OnDisk(), so versions already in files can still be read while
    // memoryOnly blocks writing, as during a session.
    if (historyFolder.Length() > 0)
    {
        std::vector<unsigned char> bytes;
        if (ReadRegularFile(DataPath(id).String(), kMaxDataFileSize, bytes) == kReadOk &&
            !bytes.empty())
            record.data->SetTo(bytes.data(), static_cast<int>(bytes.size()), 0);
    }
    return record.data;
}

// ---- Moving ----

PBuffer* HistoryHandler::Undo()
{
    if (!enabled || versions.CountItems() < 2)
        return empty_buffer;
    const int index = IndexFromID(CurrentID());
    const int32_t previous = index > 0 ? Previous(index) : -1;
    if (previous < 1)
        return empty_buffer;
    return MakeCurrent(previous);
}

PBuffer* HistoryHandler::Redo()
{
    if (!enabled || versions.CountItems() < 2)
        return empty_buffer;
    const int index = IndexFromID(CurrentID());
    const int32_t next = index > 0 ? Next(index) : -1;
    if (next < 1)
        return empty_buffer;
    return MakeCurrent(next);
}

PBuffer* HistoryHandler::Jump(int id)
{
    if (!enabled || IndexFromID(id) < 1)
        return empty_buffer;
    return MakeCurrent(id);
}

// The current ID moves only after the data has been obtained, so a failed read leaves the history
// where it was. The header on disk follows with the next write of the index.
PBuffer* HistoryHandler::MakeCurrent(int32_t id)
{
    PBuffer* data = ReadDatafile(id);
    if (!HasBytes(data))
        return empty_buffer;
    versions.ItemAt(0).id = id;
    return data;
}

namespace
{

// Reads a version into the song from a copy: the reader unscrambles in
// place, and the held version must keep the bytes it will write.
int ReadIntoSong(Song* song, PBuffer* data, bool inhibit, bool touchInhibit)
{
    PBuffer copy;
    copy.SetTo(data->Data(), data->Capacity(), 0);
    // Inhibiting lasts for this one read: afterwards it is switched off, whatever the result was.
    // With touchInhibit false the song's own setting is neither set nor cleared.
    if (touchInhibit && inhibit)
        song->SetInhibitRestoringVSTStates(true);
    const int result = song->UnflattenBinary(copy);
    if (touchInhibit)
        song->SetInhibitRestoringVSTStates(false);
    return result;
}

} // namespace

int HistoryHandler::Undo(Song* song)
{
    if (song == nullptr)
        return -1;
    // Read before Undo() moves the current ID, because the flag belongs to the version being
    // undone. Redo() reads it after moving, so that both directions over one step treat plug-in
    // states alike: if 5 has the flag, 5 to 4 and 4 to 5 both restore them.
    const bool restore = (FlagsForID(CurrentID()) & kFlagRestorePluginStates) != 0;
    PBuffer* data = Undo();
    if (!HasBytes(data))
        return -1;
    return ReadIntoSong(song, data, !restore, true);
}

int HistoryHandler::Redo(Song* song)
{
    if (song == nullptr)
        return -1;
    PBuffer* data = Redo();
    if (!HasBytes(data))
        return -1;
    const bool restore = (FlagsForID(CurrentID()) & kFlagRestorePluginStates) != 0;
    return ReadIntoSong(song, data, !restore, true);
}

// Jumps over any number of steps, so no single version's flag is consulted and the song's inhibit
// setting stays as it is.
int HistoryHandler::Jump(int id, Song* song)
{
    if (song == nullptr)
        return -1;
    PBuffer* data = Jump(id);
    if (!HasBytes(data))
        return -1;
    return ReadIntoSong(song, data, false, false);
}

// ---- Editing ----

int HistoryHandler::RemoveMarked()
{
    // Removes the records with kFlagMarked and closes the gaps, keeping the order. The result is
    // above 0 only if something was removed; the index is not written here, so the caller has to
    // do it.
    const int count = versions.CountItems();
    version* items = versions.Items();
    int kept = 1;
    for (int i = 1; i < count; i++)
    {
        if ((items[i].flags & kFlagMarked) == 0)
        {
            items[kept++] = items[i];
            continue;
        }
        Touched(kept);
        delete items[i].data;
        items[i].data = nullptr;
        // In memory-only mode the data files are left in place, in step with the index, which is
        // not rewritten then either.
        if (OnDisk())
            DeleteDataFile(items[i].id);
    }
    if (count > 0)
        versions.SetSize(kept);
    return count - kept;
}

int HistoryHandler::RemoveAllChangesBefore(int id, int)
{
    // Refuses an id that is not on the current version's own path, as removing everything else
    // would take the current version with it.
    if (!IsAncestor(-1, id))
        return -1;
    const int count = versions.CountItems();
    if (count < 2)
        return 0;
    // Decided once per record and remembered, so that a long line costs one
    // walk: 1 keeps (id or a descendant), 2 goes, 3 lies on the walk under
    // way (met again: an origin cycle, which reaches no ancestor).
    std::unordered_map<int32_t, int> indexOf;
    indexOf.reserve(static_cast<size_t>(count));
    for (int i = count - 1; i >= 1; i--)
        indexOf[versions.ItemAt(i).id] = i;
    // Take 1 to 4 on one line, 5 branching from 2, and id 3. Version 1 reaches no ancestor and
    // goes, 2 leads to 1 and goes, 3 is id and stays, 4 leads to 3 and stays, 5 leads to 2 and
    // goes.
    std::vector<uint8_t> state(static_cast<size_t>(count), 0);
    std::vector<int> chain;
    for (int i = 1; i < count; i++)
    {
        chain.clear();
        int at = i;
        uint8_t decided = 2;
        for (int steps = 0; steps <= count; steps++)
        {
            if (state[static_cast<size_t>(at)] != 0)
            {
                decided = state[static_cast<size_t>(at)] == 1 ? 1 : 2;
                break;
            }
            state[static_cast<size_t>(at)] = 3;
            chain.push_back(at);
            if (versions.ItemAt(at).id == id)
            {
                decided = 1;
                break;
            }
            const int32_t previous = Previous(at);
            const auto found = previous >= 1 ? indexOf.find(previous) : indexOf.end();
            if (found == indexOf.end())
                break;
            at = found->second;
        }
        // Every record on the walk shares its outcome, so later walks stop at the first of them
        // they meet.
        for (int index : chain)
            state[static_cast<size_t>(index)] = decided;
    }
    for (int i = 1; i < count; i++)
    {
        if (state[static_cast<size_t>(i)] == 2)
            versions.ItemAt(i).flags |= kFlagMarked;
    }
    if (RemoveMarked() > 0 && OnDisk())
        WriteFullIndex();
    return 0;
}

// Removes the later versions on id's line and the branches that start from removed ones. Branches
// from id itself or from earlier versions stay. With 3 after 2, and 4 and 5 on a branch from 3,
// removing after 2 takes all three; a branch from 2 is kept.
void HistoryHandler::RemoveAllChangesAfter(int id, int depth)
{
    const int count = versions.CountItems();
    if (count < 2)
        return;
    const int start = IndexFromID(id);
    if (start < 1)
        return;
    // The branches that leave removed versions go too; a stack in place of
    // recursion, since a damaged index may nest them as deep as it is long.
    struct Frame
    {
        int32_t id;
        int32_t origin;
        int next;
    };
    std::vector<Frame> stack;
    std::vector<bool> entered(static_cast<size_t>(count), false);
    stack.push_back({id, versions.ItemAt(start).origin, start + 1});
    while (!stack.empty())
    {
        // The reference is used only up to the push_back() below, which may move the stack's
        // storage.
        Frame& frame = stack.back();
        if (frame.next >= count)
        {
            stack.pop_back();
            continue;
        }
        const int at = frame.next++;
        version& record = versions.ItemAt(at);
        if (record.id == CurrentID())
            versions.ItemAt(0).id = frame.id;
        if (record.id <= frame.id)
            continue;
        if (record.origin == frame.origin)
            record.flags |= kFlagMarked;
        // Each branch is entered once, however many lines pass over it.
        if ((record.flags & kFlagBranchStart) != 0 && !entered[static_cast<size_t>(at)])
        {
            // Branches count only if their starting point is already marked. The scan runs
            // forward, and a branch normally stands behind the version it leaves, so the mark has
            // been set by then.
            const int originIndex = IndexFromID(record.origin);
            if (originIndex > 0 && (versions.ItemAt(originIndex).flags & kFlagMarked) != 0)
            {
                entered[static_cast<size_t>(at)] = true;
                record.flags |= kFlagMarked;
                const Frame inner{record.id, record.origin, at + 1};
                stack.push_back(inner);
            }
        }
    }
    // With any other depth the records are only marked, and removing them is left to the caller.
    if (depth != 0)
        return;
    const bool removed = RemoveMarked() > 0;
    // The current version may have lain on a removed branch.
    if (IndexFromID(CurrentID()) < 1)
        versions.ItemAt(0).id = IndexFromID(id) > 0 ? id : 0;
    if (removed && OnDisk())
        WriteFullIndex();
}

// Removes one version; the current one is refused. Its neighbours need no relinking, because
// Previous() and Next() work from IDs and origins: with 3 gone, 2 precedes 4.
void HistoryHandler::Remove(int id)
{
    if (id == CurrentID())
        return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    const int index = IndexFromID(id);
    if (index < 1)
        return;
    delete versions.ItemAt(index).data;
    versions.RemoveItem(index);
    Touched(index);
    if (OnDisk())
    {
        // The index goes first, so that an interruption between the two steps leaves a stray data
        // file rather than a record without data.
        WriteFullIndex();
        DeleteDataFile(id);
    }
}

void HistoryHandler::Rename(int id, const char* explanation)
{
    const int index = IndexFromID(id);
    if (index < 1 || explanation == nullptr)
        return;
    CopyExplanation(versions.ItemAt(index).explanation, explanation);
    Touched(index);
    // UpdateIndexTail() would not do here, as it never writes a changed record in the middle of
    // the file.
    if (OnDisk())
        WriteFullIndex();
}

// Starts a trial stretch that is kept off the disk and undone by CloseSession(). -1 in
// sessionStart means no session, while 0 is a valid start before the first version.
void HistoryHandler::StartSession()
{
    // A second start would save "memory only" as the value to restore and
    // keep the history off the disk for good.
    if (sessionStart != -1 || versions.CountItems() == 0)
        return;
    sessionStart = CurrentID();
    memoryOnlyBeforeSession = memoryOnly;
    memoryOnly = true;
}

void HistoryHandler::CloseSession()
{
    if (sessionStart == -1)
        return;
    // ID 0 belongs to no record, so RemoveAllChangesAfter() would return without removing
    // anything. All versions are marked here instead.
    if (sessionStart == 0)
    {
        // Started before the first version: everything is the session's.
        for (int i = 1; i < versions.CountItems(); i++)
            versions.ItemAt(i).flags |= kFlagMarked;
        RemoveMarked();
        if (versions.CountItems() > 0)
            versions.ItemAt(0).id = 0;
    }
    else
    {
        RemoveAllChangesAfter(sessionStart, 0);
    }
    // The old setting returns only after the removal. With memoryOnly still set by StartSession(),
    // the steps above leave the data files and the index alone.
    memoryOnly = memoryOnlyBeforeSession;
    sessionStart = -1;
}
