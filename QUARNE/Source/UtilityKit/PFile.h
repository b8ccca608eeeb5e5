#pragma once
// PFile: a handle on one path in the file system. Bound to a file it reads,
// writes and positions; bound to a folder it lists entries (sorted by name,
// byte by byte) and creates files, folders and links inside it. Static
// helpers answer existence and size questions, make names unique, create
// folder chains, copy, match name patterns and save whole files safely.
//
// A handle belongs to one thread at a time; it has no lock. The static
// helpers use temporary handles and may run on any thread.
#include "PString.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

template <class P> class TList;
template <class P> class TObjectList;

class PFile
{
public:
    // Open flags are the platform's (O_RDONLY, O_RDWR, O_CREAT...). Use these
    // or the O_ names, never numbers copied from elsewhere: O_CREAT's value
    // differs between systems.
    static constexpr int kReadOnly = O_RDONLY;
    static constexpr int kReadWrite = O_RDWR;
    static constexpr int kReadWriteCreate = O_RDWR | O_CREAT;

    // Kinds of path a handle can stand on.
    static constexpr int kKindFile = 0;
    static constexpr int kKindFolder = 1;
    static constexpr int kKindLink = 2;

    // Room that FindFirst/FindNext callers give for a name, terminator included.
    static constexpr int kMaxListedName = 1024;
    // Whole-file loads take files of 1 byte up to this size.
    static constexpr long long kMaxLoadSize = 268435456;

    PFile() = default;
    PFile(const char* path, int flags);
    PFile(const PString& path, int flags);
    PFile(const char* folder, const char* name, int flags);
    virtual ~PFile();
    PFile(const PFile&) = delete;
    PFile& operator=(const PFile&) = delete;

    // Binds the handle; returns the status: 0 when the path opened as a file
    // or a folder, P_FILE_NOT_OPEN otherwise, -1 for a null path.
    int32_t SetTo(const char* path, int flags);
    int32_t SetTo(const char* folder, const char* name, int flags);
    // Stores the path and opens it (the handle must be unbound).
    int32_t do_open_file(const char* path, int flags);
    // Closes everything and returns to the unbound state.
    void Unset();

    int32_t InitCheck() const { return m_status; }
    bool DoesExist() const { return m_exists; }
    const char* Path() const { return m_path.String(); }
    // The text after the path's last "/", or the whole path.
    const char* Leaf() const;
    bool IsFile() const { return m_kind == kKindFile; }
    bool IsDirectory() const { return m_kind == kKindFolder; }
    bool IsLink() const { return m_kind == kKindLink; }

    // File operations: P_FILE_NOT_A_FILE on a handle that is not a file, the
    // status when it is not 0, P_FILE_NOT_OPEN without a descriptor, -1 when
    // the platform call fails; else a byte count or a position.
    virtual int32_t Read(void* buffer, int size);
    virtual int32_t ReadAt(long long offset, void* buffer, int size);
    virtual int32_t Write(const void* data, int size);
    virtual int32_t WriteAt(long long offset, const void* data, int size);
    virtual long long Seek(long long offset, unsigned int whence);
    virtual long long Position();
    virtual long long Size();
    // Cuts the file at the current position.
    void Truncate();

    // Reads the rest of the file from the current position into a new
    // malloc'd block of the file's size (the caller frees it). The file must
    // hold 1 to kMaxLoadSize bytes, else -1. A null out only checks.
    int32_t Load(void** out, long long* length);
    // The same with two zero bytes after the data, for narrow and 16-bit text.
    int32_t LoadZ(void** out, long long* length);

    static bool FileExists(const char* path);
    static bool PathExists(const char* path);
    static bool FileCanBeOpenedForWriting(const char* path);
    // Follows links.
    static bool IsDirectory(const char* path);
    // Times are seconds since 1970, cut to 32 bits.
    static bool GetFileInfo(const char* path, int* isFolder, long long* size,
                            unsigned int* changeTime, unsigned int* modificationTime);
    // "*" any run, "?" one character other than ".", letters without case.
    static bool WildcardMatch(const char* pattern, const char* name);
    // Listing pattern: a case-insensitive suffix test ("*.mid", "mid", "*").
    static bool FilespecIsValidForFilename(const char* name, const char* pattern);
    // Turns x/take.mid into x/take(1).mid, x/take(2).mid... until the name is
    // free. 0, or -1 (path unchanged) when no free name was found.
    static int32_t MakeUniqueFilename(PString& path);
    // Creates every missing folder of the path, the last one included.
    // 0 when the path is a folder afterwards, else -1.
    static int32_t CreateFullPath(const char* path);
    // Copies a regular file into the folder under its own name, through a
    // temporary file; an existing file there is never replaced, and a link
    // is refused rather than followed. The flag has no effect.
    static bool CopyOneFile(const char* file, const char* folder, bool = false);
    // Copies a folder and the files directly inside it (not sub-folders)
    // into the folder. The flag has no effect.
    static bool CopyOneFolder(const char* source, const char* folder, bool = false);
    // Writes size bytes as the file's whole content through a temporary file
    // in the same folder, renamed over the old one. A path that is a link
    // saves into the file it points to. 0, or -1 with the old file intact.
    static int32_t SaveFile(const char* path, const void* data, long long size);
    // Whether a name stays inside its folder: not empty, not "." or "..",
    // no "/" or "\".
    static bool IsValidEntryName(const char* name);

    // Listing a folder handle: 0 with the entry's name (up to
    // kMaxListedName bytes with the terminator) and folder flag, -1 when
    // there is none. "." and names beginning with ".." are never listed; a
    // null pattern lists everything. The last flag has no effect.
    int32_t FindFirst(char* name, const char* pattern, bool* isFolder, bool = false);
    int32_t FindNext(char* name, bool* isFolder, bool = false);
    bool IncludesFolders();
    // Appends new strings (names, or paths with withPath) that the caller
    // deletes; entries whose names begin with "." are left out.
    void GetFolders(TList<PString*>& list, bool withPath, bool = false);
    void GetFiles(TList<PString*>& list, const PString& pattern, bool withPath);
    TObjectList<PString*> GetFolders(bool withPath);
    TObjectList<PString*> GetFiles(const PString& pattern, bool withPath);

    // Creation inside a folder handle: P_FILE_NOT_A_FOLDER on another kind,
    // the status when it is not 0, P_BAD_VALUE for a name that would leave
    // the folder (see IsValidEntryName), else 0 or -1. The new path is bound
    // to out when given.
    int32_t CreateFile(const char* name, PFile* out);
    int32_t CreateDir(const char* name, PFile* out);
    int32_t CreateLink(const char* name, PFile* target, PFile* out);
    // Empties the folder (this one when null). Links are removed, never
    // followed; files that do not open for writing are left in place.
    int32_t RemoveAllEntries(PFile* folder = nullptr);

    // Operations on the handle's own path. Rename and MoveTo re-bind the
    // handle to the new path for reading and writing and return its status.
    int32_t Remove();
    int32_t Rename(const char* newName);
    int32_t MoveTo(const char* folder, const char* = nullptr);

private:
    struct ListEntry
    {
        std::string name;
        bool isFolder = false;
    };

    void Close();
    int32_t CheckFileOperation() const;
    int32_t CheckFolderOperation() const;
    int32_t BindNew(const std::string& path, int flags, PFile* out);
    int32_t LoadBlock(void** out, long long* length, int extra);
    void ReadListing();
    int32_t NextListed(char* name, bool* isFolder);
    int32_t RenameTo(const std::string& newPath);

    int32_t m_status = -1;
    PString m_path;
    bool m_open = false;
    bool m_exists = false;
    int m_descriptor = -1;
    int m_kind = kKindFile;
    // The current listing, read whole and sorted when it starts.
    std::vector<ListEntry> m_listing;
    size_t m_listIndex = 0;
    bool m_listed = false;
    std::string m_pattern;
    bool m_hasPattern = false;
};
