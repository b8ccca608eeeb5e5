#pragma once
// Sound files for the clip tests, made by sox at test time, and measures of
// the sine tones they hold.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace clip_test
{

inline bool HaveProgram(const std::string& name)
{
    return cantivo_test::RunProgram(name, {"--version"}).exitCode != 127;
}

// Runs sox with the arguments; true when it succeeded.
inline bool Sox(const std::vector<std::string>& args)
{
    return cantivo_test::RunProgram("sox", args).exitCode == 0;
}

// Writes raw little-endian 16-bit samples and has sox wrap them as a file.
inline bool SoxFromInt16(const cantivo_test::TempDir& dir, const std::vector<int16_t>& samples,
                         int channels, int rate, const std::string& out,
                         const std::vector<std::string>& outOptions = {})
{
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string raw = dir / "in.raw";
    if (!cantivo_test::WriteFileBytes(raw, bytes))
        return false;
    std::vector<std::string> args{"-t", "raw", "-r", std::to_string(rate), "-e", "signed",
                                  "-b", "16", "-c", std::to_string(channels), raw};
    args.insert(args.end(), outOptions.begin(), outOptions.end());
    args.push_back(out);
    return Sox(args);
}

// Frequency by rising zero crossings (linearly interpolated) of one
// channel, and amplitude as RMS × √2, over frames [first, last).
struct Tone
{
    double frequency = 0.0;
    double amplitude = 0.0;
};

inline Tone MeasureTone(const float* samples, int channels, int channel, int64_t first, int64_t last,
                        double rate)
{
    Tone tone;
    double firstCrossing = -1.0, lastCrossing = -1.0, sumSquares = 0.0;
    int cycles = -1;
    for (int64_t f = first; f < last; f++)
    {
        const double v = samples[f * channels + channel];
        sumSquares += v * v;
        if (f > first)
        {
            const double prev = samples[(f - 1) * channels + channel];
            if (prev < 0.0 && v >= 0.0)
            {
                const double at = static_cast<double>(f - 1) + (-prev) / (v - prev);
                if (firstCrossing < 0.0)
                    firstCrossing = at;
                lastCrossing = at;
                cycles++;
            }
        }
    }
    if (cycles > 0)
        tone.frequency = cycles * rate / (lastCrossing - firstCrossing);
    tone.amplitude = std::sqrt(sumSquares / static_cast<double>(last - first)) * std::sqrt(2.0);
    return tone;
}

} // namespace clip_test
