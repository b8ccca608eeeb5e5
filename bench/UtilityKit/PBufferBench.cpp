// Packing throughput of PBuffer against calling zlib directly on the same
// bytes. Zip and Unzip should stay within 5 % of the bare zlib calls: the
// record header, the scramble of eight bytes and the buffer's own storage are
// all they add. Compare BM_PBufferZip with BM_ZlibCompress and BM_PBufferUnzip
// with BM_ZlibUncompress at the same size. Appends and reads of small values,
// the hot path of every record writer, are measured too.
#include "PBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>
#include <zlib.h>

namespace
{

// Record-like bytes: short words and numbers, compressible about 4:1.
std::vector<unsigned char> SampleBytes(size_t count)
{
    static const char* words[] = {"chord ", "scale ",   "motive ", "C4 ",
                                  "Dm7 ",   "\x01\x02", "rest "};
    std::vector<unsigned char> bytes;
    bytes.reserve(count);
    uint32_t state = 12345;
    while (bytes.size() < count)
    {
        state = state * 1664525u + 1013904223u;
        for (const char* c = words[(state >> 24) % 7]; *c != 0; c++)
            bytes.push_back(static_cast<unsigned char>(*c));
        if ((state & 0xFF) < 20)
            bytes.push_back(static_cast<unsigned char>(state >> 8));
    }
    bytes.resize(count);
    return bytes;
}

PBuffer BufferOf(const std::vector<unsigned char>& bytes)
{
    PBuffer buffer;
    buffer.SetTo(bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(bytes.size()));
    return buffer;
}

void BM_PBufferZip(benchmark::State& state)
{
    PBuffer source = BufferOf(SampleBytes(static_cast<size_t>(state.range(0))));
    for (auto _ : state)
    {
        PBuffer packed;
        source.Zip(packed, 0);
        benchmark::DoNotOptimize(packed.Data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibCompress(benchmark::State& state)
{
    std::vector<unsigned char> data = SampleBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        // A fresh output block per call, as Zip makes for every record.
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        std::vector<unsigned char> out(length);
        compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PBufferUnzip(benchmark::State& state)
{
    PBuffer record = BufferOf(SampleBytes(static_cast<size_t>(state.range(0)))).Zipped();
    for (auto _ : state)
    {
        record.SetCursor(0);
        PBuffer unpacked;
        unpacked.Unzip(record, false);
        benchmark::DoNotOptimize(unpacked.Data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibUncompress(benchmark::State& state)
{
    std::vector<unsigned char> data = SampleBytes(static_cast<size_t>(state.range(0)));
    uLongf packedLength = compressBound(static_cast<uLong>(data.size()));
    std::vector<unsigned char> packed(packedLength);
    compress2(packed.data(), &packedLength, data.data(), static_cast<uLong>(data.size()),
              Z_DEFAULT_COMPRESSION);
    for (auto _ : state)
    {
        std::vector<unsigned char> out(data.size());
        uLongf length = static_cast<uLongf>(out.size());
        uncompress(out.data(), &length, packed.data(), packedLength);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PBufferAppendInts(benchmark::State& state)
{
    for (auto _ : state)
    {
        PBuffer buffer;
        for (int i = 0; i < 4096; i++)
            buffer += i;
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_PBufferReadInts(benchmark::State& state)
{
    PBuffer buffer;
    for (int i = 0; i < 4096; i++)
        buffer += i;
    for (auto _ : state)
    {
        buffer.SetCursor(0);
        int sum = 0;
        for (int i = 0; i < 4096; i++)
        {
            int value;
            buffer -= value;
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

} // namespace

BENCHMARK(BM_PBufferZip)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_ZlibCompress)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_PBufferUnzip)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_ZlibUncompress)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_PBufferAppendInts);
BENCHMARK(BM_PBufferReadInts);
