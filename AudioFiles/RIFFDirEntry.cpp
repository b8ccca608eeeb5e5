/*
 * Keeps a chunked file as one flat list of entries in file order, where depth and parent express
 * the tree, and reads or writes it by absolute position. After OpenFile, Parse fills the list from
 * an existing file, while CreateForm starts an empty one that AddDirectoryEntry extends. Adding an
 * entry recomputes the offsets and sizes and marks what moved, and WriteRIFF later writes just the
 * marked entries. During parsing, AcceptForm picks the form to follow and LoadsChunk the chunks
 * held in memory. Sample writes ask FrameWritePosition for a place and report back through
 * CountFramesWritten.
 */
#include "RIFFDirEntry.h"
#include "AudioUtilities.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RIFFDirEntry::RIFFDirEntry(unsigned id_, unsigned type, unsigned size_, long long offset_,
                           RIFFDirEntry* parent_)
    : id(id_), listType(type), size(size_), offset(offset_), parent(parent_)
{
}

// The data must come from malloc or calloc, because ReleaseDirectory gives it to free().
RIFFDirEntry::RIFFDirEntry(unsigned id_, unsigned type, unsigned size_, long long offset_,
                           RIFFDirEntry* parent_, int kind, void* data_)
    : id(id_), listType(type), size(size_), offset(offset_), parent(parent_), dataKind(kind),
      data(data_)
{
}

namespace
{

// Marks the root entry that stands for the whole file. It has no header on disk, and WriteRIFF
// skips it.
const uint32_t kFILE = make_fourcc("FILE");
const uint32_t kRIFF = make_fourcc("RIFF");
const uint32_t kLIST = make_fourcc("LIST");
const uint32_t kFORM = make_fourcc("FORM");
const uint32_t kINFO = make_fourcc("INFO");
const uint32_t kJUNK = make_fourcc("JUNK");

// Bytes a chunk of this size takes in the file after its header.
int64_t Padded(uint32_t size)
{
    // A size of 5 takes 6 bytes. The sum is 64-bit, so 0xFFFFFFFF gives 0x100000000 instead of
    // wrapping to 0.
    return static_cast<int64_t>(size) + (size & 1);
}

} // namespace

// Writes nothing: entries still marked dirty are dropped, so WriteRIFF has to run earlier if they
// matter.
RIFFChunkFile::~RIFFChunkFile()
{
    CloseFile();
    ReleaseDirectory();
}

// The previous file and directory are released before the arguments are checked, so a failed open
// also leaves the object without its old contents. Entry pointers obtained earlier are no longer
// valid.
int32_t RIFFChunkFile::OpenFile(const char* path, int mode)
{
    CloseFile();
    ReleaseDirectory();
    m_mode = mode;
    m_headerWritten = false;
    m_currentFrame = 0;
    m_framesWritten = 0;
    m_bytesWritten = 0;
    if (path == nullptr || mode < kModeRead || mode > kModeUpdate)
        return -1;
    int flags = O_CLOEXEC;
    // Write mode empties an existing file at once, before anything new is written.
    if (mode == kModeWrite)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else
        flags |= mode == kModeUpdate ? O_RDWR : O_RDONLY;
    do
    {
        m_fd = open(path, flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        return -1;
    struct stat st;
    // Everything here works by position and length, which pipes and devices do not offer, so only
    // regular files are accepted.
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        CloseFile();
        return -1;
    }
    m_fileLength = st.st_size;
    return 0;
}

void RIFFChunkFile::CloseFile()
{
    if (m_fd >= 0)
        close(m_fd);
    // Resetting to -1 makes a second call harmless and makes ReadAt and WriteAt transfer nothing.
    m_fd = -1;
}

void RIFFChunkFile::ReleaseDirectory()
{
    for (int i = 0; i < m_directory.CountItems(); i++)
    {
        RIFFDirEntry* entry = m_directory.ItemAtFast(i);
        std::free(entry->data);
        delete entry;
    }
    m_directory.MakeEmpty();
    // These three point into the entries just deleted and would dangle if they were kept.
    m_root = nullptr;
    m_infoList = nullptr;
    m_parsedForm = nullptr;
}

// A sealed entry counts as a plain block whatever its id says, which keeps the size calculation
// from descending into it. 'FORM' is a list only in big-endian files.
bool RIFFChunkFile::IsList(const RIFFDirEntry* entry) const
{
    if (entry->sealed)
        return false;
    return entry->id == kLIST || entry->id == kRIFF || (m_bigEndian && entry->id == kFORM);
}

// The same swap serves reading and writing. Ids and list types never pass through it, since they
// are kept as characters in file order.
uint32_t RIFFChunkFile::FileSize32(uint32_t value) const
{
    return m_bigEndian ? __builtin_bswap32(value) : value;
}

// Repeats pread until everything has arrived, the file ends or an error occurs. done receives the
// partial count even when the result is false, and a request for 0 bytes succeeds.
bool RIFFChunkFile::ReadAt(int64_t offset, void* buffer, int64_t bytes, int64_t* done) const
{
    int64_t got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (m_fd >= 0 && offset >= 0 && got < bytes)
    {
        ssize_t n = pread(m_fd, out + got, static_cast<size_t>(bytes - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (done != nullptr)
        *done = got;
    return got == bytes;
}

bool RIFFChunkFile::WriteAt(int64_t offset, const void* data, int64_t bytes) const
{
    int64_t put = 0;
    const auto* in = static_cast<const unsigned char*>(data);
    while (m_fd >= 0 && offset >= 0 && put < bytes)
    {
        ssize_t n = pwrite(m_fd, in + put, static_cast<size_t>(bytes - put), offset + put);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is treated as a failure, since retrying it could loop forever.
        if (n <= 0)
            return false;
        put += n;
    }
    return put == bytes;
}

bool RIFFChunkFile::WriteZeros(int64_t offset, int64_t bytes) const
{
    static const unsigned char kZeros[512] = {};
    while (bytes > 0)
    {
        // 1000 bytes go out as 512 and then 488.
        const int64_t step = bytes < 512 ? bytes : 512;
        if (!WriteAt(offset, kZeros, step))
            return false;
        offset += step;
        bytes -= step;
    }
    return true;
}

// After Parse this is the length found at opening; once entries are added it is the sum calculated
// from the directory.
int64_t RIFFChunkFile::GetFileSize() const
{
    return m_root != nullptr ? m_root->size : 0;
}

RIFFDirEntry* RIFFChunkFile::GetDirectoryEntry(int index) const
{
    return m_directory.ItemAt(index);
}

// Searches the entire tree in file order, nested chunks included, and returns the first match when
// an id occurs more than once.
int RIFFChunkFile::FindDirectoryEntry(unsigned id) const
{
    for (int i = 0; i < m_directory.CountItems(); i++)
    {
        if (m_directory.ItemAtFast(i)->id == id)
            return i;
    }
    return -1;
}

// The buffer must have room for the entry's size, which for parsed chunks is already rounded up to
// even. The result is the count really read, one less than that size if the file ends without the
// pad byte.
int RIFFChunkFile::ReadChunk(int index, void* buffer)
{
    RIFFDirEntry* entry = m_directory.ItemAt(index);
    if (entry == nullptr || buffer == nullptr)
        return -1;
    int64_t done = 0;
    ReadAt(entry->offset, buffer, entry->size, &done);
    return static_cast<int>(done);
}

int RIFFChunkFile::WriteChunk(int index, const void* data)
{
    RIFFDirEntry* entry = m_directory.ItemAt(index);
    if (entry == nullptr || (data == nullptr && entry->size > 0))
        return -1;
    // The offset of an entry points at its body, so the id and size lie in the 8 bytes before it.
    uint32_t header[2] = {entry->id, FileSize32(entry->size)};
    if (!WriteAt(entry->offset - 8, header, 8) || !WriteAt(entry->offset, data, entry->size))
        return -1;
    entry->headerDirty = false;
    return static_cast<int>(entry->size);
}

// Takes over data from the moment of the call and frees it on failure, so callers must not free it
// themselves. The entry goes in front of before if that is found, otherwise after the parent's
// last descendant.
RIFFDirEntry* RIFFChunkFile::AddDirectoryEntry(unsigned id, unsigned type, int size,
                                               RIFFDirEntry* parent, int kind, void* data,
                                               RIFFDirEntry* before)
{
    auto* entry = new (std::nothrow)
        RIFFDirEntry(id, type, static_cast<uint32_t>(size), 0, parent, kind, data);
    if (entry == nullptr)
    {
        std::free(data);
        return nullptr;
    }
    // Only an entry with a list type is a list: a text chunk whose id reads
    // 'RIFF' (or 'FORM') is written as the chunk it is.
    entry->sealed = type == 0;
    const int countBefore = m_directory.CountItems();
    int at = -1;
    if (parent != nullptr)
    {
        entry->depth = parent->depth + 1;
        int parentIndex = -1;
        int childDepth = -1;
        for (int i = 0; i < countBefore; i++)
        {
            RIFFDirEntry* item = m_directory.ItemAtFast(i);
            if (before != nullptr && item == before)
            {
                at = i;
                break;
            }
            // Once a child of the parent has been seen, the first shallower entry ends the
            // parent's run. With children at depth 2, grandchildren at depth 3 are passed over and
            // the next entry at depth 1 marks the place.
            if (childDepth >= 0 && item->depth < childDepth)
            {
                at = i;
                break;
            }
            if (item == parent)
                parentIndex = i;
            else if (item->parent == parent)
                childDepth = item->depth;
        }
        // A parent without children has no run to end, so the new entry goes directly behind it.
        // If at is still -1, the entry belongs at the end.
        if (at < 0 && parentIndex >= 0 && childDepth < 0)
            at = parentIndex + 1;
    }
    m_directory.AddItem(entry, at);
    // An unchanged count is how a failed insertion shows.
    if (m_directory.CountItems() == countBefore)
    {
        std::free(data);
        delete entry;
        return nullptr;
    }
    RecalculateOffsets();
    return entry;
}

// Lays out the children of parent one after another and returns the bytes they take, headers
// included, without the parent's own 12. Calls itself for nested lists, so a list's size comes
// from its contents.
int64_t RIFFChunkFile::CalculateDirectoryEntrySize(RIFFDirEntry* parent)
{
    if (parent == nullptr)
        return 0;
    const int start = m_directory.IndexOf(parent);
    if (start < 0)
        return 0;
    // Skips the parent's 4-byte type and the first child's 8-byte header. A form at offset 8 puts
    // its first child's body at 20; if that child holds 16 bytes, the next body is at 20 + 16 + 8
    // = 44.
    int64_t position = parent->offset + 12;
    // The subtree of parent is the run of entries after it that are deeper.
    for (int i = start + 1; i < m_directory.CountItems(); i++)
    {
        RIFFDirEntry* child = m_directory.ItemAtFast(i);
        if (child->depth <= parent->depth)
            break;
        // Deeper descendants were already placed by the recursive call for their own list.
        if (child->parent != parent)
            continue;
        if (child->offset != position)
        {
            child->headerDirty = true;
            // A moved chunk's loaded contents must follow it.
            if (child->data != nullptr)
                child->dataDirty = true;
        }
        child->offset = position;
        if (IsList(child))
        {
            const int64_t total = CalculateDirectoryEntrySize(child);
            // The stored size of a list includes its 4-byte type but not its 8-byte header.
            const uint32_t size = static_cast<uint32_t>(total + 4);
            if (size != child->size)
                child->headerDirty = true;
            child->size = size;
            position += 12 + total;
        }
        else
        {
            position += 8 + Padded(child->size);
        }
    }
    return position - parent->offset - 12;
}

void RIFFChunkFile::RecalculateOffsets()
{
    if (m_root == nullptr)
        return;
    // The root has neither header nor type. Starting from -4 puts the first chunk's body at 8, and
    // the returned total is then the length of the whole file. The real offset of 0 is restored
    // afterwards.
    m_root->offset = -4;
    m_root->size = static_cast<uint32_t>(CalculateDirectoryEntrySize(m_root));
    m_root->offset = 0;
}

// Continues after a failed write, so the other entries still get their turn, and reports -1 at the
// end.
int RIFFChunkFile::WriteRIFF()
{
    int result = 0;
    for (int i = 1; i < m_directory.CountItems(); i++)
    {
        RIFFDirEntry* entry = m_directory.ItemAtFast(i);
        if (!entry->headerDirty && !entry->dataDirty)
            continue;
        uint32_t header[3] = {entry->id, FileSize32(entry->size), entry->listType};
        // Lists also write their type, which occupies the first 4 bytes of the body.
        if (!WriteAt(entry->offset - 8, header, entry->listType != 0 ? 12 : 8))
            result = -1;
        entry->headerDirty = false;
        if (entry->dataDirty && entry->data != nullptr)
        {
            if (!WriteAt(entry->offset, entry->data, entry->size))
                result = -1;
            // Our reader rounds odd sizes up: the pad byte must be there.
            if ((entry->size & 1) != 0 && !WriteZeros(entry->offset + entry->size, 1))
                result = -1;
            entry->dataDirty = false;
        }
    }
    return result;
}

// Since the directory is in file order, nothing listed follows such an entry, and
// FrameWritePosition may let it grow.
bool RIFFChunkFile::IsLastInFile(const RIFFDirEntry* entry) const
{
    const int index = m_directory.IndexOf(entry);
    return index >= 0 && index == m_directory.CountItems() - 1;
}

// Trusts the offset and size it is given and recalculates nothing, so the caller must append in
// tree order.
RIFFDirEntry* RIFFChunkFile::AppendParsed(uint32_t id, uint32_t type, uint32_t size, int64_t offset,
                                          RIFFDirEntry* parent)
{
    auto* entry = new (std::nothrow) RIFFDirEntry(id, type, size, offset, parent);
    if (entry == nullptr)
        return nullptr;
    entry->depth = parent != nullptr ? parent->depth + 1 : 0;
    const int countBefore = m_directory.CountItems();
    m_directory.AddItem(entry);
    if (m_directory.CountItems() == countBefore)
    {
        delete entry;
        return nullptr;
    }
    return entry;
}

// Sizes stay as the file gives them and the root spans the whole file, not
// the sum of its chunks: bytes after the RIFF chunk then count, and a file
// opened and closed unwritten is rewritten exactly as it was.
int32_t RIFFChunkFile::Parse()
{
    m_root = AppendParsed(kFILE, kFILE, static_cast<uint32_t>(m_fileLength), 0, nullptr);
    if (m_root == nullptr)
        return -1;
    int64_t position = 0;
    // The result is ignored on purpose of the return below: a damaged tail still leaves a usable
    // directory. -2 means that no form was accepted, -1 that the root could not be added.
    ParseList(m_root, position, m_fileLength, false);
    return m_parsedForm != nullptr ? 0 : -2;
}

// Entries are appended in file order, which is the directory's tree order,
// with the positions read from the file, so parsing costs one pass however
// many chunks there are. A chunk whose size points past the end of the file
// ends the parse; what was read before it stays.
bool RIFFChunkFile::ParseList(RIFFDirEntry* parent, int64_t& position, int64_t end, bool inInfo)
{
    unsigned char header[12];
    if (!ReadAt(position, header, 12))
        return false;
    uint32_t id, rawSize, type;
    std::memcpy(&id, header, 4);
    std::memcpy(&rawSize, header + 4, 4);
    std::memcpy(&type, header + 8, 4);
    const uint32_t size = FileSize32(rawSize);
    const int64_t bodyStart = position + 8;
    int64_t bodyEnd = bodyStart + Padded(size);
    const int64_t padded = Padded(size);
    RIFFDirEntry* list = AppendParsed(
        id, type, padded > 0xFFFFFFFFll ? size : static_cast<uint32_t>(padded), bodyStart, parent);
    if (list == nullptr)
        return false;
    if (list->depth > kMaxListDepth)
    {
        // Too deep to follow: kept whole, its children unread.
        list->sealed = true;
        position = bodyEnd;
        return bodyEnd <= end;
    }
    if (id == kLIST && type == kINFO)
    {
        // Passed by value, so it holds for everything inside this list but not for its siblings.
        inInfo = true;
        if (m_infoList == nullptr)
            m_infoList = list;
    }
    if (m_parsedForm == nullptr && parent == m_root && AcceptForm(list))
        m_parsedForm = list;
    // Without an accepted form there is nothing to follow, and the parse ends here with the entry
    // kept.
    if (m_parsedForm == nullptr)
    {
        position = bodyEnd;
        return false;
    }
    position = bodyStart + 4;
    // A claimed size may exceed the enclosing space; clipping keeps the children within it.
    if (bodyEnd > end)
        bodyEnd = end;
    // Fewer than 8 remaining bytes cannot hold another chunk header.
    while (position + 8 <= bodyEnd)
    {
        if (!ParseChunk(list, position, bodyEnd, inInfo))
            return false;
    }
    // Continues from the list's claimed size, wherever its children ended. If that lies past the
    // enclosing end, the caller's loop stops.
    position = bodyStart + Padded(size);
    return true;
}

bool RIFFChunkFile::ParseChunk(RIFFDirEntry* parent, int64_t& position, int64_t end, bool inInfo)
{
    unsigned char header[8];
    if (!ReadAt(position, header, 8))
        return false;
    uint32_t id, rawSize;
    std::memcpy(&id, header, 4);
    std::memcpy(&rawSize, header + 4, 4);
    // position has not moved yet, so ParseList reads the same header again, this time with the
    // type.
    if (id == kLIST)
        return ParseList(parent, position, end, inInfo);
    const uint32_t size = FileSize32(rawSize);
    const int64_t bodyStart = position + 8;
    const int64_t padded = Padded(size);
    // An odd size is kept rounded up to even, as the chunk's room in the file.
    const uint32_t kept = padded > 0xFFFFFFFFll ? size : static_cast<uint32_t>(padded);
    RIFFDirEntry* entry = AppendParsed(id, 0, kept, bodyStart, parent);
    if (entry == nullptr)
        return false;
    // A nested 'RIFF' (or 'FORM') is not followed: it stays one block.
    entry->sealed = IsList(entry);
    if (id != kJUNK && LoadsChunk(id, inInfo))
    {
        // Never allocate by a claimed size: the bytes must be in the file.
        if (bodyStart + kept > m_fileLength)
            return false;
        // One zero byte more, so that a text read from the file always ends.
        auto* data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(kept) + 1, 1));
        if (data == nullptr || !ReadAt(bodyStart, data, kept))
        {
            std::free(data);
            return false;
        }
        entry->data = data;
    }
    // Called after the data is attached, so the loaded contents are available to it.
    NoteChunk(entry);
    position = bodyStart + padded;
    return true;
}

RIFFDirEntry* RIFFChunkFile::CreateForm(uint32_t id, uint32_t type)
{
    // m_root is still null during this call, so the recalculation inside it does nothing; it first
    // takes effect when the form is added.
    m_root = AddDirectoryEntry(kFILE, kFILE, 0, nullptr, 0, nullptr, nullptr);
    if (m_root == nullptr)
        return nullptr;
    // The 4 is the type alone, the size of a list without children.
    return AddDirectoryEntry(id, type, 4, m_root, 0, nullptr, nullptr);
}

// Returns a byte position counted from the start of the samples, or -1 if the write must not
// happen. It does not advance anything; that is left to CountFramesWritten.
int64_t RIFFChunkFile::FrameWritePosition(const RIFFDirEntry* chunk, int64_t dataStart,
                                          int32_t frameSize, int64_t bytes, int64_t room,
                                          int64_t growLimit)
{
    if (m_mode == kModeWrite)
    {
        if (!m_headerWritten)
        {
            // Reserves the space in front of the samples with zeros on the first write.
            if (!WriteZeros(0, dataStart))
                return -1;
            m_headerWritten = true;
        }
        return m_bytesWritten;
    }
    // In place from the current frame; only a last chunk grows.
    if (m_currentFrame < 0)
        return -1;
    // Frame 100 of 4 bytes is at 400, so writing 80 bytes needs a limit of at least 480.
    const int64_t at = static_cast<int64_t>(m_currentFrame) * frameSize;
    const int64_t limit = IsLastInFile(chunk) ? growLimit : room;
    if (at + bytes > limit)
        return -1;
    return at;
}

// Belongs after a successful write, with the position FrameWritePosition returned.
void RIFFChunkFile::CountFramesWritten(int64_t at, int64_t bytes, int count)
{
    m_framesWritten += count;
    m_bytesWritten += bytes;
    if (m_mode == kModeUpdate)
    {
        m_currentFrame += count;
        // Keeps the furthest end reached, so rewriting earlier frames does not lower it.
        if (at + bytes > m_writtenEnd)
            m_writtenEnd = at + bytes;
    }
}

bool RIFFChunkFile::AnyEntryDirty() const
{
    bool dirty = false;
    for (int i = 1; i < m_directory.CountItems(); i++)
        dirty = dirty || m_directory.ItemAtFast(i)->headerDirty ||
                m_directory.ItemAtFast(i)->dataDirty;
    return dirty;
}

int32_t RIFFChunkFile::AddTextEntry(uint32_t id, const char* text, size_t length,
                                    RIFFDirEntry* parent)
{
    // Rounds to an even size with at least one terminating zero: lengths 4 and 5 both give 6, and
    // an empty text gives 2.
    const int size = static_cast<int>((length + 2) & ~static_cast<size_t>(1));
    auto* data = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (data == nullptr)
        return -1;
    std::memcpy(data, text, length);
    RIFFDirEntry* entry = AddDirectoryEntry(id, 0, size, parent, 0, data, nullptr);
    // AddDirectoryEntry has already freed the data here.
    if (entry == nullptr)
        return -1;
    entry->headerDirty = true;
    entry->dataDirty = true;
    return 0;
}

// index counts only direct children that accept lets through. The pointer returned still belongs
// to the entry and lasts until the directory is released; it is null as well for a chunk whose
// contents were not loaded.
char* RIFFChunkFile::TextChildAt(const RIFFDirEntry* parent, int index, int* id,
                                 bool (*accept)(uint32_t id)) const
{
    if (parent == nullptr || index < 0)
        return nullptr;
    int seen = 0;
    for (int i = 0; i < m_directory.CountItems(); i++)
    {
        RIFFDirEntry* entry = m_directory.ItemAtFast(i);
        if (entry->parent != parent || (accept != nullptr && !accept(entry->id)))
            continue;
        if (seen++ == index)
        {
            // Swapped so that the first character is in the high byte: 'INAM' is reported as
            // 0x494E414D.
            if (id != nullptr)
                *id = static_cast<int>(HostToBigEndian32(entry->id));
            return static_cast<char*>(entry->data);
        }
    }
    return nullptr;
}

// Opens the path with a descriptor of its own, leaving m_fd alone. A file shorter than 100 bytes
// gives false, even though part of head may then be filled.
bool RIFFChunkFile::ReadHead(const char* path, unsigned char (&head)[100])
{
    if (path == nullptr)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = pread(fd, head, sizeof head, 0);
    close(fd);
    return got == static_cast<ssize_t>(sizeof head);
}
