/*
 * Reads and writes the chunks of a WAVE file and streams its frames. For reading, SetTo opens the
 * file and Parse fills m_riff, m_fmt, m_data and m_smpl through the hooks AcceptForm and
 * NoteChunk. For a new file SetTo leaves the directory empty, and Init must add the chunks before
 * WriteFrames or AddInfo can work. Frames go straight to the file, while sizes and headers wait in
 * memory until WriteWAV, which Finish calls on closing.
 */
#include "WAVFile.h"
#include "AudioUtilities.h"
#include "MediaFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const uint32_t kRIFF = make_fourcc("RIFF");
const uint32_t kWAVE = make_fourcc("WAVE");
const uint32_t kLIST = make_fourcc("LIST");
const uint32_t kINFO = make_fourcc("INFO");
const uint32_t kFmt = make_fourcc("fmt ");
const uint32_t kData = make_fourcc("data");
const uint32_t kSmpl = make_fourcc("smpl");

uint32_t LE32(const unsigned char* p)
{
    // The top byte is widened first, as shifting an int of 128 or more by 24 would reach the sign
    // bit. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

WAVFile::WAVFile(const char* path, int mode) : RIFFChunkFile(false)
{
    if (path != nullptr)
        m_status = SetTo(path, mode);
}

WAVFile::~WAVFile()
{
    // Done here because the base destructor runs after the WAVFile members are gone and could not
    // reach WriteWAV.
    Finish();
}

void WAVFile::Forget()
{
    m_riff = m_fmt = m_data = m_smpl = nullptr;
    m_writtenEnd = -1;
    m_format = AudioFormat();
}

int32_t WAVFile::SetTo(const char* path, int mode)
{
    // Finish comes before Forget: it may still write the old file, for which WriteWAV needs
    // m_data, m_fmt and m_writtenEnd.
    Finish();
    Forget();
    if (OpenFile(path, mode) != 0)
        return m_status = kCannotOpen;
    m_status = 0;
    if (mode == kModeWrite)
        return 0;
    const int32_t parsed = Parse();
    if (parsed != 0)
        return m_status = parsed;
    // A missing 'fmt ' chunk is no error here: Format then gives null and the status stays 0. With
    // an unsupported kind the file stays open and only the status tells.
    AudioFormat* format = Format();
    if (format != nullptr && format->kind != kAudioKindPCM && format->kind != kAudioKindFloat)
        m_status = kUnsupportedFormat;
    return m_status;
}

bool WAVFile::AcceptForm(RIFFDirEntry* list)
{
    if (list->id != kRIFF || list->listType != kWAVE)
        return false;
    m_riff = list;
    return true;
}

bool WAVFile::LoadsChunk(uint32_t id, bool inInfo) const
{
    return inInfo || id == kFmt || id == kSmpl;
}

void WAVFile::NoteChunk(RIFFDirEntry* entry)
{
    // The first chunk of an id counts; a later one stays in the directory but is not referred to
    // here.
    if (entry->id == kFmt && m_fmt == nullptr)
    {
        m_fmt = entry;
        entry->dataKind = RIFFDirEntry::kKindWaveFormat;
    }
    else if (entry->id == kData && m_data == nullptr)
    {
        m_data = entry;
    }
    else if (entry->id == kSmpl && m_smpl == nullptr)
    {
        m_smpl = entry;
    }
}

int32_t WAVFile::Init(const AudioFormat* format)
{
    if (format == nullptr)
        return -1;
    RIFF_WAVEFORMATEX wave;
    static const int16_t kTags[] = {0, 1, 0, 3, 7, 6, 2};
    wave.formatTag = format->kind < 7 ? kTags[format->kind] : 0;
    wave.channels = format->channels;
    wave.samplesPerSec = format->sampleRate;
    // Bits round up to whole bytes per sample: 2 channels of 12 bits give 2 * ((12 + 7) / 8) = 4
    // bytes a frame.
    wave.blockAlign = static_cast<int16_t>(format->channels * ((format->bits + 7) / 8));
    wave.avgBytesPerSec =
        static_cast<int32_t>(static_cast<int64_t>(format->sampleRate) * wave.blockAlign);
    wave.bitsPerSample = static_cast<int16_t>(format->bits);
    if (m_fmt != nullptr && m_fmt->data != nullptr)
    {
        // At most 16 bytes are replaced, so the extra fields of a longer chunk survive and a
        // shorter one is not overrun.
        std::memcpy(m_fmt->data, &wave, m_fmt->size < 16 ? m_fmt->size : 16);
        m_fmt->dataDirty = true;
        return 0;
    }
    // A file read without a 'fmt ' chunk cannot get one in place.
    if (m_root != nullptr || m_fd < 0)
        return -1;
    m_riff = CreateForm(kRIFF, kWAVE);
    if (m_riff == nullptr)
        return -1;
    void* data = std::calloc(17, 1);
    if (data == nullptr)
        return -1;
    std::memcpy(data, &wave, 16);
    // The directory takes over the buffer. 'data' goes in right after 'fmt ', so its bytes start
    // at 44 (12 for the form, 24 for 'fmt ', 8 for its own header) and texts added later cannot
    // move them.
    m_fmt = AddDirectoryEntry(kFmt, 0, 16, m_riff, RIFFDirEntry::kKindWaveFormat, data, nullptr);
    m_data = AddDirectoryEntry(kData, 0, 0, m_riff, 0, nullptr, nullptr);
    if (m_fmt == nullptr || m_data == nullptr)
        return -1;
    return 0;
}

AudioFormat* WAVFile::Format()
{
    if (m_fmt == nullptr || m_fmt->data == nullptr)
        return nullptr;
    // Fields past a short chunk read as 0.
    RIFF_WAVEFORMATEX wave;
    std::memcpy(&wave, m_fmt->data, m_fmt->size < 16 ? m_fmt->size : 16);
    // The result is a member refilled on each call, so a caller's changes to it are lost at the
    // next one.
    ConvertWAVEFORMATEXtoAudioFormat(&wave, &m_format);
    return &m_format;
}

int32_t WAVFile::FrameSize()
{
    AudioFormat* format = Format();
    if (format == nullptr || m_data == nullptr)
        return -1;
    const int32_t size = format->channels * ((format->bits + 7) / 8);
    return size > 0 ? size : -1;
}

int32_t WAVFile::LengthInFrames()
{
    const int32_t frameSize = FrameSize();
    if (frameSize <= 0)
        return -1;
    return static_cast<int32_t>(m_data->size / static_cast<uint32_t>(frameSize));
}

int64_t WAVFile::FindOffsetForFrame(int frame, int* frameSize)
{
    const int32_t size = FrameSize();
    if (frame < 0 || size <= 0)
        return -1;
    if (frameSize != nullptr)
        *frameSize = size;
    // Not checked against the chunk's end. With the data at 44, frame 10 of 4 bytes gives 84.
    return m_data->offset + static_cast<int64_t>(frame) * size;
}

int32_t WAVFile::WriteFrames(const void* frames, int count)
{
    if (frames == nullptr || count <= 0 || m_mode == kModeRead || m_fd < 0)
        return -1;
    const int32_t frameSize = FrameSize();
    if (frameSize <= 0)
        return -1;
    const int64_t bytes = static_cast<int64_t>(count) * frameSize;
    // A 'data' chunk that is last in the file may grow to 0xFFFFFFFE bytes, which its 32-bit size
    // can still hold.
    const int64_t at =
        FrameWritePosition(m_data, m_data->offset, frameSize, bytes, m_data->size, 0xFFFFFFFEll);
    if (at < 0 || !WriteAt(m_data->offset + at, frames, bytes))
        return -1;
    CountFramesWritten(at, bytes, count);
    return 0;
}

int32_t WAVFile::ReadFrames(void* buffer, int* count)
{
    if (count == nullptr || buffer == nullptr || *count < 0 || m_mode == kModeWrite)
        return -1;
    const int32_t frameSize = FrameSize();
    if (m_currentFrame >= 0 && frameSize > 0)
    {
        const int64_t start = static_cast<int64_t>(m_currentFrame) * frameSize;
        int64_t bytes = static_cast<int64_t>(*count) * frameSize;
        // Cuts the request at the chunk's end: with 100 bytes of 4-byte frames, 10 frames asked
        // for at frame 20 start at 80 and shrink to 20 bytes, so 5 come back. A start past the end
        // makes bytes negative and nothing is read.
        if (start + bytes > m_data->size)
            bytes = m_data->size - start;
        int64_t done = 0;
        if (bytes > 0)
            ReadAt(m_data->offset + start, buffer, bytes, &done);
        // A partial frame is not delivered, so a reader loop always ends.
        const int64_t frames = done / frameSize;
        if (frames > 0)
        {
            *count = static_cast<int>(frames);
            m_currentFrame += static_cast<int32_t>(frames);
            return 0;
        }
    }
    *count = 0;
    return -1;
}

int32_t WAVFile::AddInfo(unsigned id, const char* text)
{
    if (text == nullptr || m_riff == nullptr)
        return -1;
    const size_t length = std::strlen(text);
    if (length > kMaxInfoText)
        return -1;
    if (m_infoList == nullptr)
    {
        m_infoList = AddDirectoryEntry(kLIST, kINFO, 4, m_riff, 0, nullptr, nullptr);
        if (m_infoList == nullptr)
            return -1;
    }
    else if (m_mode == kModeUpdate)
    {
        // Growing a list in place would move the chunks after it, whose
        // contents are not in memory: only a list at the end may grow.
        const int index = m_directory.IndexOf(m_infoList);
        for (int i = index + 1; i < m_directory.CountItems(); i++)
        {
            if (m_directory.ItemAtFast(i)->depth <= m_infoList->depth)
                return -1;
        }
    }
    // Callers give 'INAM' with its first letter in the highest byte; the directory holds ids in
    // the file's byte order.
    return AddTextEntry(HostToBigEndian32(id), text, length, m_infoList);
}

char* WAVFile::GetInfo(int id)
{
    const int index = FindDirectoryEntry(HostToBigEndian32(static_cast<uint32_t>(id)));
    RIFFDirEntry* entry = m_directory.ItemAt(index);
    return entry != nullptr ? static_cast<char*>(entry->data) : nullptr;
}

char* WAVFile::GetInfoAt(int index, int* id)
{
    return TextChildAt(m_infoList, index, id, nullptr);
}

int32_t WAVFile::WriteWAV()
{
    if (m_mode == kModeRead || m_fd < 0 || m_data == nullptr)
        return -1;
    if (m_mode == kModeUpdate)
    {
        // Opening and closing without writing leaves the file as it was.
        if (m_writtenEnd > m_data->size)
        {
            // Frames written inside the old size do not get here, so the size only grows; with
            // none written m_writtenEnd is -1.
            m_data->size = static_cast<uint32_t>(m_writtenEnd);
            m_data->headerDirty = true;
            if (m_fmt != nullptr)
                m_fmt->headerDirty = true;
        }
        if (!AnyEntryDirty())
            return 0;
    }
    else
    {
        m_data->size = static_cast<uint32_t>(m_bytesWritten);
        m_data->headerDirty = true;
    }
    // The new 'data' size changes the form's size and may shift chunks behind it, so the offsets
    // must be settled before WriteRIFF writes by them.
    RecalculateOffsets();
    if (m_fmt != nullptr)
    {
        m_fmt->headerDirty = true;
        m_fmt->dataDirty = m_fmt->data != nullptr;
    }
    int result = WriteRIFF();
    // Readers round odd chunk sizes up, ours included: the pad byte belongs there.
    if ((m_data->size & 1) != 0 && !WriteZeros(m_data->offset + m_data->size, 1))
        result = -1;
    return result;
}

void WAVFile::Finish()
{
    // A file without a 'data' entry, such as a new one never given to Init, has no header to write
    // and is just closed.
    if (m_fd >= 0 && m_mode != kModeRead && m_data != nullptr)
        WriteWAV();
    CloseFile();
}

bool WAVFile::Identify(const char* path)
{
    unsigned char head[100];
    return ReadHead(path, head) && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool WAVFile::GetInfo(const char* path, char* text)
{
    if (text == nullptr)
        return false;
    if (path == nullptr)
    {
        std::strcpy(text, "WAV [prg error]");
        return false;
    }
    WAVFile file(path, kModeRead);
    AudioFormat* format = file.InitCheck() == 0 ? file.Format() : nullptr;
    if (format == nullptr)
    {
        // A file without 'fmt ' opens, but has nothing to tell.
        std::strcpy(text, "WAV [open error]");
        return false;
    }
    std::snprintf(text, 64, "WAV %s %d-bit %s @ %d Hz", AudioChannelWord(format->channels),
                  format->bits, AudioKindWord(format->kind), format->sampleRate);
    return true;
}

bool ReadLoopInfoFromWAV(const char* path, unsigned long long& start, unsigned long long& end)
{
    WAVFile file(path, RIFFChunkFile::kModeRead);
    if (file.InitCheck() != 0)
        return false;
    const int index = file.FindDirectoryEntry(kSmpl);
    RIFFDirEntry* smpl = file.GetDirectoryEntry(index);
    // 52 bytes are the least that hold the first loop: its start is at 44 and its end at 48, four
    // bytes each. The loop count is at 28.
    if (smpl == nullptr || smpl->data == nullptr || smpl->size < 52)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(smpl->data);
    if (LE32(bytes + 28) == 0)
        return false;
    start = LE32(bytes + 44);
    end = LE32(bytes + 48);
    return start < end;
}
