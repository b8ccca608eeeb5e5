/*
 * Reads and writes AIFF and AIFC sound files on top of the chunk directory of RIFFChunkFile. SetTo
 * opens a file and parses it, and AcceptForm, LoadsChunk and NoteChunk pick out the form, the
 * 'COMM' chunk and the 'SSND' chunk that the other methods share. Sample data is not kept in
 * memory: the frame methods work out file positions from the 'SSND' offset and the frame size in
 * 'COMM'. For a new file Init must follow SetTo and come before WriteFrames. Sizes and frame
 * counts reach the disk in WriteAIFF, which SetTo and the destructor call for a file still open.
 */
#include "AIFFFile.h"
#include "AudioUtilities.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const uint32_t kFORM = make_fourcc("FORM");
const uint32_t kAIFF = make_fourcc("AIFF");
const uint32_t kAIFC = make_fourcc("AIFC");
const uint32_t kCOMM = make_fourcc("COMM");
const uint32_t kSSND = make_fourcc("SSND");
const uint32_t kFVER = make_fourcc("FVER");
const uint32_t kNAME = make_fourcc("NAME");
const uint32_t kAUTH = make_fourcc("AUTH");
const uint32_t kANNO = make_fourcc("ANNO");
const uint32_t kCOMT = make_fourcc("COMT");
const uint32_t kCopyright = make_fourcc("(c) ");
const uint32_t kSowt = make_fourcc("sowt");

constexpr uint32_t kAIFCVersion = 0xA2805140;
// Channels 2 bytes, frame count 4, bits 2 and sample rate 10.
constexpr int kCommBytes = 18;
constexpr int kCommTypeEnd = 22; // a compression type needs bytes 18..21

// One list decides both which text chunks are loaded and which ones GetInfoAt goes through.
bool IsTextChunk(uint32_t id)
{
    return id == kNAME || id == kAUTH || id == kANNO || id == kCOMT || id == kCopyright;
}

// WAVE info ids, as four-character values ('INAM'), to AIFF text chunk ids.
uint32_t TextChunkFor(unsigned id)
{
    switch (id)
    {
    case 0x49415254: // 'IART'
        return kAUTH;
    case 0x49434D54: // 'ICMT'
        return kANNO;
    case 0x49434F50: // 'ICOP'
        return kCopyright;
    case 0x494E414D: // 'INAM'
        return kNAME;
    default:
        // 0 means that there is no matching chunk; AddInfo and GetInfo then fail.
        return 0;
    }
}

uint16_t BE16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t BE32(const unsigned char* p)
{
    // The top byte is made unsigned before the shift, because a byte of 0x80 or more moved up 24
    // bits does not fit a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void PutBE16(unsigned char* p, int value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

void PutBE32(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// Cuts off the fraction and clamps to the int32_t range, since casting a double outside it is
// undefined. A damaged header can hold such a rate.
int32_t RateToInt(double rate)
{
    if (std::isnan(rate))
        return 0;
    if (rate >= 2147483647.0)
        return INT32_MAX;
    if (rate <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rate);
}

// Float samples to 16 bits: × 32767 toward zero, NaN 0, beyond the range
// clamped (a plain cast of a large float is undefined).
short FloatToInt16(float value)
{
    if (std::isnan(value))
        return 0;
    // 0.5 gives 16383.5 and so 16383; -1.0 gives -32767, and -32768 is reached only by values
    // below -1.
    const float scaled = value * 32767.0f;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<short>(scaled);
}

} // namespace

// Writes the 10-byte big-endian extended format: sign and exponent in 2 bytes, then a 64-bit
// mantissa whose top bit is stored explicitly. 44100 becomes exponent 0x400E and mantissa words
// 0xAC440000 and 0. Zero leaves all words 0.
void ConvertToIeeeExtended(double value, char* bytes)
{
    int sign = 0;
    if (value < 0)
    {
        sign = 0x8000;
        value = -value;
    }
    int exponent = 0;
    uint32_t high = 0, low = 0;
    if (value != 0)
    {
        double mantissa = std::frexp(value, &exponent);
        // frexp hands infinity and NaN back as they are, so the mantissa test catches both. Their
        // mantissa words stay 0.
        if (exponent > 16384 || !(mantissa < 1))
        {
            exponent = sign | 0x7FFF; // infinity or NaN
        }
        else
        {
            // The bias is 16383, less 1 because frexp returns a mantissa from 0.5 up to 1 where
            // the format counts from 1 up to 2.
            exponent += 16382;
            if (exponent < 0)
            {
                // Too small for a normal exponent: denormalised.
                mantissa = std::ldexp(mantissa, exponent);
                exponent = 0;
            }
            exponent |= sign;
            // Moves the top 32 bits in front of the point and takes them as the high word; the
            // remainder gives the low word the same way.
            mantissa = std::ldexp(mantissa, 32);
            double whole = std::floor(mantissa);
            high = static_cast<uint32_t>(whole);
            mantissa = std::ldexp(mantissa - whole, 32);
            whole = std::floor(mantissa);
            low = static_cast<uint32_t>(whole);
        }
    }
    auto* out = reinterpret_cast<unsigned char*>(bytes);
    PutBE16(out, exponent);
    PutBE32(out + 2, high);
    PutBE32(out + 6, low);
}

// The reverse of ConvertToIeeeExtended. bytes must hold 10 bytes.
double ConvertFromIeeeExtended(const unsigned char* bytes)
{
    int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t high = BE32(bytes + 2);
    const uint32_t low = BE32(bytes + 6);
    double value;
    if (exponent == 0 && high == 0 && low == 0)
    {
        value = 0;
    }
    else if (exponent == 0x7FFF)
    {
        // Infinity and NaN both end up here; RateToInt then clamps the rate to the int32_t limit.
        value = HUGE_VAL;
    }
    else
    {
        exponent -= 16383;
        // The top bit of high is worth 2 to the exponent, hence the 31. For 44100 the exponent is
        // 16398 - 16383 = 15, and 0xAC440000 times 2 to the -16 is 44100 again.
        value = std::ldexp(static_cast<double>(high), exponent - 31);
        value += std::ldexp(static_cast<double>(low), exponent - 63);
    }
    return (bytes[0] & 0x80) != 0 ? -value : value;
}

AIFFFile::AIFFFile(const char* path, int mode) : RIFFChunkFile(true)
{
    if (path != nullptr)
        m_status = SetTo(path, mode);
}

// WriteAIFF has to run before CloseFile, as it still writes to the open file. In read mode it does
// nothing.
AIFFFile::~AIFFFile()
{
    if (m_fd >= 0)
        WriteAIFF();
    CloseFile();
    std::free(m_convert);
    std::free(m_scratch);
}

// The chunk pointers belong to the previous file's directory and must not outlive it. An
// m_writtenEnd of -1 means that no frame has been written, so WriteAIFF leaves the sizes alone in
// update mode. The two buffers are kept for reuse.
void AIFFFile::Forget()
{
    m_form = m_comm = m_ssnd = m_fver = nullptr;
    m_format = AudioFormat();
    m_writerFormat = AudioFormat();
    m_writtenEnd = -1;
}

// Finishes the file still open before turning to the new one. In write mode there is nothing to
// parse, and Init has to supply the format.
int32_t AIFFFile::SetTo(const char* path, int mode)
{
    if (m_fd >= 0)
        WriteAIFF();
    Forget();
    if (OpenFile(path, mode) != 0)
        return m_status = kCannotOpen;
    m_status = 0;
    if (mode == kModeWrite)
        return 0;
    const int32_t parsed = Parse();
    if (parsed != 0)
        return m_status = parsed;
    AudioFormat* format = Format();
    // Float and compressed files report kUnsupportedFormat, yet their chunks stay parsed and
    // Format still describes them.
    if (format != nullptr && format->kind != kAudioKindPCM)
        m_status = kUnsupportedFormat;
    return m_status;
}

bool AIFFFile::AcceptForm(RIFFDirEntry* list)
{
    if (list->id != kFORM || (list->listType != kAIFF && list->listType != kAIFC))
        return false;
    m_form = list;
    // Kept in step with the file's form type in both directions, since m_flags may still hold the
    // bit from earlier use.
    if (list->listType == kAIFC)
        m_flags |= kFlagAIFC;
    else
        m_flags &= ~kFlagAIFC;
    return true;
}

// 'SSND' is not among the loaded chunks, so long recordings do not fill memory; ReadFrames fetches
// samples from the file.
bool AIFFFile::LoadsChunk(uint32_t id, bool inInfo) const
{
    return inInfo || id == kCOMM || IsTextChunk(id);
}

// The first 'COMM' and the first 'SSND' count; later duplicates are ignored.
void AIFFFile::NoteChunk(RIFFDirEntry* entry)
{
    if (entry->id == kCOMM && m_comm == nullptr)
    {
        m_comm = entry;
        entry->dataKind = RIFFDirEntry::kKindCOMM;
    }
    else if (entry->id == kSSND && m_ssnd == nullptr)
    {
        m_ssnd = entry;
        entry->dataKind = RIFFDirEntry::kKindSSND;
    }
}

// Decodes the 'COMM' bytes anew on each call, so a change made by Init shows at once. The result
// points to m_format, which the next call overwrites. Null means that no 'COMM' data is loaded.
AudioFormat* AIFFFile::Format()
{
    if (m_comm == nullptr || m_comm->data == nullptr)
        return nullptr;
    // Fields past a short chunk read as 0.
    unsigned char comm[kCommTypeEnd] = {};
    std::memcpy(comm, m_comm->data, m_comm->size < kCommTypeEnd ? m_comm->size : kCommTypeEnd);
    // A chunk without a compression type is plain AIFF, which holds PCM.
    if (m_comm->size < kCommTypeEnd)
    {
        m_format.kind = kAudioKindPCM;
    }
    else
    {
        const uint32_t type = make_fourcc(reinterpret_cast<const char*>(comm + 18));
        static const struct
        {
            const char* code;
            uint32_t kind;
        } kTypes[] = {
            {"NONE", 1}, {"twos", 1}, {"sowt", 1}, {"fl32", 3}, {"FL32", 3},
            {"alaw", 5}, {"ulaw", 4}, {"ima4", 6}, {"ACE2", 0}, {"ACE8", 0},
            {"ADP4", 0}, {"FL64", 0}, {"fl64", 0}, {"MAC3", 0}, {"MAC6", 0},
        };
        // A type that is not in the table leaves kind as it was.
        for (const auto& known : kTypes)
        {
            if (type == make_fourcc(known.code))
                m_format.kind = known.kind;
        }
    }
    m_format.channels = static_cast<int16_t>(BE16(comm));
    m_format.bits = BE16(comm + 6);
    m_format.sampleRate = RateToInt(ConvertFromIeeeExtended(comm + 8));
    return &m_format;
}

// Bits are rounded up to whole bytes for each sample: 2 channels of 20 bits take 3 bytes each, so
// 6 a frame. A missing format or a size that is not positive gives -1, which callers test before
// dividing.
int32_t AIFFFile::FrameBytes()
{
    AudioFormat* format = Format();
    if (format == nullptr)
        return -1;
    const int32_t size = format->channels * ((format->bits + 7) / 8);
    return size > 0 ? size : -1;
}

// The count as the header states it. While writing it is brought up to date only by WriteAIFF.
int32_t AIFFFile::GetFrameCount()
{
    if (m_comm == nullptr || m_comm->data == nullptr || m_comm->size < 6)
        return 0;
    return static_cast<int32_t>(BE32(static_cast<const unsigned char*>(m_comm->data) + 2));
}

// With a 'COMM' chunk already loaded, this changes that chunk in place. Otherwise it builds the
// directory of a new file, for which SetTo must have opened the file and no directory may exist
// yet.
int32_t AIFFFile::Init(const AudioFormat* format, unsigned flags)
{
    if (format == nullptr)
        return -1;
    if (m_comm != nullptr && m_comm->data != nullptr)
    {
        auto* comm = static_cast<unsigned char*>(m_comm->data);
        if (m_comm->size >= kCommBytes)
        {
            // Only channels, bits and rate are replaced; the frame count at byte 2 and any
            // compression type stay as they are.
            PutBE16(comm, format->channels);
            PutBE16(comm + 6, format->bits);
            ConvertToIeeeExtended(format->sampleRate, reinterpret_cast<char*>(comm + 8));
            m_comm->dataDirty = true;
        }
        m_writerFormat = *format;
        return 0;
    }
    if (format->kind != kAudioKindPCM && format->kind != kAudioKindFloat)
        return kUnsupportedFormat;
    if (m_root != nullptr || m_fd < 0)
        return -1;
    m_flags = flags;
    const bool aifc = (flags & kFlagAIFC) != 0;
    m_form = CreateForm(kFORM, aifc ? kAIFC : kAIFF);
    if (m_form == nullptr)
        return -1;
    if (aifc)
    {
        auto* version = static_cast<unsigned char*>(std::calloc(5, 1));
        if (version == nullptr)
            return -1;
        PutBE32(version, kAIFCVersion);
        m_fver = AddDirectoryEntry(kFVER, 0, 4, m_form, RIFFDirEntry::kKindFVER, version, nullptr);
        if (m_fver == nullptr)
            return -1;
    }
    const char* name = format->kind == kAudioKindPCM ? "not compressed" : "IEEE 32-bit float";
    const int nameLength = static_cast<int>(std::strlen(name));
    // An AIFC chunk holds 22 bytes up to the end of the type, a length byte, the name and at least
    // one zero, made even. The 14 letters of "not compressed" give 38 and the 17 of "IEEE 32-bit
    // float" give 42.
    const int size = aifc ? (nameLength + 25) & ~1 : kCommBytes;
    auto* comm = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (comm == nullptr)
        return -1;
    PutBE16(comm, format->channels);
    PutBE16(comm + 6, format->bits);
    ConvertToIeeeExtended(format->sampleRate, reinterpret_cast<char*>(comm + 8));
    if (aifc)
    {
        std::memcpy(comm + 18, format->kind == kAudioKindPCM ? "NONE" : "fl32", 4);
        // The name is stored as a counted string: its length in one byte, then the letters.
        comm[22] = static_cast<unsigned char>(nameLength);
        std::memcpy(comm + 23, name, static_cast<size_t>(nameLength));
    }
    m_comm = AddDirectoryEntry(kCOMM, 0, size, m_form, RIFFDirEntry::kKindCOMM, comm, nullptr);
    // The 'SSND' offset and block size go to disk with the header zeros.
    m_ssnd = AddDirectoryEntry(kSSND, 0, 8, m_form, RIFFDirEntry::kKindSSND, nullptr, nullptr);
    if (m_comm == nullptr || m_ssnd == nullptr)
        return -1;
    // WriteFrames takes the sample width from here when it is set, and from the 'COMM' chunk
    // otherwise.
    m_writerFormat = *format;
    return 0;
}

// Makes room for bytes without keeping the old contents, so it must be called before the buffer is
// filled. When memory runs out, the old buffer and its capacity stay valid.
bool AIFFFile::GrowBuffer(unsigned char*& buffer, int64_t& capacity, int64_t bytes)
{
    if (bytes <= capacity)
        return true;
    void* larger = std::malloc(static_cast<size_t>(bytes));
    if (larger == nullptr)
        return false;
    std::free(buffer);
    buffer = static_cast<unsigned char*>(larger);
    capacity = bytes;
    return true;
}

int64_t AIFFFile::FindOffsetForFrame(int frame, int* frameSize)
{
    const int32_t size = FrameBytes();
    if (frame < 0 || size <= 0 || m_ssnd == nullptr)
        return -1;
    if (frameSize != nullptr)
        *frameSize = size;
    // Samples start 8 bytes into the chunk, after its offset and block size fields. Frame 100 at 4
    // bytes a frame lies 408 bytes past the chunk's data offset. The frame is not checked against
    // the frame count.
    return m_ssnd->offset + 8 + static_cast<int64_t>(frame) * size;
}

// Converts whole frames into m_convert, so the caller's samples are not changed, and writes them
// to the position FrameWritePosition gives. Returns 0 or -1.
int32_t AIFFFile::WriteFrames(const void* frames, int count)
{
    if (frames == nullptr || count <= 0 || m_mode == kModeRead || m_fd < 0 || m_ssnd == nullptr)
        return -1;
    const int32_t frameSize = FrameBytes();
    if (frameSize <= 0)
        return -1;
    const int64_t bytes = static_cast<int64_t>(count) * frameSize;
    // Sample bytes already in the chunk, without the 8 bytes of its two fields.
    const int64_t room = m_ssnd->size >= 8 ? m_ssnd->size - 8 : 0;
    const int64_t at =
        FrameWritePosition(m_ssnd, m_ssnd->offset + 8, frameSize, bytes, room, 0xFFFFFFF0ll);
    if (at < 0)
        return -1;
    if (!GrowBuffer(m_convert, m_convertSize, bytes))
        return -1;
    // Host-order samples to the file's order; 'sowt' files keep little-endian.
    const int bits = m_writerFormat.bits != 0 ? m_writerFormat.bits : Format()->bits;
    const bool little = m_comm->size >= kCommTypeEnd &&
                        make_fourcc(static_cast<const char*>(m_comm->data) + 18) == kSowt;
    // Conversion counts samples, not frames: 400 bytes at 16 bits are 200 samples. The width is
    // taken as at least 1 so that the division cannot be by 0.
    const int samples = static_cast<int>(bytes / ((bits + 7) / 8 > 0 ? (bits + 7) / 8 : 1));
    void* source = const_cast<void*>(frames);
    // A plain copy serves little-endian files and also 8-bit samples, which have no byte order.
    if (little)
        std::memcpy(m_convert, frames, static_cast<size_t>(bytes));
    else if (bits == 16)
        ConvertBufferEndianness16(source, m_convert, samples);
    else if (bits == 24)
        ConvertBufferEndianness24(source, m_convert, samples);
    else if (bits == 32)
        ConvertBufferEndianness32(source, m_convert, samples);
    else
        std::memcpy(m_convert, frames, static_cast<size_t>(bytes));
    if (!WriteAt(m_ssnd->offset + 8 + at, m_convert, bytes))
        return -1;
    // Counted only after the write has succeeded, because WriteAIFF builds the header from these
    // totals.
    CountFramesWritten(at, bytes, count);
    return 0;
}

// Delivers the bytes as they are in the file, without changing their order. count holds the wanted
// frames on entry and the frames read on return; at the end of the data it is 0 and the result is
// -1.
int32_t AIFFFile::ReadFrames(void* buffer, int* count)
{
    if (count == nullptr || buffer == nullptr || *count < 0 || m_mode == kModeWrite)
        return -1;
    const int32_t frameSize = FrameBytes();
    if (m_currentFrame >= 0 && frameSize > 0 && m_ssnd != nullptr)
    {
        const int64_t start = m_ssnd->offset + 8 + static_cast<int64_t>(m_currentFrame) * frameSize;
        int64_t done = 0;
        ReadAt(start, buffer, static_cast<int64_t>(*count) * frameSize, &done);
        // A cut-off frame at the end is not counted: 1000 bytes at 6 a frame are 166 frames, and
        // the position moves by 166.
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

// Reads frames as 16-bit samples in the host's order, whatever their width in the file. count
// works as in ReadFrames.
int32_t AIFFFile::ReadFrames_s16(short* buffer, int* count)
{
    if (count == nullptr || buffer == nullptr || *count < 0 || m_mode == kModeWrite)
        return -1;
    AudioFormat* format = Format();
    if (format == nullptr || format->channels <= 0 || m_ssnd == nullptr || m_currentFrame < 0)
        return -1;
    const int width = (format->bits + 7) / 8;
    const int64_t samples = static_cast<int64_t>(*count) * format->channels;
    // Samples without a usable width come out as silence for the full count.
    if (width < 1 || width > 4)
    {
        std::memset(buffer, 0, static_cast<size_t>(samples) * sizeof(short));
        return 0;
    }
    if (width == 4 && format->kind != kAudioKindPCM && format->kind != kAudioKindFloat)
        return 0;
    // 'sowt' samples are little-endian, the host's order: the most
    // significant byte comes last.
    const bool little = m_comm->size >= kCommTypeEnd &&
                        make_fourcc(static_cast<const char*>(m_comm->data) + 18) == kSowt;
    const int64_t frameSize = static_cast<int64_t>(width) * format->channels;
    const int64_t bytes = static_cast<int64_t>(*count) * frameSize;
    // 16-bit samples are read straight into the caller's buffer and converted in place. That works
    // because each sample is copied out before its own two bytes are overwritten.
    unsigned char* raw = width == 2 ? reinterpret_cast<unsigned char*>(buffer) : nullptr;
    if (raw == nullptr)
    {
        // Asks for at least one byte, since malloc may return null for 0 and that would look like
        // a failure.
        if (!GrowBuffer(m_scratch, m_scratchSize, bytes > 0 ? bytes : 1))
            return -1;
        raw = m_scratch;
    }
    int64_t done = 0;
    ReadAt(m_ssnd->offset + 8 + m_currentFrame * frameSize, raw, bytes, &done);
    const int64_t frames = done / frameSize;
    if (frames <= 0)
    {
        *count = 0;
        return -1;
    }
    const int64_t got = frames * format->channels;
    for (int64_t i = 0; i < got; i++)
    {
        const unsigned char* s = raw + i * width;
        unsigned char sample[4];
        for (int b = 0; b < width; b++)
            sample[b] = little ? s[width - 1 - b] : s[b]; // most significant first
        int16_t value;
        // An 8-bit sample is signed and scaled by 256, so 0x80 gives -32768. Wider PCM keeps its
        // two top bytes: 0x123456 becomes 0x1234, cut and not rounded.
        if (width == 1)
            value = static_cast<int16_t>(static_cast<int8_t>(sample[0]) * 256);
        else if (width == 2 || width == 3 || format->kind == kAudioKindPCM)
            value = static_cast<int16_t>((sample[0] << 8) | sample[1]);
        else
        {
            const uint32_t word = BE32(sample);
            float f;
            // Copies the bits, because reading the word through a float pointer would break the
            // aliasing rules.
            std::memcpy(&f, &word, 4);
            value = FloatToInt16(f);
        }
        buffer[i] = value;
    }
    *count = static_cast<int>(frames);
    m_currentFrame += static_cast<int32_t>(frames);
    return 0;
}

// Brings sizes and frame count up to date and writes the directory. In update mode the header
// changes only if frames went past the old end; in write mode it is always completed.
int32_t AIFFFile::WriteAIFF()
{
    if (m_mode == kModeRead || m_fd < 0 || m_ssnd == nullptr)
        return m_mode == kModeRead ? 0 : -1;
    const int32_t frameSize = FrameBytes();
    if (m_mode == kModeUpdate)
    {
        const int64_t room = m_ssnd->size >= 8 ? m_ssnd->size - 8 : 0;
        // m_writtenEnd is where the furthest write ended, in bytes from the first sample. With
        // room 4000, an end of 4400 and 4 bytes a frame, the chunk size becomes 4408 and the frame
        // count 1100. Overwriting frames inside the old data changes neither.
        if (m_writtenEnd > room)
        {
            m_ssnd->size = static_cast<uint32_t>(8 + m_writtenEnd);
            m_ssnd->headerDirty = true;
            if (m_comm != nullptr && m_comm->data != nullptr && m_comm->size >= 6 && frameSize > 0)
            {
                PutBE32(static_cast<unsigned char*>(m_comm->data) + 2,
                        static_cast<uint32_t>(m_writtenEnd / frameSize));
                m_comm->dataDirty = true;
            }
        }
        if (!AnyEntryDirty())
            return 0;
    }
    else
    {
        // A file closed before any frame still gets the 'SSND' offset and
        // block size that the first frames would have brought.
        if (!m_headerWritten)
        {
            if (!WriteZeros(0, m_ssnd->offset + 8))
                return -1;
            m_headerWritten = true;
        }
        // The size counts the samples; an odd one is followed by a pad byte.
        m_ssnd->size = static_cast<uint32_t>(8 + m_bytesWritten);
        m_ssnd->headerDirty = true;
        if (m_comm != nullptr && m_comm->data != nullptr && m_comm->size >= 6)
        {
            PutBE32(static_cast<unsigned char*>(m_comm->data) + 2,
                    static_cast<uint32_t>(m_framesWritten));
            m_comm->headerDirty = true;
            m_comm->dataDirty = true;
        }
        if (m_fver != nullptr && m_fver->data != nullptr)
            m_fver->dataDirty = true;
    }
    // Offsets depend on the sizes set above, so they are worked out after those and before the
    // directory is written.
    RecalculateOffsets();
    int result = WriteRIFF();
    // The pad byte follows the data but is not part of the size: for a size of 11 it goes to byte
    // 11 of the chunk.
    if ((m_ssnd->size & 1) != 0 && !WriteZeros(m_ssnd->offset + m_ssnd->size, 1))
        result = -1;
    return result;
}

// Takes a WAVE info id and stores the text under the matching AIFF chunk. Needs a form, so it
// works only after Init or a successful parse.
int32_t AIFFFile::AddInfo(unsigned id, const char* text)
{
    if (text == nullptr || m_form == nullptr)
        return -1;
    const uint32_t chunk = TextChunkFor(id);
    const size_t length = std::strlen(text);
    if (chunk == 0 || length > kMaxInfoText)
        return -1;
    return AddTextEntry(chunk, text, length, m_form);
}

// The text still belongs to its directory entry and must not be freed by the caller.
char* AIFFFile::GetInfo(int id)
{
    const uint32_t chunk = TextChunkFor(static_cast<unsigned>(id));
    if (chunk == 0)
        return nullptr;
    RIFFDirEntry* entry = m_directory.ItemAt(FindDirectoryEntry(chunk));
    return entry != nullptr ? static_cast<char*>(entry->data) : nullptr;
}

char* AIFFFile::GetInfoAt(int index, int* id, int*)
{
    return TextChildAt(m_form, index, id, IsTextChunk);
}

// Looks only at the start of the file: 'FORM' in bytes 0 to 3 and the form type in bytes 8 to 11,
// with the size between them skipped. A match does not mean that the chunks can be read.
bool AIFFFile::Identify(const char* path)
{
    unsigned char head[100];
    return ReadHead(path, head) && std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}

// Describes a file in one line, using a temporary object that closes it again on return. text must
// have room for 64 characters, the limit given to snprintf; on failure it receives a short error
// text.
bool AIFFFile::GetInfo(const char* path, char* text)
{
    if (text == nullptr)
        return false;
    if (path == nullptr)
    {
        std::strcpy(text, "AIFF [prg error]");
        return false;
    }
    AIFFFile file(path, kModeRead);
    AudioFormat* format = file.InitCheck() == 0 ? file.Format() : nullptr;
    if (format == nullptr || format->kind != kAudioKindPCM)
    {
        std::strcpy(text, "AIFF [open error]");
        return false;
    }
    std::snprintf(text, 64, "AIFF %s %d-bit %s @ %d Hz", AudioChannelWord(format->channels),
                  format->bits, AudioKindWord(format->kind), format->sampleRate);
    return true;
}
