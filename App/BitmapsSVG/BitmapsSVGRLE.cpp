#include "BitmapsSVG.h"

#include "PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The run-length format, record by record (the decoder defines it):
//   0x00-0x3F  control, then control + 1 literal bytes (1 to 64)
//   0x40-0x7F  control, then one byte repeated (control & 0x3F) + 3 times (3 to 66)
//   0x80-0xFF  control, then four bytes repeated (control & 0x7F) + 2 times (2 to 129)
// Both directions build the result in a block of their own and hand it to
// the buffer in one copy: the buffer never holds half a result, and the
// input may lie in the buffer's own storage.

namespace
{

constexpr int kMaxLiteral = 64;
constexpr int kMinByteRun = 3;
constexpr int kMaxByteRun = 66;
constexpr int kMinGroupRun = 2;
constexpr int kMaxGroupRun = 129;

class Output
{
public:
    explicit Output(int64_t capacity)
        : m_bytes(capacity > 0 ? static_cast<unsigned char*>(std::malloc(size_t(capacity)))
                               : nullptr),
          m_capacity(m_bytes != nullptr ? capacity : 0)
    {
    }
    ~Output() { std::free(m_bytes); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool Valid() const { return m_bytes != nullptr; }
    int64_t Size() const { return m_size; }

    void Put(unsigned char value) { Append(&value, 1); }
    void Append(const unsigned char* bytes, int64_t count)
    {
        // The capacity is a proven bound; a miss is our own mistake, and the
        // result is then cut rather than written past the block.
        if (count <= 0 || m_size + count > m_capacity)
            return;
        std::memcpy(m_bytes + m_size, bytes, size_t(count));
        m_size += count;
    }
    void Fill(unsigned char value, int64_t count)
    {
        if (count <= 0 || m_size + count > m_capacity)
            return;
        std::memset(m_bytes + m_size, value, size_t(count));
        m_size += count;
    }
    void Repeat(const unsigned char* group, int times)
    {
        for (int i = 0; i < times; i++)
            Append(group, 4);
    }

    // A result larger than a buffer can hold leaves the buffer empty.
    void MoveTo(PBuffer& out) const
    {
        if (m_size > 0 && m_size <= INT32_MAX)
            out.SetTo(m_bytes, int(m_size), int(m_size));
    }

private:
    unsigned char* m_bytes;
    int64_t m_capacity;
    int64_t m_size = 0;
};

void PutLiterals(Output& out, const unsigned char* bytes, int count)
{
    while (count > 0)
    {
        const int n = count < kMaxLiteral ? count : kMaxLiteral;
        out.Put(static_cast<unsigned char>(n - 1));
        out.Append(bytes, n);
        bytes += n;
        count -= n;
    }
}

bool SameGroup(const unsigned char* a, const unsigned char* b)
{
    return std::memcmp(a, b, 4) == 0;
}

// Bytes in and out of the record starting at data[0], with `left` bytes
// available; false when the record is not whole.
bool MeasureRecord(const unsigned char* data, int64_t left, int& used, int64_t& produced)
{
    const unsigned control = data[0];
    if (control < 0x40)
    {
        used = 1 + int(control) + 1;
        produced = int64_t(control) + 1;
    }
    else if (control < 0x80)
    {
        used = 2;
        produced = int64_t(control & 0x3F) + kMinByteRun;
    }
    else
    {
        used = 5;
        produced = (int64_t(control & 0x7F) + kMinGroupRun) * 4;
    }
    return used <= left;
}

} // namespace

void RLECompress(unsigned char* data, int length, PBuffer& out)
{
    out.SetCursor(0);
    if (data == nullptr || length <= 0)
        return;
    // Every literal record carries at most 64 bytes for one control byte,
    // and every run record is shorter than what it replaces.
    Output encoded(int64_t(length) + length / kMaxLiteral + 2);
    if (!encoded.Valid())
        return;

    // The pending literal run is always data[literalStart .. i).
    int literalStart = 0;
    int i = 0;
    while (i < length)
    {
        const int left = length - i;
        const unsigned char* p = data + i;
        if (left >= 8 && SameGroup(p, p + 4))
        {
            PutLiterals(encoded, data + literalStart, i - literalStart);
            // A further group counts only while at least one byte follows it:
            // a run that reaches the very end stops one group short.
            int64_t groups = kMinGroupRun;
            while (i + 4 * groups + 4 < length && SameGroup(p + 4 * groups, p + 4 * (groups - 1)))
                groups++;
            int64_t remaining = groups;
            while (remaining >= kMinGroupRun)
            {
                const int64_t n = remaining < kMaxGroupRun ? remaining : kMaxGroupRun;
                encoded.Put(static_cast<unsigned char>(0x80 | (n - kMinGroupRun)));
                encoded.Append(p, 4);
                remaining -= n;
            }
            // A single group left over is too short for a run record: it
            // starts the next literal run.
            i += int(4 * groups);
            literalStart = i - int(4 * remaining);
        }
        else if (left >= 3 && p[0] == p[1] && p[1] == p[2])
        {
            PutLiterals(encoded, data + literalStart, i - literalStart);
            int run = kMinByteRun;
            while (run < left && p[run] == p[0])
                run++;
            int remaining = run;
            while (remaining >= kMinByteRun)
            {
                const int n = remaining < kMaxByteRun ? remaining : kMaxByteRun;
                encoded.Put(static_cast<unsigned char>(0x40 | (n - kMinByteRun)));
                encoded.Put(p[0]);
                remaining -= n;
            }
            i += run;
            literalStart = i - remaining;
        }
        else
            i++;
    }
    PutLiterals(encoded, data + literalStart, length - literalStart);
    encoded.MoveTo(out);
}

void RLEDecompress(unsigned char* data, int length, PBuffer& out)
{
    out.SetCursor(0);
    if (data == nullptr || length <= 0)
        return;
    // First pass: the size of the whole records, stopping at a record cut
    // off by the end of the data or one that would pass what a buffer holds.
    int64_t total = 0;
    int end = 0;
    while (end < length)
    {
        int used;
        int64_t produced;
        if (!MeasureRecord(data + end, length - end, used, produced) ||
            total + produced > INT32_MAX)
            break;
        total += produced;
        end += used;
    }
    if (total == 0)
        return;
    Output decoded(total);
    if (!decoded.Valid())
        return;
    for (int i = 0; i < end;)
    {
        int used;
        int64_t produced;
        MeasureRecord(data + i, end - i, used, produced);
        const unsigned control = data[i];
        if (control < 0x40)
            decoded.Append(data + i + 1, used - 1);
        else if (control < 0x80)
            decoded.Fill(data[i + 1], produced);
        else
            decoded.Repeat(data + i + 1, int(produced / 4));
        i += used;
    }
    decoded.MoveTo(out);
}
