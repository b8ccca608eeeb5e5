// The SoundFont roster on the real library: Default and Reset, the known
// list, counted loads and library ids, channels, mixing with peaks, presets
// and names, and the queue forwarded from several threads. The roster is
// process-wide: tests that need a fresh one Reset it (the old one lives on),
// the others use channels 48..63 and leave the queue empty.
#include "PMessage.h"
#include "SF2Roster.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using cantivo_test::TempDir;

namespace
{
// The status byte carries no channel. AddEvent takes the channel as its own argument, which is how
// channels such as 51 or 54 fit, although a MIDI status byte has room for only 16.
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
// The tests read this installed file directly, so they fail on a machine without it. Two of them
// also expect it to hold 136 presets.
const char* kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A queue that starts empty and is left empty.
class QueueScope
{
public:
    // Default() creates the roster if there is none, so a test that wants a fresh one must call
    // Reset before constructing the scope. Otherwise the scope keeps pointing at the old roster.
    QueueScope() : roster(SF2Roster::Default()) { roster->ResetEvents(); }
    ~QueueScope()
    {
        roster->ResetEvents();
        // Controller 123 turns all notes off. A key left on would show up in the CountNotesOn
        // checks of a later test, because the roster outlives each test.
        for (int channel = 48; channel < 64; ++channel)
            roster->ControlChange(channel, 123, 0);
    }
    SF2Roster* roster;
};

// Sums the squares of one side of an interleaved stereo buffer: channel 0 reads indices 0, 2, 4
// and channel 1 reads 1, 3, 5. The result is exactly 0.0 only if every sample on that side is
// zero.
double Energy(const std::vector<float>& stereo, int channel)
{
    double sum = 0.0;
    for (size_t i = channel; i < stereo.size(); i += 2)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    return sum;
}
} // namespace

TEST(SF2Roster, DefaultWithZerosAndResetKeepsTheOldRosterAlive)
{
    SF2Roster::Reset();
    EXPECT_FALSE(SF2Roster::IsInitialized());
    SF2Roster* roster = SF2Roster::Default();
    ASSERT_TRUE(roster->HasSynthesizer());
    EXPECT_TRUE(SF2Roster::IsInitialized());
    EXPECT_EQ(roster->Gain(), 0.0f);
    EXPECT_EQ(roster->SampleRate(), 22050);
    EXPECT_EQ(roster->CountKnown(), 0);
    // The arguments count only when the call creates the roster. Here one exists already, so the
    // same pointer comes back and the rate stays 22050 despite the 48000.
    EXPECT_EQ(SF2Roster::Default(1.0f, 1, 1, nullptr, 48000), roster);
    EXPECT_EQ(roster->SampleRate(), 22050);

    SF2Roster::Reset();
    SF2Roster* second = SF2Roster::Default(0.5f, 0, 0, nullptr, 48000);
    EXPECT_NE(second, roster);
    EXPECT_EQ(second->Gain(), 0.5f);
    EXPECT_EQ(second->SampleRate(), 48000);
    // Whoever still holds the first one can go on using it.
    const int id = roster->Load(kTimGM6mb);
    EXPECT_GT(id, 0);
    roster->Unload(id);

    // Gain is held within 0..10: 20 becomes 10 and -1 becomes 0. NaN > 0 is false, so the
    // expectation below asks for 0 there too.
    for (const float gain : {20.0f, -1.0f, NAN})
    {
        second->SetGain(gain);
        EXPECT_EQ(second->Gain(), gain > 0.0f ? 10.0f : 0.0f);
    }
    second->SetGain(0.0f);
    SF2Roster::Reset();
}

TEST(SF2Roster, KnownListFromAMessageAndBack)
{
    // Paths, names and infos are matched by index, and the path count sets the list's length. With
    // three paths and two names, entry 1 keeps its empty name, while entry 2 has none and reads
    // "<unnamed>".
    PMessage message;
    message.AddString("path", "/a/one.sf2");
    message.AddString("path", "/b/two.sf2");
    message.AddString("path", "/c/three.sf2");
    message.AddString("name", "One");
    message.AddInt32("info", 5); // not a string: as if missing
    message.AddString("name", "");
    SF2Roster::Reset();
    SF2Roster* roster = SF2Roster::Default(0, 0, 0, &message, 0);
    ASSERT_EQ(roster->CountKnown(), 3);
    EXPECT_EQ(roster->KnownName(0), "One");
    EXPECT_EQ(roster->KnownName(1), "");
    EXPECT_EQ(roster->KnownName(2), "<unnamed>");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(roster->KnownInfo(i), "<no info>");

    // The list goes out through AddPreferences and comes back through a new roster. The first
    // roster is still read after the Reset below, which works because Reset leaves it alive.
    PMessage stored;
    roster->AddPreferences(&stored);
    SF2Roster::Reset();
    SF2Roster* again = SF2Roster::Default(0, 0, 0, &stored, 0);
    ASSERT_EQ(again->CountKnown(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(again->KnownPath(i), roster->KnownPath(i));
        EXPECT_EQ(again->KnownName(i), roster->KnownName(i));
        EXPECT_EQ(again->KnownInfo(i), roster->KnownInfo(i));
    }
    // The path is matched without regard to case. Later entries move down with their names, so the
    // third file goes from index 2 to index 1.
    again->RemoveSoundfont("/B/TWO.SF2");
    ASSERT_EQ(again->CountKnown(), 2);
    EXPECT_EQ(again->KnownPath(1), "/c/three.sf2");
    EXPECT_EQ(again->KnownName(1), "<unnamed>");
    again->RemoveSoundfont("/nowhere.sf2");
    EXPECT_EQ(again->CountKnown(), 2);
    SF2Roster::Reset();
}

TEST(SF2Roster, LoadsAreCountedUnderTheLibrarysIds)
{
    TempDir dir;
    SF2Roster* roster = SF2Roster::Default();
    // Two links to the same file whose paths differ only in case, so the test can tell whether a
    // load is recognised by its exact path.
    const std::string lower = dir / "gm.sf2", upper = dir / "GM.sf2";
    ASSERT_EQ(symlink(kTimGM6mb, lower.c_str()), 0);
    ASSERT_EQ(symlink(kTimGM6mb, upper.c_str()), 0);
    const int id = roster->Load(lower.c_str());
    ASSERT_GT(id, 0);
    EXPECT_EQ(roster->Load(lower.c_str()), id);
    const int other = roster->Load(upper.c_str()); // another spelling: loaded again
    EXPECT_GT(other, id);
    EXPECT_EQ(roster->CountPresets(id), 136);

    // A registered folder's file is the same path.
    const int folder = roster->AddSoundfontFullPath(dir.Path().c_str(), false);
    ASSERT_GE(folder, 0);
    std::string shouted = dir.Path();
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Folders, unlike loaded files, compare without regard to case. With false, a folder already
    // registered gives its existing index; with true it gives -1.
    EXPECT_EQ(roster->AddSoundfontFullPath(shouted.c_str(), false), folder);
    EXPECT_EQ(roster->AddSoundfontFullPath(shouted.c_str(), true), -1);
    // Folder and name join to the path loaded twice above, so this is the third reference to the
    // same id and not a new load.
    EXPECT_EQ(roster->Load(folder, "gm.sf2"), id);
    EXPECT_EQ(roster->ReferenceCount(id), 3);
    EXPECT_EQ(roster->Load(folder + 1, "gm.sf2"), -1);
    EXPECT_EQ(roster->Load(-1, "gm.sf2"), -1);
    EXPECT_EQ(roster->Load(folder, std::string(1100, 'x').c_str()), -1);

    // A channel on it plays until the last reference goes, then is silent.
    roster->SetGain(1.0f);
    roster->SetProgram(id, 0, 0, 60);
    // Two unloads take the count from 3 to 1, so the presets and the channel's font must still be
    // there. The failed loads above added no reference, or the third unload would not reach 0.
    roster->Unload(id);
    roster->Unload(id);
    EXPECT_EQ(roster->CountPresets(id), 136);
    EXPECT_EQ(roster->ChannelSoundFont(60), id);
    roster->Unload(id);
    EXPECT_EQ(roster->ReferenceCount(id), 0);
    EXPECT_EQ(roster->CountPresets(id), 0);
    EXPECT_EQ(roster->ChannelSoundFont(60), -1);
    roster->NoteOn(60, 60, 100);
    std::vector<float> out(2 * 2048);
    roster->Process(out.data(), 2048);
    EXPECT_EQ(Energy(out, 0), 0.0);
    EXPECT_EQ(roster->OutputLevelLeft(60), 0.0f);
    roster->Unload(other);
    // Unloading an id whose count is already 0, or a negative id, must do nothing.
    roster->Unload(id);
    roster->Unload(-1);

    // A text file: -1 and nothing on stderr.
    const std::string text = dir / "text.sf2";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(text, {'n', 'o', '\n'}));
    // Flushing before the switch keeps earlier buffered text out of the captured file. The flush
    // after the load pushes out what the load itself wrote before descriptor 2 is put back.
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(fd, 2);
    EXPECT_EQ(roster->Load(text.c_str()), -1);
    std::fflush(stderr);
    // Stderr must be restored before the next expectation, or a failure message would go into the
    // file.
    dup2(saved, 2);
    close(fd);
    close(saved);
    EXPECT_TRUE(cantivo_test::ReadFileBytes(dir / "err").empty());
    // Gain belongs to the shared roster, so it goes back to 0 for the tests that follow.
    roster->SetGain(0.0f);
}

TEST(SF2Roster, ChannelsMixWithPeaksAndMeterDecay)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    const int id = roster->Load(kTimGM6mb);
    ASSERT_GT(id, 0);
    roster->SetGain(1.0f);
    // Channels -1 and 64 lie just outside the valid range and must be ignored. Channel 62 gets a
    // preset but no note, so its meter has to stay at 0.
    for (int channel : {-1, 62, 63, 64})
        roster->SetProgram(id, 0, 0, channel);
    roster->NoteOn(64, 60, 100);
    roster->NoteOn(-1, 60, 100);
    roster->NoteOn(63, 60, 100);
    // More than the 6,000-frame buffers: rendered in pieces.
    std::vector<float> out(2 * 7000 + 2, 7.0f);
    roster->Process(out.data(), 7000);
    EXPECT_EQ(out[2 * 7000], 7.0f);
    // The guard values are cut off, since their squares alone would make the energy positive.
    EXPECT_GT(Energy(std::vector<float>(out.begin(), out.end() - 2), 0), 0.0);
    const float peak = roster->OutputLevelLeft(63);
    EXPECT_GT(peak, 0.0f);
    EXPECT_GT(roster->OutputLevelRight(63), 0.0f);
    // Signed samples are compared, starting from 0, so a deeper negative swing does not count. The
    // loop covers all 7000 frames, so the peak must span both rendered pieces and not just the
    // last.
    float largest = 0.0f;
    for (int i = 0; i < 7000; ++i)
        largest = std::max(largest, out[2 * i]);
    EXPECT_EQ(peak, largest); // one channel sounding: its peak is the mix's
    EXPECT_EQ(roster->OutputLevelLeft(62), 0.0f);
    roster->AdjustVUMeterLevels();
    // One call takes a fifth off the level: a peak of 0.5 would drop to 0.4.
    EXPECT_EQ(roster->OutputLevelLeft(63), peak * 0.8f);

    // 123, 121 and 120: the channel falls silent at once.
    roster->ControlChange(63, 7, 50);
    roster->AllNotesAndSoundsOff(63);
    EXPECT_EQ(roster->ControllerValue(63, 123), 0);
    EXPECT_EQ(roster->ControllerValue(63, 121), 0);
    EXPECT_EQ(roster->ControllerValue(63, 120), 0);
    EXPECT_EQ(roster->CountNotesOn(63), 0);
    // Sound is rendered in steps of 64 frames, so some frames made before the cut may still be
    // waiting. These 128 frames carry them off, and the next 64 must be pure silence.
    roster->Process(out.data(), 128);
    roster->Process(out.data(), 64);
    EXPECT_EQ(roster->CountSoundingVoices(63), 0);
    // 128 floats are the 64 stereo frames that the second call wrote.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;

    // NaN and negative channel gains are stored as 0.
    roster->SetChannelGain(62, NAN);
    EXPECT_EQ(roster->ChannelGain(62), 0.0f);
    roster->SetChannelGain(62, -2.0f);
    EXPECT_EQ(roster->ChannelGain(62), 0.0f);
    roster->SetChannelGain(62, 1.0f);
    // The owner's audio pass may ask for 192,000 frames.
    std::vector<float> big(2 * 192000);
    roster->Process(big.data(), 192000);
    // A null buffer is accepted. The concurrency test relies on this to run the queue without
    // keeping any sound.
    roster->Process(nullptr, 100);
    roster->SetGain(0.0f);
    roster->Unload(id);
}

TEST(SF2Roster, PresetsAndNames)
{
    TempDir dir;
    SF2Roster* roster = SF2Roster::Default();
    const std::string slashes = dir / "a\\b\\c.sf2"; // backslashes are file name bytes here
    ASSERT_EQ(symlink(kTimGM6mb, slashes.c_str()), 0);
    const int id = roster->Load(slashes.c_str());
    ASSERT_GT(id, 0);
    char name[64];
    // The reported name starts after the last backslash as well as after the last slash, so this
    // file gives "c.sf2" although its real name is longer.
    roster->GetName(id, name, sizeof(name));
    EXPECT_STREQ(name, "c.sf2");
    char small[3] = {'x', 'x', 'x'};
    // The size includes the terminator: 2 leaves room for one character and the zero. The array is
    // filled with x so that a missing zero would show.
    roster->GetName(id, small, 2);
    EXPECT_STREQ(small, "c");
    // An unknown id must empty the buffer, which still holds "c.sf2" from the call above.
    roster->GetName(id + 100, name, sizeof(name));
    EXPECT_STREQ(name, "");
    const int plain = roster->Load(kTimGM6mb);
    roster->GetName(plain, name, sizeof(name));
    EXPECT_STREQ(name, "TimGM6mb.sf2");

    EXPECT_EQ(roster->CountPresets(id), 136);
    // Start has to come before Next, which then walks the presets one at a time. Bank and program
    // begin at -1, so reading 0 proves that they were written.
    roster->PresetIterationStart(id);
    int bank = -1, program = -1;
    ASSERT_TRUE(roster->PresetIterationNext(id, name, sizeof(name), &bank, &program));
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(program, 0);
    EXPECT_STRNE(name, "");
    EXPECT_FALSE(roster->PresetIterationNext(id + 100, name, sizeof(name), &bank, &program));
    roster->Unload(id);
    roster->Unload(plain);
}

TEST(SF2Roster, ImmediateEvents)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    // Keys 0 and 127 are the ends of the valid range, and the lowest sounding velocity, 1, must
    // count as on.
    roster->NoteOn(48, 60, 100);
    roster->NoteOn(48, 127, 1);
    roster->NoteOn(48, 0, 1);
    EXPECT_EQ(roster->CountNotesOn(48), 3);
    roster->NoteOn(48, 60, 0); // velocity 0 is a note-off
    roster->NoteOff(48, 0, 99);
    EXPECT_FALSE(roster->IsNoteOn(48, 60));
    EXPECT_TRUE(roster->IsNoteOn(48, 127));
    roster->ControlChange(48, 123, 0); // all notes off
    EXPECT_EQ(roster->CountNotesOn(48), 0);
    EXPECT_EQ(roster->ControllerValue(48, 123), 0);
    // A controller that was never sent reads -1, which keeps it apart from one sent with the value
    // 0.
    EXPECT_EQ(roster->ControllerValue(48, 7), -1);

    roster->ControlChange(49, 7, 90);
    // Bends are held to 14 bits, so 20000 is stored as 16383.
    roster->PitchBend(49, 20000);
    roster->ChannelAftertouch(49, 33);
    EXPECT_EQ(roster->ControllerValue(49, 7), 90);
    EXPECT_EQ(roster->PitchBendValue(49), 16383);
    EXPECT_EQ(roster->ChannelPressure(49), 33);
    // The bend and its range are put back because the roster is shared with other tests.
    roster->PitchBend(49, SF2Roster::kPitchBendCenter);
    roster->SetPitchBendRange(-1, 49, 12);
    EXPECT_EQ(roster->PitchBendRange(49), 12);
    roster->SetPitchBendRange(-1, 49, SF2Roster::kDefaultPitchBendRange);

    // Channels from 64 up (and negative ones) and keys outside 0..127 are
    // ignored.
    for (int channel : {-1, 64, 255})
    {
        SCOPED_TRACE(channel);
        roster->NoteOn(channel, 60, 100);
        roster->ControlChange(channel, 7, 1);
        roster->PitchBend(channel, 0);
        roster->ChannelAftertouch(channel, 5);
        roster->AllNotesAndSoundsOff(channel);
        // Reading an invalid channel gives neutral values: no note, controller -1, a centred bend
        // and no pressure.
        EXPECT_FALSE(roster->IsNoteOn(channel, 60));
        EXPECT_EQ(roster->ControllerValue(channel, 7), -1);
        EXPECT_EQ(roster->PitchBendValue(channel), SF2Roster::kPitchBendCenter);
        EXPECT_EQ(roster->ChannelPressure(channel), 0);
    }
    roster->NoteOn(50, 128, 100);
    roster->NoteOn(50, -1, 100);
    roster->ControlChange(50, 128, 5);
    EXPECT_EQ(roster->CountNotesOn(50), 0);
}

TEST(SF2Roster, QueueForwardsOnTheStepGrid)
{
    // This has to precede the scope, whose constructor fetches the roster that the test will use.
    SF2Roster::Reset(); // a clock at 0
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    std::vector<float> out(2 * 256);
    // 100 frames need two steps of 64, which leaves 28 rendered frames waiting for the next call.
    roster->Process(out.data(), 100); // steps at 0 and 64 rendered: the clock is 128
    roster->SetStartSample(5000);     // outside plug-in mode: 5000 is 128
    EXPECT_EQ(roster->StartSample(), 5000u);
    // With 5000 standing for 128, the three events fall at 148, 158 and 328 on the roster's clock.
    roster->AddEvent(5000 + 20, kNoteOn, 51, 62, 90);
    roster->AddEvent(5000 + 30, kNoteOff, 51, 62, 0);
    roster->AddEvent(5000 + 200, kNoteOn, 51, 64, 90);
    EXPECT_EQ(roster->QueuedEvents(), 3);
    // The cut is at 5100, so only the event at 5200 goes.
    roster->RemoveEventsAfter(5000 + 100);
    EXPECT_EQ(roster->QueuedEvents(), 2);
    // The first 28 frames come from what was left over, and the other 64 take exactly one new
    // step, the one at 128.
    roster->Process(out.data(), 28 + 64); // the step at 128: 148 and 158 not due
    EXPECT_FALSE(roster->IsNoteOn(51, 62));
    EXPECT_EQ(roster->QueuedEvents(), 2);
    // A single frame is enough to start the next step. By 192 both events are due, and they must
    // go out in the order they were added, or the key would stay on.
    roster->Process(out.data(), 1); // the step at 192
    EXPECT_FALSE(roster->IsNoteOn(51, 62)); // on, then off: FIFO in the step
    EXPECT_EQ(roster->QueuedEvents(), 0);
}

TEST(SF2Roster, ConcurrentProducersAndOneConsumer)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    // Makes the current clock count as 0, whatever earlier tests rendered, so the event times 0 to
    // 199 lie just ahead.
    roster->SetStartSample(0);
    // The drop counter runs on across tests, so only its change matters here.
    const uint64_t droppedBefore = roster->DroppedEvents();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back(
            [&, t]
            {
                // Waiting for the flag makes the threads start together, so that they really
                // compete for the queue.
                while (!go.load())
                    std::this_thread::yield();
                // Each thread holds one key per pass: on at 2i, off at 2i + 1.
                for (int i = 0; i < kPerThread / 2; ++i)
                {
                    // Threads 0 and 1 share channel 54 with keys 10 and 11; threads 2 and 3 share
                    // channel 55 with keys 12 and 13. No two threads touch the same key, so a note
                    // left on means that one thread's own events were lost or reordered.
                    roster->AddEvent(static_cast<uint64_t>(2 * i), kNoteOn, 54 + t / 2, 10 + t, 1);
                    roster->AddEvent(static_cast<uint64_t>(2 * i + 1), kNoteOff, 54 + t / 2, 10 + t,
                                     0);
                }
            });
    go.store(true);
    // These 200 frames are consumed while the producers are still adding events.
    for (int block = 0; block < 50; ++block)
        roster->Process(nullptr, 4);
    for (std::thread& thread : producers)
        thread.join();
    // Runs after the joins, so nothing more can arrive, and 512 frames carry the clock well past
    // the last event time, 199.
    roster->Process(nullptr, 512);
    EXPECT_EQ(roster->QueuedEvents(), 0);
    EXPECT_EQ(roster->DroppedEvents(), droppedBefore);
    EXPECT_EQ(roster->CountNotesOn(54) + roster->CountNotesOn(55), 0);
}

// Without the SoundFont library (made to look missing, in a fresh child
// process) the roster says what SoundFont support needs, loads nothing and
// plays silence, and nothing crashes.
TEST(SF2Roster, WithoutTheLibrarySoundFontsStayOffWithAClearText)
{
    // This style runs the test program again for the child instead of only forking, so the
    // SoundFont library has not been loaded there by earlier tests and the variable can take
    // effect.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The buffer starts at 1.0, so zeros prove that silence was written. Each condition feeds the
    // exit code, and the brackets printed around the error text pin both of its ends, since the
    // pattern may match anywhere in stderr. _Exit leaves without running static destructors.
    EXPECT_EXIT(
        {
            setenv("CANTIVO_WITHOUT_LIBRARIES", "libfluidsynth.so.3", 1);
            SF2Roster::Reset();
            SF2Roster* roster = SF2Roster::Default();
            std::vector<float> out(2 * 256, 1.0f);
            roster->AddEvent(0, kNoteOn, 50, 60, 100);
            roster->NoteOn(50, 60, 100);
            roster->Process(out.data(), 256);
            const bool off = !roster->HasSynthesizer() && roster->Load(kTimGM6mb) == -1 &&
                             roster->CountLoaded() == 0 && roster->QueuedEvents() == 0 &&
                             !roster->IsNoteOn(50, 60) &&
                             out == std::vector<float>(2 * 256, 0.0f);
            std::vector<std::string> found;
            SF2Roster::ScanSoundfontsFromDir(&found, "/usr/share/sounds/sf2", 0);
            const char* text = roster->SynthesizerError();
            std::fprintf(stderr, "[%s]\n", text != nullptr ? text : "none");
            std::_Exit(off && found.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[SoundFont support needs libfluidsynth 2\\]");
}
