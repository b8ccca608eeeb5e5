// The SoundFont roster: Process per 128-frame block at 48 kHz with 32 and 128
// sounding voices against the library's own single-group render of the same
// notes, AddEvent into a queue of 1,000 events (at the front, the worst
// case), Load, and GenerateInstrumentFile for FluidR3_GM.
#include "InstrumentDB.h"
#include "SF2Roster.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
const char* kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = 48000;
constexpr int kBlock = 128;

SF2Roster* Roster()
{
    return SF2Roster::Default(1.0f, 0, 0, nullptr, kRate);
}

// Organ notes sustain: voices keeps that many notes sounding (one voice
// each or more, as the preset's zones decide).
void StartNotes(int notes, void (*on)(int channel, int key, void* user), void* user)
{
    // Channel 9 is percussion in General MIDI, so its share goes to channel 15: note 9 sounds
    // there at key 45, beside note 15 at key 51. Keys stay within 36 to 83. The callback is a
    // plain function pointer, so the lambdas passed in capture nothing and get their synth through
    // user.
    for (int i = 0; i < notes; ++i)
        on(i % 16 == 9 ? 15 : i % 16, 36 + (i % 48), user);
}

void BM_RosterProcess(benchmark::State& state)
{
    SF2Roster* roster = Roster();
    const int id = roster->Load(kTimGM6mb);
    for (int c = 0; c < 16; ++c)
        roster->SetProgram(id, 19, 0, c);
    StartNotes(
        static_cast<int>(state.range(0)),
        [](int channel, int key, void* r)
        { static_cast<SF2Roster*>(r)->NoteOn(channel, key, 100); },
        roster);
    // Two channels of 128 frames, 256 floats.
    std::vector<float> out(2 * kBlock);
    for (auto _ : state)
    {
        roster->Process(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Silences all 16 channels before the font their notes play from is unloaded.
    for (int c = 0; c < 16; ++c)
        roster->AllNotesAndSoundsOff(c);
    roster->Unload(id);
}
BENCHMARK(BM_RosterProcess)->Arg(32)->Arg(128);

void BM_LibraryProcess(benchmark::State& state)
{
    // A null function drops the library's messages of that level. The setting holds for the whole
    // process, not just this synth.
    fluid_set_log_function(FLUID_PANIC, nullptr, nullptr);
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    // Settings come before new_fluid_synth, which reads the sample rate when it creates the synth.
    // Reverb and chorus are off, so the time measured is that of the voices.
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setnum(settings, "synth.gain", 1.0);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    // The last argument resets the channels' presets, so the programs are selected after the load.
    const int id = fluid_synth_sfload(synth, kTimGM6mb, 1);
    for (int c = 0; c < 16; ++c)
        fluid_synth_program_select(synth, c, id, 0, 19);
    StartNotes(
        static_cast<int>(state.range(0)),
        [](int channel, int key, void* s)
        { fluid_synth_noteon(static_cast<fluid_synth_t*>(s), channel, key, 100); },
        synth);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state)
    {
        // Offset 0 and stride 1 for each side: left and right go to separate buffers, not
        // interleaved.
        fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize(left.data());
    }
    // The synth refers to its settings, so it goes first.
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_LibraryProcess)->Arg(32)->Arg(128);

void BM_AddEventAtTheFrontOf1000(benchmark::State& state)
{
    SF2Roster* roster = Roster();
    constexpr int kAdded = 20;
    for (auto _ : state)
    {
        state.PauseTiming();
        roster->ResetEvents();
        // Times 100000 to 100999, refilled untimed for each iteration so that the queue doesn't
        // grow from one to the next.
        for (int i = 0; i < 1000; ++i)
            roster->AddEvent(100000 + static_cast<uint64_t>(i), 0xB0, 0, 7, 100);
        state.ResumeTiming();
        // Times run down from 50020 to 50001, so each event is earlier than everything queued,
        // including the ones just added.
        for (int i = kAdded; i > 0; --i)
            roster->AddEvent(static_cast<uint64_t>(50000 + i), 0xB0, 0, 7, 100);
    }
    roster->ResetEvents();
    state.SetItemsProcessed(state.iterations() * kAdded);
}
BENCHMARK(BM_AddEventAtTheFrontOf1000);

void BM_Load(benchmark::State& state)
{
    const char* path = state.range(0) == 0 ? kTimGM6mb : kFluidR3;
    if (access(path, R_OK) != 0)
    {
        state.SkipWithError("SoundFont missing");
        return;
    }
    SF2Roster* roster = Roster();
    // The time covers the unload too; without it the fonts would pile up over the iterations.
    for (auto _ : state)
        roster->Unload(roster->Load(path));
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GenerateInstrumentFileFluidR3(benchmark::State& state)
{
    if (access(kFluidR3, R_OK) != 0)
    {
        state.SkipWithError("FluidR3_GM missing");
        return;
    }
    // mkdtemp writes the final name over the six X's, so this must be a writable array.
    char folder[] = "/tmp/cantivo-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    InstrumentDB database(folder);
    InstrumentDB* saved = instrument_database;
    // The global points to a local here, so it must be put back before this function returns.
    instrument_database = &database;
    SF2Roster* roster = Roster();
    const int id = roster->Load(kFluidR3);
    const std::string file = SF2Roster::InstrumentFilePath(kFluidR3);
    for (auto _ : state)
    {
        roster->GenerateInstrumentFile(id, kFluidR3);
        state.PauseTiming();
        // Each pass starts without the file of the one before, and rmdir at the end succeeds only
        // on an empty folder.
        unlink(file.c_str());
        state.ResumeTiming();
    }
    roster->Unload(id);
    instrument_database = saved;
    rmdir(folder);
}
BENCHMARK(BM_GenerateInstrumentFileFluidR3)->Unit(benchmark::kMillisecond);
} // namespace
