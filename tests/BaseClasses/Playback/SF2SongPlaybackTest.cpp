// A song whose tracks play SoundFont presets, rendered end to end outside
// plug-in mode: the owner's MIDI pass queues the notes into the roster and
// its audio pass renders them, in 256-frame blocks at 48 kHz. Checked: each
// onset falls at its tempo-map sample rounded up to the 64-frame grid, a
// track gain change scales the track's next note, and the track's meter
// shows its channel's peak.
#include "../Song/SongCoreFixtures.h"
#include "AudioEngine.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "SF2Roster.h"
#include "Song.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <unistd.h>

using namespace songcore_test;

namespace
{
constexpr const char* kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = 48000;
constexpr int kBlock = 256;

class PluginMode
{
public:
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

Track* AddSoundFontTrack(Song& song, int id, int channel, int program)
{
    Instrument font;
    font.kind = kInstrumentSF2;
    font.file = kFluidR3;
    font.name = "FluidR3";
    font.program = program;
    font.bank = 0;
    auto* track = new Track(kTrackInstrument, id, nullptr, &song, false);
    song.AddTrack(track);
    track->SetInstrument(&font, channel);
    return track;
}

// The first frame at or after from whose sample is not zero; -1 for none.
int64_t Onset(const std::vector<float>& left, int64_t from)
{
    for (int64_t i = std::max<int64_t>(from, 0); i < static_cast<int64_t>(left.size()); ++i)
        if (left[static_cast<size_t>(i)] != 0.0f)
            return i;
    return -1;
}

int64_t RoundUpToStep(int64_t sample)
{
    return (sample + 63) / 64 * 64;
}
} // namespace

TEST(SF2SongPlayback, OnsetsFallOnTheStepGridTrackGainAndMetersShow)
{
    if (access(kFluidR3, R_OK) != 0)
        GTEST_SKIP() << "FluidR3_GM.sf2 is not installed (fluid-soundfont-gm)";
    cantivo_test::TempHome home;
    PluginMode plugin(false);
    // A roster of its own, with its clock at 0 and no step half used.
    SF2Roster::Reset();
    SF2Roster* roster = SF2Roster::Default(1.0f, 0, 0, nullptr, kRate);
    ASSERT_TRUE(roster->HasSynthesizer());

    Song song;
    BuildLine(song, {1024, 1024, 1024, 1024}); // 120 BPM: 93.75 samples a tick
    song.CalculateTempoMapSamples(nullptr, kRate);
    Track* piano = AddSoundFontTrack(song, 1, 3, 0);
    Track* flute = AddSoundFontTrack(song, 2, 7, 73);
    ASSERT_GT(piano->GetInstrument()->soundFontId, 0);
    ASSERT_EQ(roster->ChannelProgram(3), 0);
    ASSERT_EQ(roster->ChannelProgram(7), 73);
    // Two seconds of silence before each onset let every voice end.
    const int pianoTicks[] = {100, 2150};
    const int fluteTick = 1125;
    AddPhrase(piano, 0, {{pianoTicks[0], 32, 0}}, 1024);
    AddPhrase(flute, 1024, {{fluteTick - 1024, 32, 0}}, 1024);
    AddPhrase(piano, 2048, {{pianoTicks[1] - 2048, 32, 0}}, 1024);

    RTAudioEngine engine;
    RTSongRendererHandler handler;
    handler.SetAudioEngine(&engine);
    auto* player = new RTSongRenderer(&song, false, false, false);
    handler.AddSongRenderer(player, &song);
    roster->SetStartSample(0);
    player->Start(0, 0, -1, false);

    std::vector<float> left, right;
    std::vector<float> blockLeft(kBlock), blockRight(kBlock);
    std::vector<TAVstMidiEvent> records(kTAVstMidiEventCapacity);
    const int64_t gainChange = song.SampleAt(1600);
    int64_t position = 0;
    while (position < song.SampleAt(3000))
    {
        if (position <= gainChange && gainChange < position + kBlock)
            piano->SetGain(0.5f);
        int count = 0;
        handler.RenderAllRenderersMIDI(true, position, 0, kBlock, &count, records.data(),
                                       kTAVstMidiEventCapacity);
        handler.RenderAllRenderersAudio(true, position, 0, kBlock, blockLeft.data(),
                                        blockRight.data());
        left.insert(left.end(), blockLeft.begin(), blockLeft.end());
        right.insert(right.end(), blockRight.begin(), blockRight.end());
        position += kBlock;
    }
    handler.ResetSongRenderers();
    EXPECT_EQ(roster->DroppedEvents(), 0u);

    // Each note sounds from the first 64-frame boundary at or after its
    // sample; the voice's first frame there is zero.
    const int ticks[] = {pianoTicks[0], fluteTick, pianoTicks[1]};
    int64_t onsets[3];
    for (int n = 0; n < 3; ++n)
    {
        const int64_t sample = song.SampleAt(ticks[n]);
        const int64_t boundary = RoundUpToStep(sample);
        ASSERT_NE(boundary, sample) << "choose ticks off the grid";
        // From a second before: the previous note has ended by then.
        onsets[n] = Onset(left, n == 0 ? 0 : boundary - kRate);
        EXPECT_EQ(onsets[n], boundary + 1) << "tick " << ticks[n];
    }

    // The second piano note is the first at half the track gain.
    double peakFirst = 0.0, peakSecond = 0.0, worst = 0.0;
    for (int64_t i = 0; i < 4000; ++i)
    {
        const float a = left[static_cast<size_t>(onsets[0] + i)];
        const float b = left[static_cast<size_t>(onsets[2] + i)];
        peakFirst = std::max(peakFirst, std::fabs(static_cast<double>(a)));
        peakSecond = std::max(peakSecond, std::fabs(static_cast<double>(b)));
        worst = std::max(worst, std::fabs(0.5 * a - b));
    }
    EXPECT_GT(peakFirst, 0.01);
    // The track meters read the channel peaks: the piano's is its loudest
    // sample, which the first note gives while nothing else sounds.
    float meterLeft = 0.0f, meterRight = 0.0f;
    piano->GetVUMeterValues(&meterLeft, &meterRight);
    EXPECT_EQ(meterLeft, *std::max_element(left.begin(), left.begin() + onsets[1]));
    EXPECT_EQ(meterRight, *std::max_element(right.begin(), right.begin() + onsets[1]));
    EXPECT_NEAR(peakSecond / peakFirst, 0.5, 0.005);
    EXPECT_LT(worst, 0.01 * peakFirst);
}
