// AVAudioFIFO and CircularAudioBuffer: the queue's layout and growth, the
// converting copies, a producer and a consumer thread, and positions past
// 32 bits.
#include "AudioFIFO.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace
{

// Each int32_t value serves as one 4-byte frame, so a FIFO built with a frame size of 4 holds one
// number per frame and lost or swapped frames show up directly: Frames(5, 2) gives {5, 6}.
std::vector<int32_t> Frames(int first, int count)
{
    std::vector<int32_t> out;
    for (int i = 0; i < count; i++)
        out.push_back(first + i);
    return out;
}

// Asking for more frames than are stored still returns 0 and delivers what there is, so the result
// is cut to the count CopyOut reports. The buffer has at least one element, which keeps data()
// usable for a request of 0.
std::vector<int32_t> Take(AVAudioFIFO& fifo, int frames)
{
    std::vector<int32_t> out(size_t(frames > 0 ? frames : 1));
    // Starting at -1 makes a CopyOut that never sets the count fail loudly: resize(size_t(-1))
    // throws.
    int got = -1;
    EXPECT_EQ(fifo.CopyOut(out.data(), frames, &got), 0);
    out.resize(size_t(got));
    return out;
}

} // namespace

TEST(AudioFIFOTest, GrowsOnDemandUpToTheLimit)
{
    // The constructor takes the starting frames, the most frames it may grow to (0 for no limit)
    // and the bytes per frame. Six frames do not fit in four, so one resize brings the buffer to 6
    // × 4 = 24 bytes.
    AVAudioFIFO open(4, 0, 4);
    const auto six = Frames(1, 6);
    EXPECT_EQ(open.CopyIn(six.data(), 6), 0);
    EXPECT_EQ(open.SizeInBytes(), 24);
    EXPECT_EQ(open.Used(), 6);
    EXPECT_EQ(open.Resizes(), 1);
    EXPECT_EQ(Take(open, 10), six);

    AVAudioFIFO limited(4, 4, 4);
    // A refused copy stores nothing, not even the four frames that would fit, yet it is still
    // counted as one write of 24 bytes. The counters therefore measure attempts, not stored data.
    EXPECT_EQ(limited.CopyIn(six.data(), 6), -1);
    EXPECT_EQ(limited.Used(), 0);
    EXPECT_EQ(limited.Writes(), 1);
    EXPECT_EQ(limited.BytesIn(), 24);
    EXPECT_EQ(limited.SizeInBytes(), 16);
}

TEST(AudioFIFOTest, WrapsAndKeepsOrder)
{
    AVAudioFIFO fifo(4, 4, 4);
    const auto four = Frames(1, 4);
    ASSERT_EQ(fifo.CopyIn(four.data(), 4), 0);
    EXPECT_TRUE(fifo.IsFull());
    EXPECT_EQ(fifo.Used(), 4);
    EXPECT_EQ(fifo.Free(), 0);
    // A full queue must not look like an empty one: nothing is free, while all four frames are
    // readable in one piece.
    EXPECT_EQ(fifo.BiggestFreeBlock(), 0);
    EXPECT_EQ(fifo.BiggestUsedBlock(), 4);
    EXPECT_EQ(Take(fifo, 2), (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(fifo.IsFull());
    const auto two = Frames(5, 2);
    ASSERT_EQ(fifo.CopyIn(two.data(), 2), 0);
    // Frames 5 and 6 went to the start of the buffer: full, and only frames
    // 3 and 4 readable in one piece.
    EXPECT_TRUE(fifo.IsFull());
    EXPECT_EQ(fifo.SizeInBytes(), 16);
    EXPECT_EQ(fifo.BiggestUsedBlock(), 2);
    EXPECT_EQ(Take(fifo, 4), (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(fifo.Used(), 0);
    EXPECT_FALSE(fifo.IsFull());
    // Two reads delivered 2 + 4 frames, so 6 × 4 = 24 bytes.
    EXPECT_EQ(fifo.Reads(), 2);
    EXPECT_EQ(fifo.BytesOut(), 24);

    // Bytes of one copy-in stay contiguous: the stored ones move to the start.
    AVAudioFIFO moving(8, 0, 4);
    const auto six = Frames(10, 6);
    ASSERT_EQ(moving.CopyIn(six.data(), 6), 0);
    EXPECT_EQ(Take(moving, 4), (std::vector<int32_t>{10, 11, 12, 13}));
    // Frames 14 and 15 sit in slots 4 and 5, leaving two free slots after them and four before.
    // Four new frames would have to be split across the end, so the FIFO shifts the old ones
    // instead; all six are then readable in one piece and the size stays at 32 bytes.
    const auto four2 = Frames(20, 4);
    ASSERT_EQ(moving.CopyIn(four2.data(), 4), 0);
    EXPECT_EQ(moving.BiggestUsedBlock(), 6);
    EXPECT_EQ(moving.SizeInBytes(), 32);
    EXPECT_EQ(Take(moving, 6), (std::vector<int32_t>{14, 15, 20, 21, 22, 23}));
}

TEST(AudioFIFOTest, ZeroFrameCallsLeaveTheFullFlagAlone)
{
    AVAudioFIFO fifo(2, 0, 4);
    const auto two = Frames(1, 2);
    int32_t sink[2];
    int got = -1;
    // On an empty queue a put of zero frames must not mark it full; further down, a get of zero
    // frames must not make the full queue look empty.
    EXPECT_EQ(fifo.CopyIn(two.data(), 0), 0);
    fifo.IncrementPutPointer(0);
    EXPECT_EQ(fifo.Used(), 0);
    ASSERT_EQ(fifo.CopyIn(two.data(), 2), 0);
    EXPECT_EQ(fifo.CopyOut(sink, 0, &got), 0);
    EXPECT_EQ(got, 0);
    fifo.IncrementGetPointer(0);
    EXPECT_EQ(fifo.Used(), 2);
    // The direct pointer operations, and the normalising modes.
    fifo.IncrementGetPointer(2);
    EXPECT_EQ(fifo.Used(), 0);
    // Moving the put pointer marks frames as stored without copying data, just as moving the get
    // pointer drops them unread.
    fifo.IncrementPutPointer(2);
    EXPECT_EQ(fifo.Used(), 2);
    // Mode 1 leaves the queue empty and mode 2 leaves it full, which here means 2 frames.
    fifo.NormalizePointers(1);
    EXPECT_EQ(fifo.Used(), 0);
    fifo.NormalizePointers(2);
    EXPECT_EQ(fifo.Used(), 2);
    fifo.Reset();
    EXPECT_EQ(fifo.Used(), 0);
    EXPECT_EQ(fifo.Writes(), 0);
}

TEST(AudioFIFOTest, ResizeKeepsTheStoredFramesInOrder)
{
    AVAudioFIFO fifo(4, 0, 4);
    const auto four = Frames(1, 4);
    ASSERT_EQ(fifo.CopyIn(four.data(), 4), 0);
    // Only frame 4 is left, in the last slot, so the next two frames have to go to the start.
    Take(fifo, 3);
    const auto two = Frames(5, 2);
    ASSERT_EQ(fifo.CopyIn(two.data(), 2), 0); // wraps: 4 | 5 6
    // Mind the case of the names: resizeto counts bytes, while ResizeTo and ResizeBy count frames.
    // With three frames stored, 8 bytes are too few for their 12, and ResizeTo(3) is just enough.
    EXPECT_EQ(fifo.resizeto(16), 0);          // same size: moved to the start
    EXPECT_EQ(fifo.BiggestUsedBlock(), 3);
    EXPECT_EQ(fifo.resizeto(8), -1); // below the stored bytes
    EXPECT_EQ(fifo.ResizeTo(3), 0);  // exactly the stored bytes: full
    EXPECT_TRUE(fifo.IsFull());
    // Growing a full queue has to clear its full state: 3 + 2 = 5 frames of room, 3 used and 2
    // free.
    EXPECT_EQ(fifo.ResizeBy(2), 0);
    EXPECT_EQ(fifo.Used(), 3);
    EXPECT_EQ(fifo.Free(), 2);
    EXPECT_EQ(Take(fifo, 9), (std::vector<int32_t>{4, 5, 6}));
}

TEST(AudioFIFOTest, ConvertingCopies)
{
    AVAudioFIFO mono(8, 0, 4);
    const short in[6] = {16384, -32768, 1, 2, 32767, -1};
    ASSERT_EQ(mono.CopyInAndConvertInt16MonoToFloatMono(in, 2), 0);
    ASSERT_EQ(mono.CopyInAndConvertInt16StereoLeftToFloatMono(in + 2, 2), 0);  // 1, 32767
    ASSERT_EQ(mono.CopyInAndConvertInt16StereoRightToFloatMono(in + 2, 2), 0); // 2, -1
    float out[6];
    int got = 0;
    ASSERT_EQ(mono.CopyOut(out, 6, &got), 0);
    ASSERT_EQ(got, 6);
    // Samples are divided by 32768, a power of two, so the floats are exact and can be compared
    // with EXPECT_EQ.
    const float expected[6] = {0.5f,         -1.0f,        1 / 32768.0f, 32767 / 32768.0f,
                               2 / 32768.0f, -1 / 32768.0f};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(out[i], expected[i]) << i;

    // The sums are 0.5, -0.5 and 2.0; the last one is beyond full scale and is limited when it is
    // read out as a short below.
    const float a[3] = {0.25f, 0.5f, 1.0f}, b[3] = {0.25f, -1.0f, 1.0f};
    ASSERT_EQ(mono.CopyInAdd2FloatMonoChannels(a, b, 3), 0);
    // Beyond -1..1, infinities and NaN convert without an undefined cast.
    const float wild[4] = {std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), -0.99999f};
    ASSERT_EQ(mono.CopyIn(wild, 4), 0);
    short s[7];
    ASSERT_EQ(mono.CopyOutAndConvertFloatMonoToInt16Mono(s, 7, &got), 0);
    ASSERT_EQ(got, 7);
    // The way out clamps to -1..1, multiplies by 32767 and cuts toward zero: 0.5 gives 16383.5 and
    // so 16383, and -0.99999 gives -32766. NaN becomes 0. Since the way in divides by 32768, a
    // round trip does not restore each short exactly.
    EXPECT_EQ((std::vector<short>(s, s + 7)),
              (std::vector<short>{16383, -16383, 32767, 32767, -32767, 0, -32766}));

    AVAudioFIFO stereo(2, 0, 8);
    const float frames[6] = {0.5f, 2.0f, -3.0f, -0.5f, 0.1f, 0.2f};
    ASSERT_EQ(stereo.CopyIn(frames, 2), 0);
    float left[3], right[3];
    // One 8-byte frame is split into its two floats, each clamped to -1..1, so the 2.0 on the
    // right arrives as 1.0.
    ASSERT_EQ(stereo.CopyOutDeinterleavingFloat(left, right, 1, &got), 0);
    ASSERT_EQ(stereo.CopyIn(frames + 4, 1), 0); // wraps to the start
    // Five frames are asked for and two are held, one at the end of the buffer and one at its
    // start, so the copy has to cross the wrap.
    ASSERT_EQ(stereo.CopyOutDeinterleavingFloat(left + 1, right + 1, 5, &got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ((std::vector<float>(left, left + 3)), (std::vector<float>{0.5f, -1.0f, 0.1f}));
    EXPECT_EQ((std::vector<float>(right, right + 3)), (std::vector<float>{1.0f, -0.5f, 0.2f}));
    ASSERT_EQ(stereo.CopyIn(frames, 2), 0);
    short st[4];
    ASSERT_EQ(stereo.CopyOutAndConvertFloatStereoToInt16Stereo(st, 2, &got), 0);
    EXPECT_EQ((std::vector<short>(st, st + 4)), (std::vector<short>{16383, 32767, -32767, -16383}));
    // A copy-out that does not match the frame size refuses.
    EXPECT_EQ(mono.CopyOutDeinterleavingFloat(left, right, 1, &got), -1);
}

// One producer and one consumer move 10^7 frames through a small FIFO; the
// checksum proves nothing was lost, doubled or reordered (run under TSan).
TEST(AudioFIFOTest, ProducerAndConsumerThreads)
{
    // Below 2^32, so each frame's number fits a uint32_t without repeating.
    constexpr int64_t kTotal = 10000000;
    // Starting at 1024 frames with a limit of 4096 lets the buffer grow while the consumer is
    // reading from it.
    AVAudioFIFO fifo(1024, 4096, 4);
    // The producer alone writes sentSum; the consumer alone writes gotSum, received and ordered.
    // The main thread reads them after both joins, so they need no lock or atomic.
    uint64_t sentSum = 0, gotSum = 0;
    int64_t received = 0;
    bool ordered = true;
    std::thread producer(
        [&]
        {
            uint32_t block[256];
            int64_t next = 0;
            while (next < kTotal)
            {
                // Blocks start at 1, 2, 4 and 8 frames and reach 256 once next is 255, then stay
                // there until the remainder caps the last one. The size never exceeds block.
                const int n = int(std::min<int64_t>(1 + next % 256, kTotal - next));
                for (int i = 0; i < n; i++)
                    block[i] = uint32_t(next + i);
                // A refused block changes neither next nor the checksum, so the same frames are
                // built and offered again after the yield.
                if (fifo.CopyIn(block, n) == 0)
                {
                    for (int i = 0; i < n; i++)
                        sentSum = sentSum * 31 + block[i];
                    next += n;
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });
    std::thread consumer(
        [&]
        {
            uint32_t block[300];
            while (received < kTotal)
            {
                int got = 0;
                // Requests run from 1 to 300 frames, the size of block, and follow a different
                // rhythm from the producer's.
                fifo.CopyOut(block, 1 + int(received % 300), &got);
                for (int i = 0; i < got; i++)
                {
                    ordered = ordered && block[i] == uint32_t(received + i);
                    // Multiplying by 31 before adding makes the sum depend on order as well as on
                    // values; unsigned overflow simply wraps, the same way in both threads.
                    gotSum = gotSum * 31 + block[i];
                }
                received += got;
                if (got == 0)
                    std::this_thread::yield();
            }
        });
    producer.join();
    consumer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(gotSum, sentSum);
    EXPECT_LE(fifo.SizeInBytes(), 4096 * 4);
}

TEST(CircularAudioBufferTest, KeepsTheNewestSamplesByPosition)
{
    // The bases past 32 bits catch a position cut to an int. The last one is also no multiple of
    // the ring size, so the data starts at another slot.
    for (unsigned long long base : {0ull, 1ull << 32, (1ull << 40) + 3})
    {
        SCOPED_TRACE(base);
        CircularAudioBuffer ring;
        ring.SetSize(8);
        float in[10];
        // The remainder keeps the values small enough for a float to hold exactly, even when base
        // is near 2^40.
        for (int i = 0; i < 10; i++)
            in[i] = float(base % 1000 + i);
        // The position passed is the one just after the block's last sample, so in[0] lies at
        // base. After ten samples a ring of 8 holds base + 2 to base + 9.
        ring.CopyIn(in, 5, base + 5);
        ring.CopyIn(in + 5, 5, base + 10);
        EXPECT_EQ(ring.AvailableSamples(), 8);
        EXPECT_EQ(ring.LastPosition(), base + 10);
        float out[8];
        ASSERT_TRUE(ring.CopyOut(base + 2, out, 8));
        EXPECT_EQ((std::vector<float>(out, out + 8)), (std::vector<float>(in + 2, in + 10)));
        EXPECT_FALSE(ring.CopyOut(base + 1, out, 2)); // overwritten
        EXPECT_FALSE(ring.CopyOut(base + 6, out, 5)); // not written yet
        ASSERT_TRUE(ring.CopyOutLastSamples(out, 3));
        EXPECT_EQ((std::vector<float>(out, out + 3)), (std::vector<float>(in + 7, in + 10)));
        EXPECT_FALSE(ring.CopyOutLastSamples(out, 9));
        // Counts run from the given position to the newest sample; a start already overwritten or
        // beyond the end gives 0, not a partial count.
        EXPECT_EQ(ring.AvailableSamplesFrom(base + 2), 8u);
        EXPECT_EQ(ring.AvailableSamplesFrom(base + 1), 0u);
        EXPECT_EQ(ring.AvailableSamplesFrom(base + 11), 0u);
    }
}

TEST(CircularAudioBufferTest, GrowsForLargeCopiesAndAddsChannels)
{
    CircularAudioBuffer ring;
    ring.SetSize(4);
    const std::vector<float> big(10, 1.0f);
    // CopyIn enlarges the ring when a block is longer than it, while the summing copy below keeps
    // the size and retains just the last four sums.
    ring.CopyIn(big.data(), 10, 10);
    EXPECT_EQ(ring.Size(), 10);
    EXPECT_EQ(ring.AvailableSamples(), 10);

    CircularAudioBuffer sum;
    sum.SetSize(4);
    const float a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {10, 20, 30, 40, 50, 60};
    sum.CopyInAdd2FloatMonoChannels(a, b, 6, 6); // overwrites its own oldest sums
    EXPECT_EQ(sum.Size(), 4);
    float out[4];
    ASSERT_TRUE(sum.CopyOut(2, out, 4));
    EXPECT_EQ((std::vector<float>(out, out + 4)), (std::vector<float>{33, 44, 55, 66}));
    sum.Reset();
    EXPECT_EQ(sum.AvailableSamples(), 0);
    EXPECT_FALSE(sum.CopyOutLastSamples(out, 1));
}

// A size of 0 or less copies nothing and divides by nothing; the written
// counter stops at the largest int.
TEST(CircularAudioBufferTest, EmptyAndOverlongUse)
{
    CircularAudioBuffer never;
    float out[2];
    EXPECT_FALSE(never.CopyOut(0, out, 1));
    EXPECT_FALSE(never.CopyOutLastSamples(out, 1));
    EXPECT_EQ(never.AvailableSamples(), 0);
    for (int size : {0, -5})
    {
        CircularAudioBuffer ring;
        // SetSize returns a usable pointer even for 0 or a negative size.
        ASSERT_NE(ring.SetSize(size), nullptr);
        const float a[2] = {1, 2};
        ring.CopyInAdd2FloatMonoChannels(a, a, 2, 2);
        EXPECT_EQ(ring.AvailableSamples(), 0);
        EXPECT_FALSE(ring.CopyOut(0, out, 1));
        ring.CopyIn(a, 2, 2); // grows to fit
        EXPECT_TRUE(ring.CopyOut(0, out, 2));
    }
    CircularAudioBuffer ring;
    ring.SetSize(1);
    const float one = 1.0f;
    const std::vector<float> block(1 << 20, 0.5f);
    // 2100 blocks of 2^20 samples make 2,202,009,600, more than the largest int of 2,147,483,647.
    // A counter that wrapped would turn negative and make the ring look empty.
    for (int i = 0; i < 2100; i++)
        ring.CopyInAdd2FloatMonoChannels(block.data(), block.data(), 1 << 20,
                                         (1ull << 20) * (i + 1));
    ring.CopyInAdd2FloatMonoChannels(&one, &one, 1, (1ull << 20) * 2100 + 1);
    EXPECT_EQ(ring.AvailableSamples(), 1);
    ASSERT_TRUE(ring.CopyOutLastSamples(out, 1));
    // The blocks sum to 1.0 and the final sample to 2.0, which shows that the last write landed.
    EXPECT_EQ(out[0], 2.0f);
}

TEST(AudioFIFOTest, ClampHelpers)
{
    struct Case
    {
        // The result is the larger of x1 and x2, but at most high: 1 and 9 with a limit of 5 give
        // 5.
        double x1, x2, high, result;
    } cases[] = {{1, 2, 5, 2}, {2, 1, 5, 2}, {1, 9, 5, 5}, {-3, -4, 0, -3}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(clamp(c.x1, c.x2, c.high), c.result);
        EXPECT_EQ(clampf(float(c.x1), float(c.x2), float(c.high)), float(c.result));
    }
}
