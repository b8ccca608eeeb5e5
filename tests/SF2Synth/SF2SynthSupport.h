/*
 * Sets up a synthesizer for the tests and turns its output into values they can check. The
 * constructor creates the synthesizer, points the channel and effect buffers into one shared block
 * and loads a SoundFont. Render fills those buffers from their start on each call, so a test must
 * read them before rendering again. RenderInto gathers successive calls into one continuous
 * signal, which FirstNonZero and Energy can then measure.
 */
#pragma once
// A synthesizer of our layer with TimGM6mb loaded and buffers to render into.
#include "SF2Synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace sf2_test
{
inline const char* kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline const char* kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Rig
{
    std::unique_ptr<SF2Synth> synth;
    int font = -1;
    int frames = 0;
    std::vector<float> storage;
    // These pointers aim into storage, so resizing it would leave them dangling.
    float* left[SF2Synth::kChannels];
    float* right[SF2Synth::kChannels];
    float* effects[SF2Synth::kEffectBuffers];

    explicit Rig(int rate = 44100, float gain = 1.0f, bool effectsOn = false, int maxFrames = 8192)
        : frames(maxFrames)
    {
        SF2Synth::Settings settings;
        settings.gain = gain;
        settings.reverb = effectsOn;
        settings.chorus = effectsOn;
        settings.sampleRate = rate;
        synth = SF2Synth::Create(settings);
        // The 4 has to cover kEffectBuffers, whose slices follow the left and right ones.
        storage.assign(static_cast<size_t>(2 * SF2Synth::kChannels + 4) * maxFrames, 0.0f);
        for (int c = 0; c < SF2Synth::kChannels; ++c)
        {
            left[c] = storage.data() + static_cast<size_t>(c) * maxFrames;
            right[c] = storage.data() + static_cast<size_t>(SF2Synth::kChannels + c) * maxFrames;
        }
        for (int i = 0; i < SF2Synth::kEffectBuffers; ++i)
            effects[i] = storage.data() + static_cast<size_t>(2 * SF2Synth::kChannels + i) * maxFrames;
        if (synth != nullptr)
            font = synth->Load(kTimGM6mb);
    }

    // Groups the layer leaves unwritten are silent: the rig shows them as zeros.
    uint64_t Render(int n)
    {
        // n must not exceed frames; nothing here checks it, and a larger n would run into the next
        // slice.
        const uint64_t groups = synth->Render(n, left, right, effects);
        for (int c = 0; c < SF2Synth::kChannels; ++c)
        {
            if (!((groups >> c) & 1u))
            {
                // Without this, a group whose bit is clear would still show an earlier call's
                // samples.
                std::fill(left[c], left[c] + n, 0.0f);
                std::fill(right[c], right[c] + n, 0.0f);
            }
        }
        return groups;
    }

    // Renders n frames and appends the left sum of all groups and effects.
    void RenderInto(std::vector<float>& out, int n, int step = 100)
    {
        for (int done = 0; done < n;)
        {
            // The last piece is shortened: n = 250 renders 100, 100 and 50.
            const int k = std::min(step, n - done);
            Render(k);
            for (int i = 0; i < k; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < SF2Synth::kChannels; ++c)
                    sum += left[c][i];
                out.push_back(sum + effects[0][i] + effects[1][i]);
            }
            done += k;
        }
    }
};

inline int FirstNonZero(const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<int>(i);
    // Tells silence apart from sound at frame 0.
    return -1;
}

inline double Energy(const float* samples, int n)
{
    double sum = 0.0;
    // Squares make halved amplitude a quarter of the energy, so tests compare levels by the
    // ratio's square root.
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}
} // namespace sf2_test
