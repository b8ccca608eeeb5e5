/*
 * Implements a handle that binds to one path, plus static helpers for whole files, folder chains
 * and name matching. Binding runs through SetTo, which drops the old state, and do_open_file,
 * which sets status, kind and descriptor; later operations test these before touching the disk.
 * Folder listings are read whole, sorted and then handed out through one shared cursor, so each
 * handle can run one listing at a time. Copies and saves go through TempFile, which writes beside
 * the target and moves the result into place as its last step. Emptying a folder works on
 * descriptors instead of paths.
 */
#include "PFile.h"
#include "PFileSaver.h"

#include "TList.h"
#include "UtilityErrors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Deeper folders than this are left alone when a folder is emptied, so a
// pathological tree cannot exhaust the stack.
constexpr int kMaxRemoveDepth = 256;
// Candidates that MakeUniqueFilename numbers before it falls back to random
// numbers.
constexpr int kMaxUniqueNumber = 100000;
// Attempts at a free temporary name beside a file being written.
constexpr int kMaxTempAttempts = 100;

// Always puts one "/" between the parts, even when the folder already ends in one; the system
// reads a doubled "/" as a single one.
std::string JoinPath(const std::string& folder, const char* name)
{
    return folder + "/" + (name != nullptr ? name : "");
}

// The part of a path before its last "/" ("." when there is none, "/" for a
// file at the root).
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path ending in "/" has an empty leaf, so callers that need a name must strip the slash first,
// as CopyOneFolder does.
std::string LeafOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat looks at the entry itself, so a link whose target is gone still counts as taken.
bool PathIsTaken(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Loops because write may accept fewer bytes than it was given. On false, part of the data may
// already be in the file, so the caller has to discard it.
bool WriteAll(int fd, const unsigned char* data, long long size)
{
    long long done = 0;
    while (done < size)
    {
        // Caps one call at 1 GiB so the count stays within what a single write can report; 2.5 GiB
        // takes at least three calls.
        size_t chunk = static_cast<size_t>(std::min<long long>(size - done, 1 << 30));
        ssize_t written = write(fd, data + done, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, otherwise the loop could spin without progress.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// A file written under a temporary name beside its final place and moved
// there only when everything was written, so that a failure never leaves a
// half-written file where the old one was.
class TempFile
{
public:
    // Creates the empty temporary file at once. Failure shows only as a negative Descriptor(),
    // which users must check before writing.
    explicit TempFile(const std::string& target) : m_target(target)
    {
        // Shared by all threads of the process; together with the process id it keeps simultaneous
        // writers to the same target on different names.
        static std::atomic<unsigned> counter{0};
        // Hidden, so that listings of the folder skip it; the leaf is cut so
        // that the name stays within the file system's limit.
        std::string stem = FolderOf(target) + "/." + LeafOf(target).substr(0, 100) + ".tmp-";
        for (int attempt = 0; attempt < kMaxTempAttempts; attempt++)
        {
            // For "/music/take.mid", process 123 and counter 0 this gives
            // "/music/.take.mid.tmp-123-0". Staying in the target's folder keeps the later rename
            // inside one file system, where it is a single step.
            m_path = stem + std::to_string(getpid()) + "-" + std::to_string(counter++);
            // O_EXCL makes the call fail on a name that exists, so a file left by someone else is
            // never opened or overwritten.
            m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Only a taken name is worth another try; an error such as a missing folder would
            // repeat for every candidate.
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
    }

    // m_fd tells the three states apart: -1 no file was created, 0 or more open, -2 already closed
    // by Commit.
    ~TempFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        // With -1, m_path may name a file that belongs to another writer, so it must not be
        // removed.
        if (!m_committed && m_fd != -1)
            unlink(m_path.c_str());
    }

    int Descriptor() const { return m_fd; }

    // Flushes and moves the file into place; replace false refuses to take
    // the place of an existing entry.
    bool Commit(bool replace)
    {
        // The data is flushed before the name changes, so that after a crash the final name does
        // not stand for content that never reached the disk. The negative test also makes a second
        // Commit fail.
        if (m_fd < 0 || fsync(m_fd) != 0)
            return false;
        int fd = m_fd;
        m_fd = -2; // closed, but the temporary name still needs removing on failure
        // Some file systems report a failed write only at close, so this result counts before the
        // move.
        if (close(fd) != 0)
            return false;
        int ret;
        if (replace)
        {
            ret = rename(m_path.c_str(), m_target.c_str());
        }
        else
        {
            // Checking for the target and moving are one operation here; a separate existence test
            // would leave a gap in which another process could create the file.
            ret = renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
            if (ret != 0 && (errno == EINVAL || errno == ENOSYS))
            {
                // File systems without the no-replace move: a hard link is
                // refused when the name exists.
                ret = link(m_path.c_str(), m_target.c_str());
                // After the link both names stand for the same file, so dropping the temporary one
                // completes the move.
                if (ret == 0)
                    unlink(m_path.c_str());
            }
        }
        // When the move failed this stays false, and the destructor removes the temporary file.
        m_committed = ret == 0;
        return m_committed;
    }

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

// Folds only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters must match exactly. "*" is handled by WildcardMatch before it gets here.
bool CharsMatch(char pattern, char name)
{
    if (pattern == '?')
        return name != '.';
    auto lower = [](char c)
    { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(pattern) == lower(name);
}

// A list that cannot grow drops the item; the string must not leak then.
void AddListed(TList<PString*>& list, const char* text)
{
    auto* item = new PString(text);
    // The count is the only sign of whether the list took the item: unchanged means this function
    // still owns the string.
    int before = list.CountItems();
    list.AddItem(item);
    if (list.CountItems() == before)
        delete item;
}

} // namespace

// Constructors cannot return the status, so callers read it from InitCheck.
PFile::PFile(const char* path, int flags)
{
    SetTo(path, flags);
}

PFile::PFile(const PString& path, int flags)
{
    SetTo(path.String(), flags);
}

PFile::PFile(const char* folder, const char* name, int flags)
{
    SetTo(folder, name, flags);
}

PFile::~PFile()
{
    Close();
}

// Leaves m_path, m_status and m_kind alone: Remove and RemoveAllEntries close first and then still
// work on the path. Dropping the listing makes the next FindNext read the folder afresh.
void PFile::Close()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
    m_open = false;
    m_listing.clear();
    m_listIndex = 0;
    m_listed = false;
}

// Kind goes back to file, so an unbound handle passes the kind test in CheckFileOperation and
// reports its status of -1 instead.
void PFile::Unset()
{
    Close();
    m_path = "";
    m_status = -1;
    m_exists = false;
    m_kind = kKindFile;
}

int32_t PFile::SetTo(const char* path, int flags)
{
    Unset();
    if (path == nullptr)
        return m_status;
    return do_open_file(path, flags);
}

int32_t PFile::SetTo(const char* folder, const char* name, int flags)
{
    // Without a name the folder itself is bound.
    if (name == nullptr)
        return SetTo(folder, flags);
    std::string joined = JoinPath(folder != nullptr ? folder : "", name);
    return SetTo(joined.c_str(), flags);
}

// Assumes Unset has just run: a descriptor still held here would be overwritten and leak, and on
// failure the kind and exists flags keep whatever they had.
int32_t PFile::do_open_file(const char* path, int flags)
{
    m_path = path;
    // O_CLOEXEC keeps the descriptor from passing to programs this process starts. The mode
    // matters only when flags contain O_CREAT, and the process's umask reduces it.
    m_descriptor = open(path, flags | O_CLOEXEC, 0666);
    if (m_descriptor >= 0)
    {
        m_open = true;
        m_exists = true;
        m_status = 0;
        struct stat st;
        m_kind = kKindFile;
        // A folder opened read-only succeeds above and is recognised here; if fstat fails the
        // handle counts as a file.
        if (fstat(m_descriptor, &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                m_kind = kKindFolder;
            else if (S_ISLNK(st.st_mode))
                m_kind = kKindLink;
        }
        return m_status;
    }
    // Folders do not open for writing; they still bind as folders.
    if (DIR* dir = opendir(path))
    {
        // The stream only proved that the path is a folder. Such a handle has no descriptor, and
        // listing opens the path again.
        closedir(dir);
        m_exists = true;
        m_status = 0;
        m_kind = kKindFolder;
        return m_status;
    }
    // m_path stays set, so Path() still tells which path failed, while m_exists stays false even
    // if an entry is there but could not be opened.
    m_status = P_FILE_NOT_OPEN;
    return m_status;
}

const char* PFile::Leaf() const
{
    const char* path = m_path.String();
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// ---- File operations ----

int32_t PFile::CheckFileOperation() const
{
    // Tested before the status so that a folder handle, whose status is 0, gets the specific
    // error.
    if (m_kind != kKindFile)
        return P_FILE_NOT_A_FILE;
    if (m_status != 0)
        return m_status;
    // Reached with status 0 after Close, for example when Remove closed the file but could not
    // delete it.
    if (!m_open || m_descriptor < 0)
        return P_FILE_NOT_OPEN;
    return 0;
}

// May return fewer bytes than asked, and 0 at the end of the file; LoadBlock loops for that
// reason.
int32_t PFile::Read(void* buffer, int size)
{
    if (int32_t check = CheckFileOperation())
        return check;
    if (size < 0)
        return -1;
    ssize_t got = read(m_descriptor, buffer, static_cast<size_t>(size));
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

// pread leaves the file position where it was, so this can be mixed with Read without disturbing
// it.
int32_t PFile::ReadAt(long long offset, void* buffer, int size)
{
    if (int32_t check = CheckFileOperation())
        return check;
    if (size < 0 || offset < 0)
        return -1;
    ssize_t got = pread(m_descriptor, buffer, static_cast<size_t>(size), offset);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

// A short count is possible and is not retried here; callers must compare the result with size.
int32_t PFile::Write(const void* data, int size)
{
    if (int32_t check = CheckFileOperation())
        return check;
    if (size < 0)
        return -1;
    ssize_t written = write(m_descriptor, data, static_cast<size_t>(size));
    return written < 0 ? -1 : static_cast<int32_t>(written);
}

// Like ReadAt, does not move the file position.
int32_t PFile::WriteAt(long long offset, const void* data, int size)
{
    if (int32_t check = CheckFileOperation())
        return check;
    if (size < 0 || offset < 0)
        return -1;
    ssize_t written = pwrite(m_descriptor, data, static_cast<size_t>(size), offset);
    return written < 0 ? -1 : static_cast<int32_t>(written);
}

// whence takes the platform's SEEK_SET, SEEK_CUR or SEEK_END. Moving past the end is allowed and
// does not change the file's size by itself.
long long PFile::Seek(long long offset, unsigned int whence)
{
    if (int32_t check = CheckFileOperation())
        return check;
    off_t position = lseek(m_descriptor, offset, static_cast<int>(whence));
    return position < 0 ? -1 : static_cast<long long>(position);
}

long long PFile::Position()
{
    return Seek(0, SEEK_CUR);
}

long long PFile::Size()
{
    if (int32_t check = CheckFileOperation())
        return check;
    struct stat st;
    if (fstat(m_descriptor, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

void PFile::Truncate()
{
    if (CheckFileOperation() != 0)
        return;
    // The position itself does not move. With the position beyond the end, ftruncate lengthens the
    // file with zero bytes instead of cutting it.
    off_t position = lseek(m_descriptor, 0, SEEK_CUR);
    if (position >= 0 && ftruncate(m_descriptor, position) != 0)
        return;
}

// Shared by Load and LoadZ, which differ only in the zero bytes asked for after the data. Size and
// Read are virtual, so a subclass that overrides them changes what is loaded.
int32_t PFile::LoadBlock(void** out, long long* length, int extra)
{
    if (int32_t check = CheckFileOperation())
        return check;
    long long size = Size();
    // The upper bound also keeps the remaining count passed to Read within an int.
    if (size < 1 || size > kMaxLoadSize)
        return -1;
    // With a null out, nothing is read and length is left untouched.
    if (out == nullptr)
        return 0;
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size + extra)));
    if (block == nullptr)
        return -1;
    // read may return less than asked; keep reading until the end of file.
    long long done = 0;
    while (done < size)
    {
        int32_t got = Read(block + done, static_cast<int>(size - done));
        if (got < 0)
        {
            std::free(block);
            return -1;
        }
        // The end came before size bytes: reading began past the start, or the file shrank
        // meanwhile.
        if (got == 0)
            break;
        done += got;
    }
    // Clears everything that was not read as well as the extra bytes. For a 10-byte file read from
    // position 4 with extra 2, done is 6, so 6 bytes are cleared and length becomes 6.
    std::memset(block + done, 0, static_cast<size_t>(size + extra - done));
    *out = block;
    if (length != nullptr)
        *length = done;
    return 0;
}

int32_t PFile::Load(void** out, long long* length)
{
    return LoadBlock(out, length, 0);
}

int32_t PFile::LoadZ(void** out, long long* length)
{
    // Two bytes, because a 16-bit terminator needs both to be zero.
    return LoadBlock(out, length, 2);
}

// ---- Static questions ----

bool PFile::FileExists(const char* path)
{
    if (path == nullptr)
        return false;
    // The test is an actual open, so a file that exists but may not be read gives false.
    PFile file(path, O_RDONLY);
    return file.InitCheck() == 0 && !file.IsDirectory();
}

bool PFile::PathExists(const char* path)
{
    if (path == nullptr)
        return false;
    // True for folders only; a plain file at the path gives false.
    PFile file(path, O_RDONLY);
    return file.InitCheck() == 0 && file.IsDirectory();
}

bool PFile::FileCanBeOpenedForWriting(const char* path)
{
    if (path == nullptr)
        return false;
    // No O_CREAT, so asking never creates the file. A folder binds even with O_RDWR, which is why
    // the kind is tested too.
    PFile file(path, O_RDWR);
    return file.InitCheck() == 0 && !file.IsDirectory();
}

bool PFile::IsDirectory(const char* path)
{
    if (path == nullptr)
        return false;
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined simply gives
    // false.
    return std::filesystem::is_directory(path, ec);
}

bool PFile::GetFileInfo(const char* path, int* isFolder, long long* size, unsigned int* changeTime,
                        unsigned int* modificationTime)
{
    // stat follows links, so the answers describe the target. Each result pointer may be null when
    // the caller does not need it.
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return false;
    if (isFolder != nullptr)
        *isFolder = S_ISDIR(st.st_mode) ? 1 : 0;
    if (size != nullptr)
        *size = static_cast<long long>(st.st_size);
    if (changeTime != nullptr)
        *changeTime = static_cast<unsigned int>(st.st_ctime);
    if (modificationTime != nullptr)
        *modificationTime = static_cast<unsigned int>(st.st_mtime);
    return true;
}

// Walks pattern and name together and, at a star, searches for the first place where the next
// literal piece fits. With "*.mid" and "a.b.mid", the piece ".mid" fails at the first dot and fits
// at the second.
bool PFile::WildcardMatch(const char* pattern, const char* name)
{
    if (pattern == nullptr || name == nullptr)
        return false;
    const char* p = pattern;
    const char* n = name;
    while (*n != 0)
    {
        if (*p == '*')
        {
            p++;
            if (*p == 0)
                return true;
            // The piece up to the next star must fit somewhere later in the
            // name; earlier stars are never revisited.
            size_t piece = std::strcspn(p, "*");
            // The last piece must reach the end of the name, so for it a fit in the middle is
            // passed over and the search goes on.
            bool atEnd = p[piece] == 0;
            bool fitted = false;
            for (; *n != 0; n++)
            {
                size_t i = 0;
                while (i < piece && n[i] != 0 && CharsMatch(p[i], n[i]))
                    i++;
                if (i == piece && (!atEnd || n[i] == 0))
                {
                    fitted = true;
                    break;
                }
            }
            if (!fitted)
                return false;
            p += piece;
            n += piece;
            continue;
        }
        if (*p == 0 || !CharsMatch(*p, *n))
            return false;
        p++;
        n++;
    }
    // The name is used up: the pattern must be too, except for one final star, which may stand for
    // nothing.
    return *p == 0 || (p[0] == '*' && p[1] == 0);
}

bool PFile::FilespecIsValidForFilename(const char* name, const char* pattern)
{
    if (name == nullptr)
        return false;
    if (pattern == nullptr)
        return true;
    // Drops a leading "*" and then a dot, so "*.mid" and "mid" test the same suffix, and "*"
    // leaves an empty one that fits every name.
    if (*pattern == '*')
    {
        pattern++;
        if (*pattern == '.')
            pattern++;
    }
    size_t nameLength = std::strlen(name);
    size_t patternLength = std::strlen(pattern);
    // Also keeps the subtraction below from wrapping around, since both lengths are unsigned.
    if (nameLength < patternLength)
        return false;
    return strncasecmp(name + nameLength - patternLength, pattern, patternLength) == 0;
}

int32_t PFile::MakeUniqueFilename(PString& path)
{
    std::string original = path.String();
    // A path that is already free is returned as it came.
    if (!PathIsTaken(original))
        return 0;
    size_t nameStart = original.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = original.find_last_of('.');
    // A dot before the name belongs to a folder: in "v1.0/take" it sits at 2 while the name starts
    // at 5, so the extension is empty and the number goes at the very end.
    if (dot == std::string::npos || dot < nameStart)
        dot = original.size();
    std::string stem = original.substr(0, dot);
    std::string extension = original.substr(dot);
    // Numbering goes on past any fixed limit: an export must never replace
    // an existing file. Random numbers end the search in a crowded folder.
    for (int n = 1; n <= kMaxUniqueNumber; n++)
    {
        // The name is only found free, not reserved; creating the file is a separate step for the
        // caller.
        std::string candidate = stem + "(" + std::to_string(n) + ")" + extension;
        if (!PathIsTaken(candidate))
        {
            path = candidate.c_str();
            return 0;
        }
    }
    // Up to kMaxTempAttempts numbers below 1000000000 are tried, so the search ends even if each
    // one is taken.
    std::mt19937_64 generator(std::random_device{}());
    for (int attempt = 0; attempt < kMaxTempAttempts; attempt++)
    {
        std::string candidate =
            stem + "(" + std::to_string(generator() % 1000000000ull) + ")" + extension;
        if (!PathIsTaken(candidate))
        {
            path = candidate.c_str();
            return 0;
        }
    }
    return -1;
}

// Climbs until a prefix opens, then creates downwards. For "/a/b/c" with only "/a" present,
// missing holds "/a/b/c" and "/a/b"; walking it backwards creates b in "/a", then c in "/a/b".
int32_t PFile::CreateFullPath(const char* path)
{
    if (path == nullptr || *path == 0)
        return -1;
    std::string full = path;
    // Each level strips one component, so this ends; the folders are then
    // created from the top down.
    std::vector<std::string> missing;
    std::string current = full;
    for (;;)
    {
        PFile probe(current.c_str(), O_RDWR);
        // An existing plain file stops the climb as well; creating a folder under it then fails
        // and gives -1.
        if (probe.InitCheck() == 0)
            break;
        size_t cut = current.find_last_of('/');
        if (cut == std::string::npos)
            cut = current.find_last_of('\\');
        if (cut == std::string::npos)
            break;
        missing.push_back(current);
        current = current.substr(0, cut);
        if (current.empty())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    {
        size_t cut = it->find_last_of('/');
        if (cut == std::string::npos)
            cut = it->find_last_of('\\');
        // A cut at 0 means the parent is the root, whose own text would otherwise come out empty.
        std::string parentPath = cut == 0 ? "/" : it->substr(0, cut);
        std::string name = it->substr(cut + 1);
        if (name.empty())
            continue; // a trailing separator names the parent itself
        PFile parent(parentPath.c_str(), O_RDONLY);
        // A failed creation is accepted if the folder is there by now, as when another process
        // made it in between.
        if (parent.CreateDir(name.c_str(), nullptr) != 0 && !IsDirectory(it->c_str()))
            return -1;
    }
    return IsDirectory(path) ? 0 : -1;
}

bool PFile::CopyOneFile(const char* file, const char* folder, bool)
{
    if (file == nullptr || folder == nullptr)
        return false;
    // A link is no regular file: following it could copy what lies outside
    // the folder being copied from.
    int source = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (source < 0)
        return false;
    struct stat st;
    // Checked on the open descriptor, so the answer is about the very file that will be read.
    if (fstat(source, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(source);
        return false;
    }
    std::string target = JoinPath(folder, LeafOf(file).c_str());
    bool ok = false;
    {
        TempFile temp(target);
        // The permission bits are set explicitly because the umask has already narrowed those
        // given at creation.
        ok = temp.Descriptor() >= 0 && fchmod(temp.Descriptor(), st.st_mode & 07777) == 0;
        unsigned char chunk[65536];
        while (ok)
        {
            ssize_t got = read(source, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                // 0 is the normal end of the file; a negative result is a read error and rejects
                // the copy.
                ok = got == 0;
                break;
            }
            ok = WriteAll(temp.Descriptor(), chunk, got);
        }
        // Without replacement, so an existing target is noticed only now and the finished
        // temporary file is thrown away.
        ok = ok && temp.Commit(false);
    }
    close(source);
    return ok;
}

bool PFile::CopyOneFolder(const char* source, const char* folder, bool)
{
    if (source == nullptr || folder == nullptr)
        return false;
    std::string from = source;
    // With the slashes left on, the leaf would be empty and the files would land directly in the
    // destination. A lone "/" is kept.
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    std::error_code ec;
    std::filesystem::path to = std::filesystem::path(folder) / LeafOf(from);
    // Existing files are not overwritten but reported as an error. Nothing is rolled back, so
    // files copied before an error stay.
    std::filesystem::copy(from, to, std::filesystem::copy_options::none, ec);
    return !ec;
}

// Wraps TempFile, which is local to this source file, so that the saver can hold one without its
// declaration needing to know that type.
struct PFileSaver::Target
{
    explicit Target(const std::string& path) : temp(path) {}
    TempFile temp;
};

PFileSaver::PFileSaver(const char* path)
{
    // Stays true until the last line, so each early return leaves a saver that refuses Write and
    // Commit.
    m_failed = true;
    if (path == nullptr || *path == 0)
        return;
    std::string target = path;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
    {
        // Replacing the link with a file would cut it from its target.
        char* real = realpath(path, nullptr);
        // realpath fails for a link whose target does not exist, so saving through such a link is
        // refused.
        if (real == nullptr)
            return;
        target = real;
        std::free(real);
    }
    bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        return;
    m_target = std::make_unique<Target>(target);
    if (m_target->temp.Descriptor() < 0)
        return;
    // The new file takes over the old one's permission bits, which would otherwise be lost when it
    // is replaced.
    if (existed && fchmod(m_target->temp.Descriptor(), st.st_mode & 07777) != 0)
        return;
    m_failed = false;
}

// Destroying a saver that was not committed removes the temporary file and leaves the old one as
// it was.
PFileSaver::~PFileSaver() = default;

// Failure sticks: after one failed write, later calls do nothing and Commit returns -1, so a
// caller may write many pieces and check once at the end. An empty piece may have null data.
bool PFileSaver::Write(const void* data, size_t size)
{
    if (!m_failed && size > 0)
        m_failed = data == nullptr || !WriteAll(m_target->temp.Descriptor(),
                                                static_cast<const unsigned char*>(data),
                                                static_cast<long long>(size));
    return !m_failed;
}

int32_t PFileSaver::Commit()
{
    // m_failed is tested first because m_target is null when the constructor gave up early.
    return !m_failed && m_target->temp.Commit(true) ? 0 : -1;
}

int32_t PFile::SaveFile(const char* path, const void* data, long long size)
{
    if (path == nullptr || *path == 0 || size < 0 || (size > 0 && data == nullptr))
        return -1;
    PFileSaver saver(path);
    if (!saver.Write(data, static_cast<size_t>(size)))
        return -1;
    return saver.Commit();
}

bool PFile::IsValidEntryName(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

// ---- Listing ----

void PFile::ReadListing()
{
    m_listing.clear();
    m_listIndex = 0;
    // Set even if the folder cannot be opened: the listing is then empty, and FindNext does not
    // keep trying.
    m_listed = true;
    DIR* dir = opendir(m_path.String());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strncmp(name, "..", 2) == 0)
            continue;
        ListEntry listed;
        listed.name = name;
        // Some file systems do not report the type while listing, so the entry is examined itself.
        // lstat keeps the answer the same as below: a link to a folder is not a folder.
        if (entry->d_type == DT_UNKNOWN)
        {
            struct stat st;
            std::string full = JoinPath(m_path.String(), name);
            listed.isFolder = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        else
        {
            listed.isFolder = entry->d_type == DT_DIR;
        }
        m_listing.push_back(std::move(listed));
    }
    closedir(dir);
    // Byte order, so that what a listing finds first never depends on the
    // file system.
    std::sort(m_listing.begin(), m_listing.end(),
              [](const ListEntry& a, const ListEntry& b) { return a.name < b.name; });
}

int32_t PFile::NextListed(char* name, bool* isFolder)
{
    while (m_listIndex < m_listing.size())
    {
        // The index moves on before the pattern test, so a rejected entry is not looked at again.
        const ListEntry& entry = m_listing[m_listIndex++];
        if (m_hasPattern && !FilespecIsValidForFilename(entry.name.c_str(), m_pattern.c_str()))
            continue;
        if (name != nullptr)
        {
            // Longer names are cut to 1023 bytes to leave room for the terminator; the caller's
            // buffer must hold kMaxListedName bytes.
            size_t length = std::min(entry.name.size(), static_cast<size_t>(kMaxListedName - 1));
            std::memcpy(name, entry.name.data(), length);
            name[length] = 0;
        }
        if (isFolder != nullptr)
            *isFolder = entry.isFolder;
        return 0;
    }
    return -1;
}

// Restarts from a fresh reading of the folder, and its pattern stays in force for the FindNext
// calls that follow.
int32_t PFile::FindFirst(char* name, const char* pattern, bool* isFolder, bool)
{
    if (m_status != 0 || m_kind != kKindFolder)
        return -1;
    m_hasPattern = pattern != nullptr;
    m_pattern = pattern != nullptr ? pattern : "";
    ReadListing();
    return NextListed(name, isFolder);
}

int32_t PFile::FindNext(char* name, bool* isFolder, bool)
{
    if (m_status != 0 || m_kind != kKindFolder)
        return -1;
    // Lets FindNext begin a listing by itself, and begin again after Close has dropped the old
    // one.
    if (!m_listed)
        ReadListing();
    return NextListed(name, isFolder);
}

// Uses the handle's own listing, as GetFolders and GetFiles do, so calling it inside a
// FindFirst/FindNext loop moves that loop's cursor. Folders with names beginning with "." count
// here, though GetFolders leaves them out.
bool PFile::IncludesFolders()
{
    char name[kMaxListedName];
    bool isFolder = false;
    for (int32_t ret = FindFirst(name, "*", &isFolder); ret == 0; ret = FindNext(name, &isFolder))
    {
        if (isFolder)
            return true;
    }
    return false;
}

void PFile::GetFolders(TList<PString*>& list, bool withPath, bool)
{
    char name[kMaxListedName];
    bool isFolder = false;
    for (int32_t ret = FindFirst(name, nullptr, &isFolder); ret == 0;
         ret = FindNext(name, &isFolder))
    {
        if (!isFolder || name[0] == '.')
            continue;
        AddListed(list, withPath ? JoinPath(m_path.String(), name).c_str() : name);
    }
}

void PFile::GetFiles(TList<PString*>& list, const PString& pattern, bool withPath)
{
    char name[kMaxListedName];
    bool isFolder = false;
    for (int32_t ret = FindFirst(name, pattern.String(), &isFolder); ret == 0;
         ret = FindNext(name, &isFolder))
    {
        if (isFolder || name[0] == '.')
            continue;
        AddListed(list, withPath ? JoinPath(m_path.String(), name).c_str() : name);
    }
}

TObjectList<PString*> PFile::GetFolders(bool withPath)
{
    TObjectList<PString*> list;
    GetFolders(list, withPath);
    return list;
}

TObjectList<PString*> PFile::GetFiles(const PString& pattern, bool withPath)
{
    TObjectList<PString*> list;
    GetFiles(list, pattern, withPath);
    return list;
}

// ---- Creation inside a folder ----

int32_t PFile::CheckFolderOperation() const
{
    if (m_status != 0)
        return m_status;
    if (m_kind != kKindFolder)
        return P_FILE_NOT_A_FOLDER;
    return 0;
}

// Without out, a temporary handle still opens the path, so the result means the same in both
// cases, and its descriptor is closed on return.
int32_t PFile::BindNew(const std::string& path, int flags, PFile* out)
{
    PFile temporary;
    PFile* handle = out != nullptr ? out : &temporary;
    return handle->SetTo(path.c_str(), flags) == 0 ? 0 : -1;
}

int32_t PFile::CreateFile(const char* name, PFile* out)
{
    if (int32_t check = CheckFolderOperation())
        return check;
    if (!IsValidEntryName(name))
        return P_BAD_VALUE;
    // O_CREAT without O_EXCL or O_TRUNC: a file that already exists is opened with its content
    // kept.
    return BindNew(JoinPath(m_path.String(), name), O_RDWR | O_CREAT, out);
}

int32_t PFile::CreateDir(const char* name, PFile* out)
{
    if (int32_t check = CheckFolderOperation())
        return check;
    if (!IsValidEntryName(name))
        return P_BAD_VALUE;
    std::string path = JoinPath(m_path.String(), name);
    // Fails when the name exists, even as a folder; CreateFullPath relies on checking that case
    // itself.
    if (mkdir(path.c_str(), 0777) != 0)
        return -1;
    return BindNew(path, O_RDONLY, out);
}

int32_t PFile::CreateLink(const char* name, PFile* target, PFile* out)
{
    if (int32_t check = CheckFolderOperation())
        return check;
    if (target == nullptr)
        return -1;
    if (!IsValidEntryName(name))
        return P_BAD_VALUE;
    std::string path = JoinPath(m_path.String(), name);
    if (symlink(target->Path(), path.c_str()) != 0)
        return -1;
    // Opening goes through the link, so out takes the kind of what it points to.
    return BindNew(path, O_RDONLY, out);
}

namespace
{

// Empties the folder open at dirFd. Every step goes through the folder's
// descriptor with links never followed, so an entry swapped for a link while
// we work cannot lead us outside the folder.
void RemoveEntriesAt(int dirFd, int depth)
{
    // From here the stream owns dirFd: closedir at the end closes it, while the calls below may
    // use it until then. If this fails, ownership stays here and it must be closed by hand.
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr)
    {
        close(dirFd);
        return;
    }
    // Names are gathered before anything is deleted, because removing entries during readdir may
    // change what it returns.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strncmp(entry->d_name, "..", 2) != 0)
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
        {
            unlinkat(dirFd, name.c_str(), 0);
        }
        else if (S_ISDIR(st.st_mode))
        {
            if (depth >= kMaxRemoveDepth)
                continue;
            // Each level keeps its folder's descriptor open during the recursion, so depth costs
            // descriptors as well as stack.
            int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            RemoveEntriesAt(sub, depth + 1);
            // Removes only an empty folder, so one that still holds a file left in place stays
            // too.
            unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        }
        else
        {
            // Only what opens for writing is removed: a read-only file stays.
            int fd = openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            close(fd);
            unlinkat(dirFd, name.c_str(), 0);
        }
    }
    closedir(dir);
}

} // namespace

int32_t PFile::RemoveAllEntries(PFile* folder)
{
    PFile* handle = folder != nullptr ? folder : this;
    if (handle->m_kind == kKindFile)
        return -1;
    if (handle->m_kind != kKindFolder && handle->m_kind != kKindLink)
        return P_FILE_NOT_OPEN;
    // Drops the descriptor and the cached listing, which would name entries that are about to go.
    handle->Close();
    int dirFd = open(handle->m_path.String(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
        RemoveEntriesAt(dirFd, 0);
    // Does not tell whether every entry went; a caller who needs that must list the folder again.
    return 0;
}

// ---- The handle's own path ----

int32_t PFile::Remove()
{
    if (m_status != 0)
        return m_status;
    Close();
    // rmdir takes only empty folders, so RemoveAllEntries has to come first for a full one. On
    // failure the handle remains bound but closed.
    int ret = m_kind == kKindFolder ? rmdir(m_path.String()) : unlink(m_path.String());
    if (ret != 0)
        return -1;
    m_exists = false;
    return 0;
}

int32_t PFile::RenameTo(const std::string& newPath)
{
    // An existing file at the new path is replaced, as rename does. If the move fails, the handle
    // keeps its old binding.
    if (rename(m_path.String(), newPath.c_str()) != 0)
        return -1;
    return SetTo(newPath.c_str(), O_RDWR);
}

int32_t PFile::Rename(const char* newName)
{
    if (m_status != 0)
        return m_status;
    if (!IsValidEntryName(newName))
        return P_BAD_VALUE;
    // A path without a folder part names an entry of the current folder.
    std::string path = m_path.String();
    size_t slash = path.find_last_of('/');
    // Keeps the slash: for "/music/a.mid" it is at 6, so the first 7 characters, "/music/", are
    // followed by the new name.
    std::string newPath =
        slash == std::string::npos ? newName : path.substr(0, slash + 1) + newName;
    return RenameTo(newPath);
}

int32_t PFile::MoveTo(const char* folder, const char*)
{
    if (m_status != 0)
        return m_status;
    const char* leaf = Leaf();
    // Also refuses a handle whose path ends in "/", since its leaf is empty.
    if (folder == nullptr || *folder == 0 || !IsValidEntryName(leaf))
        return P_BAD_VALUE;
    std::string target = folder;
    // Stripping "/" leaves an empty text, and the slash added below then gives "/take.mid" for the
    // root. "/music//" becomes "/music/take.mid".
    while (!target.empty() && target.back() == '/')
        target.pop_back();
    // leaf points into m_path, which SetTo clears; building the whole new path first gives
    // RenameTo a text of its own.
    return RenameTo(target + "/" + leaf);
}
